/*
 * Reads and builds the text of a record's event lines. It recognises step starts and alarm changes
 * in either of the two languages the record writes, splits a "!" line into its wall-clock time and
 * its text, and makes the bath, program and setpoint lines in a given language. The parsers work
 * on UTF-8 string_views, and each QString overload converts to UTF-8 and calls its string_view
 * form. Device and user names pass through nameWords first, so a line stays one line and holds no
 * "." or ",".
 */
#include "record/RecordEvents.h"

#include "core/DeviceText.h"
#include "record/RecordFormat.h"

#include <algorithm>
#include <string>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A positive number of one to four digits at the front of text, which it leaves.
std::optional<int> takeCount(std::string_view& text)
{
    size_t n = 0;
    int value = 0;
    while (n < text.size() && n < 4 && isDigit(text[n]))
        value = value * 10 + (text[n++] - '0');
    // At most four digits are read, but a fifth digit after them rejects the count instead of
    // splitting it: "12345" fails, and "12 of" gives 12 and leaves " of". A zero is rejected too.
    if (n == 0 || (n < text.size() && isDigit(text[n])) || value == 0)
        return std::nullopt;
    text.remove_prefix(n);
    return value;
}

bool takeWord(std::string_view& text, std::string_view word)
{
    if (!text.starts_with(word))
        return false;
    text.remove_prefix(word.size());
    return true;
}

// The text must be step, a number, of, then a count no smaller than the number: "Step 3 of 10
// heat" gives 3, while "Step 11 of 10" and "Step 3 of 10x" give nothing.
std::optional<int> stepIn(std::string_view text, std::string_view step, std::string_view of)
{
    if (!takeWord(text, step))
        return std::nullopt;
    const std::optional<int> number = takeCount(text);
    if (!number || !takeWord(text, of))
        return std::nullopt;
    const std::optional<int> count = takeCount(text);
    // The words go on after a blank, or the text ends.
    if (!count || *number > *count || !(text.empty() || text.front() == ' '))
        return std::nullopt;
    return number;
}

// A name of a device or a user, in an event line: one line, blanks as one,
// without "." and ",".
QString nameWords(QString name)
{
    name.remove(u'.');
    name.remove(u',');
    return name.simplified();
}

// The texts of the lines below, for the translation.
const char* const kContext = "RecordEvents";

} // namespace

std::optional<int> StepStartNumber(std::string_view text)
{
    if (const std::optional<int> step = stepIn(text, "Step ", " of "))
        return step;
    // When the English words do not match, the same test runs with the other language's words.
    return stepIn(text, "\xD0\xA8\xD0\xB0\xD0\xB3 ", " \xD0\xB8\xD0\xB7 "); // "Шаг ", " из "
}

