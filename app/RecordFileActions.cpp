// Saving the record to a file and opening one, and the journal's offers: made and
// wired here, done by TRecordFiles; the form's handlers forward to it.

#include "app/MainForm.h"

#include "app/RecordFiles.h"
#include "ui_MainForm.h"

bool TMainFrm::SaveActionExecute()
{
    return RecordFiles->Save();
}

void TMainFrm::OpenActionExecute()
{
    RecordFiles->Open();
}

void TMainFrm::createRecordFiles()
{
    TRecordFiles::TParts parts;
    parts.window = this;
    parts.dialogs = &Dlg;
    parts.record = Record;
    parts.progressBar = ui->ProgressBar;
    parts.statusBar = ui->StatusBar;
    parts.journalFileName = JournalFileName;
    parts.programActive = [this] { return ProgramActive(); };
    parts.stopRecording = [this] { RecordBtnClick(); };
    RecordFiles = new TRecordFiles(parts, this);
    RecordFiles->setObjectName(QStringLiteral("RecordFiles"));
    // Offered once the event loop runs, after what selected the bath.
    connect(RecordFiles, &TRecordFiles::followingChanged, this, [this] { RunHandler([this] { ShowFollowing(); }); });
    connect(RecordFiles, &TRecordFiles::leftJournalWaiting, this,
            [this] { RunHandler([this] { RecordFiles->OfferLeftJournal(); }); }, Qt::QueuedConnection);
}
