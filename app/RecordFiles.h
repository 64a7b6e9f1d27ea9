#pragma once

#include "record/RecordFollower.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class QProgressBar;
class QWidget;
class TRecord;
class TRecordJournal;
class TStatusBar;
struct TBathInfo;
struct TJournalReplay;
struct TRecordFileContent;

// The record's files as the window offers them: saving and opening through
// the file dialogs with the progress bar, what the journal tells when it
// cannot be written, and the offers of a journal that a run which did not
// end normally left behind. It knows the record and a few of the window's
// widgets, never the window.
class TRecordFiles : public QObject {
    Q_OBJECT
public:
    struct TParts {
        QWidget* window = nullptr; // the parent of the dialogs and boxes
        Dialogs* dialogs = nullptr;
        TRecord* record = nullptr;
        QProgressBar* progressBar = nullptr;
        TStatusBar* statusBar = nullptr;
        // The journal of older versions; the journals of the baths live in
        // the folder "journals" beside it (BathJournalPath).
        QString journalFileName;
        // Whether a program runs: its record is its own, a bath's journal waits.
        std::function<bool()> programActive;
        // Stops a recording as the Record button does.
        std::function<void()> stopRecording;
    };
    TRecordFiles(const TParts& parts, QObject* parent = nullptr);
    ~TRecordFiles() override;

    // True when the record was written; false when the dialog was cancelled.
    // A failed write raises an EAppError with the file layer's message. The
    // file a record follows is never written: it is the recorder's.
    bool Save();
    // Asks first when the record holds something unsaved; a file that cannot
    // be read leaves the record as it was. A file that a recorder holds is
    // offered for following; one opened otherwise ends the following.
    void Open();
    // Whether the record follows a recorder's file (TRecordFollower).
    [[nodiscard]] bool IsFollowing() const;
    // The record keeps what has arrived and follows its file no longer.
    void StopFollowing();
    TRecordFollower& follower() const { return *Follower; }
    // At start-up: the journal of older versions, left by a run that did not
    // end normally, is offered for restoring.
    void OfferJournalRestore();
    // A bath was selected: the record's next journal is the bath's, and a
    // journal of the bath left by a run that did not end normally is held
    // for OfferLeftJournal (leftJournalWaiting).
    void ChooseBathJournal(const TBathInfo& selected);
    // Offers the left journal of the bath selected last for restoring: No
    // deletes it; Yes restores it when the record holds nothing unsaved or
    // the user agrees to lose that, and journals it anew where it was.
    void OfferLeftJournal();
    // A journal failure, in status panel 2; taken away again once the
    // journal is written again (ClearJournalFailure).
    void ReportJournalFailure(const QString& reason);
    void ClearJournalFailure();
    // Why the record's last save, or else its journal, failed; none once written.
    [[nodiscard]] std::optional<QString> WriteFailure() const;

signals:
    // WriteFailure changed: a person must know even when nobody sits at the screen.
    void writeFailureChanged();
    // A left journal waits to be offered, once the event loop runs.
    void leftJournalWaiting();
    // Following a recorder's file began or ended.
    void followingChanged(bool following);
    // The record was saved as, or opened from, path.
    void fileChanged(const QString& path);

private:
    // Reads a record file, or a record's text already in memory, completely
    // while the progress bar follows; the bar is hidden again afterwards,
    // also when the reading fails.
    TRecordFileContent ReadShowingProgress(const QString& path);
    TRecordFileContent ParseShowingProgress(QByteArray bytes);
    // The restored record replaces the window's, unsaved.
    void Restore(const TJournalReplay& replay);
    // Reads path and follows it; the progress bar as for opening.
    void Follow(const QString& path);
    // Following ended by itself: said in status panel 2, no box.
    void ShowFollowingEnded(TRecordFollower::TEnd why);

    TParts Parts;
    TRecordFollower* Follower = nullptr;
    std::optional<QString> SaveFailure;
    std::optional<QString> JournalFailure;
    // A selected bath's journal left over, claimed until it is offered, and
    // the bath as the question names it.
    std::unique_ptr<TRecordJournal> LeftJournal;
    QString LeftJournalBath;
    // A restore question stands: another one waits until it is answered.
    bool JournalQuestionOpen = false;
    // The journal failure shown in status panel 2 (empty: none).
    QString JournalFailureText;
};
