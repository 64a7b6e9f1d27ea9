// The window's side of the recording journal: its failures, the journal of the
// selected bath, and the offer of a journal left by a run that did not end
// normally.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/Dialogs.h"
#include "core/Astr.h"
#include "core/DeviceText.h"
#include "core/Errors.h"
#include "link/BathInfo.h"
#include "record/Record.h"
#include "record/RecordFileReader.h"
#include "record/RecordTime.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

namespace {

// A left journal, read; reading it raises with the reason when it cannot be.
TJournalReplay ReadLeftJournal(const QString& path)
{
    QString error;
    std::optional<TJournalReplay> replay = TRecordJournal::read(path, &error);
    if (!replay)
        throw EAppError(QCoreApplication::translate("Journal", "Recording journal cannot be read: %1").arg(error));
    return std::move(*replay);
}

// When a left journal's recording began: a journal always starts with its
// record's lines, which normally begin with a start marker; without one, the
// time the journal was last written.
QString RecordingTime(const TJournalReplay& replay, const QString& path, const TFormatSettings& format)
{
    return replay.firstMarkerTime().value_or(
        FormatStartMarker(DateTimeFromQt(QFileInfo(path).lastModified()), format).mid(1));
}

// Offers the selected bath's left journal once the event loop runs.
void QueueLeftJournalOffer(TMainFrm* frm)
{
    QMetaObject::invokeMethod(
        frm, [frm] { frm->RunHandler([frm] { frm->OfferLeftJournal(); }); }, Qt::QueuedConnection);
}

} // namespace

void TMainFrm::ReportJournalFailure(const QString& reason)
{
    JournalFailureText = QCoreApplication::translate("Journal", "Recording journal cannot be written: %1").arg(reason);
    ui->StatusBar->setPanelText(kPanelNotices, JournalFailureText);
}

void TMainFrm::ClearJournalFailure()
{
    // Something else written there since (the trace readout) stays.
    if (!JournalFailureText.isEmpty() && ui->StatusBar->panelText(kPanelNotices) == JournalFailureText)
        ui->StatusBar->setPanelText(kPanelNotices, QString());
    JournalFailureText.clear();
}

void TMainFrm::OfferJournalRestore()
{
    if (!Record->TakeJournalOffer())
        return;
    // A bath selected while this question stood has its own offered next.
    const auto next = qScopeGuard([this] {
        if (LeftJournal)
            QueueLeftJournalOffer(this);
    });
    const QScopedValueRollback asking(JournalQuestionOpen, true);

    const TJournalReplay replay = ReadLeftJournal(Record->Journal().path());
    if (replay.lineCount() == 0) {
        // Nothing in it to restore.
        Record->DropJournal();
        return;
    }
    const QString question = QCoreApplication::translate("Journal", "A recording from %1 was not saved. Restore it?")
                                 .arg(RecordingTime(replay, Record->Journal().path(), Record->DisplayFormat()));
    if (!Dlg.askYesNo(this, question, Dialogs::Icon::Question)) {
        Record->DropJournal();
        return;
    }
    RestoreRecord(replay);
    // The restored record is unsaved again: journaled anew at once, so that a
    // second crash before saving loses nothing either.
    Record->RestartJournal();
}

void TMainFrm::ChooseBathJournal(const TBathInfo& selected)
{
    const QString path = BathJournalPath(JournalFileName, selected.Name);
    // Claimed here, before the record can begin a journal there: only the
    // answer decides what becomes of it. A journal this window or another
    // running program keeps there cannot be claimed, and is not offered.
    // While a program runs the record is its own: the journal waits for the
    // bath's next selection.
    LeftJournal.reset();
    if (!ProgramActive()) {
        auto left = std::make_unique<TRecordJournal>(path);
        if (left->claim() && left->exists()) {
            LeftJournal = std::move(left);
            LeftJournalBath = selected.ShownName();
            QueueLeftJournalOffer(this);
        }
    }
    Record->SetJournalPath(path);
    WatchJournalDisk();
}

void TMainFrm::OfferLeftJournal()
{
    // One question at a time: the one that stands offers this when it is answered.
    if (JournalQuestionOpen || Record->IsJournalRestorePending() || !LeftJournal)
        return;
    std::unique_ptr<TRecordJournal> left = std::move(LeftJournal);
    // A bath selected while this question stood has its own offered next.
    const auto next = qScopeGuard([this] {
        if (LeftJournal)
            QueueLeftJournalOffer(this);
    });
    const QScopedValueRollback asking(JournalQuestionOpen, true);

    const TJournalReplay replay = ReadLeftJournal(left->path());
    if (replay.lineCount() == 0) {
        left->remove();
        return;
    }
    const QString question =
        QCoreApplication::translate("Journal", "A recording of bath %1 from %2 was not saved. Restore it?")
            .arg(LeftJournalBath, RecordingTime(replay, left->path(), Record->DisplayFormat()));
    if (!Dlg.askYesNo(this, question, Dialogs::Icon::Question)) {
        left->remove();
        return;
    }
    // Kept on disk when the user keeps the record: offered again when the
    // bath is selected next.
    const QString lose =
        QCoreApplication::translate("Journal", "Unsaved data will be lost. Restore the recording anyway?");
    if (Record->IsModified() && !Dlg.askYesNo(this, lose, Dialogs::Icon::Question))
        return;
    // The restored record goes on from its own last time once recording is
    // switched on again.
    if (Record->IsRecording())
        RecordBtnClick();
    RestoreRecord(replay);
    // Journaled anew at once where it was left, under the claim taken at selection.
    Record->RestartJournalFrom(*left);
}

void TMainFrm::RestoreRecord(const TJournalReplay& replay)
{
    // Read as a saved file of this record would be; not saved anywhere yet.
    TRecordFileContent content = ParseRecordShowingProgress(replay.text());
    if (content.previousVersion)
        Dlg.showInformation(this, IdsText(Ids::PreviousVersionLoaded));
    Record->Replace(std::move(content), TRecord::TReplaced::Unsaved);
}
