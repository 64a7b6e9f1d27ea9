#pragma once

// Event lines: the bath a recording is made from, what a temperature program
// did, each setpoint the bath took, and what became of an alarm, written into
// the record at the moment it happened ("!dd/mm/yyyy hh:nn:ss text", see
// FormatEventLine), all in the language the record started in. The plot marks
// each step start and each alarm change with a vertical line; these read them
// back, in either language.

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/TextLanguage.h"

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

// A step start on the record's time axis.
struct TStepMark {
    TDateTime x = 0;
    int step = 0;

    friend bool operator==(const TStepMark&, const TStepMark&) = default;
};

// The step number of an event text that starts a program step: "Step 3 of 5 ..."
// or "Шаг 3 из 5 ..." (UTF-8), in whichever language the line was written;
// nothing for any other text. The step lies between 1 and the step count.
[[nodiscard]] std::optional<int> StepStartNumber(std::string_view text);
[[nodiscard]] std::optional<int> StepStartNumber(const QString& text);

// What an alarm event line tells: the alarm was raised, cleared or acknowledged.
// (The alarm types themselves live above the record; a record only reads its lines.)
enum class TAlarmMarkKind { Raised, Cleared, Acknowledged };

// An alarm change on the record's time axis.
struct TAlarmMark {
    TDateTime x = 0;
    TAlarmMarkKind kind = TAlarmMarkKind::Raised;

    friend bool operator==(const TAlarmMark&, const TAlarmMark&) = default;
};

// The marks of a record that was opened or restored, for the plot.
struct TRecordMarks {
    std::vector<TStepMark> steps;
    std::vector<TAlarmMark> alarms;
};

// The change an alarm event text tells: "Alarm: raised: ...", "Alarm: cleared: ...",
// "Alarm: acknowledged: ..." or "Тревога: возникла: ...", "Тревога: снята: ...",
// "Тревога: подтверждена: ..." (UTF-8), in whichever language the line was
// written; nothing for any other text.
[[nodiscard]] std::optional<TAlarmMarkKind> AlarmMarkKind(std::string_view text);
[[nodiscard]] std::optional<TAlarmMarkKind> AlarmMarkKind(const QString& text);

// An event line of a record: its wall-clock time and its text (a view into
// line). Nothing for a line that is not one. The date is read as a start
// marker's is, with "." or "," taken for its separator too.
struct TEventLine {
    TDateTime wallClock = 0;
    std::string_view text;
};
[[nodiscard]] std::optional<TEventLine> ParseEventLine(std::string_view line, const TFormatSettings& format);

// The language of an event line ("!dd/mm/yyyy hh:nn:ss text", UTF-8), told by
// the first letter of its text (TextLanguageOf): the lines a record starts with
// tell the language its later lines are written in. None for a line that is
// no event line or holds no letter.
[[nodiscard]] std::optional<TTextLanguage> EventLineLanguage(std::string_view line);

// ---- What a record says of itself, after each start marker and as it goes ----

// The bath a recording is made from, as the link knows it.
struct TRecordedBath {
    QString serial;
    QString product;
    // Reached through the maker's adapter rather than directly.
    bool adapter = false;

    friend bool operator==(const TRecordedBath&, const TRecordedBath&) = default;
};

// "Bath VB-0001 Kelmora thermostat connected directly" (or "... connected
// through an adapter"). The device's words are escaped (ShownText), and "." and
// "," are left out of them: they are no numbers of the record.
[[nodiscard]] QString BathEventText(TTextLanguage language, const TRecordedBath& bath);
// "Program Ramp test", without "." and ","; empty for a program without a name.
[[nodiscard]] QString ProgramEventText(TTextLanguage language, const QString& name);
// "Setpoint 35.00 °C": a setpoint the bath accepted, with format's decimal separator.
[[nodiscard]] QString SetpointEventText(TTextLanguage language, double value, const TFormatSettings& format);
