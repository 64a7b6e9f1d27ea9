// The time axis: the window, its length, scrolling and the whole record.

#include "app/MainForm.h"

#include "app/ChartSettings.h"
#include "plot/AxisMath.h"
#include "record/Record.h"

#include <QCursor>
#include <QMenu>

namespace {

// The FramePopup items in menu order; the index is the item's tag.
std::array<QAction*, 5> frameItems(const TMainFrm& frm)
{
    // The order here gives each item its index, which FrameLength and the saved frame use, so it
    // must follow the menu order.
    return {frm.FramePopupItem, frm.N151, frm.N301, frm.N11, frm.N21};
}

} // namespace

void TMainFrm::InitTimeWindow(const TChartSettings& settings)
{
    FrameIndex = ValidFrameIndex(settings.Frame);
    const auto items = frameItems(*this);
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setData(int(i));
    items[size_t(FrameIndex)]->setChecked(true);
    FrameSpan = FrameLength(FrameIndex);
    // The first window ends at FrameSpan / 60 and spans one frame.
    ViewMax = FrameSpan / 60;
    ViewMin = ViewMax - FrameSpan;
    TChartAxis& time = Chart->BottomAxis();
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
    const auto items = frameItems(*this);
    const auto found = std::find(items.begin(), items.end(), Sender);
    if (found == items.end())
        return;
    Sender->setChecked(true);
    // The index comes from the item's position in frameItems, not from its data.
    FrameIndex = int(found - items.begin());
    FrameSpan = FrameLength(FrameIndex);
    TChartAxis& time = Chart->BottomAxis();
    if (time.Automatic())
        return; // the new length shows when "Whole record" is switched off
    ViewMax = ReanchoredViewMax(Record->LastTime(), ViewMax, FrameSpan);
    time.SetMinMax(ViewMax - FrameSpan, ViewMax);
}

void TMainFrm::cbXAutoClick()
{
    TChartAxis& time = Chart->BottomAxis();
    if (cbXAuto->isChecked()) {
        ScrollBar->setValue(ScrollBar->maximum()); // back to the newest data first
        ScrollBar->setEnabled(false);
        // The manual window is kept so that ReanchoredViewMax can start from it when the box is
        // cleared.
        ViewMin = time.Minimum();
        ViewMax = time.Maximum();
        time.SetAutomatic(true);
        UpdateTimeLabels();
        return;
    }
    ScrollBar->setEnabled(true);
    time.SetAutomatic(false);
    // One frame ending at the reanchored newest end.
    ViewMax = ReanchoredViewMax(Record->LastTime(), ViewMax, FrameSpan);
    time.SetMinMax(ViewMax - FrameSpan, ViewMax);
    UpdateTimeLabels();
}

void TMainFrm::ScrollBarChange()
{
    const int position = ScrollBar->value();
    // The span is taken as the thumb leaves the newest data and held until
    // it is back there.
    if (ScrollPos == ScrollBar->maximum() || !(ScrollSpan > 0))
        ScrollSpan = ScrollTravelSpan(Record->FirstTime(), Record->LastTime(), FrameSpan);
    const double offset =
        ScrollOffset(position, ScrollPos, ScrollSpan, ScrollBar->minimum(), ScrollBar->maximum());
    Chart->BottomAxis().Scroll(offset, false);
    // Stored so that the next change is measured from here.
    ScrollPos = position;
}

void TMainFrm::UpdateTimeLabels()
{
    TChartAxis& time = Chart->BottomAxis();
    time.SetDayOrigin(Record->RecordOrigin);
    time.SetDateTimeFormat(QLatin1String(TimeLabelPattern(Record->FirstTime(), Record->LastTime())));
}

void TMainFrm::ClearRecordView()
{
    // The record is emptied first, so the labels refreshed at the end use the cleared record's
    // times.
    Record->Clear();

    TChartAxis& time = Chart->BottomAxis();
    ViewMax = FrameSpan / 60;
    ViewMin = ViewMax - FrameSpan;
    if (!time.Automatic())
        time.SetMinMax(ViewMin, ViewMax);
    // Matched to the maximum before the bar moves, so a ScrollBarChange triggered by setValue
    // starts from the maximum and retakes the span.
    ScrollPos = ScrollBar->maximum();
    ScrollBar->setValue(ScrollBar->maximum());

    cbYAutoClick();
    StartRecordClock();
    UpdateTimeLabels();
}

void TMainFrm::WindowForNewRecord()
{
    TChartAxis& time = Chart->BottomAxis();
    // A manual window is set to end at the record's time base; automatic mode is left as it is.
    if (!time.Automatic())
        time.SetMinMax(Record->TimeBase - FrameSpan, Record->TimeBase);
}

void TMainFrm::ShowLoadedRecord()
{
    TChartAxis& time = Chart->BottomAxis();
    const double last = Record->LastTime();
    // Set before automatic mode is reapplied, so the manual window is in place whichever mode the
    // checkbox picks.
    time.SetMinMax(last - FrameSpan, last);
    if (cbXAuto->isChecked())
        time.SetAutomatic(true);
    // Once the axis is set, the catch list is cleared and rebuilt, the view follows the latest
    // reading, and the labels take the loaded record's span.
    ClearCatch();
    BuildCatchPopup();
    FollowLatest();
    UpdateTimeLabels();
}
