#pragma once

#include "record/RecordEvents.h"

#include <qcustomplot.h>

#include <vector>

class TChartAxis;

// The starts of a temperature program's steps on the chart: a thin vertical
// line across the plot at each, with the step number at its top. One layerable
// draws them all, and only those in view, at most one per pixel column: a
// record of weeks may hold thousands, which as QCustomPlot items would each
// cost every redraw something.
class TStepMarks : public QCPLayerable {
    Q_OBJECT
public:
    // time is the chart's time axis; the marks go onto layer.
    TStepMarks(QCustomPlot* plot, const TChartAxis& time, const QString& layer);

    void Add(const TStepMark& mark);
    void Assign(std::vector<TStepMark> marks);
    void Clear();
    // In time order.
    int Count() const { return int(marks_.size()); }
    const TStepMark& Mark(int index) const { return marks_[size_t(index)]; }

    QColor Color() const { return pen_.color(); }

protected:
    QRect clipRect() const override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    const TChartAxis& time_;
    std::vector<TStepMark> marks_;
    QPen pen_;
};
