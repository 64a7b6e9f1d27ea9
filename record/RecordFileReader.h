#pragma once

// Reading record files: the table's lines and the three plot series, read back
// from the CSV text the program writes, and what the head and the tail of a
// file tell the recorder that goes on with it. Plain functions, no widgets.

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/TextLanguage.h"
#include "record/RecordEvents.h"
#include "record/RecordFormat.h"
#include "record/RecordLines.h"
#include "record/RecordTime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

struct TSeriesPoints {
    QVector<double> x;
    QVector<double> y;
};

// Where the reading of a record's text stood at its end: lines appended to the
// text later are read on from here as they would have been read with it
// (ReadAppendedLines), the way a recorder's file is followed.
struct TRecordReadEnd {
    // Every line so far is a start marker or an event line: a marker that
    // comes next is still the one the record's days count from.
    bool leading = true;
    bool leadingMarker = false;
    std::optional<TDateTime> leadingStart; // of the last leading marker; none when it does not read
    // Rows are read (a readable start marker above them), their days counted from timeBase.
    bool readRows = false;
    TDateTime timeBase = 0;
    // The file's decimal separator, once a line has told it (',' is read till then).
    std::optional<char> fileSeparator;
    // The clock that places event lines on the time axis, as the last start
    // marker set it, and what the rows above it had reached.
    bool markerRunning = false;
    TDateTime markerStart = 0;
    TDateTime markerBase = 0;
    bool recordEmpty = true;
    TDateTime lastTime = -std::numeric_limits<double>::infinity();
};

// Everything a record file holds, ready to replace the record in one go.
struct TRecordFileContent {
    // The table's lines back to back (UTF-8, no line ends) and where each one
    // starts: the arguments of TRecordLines::assign.
    QByteArray lineBuffer;
    std::vector<qsizetype> lineStarts;
    // The rows among the lines that rowFormat writes again byte for byte from
    // their points, in line order: the table keeps them as points.
    std::vector<TRowRun> rowRuns;
    TRowFormat rowFormat;
    // Index 0 is series 1; points in file order.
    std::array<TSeriesPoints, kRecordSeriesCount> series;
    // Set only when the reader got as far as a readable start marker (or, for
    // the previous version, always).
    std::optional<TDateTime> recStart;
    std::optional<TDateTime> timeBase;
    // A file without start markers, converted while read; the window tells the
    // user so.
    bool previousVersion = false;
    // The program step starts its event lines tell, in file order, on the
    // record's time axis.
    std::vector<TStepMark> stepMarks;
    // The alarm changes its event lines tell, in file order, on the same axis.
    std::vector<TAlarmMark> alarmMarks;
    // The language of its first event line (EventLineLanguage): a record goes
    // on in it. None without an event line that tells.
    std::optional<TTextLanguage> eventLanguage;
    // How the reading stood at the text's end.
    TRecordReadEnd readEnd;

    qsizetype lineCount() const { return qsizetype(lineStarts.size()); }
    // Line i of the table, without its line end.
    std::string_view line(qsizetype index) const;
};

// Told the index of the line being read and the number of lines, every few
// thousand lines (every few hundredths of a second when the lines are read on
// several threads) and once more at the last one, always on the calling thread,
// so a progress bar can follow without slowing the reading down.
using TRecordReadProgress = std::function<void(qsizetype line, qsizetype lineCount)>;

// Reads a record file completely. A file that cannot be read, or that holds a
// line longer than kMaxRecordLineLength, raises EAppError with the path and the
// reason; there is no partial result.
// Numbers and times are read with display's rules, and the table shows the
// numbers with display's decimal separator.
TRecordFileContent ReadRecordFile(const QString& path, const TFormatSettings& display,
                                  const TRecordReadProgress& progress = {});

// The same for bytes already in memory (the file's whole content); a line longer
// than kMaxRecordLineLength raises EAppError.
// A long text is read in pieces of whole lines on every core, while the calling
// thread waits and alone calls progress; the content is the same as read line by
// line in one go.
TRecordFileContent ParseRecordBytes(QByteArray bytes, const TFormatSettings& display,
                                    const TRecordReadProgress& progress = {});

