// The window's recording controls: Record/Stop and Clear, and what the window
// shows of each reading.

#include "app/MainForm.h"

#include "app/Dialogs.h"
#include "core/Astr.h"
#include "record/Record.h"

void TMainFrm::ShowReading(TSeries series, double value)
{
    if (series == TSeries::Internal)
        stTemp->setText(FormatFixed2(value, Record->DisplayFormat()));
}

void TMainFrm::SampleAdded()
{
    FollowLatest();
    UpdateTimeLabels();
}

void TMainFrm::StartRecordClock()
{
    Record->StartRecordClock();
}

void TMainFrm::RecordBtnClick()
{
    if (Record->IsRecording()) {
        OpenGraphBtn->setEnabled(!ProgramActive());
        SaveGraphBtn->setEnabled(true);
        RecordBtn->setText(IdsText(Ids::RecordCaption));
        RecordBtn->setIcon(QIcon(QStringLiteral(":/icons/record.svg")));
        Record->StopRecording();
        return;
    }
    OpenGraphBtn->setEnabled(false);
    SaveGraphBtn->setEnabled(false);
    RecordBtn->setText(IdsText(Ids::StopCaption));
    RecordBtn->setIcon(QIcon(QStringLiteral(":/icons/stop.svg")));
    Record->StartRecording();
}

void TMainFrm::ClearBtnClick()
{
    if (!Dlg.askYesNo(this, IdsText(Ids::ClearQuestion), Dialogs::Icon::Warning))
        return;
    ClearRecordView();
    Record->MarkSaved();
    // A recording goes on into the emptied record. Its rows need a start
    // marker above them: a file without one reads as the previous version,
    // whose rows have no day field, and the rows would be lost on opening.
    if (Record->IsRecording())
        Record->AddStartMarker();
}
