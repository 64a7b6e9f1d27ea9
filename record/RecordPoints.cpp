/*
 * Keeps each series' points in two parallel vectors chosen by SeriesIndex, and keeps the smallest
 * and largest x over all series through noteX. Append only widens the range; Assign and Clear
 * reset any_ so the range starts over.
 */
#include "record/RecordPoints.h"

#include <algorithm>

void TVectorPoints::Append(TSeries series, double x, double y)
{
    x_[size_t(SeriesIndex(series))].append(x);
    y_[size_t(SeriesIndex(series))].append(y);
    noteX(x);
}

void TVectorPoints::Assign(TSeries series, QVector<double> x, QVector<double> y)
{
    x_[size_t(SeriesIndex(series))] = std::move(x);
    y_[size_t(SeriesIndex(series))] = std::move(y);
    // Replacing a series can shrink the range, so it is rebuilt from every series' x instead of
    // widened.
    any_ = false;
    for (const auto& values : x_)
        for (double value : values)
            noteX(value);
    // No series holds a point: the range reads 0, as after Clear.
    if (!any_)
        minX_ = maxX_ = 0;
}

void TVectorPoints::Clear()
{
    for (auto& values : x_)
        values.clear();
    for (auto& values : y_)
        values.clear();
    minX_ = 0;
    maxX_ = 0;
    any_ = false;
}

int TVectorPoints::Count(TSeries series) const
{
    return int(x_[size_t(SeriesIndex(series))].size());
}

double TVectorPoints::X(TSeries series, int index) const
{
    // QVector::value gives 0 for an index outside the vector.
    return x_[size_t(SeriesIndex(series))].value(index);
}

double TVectorPoints::Y(TSeries series, int index) const
{
    return y_[size_t(SeriesIndex(series))].value(index);
}

void TVectorPoints::noteX(double x)
{
    minX_ = any_ ? std::min(minX_, x) : x;
    maxX_ = any_ ? std::max(maxX_, x) : x;
    any_ = true;
}
