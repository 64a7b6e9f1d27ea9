#pragma once

// Prometheus' text exposition format (version 0.0.4), written family by
// family: a HELP and a TYPE line, then its samples.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class TMetricsText {
public:
    enum class Type { Gauge, Counter };
    using Labels = QList<QPair<QByteArray, QString>>;

    // Starts a family; a counter's name ends in "_total". Its HELP and TYPE
    // lines are written with its first sample: a family without one is left out.
    void Family(const QByteArray& name, Type type, const QByteArray& help);
    // A sample of the family begun last.
    void Sample(const Labels& labels, double value);

    [[nodiscard]] const QByteArray& Text() const { return text_; }

    // A label value as the format quotes it: backslash, double quote and line
    // feed escaped.
    [[nodiscard]] static QByteArray EscapeLabelValue(const QString& value);
    // A sample value: an integer without a fraction, otherwise the shortest
    // text that reads back as the same double.
    [[nodiscard]] static QByteArray Value(double value);

private:
    QByteArray text_;
    QByteArray family_;
    QByteArray header_;
};
