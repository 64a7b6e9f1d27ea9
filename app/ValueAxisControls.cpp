// The plot series and the value axis with its scale steps.

#include "app/MainForm.h"

#include "app/ChartSettings.h"
#include "core/Astr.h"
#include "plot/AxisMath.h"

#include <QSignalBlocker>

void TMainFrm::CreatePlotSeries()
{
    // In the order of TSeries: the chart's series i holds the record's series i.
    struct SeriesLook {
        TSeries series;
        const char16_t* unit;
        QColor colour;
    };
    static const SeriesLook looks[kSeriesCount] = {
        {TSeries::Internal, u", °C", QColor(0, 0, 255)},
        {TSeries::External, u", °C", QColor(255, 0, 255)},
        {TSeries::Power, u", %", QColor(128, 128, 128)},
    };
    Chart->SetLegendVisible(false);
    for (const SeriesLook& look : looks) {
        TLineSeries* series = Chart->AddSeries(Chart->BottomAxis(), Chart->RightAxis());
        series->SetTitle(IdsText(Ids::SeriesTitle1, SeriesIndex(look.series)) + QString::fromUtf16(look.unit));
        series->SetColor(look.colour);
        series->SetWidth(2);
        series->SetCursor(Qt::PointingHandCursor);
        connect(series, &TLineSeries::clicked, this,
                [this](TLineSeries* sender, int index, Qt::MouseButton button) {
                    RunHandler([&] { SeriesClick(sender, index, button); });
                });
    }
    connect(Chart, &TPlotChart::clicked, this, [this] { RunHandler([this] { ChartClick(); }); });
}

void TMainFrm::InitValueAxis(const TChartSettings& settings)
{
    MaxY = settings.MaxY;
    MinY = -MaxY;
    {
        // TrackBarChange runs once below, after the limits are in place.
        const QSignalBlocker quiet(TrackBar);
        TrackBar->setRange(0, 11);
        TrackBar->setPageStep(1);
        TrackBar->setValue(std::clamp<int>(settings.RAxis, 0, 11));
    }
    TChartAxis& axis = Chart->RightAxis();
    axis.SetMinMax(MinY, MaxY);
    axis.SetIncrement(0.0001);
    axis.SetValueFormat(QStringLiteral("#,##0.####"));
    axis.SetVisible(true);
    TrackBarChange();
}

void TMainFrm::TrackBarChange()
{
    const int position = std::clamp(TrackBar->value(), 0, 11);
    stYScale->setText(QLatin1String(ScaleStepLabel(position)));
    const TAxisLimits limits = ScaleStepLimits(MaxY, position);
    Chart->RightAxis().SetMinMax(limits.min, limits.max);
    FollowLatest();
}

void TMainFrm::cbYAutoClick()
{
    TChartAxis& axis = Chart->RightAxis();
    if (!cbYAuto->isChecked()) {
        TrackBar->setEnabled(true);
        axis.SetAutomatic(false);
        TrackBarChange();
        return;
    }
    TrackBar->setEnabled(false);
    if (CatchSeries <= 0) {
        axis.SetAutomatic(true);
        return;
    }
    // A one-time fit to the tracked series; values that are not finite never
    // move the axis.
    const TLineSeries* series = Chart->Series(CatchSeries - 1);
    if (series && series->Count() > 2 && series->HasFiniteYValue())
        axis.SetMinMax(series->MinYValue(), series->MaxYValue());
}

void TMainFrm::FollowLatest()
{
    if (CatchSeries > 0) {
        const TLineSeries* series = Chart->Series(CatchSeries - 1);
        if (series && series->Count() > 0) {
            TChartAxis& axis = Chart->RightAxis();
            const double last = series->YValue(series->Count() - 1);
            if (const auto limits = RecentredLimits(last, axis.Minimum(), axis.Maximum()))
                axis.SetMinMax(limits->min, limits->max);
        }
    }
    TChartAxis& time = Chart->BottomAxis();
    if (!time.Automatic())
        time.Scroll(FrameSpan / 10, true);
}

void TMainFrm::ChartClick()
{
    // So that the arrow keys stop changing the scale once the user works on the plot.
    if (TrackBar->hasFocus())
        FrameBtn->setFocus();
}
