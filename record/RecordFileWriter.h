#pragma once

// Writing record files: the window saves the table's lines as a whole file,
// replaced only once it is on the disk; the recorder appends to one.
//
// The recorder's record file: the record lives in it, not in memory. Each
// poll cycle's row is appended to it as it is made (one write, O_APPEND) and
// forced to disk at an interval, so the file is its own journal: a crash
// costs the rows of one interval at most, and nothing is ever rewritten.
// Going on with a record reads only the file's head (its start and decimal
// separator) and its tail (the last row's time), so a year of rows costs no
// more than a new record.
//
// The file is opened only when it is the recorder's to write: a record of the
// current version (or an empty file) that this user owns, opened without
// following a symbolic link, and locked with flock() while it is held, so
// that a window's save can tell that a recorder holds it.

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Series.h"
#include "core/TextLanguage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <deque>
#include <optional>
#include <vector>

#include <sys/types.h>

// ---- Saving the table ----

class TRecordLines;

// Writes the table's lines, each followed by CR LF, in the system's 8-bit
// encoding without a byte-order mark, through TFileWriter: the file is
// replaced only once it has been written completely and forced to disk, so a
// failure leaves an earlier file as it was; the failure raises EFileError with
// the path and the system's reason ("No space left on device"). A file that
// another process holds a flock() on (a recorder appending to it) is not
// replaced: EAppError names that process.
void WriteRecordFile(const QString& path, const TRecordLines& lines);
// Whether WriteRecordFile could replace or create the file at path: no other
// process holds it, the folder takes a new file and a file already there is
// writable. Raises as WriteRecordFile would; the file is left untouched.
void CheckRecordFileWritable(const QString& path);

// The process that holds a flock() on the record file at path, as a recorder
// does on the file it appends to: its id (0 for one this system does not name)
// and its name (empty when it cannot be looked at). None when nobody holds it
// or it cannot be looked at; exceptPid is left out.
struct TRecordHolder {
    qint64 pid = 0;
    QString name;
};
[[nodiscard]] std::optional<TRecordHolder> RecordFileHolder(const QString& path,
                                                            std::optional<qint64> exceptPid = std::nullopt);

// ---- The appender ----

// The values of one row, T(int), T(ext), power; a reading not taken is empty.
using TRowValues = std::array<std::optional<double>, kSeriesCount>;

class TRecordAppender {
public:
    // Rows that wait while they cannot be written (a full disk): a day of rows
    // at the shortest poll period, 2 s.
    static constexpr qsizetype kDefaultWaitingRows = 86400 / 2;

    // display: the user's numbers, for a record that has no rows yet.
    explicit TRecordAppender(const TFormatSettings& display, qsizetype maxWaitingRows = kDefaultWaitingRows);
    ~TRecordAppender();
    TRecordAppender(const TRecordAppender&) = delete;
    TRecordAppender& operator=(const TRecordAppender&) = delete;

    // Opens the record file at path to go on with it, or creates it when
    // nothing is there, and holds it (flock). Raises EAppError naming path
    // and why it is refused: not a record, a symbolic link, another user's
    // file, a FIFO, a device, a folder, held by another program, or an error
    // of the system. A refused file is left as it was, its bytes and its
    // modification time.
    void Open(const QString& path);
    // Creates a new record file at path (O_EXCL | O_NOFOLLOW: never over
    // anything there) and holds it. It is a new record: what waits goes into
    // it after a start marker at the time of the first line that waits.
    // Raises EFileError (EEXIST: something is at path).
    void OpenNew(const QString& path);

    bool IsOpen() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // Whether path still names the file held (the same device and inode): a
    // window that saved over it, or someone who moved or deleted it, leaves
    // the recorder holding a file nobody will find.
    [[nodiscard]] bool StillAtPath() const;
    // Lets go of the file (its lock too); what waits stays for the next one.
    // A file it created and never wrote into is removed.
    void Close();

