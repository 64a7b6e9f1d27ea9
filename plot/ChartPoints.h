#pragma once

#include "plot/PlotChart.h"
#include "record/RecordPoints.h"

// A record's points kept in the chart's series, which draw them from there:
// one copy of each point. Series the chart does not have yet take nothing.
class TChartPoints : public TRecordPoints {
public:
    explicit TChartPoints(TPlotChart& chart) : chart_(chart) {}

    void Append(TSeries series, double x, double y) override;
    void Assign(TSeries series, QVector<double> x, QVector<double> y) override;
    void Clear() override;
    int Count(TSeries series) const override;
    double X(TSeries series, int index) const override;
    double Y(TSeries series, int index) const override;
    double MinX() const override;
    double MaxX() const override;

private:
    TPlotChart& chart_;
};