std::optional<int> StepStartNumber(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return StepStartNumber(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<TAlarmMarkKind> AlarmMarkKind(std::string_view text)
{
    struct Prefix {
        std::string_view text;
        TAlarmMarkKind kind;
    };
    // No prefix here starts another one, so the order of the entries does not change which kind is
    // found.
    static constexpr Prefix kPrefixes[] = {
        {"Alarm: raised: ", TAlarmMarkKind::Raised},
        {"Alarm: cleared: ", TAlarmMarkKind::Cleared},
        {"Alarm: acknowledged: ", TAlarmMarkKind::Acknowledged},
        // "Тревога: возникла: ", "Тревога: снята: ", "Тревога: подтверждена: "
        {"\xD0\xA2\xD1\x80\xD0\xB5\xD0\xB2\xD0\xBE\xD0\xB3\xD0\xB0: "
         "\xD0\xB2\xD0\xBE\xD0\xB7\xD0\xBD\xD0\xB8\xD0\xBA\xD0\xBB\xD0\xB0: ",
         TAlarmMarkKind::Raised},
        {"\xD0\xA2\xD1\x80\xD0\xB5\xD0\xB2\xD0\xBE\xD0\xB3\xD0\xB0: "
         "\xD1\x81\xD0\xBD\xD1\x8F\xD1\x82\xD0\xB0: ",
         TAlarmMarkKind::Cleared},
        {"\xD0\xA2\xD1\x80\xD0\xB5\xD0\xB2\xD0\xBE\xD0\xB3\xD0\xB0: "
         "\xD0\xBF\xD0\xBE\xD0\xB4\xD1\x82\xD0\xB2\xD0\xB5\xD1\x80"
         "\xD0\xB6\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xB0: ",
         TAlarmMarkKind::Acknowledged},
    };
    for (const Prefix& prefix : kPrefixes) {
        // An alarm without a text leaves its line without the last blank.
        if (text.starts_with(prefix.text) || text == prefix.text.substr(0, prefix.text.size() - 1))
            return prefix.kind;
    }
    return std::nullopt;
}

std::optional<TAlarmMarkKind> AlarmMarkKind(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return AlarmMarkKind(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<TEventLine> ParseEventLine(std::string_view line, const TFormatSettings& format)
{
    if (!line.starts_with('!'))
        return std::nullopt;
    // "!", the date, a blank, the time, a blank and the text.
    const size_t dateEnd = line.find(' ', 1);
    if (dateEnd == std::string_view::npos)
        return std::nullopt;
    // When no blank follows the time, the time runs to the end of the line and the text is empty.
    size_t timeEnd = line.find(' ', dateEnd + 1);
    if (timeEnd == std::string_view::npos)
        timeEnd = line.size();
    if (timeEnd == dateEnd + 1) // a date without its time
        return std::nullopt;
    // The date and the time are taken together. Dots and commas in them become "/" before parsing,
    // so a date written with any of the three separators reads the same way.
    std::string when(line.substr(1, timeEnd - 1));
    std::replace(when.begin(), when.end(), '.', '/');
    std::replace(when.begin(), when.end(), ',', '/');
    const std::optional<TDateTime> wallClock = ParseDateTime(when, format);
    // A blank right after "!" makes the first blank fall at position 1, so the date-time string
    // starts with a blank and the line is rejected.
    if (!wallClock || when.empty() || when.front() == ' ')
        return std::nullopt;
    // The min keeps the start inside the line when the time ends it, which gives an empty text.
    return TEventLine{*wallClock, line.substr(std::min(timeEnd + 1, line.size()))};
}

std::optional<TTextLanguage> EventLineLanguage(std::string_view line)
{
    if (!line.starts_with('!'))
        return std::nullopt;
    // The date and the time hold no letter.
    return TextLanguageOf(QString::fromUtf8(line.data() + 1, qsizetype(line.size() - 1)));
}

QString BathEventText(TTextLanguage language, const TRecordedBath& bath)
{
    // When the serial or the product is empty, the joining blank is collapsed by simplified.
    const QString words = nameWords(ShownText(bath.serial) + u' ' + ShownText(bath.product));
    const char* const source = bath.adapter ? QT_TRANSLATE_NOOP("RecordEvents", "Bath %1 connected through an adapter")
                                            : QT_TRANSLATE_NOOP("RecordEvents", "Bath %1 connected directly");
    // The text is simplified again after arg, so empty words do not leave a double blank in the
    // sentence.
    return TextIn(language, kContext, source).arg(words).simplified();
}

QString ProgramEventText(TTextLanguage language, const QString& name)
{
    const QString words = nameWords(name);
    // A name that is empty after cleaning gives a null string, which means no program line is
    // written.
    if (words.isEmpty())
        return QString();
    return TextIn(language, kContext, QT_TRANSLATE_NOOP("RecordEvents", "Program %1")).arg(words);
}

QString SetpointEventText(TTextLanguage language, double value, const TFormatSettings& format)
{
    return TextIn(language, kContext, QT_TRANSLATE_NOOP("RecordEvents", "Setpoint %1 °C"))
        .arg(FormatFixed2(value, format));
}