// How ParseRecordBytes splits its work up; every choice gives the same content.
// Tests force small pieces and the plain way of reading rows with it.
struct TRecordParseTuning {
    qsizetype pieceBytes = 0; // the size a piece of lines is cut at; 0: chosen from the text's size
    int threads = 0;          // 0: one per core; 1: everything on the calling thread
    bool rowShortcut = true;  // rows the program writes read straight from their bytes
};
TRecordFileContent ParseRecordBytes(QByteArray bytes, const TFormatSettings& display,
                                    const TRecordReadProgress& progress, const TRecordParseTuning& tuning);

// Where the complete lines of bytes end: past the last line end, a CR at the
// very end left out (its LF may follow); 0 when no line is complete.
[[nodiscard]] qsizetype CompleteLinesEnd(QByteArrayView bytes);

// Reads the record file open in file from its start as ReadRecordFile reads
// one, up to the end of its complete lines: a last line without its line end
// (a row a recorder is writing) is left for later. end becomes the offset
// past the lines read. A file with no complete line gives an empty content
// whose reading end waits for its head.
TRecordFileContent ReadCompleteLines(QFile& file, const TFormatSettings& display, const TRecordReadProgress& progress,
                                     qint64& end);

// Reads lines appended to a text whose reading ended at end, which moves on
// past them: the content holds only the new lines and their points and marks,
// as the text read whole would have given them. text holds whole lines, each
// with its line end. recStart and timeBase are set only when the new lines
// hold the start marker the record's days count from (the text had no row
// yet). A line longer than kMaxRecordLineLength raises EAppError.
TRecordFileContent ReadAppendedLines(QByteArray text, TRecordReadEnd& end, const TFormatSettings& display);

// The file's text as UTF-8: a byte-order mark selects UTF-8, UTF-16 LE or
// UTF-16 BE and is dropped; without one the system's 8-bit encoding is used,
// which Qt takes to be UTF-8 on Linux. Bytes that do not decode become U+FFFD.
[[nodiscard]] QByteArray DecodeRecordText(QByteArray bytes);

// ---- What the head and the tail of a record file tell ----

// The first bytes of a file, as the recorder sees them.
struct TRecordHead {
    enum class Kind {
        // No bytes (but a UTF-8 byte-order mark): a new record starts in it.
        Empty,
        // Its first line is a start marker whose time reads.
        Record,
        // Anything else: another program's file, a previous-version record
        // (the window converts those; the recorder never does), a record
        // below an empty line (the window reads no row of it).
        NotARecord,
        // The bytes end before they tell; more of the head is needed.
        NeedMore,
    };
    Kind kind = Kind::Empty;
    // Day 1 of the record: 00:00 of the first day of the month of the start
    // marker that the file's reader counts from (the last of the markers above
    // the first row).
    TDateTime origin = 0;
    // The decimal separator of the rows, told as the reader tells it (by the
    // first line that holds no ">" and is no event line); none while no such
    // line is there.
    std::optional<char> decimalSeparator;
    // The language of the first event line among the bytes (EventLineLanguage);
    // none while they hold no event line that tells.
    std::optional<TTextLanguage> eventLanguage;
};

// Reads the head of a file. final: the bytes are the whole file, or as much of
// its head as will be read; otherwise a head that does not yet tell gives
// NeedMore.
TRecordHead ReadRecordHead(QByteArrayView head, bool final, const TFormatSettings& display);

// The last bytes of a file, as the recorder sees them.
struct TRecordTail {
    // The time of the last row (on the record's time axis, counted from
    // origin); none when the bytes hold no row. A last line without its line
    // end is no row.
    std::optional<TDateTime> lastRowTime;
    // What ends a last line that a crash or a power cut left without its line
    // end, written before anything else: ">\r\n" (the ">" keeps a row that
    // may be cut in a value from being read as one), or "\n" after a lone CR;
    // empty when the file ends with a line end or is empty.
    QByteArray lineEnd;
    // The language of the last event line that tells among the bytes.
    std::optional<TTextLanguage> eventLanguage;
};

// Reads the tail of a file: tail are its last bytes, atStart whether they
// begin at the file's start (otherwise their first line may be cut).
TRecordTail ReadRecordTail(QByteArrayView tail, bool atStart, TDateTime origin, const TFormatSettings& display);
