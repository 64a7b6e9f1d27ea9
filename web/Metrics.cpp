/*
 * Builds metrics in the Prometheus text format. Family sets the current name and its HELP and TYPE
 * lines. Each Sample then writes one "name{labels} value" line. Family must come before the
 * samples it heads.
 */
#include "web/Metrics.h"

#include <QLocale>

#include <cmath>

void TMetricsText::Family(const QByteArray& name, Type type, const QByteArray& help)
{
    family_ = name;
    header_ = "# HELP " + name + ' ' + help + '\n';
    header_ += "# TYPE " + name + (type == Type::Counter ? " counter\n" : " gauge\n");
}

void TMetricsText::Sample(const Labels& labels, double value)
{
    // The header is cleared after the first sample, so it is written once per family. A family
    // with no samples writes nothing at all.
    text_ += header_;
    header_.clear();
    text_ += family_;
    if (!labels.isEmpty()) {
        text_ += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                text_ += ',';
            text_ += labels[i].first + "=\"" + EscapeLabelValue(labels[i].second) + '"';
        }
        text_ += '}';
    }
    text_ += ' ' + Value(value) + '\n';
}

QByteArray TMetricsText::EscapeLabelValue(const QString& value)
{
    // Escaping works on the UTF-8 bytes. Only backslash, double quote and newline are escaped, as
    // label values in this format require.
    const QByteArray utf8 = value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray TMetricsText::Value(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // Whole numbers under 1e15 print without an exponent or fraction: 3.0 gives "3". A value such
    // as 1e20 falls through to the shortest 'g' form.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}
