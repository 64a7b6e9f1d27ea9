// The window's recording controls: Record/Stop and Clear, and what the window
// shows of each reading.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/Dialogs.h"
#include "app/RecordFiles.h"
#include "app/TimeWindow.h"
#include "core/Astr.h"
#include "link/BathLink.h"
#include "record/Record.h"

void TMainFrm::ShowReading(TSeries series, double value)
{
    if (series == TSeries::Internal)
        ui->stTemp->setText(FormatFixed2(value, Record->DisplayFormat()));
}

void TMainFrm::SampleAdded()
{
    FollowLatest();
    TimeWindow->UpdateLabels();
}

void TMainFrm::RecordBtnClick()
{
    if (Record->IsRecording()) {
        ui->OpenGraphBtn->setEnabled(!ProgramActive());
        ui->SaveGraphBtn->setEnabled(true);
        ui->RecordBtn->setText(IdsText(Ids::RecordCaption));
        ui->RecordBtn->setIcon(QIcon(QStringLiteral(":/icons/record.svg")));
        Record->StopRecording();
        return;
    }
    // A followed record is the recorder's file: nothing recorded here goes into it.
    if (RecordFiles->IsFollowing())
        return;
    ui->OpenGraphBtn->setEnabled(false);
    ui->SaveGraphBtn->setEnabled(false);
    ui->RecordBtn->setText(IdsText(Ids::StopCaption));
    ui->RecordBtn->setIcon(QIcon(QStringLiteral(":/icons/stop.svg")));
    Record->StartRecording();
}

void TMainFrm::ClearBtnClick()
{
    if (!Dlg.askYesNo(this, IdsText(Ids::ClearQuestion), Dialogs::Icon::Warning))
        return;
    // An emptied record is no file's any longer.
    RecordFiles->StopFollowing();
    ClearRecordView();
    // Nothing of an emptied record is left unsaved: its journal goes too.
    Record->MarkSaved();
    // A recording goes on into the emptied record. Its rows need a start
    // marker above them: a file without one reads as the previous version,
    // whose rows have no day field, and the rows would be lost on opening.
    if (Record->IsRecording())
        Record->AddStartMarker();
}

void TMainFrm::ShowFollowing()
{
    const bool following = RecordFiles->IsFollowing();
    ui->StopFollowBtn->setVisible(following);
    ui->RecordBtn->setEnabled(Link->Selected().has_value() && !following);
    ui->RecordBtn->setToolTip(following ? tr("Recording is not possible while a recorder's file is followed: the "
                                             "record is that file's. Stop following first.")
                                        : QString());
}

void TMainFrm::StopFollowBtnClick()
{
    RecordFiles->StopFollowing();
}
