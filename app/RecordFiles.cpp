#include "app/RecordFiles.h"

#include "app/Dialogs.h"
#include "app/StatusBar.h"
#include "core/Astr.h"
#include "core/Errors.h"
#include "link/BathInfo.h"
#include "record/Record.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"
#include "record/RecordFollower.h"
#include "record/RecordJournal.h"
#include "record/RecordTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <limits>

namespace {

// Keeps the progress bar with a reader: shown at the first report, advanced
// at the next ones.
TRecordReadProgress FollowingBar(QProgressBar* bar)
{
    return [bar](qsizetype line, qsizetype lineCount) {
        const int maximum = int(std::min<qsizetype>(lineCount - 1, std::numeric_limits<int>::max()));
        if (bar->isHidden() || bar->maximum() != maximum) {
            bar->setRange(0, maximum);
            bar->show();
            // Placed at once: the bar repaints itself as it advances, before
            // the event loop would lay the tool bar out again.
            if (QLayout* layout = bar->parentWidget()->layout())
                layout->activate();
        }
        bar->setValue(int(std::min<qsizetype>(line, maximum)));
    };
}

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

} // namespace

TRecordFiles::TRecordFiles(const TParts& parts, QObject* parent)
    : QObject(parent), Parts(parts)
{
    connect(Parts.record, &TRecord::journalFailed, this, &TRecordFiles::ReportJournalFailure, Qt::DirectConnection);
    connect(Parts.record, &TRecord::journalResumed, this, &TRecordFiles::ClearJournalFailure, Qt::DirectConnection);
    Follower = new TRecordFollower(*Parts.record, this);
    Follower->setObjectName(QStringLiteral("RecordFollower"));
    connect(Follower, &TRecordFollower::followingChanged, this, &TRecordFiles::followingChanged);
    connect(Follower, &TRecordFollower::ended, this,
            &TRecordFiles::ShowFollowingEnded);
}

TRecordFiles::~TRecordFiles() = default;

bool TRecordFiles::Save()
{
    const TRecordFileDialogTexts texts = RecordFileDialogTexts();
    const QString path = Parts.dialogs->getSaveFileName(Parts.window, texts.saveTitle, texts.filter, texts.defaultSuffix);
    if (path.isEmpty())
        return false;
    try {
        if (Follower->IsFollowed(path))
            throw EAppError(tr("%1 is the recording being followed: the window never writes into it. Save the "
                               "record under another name.")
                                .arg(QDir::toNativeSeparators(path)));
        WriteRecordFile(path, Parts.record->Lines()); // raises with the file layer's message
    } catch (const EAppError& error) {
        SaveFailure = error.message();
        emit writeFailureChanged();
        throw;
    }
    if (SaveFailure) {
        SaveFailure.reset();
        emit writeFailureChanged();
    }
    Parts.record->MarkSaved();
    emit fileChanged(path);
    return true;
}

void TRecordFiles::Open()
{
    if (Parts.record->IsModified()
        && !Parts.dialogs->askYesNo(Parts.window, IdsText(Ids::OpenUnsavedQuestion), Dialogs::Icon::Question))
        return;
    const TRecordFileDialogTexts texts = RecordFileDialogTexts();
    const QString path = Parts.dialogs->getOpenFileName(Parts.window, texts.openTitle, texts.filter);
    if (path.isEmpty())
        return;

    // A recorder writes into it: its rows may be shown as they come.
    if (const std::optional<TRecordHolder> holder = RecordFileHolder(path)) {
        const QString question =
            tr("The file %1 is being written by %2 (process %3).\n\nFollow this recording?")
                .arg(QDir::toNativeSeparators(path), holder->name.isEmpty() ? tr("another program") : holder->name)
                .arg(holder->pid);
        if (Parts.dialogs->askYesNo(Parts.window, question, Dialogs::Icon::Question)) {
            Follow(path);
            return;
        }
    }
    // The whole file is read before the record is touched: a file that cannot
    // be read leaves the record as it was.
    TRecordFileContent content = ReadShowingProgress(path);
    if (content.previousVersion)
        Parts.dialogs->showInformation(Parts.window, IdsText(Ids::PreviousVersionLoaded));
    StopFollowing();
    Parts.record->Replace(std::move(content));
    emit fileChanged(path);
}

void TRecordFiles::Follow(const QString& path)
{
    // Rows recorded here would go into the recorder's record.
    if (Parts.record->IsRecording())
        Parts.stopRecording();
    bool followed = false;
    {
        const auto hide = qScopeGuard([this] { Parts.progressBar->hide(); });
        followed = Follower->Follow(path, FollowingBar(Parts.progressBar));
    }
    // Nothing appends to a record of the previous version: it is opened as any file.
    if (!followed)
        Parts.dialogs->showInformation(Parts.window, IdsText(Ids::PreviousVersionLoaded));
    emit fileChanged(path);
}

bool TRecordFiles::IsFollowing() const
{
    return Follower->IsFollowing();
}

void TRecordFiles::StopFollowing()
{
    Follower->Stop();
}

void TRecordFiles::ShowFollowingEnded(TRecordFollower::TEnd why)
{
    QString text;
    switch (why) {
    case TRecordFollower::TEnd::Replaced:
        text = tr("Following ended: the file was moved or replaced (a recorder may go on in a new file)");
        break;
    case TRecordFollower::TEnd::Truncated:
        text = tr("Following ended: the file got shorter");
        break;
    case TRecordFollower::TEnd::Unreadable:
        text = tr("Following ended: %1").arg(Follower->Reason());
        break;
    }
    Parts.statusBar->setPanelText(kPanelNotices, text);
}

