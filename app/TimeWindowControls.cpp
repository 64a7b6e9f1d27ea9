// The time axis's controls: the frame menu, "Whole record" and the scroll bar,
// and what the time window does when the record is emptied or replaced.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/TimeWindow.h"
#include "app/ValueAxis.h"
#include "record/Record.h"
#include "record/RecordEvents.h"

void TMainFrm::FrameBtnClick()
{
    TimeWindow->PopupFrames();
}

void TMainFrm::FramePopupItemClick(QAction* Sender)
{
    TimeWindow->ChooseFrame(Sender);
}

void TMainFrm::cbXAutoClick()
{
    TimeWindow->WholeRecordClicked();
}

void TMainFrm::ScrollBarChange()
{
    TimeWindow->Scrolled();
}

void TMainFrm::FollowLatest()
{
    ValueAxis->FollowLatest();
    TimeWindow->FollowLatest();
}

void TMainFrm::ClearRecordView()
{
    Record->Clear();
    TimeWindow->StartOver();
    cbYAutoClick();
    Record->StartRecordClock();
    TimeWindow->UpdateLabels();
}

void TMainFrm::ShowReplacedRecord(const TRecordMarks& marks)
{
    ui->Chart->SetStepMarks(marks.steps);
    ui->Chart->SetAlarmMarks(marks.alarms);
    TimeWindow->StartOver();
    ValueAxis->StartOver();
    TimeWindow->ShowReplaced();
    ClearCatch();
    BuildCatchPopup();
    FollowLatest();
    TimeWindow->UpdateLabels();
}
