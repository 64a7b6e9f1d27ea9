#include "record/RecordEvents.h"

#include "record/RecordFile.h"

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

} // namespace

std::optional<int> StepStartNumber(std::string_view text)
{
    if (const std::optional<int> step = stepIn(text, "Step ", " of "))
        return step;
    return stepIn(text, "\xD0\xA8\xD0\xB0\xD0\xB3 ", " \xD0\xB8\xD0\xB7 "); // "Шаг ", " из "
}

std::optional<int> StepStartNumber(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return StepStartNumber(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<TEventLine> ParseEventLine(std::string_view line, const TFormatSettings& format)
{
    if (!line.starts_with('!'))
        return std::nullopt;
    // "!", the date, a blank, the time, a blank and the text.
    const size_t dateEnd = line.find(' ', 1);
    if (dateEnd == std::string_view::npos)
        return std::nullopt;
    size_t timeEnd = line.find(' ', dateEnd + 1);
    if (timeEnd == std::string_view::npos)
        timeEnd = line.size();
    if (timeEnd == dateEnd + 1) // a date without its time
        return std::nullopt;
    std::string when(line.substr(1, timeEnd - 1));
    std::replace(when.begin(), when.end(), '.', '/');
    std::replace(when.begin(), when.end(), ',', '/');
    const std::optional<TDateTime> wallClock = ParseDateTime(when, format);
    if (!wallClock || when.empty() || when.front() == ' ')
        return std::nullopt;
    return TEventLine{*wallClock, line.substr(std::min(timeEnd + 1, line.size()))};
}
