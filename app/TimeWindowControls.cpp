// The time axis: the window, its length, scrolling and the whole record.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "core/IniFile.h"
#include "plot/AxisMath.h"
#include "record/Record.h"

#include <QCursor>
#include <QMenu>

namespace {

// The FramePopup items in menu order; the index is the item's tag.
std::array<QAction*, 5> frameItems(const Ui::TMainFrm& form)
{
    return {form.FramePopupItem, form.N151, form.N301, form.N11, form.N21};
}

} // namespace

void TMainFrm::InitTimeWindow(const TIniFile& ini)
{
    FrameIndex = ValidFrameIndex(ini.ReadInteger(QStringLiteral("Chart"), QStringLiteral("Frame"), 1));
    const auto items = frameItems(*ui);
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setData(int(i));
    items[size_t(FrameIndex)]->setChecked(true);
    FrameSpan = FrameLength(FrameIndex);
    ViewMax = FrameSpan / 60;
    ViewMin = ViewMax - FrameSpan;
    TChartAxis& time = ui->Chart->BottomAxis();
    time.SetMinMax(ViewMin, ViewMax);
    time.SetIncrement(1.0 / 86400);
    UpdateTimeLabels();
}

void TMainFrm::FrameBtnClick()
{
    FramePopup->popup(QCursor::pos());
}

void TMainFrm::FramePopupItemClick(QAction* Sender)
{
    const auto items = frameItems(*ui);
    const auto found = std::find(items.begin(), items.end(), Sender);
    if (found == items.end())
        return;
    Sender->setChecked(true);
    FrameIndex = int(found - items.begin());
    FrameSpan = FrameLength(FrameIndex);
    TChartAxis& time = ui->Chart->BottomAxis();
    if (time.Automatic())
        return; // the new length shows when "Whole record" is switched off
    ViewMax = ReanchoredViewMax(Record->LastTime(), ViewMax, FrameSpan);
    time.SetMinMax(ViewMax - FrameSpan, ViewMax);
}

void TMainFrm::cbXAutoClick()
{
    TChartAxis& time = ui->Chart->BottomAxis();
    if (ui->cbXAuto->isChecked()) {
        ui->ScrollBar->setValue(ui->ScrollBar->maximum()); // back to the newest data first
        ui->ScrollBar->setEnabled(false);
        ViewMin = time.Minimum();
        ViewMax = time.Maximum();
        time.SetAutomatic(true);
        UpdateTimeLabels();
        return;
    }
    ui->ScrollBar->setEnabled(true);
    time.SetAutomatic(false);
    ViewMax = ReanchoredViewMax(Record->LastTime(), ViewMax, FrameSpan);
    time.SetMinMax(ViewMax - FrameSpan, ViewMax);
    UpdateTimeLabels();
}

void TMainFrm::ScrollBarChange()
{
    const int position = ui->ScrollBar->value();
    // The span is taken as the thumb leaves the newest data and held until
    // it is back there.
    if (ScrollPos == ui->ScrollBar->maximum() || !(ScrollSpan > 0))
        ScrollSpan = ScrollTravelSpan(Record->FirstTime(), Record->LastTime(), FrameSpan);
    const double offset =
        ScrollOffset(position, ScrollPos, ScrollSpan, ui->ScrollBar->minimum(), ui->ScrollBar->maximum());
    ui->Chart->BottomAxis().Scroll(offset, false);
    ScrollPos = position;
}

void TMainFrm::UpdateTimeLabels()
{
    TChartAxis& time = ui->Chart->BottomAxis();
    time.SetDayOrigin(Record->RecordOrigin);
    time.SetDateTimeFormat(QLatin1String(TimeLabelPattern(Record->FirstTime(), Record->LastTime())));
}

void TMainFrm::ClearRecordView()
{
    Record->Clear();

    TChartAxis& time = ui->Chart->BottomAxis();
    ViewMax = FrameSpan / 60;
    ViewMin = ViewMax - FrameSpan;
    if (!time.Automatic())
        time.SetMinMax(ViewMin, ViewMax);
    ScrollPos = ui->ScrollBar->maximum();
    ui->ScrollBar->setValue(ui->ScrollBar->maximum());

    cbYAutoClick();
    StartRecordClock();
    UpdateTimeLabels();
}

void TMainFrm::WindowForNewRecord()
{
    TChartAxis& time = ui->Chart->BottomAxis();
    if (!time.Automatic())
        time.SetMinMax(Record->TimeBase - FrameSpan, Record->TimeBase);
}

void TMainFrm::ShowLoadedRecord()
{
    TChartAxis& time = ui->Chart->BottomAxis();
    const double last = Record->LastTime();
    time.SetMinMax(last - FrameSpan, last);
    if (ui->cbXAuto->isChecked())
        time.SetAutomatic(true);
    ClearCatch();
    BuildCatchPopup();
    FollowLatest();
    UpdateTimeLabels();
}
