#include "record/RowText.h"

#include "record/RecordTime.h"

#include <charconv>
#include <cmath>

namespace {

// Each writes at p and gives the end; the row's buffer has room for all they write.
char* putInteger(char* p, long long value)
{
    return std::to_chars(p, p + 24, value).ptr;
}

char* putTwoDigits(char* p, int value)
{
    *p++ = char('0' + value / 10);
    *p++ = char('0' + value % 10);
    return p;
}

// FormatFixed2 without a QString for the values a bath gives: below a million,
// it writes the value rounded to hundredths with two decimals. Other values
// are left to it (nullptr).
char* putFixed2(char* p, double value, char separator)
{
    if (!(std::fabs(value) < 999999.995))
        return nullptr;
    const long long hundredths = std::llround(value * 100.0);
    if (hundredths < 0)
        *p++ = '-';
    const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    p = putInteger(p, magnitude / 100);
    *p++ = separator;
    return putTwoDigits(p, int(magnitude % 100));
}

} // namespace

std::optional<TRowFormat> RowFormatOf(TDateTime origin, const TFormatSettings& format)
{
    const auto single = [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; };
    if (!single(format.DecimalSeparator) || !single(format.TimeSeparator))
        return std::nullopt;
    return TRowFormat{origin, char(format.DecimalSeparator.unicode()), char(format.TimeSeparator.unicode())};
}

void AppendRowText(QByteArray& out, const TRowFormat& format, double x, const std::array<double, kSeriesCount>& values)
{
    // Written into a buffer and appended at once: saving a season writes
    // millions of rows, and each append to a QByteArray has its cost.
    char row[128];
    char* p = row;
    const TRecordTimeParts time = SplitRecordTime(x, format.origin);
    p = putInteger(p, time.day);
    *p++ = ';';
    p = putTwoDigits(p, time.hour);
    *p++ = format.timeSeparator;
    p = putTwoDigits(p, time.minute);
    *p++ = format.timeSeparator;
    p = putTwoDigits(p, time.second);
    for (double value : values) {
        *p++ = ';';
        *p++ = ' ';
        char* const end = putFixed2(p, value, format.decimalSeparator);
        if (!end) {
            out.append(row, p - row);
            TFormatSettings other;
            other.DecimalSeparator = QLatin1Char(format.decimalSeparator);
            out.append(FormatFixed2(value, other).toUtf8());
            p = row;
        } else {
            p = end;
        }
    }
    out.append(row, p - row);
}
