#include "link/ReadingJson.h"

#include "link/BathLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

QDateTime UtcFromLocal(TDateTime local)
{
    // DateTimeToQt keeps the wall-clock fields; read them as local time.
    const QDateTime wall = DateTimeToQt(local);
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toUTC();
}

QByteArray JsonNumber(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return QByteArrayLiteral("null");
    // The shortest text that reads back as the same double, as QJsonDocument writes it.
    return QByteArray::number(*value, 'g', QLocale::FloatingPointShortest);
}

QByteArray JsonString(const QString& text)
{
    // QJsonDocument escapes it; the brackets of the array around it go.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray ReadingJson(const QDateTime& utc, const TPollReadings& readings, std::optional<double> setpoint)
{
    QByteArray ready = QByteArrayLiteral("null");
    if (readings.readiness == 1)
        ready = QByteArrayLiteral("true");
    else if (readings.readiness == 0)
        ready = QByteArrayLiteral("false");

    QByteArray json;
    json.reserve(160);
    json += "{\"time\":" + JsonString(utc.toUTC().toString(Qt::ISODateWithMs));
    json += ",\"t_int\":" + JsonNumber(readings.values[SeriesIndex(TSeries::Internal)]);
    json += ",\"t_ext\":" + JsonNumber(readings.values[SeriesIndex(TSeries::External)]);
    json += ",\"power\":" + JsonNumber(readings.values[SeriesIndex(TSeries::Power)]);
    json += ",\"setpoint\":" + JsonNumber(setpoint);
    json += ",\"ready\":" + ready;
    json += ",\"alarm\":" + (readings.alarm ? JsonString(*readings.alarm) : QByteArrayLiteral("null"));
    json += '}';
    return json;
}
