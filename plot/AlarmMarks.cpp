/*
 * Draws alarm changes on a QCustomPlot chart as one layerable. Add and Assign keep marks_ sorted
 * by time, so that draw can cut out the marks in view with MarksInView and walk them once. Each
 * mark's record time becomes a pixel column through the chart's time axis. There it gets a
 * vertical line over the axis rect and a filled triangle at its foot, both in its kind's colour.
 */
#include "plot/AlarmMarks.h"

#include "plot/PlotChart.h"
#include "plot/TimeMarks.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// Half the width, and the height, of the triangle at a mark's foot, in pixels.
constexpr double kFootHalfWidth = 4;
constexpr double kFootHeight = 6;

} // namespace

TAlarmMarks::TAlarmMarks(QCustomPlot* plot, const TChartAxis& time, const QString& layer)
    : QCPLayerable(plot, layer), time_(time)
{
    setAntialiased(false); // a one-pixel line stays sharp
}

QColor TAlarmMarks::Color(TAlarmMarkKind kind)
{
    switch (kind) {
    case TAlarmMarkKind::Raised: return QColor(210, 0, 0);
    case TAlarmMarkKind::Cleared: return QColor(0, 170, 60);
    case TAlarmMarkKind::Acknowledged: return QColor(128, 128, 128);
    }
    // Reached only for a value outside the three kinds.
    return QColor(Qt::black);
}

void TAlarmMarks::Add(const TAlarmMark& mark)
{
    InsertInTimeOrder(marks_, mark);
}

void TAlarmMarks::Assign(std::vector<TAlarmMark> marks)
{
    // Sorting before storing keeps the time order that MarksInView and Mark(index) rely on.
    SortInTimeOrder(marks);
    marks_ = std::move(marks);
}

void TAlarmMarks::Clear()
{
    marks_ = {};
}

QRect TAlarmMarks::clipRect() const
{
    // Clipping to the axis rect keeps lines and feet out of the axes and margins.
    return mParentPlot->axisRect()->rect();
}

void TAlarmMarks::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
}

void TAlarmMarks::draw(QCPPainter* painter)
{
    const auto [first, last] = MarksInView(marks_, time_);
    if (first == last)
        return;
    const QCPAxis* axis = time_.qcpAxis();
    const QRect area = clipRect();
    // A raise and a clear within one column both show; of each kind, the first.
    std::array<int, 3> lastColumn;
    // The lowest int means no column has been drawn yet, so the first mark of each kind always
    // draws.
    lastColumn.fill(std::numeric_limits<int>::min());
    for (auto it = first; it != last; ++it) {
        // Flooring puts every mark that falls within one pixel into the same column. Because the
        // marks are in time order, repeats of a kind in one column come one after another and are
        // skipped.
        const int column = int(std::floor(axis->coordToPixel(time_.toPlot(it->x))));
        int& kindColumn = lastColumn[size_t(it->kind)];
        if (column == kindColumn)
            continue;
        kindColumn = column;
        const QColor color = Color(it->kind);
        // Width 0 is QPainter's cosmetic one-pixel pen.
        painter->setPen(QPen(color, 0));
        painter->setBrush(color);
        painter->drawLine(QLineF(column, area.top(), column, area.bottom()));
        const QPointF foot[] = {{column - kFootHalfWidth, double(area.bottom())},
                                {column + kFootHalfWidth, double(area.bottom())},
                                {double(column), area.bottom() - kFootHeight}};
        painter->drawPolygon(foot, 3);
    }
}
