#pragma once

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Series.h"
#include "core/TextLanguage.h"
#include "record/RecordEvents.h"
#include "record/RecordJournal.h"
#include "record/RecordLines.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

class QTimer;
class TRecordPoints;
struct TRecordFileContent;

// The record: its table lines, its points, its clock and whether it is being
// recorded and has changed since it was saved, with the journal that keeps a
// copy of it on disk while recording. It shows nothing; the table, the chart
// and the time window follow its signals.
class TRecord : public QObject {
    Q_OBJECT
public:
    // points must outlive the record; journalPath is where its journal lives.
    TRecord(TRecordPoints& points, const QString& journalPath, QObject* parent = nullptr);
    ~TRecord() override;

    // ---- Intake ----
    // A reading taken now, on the record's clock.
    void TakeReading(TSeries series, double value);
    // Adds a point and its text to the record while recording; nothing otherwise.
    // Series 1 starts a row, 2 and 3 extend the last line; after an event line
    // they start a row of their own, the columns before theirs left empty.
    void AddSample(TDateTime x, double value, TSeries series);
    // The record clock's time of a reading taken now.
    [[nodiscard]] TDateTime StampNow() const;
    void StartRecording();
    void StopRecording();
    // Starts the record clock: a record with points goes on from its last time,
    // an empty one starts a new record (newRecordStarted).
    void StartRecordClock();
    // A start marker with RecStart at the end of the table (startMarkerAdded).
    // The record's event lines are in the active language from its first on.
    void AddStartMarker();
    // A line "!dd/mm/yyyy hh:nn:ss " + text at the end of the table and the journal, at Now() on the wall
    // clock; added only while recording (like samples). Marks the record modified.
    void AddEventLine(const QString& text);
    // An event line's text in the record's language: source is the English
    // text, marked for translation with QT_TRANSLATE_NOOP(context, source).
    [[nodiscard]] QString EventText(const char* context, const char* source) const;
    // The language of the record's event lines: Language, or while the record
    // has none yet, the active one.
    [[nodiscard]] TTextLanguage EventLanguage() const;
    // Empties lines and points; the next record takes the language then active.
    void Clear();
    // Replaces lines, points and the clock with what a reader gave; the
    // record goes on in the language of its first event line.
    void Load(TRecordFileContent content);
    // How a replacing record stands: an opened file is saved as it is; a
    // record restored from its journal is not saved anywhere yet.
    enum class TReplaced { AsSaved, Unsaved };
    // Opening in one call: the record is emptied, takes what a reader gave
    // with its clock, and tells replaced() with the content's marks. AsSaved
    // also drops the journal; an Unsaved record keeps it for the caller to
    // journal anew (RestartJournal, RestartJournalFrom).
    void Replace(TRecordFileContent content, TReplaced state = TReplaced::AsSaved);
    // Lines read on from the file the record was replaced by (a recorder's
    // file that is followed, ReadAppendedLines): they join the table and the
    // points as the file read whole would have given them. The record stays
    // the file's: nothing is journaled, nothing marks it modified.
    void AppendRead(TRecordFileContent content);
    // Nothing in the record waits to be saved (it was written to a file, or
    // the user emptied it): unmodified, its journal dropped.
    void MarkSaved();

    [[nodiscard]] bool IsEmpty() const;
    // The largest and smallest time over the points; 0 for an empty record.
    [[nodiscard]] TDateTime LastTime() const;
    [[nodiscard]] TDateTime FirstTime() const;
    TRecordPoints& Points() const { return points_; }

