// The time axis: the window, its length, scrolling and the whole record.

#include "app/TimeWindow.h"

#include "app/ChartSettings.h"
#include "plot/AxisMath.h"
#include "plot/PlotChart.h"
#include "record/Record.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QCursor>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

TTimeWindow::TTimeWindow(TPlotChart& chart, const TRecord& record, const TControls& controls, QWidget& window)
    : Chart(chart), Record(record), Controls(controls)
{
    // The menu and the action group are parented to window, which deletes them; this class keeps
    // only plain pointers.
    FramePopup = new QMenu(&window);
    FramePopup->setObjectName(QStringLiteral("FramePopup"));
    FrameGroup = new QActionGroup(&window);
    // Exclusive: checking one frame item unchecks the others.
    FrameGroup->setExclusive(true);
    for (QAction* item : Controls.frameItems) {
        FrameGroup->addAction(item);
        FramePopup->addAction(item);
    }
    // Item 0 stays checked until Init checks the saved frame.
    Controls.frameItems[0]->setChecked(true);
}

void TTimeWindow::Init(const TChartSettings& settings)
{
    FrameIndex = ValidFrameIndex(settings.Frame);
    const auto& items = Controls.frameItems;
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setData(int(i));
    items[size_t(FrameIndex)]->setChecked(true);
    FrameSpan = FrameLength(FrameIndex);
    // The first window ends at one sixtieth of the frame and spans one frame: a span of 0.5 gives
    // ViewMax ≈ 0.00833 and ViewMin ≈ -0.49167.
    ViewMax = FrameSpan / 60;
    ViewMin = ViewMax - FrameSpan;
    TChartAxis& time = Chart.BottomAxis();
    time.SetMinMax(ViewMin, ViewMax);
    // 1/86400 is one second on an axis counted in days.
    time.SetIncrement(1.0 / 86400);
    UpdateLabels();
    // Seeds the last position so that the first Scrolled measures from the bar's current value.
    ScrollPos = Controls.scrollBar->value();
}

void TTimeWindow::PopupFrames()
{
    FramePopup->popup(QCursor::pos());
}

void TTimeWindow::ChooseFrame(QAction* item)
{
    const auto& items = Controls.frameItems;
    const auto found = std::find(items.begin(), items.end(), item);
    // Actions that are not among the five frame items are ignored.
    if (found == items.end())
        return;
    item->setChecked(true);
    FrameIndex = int(found - items.begin());
    FrameSpan = FrameLength(FrameIndex);
    TChartAxis& time = Chart.BottomAxis();
    if (time.Automatic())
        return; // the new length shows when "Whole record" is switched off
    // ReanchoredViewMax picks the newest end from the record's last time, the old end and the new
    // span; the axis then shows one new frame ending there.
    ViewMax = ReanchoredViewMax(Record.LastTime(), ViewMax, FrameSpan);
    time.SetMinMax(ViewMax - FrameSpan, ViewMax);
}

void TTimeWindow::WholeRecordClicked()
{
    QScrollBar& bar = *Controls.scrollBar;
    TChartAxis& time = Chart.BottomAxis();
    if (Controls.wholeRecord->isChecked()) {
        bar.setValue(bar.maximum()); // back to the newest data first
        bar.setEnabled(false);
        // The manual window is remembered before the axis goes automatic.
        ViewMin = time.Minimum();
        ViewMax = time.Maximum();
        time.SetAutomatic(true);
        UpdateLabels();
        return;
    }
    bar.setEnabled(true);
    time.SetAutomatic(false);
    // Leaving whole-record mode rebuilds a frame-long window from the remembered ViewMax.
    ViewMax = ReanchoredViewMax(Record.LastTime(), ViewMax, FrameSpan);
    time.SetMinMax(ViewMax - FrameSpan, ViewMax);
    UpdateLabels();
}

void TTimeWindow::Scrolled()
{
    const QScrollBar& bar = *Controls.scrollBar;
    const int position = bar.value();
    // The span is taken as the thumb leaves the newest data and held until
    // it is back there.
    if (ScrollPos == bar.maximum() || !(ScrollSpan > 0))
        ScrollSpan = ScrollTravelSpan(Record.FirstTime(), Record.LastTime(), FrameSpan);
    // The offset is computed from the previous and new positions, the held span and the bar's
    // range.
    const double offset = ScrollOffset(position, ScrollPos, ScrollSpan, bar.minimum(), bar.maximum());
    Chart.BottomAxis().Scroll(offset, false);
    // Stored so that the next change is measured from here.
    ScrollPos = position;
}

void TTimeWindow::UpdateLabels()
{
    TChartAxis& time = Chart.BottomAxis();
    time.SetDayOrigin(Record.RecordOrigin());
    time.SetDateTimeFormat(QLatin1String(TimeLabelPattern(Record.FirstTime(), Record.LastTime())));
}

void TTimeWindow::StartOver()
{
    TChartAxis& time = Chart.BottomAxis();
    ViewMax = FrameSpan / 60;
    ViewMin = ViewMax - FrameSpan;
    // In automatic mode the axis is left alone, though the stored window is still reset.
    if (!time.Automatic())
        time.SetMinMax(ViewMin, ViewMax);
    QScrollBar& bar = *Controls.scrollBar;
    // Set before setValue, so a Scrolled call triggered by the move starts from the maximum and
    // retakes the span.
    ScrollPos = bar.maximum();
    bar.setValue(bar.maximum());
}

void TTimeWindow::ForNewRecord()
{
    TChartAxis& time = Chart.BottomAxis();
    // A manual window is set to end at the record's time base; automatic mode is left as it is.
    if (!time.Automatic())
        time.SetMinMax(Record.TimeBase() - FrameSpan, Record.TimeBase());
}

void TTimeWindow::ShowReplaced()
{
    TChartAxis& time = Chart.BottomAxis();
    const double last = Record.LastTime();
    // The window is set before automatic mode is reapplied, so it is in place whichever mode the
    // checkbox picks.
    time.SetMinMax(last - FrameSpan, last);
    if (Controls.wholeRecord->isChecked())
        time.SetAutomatic(true);
}

void TTimeWindow::FollowLatest()
{
    TChartAxis& time = Chart.BottomAxis();
    // Moves by a tenth of the frame, for example 0.05 for a frame of 0.5; skipped in automatic
    // mode.
    if (!time.Automatic())
        time.Scroll(FrameSpan / 10, true);
}
