#include "mqtt/MqttMessage.h"

#include "alarm/Alarm.h"
#include "core/DeviceText.h"
#include "link/BathLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace {

const QString kDefaultPrefix = QStringLiteral("quintara");

// What may stand in one topic level: no separator or wildcard, and none of
// what libmosquitto refuses in a topic (control characters, noncharacters),
// which would stop every message of the bath. Those are written as the
// program shows them (ShownText), so two baths never share a level.
QString LevelText(const QString& text)
{
    QString level = ShownText(text);
    for (QChar& c : level)
        if (c == u'/' || c == u'+' || c == u'#')
            c = u'_';
    return level.trimmed();
}

// A level of the prefix someone typed: what could not stand in a topic
// becomes '_' rather than an escape, so that cleaning it again (the publisher
// does) keeps it as it is, and a backslash stays one backslash.
QString PrefixLevel(const QString& part)
{
    QString level;
    level.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        qsizetype units = 1;
        if (part.at(i).isHighSurrogate() && i + 1 < part.size() && part.at(i + 1).isLowSurrogate())
            units = 2;
        const QString character = part.mid(i, units);
        const bool safe = character == u"\\" || ShownText(character) == character;
        level += safe && character != u"/" && character != u"+" && character != u"#" ? character : QStringLiteral("_");
        i += units - 1;
    }
    return level.trimmed();
}

// What an alarm and its events share.
QJsonObject AlarmFields(const TAlarm& alarm)
{
    return {{QStringLiteral("kind"), AlarmKindName(alarm.kind)},
            {QStringLiteral("severity"), AlarmSeverityName(alarm.severity)},
            {QStringLiteral("text"), alarm.text}};
}

} // namespace

QString TopicSerial(const QString& serial, const QString& devicePath)
{
    QString level = LevelText(serial);
    if (level.isEmpty())
        level = LevelText(devicePath.section(u'/', -1, -1, QString::SectionSkipEmpty));
    return level;
}

QString TopicPrefix(const QString& prefix)
{
    QStringList levels;
    for (const QString& part : prefix.split(u'/', Qt::SkipEmptyParts)) {
        const QString level = PrefixLevel(part);
        if (!level.isEmpty())
            levels << level;
    }
    return levels.isEmpty() ? kDefaultPrefix : levels.join(u'/');
}

QString LocalIsoTime(TDateTime local)
{
    const QDateTime wall = DateTimeToQt(local);
    const QDateTime zoned(wall.date(), wall.time(), Qt::LocalTime);
    // Written by hand: Qt writes an offset of zero as "Z", which says UTC
    // rather than the local time it is.
    const int offset = zoned.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return wall.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray AlarmListJson(const QList<TAlarm>& alarms)
{
    QJsonArray list;
    for (const TAlarm& alarm : alarms) {
        QJsonObject object = AlarmFields(alarm);
        object.insert(QStringLiteral("time"), LocalIsoTime(alarm.raisedAt));
        object.insert(QStringLiteral("acknowledged"), alarm.acknowledged);
        object.insert(QStringLiteral("active"), alarm.active);
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray AlarmEventJson(const TAlarmEvent& event)
{
    QJsonObject object = AlarmFields(event.alarm);
    object.insert(QStringLiteral("change"), AlarmChangeName(event.change));
    object.insert(QStringLiteral("time"), LocalIsoTime(event.at));
    object.insert(QStringLiteral("raised"), LocalIsoTime(event.alarm.raisedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
