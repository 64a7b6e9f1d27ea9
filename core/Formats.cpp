/*
 * Converts numbers to and from text under two formats: a display format, whose decimal separator
 * is '.' only when the locale's is and ',' otherwise, and a value format that always uses '.'.
 * FormatFixed2 writes two decimals and hands values of nine or more integer digits to
 * FormatGeneral8, which writes 8 significant digits, plainly for exponents -4 to 7 and with E+/E-
 * otherwise. ParseNumber checks a number's shape itself and only then hands a normalised copy to
 * from_chars. SplitDelimited splits one line into fields, with quoting and blank-skipping.
 */
#include "core/Formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

TFormatSettings MakeValueFormat(const QLocale& locale)
{
    TFormatSettings format = MakeDisplayFormat(locale);
    // Only the decimal separator is forced; the thousand separator stays the locale's.
    format.DecimalSeparator = u'.';
    return format;
}

QChar RecordDecimalSeparator(const QString& localeDecimalPoint)
{
    // Any other decimal point, U+066B included, maps to ','.
    if (localeDecimalPoint == QLatin1String("."))
        return u'.';
    return u',';
}

TFormatSettings MakeDisplayFormat(const QLocale& locale)
{
    TFormatSettings format;
    const QString group = locale.groupSeparator();
    format.DecimalSeparator = RecordDecimalSeparator(locale.decimalPoint());
    // An empty group separator falls back to ','; of a longer one only its first character is
    // kept.
    format.ThousandSeparator = group.isEmpty() ? QChar(u',') : group.front();
    format.DateSeparator = u'/';
    format.TimeSeparator = u':';
    format.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    return format;
}

namespace {

QString notFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    // A NaN's sign is not shown.
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

QString withSeparator(const char* text, QChar separator)
{
    QString result = QString::fromLatin1(text);
    // Every '.' is replaced; the texts given here hold at most one.
    if (separator != u'.')
        result.replace(u'.', separator);
    return result;
}

} // namespace

QString FormatFixed2(double value, const TFormatSettings& format)
{
    if (!std::isfinite(value))
        return notFiniteText(value);
    const double magnitude = std::fabs(value);
    // For 123.456, log10 is about 2.09, floor 2, so 3 integer digits; any magnitude below 1 counts
    // 0.
    const int integerDigits = magnitude < 1.0 ? 0 : int(std::floor(std::log10(magnitude))) + 1;
    if (integerDigits > 8)
        return FormatGeneral8(value, format);
    // At most 8 significant digits, and never more than two decimals.
    const int decimals = std::min(2, 8 - integerDigits);
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // Catches -0.0 as well, so -0.004 rounds to -0 and still prints "0.00".
    if (rounded == 0.0)
        rounded = 0.0; // no "-0.00"
    // to_chars, unlike printf, ignores the C library's locale, whose decimal
    // point Qt's start-up has set from the user's (U+066B for fa_IR, say).
    char buffer[64];
    // One byte is kept back for the terminator written on the next line.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, rounded, std::chars_format::fixed, 2);
    *written.ptr = '\0';
    return withSeparator(buffer, format.DecimalSeparator);
}

QString FormatGeneral8(double value, const TFormatSettings& format)
{
    if (!std::isfinite(value))
        return notFiniteText(value);
    if (value == 0.0)
        return QStringLiteral("0");
    char buffer[64];
    // 8 significant digits, whatever the C library's locale.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 7);
    // The text is one digit, a point, seven digits and an exponent: 1234.5 gives "1.2345000e+03".
    const std::string text(buffer, written.ptr);
    const auto ePos = text.find('e');
    std::string mantissa = text.substr(0, ePos);
    const int exponent = std::stoi(text.substr(ePos + 1));
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // Trailing zeros go but one digit stays: "12345000" becomes "12345".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    if (exponent >= -4 && exponent <= 7) {
        if (exponent >= 0) {
            const size_t intCount = size_t(exponent) + 1;
            std::string intPart = digits.substr(0, std::min(intCount, digits.size()));
            // 12000000 has digits "12" and exponent 7, so it is padded to 8 integer digits,
            // "12000000".
            while (intPart.size() < intCount)
                intPart += '0';
            out = intPart;
            if (digits.size() > intCount)
                out += "." + digits.substr(intCount);
        } else {
            // 0.00012 has exponent -4: three zeros follow "0." and then "12", giving "0.00012".
            out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        }
    } else {
        // 1e8 has exponent 8 and digits "1", giving "1E+8".
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        out += std::to_string(std::abs(exponent));
    }
    if (negative)
        out.insert(0, 1, '-');
    return withSeparator(out.c_str(), format.DecimalSeparator);
}

namespace {

// For a well-formed number ("-12.5e3"), the count of digits before the point
// once it is written without exponent; negative for values below 0.1. Only its
// sign matters, so the exponent saturates.
long long DecimalMagnitude(std::string_view number)
{
    const size_t e = number.find('e');
    const std::string_view mantissa = number.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        size_t i = e + 1;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size(); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return 0;
    // "1.5e-3": point 1, first digit 0, so 1, plus -3 gives -2. "0.05": first digit at 3, so -1;
    // "0.1" gives 0.
    const long long digits = first < point ? (long long)(point - first) : -(long long)(first - point - 1);
    return digits + exponent;
}

} // namespace

