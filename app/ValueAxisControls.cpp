// The plot series and the value axis with its scale steps.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "core/Astr.h"
#include "core/IniFile.h"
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
    ui->Chart->SetLegendVisible(false);
    for (const SeriesLook& look : looks) {
        TLineSeries* series = ui->Chart->AddSeries(ui->Chart->BottomAxis(), ui->Chart->RightAxis());
        series->SetTitle(IdsText(Ids::SeriesTitle1, SeriesIndex(look.series)) + QString::fromUtf16(look.unit));
        series->SetColor(look.colour);
        series->SetWidth(2);
        series->SetCursor(Qt::PointingHandCursor);
        connect(series, &TLineSeries::clicked, this,
                [this](TLineSeries* sender, int index, Qt::MouseButton button) {
                    RunHandler([&] { SeriesClick(sender, index, button); });
                });
    }
    connect(ui->Chart, &TPlotChart::clicked, this, [this] { RunHandler([this] { ChartClick(); }); });
}

void TMainFrm::InitValueAxis(const TIniFile& ini)
{
    MaxY = ini.ReadInteger(QStringLiteral("Chart"), QStringLiteral("MaxY"), 2000);
    MinY = -MaxY;
    {
        // TrackBarChange runs once below, after the limits are in place.
        const QSignalBlocker quiet(ui->TrackBar);
        ui->TrackBar->setRange(0, 11);
        ui->TrackBar->setPageStep(1);
        ui->TrackBar->setValue(std::clamp<int>(ini.ReadInteger(QStringLiteral("Chart"), QStringLiteral("RAxis"), 0), 0, 11));
    }
    TChartAxis& axis = ui->Chart->RightAxis();
    axis.SetMinMax(MinY, MaxY);
    axis.SetIncrement(0.0001);
    axis.SetValueFormat(QStringLiteral("#,##0.####"));
    axis.SetVisible(true);
    TrackBarChange();
}

void TMainFrm::TrackBarChange()
{
    const int position = std::clamp(ui->TrackBar->value(), 0, 11);
    ui->stYScale->setText(QLatin1String(ScaleStepLabel(position)));
    const TAxisLimits limits = ScaleStepLimits(MaxY, position);
    ui->Chart->RightAxis().SetMinMax(limits.min, limits.max);
    FollowLatest();
}

void TMainFrm::cbYAutoClick()
{
    TChartAxis& axis = ui->Chart->RightAxis();
    if (!ui->cbYAuto->isChecked()) {
        ui->TrackBar->setEnabled(true);
        axis.SetAutomatic(false);
        TrackBarChange();
        return;
    }
    ui->TrackBar->setEnabled(false);
    if (CatchSeries <= 0) {
        axis.SetAutomatic(true);
        return;
    }
    // A one-time fit to the tracked series; values that are not finite never
    // move the axis.
    const TLineSeries* series = ui->Chart->Series(CatchSeries - 1);
    if (series && series->Count() > 2 && series->HasFiniteYValue())
        axis.SetMinMax(series->MinYValue(), series->MaxYValue());
}

void TMainFrm::FollowLatest()
{
    if (CatchSeries > 0) {
        const TLineSeries* series = ui->Chart->Series(CatchSeries - 1);
        if (series && series->Count() > 0) {
            TChartAxis& axis = ui->Chart->RightAxis();
            const double last = series->YValue(series->Count() - 1);
            if (const auto limits = RecentredLimits(last, axis.Minimum(), axis.Maximum()))
                axis.SetMinMax(limits->min, limits->max);
        }
    }
    TChartAxis& time = ui->Chart->BottomAxis();
    if (!time.Automatic())
        time.Scroll(FrameSpan / 10, true);
}

void TMainFrm::ChartClick()
{
    // So that the arrow keys stop changing the scale once the user works on the plot.
    if (ui->TrackBar->hasFocus())
        ui->FrameBtn->setFocus();
}
