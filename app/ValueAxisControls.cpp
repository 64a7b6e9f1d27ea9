// The plot series and the value axis's controls.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/ValueAxis.h"

#include "app/ChartSettings.h"
#include "core/Astr.h"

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

void TMainFrm::TrackBarChange()
{
    ValueAxis->ScaleChanged();
}

void TMainFrm::cbYAutoClick()
{
    ValueAxis->AutoClicked();
}

void TMainFrm::ChartClick()
{
    // So that the arrow keys stop changing the scale once the user works on the plot.
    if (ui->TrackBar->hasFocus())
        ui->FrameBtn->setFocus();
}
