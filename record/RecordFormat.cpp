/*
 * Reads the text of record files. A fast row reader takes "day;time; value;..." rows and also
 * tells whether a row is exactly as it is written. Values are read with a from_chars shortcut
 * before ParseNumber. Also read are times of day, dates in the order of the user's short date
 * pattern, day numbers and start markers' times, and a field splitter handles quotes. Times of day
 * come out as fractions of a day, added to a date's value.
 */
#include "record/RecordFormat.h"

#include <QCoreApplication>
#include <QDate>

#include <algorithm>
#include <charconv>

namespace {

bool isBlank(char c)
{
    // Bytes 1 to 32 are blanks; NUL is not, so the splitter stops at it instead of skipping it.
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view text)
{
    // Unlike isBlank, this also trims NUL bytes.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}


// Reads one to maxDigits decimal digits at p.
bool readDigits(std::string_view text, size_t& p, int maxDigits, int& value, int* count = nullptr)
{
    int digits = 0;
    value = 0;
    // At most maxDigits are read even when more follow: "123" with 2 reads 12 and leaves p at '3',
    // where a caller expecting a separator then fails.
    while (p < text.size() && digits < maxDigits && isDigit(text[p])) {
        value = value * 10 + (text[p] - '0');
        ++p;
        ++digits;
    }
    if (count)
        *count = digits;
    return digits > 0;
}

// A time of day as the fraction of a day the record's x values count in.
double dayFraction(int hours, int minutes, int seconds)
{
    // e.g. 12:30:05 is 45005 seconds, divided by kSecondsPerDay.
    return (hours * 3600 + minutes * 60 + seconds) / kSecondsPerDay;
}


// One to maxDigits digits at p, as the plain reading reads a day or a time.
bool plainDigits(const char*& p, const char* end, int maxDigits, int& value)
{
    const char* const first = p;
    value = 0;
    // The pointer form of readDigits, for the row reader's raw ranges.
    while (p < end && isDigit(*p) && p - first < maxDigits) {
        value = value * 10 + (*p - '0');
        ++p;
    }
    return p > first;
}

// "-12.34": an optional minus, digits, and a separator with digits after it;
// at most 15 digits, so the digits make an exact integer and one division by a
// power of ten rounds it as from_chars rounds the decimal number.
bool plainNumber(const char*& p, const char* end, char separator, double& value)
{
    // Fifteen digits stay below 2^53, so digits converts to double exactly; decimals never exceeds
    // 15, so the index stays within these 16 powers.
    static constexpr std::array<double, 16> kPowersOfTen{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int kMaxDigits = 15;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    const auto readDigits = [&] {
        const char* const first = p;
        while (p < end && isDigit(*p)) {
            // The count runs over both parts, so sixteen digits in all, before and after the
            // separator, make the number fail.
            if (++count > kMaxDigits)
                return false;
            digits = digits * 10 + uint64_t(*p - '0');
            ++p;
        }
        return p > first;
    };
    if (!readDigits())
        return false;
    // e.g. "-12.34" gives digits 1234 and decimals 2, so 1234 / 100 = 12.34, then negated; "12."
    // and "-" fail, since a part without digits fails.
    if (p < end && *p == separator) {
        ++p;
        const int before = count;
        if (!readDigits())
            return false;
        decimals = count - before;
    }
    const double magnitude = double(digits) / kPowersOfTen[size_t(decimals)];
    value = negative ? -magnitude : magnitude;
    return true;
}

// Whether [first, last) is a value as FormatFixed2 writes it below a million:
// "-12.34", the integer part without leading zeros, two decimals, no "-0.00".
bool writtenAsFixed2(const char* first, const char* last, char separator)
{
    // Called on what plainNumber accepted, so the range holds only digits and at most one
    // separator.
    const bool negative = *first == '-';
    if (negative)
        ++first;
    const qsizetype length = last - first;
    // The length without the minus runs from 4 ("0.00") to 9 ("999999.99"); the separator third
    // from the end means exactly two decimals, and a leading zero is allowed only as in "0.xx".
    if (length < 4 || length > 9 || last[-3] != separator || (first[0] == '0' && length > 4))
        return false;
    if (!negative)
        return true;
    // A negative value needs a nonzero digit, which rules out "-0.00".
    return std::any_of(first, last, [](char c) { return c > '0' && c <= '9'; });
}

} // namespace

// Returns where the row ends (end, CR or LF), or nullptr when it is no row. asWritten stays true
// only with a day not starting with 0 and at most five digits (when there is a day), an
// eight-character time, each value after exactly one space and as writtenAsFixed2 checks, and all
// kRecordSeriesCount values. e.g. "12;08:05:00; 21.50" passes these checks, while "012;8:05; 21.5"
// reads but is not as written.
const char* ReadWrittenRow(const char* p, const char* end, const TWrittenRowRules& rules, TWrittenRow& row)
{
    row.day = 1;
    bool asWritten = rules.withDay;
    if (rules.withDay) {
        const char* const day = p;
        // A day of more than nine digits leaves a digit where ';' is required, so the row fails.
        if (!plainDigits(p, end, 9, row.day) || p == end || *p != ';')
            return nullptr;
        // Day 1 to 99999: a record time keeps its seconds exact up to there.
        asWritten = *day != '0' && p - day <= 5;
        ++p;
    }
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    const char* const time = p;
    // One-digit hours and minutes are read ("8:05"), but the eight-character check below then
    // clears asWritten.
    if (!plainDigits(p, end, 2, hours) || p == end || *p != rules.timeSeparator)
        return nullptr;
    ++p;
    if (!plainDigits(p, end, 2, minutes))
        return nullptr;
    // Seconds may be left out, counting as zero.
    if (p < end && *p == rules.timeSeparator) {
        ++p;
        if (!plainDigits(p, end, 2, seconds))
            return nullptr;
    }
    // A value must follow, so the time has to end in ';'.
    if (hours > 23 || minutes > 59 || seconds > 59 || p == end || *p != ';')
        return nullptr;
    asWritten = asWritten && p - time == 8;
    row.time = dayFraction(hours, minutes, seconds);
    row.valueCount = 0;
    for (;;) {
        ++p; // the ";"
        const char* const blanks = p;
        // Any number of spaces may precede a value, and nothing else; exactly one is needed for
        // asWritten.
        while (p < end && *p == ' ')
            ++p;
        const char* const value = p;
        // The check below stops the row before valueCount passes kRecordSeriesCount, so this index
        // stays within row.values.
        if (!plainNumber(p, end, rules.decimalSeparator, row.values[size_t(row.valueCount)]))
            return nullptr;
        asWritten = asWritten && value - blanks == 1 && writtenAsFixed2(value, p, rules.decimalSeparator);
        ++row.valueCount;
        // Anything right after a value but ';' or a line end, a trailing space too, makes the row
        // fail.
        if (p == end || *p == '\r' || *p == '\n') {
            row.asWritten = asWritten && row.valueCount == kRecordSeriesCount;
            return p;
        }
        if (*p != ';' || row.valueCount == kRecordSeriesCount)
            return nullptr;
    }
}

// ParseNumber, with a shortcut for the usual "-12.34" or "-12,34": from_chars
// reads it the same way once the separator is a point.
double ParseRecordValue(std::string_view field, char separator)
{
    // A field of up to 32 bytes starting with a digit, or a minus and a digit, is copied with its
    // separator turned into a point and read by from_chars: "-12,34" with ',' becomes "-12.34". A
    // field that from_chars does not consume whole goes to ParseNumber.
    constexpr size_t kShort = 32;
    if (!field.empty() && field.size() <= kShort &&
        (isDigit(field.front()) || (field.front() == '-' && field.size() > 1 && isDigit(field[1])))) {
        char buffer[kShort];
        bool plain = true;
        for (size_t i = 0; i < field.size(); ++i) {
            const char c = field[i];
            // The separator check comes first, so a point that is the separator is kept.
            if (c == separator) {
                buffer[i] = '.';
            } else if (c == '.') { // a point that is not the separator makes no number
                plain = false;
                break;
            } else {
                buffer[i] = c;
            }
        }
        double value = 0;
        if (plain) {
            const auto [end, error] = std::from_chars(buffer, buffer + field.size(), value);
            if (error == std::errc() && end == buffer + field.size())
                return value;
        }
    }
    return ParseNumber(field, separator);
}

// True for a line without '>', or with it only as its last byte; event lines ('!') and lines
// starting with '>' never tell.
bool TellsDecimalSeparator(std::string_view line)
{
    if (line.starts_with('!') || line.starts_with('>'))
        return false;
    const size_t marker = line.find('>');
    return marker == std::string_view::npos || marker + 1 == line.size();
}

std::optional<double> ParseTimeOfDay(std::string_view text, const TFormatSettings& format)
{
    text = trimBlanks(text);
    // A non-ASCII time separator in format falls back to ':'.
    const char separator = AsciiSeparator(format.TimeSeparator, ':');
    size_t p = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // Hours and minutes take one or two digits each and seconds are optional: "7:5" reads as
    // 07:05:00, while "24:00" and "12:30:" fail.
    if (!readDigits(text, p, 2, hours) || p >= text.size() || text[p] != separator)
        return std::nullopt;
    ++p;
    if (!readDigits(text, p, 2, minutes))
        return std::nullopt;
    if (p < text.size()) {
        if (text[p] != separator)
            return std::nullopt;
        ++p;
        if (!readDigits(text, p, 2, seconds))
            return std::nullopt;
    }
    if (p != text.size() || hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    return dayFraction(hours, minutes, seconds);
}

std::optional<TDateTime> ParseDateTime(std::string_view text, const TFormatSettings& format)
{
    text = trimBlanks(text);
    // The order of day, month and year comes from the short date pattern.
    const QString pattern = format.ShortDateFormat.toLower();
    // e.g. "yyyy-MM-dd" gives positions y 0, m 5, d 8, so after sorting the parts are read as
    // year, month, day; a pattern lacking d, m or y falls back to day, month, year.
    std::array<std::pair<qsizetype, char>, 3> order{
        {{pattern.indexOf(u'd'), 'd'}, {pattern.indexOf(u'm'), 'm'}, {pattern.indexOf(u'y'), 'y'}}};
    if (std::any_of(order.begin(), order.end(), [](const auto& part) { return part.first < 0; }))
        order = {{{0, 'd'}, {1, 'm'}, {2, 'y'}}};
    std::sort(order.begin(), order.end());

    const char separator = AsciiSeparator(format.DateSeparator, '/');
    size_t p = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    int yearDigits = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const char part = order[i].second;
        int value = 0;
        int digits = 0;
        // A year takes up to four digits, day and month up to two.
        if (!readDigits(text, p, part == 'y' ? 4 : 2, value, &digits))
            return std::nullopt;
        (part == 'd' ? day : part == 'm' ? month : year) = value;
        if (part == 'y')
            yearDigits = digits;
        if (i + 1 < order.size()) {
            if (p >= text.size() || text[p] != separator)
                return std::nullopt;
            ++p;
        }
    }
    // readDigits needs at least one digit, so yearDigits is 1 or 2 here; a three- or four-digit
    // year is kept as written.
    if (yearDigits <= 2) {
        // A short year lies within the 50 years before and after now.
        const int centuryBase = DateTimeToQt(Now()).date().year() - 50;
        // The year becomes the one from centuryBase to centuryBase + 99 whose last two digits are
        // the ones read.
        year += centuryBase / 100 * 100;
        if (year < centuryBase)
            year += 100;
    }
    double time = 0;
    if (p < text.size()) {
        // A time must be set off by a blank; ParseTimeOfDay trims it and reads the rest.
        if (!isBlank(text[p]))
            return std::nullopt;
        const std::optional<double> clock = ParseTimeOfDay(text.substr(p), format);
        if (!clock)
            return std::nullopt;
        time = *clock;
    }
    const QDate date(year, month, day);
    // QDate rejects day 31 in a 30-day month, month 0 or 13, and 29 February outside leap years.
    if (!date.isValid())
        return std::nullopt;
    // Midnight UTC of the date plus the fraction of the day.
    return DateTimeFromQt(QDateTime(date, QTime(0, 0), Qt::UTC)) + time;
}

std::optional<int> ParseDayNumber(std::string_view text)
{
    size_t p = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        ++p;
    }
    int value = 0;
    // Up to nine digits, so the value fits an int; a lone sign, a blank or any other byte fails.
    if (!readDigits(text, p, 9, value) || p != text.size())
        return std::nullopt;
    return negative ? -value : value;
}

int TFieldSplitter::split(std::string_view text, char delimiter, int maxFields)
{
    // Fields are kept in arrays of kMaxFields, hence the clamp.
    maxFields = std::clamp(maxFields, 0, kMaxFields);
    const size_t n = text.size();
    size_t p = 0;
    int count = 0;
    while (p < n && isBlank(text[p]))
        ++p;
    // Besides the delimiter, blanks separate unquoted fields: "a b;c" gives a, b and c; a NUL ends
    // the text.
    while (p < n && text[p] != '\0' && count < maxFields) {
        if (text[p] == '"') {
            // Runs to the closing quote (or the end); two quotes stand for one.
            const size_t begin = ++p;
            size_t end = n;
            bool doubled = false;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        doubled = true;
                        p += 2;
                        continue;
                    }
                    // end = p++ keeps the field's end and steps past the closing quote; without a
                    // closing quote the field runs to the text's end.
                    end = p++;
                    break;
                }
                ++p;
            }
            if (!doubled) {
                // Without doubled quotes the field is a view into text, valid as long as text is.
                fields_[size_t(count)] = text.substr(begin, end - begin);
            } else {
                // Doubled quotes need a changed copy, kept in unquoted_ so that the view still
                // points at live text after this call.
                std::string& own = unquoted_[size_t(count)];
                own.clear();
                for (size_t i = begin; i < end; ++i) {
                    own += text[i];
                    // Of each pair of quotes the first is kept and the second skipped.
                    if (text[i] == '"')
                        ++i;
                }
                fields_[size_t(count)] = own;
            }
        } else {
            const size_t begin = p;
            while (p < n && static_cast<unsigned char>(text[p]) > 32 && text[p] != delimiter)
                ++p;
            fields_[size_t(count)] = text.substr(begin, p - begin);
        }
        ++count;
        while (p < n && isBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            // A delimiter that is the text's last byte adds one empty field, so "1;2;" gives three
            // fields; between two delimiters the loop reads an empty field anyway, so "1;;2" gives
            // 1, empty, 2.
            if (p + 1 == n && count < maxFields)
                fields_[size_t(count++)] = std::string_view();
            do {
                ++p;
            } while (p < n && isBlank(text[p]));
        }
    }
    return count;
}