    // ---- The record's lines ----
    // A start marker at the wall-clock time now: the record clock goes on from
    // the last row's time (or starts a new record in an empty file). Readings
    // are taken from here on. about, unless empty, is an event line's text
    // that follows the marker (the bath that is recorded); it follows the
    // marker a new file begins with too (OpenNew).
    void StartRecording(TDateTime now, const QString& about = QString());
    // Ends the row being made; no reading is taken until the next start.
    void StopRecording();
    bool Recording() const { return recording_; }
    // A reading of series taken at the wall-clock time now. It goes into the
    // row being made, or begins one (T(int) always does, and so does a reading
    // whose column the row has already); the power ends the row.
    void TakeReading(TSeries series, double value, TDateTime now);
    // Ends the row being made, with the readings it has; false without one.
    bool EndRow();
    // An event line "!dd/mm/yyyy hh:nn:ss text" at the wall-clock time now;
    // its numbers are written with the decimal separator of the file it goes
    // into (FormatEventLine).
    void AddEventLine(TDateTime now, const QString& text);
    // The language of the record's event lines: that of the file it goes on
    // with (its first event line near the head, else its last one near the
    // tail), or the one active when its first start marker or event line was
    // made. A file it starts when the output was replaced keeps it.
    [[nodiscard]] TTextLanguage EventLanguage() const;
    // An event line's text in that language: source is the English text,
    // marked for translation with QT_TRANSLATE_NOOP(context, source).
    [[nodiscard]] QString EventText(const char* context, const char* source) const;

    // ---- Onto the disk ----
    // Writes what waits, in one write when it can (TFileWriter's appending
    // calls, so the tests' fault seam reaches it); 0, or the errno of a write
    // that failed: what was not written waits, in order, and a line the disk
    // took part of goes on where it stopped.
    int Write();
    // Forces what was written since the last sync to the disk (fdatasync); 0,
    // or the errno of a sync that failed. A failed sync is not tried again
    // for the same rows: they count as not synced.
    int Sync();
    bool NeedsSync() const { return unsyncedRows_ > 0 || unsyncedBytes_; }

    // Rows made by this appender; written (not necessarily synced); waiting;
    // dropped from a full queue; written but not known to be on the disk
    // after a sync failed.
    qint64 RowsMade() const { return rowsMade_; }
    qint64 RowsWritten() const { return rowsWritten_; }
    qsizetype RowsWaiting() const { return rowsWaiting_; }
    qint64 RowsDropped() const { return rowsDropped_; }
    qint64 RowsUnsynced() const { return unsyncedRows_; }
    qint64 RowsNotSynced() const { return rowsNotSynced_; }
    // Bytes written into files, for the benchmark.
    qint64 BytesWritten() const { return bytesWritten_; }

private:
    // A line that waits to be written; its text is made when it is written,
    // with the clock of the file it goes into.
    struct Entry {
        enum class Kind : unsigned char { Marker, Row, Event, LineEnd };
        Kind kind = Kind::Row;
        TDateTime wall = 0;
        TRowValues values;
        QByteArray text; // an event's text, a marker's about, or the bytes that end a torn line
    };
    // The record clock of the file being written, as far as its lines are made.
    struct Clock {
        TDateTime origin = 0;
        bool newRecord = true; // no start marker made yet: the first one sets origin
        TDateTime timeBase = 0;
        TDateTime recStart = 0;
        std::optional<TDateTime> lastTime;
        char decimalSeparator = '.';
    };

    void readEnds(const QString& path);
    void enqueue(Entry entry);
    // The text of entry with its line end, the clock moved on as the file's reader moves it.
    void appendText(QByteArray& out, const Entry& entry, Clock& clock) const;

    TFormatSettings display_;
    qsizetype maxWaitingRows_;

    int fd_ = -1;
    QString path_;
    bool created_ = false;
    qint64 bytesWrittenHere_ = 0; // into the file held
    qint64 fileSize_ = 0;         // of the file held, as the appends left it
    dev_t device_ = 0;
    ino_t inode_ = 0;

    std::deque<Entry> waiting_;
    // The clock before the first waiting entry, and how many bytes of that
    // entry's text are in the file already (a short write).
    Clock clock_;
    qsizetype frontWritten_ = 0;
    std::optional<Entry> row_; // the row being made
    bool recording_ = false;
    std::optional<TTextLanguage> language_;
    // The event line that follows a start marker: the last StartRecording's.
    QByteArray about_;

    qint64 rowsMade_ = 0;
    qint64 rowsWritten_ = 0;
    qsizetype rowsWaiting_ = 0;
    qint64 rowsDropped_ = 0;
    qint64 unsyncedRows_ = 0;
    bool unsyncedBytes_ = false;
    qint64 rowsNotSynced_ = 0;
    qint64 bytesWritten_ = 0;
    // The text of one write, and where each entry's text ends in it with the
    // clock after it.
    QByteArray buffer_;
    std::vector<std::pair<qsizetype, Clock>> ends_;
};
