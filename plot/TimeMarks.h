#pragma once

#include "plot/PlotChart.h"

#include <algorithm>
#include <utility>
#include <vector>

// What the chart's vertical marks (step starts, alarm changes) share: kept in
// time order by their x, and drawn only where the time axis shows them.

// Puts mark into marks after those at or before its time: they mostly come in
// time order, and one that does not goes into its place.
template <class Mark>
void InsertInTimeOrder(std::vector<Mark>& marks, const Mark& mark)
{
    const auto at = std::upper_bound(marks.begin(), marks.end(), mark.x,
                                     [](double x, const Mark& m) { return x < m.x; });
    marks.insert(at, mark);
}

template <class Mark>
void SortInTimeOrder(std::vector<Mark>& marks)
{
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.x < b.x; });
}

// The marks the time axis shows now, as a range of marks (in time order).
template <class Mark>
std::pair<typename std::vector<Mark>::const_iterator, typename std::vector<Mark>::const_iterator>
MarksInView(const std::vector<Mark>& marks, const TChartAxis& time)
{
    const QCPAxis* axis = time.qcpAxis();
    double lo = time.fromPlot(axis->range().lower);
    double hi = time.fromPlot(axis->range().upper);
    if (lo > hi)
        std::swap(lo, hi);
    const auto first =
        std::lower_bound(marks.cbegin(), marks.cend(), lo, [](const Mark& m, double x) { return m.x < x; });
    const auto last = std::upper_bound(first, marks.cend(), hi, [](double x, const Mark& m) { return x < m.x; });
    return {first, last};
}
