/*
 * Draws the step starts as a single layer: marks stay sorted by time, so `draw` uses the binary
 * searches of `MarksInView` to find only the visible ones. Each becomes a vertical line across the
 * axis rectangle, at most one per pixel column, with its step number beside it unless it would
 * overlap the previous label.
 */
#include "plot/StepMarks.h"

#include "plot/PlotChart.h"
#include "plot/TimeMarks.h"

#include <algorithm>
#include <cmath>
#include <limits>

TStepMarks::TStepMarks(QCustomPlot* plot, const TChartAxis& time, const QString& layer)
    : QCPLayerable(plot, layer), time_(time), pen_(QColor(0, 128, 0), 0)
{
    setAntialiased(false); // a one-pixel line stays sharp
}

void TStepMarks::Add(const TStepMark& mark)
{
    InsertInTimeOrder(marks_, mark);
}

void TStepMarks::Assign(std::vector<TStepMark> marks)
{
    // A stable sort keeps marks of equal time in the order given, as `Add` does.
    SortInTimeOrder(marks);
    marks_ = std::move(marks);
}

void TStepMarks::Clear()
{
    marks_ = {};
}

QRect TStepMarks::clipRect() const
{
    return mParentPlot->axisRect()->rect();
}

void TStepMarks::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
}

void TStepMarks::draw(QCPPainter* painter)
{
    if (marks_.empty())
        return;
    const QCPAxis* axis = time_.qcpAxis();
    const auto [first, last] = MarksInView(marks_, time_);
    if (first == last)
        return;

    const QRect area = clipRect();
    QFont font = mParentPlot->font();
    font.setPixelSize(11); // pixel-sized: print and copy keep the screen's proportions
    const QFontMetricsF metrics(font);
    painter->setFont(font);
    painter->setPen(pen_);
    // Starts below any real column so the first visible mark is drawn.
    int lastColumn = std::numeric_limits<int>::min();
    QRectF lastLabel;
    for (auto it = first; it != last; ++it) {
        const double px = axis->coordToPixel(time_.toPlot(it->x));
        const int column = int(std::floor(px));
        // Marks in an already drawn column are skipped: x at pixels 120.2 and 120.9 both floor to
        // column 120.
        if (column == lastColumn)
            continue;
        lastColumn = column;
        painter->drawLine(QLineF(column, area.top(), column, area.bottom()));
        // The number beside its line, unless it would cover the one before.
        const QString label = QString::number(it->step);
        QRectF box(column + 3, area.top() + 2, metrics.horizontalAdvance(label), metrics.height());
        if (box.right() > area.right()) // at the plot's right edge: on the line's left
            box.moveRight(column - 2);
        // A skipped label leaves `lastLabel` alone, so the next is checked against the last label
        // drawn.
        if (!lastLabel.isNull() && box.adjusted(-2, 0, 2, 0).intersects(lastLabel))
            continue;
        painter->drawText(box, Qt::AlignLeft | Qt::AlignTop, label);
        lastLabel = box;
    }
}
