#pragma once

#include "record/RecordEvents.h"

#include <qcustomplot.h>

#include <vector>

class TChartAxis;

// The changes of alarms on the chart: a thin vertical line across the plot at
// each, red where an alarm was raised, green where it cleared, grey where it
// was acknowledged, with a small triangle of its colour at the plot's foot so
// that a cleared alarm's green is told from a step mark's. Drawn like the step
// marks (TStepMarks): one layerable, only those in view, one per pixel column
// and kind.
class TAlarmMarks : public QCPLayerable {
    Q_OBJECT
public:
    // time is the chart's time axis; the marks go onto layer.
    TAlarmMarks(QCustomPlot* plot, const TChartAxis& time, const QString& layer);

    void Add(const TAlarmMark& mark);
    void Assign(std::vector<TAlarmMark> marks);
    void Clear();
    // In time order.
    int Count() const { return int(marks_.size()); }
    const TAlarmMark& Mark(int index) const { return marks_[size_t(index)]; }

    static QColor Color(TAlarmMarkKind kind);

protected:
    QRect clipRect() const override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    const TChartAxis& time_;
    std::vector<TAlarmMark> marks_;
};
