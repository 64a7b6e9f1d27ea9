/*
 * Forwards a record's points to the chart's line series, found through SeriesIndex: a series the
 * chart lacks takes no points and reads back as zero points and zero values. The X extremes come
 * from the chart over every series on its bottom axis, not from one series.
 */
#include "plot/ChartPoints.h"

void TChartPoints::Append(TSeries series, double x, double y)
{
    if (TLineSeries* line = chart_.Series(SeriesIndex(series)))
        line->AddXY(x, y);
}

void TChartPoints::Assign(TSeries series, QVector<double> x, QVector<double> y)
{
    if (TLineSeries* line = chart_.Series(SeriesIndex(series)))
        line->AssignPoints(std::move(x), std::move(y));
}

void TChartPoints::Clear()
{
    // Empties every series the chart has, whether or not SeriesIndex maps a TSeries to it.
    for (int i = 0; i < chart_.SeriesCount(); ++i)
        chart_.Series(i)->Clear();
}

int TChartPoints::Count(TSeries series) const
{
    const TLineSeries* line = chart_.Series(SeriesIndex(series));
    return line ? line->Count() : 0;
}

double TChartPoints::X(TSeries series, int index) const
{
    const TLineSeries* line = chart_.Series(SeriesIndex(series));
    return line ? line->XValue(index) : 0;
}

double TChartPoints::Y(TSeries series, int index) const
{
    const TLineSeries* line = chart_.Series(SeriesIndex(series));
    return line ? line->YValue(index) : 0;
}

double TChartPoints::MinX() const
{
    return chart_.MinXValue(chart_.BottomAxis());
}

double TChartPoints::MaxX() const
{
    return chart_.MaxXValue(chart_.BottomAxis());
}
