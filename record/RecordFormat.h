#pragma once

// The record file's text, line by line: the times and dates of its rows and
// markers, its fields and its decimal separators, and the rows as the program
// writes them. Both the file's reader and the recorder's appender read lines
// with these, and so do the event lines.

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Series.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// A row feeds at most this many series: T(int), T(ext), power.
inline constexpr int kRecordSeriesCount = kSeriesCount;
// Day, time and one value per series; the previous version's rows have no day.
inline constexpr int kCurrentRowFields = 2 + kRecordSeriesCount;
inline constexpr int kPreviousRowFields = 1 + kRecordSeriesCount;

// The longest line a record file may hold, in bytes. A record's lines are some
// 40 bytes long; a file with a line longer than this is no record (one line of
// a gigabyte, say), and it is refused before it is read whole.
inline constexpr qsizetype kMaxRecordLineLength = 64 * 1024;

// Whether a line's numbers tell the file's decimal separator: any line but a
// start marker or an event line. A row cut short and ended with ">" counts too:
// it was written with the file's separator.
bool TellsDecimalSeparator(std::string_view line);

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

// The date and time of a start marker ">dd/mm/yyyy hh:nn:ss", its date read
// with ".", "," or "/" between the parts. The marker line may carry values
// after a ";" (a reading that came before the first row of a recording is
// appended to the marker); they are no part of the time.
[[nodiscard]] std::optional<TDateTime> StartMarkerTime(std::string_view marker, const TFormatSettings& format);

// ParseNumber, with a shortcut for the usual "-12.34" or "-12,34".
[[nodiscard]] double ParseRecordValue(std::string_view field, char separator);

// The record works on bytes; a separator outside ASCII is taken as fallback,
// as ParseNumber does.
[[nodiscard]] char AsciiSeparator(QChar c, char fallback);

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

// ---- Rows as the program writes them ----
//
// "1;00:00:02; 25.03; 24.87; 12.50", and "00:00:02; 25.03" in the previous
// version, read straight from their bytes. Anything else in a line, even what
// the plain reading would read alike (blanks before a ";", a sign, an exponent,
// a quote), leaves it to the plain reading, so both give the same points.

struct TWrittenRow {
    int day = 1;
    double time = 0; // a fraction of a day
    int valueCount = 0;
    std::array<double, kRecordSeriesCount> values{};
    // The text is the row the intake writes for these values at this time
    // (AppendRowText), so the table need not keep it.
    bool asWritten = false;
};

struct TWrittenRowRules {
    bool withDay = true; // the current version's rows start with their day
    char timeSeparator = ':';
    char decimalSeparator = '.';
};

// Reads the line at p as a row the program writes; gives its line end (a CR, an
// LF or end), or nullptr when the line is anything else. The line then holds no
// "!" at its start and no ">".
const char* ReadWrittenRow(const char* p, const char* end, const TWrittenRowRules& rules, TWrittenRow& row);

// ---- The file dialogs ----

// Titles and filter of the open and save dialogs, in the active language.
struct TRecordFileDialogTexts {
    QString openTitle;
    QString saveTitle;
    QString filter;        // Qt's filter syntax
    QString defaultSuffix; // added to a name typed without one
};
TRecordFileDialogTexts RecordFileDialogTexts();
