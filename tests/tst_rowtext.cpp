// A row's text written again from its time and values is, byte for byte, the
// text the intake wrote for them: a long record keeps most rows as points only
// and shows and saves them through this writer.

#include "core/Clock.h"
#include "core/Formats.h"
#include "record/RecordTime.h"
#include "record/RowText.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// The row as the intake writes it (TRecord::AddSample).
QByteArray intakeRow(double x, const std::array<double, kSeriesCount>& values, const TFormatSettings& format,
                     TDateTime origin)
{
    // The intake's text: the row time, then each value after "; " with two fixed decimals.
    QString row = FormatRowTime(x, origin, format);
    for (double value : values)
        row += QStringLiteral("; ") + FormatFixed2(value, format);
    return row.toUtf8();
}

QByteArray writtenRow(double x, const std::array<double, kSeriesCount>& values, const TFormatSettings& format,
                      TDateTime origin)
{
    // The row format is worked out once from the origin and the separators. Without one, a text
    // comes back that never equals a real row.
    const std::optional<TRowFormat> rowFormat = RowFormatOf(origin, format);
    if (!rowFormat)
        return "no row format";
    QByteArray row;
    AppendRowText(row, *rowFormat, x, values);
    return row;
}

TFormatSettings formatWith(char decimal, char time = ':')
{
    // English display format with both separators replaced, so each test chooses them freely.
    TFormatSettings format = MakeDisplayFormat(QLocale(QLocale::English));
    format.DecimalSeparator = QLatin1Char(decimal);
    format.TimeSeparator = QLatin1Char(time);
    return format;
}

// 1 March 2024, a record's day 1.
const TDateTime kOrigin = DateTimeFromQt(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));

} // namespace

class TestRowText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowIsTheIntakesText_data();
    void rowIsTheIntakesText();
    void rowsOfRandomReadingsAreTheIntakesText();
    void separatorsBeyondOneByteHaveNoRowFormat();
};

void TestRowText::rowIsTheIntakesText_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("value");
    QTest::addColumn<char>("separator");

    // x is counted in days, so one second is 1/86400 of a day.
    const double second = 1 / kSecondsPerDay;
    const double inf = std::numeric_limits<double>::infinity();
    // Cases at the edges of the time text (midnight, before the origin, large day numbers) and of
    // the value text (rounding at half a hundredth, signs, a million and more, NaN and
    // infinities).
    const struct {
        const char* name;
        double x;
        double value;
    } rows[] = {
        {"first second", kOrigin + second, 25.03},
        {"midnight", kOrigin + 1, 0},
        {"a millisecond short of midnight", kOrigin + 1 - 0.0004 * second, 1},
        {"before the origin", kOrigin - 0.25, -1},
        {"day 400", kOrigin + 399 + 12 * 3600 * second, 99.99},
        {"day 99999", kOrigin + 99998 + 86399 * second, 12.5},
        {"negative", kOrigin + 2 * second, -12.34},
        {"rounds to zero from below", kOrigin, -0.004},
        {"negative zero", kOrigin, -0.0},
        {"half a hundredth", kOrigin, 0.125},
        {"more decimals", kOrigin, 25.374999},
        {"largest with two decimals", kOrigin, 999999.99},
        {"rounds up to a million", kOrigin, 999999.996},
        {"a million", kOrigin, 1e6},
        {"ten million", kOrigin, -12345678},
        {"the general form", kOrigin, 1.5e9},
        {"not a number", kOrigin, std::numeric_limits<double>::quiet_NaN()},
        {"infinity", kOrigin, inf},
        {"minus infinity", kOrigin, -inf},
    };
    // Each case is run once with '.' and once with ',' as decimal separator.
    for (const auto& row : rows) {
        QTest::addRow("%s, .", row.name) << row.x << row.value << '.';
        QTest::addRow("%s, ,", row.name) << row.x << row.value << ',';
    }
}

void TestRowText::rowIsTheIntakesText()
{
    QFETCH(double, x);
    QFETCH(double, value);
    QFETCH(char, separator);
    const TFormatSettings format = formatWith(separator);
    // The value, its negation and a fixed value, so one row checks both signs.
    const std::array<double, kSeriesCount> values{value, -value, 20.5};
    QCOMPARE(writtenRow(x, values, format, kOrigin), intakeRow(x, values, format, kOrigin));
}

// Readings as a bath gives them, at times with milliseconds, over a season.
void TestRowText::rowsOfRandomReadingsAreTheIntakesText()
{
    // Fixed seed, so a failing case comes back on every run.
    QRandomGenerator random(20261213);
    for (const char time : {':', '.'}) {
        // A ':' time separator goes with a '.' decimal and a '.' time with ',', so the two
        // separators never coincide.
        const TFormatSettings format = formatWith(time == ':' ? '.' : ',', time);
        for (int i = 0; i < 20000; ++i) {
            // Times within 120 days of the origin, and values spread over negative and positive
            // ranges, some of them large.
            const double x = kOrigin + random.bounded(120.0);
            const std::array<double, kSeriesCount> values{random.bounded(400.0) - 100, double(random.bounded(20000)) / 100,
                                                          random.bounded(2e6) - 1e6};
            const QByteArray expected = intakeRow(x, values, format, kOrigin);
            const QByteArray actual = writtenRow(x, values, format, kOrigin);
            // x is printed with 17 significant digits, so the failing time can be entered again
            // exactly.
            if (actual != expected)
                QFAIL(qPrintable(QStringLiteral("x %1: \"%2\" instead of \"%3\"")
                                     .arg(x, 0, 'g', 17)
                                     .arg(QString::fromUtf8(actual), QString::fromUtf8(expected))));
        }
    }
}

void TestRowText::separatorsBeyondOneByteHaveNoRowFormat()
{
    TFormatSettings format = formatWith('.');
    QVERIFY(RowFormatOf(kOrigin, format));
    // A separator whose UTF-8 form is longer than one byte leaves no row format, for the decimal
    // and for the time separator alike.
    format.DecimalSeparator = QChar(0x066B);
    QVERIFY(!RowFormatOf(kOrigin, format));
    format = formatWith('.');
    format.TimeSeparator = QChar(0x2236);
    QVERIFY(!RowFormatOf(kOrigin, format));
}

QTEST_GUILESS_MAIN(TestRowText)
#include "tst_rowtext.moc"
