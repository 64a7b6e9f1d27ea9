#pragma once

#include <functional>

class QCheckBox;
class QLabel;
class QSlider;
struct TChartSettings;
class TPlotChart;

// The plot's value axis: the scale the track bar picks around MaxY, the
// automatic fit, and the tracked series that the axis keeps in sight.
class TValueAxis {
public:
    struct TControls {
        QSlider* trackBar = nullptr;
        QLabel* scaleLabel = nullptr;
        QCheckBox* automatic = nullptr;
    };
    // followLatest: what moves with the newest data once the scale changed
    // (the window's FollowLatest, this axis's part among it).
    TValueAxis(TPlotChart& chart, const TControls& controls, std::function<void()> followLatest);

    // Start-up: MaxY, the track bar from RAxis, the limits.
    void Init(const TChartSettings& settings);
    // The track bar moved: its scale step, then the newest data followed.
    void ScaleChanged();
    // The "auto" box was clicked: off, the track bar's scale holds again; on,
    // the axis fits the data, once to the tracked series while one is.
    void AutoClicked();
    // The axis of a record that starts over from a reader: as AutoClicked for
    // an empty record, the limits and the fit without following anything.
    void StartOver();
    // The tracked series stays in sight: the axis is recentred on its newest value.
    void FollowLatest();
    // The tracked series: 0 none, else 1 + its index.
    void Track(int series) { CatchSeries = series; }

    [[nodiscard]] double maxY() const { return MaxY; }
    [[nodiscard]] int catchSeries() const { return CatchSeries; }

private:
    // The track bar's step as label and limits.
    void ApplyScale();

    TPlotChart& Chart;
    const TControls Controls;
    const std::function<void()> FollowAll;
    double MaxY = 2000;
    double MinY = -2000;
    int CatchSeries = 0;
};