double ParseNumber(std::string_view text, char decimalSeparator)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // "inf" in any letter case, anywhere, means +infinity (a sign does not count).
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if ((text[i] | 0x20) == 'i' && (text[i + 1] | 0x20) == 'n' && (text[i + 2] | 0x20) == 'f')
            return std::numeric_limits<double>::infinity();
    }
    size_t begin = 0;
    size_t end = text.size();
    // Bytes up to ' ', control characters included, are trimmed from both ends.
    while (begin < end && (unsigned char)text[begin] <= ' ')
        ++begin;
    while (end > begin && (unsigned char)text[end - 1] <= ' ')
        --end;
    if (begin == end)
        return kNaN;

    // Check the shape ourselves: from_chars alone would accept "nan", hex and
    // partial matches, and knows only "." as separator.
    char buffer[128];
    size_t length = 0;
    size_t i = begin;
    auto put = [&](char c) {
        // One slot stays unused, so at most 127 characters reach from_chars; a longer number reads
        // as NaN.
        if (length + 1 >= sizeof buffer)
            return false;
        buffer[length++] = c;
        return true;
    };
    if (text[i] == '+' || text[i] == '-') {
        // A '+' is dropped; a '-' is copied.
        if (text[i] == '-' && !put('-'))
            return kNaN;
        ++i;
    }
    int mantissaDigits = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
        if (!put(text[i++]))
            return kNaN;
        ++mantissaDigits;
    }
    // The caller's separator is copied as '.', the only one from_chars reads: "1,5" with ','
    // becomes "1.5". ".5" and "5." both pass.
    if (i < end && text[i] == decimalSeparator) {
        if (!put('.'))
            return kNaN;
        ++i;
        while (i < end && text[i] >= '0' && text[i] <= '9') {
            if (!put(text[i++]))
                return kNaN;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return kNaN;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        if (!put('e'))
            return kNaN;
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            if (!put(text[i++]))
                return kNaN;
        }
        int exponentDigits = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9') {
            if (!put(text[i++]))
                return kNaN;
            ++exponentDigits;
        }
        // "1e" or "1e+" with no exponent digits is no number.
        if (exponentDigits == 0)
            return kNaN;
    }
    if (i != end)
        return kNaN;
    double value = kNaN;
    const auto result = std::from_chars(buffer, buffer + length, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars reports both ends of the range alike: a value too large
        // becomes an infinity, one too small a zero, each with its sign.
        const bool negative = buffer[0] == '-';
        // Above 0 means a magnitude of at least 1, so the overflow went to the top of the range.
        if (DecimalMagnitude(std::string_view(buffer, length)) > 0)
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return negative ? -0.0 : 0.0;
    }
    // Any other error, or a number from_chars did not read to its end, gives NaN.
    if (result.ec != std::errc() || result.ptr != buffer + length)
        return kNaN;
    return value;
}

double ParseNumber(QStringView text, const TFormatSettings& format)
{
    // Any character outside Latin-1 cannot be part of a number; it still may not
    // hide an "inf", which only uses ASCII letters.
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    for (QChar c : text)
        bytes += c.unicode() < 0x80 ? char(c.unicode()) : '\x7f';
    const QChar separator = format.DecimalSeparator;
    // A separator outside ASCII falls back to '.'.
    return ParseNumber(bytes, separator.unicode() < 0x80 ? char(separator.unicode()) : '.');
}

QString TrimBlanksAndControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every code unit up to U+0020, NUL included, is trimmed.
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

QStringList SplitDelimited(QStringView text, QChar delimiter)
{
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype p = 0;
    auto isBlank = [&](qsizetype at) {
        const ushort c = text[at].unicode();
        return c >= 1 && c <= 32;
    };
    while (p < n && isBlank(p))
        ++p;
    // A NUL ends the line: nothing after it is read.
    while (p < n && text[p].unicode() != 0) {
        QString field;
        if (text[p] == u'"') {
            ++p;
            // A quoted field with no closing quote runs to the end of the text.
            while (p < n) {
                if (text[p] == u'"') {
                    ++p;
                    // A doubled quote inside quotes stands for one quote.
                    if (p < n && text[p] == u'"') {
                        field += u'"';
                        ++p;
                        continue;
                    }
                    break;
                }
                field += text[p++];
            }
        } else {
            const qsizetype start = p;
            // Blanks end an unquoted field too, so "a b,c" gives the three fields a, b and c.
            while (p < n && text[p].unicode() > 32 && text[p] != delimiter)
                ++p;
            // Two delimiters in a row give an empty field here: "a,,b" reads as a, empty, b.
            field = text.mid(start, p - start).toString();
        }
        fields.append(field);
        while (p < n && isBlank(p))
            ++p;
        if (p < n && text[p] == delimiter) {
            // A delimiter that is the last character adds an empty last field: "a," gives a and an
            // empty one.
            if (p + 1 == n)
                fields.append(QString());
            do {
                ++p;
            } while (p < n && isBlank(p));
        }
    }
    return fields;
}
