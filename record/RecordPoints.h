#pragma once

#include "core/Series.h"

#include <QVector>

#include <array>

// Where a record keeps its points. The window keeps them in the chart's series
// (one copy of each point, drawn from where it is kept); a program without a
// window keeps them in vectors.
class TRecordPoints {
public:
    virtual ~TRecordPoints() = default;

    virtual void Append(TSeries series, double x, double y) = 0;
    // Replaces the points of one series at once (x and y of equal length).
    virtual void Assign(TSeries series, QVector<double> x, QVector<double> y) = 0;
    virtual void Clear() = 0;
    virtual int Count(TSeries series) const = 0;
    // Point index of series in the order added; 0 outside 0 .. Count - 1.
    virtual double X(TSeries series, int index) const = 0;
    virtual double Y(TSeries series, int index) const = 0;
    // The smallest and largest x over every series; 0 when none holds a point.
    virtual double MinX() const = 0;
    virtual double MaxX() const = 0;
};

// The points in plain vectors.
class TVectorPoints : public TRecordPoints {
public:
    void Append(TSeries series, double x, double y) override;
    void Assign(TSeries series, QVector<double> x, QVector<double> y) override;
    void Clear() override;
    int Count(TSeries series) const override;
    double X(TSeries series, int index) const override;
    double Y(TSeries series, int index) const override;
    double MinX() const override { return minX_; }
    double MaxX() const override { return maxX_; }

    const QVector<double>& X(TSeries series) const { return x_[size_t(SeriesIndex(series))]; }
    const QVector<double>& Y(TSeries series) const { return y_[size_t(SeriesIndex(series))]; }

private:
    void noteX(double x);

    std::array<QVector<double>, kSeriesCount> x_;
    std::array<QVector<double>, kSeriesCount> y_;
    // Kept as points arrive: asked for at every reading.
    double minX_ = 0;
    double maxX_ = 0;
    bool any_ = false;
};