TRecordFileDialogTexts RecordFileDialogTexts()
{
    // Translated in the TMainFrm context; the default suffix is not translated.
    return {QCoreApplication::translate("TMainFrm", "Open plot file"),
            QCoreApplication::translate("TMainFrm", "Save plot file"),
            QCoreApplication::translate("TMainFrm", "Application files (*.csv);;All files (*)"),
            QStringLiteral("csv")};
}

char AsciiSeparator(QChar c, char fallback)
{
    // A NUL or any non-ASCII character, such as a no-break space, gives the fallback.
    return c.unicode() > 0 && c.unicode() < 0x80 ? char(c.unicode()) : fallback;
}

std::optional<TDateTime> StartMarkerTime(std::string_view marker, const TFormatSettings& format)
{
    // The date and time are what precede the first ';'; nothing there means no time.
    std::string text(marker.substr(0, marker.find(';')));
    if (text.empty())
        return std::nullopt;
    // The marker's first byte becomes a blank that ParseDateTime trims away.
    text[0] = ' ';
    // Points and commas become slashes, so "dd.mm.yyyy" reads as "dd/mm/yyyy" does when format's
    // date separator is a slash.
    std::replace(text.begin(), text.end(), '.', '/');
    std::replace(text.begin(), text.end(), ',', '/');
    return ParseDateTime(text, format);
}
