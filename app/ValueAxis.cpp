// The value axis with its scale steps.

#include "app/ValueAxis.h"

#include "app/ChartSettings.h"
#include "plot/AxisMath.h"
#include "plot/PlotChart.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

TValueAxis::TValueAxis(TPlotChart& chart, const TControls& controls, std::function<void()> followLatest)
    : Chart(chart), Controls(controls), FollowAll(std::move(followLatest))
{
}

void TValueAxis::Init(const TChartSettings& settings)
{
    // The limits are symmetric: a MaxY of 2000 gives -2000 to 2000.
    MaxY = settings.MaxY;
    MinY = -MaxY;
    {
        // The scale applies once below, after the limits are in place.
        const QSignalBlocker quiet(Controls.trackBar);
        Controls.trackBar->setRange(0, 11);
        Controls.trackBar->setPageStep(1);
        // RAxis from the settings is held to the bar's twelve steps, so 15 becomes 11.
        Controls.trackBar->setValue(std::clamp<int>(settings.RAxis, 0, 11));
    }
    TChartAxis& axis = Chart.RightAxis();
    // These limits stand only until ScaleChanged below replaces them with the track bar's step.
    axis.SetMinMax(MinY, MaxY);
    axis.SetIncrement(0.0001);
    axis.SetValueFormat(QStringLiteral("#,##0.####"));
    axis.SetVisible(true);
    ScaleChanged();
}

void TValueAxis::ApplyScale()
{
    // Clamped again so that a bar value outside 0 to 11 never reaches ScaleStepLabel or
    // ScaleStepLimits.
    const int position = std::clamp(Controls.trackBar->value(), 0, 11);
    Controls.scaleLabel->setText(QLatin1String(ScaleStepLabel(position)));
    const TAxisLimits limits = ScaleStepLimits(MaxY, position);
    Chart.RightAxis().SetMinMax(limits.min, limits.max);
}

void TValueAxis::ScaleChanged()
{
    ApplyScale();
    // Following runs after the new limits are set, so it recentres within the chosen scale.
    FollowAll();
}

void TValueAxis::AutoClicked()
{
    TChartAxis& axis = Chart.RightAxis();
    if (!Controls.automatic->isChecked()) {
        Controls.trackBar->setEnabled(true);
        axis.SetAutomatic(false);
        ScaleChanged();
        return;
    }
    Controls.trackBar->setEnabled(false);
    // With nothing tracked, the chart's own automatic mode fits the data.
    if (CatchSeries <= 0) {
        axis.SetAutomatic(true);
        return;
    }
    // A one-time fit to the tracked series; values that are not finite never
    // move the axis.
    const TLineSeries* series = Chart.Series(CatchSeries - 1);
    // With two points or fewer, or no finite value, the axis keeps its limits.
    if (series && series->Count() > 2 && series->HasFiniteYValue())
        axis.SetMinMax(series->MinYValue(), series->MaxYValue());
}

void TValueAxis::StartOver()
{
    TChartAxis& axis = Chart.RightAxis();
    if (!Controls.automatic->isChecked()) {
        Controls.trackBar->setEnabled(true);
        axis.SetAutomatic(false);
        // ApplyScale is used here, not ScaleChanged: the limits return without FollowAll being
        // called.
        ApplyScale();
        return;
    }
    Controls.trackBar->setEnabled(false);
    // An empty record has nothing to fit the tracked series to.
    if (CatchSeries <= 0)
        axis.SetAutomatic(true);
}

void TValueAxis::FollowLatest()
{
    // When nothing is tracked, or the tracked series has no points yet, the axis is left as it is.
    if (CatchSeries <= 0)
        return;
    const TLineSeries* series = Chart.Series(CatchSeries - 1);
    if (!series || series->Count() == 0)
        return;
    TChartAxis& axis = Chart.RightAxis();
    const double last = series->YValue(series->Count() - 1);
    // An empty result from RecentredLimits keeps the current limits.
    if (const auto limits = RecentredLimits(last, axis.Minimum(), axis.Maximum()))
        axis.SetMinMax(limits->min, limits->max);
}
