// Numbers and fields as text, without a window: how a number the bath or a
// record file writes is read, how a value is written for display and for a
// record, and how a line splits into fields.

#include "core/Formats.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Expected results for rows that give infinity or NaN; the NaN rows are checked with sameNumber,
// since NaN never compares equal under ==.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a default TFormatSettings with only the decimal separator changed, so each row varies the
// separator alone.
TFormatSettings withSeparator(QChar separator)
{
    TFormatSettings format;
    format.DecimalSeparator = separator;
    return format;
}

// The same value, or both NaN; +0 and -0 told apart.
bool sameNumber(double a, double b)
{
    // NaN is unequal to everything, itself included, so it is handled first: the pair matches only
    // when both sides are NaN.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // == alone treats +0 and -0 as equal; comparing signbit as well separates them, and the
    // negative underflow row depends on that.
    return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace

// Each slot X_data fills a table of named rows, and QtTest then runs slot X once per row, fetching
// the columns by name with QFETCH.
class TestNumberFormats : public QObject {
    Q_OBJECT
private slots:
    void parseNumber_data();
    void parseNumber();
    void formatFixed2_data();
    void formatFixed2();
    void formatGeneral8_data();
    void formatGeneral8();
    void splitDelimited_data();
    void splitDelimited();
};

// Rows for ParseNumber: the text, the format's decimal separator, and the expected double, which
// is NaN for text that is not a number.
void TestNumberFormats::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<double>("expected");

    const QChar point = u'.';
    const QChar comma = u',';
    QTest::newRow("decimal") << "21.5" << point << 21.5;
    QTest::newRow("blanks around") << " \t21.5 " << point << 21.5;
    QTest::newRow("negative") << "-3" << point << -3.0;
    QTest::newRow("plus sign") << "+3" << point << 3.0;
    QTest::newRow("exponent") << "1.5E-2" << point << 0.015;
    QTest::newRow("no integer digits") << ".5" << point << 0.5;
    QTest::newRow("no fraction digits") << "2." << point << 2.0;
    // Only the configured separator is accepted: a comma under the point format, or a point under
    // the comma format, gives NaN rather than a partly read number.
    QTest::newRow("comma with the point format") << "21,5" << point << kNaN;
    QTest::newRow("comma with the comma format") << "21,5" << comma << 21.5;
    QTest::newRow("point with the comma format") << "21.5" << comma << kNaN;
    QTest::newRow("empty") << "" << point << kNaN;
    QTest::newRow("blanks only") << "  " << point << kNaN;
    QTest::newRow("word") << "abc" << point << kNaN;
    QTest::newRow("two points") << "1.2.3" << point << kNaN;
    QTest::newRow("exponent without digits") << "1e" << point << kNaN;
    QTest::newRow("point alone") << "." << point << kNaN;
    // Hex, an inner blank and two points are rejected as a whole, not read up to the first bad
    // character.
    QTest::newRow("hex") << "0x10" << point << kNaN;
    QTest::newRow("blank inside") << "1 000" << point << kNaN;
    QTest::newRow("nan") << "nan" << point << kNaN;
    // Going by these rows, text holding inf, in any case, with a sign or with letters around it,
    // gives plus infinity.
    QTest::newRow("inf") << "inf" << point << kInf;
    QTest::newRow("minus inf is plus infinity") << "-inf" << point << kInf;
    QTest::newRow("INF in capitals") << "INF" << point << kInf;
    QTest::newRow("inf inside a word") << "xInfy" << point << kInf;
    QTest::newRow("infinity") << "Infinity" << point << kInf;
    // Overflow keeps its sign: 1e400 is beyond the largest double (about 1.8e308) and becomes
    // infinity. Underflow below the smallest subnormal (about 4.9e-324) becomes a zero with the
    // text's sign, while 1e-310 is still a subnormal.
    QTest::newRow("too large") << "1e400" << point << kInf;
    QTest::newRow("too large, negative") << "-1e400" << point << -kInf;
    QTest::newRow("too small is zero, not infinity") << "1e-400" << point << 0.0;
    QTest::newRow("too small, negative") << "-0.0001e-400" << point << -0.0;
    QTest::newRow("subnormal") << "1e-310" << point << 1e-310;
}

// sameNumber is used instead of QCOMPARE so that NaN rows pass and -0.0 is not accepted as 0.0; on
// failure the parsed value is printed.
void TestNumberFormats::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(double, expected);
    const double value = ParseNumber(text, withSeparator(separator));
    QVERIFY2(sameNumber(value, expected), qPrintable(QString::number(value)));
}

// Rows for FormatFixed2: two decimals, the locale's separator, and the cases where the significant
// digits run out.
void TestNumberFormats::formatFixed2_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two decimals") << 21.5 << QChar(u'.') << "21.50";
    QTest::newRow("the locale's comma") << 21.5 << QChar(u',') << "21,50";
    QTest::newRow("negative") << -10.0 << QChar(u'.') << "-10.00";
    QTest::newRow("zero") << 0.0 << QChar(u'.') << "0.00";
    // -0.001 rounds to zero at two decimals and is written without a minus sign.
    QTest::newRow("tiny negative shows no minus") << -0.001 << QChar(u'.') << "0.00";
    QTest::newRow("rounded") << 36.6666 << QChar(u'.') << "36.67";
    // 0.125 is exact in binary, so this row tests the rounding rule itself: a half goes up to
    // 0.13, not to the even 0.12.
    QTest::newRow("half rounds up") << 0.125 << QChar(u'.') << "0.13";
    QTest::newRow("six integer digits") << 123456.789 << QChar(u'.') << "123456.79";
    // The rows show a cap of eight significant digits. 1234567.891 keeps 1234567.9 and pads the
    // second decimal with 0, and 12345678.9 rounds to 12345679.00. At nine integer digits the text
    // switches to the same E form FormatGeneral8 gives.
    QTest::newRow("seven integer digits: 8 significant") << 1234567.891 << QChar(u'.') << "1234567.90";
    QTest::newRow("eight integer digits") << 12345678.9 << QChar(u'.') << "12345679.00";
    QTest::newRow("nine integer digits: general form") << 123456789.0 << QChar(u'.') << "1.2345679E+8";
    // Non-finite values are written as NAN, INF and -INF.
    QTest::newRow("NaN") << kNaN << QChar(u'.') << "NAN";
    QTest::newRow("infinity") << kInf << QChar(u'.') << "INF";
    QTest::newRow("minus infinity") << -kInf << QChar(u'.') << "-INF";
}

