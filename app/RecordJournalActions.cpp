// The window's side of the recording journal: its failures, and the offer of a
// journal left by a run that did not end normally.

#include "app/MainForm.h"

#include "app/Dialogs.h"
#include "core/Errors.h"
#include "record/Record.h"
#include "record/RecordFile.h"
#include "record/RecordTime.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

void TMainFrm::ReportJournalFailure(const QString& reason)
{
    StatusBar->setPanelText(kPanelNotices, QCoreApplication::translate("Journal", "Recording journal cannot be written: %1").arg(reason));
}

void TMainFrm::OfferJournalRestore()
{
    if (!Record->JournalRestorePending)
        return;
    Record->JournalRestorePending = false;

    QString error;
    std::optional<TJournalReplay> replay = TRecordJournal::read(Record->Journal.path(), &error);
    if (!replay)
        throw EAppError(QCoreApplication::translate("Journal", "Recording journal cannot be read: %1").arg(error));
    if (replay->lineCount() == 0) {
        // Nothing in it to restore.
        Record->Journal.remove();
        return;
    }
    // A journal always starts with its record's lines, which normally begin
    // with a start marker; without one, the time the journal was last written.
    const QString when = replay->firstMarkerTime().value_or(
        FormatStartMarker(DateTimeFromQt(QFileInfo(Record->Journal.path()).lastModified()), Record->DisplayFormat).mid(1));
    const QString question =
        QCoreApplication::translate("Journal", "A recording from %1 was not saved. Restore it?").arg(when);
    if (!Dlg.askYesNo(this, question, Dialogs::Icon::Question)) {
        Record->Journal.remove();
        return;
    }

    // Read as a saved file of this record would be.
    LoadRecordContent(ParseRecordShowingProgress(replay->text()));
    Record->Modified = true;
    // The restored record is unsaved again: journaled anew at once, so that a
    // second crash before saving loses nothing either.
    Record->RestartJournal();
}