    // ---- State ----
    [[nodiscard]] bool IsRecording() const { return recording_; }
    // Changed since it was last saved, opened or cleared.
    [[nodiscard]] bool IsModified() const { return modified_; }
    // When the record clock last started, on the wall clock.
    [[nodiscard]] TDateTime RecStart() const { return recStart_; }
    // The record clock's time at RecStart.
    [[nodiscard]] TDateTime TimeBase() const { return timeBase_; }
    // Day 1 of the record: 00:00 of the first day of the month it started in.
    // TimeBase moves on after Stop/Record; the day numbers of the table, the
    // time axis and the readout count from here, past the month's end too.
    // Set when a new record starts and when a file is opened.
    [[nodiscard]] TDateTime RecordOrigin() const { return recordOrigin_; }
    // The numbers of the table, in the user's decimal separator.
    [[nodiscard]] const TFormatSettings& DisplayFormat() const { return displayFormat_; }
    // Numbers written from now on use format's decimal separator; the lines
    // already in the table stay as they are.
    void SetDisplayFormat(const TFormatSettings& format) { displayFormat_ = format; }
    // The language of the event lines: the one in force when the record
    // started (its first start marker or event line), or for an opened or
    // restored record that of its first event line; kept until the record is
    // cleared or replaced, whatever language the window switches to. None
    // while the record has not told.
    [[nodiscard]] const std::optional<TTextLanguage>& Language() const { return language_; }
    [[nodiscard]] const TRecordLines& Lines() const { return lines_; }

    // ---- Journal ----
    void JournalLineAdded();
    void JournalLastLineExtended(QByteArrayView text);
    // Pushes the journal to the disk, once per burst of readings.
    void JournalSyncTimerTimer();
    // The record was saved, cleared or replaced: its journal is not needed.
    // The next one begins at the place SetJournalPath gave last.
    void DropJournal();
    // Where the record's next journal begins (the journal of the bath that is
    // selected): at once while none is open and none waits to be offered,
    // else once the journal is dropped. A record keeps its journal where it
    // began until it is saved, cleared or replaced.
    void SetJournalPath(const QString& path);
    // At start: whether a journal left by a run that did not end normally
    // waits to be offered; until the answer nothing may replace it.
    [[nodiscard]] bool ClaimJournal();
    // The record was restored from its journal: journaled anew at once.
    void RestartJournal();
    // The record was restored from a journal left at left's place: its own
    // journal goes, and it is journaled anew there at once, under left's claim.
    void RestartJournalFrom(TRecordJournal& left);
    // A copy of the table's changes on disk while recording, for a crash.
    [[nodiscard]] const TRecordJournal& Journal() const { return journal_; }
    // Whether a journal from an earlier run waits for the user's answer.
    [[nodiscard]] bool IsJournalRestorePending() const { return journalRestorePending_; }
    // The journal that ClaimJournal found is offered now: whether one waited.
    // From here it waits no longer; the answer restarts or drops it.
    [[nodiscard]] bool TakeJournalOffer();
    // The user has decided about the record: its journal is left behind only
    // by a run that did not end normally (TRecordJournal::retire).
    void RetireJournal();

signals:
    // The table gained lines or its last line grew.
    void linesAppended();
    // The table was emptied or replaced.
    void linesReset();
    void sampleAdded(TSeries series);
    // An event line was added; x is the record clock's time of its moment.
    void eventLineAdded(TDateTime x, const QString& text);
    // The record was replaced by Replace: what shows it starts over from it.
    void replaced(const TRecordMarks& marks);
    // Lines read on from its file (AppendRead) held these step starts and alarm changes.
    void marksAppended(const TRecordMarks& marks);
    // A start marker was added: the lines that say what is recorded follow it.
    void startMarkerAdded();
    // An empty record started its clock: day 1 is RecordOrigin.
    void newRecordStarted();
    // Recording started (true) or stopped (false).
    void recordingChanged(bool recording);
    void journalFailed(const QString& reason);
    // The journal that failed is written again and holds the whole record.
    void journalResumed();

private:
    void ReportJournalFailure();
    // The last line is a complete row: kept as its points where they give it.
    void KeepLastRowAsPoints();
    // Whether the table ends with an event line: no values go onto it.
    bool LastLineIsEvent() const;

    bool recording_ = false;
    bool modified_ = false;
    TDateTime recStart_ = 0;
    TDateTime timeBase_ = 0;
    TDateTime recordOrigin_ = 0;
    TFormatSettings displayFormat_;
    std::optional<TTextLanguage> language_;
    TRecordLines lines_;
    TRecordJournal journal_;
    bool journalRestorePending_ = false;
    QTimer* journalSyncTimer_ = nullptr;
    // Where the next journal begins; null: where the journal is.
    QString NextJournalPath;

    TRecordPoints& points_;
};