void TestNumberFormats::formatFixed2()
{
    QFETCH(double, value);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(FormatFixed2(value, withSeparator(separator)), expected);
}

// Rows for FormatGeneral8: at most eight significant digits with no trailing zeros. Numbers from
// 0.0001 up to eight integer digits are written plainly, and numbers outside that range use E with
// a signed exponent.
void TestNumberFormats::formatGeneral8_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << QChar(u'.') << "0";
    QTest::newRow("integer") << 100.0 << QChar(u'.') << "100";
    QTest::newRow("fraction") << 21.5 << QChar(u'.') << "21.5";
    QTest::newRow("the locale's comma") << 21.5 << QChar(u',') << "21,5";
    QTest::newRow("negative") << -3.25 << QChar(u'.') << "-3.25";
    // 1/3 keeps eight 3s after the leading 0, because leading zeros are not counted as significant
    // digits.
    QTest::newRow("eight significant digits") << 1.0 / 3 << QChar(u'.') << "0.33333333";
    QTest::newRow("rounded at the eighth digit") << 2.0 / 3 << QChar(u'.') << "0.66666667";
    QTest::newRow("smallest plain") << 0.0001 << QChar(u'.') << "0.0001";
    // 0.00001 is just below the plain range and is written 1E-5, with no mantissa point and no
    // zero-padded exponent.
    QTest::newRow("below 0.0001: scientific") << 0.00001 << QChar(u'.') << "1E-5";
    QTest::newRow("scientific with digits") << 1.5e-7 << QChar(u',') << "1,5E-7";
    QTest::newRow("largest plain") << 12345678.0 << QChar(u'.') << "12345678";
    QTest::newRow("nine digits: scientific") << 123456789.0 << QChar(u'.') << "1.2345679E+8";
    // 1e8 has nine integer digits, so it goes to E form even though its mantissa is just 1.
    QTest::newRow("1E+8") << 1e8 << QChar(u'.') << "1E+8";
    QTest::newRow("NaN") << kNaN << QChar(u'.') << "NAN";
    QTest::newRow("minus infinity") << -kInf << QChar(u'.') << "-INF";
}

void TestNumberFormats::formatGeneral8()
{
    QFETCH(double, value);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(FormatGeneral8(value, withSeparator(separator)), expected);
}

// Rows for SplitDelimited. With a blank delimiter, runs of blanks and control characters count as
// one break, and leading or trailing ones yield no field. With a comma delimiter, empty fields are
// kept.
void TestNumberFormats::splitDelimited_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QStringList>("fields");

    const QChar blank = u' ';
    QTest::newRow("response line") << ":00000000 0 25.3" << blank << QStringList{":00000000", "0", "25.3"};
    QTest::newRow("runs of blanks") << "  a   b  " << blank << QStringList{"a", "b"};
    // The literal is closed after \x01 and c begins a new one, so the hex escape cannot take c as
    // another hex digit.
    QTest::newRow("control characters separate") << "a\tb\x01" "c" << blank << QStringList{"a", "b", "c"};
    QTest::newRow("quoted field") << "\"a b\" c" << blank << QStringList{"a b", "c"};
    // Inside quotes, a doubled quote stands for one quote character.
    QTest::newRow("doubled quote inside quotes") << "\"a\"\"b\"" << blank << QStringList{"a\"b"};
    QTest::newRow("unclosed quote runs to the end") << "x \"a b" << blank << QStringList{"x", "a b"};
    // A closing quote ends the field even with no delimiter after it, so the text that follows
    // starts a new field.
    QTest::newRow("text right after a closing quote") << "\"a\"b" << blank << QStringList{"a", "b"};
    QTest::newRow("empty") << "" << blank << QStringList{};
    QTest::newRow("blanks only") << "   " << blank << QStringList{};
    // The NUL is inserted after construction because QString built from a char literal would stop
    // at the NUL; the split ends there, leaving only a.
    QTest::newRow("NUL ends the text") << QString("a b").insert(1, QChar(0)) << blank << QStringList{"a"};
    QTest::newRow("comma") << "a, b" << QChar(u',') << QStringList{"a", "b"};
    // Commas are not merged: two commas give an empty field between them, and a trailing comma
    // gives an empty last field. The row above shows the blank after a comma is dropped.
    QTest::newRow("two commas") << "a,,b" << QChar(u',') << QStringList{"a", "", "b"};
    QTest::newRow("comma at the end") << "a," << QChar(u',') << QStringList{"a", ""};
}

void TestNumberFormats::splitDelimited()
{
    QFETCH(QString, text);
    QFETCH(QChar, delimiter);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitDelimited(text, delimiter), fields);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include provides the
// meta-object for the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TestNumberFormats)
#include "tst_numberformats.moc"
