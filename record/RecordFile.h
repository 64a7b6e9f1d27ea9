#pragma once

// Record files: the table's lines as a CSV text file, read back into the table
// and the three plot series. Plain functions, no widgets: the open and save
// actions of the window call them and only then touch the record.

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Series.h"
#include "record/RecordEvents.h"
#include "record/RecordLines.h"
#include "record/RecordTime.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A row feeds at most this many series: T(int), T(ext), power.
inline constexpr int kRecordSeriesCount = kSeriesCount;

struct TSeriesPoints {
    QVector<double> x;
    QVector<double> y;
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

    qsizetype lineCount() const { return qsizetype(lineStarts.size()); }
    // Line i of the table, without its line end.
    std::string_view line(qsizetype index) const;
};

// The longest line a record file may hold, in bytes. A record's lines are some
// 40 bytes long; a file with a line longer than this is no record (one line of
// a gigabyte, say), and it is refused before it is read whole.
inline constexpr qsizetype kMaxRecordLineLength = 64 * 1024;

// Whether a line's numbers tell the file's decimal separator: any line but a
// start marker or an event line. A row cut short and ended with ">" counts too:
// it was written with the file's separator.
bool TellsDecimalSeparator(std::string_view line);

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

// The file's text as UTF-8: a byte-order mark selects UTF-8, UTF-16 LE or
// UTF-16 BE and is dropped; without one the system's 8-bit encoding is used,
// which Qt takes to be UTF-8 on Linux. Bytes that do not decode become U+FFFD.
[[nodiscard]] QByteArray DecodeRecordText(QByteArray bytes);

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

// ---- Reading record times back ----
// The forms the table and the file hold are written by record/RecordTime.h.

// A time of day "h:nn" or "h:nn:ss" (one or two digits each, hours 0..23, the
// format's time separator) as a fraction of a day.
[[nodiscard]] std::optional<double> ParseTimeOfDay(std::string_view text, const TFormatSettings& format);

// A date in the order of the format's short date pattern, with its date
// separator ("d/m/yyyy"; a year of one or two digits lies within 50 years of
// now), optionally followed by blanks and a time of day. Leading and trailing
// blanks are ignored.
[[nodiscard]] std::optional<TDateTime> ParseDateTime(std::string_view text, const TFormatSettings& format);

// A decimal integer with an optional sign; any day number is accepted.
[[nodiscard]] std::optional<int> ParseDayNumber(std::string_view text);

// ---- Field splitting ----

// Splits a line into fields with the rules of SplitDelimited (app/Formats.h),
// on bytes and without allocating: a record file has millions of rows. The
// fields stay valid until the next split or until the line's bytes go away.
class TFieldSplitter {
public:
    // Splits text at delimiter, stopping after maxFields fields; gives the
    // number of fields found (at most maxFields, at most kMaxFields).
    int split(std::string_view text, char delimiter, int maxFields = kMaxFields);
    std::string_view field(int index) const { return fields_[size_t(index)]; }

    static constexpr int kMaxFields = 64;

private:
    std::array<std::string_view, kMaxFields> fields_;
    // Quoted fields with doubled quotes inside need their own storage.
    std::array<std::string, kMaxFields> unquoted_;
};

// ---- The file dialogs ----

// Titles and filter of the open and save dialogs, in the active language.
struct TRecordFileDialogTexts {
    QString openTitle;
    QString saveTitle;
    QString filter;        // Qt's filter syntax
    QString defaultSuffix; // added to a name typed without one
};
TRecordFileDialogTexts RecordFileDialogTexts();