TRecordFileContent TRecordFiles::ReadShowingProgress(const QString& path)
{
    const auto hide = qScopeGuard([this] { Parts.progressBar->hide(); });
    return ReadRecordFile(path, Parts.record->DisplayFormat(), FollowingBar(Parts.progressBar));
}

TRecordFileContent TRecordFiles::ParseShowingProgress(QByteArray bytes)
{
    const auto hide = qScopeGuard([this] { Parts.progressBar->hide(); });
    return ParseRecordBytes(std::move(bytes), Parts.record->DisplayFormat(), FollowingBar(Parts.progressBar));
}

void TRecordFiles::ReportJournalFailure(const QString& reason)
{
    JournalFailure = reason;
    JournalFailureText = QCoreApplication::translate("Journal", "Recording journal cannot be written: %1").arg(reason);
    Parts.statusBar->setPanelText(kPanelNotices, JournalFailureText);
    emit writeFailureChanged();
}

void TRecordFiles::ClearJournalFailure()
{
    JournalFailure.reset();
    // Something else written there since (the trace readout) stays.
    if (!JournalFailureText.isEmpty() && Parts.statusBar->panelText(kPanelNotices) == JournalFailureText)
        Parts.statusBar->setPanelText(kPanelNotices, QString());
    JournalFailureText.clear();
    emit writeFailureChanged();
}

std::optional<QString> TRecordFiles::WriteFailure() const
{
    return SaveFailure ? SaveFailure : JournalFailure;
}

void TRecordFiles::OfferJournalRestore()
{
    TRecord& record = *Parts.record;
    if (!record.TakeJournalOffer())
        return;
    // A bath selected while this question stood has its own offered next.
    const auto next = qScopeGuard([this] {
        if (LeftJournal)
            emit leftJournalWaiting();
    });
    const QScopedValueRollback asking(JournalQuestionOpen, true);

    const TJournalReplay replay = ReadLeftJournal(record.Journal().path());
    if (replay.lineCount() == 0) {
        // Nothing in it to restore.
        record.DropJournal();
        return;
    }
    const QString question = QCoreApplication::translate("Journal", "A recording from %1 was not saved. Restore it?")
                                 .arg(RecordingTime(replay, record.Journal().path(), record.DisplayFormat()));
    if (!Parts.dialogs->askYesNo(Parts.window, question, Dialogs::Icon::Question)) {
        record.DropJournal();
        return;
    }
    Restore(replay);
    // The restored record is unsaved again: journaled anew at once, so that a
    // second crash before saving loses nothing either.
    record.RestartJournal();
}

void TRecordFiles::ChooseBathJournal(const TBathInfo& selected)
{
    const QString path = BathJournalPath(Parts.journalFileName, selected.Name);
    // Claimed here, before the record can begin a journal there: only the
    // answer decides what becomes of it. A journal this window or another
    // running program keeps there cannot be claimed, and is not offered.
    // While a program runs the record is its own: the journal waits for the
    // bath's next selection.
    LeftJournal.reset();
    if (!Parts.programActive()) {
        auto left = std::make_unique<TRecordJournal>(path);
        if (left->claim() && left->exists()) {
            LeftJournal = std::move(left);
            LeftJournalBath = selected.ShownName();
            emit leftJournalWaiting();
        }
    }
    Parts.record->SetJournalPath(path);
}

void TRecordFiles::OfferLeftJournal()
{
    TRecord& record = *Parts.record;
    // One question at a time: the one that stands offers this when it is answered.
    if (JournalQuestionOpen || record.IsJournalRestorePending() || !LeftJournal)
        return;
    std::unique_ptr<TRecordJournal> left = std::move(LeftJournal);
    // A bath selected while this question stood has its own offered next.
    const auto next = qScopeGuard([this] {
        if (LeftJournal)
            emit leftJournalWaiting();
    });
    const QScopedValueRollback asking(JournalQuestionOpen, true);

    const TJournalReplay replay = ReadLeftJournal(left->path());
    if (replay.lineCount() == 0) {
        left->remove();
        return;
    }
    const QString question =
        QCoreApplication::translate("Journal", "A recording of bath %1 from %2 was not saved. Restore it?")
            .arg(LeftJournalBath, RecordingTime(replay, left->path(), record.DisplayFormat()));
    if (!Parts.dialogs->askYesNo(Parts.window, question, Dialogs::Icon::Question)) {
        left->remove();
        return;
    }
    // Kept on disk when the user keeps the record: offered again when the
    // bath is selected next.
    const QString lose =
        QCoreApplication::translate("Journal", "Unsaved data will be lost. Restore the recording anyway?");
    if (record.IsModified() && !Parts.dialogs->askYesNo(Parts.window, lose, Dialogs::Icon::Question))
        return;
    // The restored record goes on from its own last time once recording is
    // switched on again.
    if (record.IsRecording())
        Parts.stopRecording();
    Restore(replay);
    // Journaled anew at once where it was left, under the claim taken at selection.
    record.RestartJournalFrom(*left);
}

void TRecordFiles::Restore(const TJournalReplay& replay)
{
    // Read as a saved file of this record would be; not saved anywhere yet.
    TRecordFileContent content = ParseShowingProgress(replay.text());
    if (content.previousVersion)
        Parts.dialogs->showInformation(Parts.window, IdsText(Ids::PreviousVersionLoaded));
    StopFollowing();
    Parts.record->Replace(std::move(content), TRecord::TReplaced::Unsaved);
}
