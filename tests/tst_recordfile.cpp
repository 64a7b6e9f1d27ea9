// Reading and writing record files, without the window.

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"
#include "record/RecordLines.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// The display format of a system whose decimal separator is sep.
TFormatSettings displayWith(char sep)
{
    // Any character other than ',' gives English, so displayWith('.') is the point system, which
    // initTestCase checks.
    return MakeDisplayFormat(QLocale(sep == ',' ? QLocale::German : QLocale::English));
}

TDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    // Times are made in UTC, unlike the local-time At of the appender tests; both sides of every
    // comparison here go through the same helpers.
    return DateTimeFromQt(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC));
}

QString text(TDateTime value)
{
    // "hh" is the 24-hour hour in QDateTime's format, so 17:05 prints as 17, not 05.
    return DateTimeToQt(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString text(const std::optional<TDateTime>& value)
{
    // "none" stands for an empty optional, as the data tables write "not a date".
    return value ? text(*value) : QStringLiteral("none");
}

// The x values of a series as date-times, "|" between them.
QString xs(const TSeriesPoints& points)
{
    QStringList result;
    for (double x : points.x)
        result << text(x);
    return result.join(u'|');
}

// The y values, blank between them; NaN and infinity read "nan" and "inf".
QString ys(const TSeriesPoints& points)
{
    QStringList result;
    for (double y : points.y)
        result << QString::number(y, 'g', 10);
    return result.join(u' ');
}

QStringList lines(const TRecordFileContent& content)
{
    QStringList result;
    for (qsizetype i = 0; i < content.lineCount(); ++i) {
        // The view points into the content's line buffer, so each line is copied into a QString
        // while the content is alive.
        const std::string_view line = content.line(i);
        result << QString::fromUtf8(line.data(), qsizetype(line.size()));
    }
    return result;
}

bool allEmpty(const TRecordFileContent& content)
{
    // True when every series has neither x nor y values; a file that gives no points must leave
    // all of them empty.
    return std::all_of(content.series.begin(), content.series.end(),
                       [](const TSeriesPoints& p) { return p.x.isEmpty() && p.y.isEmpty(); });
}

bool sameSizes(const TRecordFileContent& content)
{
    // x and y of a series must stay paired, one time for each value, whatever rows were skipped.
    return std::all_of(content.series.begin(), content.series.end(),
                       [](const TSeriesPoints& p) { return p.x.size() == p.y.size(); });
}

} // namespace

class TestRecordFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // ---- Field splitting ----
    void splitDelimited_data();
    void splitDelimited();
    void fieldSplitterStopsAtItsLimit();

    // ---- Date, time and day conversions ----
    void timeOfDay_data();
    void timeOfDay();
    void dateTime_data();
    void dateTime();
    void dayNumber_data();
    void dayNumber();
    void rowTimeAndMarkerText_data();
    void rowTimeAndMarkerText();

    // ---- Reading ----
    void currentVersionReadsEveryRecording();
    void rowsFeedOneSeriesPerValue();
    void unreadableRowsAreSkipped();
    void filesThatGiveNoPoints_data();
    void filesThatGiveNoPoints();
    void previousVersionIsConverted();
    void previousVersionSavesAsCurrentVersion();
    void encodingsAndLineEnds_data();
    void encodingsAndLineEnds();
    void undecodableBytesAreReplaced();
    void decimalSeparator_data();
    void decimalSeparator();
    void displayFormatKeepsAnAsciiDecimalSeparator_data();
    void displayFormatKeepsAnAsciiDecimalSeparator();
    void rowsWrittenWithTheArabicDecimalSeparatorRead_data();
    void rowsWrittenWithTheArabicDecimalSeparatorRead();
    void numbersAreWrittenWhateverTheCLibrarysLocale();
    void longRecordKeepsCountingDays();
    void dayCountsFromTheMarkersMonth_data();
    void dayCountsFromTheMarkersMonth();
    void markerWithAppendedValueStillStartsTheRecord();
    void valuesReadAsParseNumberReadsThem_data();
    void valuesReadAsParseNumberReadsThem();
    void progressFollowsTheLines();
    void unreadableFileRaisesAnError_data();
    void unreadableFileRaisesAnError();
    void damagedFilesReadWithoutHarm_data();
    void damagedFilesReadWithoutHarm();
    void aLastLineWithoutItsEndAddsNothing_data();
    void aLastLineWithoutItsEndAddsNothing();
    void fileWithAnEnormousLineIsRefused_data();
    void fileWithAnEnormousLineIsRefused();

    // ---- Event lines ----
    void stepStartNumber_data();
    void stepStartNumber();
    void eventLine_data();
    void eventLine();
    void eventLinesAreKeptAndSkippedForThePlot();
    void emptyValueBeforeOthersAddsNoPoint();
    void stepMarksFollowTheRecordClock_data();
    void stepMarksFollowTheRecordClock();
    void alarmMarkKind_data();
    void alarmMarkKind();
    void alarmMarksFollowTheRecordClock();
    void eventLinesDoNotDecideTheDecimalSeparator_data();
    void eventLinesDoNotDecideTheDecimalSeparator();
    void eventLinesLeaveTheVersionRule_data();
    void eventLinesLeaveTheVersionRule();
    void eventLineWords_data();
    void eventLineWords();
    void eventLineLanguage_data();
    void eventLineLanguage();
    void theFirstEventLineTellsTheRecordsLanguage_data();
    void theFirstEventLineTellsTheRecordsLanguage();

    // ---- Writing ----
    void roundTrip_data();
    void roundTrip();
    void writtenFileHasCrLfAndNoByteOrderMark();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();

    // ---- Dialog texts ----
    void dialogTextsInEnglish();
};

void TestRecordFile::initTestCase()
{
    // Every separator test relies on displayWith giving these two separators; if a locale change
    // broke that, the tests would check the wrong system.
    QVERIFY(displayWith('.').DecimalSeparator == u'.');
    QVERIFY(displayWith(',').DecimalSeparator == u',');
}

void TestRecordFile::cleanup()
{
    // Qt Test calls cleanup after each test function and each of its data rows, so a clock pinned
    // by one test never reaches the next.
    SetClockForTesting({});
}

// ---- Field splitting ----

void TestRecordFile::splitDelimited_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("data row") << "1;00:00:02; 25.03; 24.87; 12.50"
                              << QStringList{"1", "00:00:02", "25.03", "24.87", "12.50"};
    // Blanks around ';' are dropped, which lets the previous version's rows split like current
    // ones.
    QTest::newRow("previous version, blanks around ;") << "10:00:02 ; 25.10 ;24.90"
                                                         << QStringList{"10:00:02", "25.10", "24.90"};
    QTest::newRow("leading blanks and controls") << " \t 1;2" << QStringList{"1", "2"};
    // A blank ends a field even without a ';', so "a b" gives two fields.
    QTest::newRow("blank ends a field") << "a b;c" << QStringList{"a", "b", "c"};
    QTest::newRow("control ends a field") << "a\tb" << QStringList{"a", "b"};
    QTest::newRow("empty field between") << "a;;b" << QStringList{"a", "", "b"};
    QTest::newRow("blank field between") << "a; ;b" << QStringList{"a", "", "b"};
    // A ';' at the very end adds an empty field, but a ';' followed by a blank adds none, as the
    // next row shows.
    QTest::newRow("; last adds an empty field") << "1;00:00:08;" << QStringList{"1", "00:00:08", ""};
    QTest::newRow("; before a blank adds none") << "1;00:00:08; " << QStringList{"1", "00:00:08"};
    // One ';' separates two empty fields, two separate three.
    QTest::newRow("lone ;") << ";" << QStringList{"", ""};
    QTest::newRow("two ;") << ";;" << QStringList{"", "", ""};
    // An empty or blank line gives no fields at all, not one empty field.
    QTest::newRow("empty line") << "" << QStringList{};
    QTest::newRow("blanks only") << "   " << QStringList{};
    QTest::newRow("quoted field keeps ; and blanks") << "\"a; b\";c" << QStringList{"a; b", "c"};
    // Inside quotes a doubled quote stands for one quote character.
    QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\";x" << QStringList{"say \"hi\"", "x"};
    QTest::newRow("unclosed quote runs to the end") << "\"abc;d" << QStringList{"abc;d"};
    QTest::newRow("unclosed after doubled quote") << "\"a\"\"" << QStringList{"a\""};
    QTest::newRow("quote inside a field is text") << "ab\"c\";d" << QStringList{"ab\"c\"", "d"};
    // Text right after a closing quote starts a field of its own.
    QTest::newRow("text right after a closing quote") << "\"ab\"cd;e" << QStringList{"ab", "cd", "e"};
    // The explicit length keeps the zero character in the QString; the splitter stops at it and
    // drops "b;c".
    QTest::newRow("NUL ends the line") << QString::fromUtf8("a\0b;c", 5) << QStringList{"a"};
    QTest::newRow("non-ASCII text") << "Термостат °C;1" << QStringList{"Термостат", "°C", "1"};
    QTest::newRow("marker") << ">05/03/2024 10:15:00" << QStringList{">05/03/2024", "10:15:00"};
}

void TestRecordFile::splitDelimited()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);

    // The QString splitter and the byte splitter must give the same fields for every row of the
    // table.
    QCOMPARE(SplitDelimited(line, u';'), fields);

    // The reader's byte splitter follows the same rules.
    const QByteArray utf8 = line.toUtf8();
    TFieldSplitter splitter;
    // The fields are views into utf8, which lives until the end of the test, so reading them after
    // split is sound here.
    const int count = splitter.split(std::string_view(utf8.constData(), size_t(utf8.size())), ';');
    QStringList fast;
    for (int i = 0; i < count; ++i) {
        const std::string_view field = splitter.field(i);
        fast << QString::fromUtf8(field.data(), qsizetype(field.size()));
    }
    QCOMPARE(fast, fields);
}

void TestRecordFile::fieldSplitterStopsAtItsLimit()
{
    TFieldSplitter splitter;
    // With a limit of 5, splitting stops after the fifth field: "6" is never looked at, and the
    // count is the limit.
    QCOMPARE(splitter.split("1;2;3;4;5;6", ';', 5), 5);
    QCOMPARE(splitter.field(4), std::string_view("5"));
    // Fewer fields than the limit: the count is the real one, 2.
    QCOMPARE(splitter.split("1;2", ';', 5), 2);
    // A quoted field of an earlier line does not leak into the next one.
    QCOMPARE(splitter.split("\"a\"\"b\";c", ';'), 2);
    QCOMPARE(splitter.field(0), std::string_view("a\"b"));
    // After a quoted field with a doubled quote, the next line splits as if the splitter were new.
    QCOMPARE(splitter.split("x;y", ';'), 2);
    QCOMPARE(splitter.field(0), std::string_view("x"));
}

// ---- Date, time and day conversions ----

void TestRecordFile::timeOfDay_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("seconds"); // -1: not a time

    // 10:15:30 is 10*3600 + 15*60 + 30 = 36930 s; -1 in this column means the text is no time of
    // day.
    QTest::newRow("hh:nn:ss") << "10:15:30" << 36930;
    QTest::newRow("midnight") << "00:00:00" << 0;
    QTest::newRow("last second") << "23:59:59" << 86399;
    // 7*3600 + 8*60 + 9 = 25689 s: a one-digit hour is accepted.
    QTest::newRow("h:nn:ss") << "7:08:09" << 25689;
    // Without seconds, 1:05 is 3600 + 300 = 3900 s.
    QTest::newRow("h:nn") << "1:05" << 3900;
    QTest::newRow("one-digit seconds") << "12:00:5" << 43205;
    QTest::newRow("blanks around") << " 12:00 " << 43200;
    // Hours stop at 23, minutes and seconds at 59; 24:00:00 is refused rather than read as the
    // next midnight.
    QTest::newRow("hour 24") << "24:00:00" << -1;
    QTest::newRow("minute 60") << "12:60" << -1;
    QTest::newRow("second 60") << "12:00:60" << -1;
    QTest::newRow("hours only") << "12" << -1;
    QTest::newRow("three digits") << "012:00" << -1;
    QTest::newRow("four parts") << "12:00:00:00" << -1;
    QTest::newRow("trailing separator") << "12:00:" << -1;
    QTest::newRow("fraction") << "12:00:00.5" << -1;
    QTest::newRow("letters") << "ab:cd" << -1;
    QTest::newRow("sign") << "-1:00" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestRecordFile::timeOfDay()
{
    QFETCH(QString, input);
    QFETCH(int, seconds);
    const QByteArray bytes = input.toUtf8();
    // ParseTimeOfDay gives a fraction of a day, 0.5 for noon.
    const std::optional<double> time = ParseTimeOfDay(bytes.toStdString(), displayWith('.'));
    QCOMPARE(time.has_value(), seconds >= 0);
    if (time)
        QCOMPARE(std::llround(*time * kSecondsPerDay), qint64(seconds));
}

void TestRecordFile::dateTime_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // "none": not a date

    QTest::newRow("as written") << "05/03/2024 10:15:00" << "2024-03-05 10:15:00";
    QTest::newRow("blanks around") << "  05/03/2024 10:15:00  " << "2024-03-05 10:15:00";
    QTest::newRow("short fields") << "5/3/2024 9:07" << "2024-03-05 09:07:00";
    QTest::newRow("date only") << "05/03/2024" << "2024-03-05 00:00:00";
    // Two-digit years are read against the clock pinned at 14 July 2025 in dateTime: 24 gives 2024
    // and 80 gives 1980.
    QTest::newRow("two-digit year, this century") << "05/03/24 10:15:00" << "2024-03-05 10:15:00";
    QTest::newRow("two-digit year, last century") << "05/03/80" << "1980-03-05 00:00:00";
    QTest::newRow("29 February of a leap year") << "29/02/2024 00:00:00" << "2024-02-29 00:00:00";
    // A date that does not exist, such as 31 February, is refused, not moved into March.
    QTest::newRow("31 February") << "31/02/2024 10:15:00" << "none";
    QTest::newRow("month 13") << "05/13/2024" << "none";
    QTest::newRow("day 0") << "00/03/2024" << "none";
    QTest::newRow("bad time") << "05/03/2024 25:00:00" << "none";
    QTest::newRow("junk after") << "05/03/2024x" << "none";
    QTest::newRow("dashes") << "05-03-2024" << "none";
    QTest::newRow("two parts") << "05/03" << "none";
    QTest::newRow("time only") << "10:15:00" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestRecordFile::dateTime()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The clock is pinned because the reading of a two-digit year depends on the current date;
    // cleanup puts the real clock back.
    SetClockForTesting([] { return QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15)); });
    const QByteArray bytes = input.toUtf8();
    QCOMPARE(text(ParseDateTime(bytes.toStdString(), displayWith('.'))), expected);
}

void TestRecordFile::dayNumber_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("valid");

    QTest::newRow("1") << "1" << 1 << true;
    // Days past 31 are valid, since a record can run longer than a month.
    QTest::newRow("32: a record longer than a month") << "32" << 32 << true;
    QTest::newRow("plus sign") << "+3" << 3 << true;
    QTest::newRow("minus sign") << "-2" << -2 << true;
    QTest::newRow("zero") << "0" << 0 << true;
    QTest::newRow("leading zeros") << "007" << 7 << true;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("sign only") << "-" << 0 << false;
    QTest::newRow("decimal") << "1.5" << 0 << false;
    QTest::newRow("letters") << "x" << 0 << false;
    QTest::newRow("hexadecimal") << "0x1F" << 0 << false;
    // Ten digits are refused, though they would still fit in a 32-bit int in this case.
    QTest::newRow("too long") << "1234567890" << 0 << false;
}

void TestRecordFile::dayNumber()
{
    QFETCH(QString, input);
    QFETCH(int, day);
    QFETCH(bool, valid);
    const std::optional<int> parsed = ParseDayNumber(input.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (parsed)
        QCOMPARE(*parsed, day);
}

void TestRecordFile::rowTimeAndMarkerText_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("monthStart");
    QTest::addColumn<QString>("row");

    const double march = at(2024, 3, 1);
    // 2 s after midnight on 1 March, counted from 1 March, is day 1: "1;00:00:02".
    QTest::newRow("first day") << at(2024, 3, 1, 0, 0, 2) << march << "1;00:00:02";
    QTest::newRow("no leading zero on the day") << at(2024, 3, 9, 17, 5, 9) << march << "9;17:05:09";
    // 1 April 00:00:01 counted from 1 March is day 32, since March has 31 days.
    QTest::newRow("past the month's end") << at(2024, 4, 1, 0, 0, 1) << march << "32;00:00:01";
    QTest::newRow("a second before midnight rounds up")
        << at(2024, 3, 1, 23, 59, 59) + 0.9996 / kSecondsPerDay << march << "2;00:00:00";
    QTest::newRow("milliseconds are cut") << at(2024, 3, 1, 12, 0, 0) + 0.7 / kSecondsPerDay << march
                                          << "1;12:00:00";
}

void TestRecordFile::rowTimeAndMarkerText()
{
    QFETCH(double, x);
    QFETCH(double, monthStart);
    QFETCH(QString, row);
    // The comma system is used on purpose: row times and markers hold no decimals, so the
    // separator must not change them.
    QCOMPARE(FormatRowTime(x, monthStart, displayWith(',')), row);
    // The marker writes two-digit day, month, hour, minute and second, with a '/' between date
    // parts whatever the system.
    QCOMPARE(FormatStartMarker(at(2024, 3, 5, 9, 7, 3), displayWith(',')), QStringLiteral(">05/03/2024 09:07:03"));
}

// ---- Reading ----

void TestRecordFile::currentVersionReadsEveryRecording()
{
    const TRecordFileContent content = ReadRecordFile(TestDataPath("record_two_recordings.csv"), displayWith('.'));

    // The file begins with a marker, so it is read as the current version.
    QVERIFY(!content.previousVersion);
    QCOMPARE(lines(content), TestDataLines("record_two_recordings.csv"));
    // The last of the leading markers starts the record; the later one only
    // separates the second recording.
    QCOMPARE(text(content.recStart), QStringLiteral("2024-03-05 10:15:00"));
    // Rows count days from the first of the marker's month, so the time base is 1 March.
    QCOMPARE(text(content.timeBase), QStringLiteral("2024-03-01 00:00:00"));
    QVERIFY(sameSizes(content));
    // Series 0 has four points but series 1 only three: a row adds a point only to the series it
    // holds a value for.
    QCOMPARE(xs(content.series[0]), QStringLiteral("2024-03-01 00:00:02|2024-03-01 00:00:04|"
                                                   "2024-03-01 00:00:07|2024-03-01 00:00:09"));
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1 25.2 25.3"));
    QCOMPARE(xs(content.series[1]),
             QStringLiteral("2024-03-01 00:00:02|2024-03-01 00:00:04|2024-03-01 00:00:09"));
    QCOMPARE(ys(content.series[1]), QStringLiteral("24.87 24.9 24.95"));
    QCOMPARE(ys(content.series[2]), QStringLiteral("12.5 13 14.25"));
}

void TestRecordFile::rowsFeedOneSeriesPerValue()
{
    const TRecordFileContent content = ReadRecordFile(TestDataPath("record_value_counts.csv"), displayWith('.'));

    QVERIFY(sameSizes(content));
    // Four values: the fourth has no series. One value: series 1 only. No value:
    // skipped. A ";" at the end: an empty value, read as NaN. "INF" with or
    // without a sign: +infinity.
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1 nan nan"));
    // The points at 00:00:08 and 00:00:10 are NaN in series 0 but are still points, with their
    // times.
    QCOMPARE(xs(content.series[0]), QStringLiteral("2024-03-01 00:00:02|2024-03-01 00:00:04|"
                                                   "2024-03-01 00:00:08|2024-03-01 00:00:10"));
    QCOMPARE(ys(content.series[1]), QStringLiteral("24.87 inf"));
    QCOMPARE(ys(content.series[2]), QStringLiteral("12.5 inf"));
    QCOMPARE(lines(content), TestDataLines("record_value_counts.csv"));
}

void TestRecordFile::unreadableRowsAreSkipped()
{
    const TRecordFileContent content = ReadRecordFile(TestDataPath("record_unreadable_rows.csv"), displayWith('.'));

    // The three rows that read fall on days 1, 2 and 3; every other row adds no point to any
    // series.
    QCOMPARE(xs(content.series[0]),
             QStringLiteral("2024-03-01 00:00:02|2024-03-02 01:05:00|2024-03-03 07:08:09"));
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.4 25.5"));
    // No row in this file gives series 1 a point.
    QVERIFY(content.series[1].x.isEmpty());
    // The table keeps every line, the unreadable ones too.
    QCOMPARE(lines(content), TestDataLines("record_unreadable_rows.csv"));
}

void TestRecordFile::filesThatGiveNoPoints_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("recStart");

    // Markers alone give a start but no points; a time base is expected exactly when a start is.
    QTest::newRow("markers only") << "record_markers_only.csv" << "2024-03-05 10:15:00";
    // An empty first line makes the file read as the current version with no start, so nothing
    // below it is plotted.
    QTest::newRow("empty first line") << "record_empty_first_line.csv" << "none";
    QTest::newRow("unreadable marker") << "record_bad_marker.csv" << "none";
}

void TestRecordFile::filesThatGiveNoPoints()
{
    QFETCH(QString, file);
    QFETCH(QString, recStart);
    const TRecordFileContent content = ReadRecordFile(TestDataPath(file), displayWith('.'));

    QVERIFY(!content.previousVersion);
    // Whatever stops the points, all three series stay empty, and the table still holds every
    // line.
    QVERIFY(allEmpty(content));
    QCOMPARE(text(content.recStart), recStart);
    // A time base exists only together with a record start.
    QCOMPARE(content.timeBase.has_value(), content.recStart.has_value());
    QCOMPARE(lines(content), TestDataLines(file));
}

void TestRecordFile::previousVersionIsConverted()
{
    // A previous-version file holds no date, so the marker put above it takes the pinned clock's
    // time, 14/07/2025 09:30:15, and days count from 1 July.
    SetClockForTesting([] { return QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15)); });

    const TRecordFileContent content = ReadRecordFile(TestDataPath("record_previous.csv"), displayWith('.'));

    QVERIFY(content.previousVersion);
    QCOMPARE(text(content.recStart), QStringLiteral("2025-07-14 09:30:15"));
    QCOMPARE(text(content.timeBase), QStringLiteral("2025-07-01 00:00:00"));
    // A marker is put in front, and every old line, the unreadable one too, gets "1; " so that it
    // reads as a day-1 row.
    QCOMPARE(lines(content), (QStringList{">14/07/2025 09:30:15", "1; 10:00:00;25.03;24.87;12.50",
                                          "1; 10:00:02 ; 25.10 ; 24.90", "1; not a row",
                                          "1; 10:00:04;25.20;24.95;13.00;77.00"}));
    QVERIFY(sameSizes(content));
    // All within the first day of the current month.
    QCOMPARE(xs(content.series[0]),
             QStringLiteral("2025-07-01 10:00:00|2025-07-01 10:00:02|2025-07-01 10:00:04"));
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1 25.2"));
    // The fifth value 77.00 of the last row has no series and is dropped.
    QCOMPARE(ys(content.series[1]), QStringLiteral("24.87 24.9 24.95"));
    // The second row holds only two values, so series 2 skips it: its points are at 10:00:00 and
    // 10:00:04.
    QCOMPARE(xs(content.series[2]), QStringLiteral("2025-07-01 10:00:00|2025-07-01 10:00:04"));
    QCOMPARE(ys(content.series[2]), QStringLiteral("12.5 13"));
}

void TestRecordFile::previousVersionSavesAsCurrentVersion()
{
    SetClockForTesting([] { return QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15)); });
    const TRecordFileContent converted = ReadRecordFile(TestDataPath("record_previous.csv"), displayWith('.'));
    TRecordLines table;
    // The table takes the converted content's line buffer and line starts, as the window's table
    // would hold them.
    table.assign(converted.lineBuffer, converted.lineStarts);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("converted.csv"));
    WriteRecordFile(path, table);
    // A later clock on the second read shows that the saved file no longer depends on the current
    // date: its marker carries the converted date.
    SetClockForTesting([] { return QDateTime(QDate(2030, 1, 1), QTime(0, 0)); });
    const TRecordFileContent reread = ReadRecordFile(path, displayWith('.'));

    // Once saved, the file begins with a marker and reads as the current version.
    QVERIFY(!reread.previousVersion);
    QCOMPARE(text(reread.recStart), text(converted.recStart));
    QCOMPARE(lines(reread), lines(converted));
    for (size_t s = 0; s < converted.series.size(); ++s) {
        QCOMPARE(xs(reread.series[s]), xs(converted.series[s]));
        QCOMPARE(ys(reread.series[s]), ys(converted.series[s]));
    }
}

void TestRecordFile::encodingsAndLineEnds_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("UTF-8 with mark") << "record_utf8_bom.csv";
    QTest::newRow("UTF-16 LE") << "record_utf16le.csv";
    QTest::newRow("UTF-16 BE") << "record_utf16be.csv";
    QTest::newRow("CR only") << "record_cr_only.csv";
    QTest::newRow("LF only") << "record_lf_only.csv";
}

void TestRecordFile::encodingsAndLineEnds()
{
    QFETCH(QString, file);
    const TRecordFileContent content = ReadRecordFile(TestDataPath(file), displayWith('.'));

    // Every encoding and kind of line end gives the same four lines; the non-row line is kept and
    // only skipped for the plot.
    QCOMPARE(lines(content), (QStringList{">05/03/2024 10:15:00", "1;00:00:02; 25.03; 24.87; 12.50",
                                          "Термостат °C", "1;00:00:04; 25.10; 24.90; 13.00"}));
    QCOMPARE(xs(content.series[0]), QStringLiteral("2024-03-01 00:00:02|2024-03-01 00:00:04"));
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1"));
    QCOMPARE(ys(content.series[2]), QStringLiteral("12.5 13"));
}

void TestRecordFile::undecodableBytesAreReplaced()
{
    // \xff and "\xc3(" are not valid UTF-8.
    const QByteArray bytes(">05/03/2024 10:15:00\r\n1;00:00:02; 25.03\r\n1;00:00:04; 25.10\xff\r\n\xc3(\r\n");
    const TRecordFileContent content = ParseRecordBytes(bytes, displayWith('.'));

    // Invalid bytes are replaced by U+FFFD, so the line buffer is always valid UTF-8.
    QVERIFY(QByteArrayView(content.lineBuffer).isValidUtf8());
    QCOMPARE(lines(content), (QStringList{">05/03/2024 10:15:00", "1;00:00:02; 25.03",
                                          QStringLiteral("1;00:00:04; 25.10\uFFFD"), QStringLiteral("\uFFFD(")}));
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 nan"));
}

void TestRecordFile::decimalSeparator_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("series1");
    QTest::addColumn<QString>("line2");

    QTest::newRow("point file, point system")
        << "record_two_recordings.csv" << "." << "25.03 25.1 25.2 25.3" << "1;00:00:02; 25.03; 24.87; 12.50";
    // The table shows the file's numbers with the system's separator, so the point file reads
    // "25,03" on a comma system while the values are unchanged.
    QTest::newRow("point file, comma system")
        << "record_two_recordings.csv" << "," << "25.03 25.1 25.2 25.3" << "1;00:00:02; 25,03; 24,87; 12,50";
    // The first row holds no ".", so the file is taken to use ",": on a comma
    // system the values written with a point are then not numbers.
    QTest::newRow("guessed comma, comma system")
        << "record_separator_guess.csv" << "," << "nan nan" << "1;00:00:03; 25.03; 24.87; 12.50";
    // On the point system the same file gives a NaN and then 25.03: which values read depends on
    // the separator guessed from the first row.
    QTest::newRow("guessed comma, point system")
        << "record_separator_guess.csv" << "." << "nan 25.03" << "1;00:00:03; 25.03; 24.87; 12.50";
}

void TestRecordFile::decimalSeparator()
{
    QFETCH(QString, file);
    QFETCH(QString, display);
    QFETCH(QString, series1);
    QFETCH(QString, line2);

    const TRecordFileContent content =
        ReadRecordFile(TestDataPath(file), displayWith(display.toLatin1().at(0)));
    QCOMPARE(ys(content.series[0]), series1);
    // value(2) gives an empty string if the table has fewer than three lines, so a short table
    // fails the comparison instead of crashing.
    QCOMPARE(lines(content).value(2), line2);
}

// fa_IR, ar_EG, ar_SA and ps_AF give U+066B as the decimal point: rows were
// written as "25٫03", and every value of them read back as NaN.
void TestRecordFile::displayFormatKeepsAnAsciiDecimalSeparator_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("written"); // 25.03 as the table and the file show it

    QTest::newRow("point (en_US)") << "en_US" << "." << "25.03";
    QTest::newRow("comma (de_DE)") << "de_DE" << "," << "25,03";
    // The display format keeps an ASCII separator: locales that give U+066B get ','.
    QTest::newRow("U+066B (fa_IR)") << "fa_IR" << "," << "25,03";
    QTest::newRow("U+066B (ar_EG)") << "ar_EG" << "," << "25,03";
    QTest::newRow("U+066B (ar_SA)") << "ar_SA" << "," << "25,03";
    QTest::newRow("U+066B (ps_AF)") << "ps_AF" << "," << "25,03";
    QTest::newRow("comma, point as group separator (ar_MA)") << "ar_MA" << "," << "25,03";
    // Bengali digits do not change the separator, which stays '.'.
    QTest::newRow("point, Bengali digits (bn_BD)") << "bn_BD" << "." << "25.03";
    QTest::newRow("point, apostrophe as group separator (de_CH)") << "de_CH" << "." << "25.03";
}

void TestRecordFile::displayFormatKeepsAnAsciiDecimalSeparator()
{
    QFETCH(QString, locale);
    QFETCH(QString, separator);
    QFETCH(QString, written);
    const TFormatSettings format = MakeDisplayFormat(QLocale(locale));
    QCOMPARE(QString(format.DecimalSeparator), separator);
    // FormatFixed2 writes two decimals with the display separator.
    QCOMPARE(FormatFixed2(25.03, format), written);
    // The number written must read back as the same value with the same format.
    QCOMPARE(ParseNumber(written, format), 25.03);
    // Numbers exchanged with the bath keep the point.
    QCOMPARE(QString(MakeValueFormat(QLocale(locale)).DecimalSeparator), QStringLiteral("."));
}

// Files written before that fault was mended hold U+066B in their rows.
void TestRecordFile::rowsWrittenWithTheArabicDecimalSeparatorRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("series1");
    QTest::addColumn<QString>("series3");
    QTest::addColumn<QString>("lastLine");

    // Rows written with U+066B, including a negative value, a NAN and 100.00.
    const QString current = QStringLiteral(">05/03/2024 10:15:00\r\n1;00:00:02; 25\u066B03; 24\u066B87; 12\u066B50\r\n"
                                           "1;00:00:04; -0\u066B50; NAN; 100\u066B00\r\n");
    QTest::newRow("current version, point system")
        << current << "." << "25.03 -0.5" << "12.5 100" << "1;00:00:04; -0.50; NAN; 100.00";
    QTest::newRow("current version, comma system")
        << current << "," << "25.03 -0.5" << "12.5 100" << "1;00:00:04; -0,50; NAN; 100,00";
    // A previous-version row with U+066B; it is shown as a day-1 row with "1; " in front and
    // points.
    const QString previous = QStringLiteral("10:00:00; 25\u066B03; 24\u066B87; 12\u066B50\r\n");
    QTest::newRow("previous version, point system")
        << previous << "." << "25.03" << "12.5" << "1; 10:00:00; 25.03; 24.87; 12.50";
}

void TestRecordFile::rowsWrittenWithTheArabicDecimalSeparatorRead()
{
    QFETCH(QString, file);
    QFETCH(QString, display);
    QFETCH(QString, series1);
    QFETCH(QString, series3);
    QFETCH(QString, lastLine);
    // Bytes are parsed directly, without a file; the display argument picks the system.
    const TRecordFileContent content = ParseRecordBytes(file.toUtf8(), displayWith(display.toLatin1().at(0)));
    QCOMPARE(ys(content.series[0]), series1);
    QCOMPARE(ys(content.series[2]), series3);
    // The table's last line shows the values with the system's separator in place of U+066B.
    QCOMPARE(lines(content).constLast(), lastLine);
}

// Qt's start-up sets the C library's locale from the user's, and printf then
// writes the locale's decimal point: U+066B (two bytes) for fa_IR. A record's
// numbers must not depend on it. The test makes such a locale with localedef.
void TestRecordFile::numbersAreWrittenWhateverTheCLibrarysLocale()
{
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    // Without localedef no locale with U+066B can be made, so the test is skipped.
    if (localedef.isEmpty())
        QSKIP("localedef is not installed");
    QTemporaryDir locales;
    QFile definition(locales.filePath(QStringLiteral("arabic-point")));
    QVERIFY(definition.open(QIODevice::WriteOnly));
    // LC_CTYPE is copied from POSIX, and LC_NUMERIC has U+066B as decimal point, no thousands
    // separator and no grouping.
    definition.write("LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                     "LC_NUMERIC\ndecimal_point \"<U066B>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
    definition.close();
    QProcess make;
    // -c writes the locale despite warnings, -i names the definition, -f the UTF-8 charmap; the
    // output goes into the temporary folder.
    make.start(localedef, {QStringLiteral("-c"), QStringLiteral("-i"), definition.fileName(), QStringLiteral("-f"),
                           QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("xx_ARABICPOINT.UTF-8"))});
    QVERIFY(make.waitForFinished());

    // LOCPATH and the LC_NUMERIC locale are saved so that both can be put back before any check
    // runs.
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    const std::string oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // LOCPATH makes the C library look for locales in the temporary folder.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    // setlocale returns null when the locale could not be loaded; the result is only acted on
    // after everything is restored.
    const bool set = std::setlocale(LC_NUMERIC, "xx_ARABICPOINT.UTF-8") != nullptr;
    char printed[32] = {};
    // printf's output shows the C library really writes U+066B under this locale.
    std::snprintf(printed, sizeof printed, "%.2f", 25.03);
    const TFormatSettings point = displayWith('.');
    const TFormatSettings comma = displayWith(',');
    // All three numbers are formatted while the locale is set, before it is put back.
    const QString fixedPoint = FormatFixed2(25.03, point);
    const QString fixedComma = FormatFixed2(-1234.5, comma);
    const QString general = FormatGeneral8(1.5e9, point);
    // Restored before any QCOMPARE, since a failing one returns from the test and would leave the
    // locale and LOCPATH set for the tests after it.
    std::setlocale(LC_NUMERIC, oldNumeric.c_str());
    if (oldLocPath.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", oldLocPath);

    if (!set)
        QSKIP("the C library took no locale made by localedef");
    QCOMPARE(QString::fromUtf8(printed), QStringLiteral("25\u066B03")); // the fault's cause is there
    QCOMPARE(fixedPoint, QStringLiteral("25.03"));
    QCOMPARE(fixedComma, QStringLiteral("-1234,50"));
    // FormatGeneral8 writes 1.5e9 as "1.5E+9" with a point, whatever the C library's locale.
    QCOMPARE(general, QStringLiteral("1.5E+9"));
}

void TestRecordFile::longRecordKeepsCountingDays()
{
    const TRecordFileContent content = ReadRecordFile(TestDataPath("record_longer_than_a_month.csv"), displayWith('.'));

    // The record starts on 30 January at 22:00, so days count from 1 January.
    QCOMPARE(text(content.recStart), QStringLiteral("2024-01-30 22:00:00"));
    QCOMPARE(text(content.timeBase), QStringLiteral("2024-01-01 00:00:00"));
    // Days past 31 carry the times into February without a new marker.
    QCOMPARE(xs(content.series[0]), QStringLiteral("2024-01-01 00:00:02|2024-01-31 23:59:59|"
                                                   "2024-02-01 00:00:01|2024-02-14 12:30:00"));
    // The times keep rising across the month's end.
    QVERIFY(std::is_sorted(content.series[0].x.begin(), content.series[0].x.end()));
}

void TestRecordFile::dayCountsFromTheMarkersMonth_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("x");
    QTest::newRow("March marker") << "record_march.csv" << "2023-03-03 12:00:00";
    QTest::newRow("February marker") << "record_february.csv" << "2023-02-03 12:00:00";
}

void TestRecordFile::dayCountsFromTheMarkersMonth()
{
    QFETCH(QString, file);
    QFETCH(QString, x);
    const TRecordFileContent content = ReadRecordFile(TestDataPath(file), displayWith('.'));

    // The same day and time number lands in March or February depending on the marker's month.
    QCOMPARE(xs(content.series[0]), x);
    QCOMPARE(xs(content.series[1]), x);
    QCOMPARE(ys(content.series[0]), QStringLiteral("25"));
    QCOMPARE(ys(content.series[1]), QStringLiteral("26"));
    // The row holds two values, so series 2 gets no point.
    QVERIFY(content.series[2].x.isEmpty());
}

void TestRecordFile::markerWithAppendedValueStillStartsTheRecord()
{
    // A T(ext) reading that arrives between the click on Record and the first
    // T(int) reading is appended to the marker line; the file must still open.
    const TRecordFileContent content =
        ParseRecordBytes(">05/03/2024 10:15:00; 24.87\r\n1;00:00:02; 25.03; 24.90\r\n", displayWith('.'));
    // The marker line's appended value does not stop it giving the record's start.
    QCOMPARE(text(content.recStart), QStringLiteral("2024-03-05 10:15:00"));
    // The value on the marker line gives no point; the row below gives each series one.
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03"));
    QCOMPARE(ys(content.series[1]), QStringLiteral("24.9"));
}

void TestRecordFile::valuesReadAsParseNumberReadsThem_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("display");

    // 26 values covering signs, exponents, hexadecimal, infinity, NaN, overflow, a long number, an
    // Arabic-Indic digit and trailing junk.
    const char* values[] = {"25.03", "25,03", "-3.5", "+5", "-0", "1.", ".5", "007", "1e3", "1E-2", "1e", "1.2.3",
                            "1,2,3", "--1", "5-", "0x1A", "-INF", "Inf", "1inf", "nan", "-nan", "1e400", "-1e400",
                            "123456789012345678901234567890123456.5", "٣", "25.03x"};
    // Every value is read on both systems: 26 × 2 = 52 rows.
    for (const char* display : {".", ","}) {
        for (const char* value : values)
            QTest::addRow("%s with %s", value, display) << QString::fromUtf8(value) << QString::fromLatin1(display);
    }
}

void TestRecordFile::valuesReadAsParseNumberReadsThem()
{
    QFETCH(QString, value);
    QFETCH(QString, display);
    const TFormatSettings format = displayWith(display.toLatin1().at(0));
    // The first row settles the file's separator as the system's, so the value
    // reaches the number reader as it stands.
    const QString text = QStringLiteral(">05/03/2024 10:15:00\r\n1;00:00:01; 0") + format.DecimalSeparator +
                         QStringLiteral("5\r\n1;00:00:02; ") + value + QStringLiteral("\r\n");
    const TRecordFileContent content = ParseRecordBytes(text.toUtf8(), format);

    // Every row adds a point, even when its value does not read: NaN is still a point.
    QCOMPARE(content.series[0].y.size(), 2);
    // Comparing the text at 17 significant digits tells any two different doubles apart, lets NaN
    // match NaN and keeps the sign of zero.
    QCOMPARE(QString::number(content.series[0].y[1], 'g', 17),
             QString::number(ParseNumber(value, format), 'g', 17));
}

void TestRecordFile::progressFollowsTheLines()
{
    QByteArray bytes(">05/03/2024 10:15:00\r\n");
    // 10000 rows and the marker make 10001 lines, the count every progress call must report.
    const int rows = 10000;
    for (int i = 0; i < rows; ++i)
        bytes += "1;00:00:02; 25.03\r\n";
    std::vector<std::pair<qsizetype, qsizetype>> calls;
    // The callback gets the line reached and the line count.
    const TRecordFileContent content = ParseRecordBytes(
        bytes, displayWith('.'), [&calls](qsizetype line, qsizetype count) { calls.emplace_back(line, count); });

    QCOMPARE(content.series[0].x.size(), rows);
    QVERIFY(!calls.empty());
    // Progress is reported a few times, not once per line, so a long file is not slowed by it.
    QVERIFY(calls.size() < 10); // a few calls, not one per line
    for (size_t i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i].second, qsizetype(rows + 1));
        if (i > 0)
            QVERIFY(calls[i].first > calls[i - 1].first);
    }
    QCOMPARE(calls.back().first, qsizetype(rows));
}

void TestRecordFile::unreadableFileRaisesAnError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("no permission") << "no permission";
}

void TestRecordFile::unreadableFileRaisesAnError()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("record.csv"));
    if (kind == QLatin1String("folder")) {
        // A folder with the file's name: opening it as a file fails.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("record.csv")));
    } else if (kind == QLatin1String("no permission")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(">05/03/2024 10:15:00\r\n");
        file.close();
        // The file can only be written by its owner, not read.
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        // When the file still opens, as for root, permissions cannot stop reading, so the case
        // cannot be tested.
        if (file.open(QIODevice::ReadOnly))
            QSKIP("Running as root: permissions do not stop reading");
    }

    try {
        ReadRecordFile(path, displayWith('.'));
        // Reached only if ReadRecordFile returned without raising.
        QFAIL("no error raised");
    } catch (const EAppError& error) {
        // The message names the path as the system writes it, with native separators.
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(path)), qPrintable(error.message()));
        // More than 20 characters beyond the path show that the message also gives a reason.
        QVERIFY2(error.message().size() > path.size() + 20, qPrintable(error.message())); // with a reason
    }
}

void TestRecordFile::damagedFilesReadWithoutHarm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lineCount");      // lines of the table
    QTest::addColumn<QString>("internal");   // values of series 1
    QTest::addColumn<bool>("previousVersion");

    const QByteArray marker(">05/03/2024 10:15:00\r\n");
    const QByteArray row("1;00:00:02; 25.03; 24.87; 12.50\r\n");
    // Without a ">" a file reads as the previous version: a start marker is put above.
    QTest::newRow("empty") << QByteArray() << 1 << "" << true;
    // sizeof counts the literal's terminating zero, so subtracting 1 keeps all the bytes, zero
    // bytes included, and nothing more.
    static constexpr char kBinary[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0>\xff\xd8";
    // The binary file is not a previous-version one, and its four lines give no points.
    QTest::newRow("binary") << QByteArray(kBinary, sizeof kBinary - 1) << 4 << "" << false;
    // A last line without its line end is cut short (by a crash, or a
    // recorder still writing it): its "25.1" may have been "25.13".
    QTest::newRow("truncated mid-row") << marker + row + "1;00:00:04; 25.1" << 3 << "25.03" << false;
    QTest::newRow("truncated in the time") << marker + row + "1;00:0" << 3 << "25.03" << false;
    // Read as 8-bit text: zero bytes in every line, and no line that reads.
    QByteArray utf16;
    // Each byte is followed by a zero byte: UTF-16 little-endian text without a byte-order mark.
    for (const char c : marker + row)
        utf16 += QByteArray(1, c) + '\0';
    QTest::newRow("UTF-16 without a mark") << utf16 << 5 << "" << false;
}

void TestRecordFile::damagedFilesReadWithoutHarm()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lineCount);
    QFETCH(QString, internal);
    QFETCH(bool, previousVersion);
    // The clock is pinned because the empty file reads as the previous version, and its marker
    // takes the current time.
    SetClockForTesting([] { return QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15)); });

    // The same bytes must give the same lines and points on both systems.
    for (const char separator : {'.', ','}) {
        const TRecordFileContent content = ParseRecordBytes(bytes, displayWith(separator));
        QCOMPARE(content.previousVersion, previousVersion);
        QCOMPARE(content.lineCount(), qsizetype(lineCount));
        // Whatever the bytes, the line buffer stays valid UTF-8.
        QVERIFY(QByteArrayView(content.lineBuffer).isValidUtf8());
        QVERIFY(sameSizes(content));
        QCOMPARE(ys(content.series[0]), internal);
    }
}

void TestRecordFile::aLastLineWithoutItsEndAddsNothing_data()
{
    // A recorder appends each line with its end in one write; a last line
    // without its end is being written, or was cut short by a crash.
    // Such a row is shown with a ">" after it, which keeps it from reading as a
    // row once it is saved with a line end.
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("a row cut in its values") << QByteArray("1;00:00:04; 25.1") << QByteArray("1;00:00:04; 25.1>");
    QTest::newRow("a row that looks whole") << QByteArray("1;00:00:04; 25.10; 24.90; 13.00")
                                            << QByteArray("1;00:00:04; 25.10; 24.90; 13.00>");
    QTest::newRow("a row not as the program writes it") << QByteArray("1; 0:00:04;25.1;24.9")
                                                        << QByteArray("1; 0:00:04;25.1;24.9>");
    QTest::newRow("a row in quotes") << QByteArray("\"1\";\"00:00:04\";\"25.1")
                                     << QByteArray("\"1\";\"00:00:04\";\"25.1>");
    // A row cut in its time does not read as a row, so it is shown unchanged, without the ">".
    QTest::newRow("a row cut in its time") << QByteArray("1;00:0") << QByteArray("1;00:0");
    QTest::newRow("an event line") << QByteArray("!05/03/2024 10:15:06 Step 2 of 2 ramp to 20.00 °C")
                                   << QByteArray("!05/03/2024 10:15:06 Step 2 of 2 ramp to 20.00 °C");
    QTest::newRow("a start marker") << QByteArray(">05/03/2024 11:00:00") << QByteArray(">05/03/2024 11:00:00");
    QTest::newRow("a note") << QByteArray("calibrated") << QByteArray("calibrated");
}

void TestRecordFile::aLastLineWithoutItsEndAddsNothing()
{
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, shown);
    const QByteArray head(">05/03/2024 10:15:00\r\n"
                          "!05/03/2024 10:15:00 Step 1 of 2 ramp to 30.00 °C at 0.50 °C/min\r\n"
                          "1;00:00:02; 25.03; 24.87; 12.50\r\n");
    // 16-byte pieces over 3 threads make piece borders fall inside lines, so the cut last line is
    // handled wherever a piece ends.
    TRecordParseTuning pieces;
    pieces.pieceBytes = 16;
    pieces.threads = 3;
    TRecordParseTuning plain = pieces;
    plain.threads = 1;
    // plain uses one thread and no row shortcut; all three tunings must give the same result.
    plain.rowShortcut = false;
    const TRecordFileContent before = ParseRecordBytes(head, displayWith('.'));
    for (const TRecordParseTuning& tuning : {TRecordParseTuning(), pieces, plain}) {
        const TRecordFileContent cut = ParseRecordBytes(head + last, displayWith('.'), {}, tuning);
        // The cut line is added to the table as shown, and before's points stay the same.
        QCOMPARE(lines(cut), lines(before) << QString::fromUtf8(shown));
        QVERIFY(sameSizes(cut));
        for (size_t s = 0; s < cut.series.size(); ++s) {
            QCOMPARE(xs(cut.series[s]), xs(before.series[s]));
            QCOMPARE(ys(cut.series[s]), ys(before.series[s]));
        }
        // A step start on the cut last line gives no step mark.
        QCOMPARE(cut.stepMarks.size(), before.stepMarks.size());
        // The last run of rows must end before the table's last line, so the unended line is in no
        // run.
        QVERIFY(cut.rowRuns.empty() || cut.rowRuns.back().firstLine + cut.rowRuns.back().lines <= cut.lineCount() - 1);
    }
    // Ended, the same line reads as any other.
    const TRecordFileContent ended = ParseRecordBytes(head + last + "\r\n", displayWith('.'));
    // A line that the reader marks with ">" is a row: once ended it gives one more point.
    if (shown != last)
        QCOMPARE(ended.series[0].y.size(), before.series[0].y.size() + 1);
    // The event line without its end gave no mark, but ended it gives one more step mark.
    if (last.startsWith('!'))
        QCOMPARE(ended.stepMarks.size(), before.stepMarks.size() + 1);
    // Saved as shown and opened again: still no point, the line as it was shown.
    const TRecordFileContent reopened = ParseRecordBytes(head + shown + "\r\n", displayWith('.'));
    QCOMPARE(lines(reopened), lines(before) << QString::fromUtf8(shown));
    QCOMPARE(xs(reopened.series[0]), xs(before.series[0]));
}

void TestRecordFile::fileWithAnEnormousLineIsRefused_data()
{
    QTest::addColumn<QByteArray>("head");  // the file's first bytes
    QTest::addColumn<qint64>("size");      // the whole file, zero bytes after the head
    QTest::addColumn<bool>("refused");

    const QByteArray rows(">05/03/2024 10:15:00\r\n1;00:00:02; 25.03\r\n");
    // Sparse: a gigabyte on disk costs nothing, and the reader stops long before its end.
    QTest::newRow("one line of a gigabyte") << QByteArray() << (qint64(1) << 30) << true;
    // One byte over the limit on a line after good rows: the whole file is refused.
    QTest::newRow("a long line after rows") << rows + QByteArray(kMaxRecordLineLength + 1, 'x') + "\r\n" << qint64(0)
                                            << true;
    // A line of exactly the limit is read, and the rows around it give two points, 25.03 and
    // 25.03.
    QTest::newRow("a line just within the limit")
        << rows + QByteArray(kMaxRecordLineLength, 'x') + "\r\n" + rows << qint64(0) << false;
    // Within the limit as UTF-16, beyond it once decoded to UTF-8 (3 bytes a character).
    QByteArray wide("\xff\xfe");
    // Each character is 2 bytes in UTF-16 and 3 in UTF-8; with the 65536 bytes the message names,
    // 32668 characters are 65336 bytes as read but 98004 once decoded.
    for (int i = 0; i < kMaxRecordLineLength / 2 - 100; ++i)
        wide += "\x2d\x4e"; // U+4E2D
    QTest::newRow("UTF-16 that grows when decoded") << wide << qint64(0) << true;
}

void TestRecordFile::fileWithAnEnormousLineIsRefused()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(head), head.size());
    // resize fills with zero bytes; on most file systems it makes a sparse file, so the gigabyte
    // case costs little disk.
    if (size > 0)
        QVERIFY(file.resize(size));
    file.close();

    try {
        const TRecordFileContent content = ReadRecordFile(path, displayWith('.'));
        // A refusal is expected to come from ReadRecordFile; a file that reads must give both
        // rows.
        QVERIFY2(!refused, "not refused");
        QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.03"));
    } catch (const EAppError& error) {
        QVERIFY2(refused, qPrintable(error.message()));
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(path)), qPrintable(error.message()));
        // The message names the limit, which tells the user why the file was not opened.
        QVERIFY2(error.message().contains(QStringLiteral("longer than 65536 bytes")), qPrintable(error.message()));
    }
    // Bytes already in memory are held to the same limit.
    if (size == 0) {
        bool parseRefused = false;
        try {
            ParseRecordBytes(head, displayWith('.'));
        } catch (const EAppError&) {
            parseRefused = true;
        }
        QCOMPARE(parseRefused, refused);
    }
}

void TestRecordFile::eventLineWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("point"); // the words in a record with "."
    QTest::addColumn<QString>("comma"); // and with ","

    QTest::newRow("no separator") << "Resumed" << "Resumed" << "Resumed";
    // A separator between digits is written as the record's separator.
    QTest::newRow("a number with a point") << "Setpoint 35.00 °C" << "Setpoint 35.00 °C" << "Setpoint 35,00 °C";
    QTest::newRow("a number with a comma") << "Уставка 35,00 °C" << "Уставка 35.00 °C" << "Уставка 35,00 °C";
    QTest::newRow("a negative number") << "Step 1 of 2 jump to -5.50 °C" << "Step 1 of 2 jump to -5.50 °C"
                                       << "Step 1 of 2 jump to -5,50 °C";
    // A comma after a word is dropped, in both kinds of record.
    QTest::newRow("a list") << "The bath reports an alarm: overheat, low level"
                            << "The bath reports an alarm: overheat low level"
                            << "The bath reports an alarm: overheat low level";
    QTest::newRow("sentences") << "Invalid request. Status code 7." << "Invalid request Status code 7"
                               << "Invalid request Status code 7";
    // A separator at either end of a number is dropped: ".5" becomes "5" and "5." becomes "5";
    // only a separator between digits is kept.
    QTest::newRow("a separator at either end") << ".5 and 5." << "5 and 5" << "5 and 5";
    // CRLF turns into two blanks and a tab into one, so an event line stays on one line of the
    // file.
    QTest::newRow("line ends and tabs") << "No space\r\nleft\ton device" << "No space  left on device"
                                        << "No space  left on device";
    QTest::newRow("empty") << "" << "" << "";
}

void TestRecordFile::eventLineWords()
{
    QFETCH(QString, text);
    QFETCH(QString, point);
    QFETCH(QString, comma);
    QCOMPARE(EventLineWords(text, u'.'), point);
    QCOMPARE(EventLineWords(text, u','), comma);
    // As an event line writes them, with the record's separator.
    const TDateTime moment = at(2024, 3, 5, 10, 15, 7);
    // FormatEventLine writes "!", the date and time, a blank and the words for the given system.
    QCOMPARE(FormatEventLine(moment, text, displayWith('.')), "!05/03/2024 10:15:07 " + point);
    QCOMPARE(FormatEventLine(moment, text, displayWith(',')), "!05/03/2024 10:15:07 " + comma);
}

void TestRecordFile::eventLineLanguage_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("language"); // "en", "ru", or empty: none told

    QTest::newRow("a step") << "!05/03/2024 10:15:07 Step 1 of 2 jump to 30.00 °C" << "en";
    QTest::newRow("a step in Russian") << "!05/03/2024 10:15:07 Шаг 1 из 2 переход на 30,00 °C" << "ru";
    // The first word with letters decides: English here, though Cyrillic follows.
    QTest::newRow("the bath") << "!05/03/2024 10:15:07 Bath VB-0001 Термостат connected directly" << "en";
    QTest::newRow("the bath in Russian") << "!05/03/2024 10:15:07 Термостат VB-0001 Kelmora подключён напрямую"
                                         << "ru";
    QTest::newRow("an alarm") << "!05/03/2024 10:15:07 Тревога: снята: Нет показаний" << "ru";
    // A date whose '/' became ',' still lets the line be read as an event line.
    QTest::newRow("a date with commas") << "!05,03,2024 10:15:07 Resumed" << "en";
    // A text without any letter tells no language.
    QTest::newRow("no letter") << "!05/03/2024 10:15:07 12 °" << "";
    QTest::newRow("no text") << "!05/03/2024 10:15:07" << "";
    QTest::newRow("a marker") << ">05/03/2024 10:15:07" << "";
    // Markers and rows are no event lines and tell nothing.
    QTest::newRow("a row") << "1;00:00:02; NAN" << "";
}

void TestRecordFile::eventLineLanguage()
{
    QFETCH(QString, line);
    QFETCH(QString, language);
    const QByteArray utf8 = line.toUtf8();
    const std::optional<TTextLanguage> told = EventLineLanguage(std::string_view(utf8.constData(), size_t(utf8.size())));
    // Any language other than Russian reads "en".
    QCOMPARE(!told ? QString() : *told == TTextLanguage::Russian ? QStringLiteral("ru") : QStringLiteral("en"), language);
}

void TestRecordFile::theFirstEventLineTellsTheRecordsLanguage_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("language"); // "en", "ru", or empty: none told

    const QString marker = QStringLiteral(">05/03/2024 10:15:00");
    const QString row = QStringLiteral("1;00:00:02; 25.03; 24.87; 12.50");
    QTest::newRow("English above the rows")
        << QStringList{marker, "!05/03/2024 10:15:00 Bath VB-0001 Kelmora connected directly", row} << "en";
    QTest::newRow("Russian above the rows")
        << QStringList{marker, "!05/03/2024 10:15:00 Термостат VB-0001 Kelmora подключён напрямую", row} << "ru";
    // The first event line with a letter gives the record's language, even though later lines use
    // another.
    QTest::newRow("the first decides") << QStringList{marker, row, "!05/03/2024 10:16:00 Шаг 1 из 1 переход на 30.00 °C",
                                                      "!05/03/2024 10:17:00 Resumed"}
                                       << "ru";
    QTest::newRow("a line without a letter passed over")
        << QStringList{marker, "!05/03/2024 10:15:00 12", row, "!05/03/2024 10:17:00 Resumed"} << "en";
    QTest::newRow("no event line") << QStringList{marker, row} << "";
    // A previous-version record tells no language.
    QTest::newRow("a previous-version record") << QStringList{"10:00:00; 25.03"} << "";
}

void TestRecordFile::theFirstEventLineTellsTheRecordsLanguage()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, language);
    // Lines joined with CRLF and ended with one more, as the recorder writes them.
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    const TRecordFileContent content = ParseRecordBytes(bytes, displayWith('.'));
    const std::optional<TTextLanguage> told = content.eventLanguage;
    QCOMPARE(!told ? QString() : *told == TTextLanguage::Russian ? QStringLiteral("ru") : QStringLiteral("en"), language);
    // Every row gives its point; the event lines give none.
    const auto rows = std::count_if(lines.begin(), lines.end(),
                                    [](const QString& line) { return !line.startsWith(u'>') && !line.startsWith(u'!'); });
    QCOMPARE(content.series[0].y.size(), qsizetype(rows));
}

// ---- Writing ----

void TestRecordFile::roundTrip_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("point") << "." << ".";
    QTest::newRow("comma") << "," << ",";
    // Read with the other separator, the values must stay the same, while the table shows the
    // reader's separator.
    QTest::newRow("written with a point, read with a comma") << "." << ",";
    QTest::newRow("written with a comma, read with a point") << "," << ".";
}

void TestRecordFile::roundTrip()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    const TFormatSettings writeFormat = displayWith(written.toLatin1().at(0));
    const TFormatSettings readFormat = displayWith(read.toLatin1().at(0));

    // A record as the intake writes it: two recordings, the second running past
    // the end of the month it started in, rows of one to three values.
    const TDateTime monthStart = at(2024, 1, 1);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double seconds;
        std::vector<double> values;
    };
    // 6.7 s tests a part of a second, 86399 the last second of day 1, and 40 × 86400 + 5 s day 41
    // at 00:00:05, which is 10 February.
    const std::vector<Row> rows = {
        {2, {25.03, 24.87, 12.5}},     {4, {-3.5, 0, 100}},     {6.7, {25.1}},
        {8, {1234567.89, -0.01}},      {10, {nan, inf, 7.25}},  {86399, {26, 25, 50}},
        {40 * 86400.0 + 5, {27.5, 26.25, 49.75}}, {40 * 86400.0 + 7, {27.75}},
    };
    TRecordLines table;
    table.append(FormatStartMarker(at(2024, 1, 30, 22, 0, 0), writeFormat));
    std::array<QStringList, kRecordSeriesCount> expectedX;
    std::array<QStringList, kRecordSeriesCount> expectedY;
    for (size_t r = 0; r < rows.size(); ++r) {
        // A second marker, on 1 March, comes before the seventh row; the rows after it still count
        // days from 1 January.
        if (r == 6)
            table.append(FormatStartMarker(at(2024, 3, 1, 8, 0, 0), writeFormat));
        // x is the month start plus a fraction of days, as the recorder makes it.
        const TDateTime x = monthStart + rows[r].seconds / kSecondsPerDay;
        QString line = FormatRowTime(x, monthStart, writeFormat);
        for (size_t k = 0; k < rows[r].values.size(); ++k) {
            const QString value = FormatFixed2(rows[r].values[k], writeFormat);
            line += QStringLiteral("; ") + value;
            // Read back at the second the row names, with the value it shows.
            expectedX[k] << text(monthStart + std::floor(rows[r].seconds) / kSecondsPerDay);
            // The expected value is what ParseNumber gives for the written text, so 1234567.89
            // stays two-decimal and NaN and infinity read as they were written.
            expectedY[k] << QString::number(ParseNumber(value, writeFormat), 'g', 10);
        }
        table.append(line);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    WriteRecordFile(path, table);
    const TRecordFileContent content = ReadRecordFile(path, readFormat);

    QStringList expectedLines;
    for (qsizetype i = 0; i < table.count(); ++i)
        expectedLines << table.line(i).replace(writeFormat.DecimalSeparator, readFormat.DecimalSeparator);
    QCOMPARE(lines(content), expectedLines);
    QCOMPARE(text(content.recStart), QStringLiteral("2024-01-30 22:00:00"));
    for (size_t s = 0; s < content.series.size(); ++s) {
        QCOMPARE(xs(content.series[s]), expectedX[s].join(u'|'));
        QCOMPARE(ys(content.series[s]), expectedY[s].join(u' '));
    }
}

void TestRecordFile::writtenFileHasCrLfAndNoByteOrderMark()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    TRecordLines table;
    table.append(QStringLiteral(">05/03/2024 10:15:00"));
    table.append(QStringLiteral("Термостат"));
    // An empty line is written as CRLF alone.
    table.append(QString());
    WriteRecordFile(path, table);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Text goes out as UTF-8 without a byte-order mark, each line ended by CRLF, the last
    // included.
    QCOMPARE(file.readAll(), QByteArray(">05/03/2024 10:15:00\r\nТермостат\r\n\r\n"));
    file.close();

    // Writing an empty table leaves a file of 0 bytes, not one line end.
    WriteRecordFile(path, TRecordLines());
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void TestRecordFile::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("onto a folder") << "folder";
    QTest::newRow("into a read-only folder") << "read-only folder";
    QTest::newRow("into a missing folder") << "missing folder";
}

void TestRecordFile::failedWriteKeepsTheEarlierFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QByteArray earlier(">01/01/2024 00:00:00\r\n1;00:00:02; 1.00\r\n");
    QString path = dir.filePath(QStringLiteral("record.csv"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("record.csv")));
    } else if (kind == QLatin1String("missing folder")) {
        // The file's folder does not exist, so nothing can be created there.
        path = dir.filePath(QStringLiteral("gone/record.csv"));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
        file.close();
        // The folder can be read and entered but not written to, so no new file can be made in it.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (!PermissionsApply(dir.path())) {
            // Writing is given back before skipping, so the temporary folder can still be removed.
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("Running as root: permissions do not stop writing");
        }
    }

    TRecordLines table;
    table.append(QStringLiteral(">05/03/2024 10:15:00"));
    bool raised = false;
    try {
        WriteRecordFile(path, table);
    } catch (const EAppError& error) {
        raised = true;
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(path)), qPrintable(error.message()));
    }
    // Writing is given back before the check, since a failing QVERIFY returns at once and
    // QTemporaryDir must still be able to remove the folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(raised);

    if (kind == QLatin1String("folder")) {
        // The folder keeps its place: the write did not replace it.
        QVERIFY(QFileInfo(path).isDir());
    } else if (kind == QLatin1String("read-only folder")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        // Only the earlier file is left in the folder, hidden files included, with its bytes
        // unchanged.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"record.csv"});
    }
}

// ---- Event lines ----

void TestRecordFile::stepStartNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("step"); // 0: no step start

    // The step's number comes before "of"; the text after the count is not needed.
    QTest::newRow("ramp") << "Step 2 of 5 ramp to 25.50 °C at 0.50 °C/min" << 2;
    QTest::newRow("jump") << "Step 1 of 1 jump to 30,00 °C" << 1;
    QTest::newRow("ramp, Russian") << "Шаг 3 из 5 до 25,50 °C со скоростью 0,50 °C/мин" << 3;
    QTest::newRow("jump, Russian") << "Шаг 12 из 99 переход на -5.00 °C" << 12;
    QTest::newRow("last of many") << "Step 99 of 99 jump to 0.00 °C" << 99;
    QTest::newRow("nothing after the count") << "Step 4 of 7" << 4;
    QTest::newRow("paused") << "Paused the bath is off" << 0;
    // The step words must open the text: "Paused" in front gives no step.
    QTest::newRow("paused on step words") << "Paused Step 1 of 2" << 0;
    QTest::newRow("resumed") << "Resumed" << 0;
    QTest::newRow("stopped, Russian") << "Остановлено" << 0;
    QTest::newRow("failed") << "Failed no readings" << 0;
    QTest::newRow("finished, Russian") << "Завершено" << 0;
    // Step 0 and a step after the last of the count give no step start.
    QTest::newRow("step 0") << "Step 0 of 3 jump to 20.00 °C" << 0;
    QTest::newRow("step after the last") << "Step 4 of 3 jump to 20.00 °C" << 0;
    QTest::newRow("no count") << "Step 1 jump to 20.00 °C" << 0;
    QTest::newRow("count cut short") << "Step 1 of" << 0;
    QTest::newRow("letters after the count") << "Step 1 of 3x" << 0;
    QTest::newRow("sign") << "Step -1 of 3" << 0;
    QTest::newRow("lower case") << "step 1 of 3" << 0;
    QTest::newRow("leading blank") << " Step 1 of 3" << 0;
    QTest::newRow("two blanks") << "Step  1 of 3" << 0;
    QTest::newRow("languages mixed") << "Step 1 из 3" << 0;
    // Numbers as long as 123456 are refused, while 99 of 99 is accepted.
    QTest::newRow("huge number") << "Step 123456 of 123456" << 0;
    QTest::newRow("a row") << "1;00:00:02; 25.03" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestRecordFile::stepStartNumber()
{
    QFETCH(QString, text);
    QFETCH(int, step);
    // The QString and the UTF-8 form must give the same step, 0 standing for none.
    QCOMPARE(StepStartNumber(text).value_or(0), step);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(StepStartNumber(std::string_view(utf8.constData(), size_t(utf8.size()))).value_or(0), step);
}

void TestRecordFile::eventLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("time"); // "none": not an event line
    QTest::addColumn<QString>("text");

    QTest::newRow("as written") << "!05/03/2024 10:15:07 Step 1 of 2 jump to 30.00 °C" << "2024-03-05 10:15:07"
                                << "Step 1 of 2 jump to 30.00 °C";
    QTest::newRow("Russian") << "!31/12/2024 23:59:59 Пауза термостат выключен" << "2024-12-31 23:59:59"
                             << "Пауза термостат выключен";
    // A date whose '/' became ',' still reads, and its time is kept.
    QTest::newRow("date separator turned into a comma") << "!05,03,2024 10:15:07 Resumed" << "2024-03-05 10:15:07"
                                                        << "Resumed";
    QTest::newRow("without text") << "!05/03/2024 10:15:07" << "2024-03-05 10:15:07" << "";
    QTest::newRow("text with ; and >") << "!05/03/2024 10:15:07 a; b > c" << "2024-03-05 10:15:07"
                                       << "a; b > c";
    QTest::newRow("a marker") << ">05/03/2024 10:15:07" << "none" << "";
    QTest::newRow("a row") << "1;00:00:02; 25.03" << "none" << "";
    // A date without a time is no event line, even with text after it.
    QTest::newRow("date only") << "!05/03/2024 Resumed" << "none" << "";
    QTest::newRow("date and blank") << "!05/03/2024 " << "none" << "";
    // No blank is allowed between "!" and the date.
    QTest::newRow("blank after !") << "! 05/03/2024 10:15:07 Resumed" << "none" << "";
    QTest::newRow("bad date") << "!31/02/2024 10:15:07 Resumed" << "none" << "";
    QTest::newRow("bad time") << "!05/03/2024 10:75:07 Resumed" << "none" << "";
    QTest::newRow("! alone") << "!" << "none" << "";
    QTest::newRow("junk") << "!Step 1 of 2" << "none" << "";
}

void TestRecordFile::eventLine()
{
    QFETCH(QString, line);
    QFETCH(QString, time);
    QFETCH(QString, text);
    const QByteArray utf8 = line.toUtf8();
    const std::optional<TEventLine> event =
        ParseEventLine(std::string_view(utf8.constData(), size_t(utf8.size())), displayWith('.'));
    // ::text reaches the helper, since the fetched QString named text hides it here.
    QCOMPARE(event ? ::text(event->wallClock) : QStringLiteral("none"), time);
    if (event)
        QCOMPARE(QString::fromUtf8(event->text.data(), qsizetype(event->text.size())), text);
    // The line formatted back from its time and text must match the original, a ',' date written
    // back with '/'.
    if (event && !text.isEmpty())
        QCOMPARE(FormatEventLine(event->wallClock, text, displayWith('.')), line.replace(u',', u'/'));
}

// Older readers skip a line that does not read as a row; so does this one,
// keeping it in the table.
void TestRecordFile::eventLinesAreKeptAndSkippedForThePlot()
{
    // An event line holding text like a row gives no point, and "!" in front of a row makes it no
    // row.
    const QStringList file{">05/03/2024 10:15:00",
                           "!05/03/2024 10:15:00 Step 1 of 2 ramp to 30.00 °C at 0.50 °C/min",
                           "1;00:00:02; 25.03; 24.87; 12.50",
                           "!05/03/2024 10:15:03 Paused 1;00:00:03; 99.00",
                           "!1;00:00:04; 99.00",
                           "1;00:00:05; 25.10; 24.90; 13.00",
                           "!05/03/2024 10:15:06 Шаг 2 из 2 переход на 20.00 °C"};
    const TRecordFileContent content =
        ParseRecordBytes((file.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), displayWith('.'));

    QVERIFY(!content.previousVersion);
    QCOMPARE(lines(content), file);
    QCOMPARE(text(content.recStart), QStringLiteral("2024-03-05 10:15:00"));
    QCOMPARE(xs(content.series[0]), QStringLiteral("2024-03-01 00:00:02|2024-03-01 00:00:05"));
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1"));
    QCOMPARE(ys(content.series[1]), QStringLiteral("24.87 24.9"));
    QCOMPARE(ys(content.series[2]), QStringLiteral("12.5 13"));
    // Only the two step starts give marks, whatever their language.
    QCOMPARE(content.stepMarks.size(), size_t(2));
    // The first step has the marker's wall clock, so it is at day 1 00:00:00 on the record clock.
    QCOMPARE(text(content.stepMarks[0].x), QStringLiteral("2024-03-01 00:00:00"));
    QCOMPARE(content.stepMarks[0].step, 1);
    // The second step is 6 s after the marker, at 00:00:06.
    QCOMPARE(text(content.stepMarks[1].x), QStringLiteral("2024-03-01 00:00:06"));
    QCOMPARE(content.stepMarks[1].step, 2);
}

// The rest of a poll cycle that came after an event line starts a row of its
// own, with its values in their columns; the columns before them are empty.
void TestRecordFile::emptyValueBeforeOthersAddsNoPoint()
{
    // An empty value before others adds no point to its series; only the values after it go into
    // their series.
    const TRecordFileContent content = ParseRecordBytes(">05/03/2024 10:15:00\r\n"
                                                        "1;00:00:02; 25.03\r\n"
                                                        "!05/03/2024 10:15:02 Resumed\r\n"
                                                        "1;00:00:02; ; 24.87; 12.50\r\n"
                                                        "1;00:00:04; 25.10\r\n"
                                                        "!05/03/2024 10:15:04 Resumed\r\n"
                                                        "1;00:00:04; ; ; 13.00\r\n"
                                                        "1;00:00:06; 25.20; ;\r\n",
                                                        displayWith('.'));
    // No series has more times than values, or the other way round.
    QVERIFY(sameSizes(content));
    // A ";" at the end stays an empty value, read as NaN.
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1 25.2"));
    // Series 1 gets one point only: the empty values at 00:00:04 and 00:00:06 add none.
    QCOMPARE(ys(content.series[1]), QStringLiteral("24.87"));
    QCOMPARE(xs(content.series[1]), QStringLiteral("2024-03-01 00:00:02"));
    // The trailing empty value at 00:00:06 gives series 2 a NaN point.
    QCOMPARE(ys(content.series[2]), QStringLiteral("12.5 13 nan"));
    QCOMPARE(xs(content.series[2]), QStringLiteral("2024-03-01 00:00:02|2024-03-01 00:00:04|2024-03-01 00:00:06"));
}

void TestRecordFile::stepMarksFollowTheRecordClock_data()
{
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QStringList>("marks"); // "time step"

    const QString step1 = QStringLiteral(" Step 1 of 2 jump to 30.00 °C");
    const QString step2 = QStringLiteral(" Шаг 2 из 2 переход на 20.00 °C");
    // Days count from the marker's month; the clock stands at day 1 00:00 when it starts.
    QTest::newRow("one recording")
        << QStringList{">05/03/2024 10:15:00", "!05/03/2024 10:15:00" + step1, "1;00:00:02; 25.03",
                       "!05/03/2024 10:15:04" + step2, "1;00:00:05; 25.10"}
        << QStringList{"2024-03-01 00:00:00 1", "2024-03-01 00:00:04 2"};
    // A later recording goes on from the record's last time, whatever the wall clock did.
    QTest::newRow("second recording")
        << QStringList{">05/03/2024 10:15:00", "!05/03/2024 10:15:01" + step1, "1;00:00:02; 25.03; 24.00",
                       ">07/03/2024 08:00:00", "!07/03/2024 08:00:05" + step2, "1;00:00:09; 25.10"}
        << QStringList{"2024-03-01 00:00:01 1", "2024-03-01 00:00:07 2"};
    QTest::newRow("the last time is any series'")
        << QStringList{">05/03/2024 10:15:00", "1;00:00:02; 25.03", "1;00:00:04; ; 24.00", ">07/03/2024 08:00:00",
                       "!07/03/2024 08:00:05" + step1}
        << QStringList{"2024-03-01 00:00:09 1"};
    QTest::newRow("past the month's end")
        << QStringList{">31/01/2024 23:59:50", "1;00:00:02; 25.03", "!04/03/2024 00:00:00" + step1}
        << QStringList{"2024-02-02 00:00:10 1"};
    // A marker above a record without a row started a new one in its month.
    QTest::newRow("between leading markers")
        << QStringList{">20/02/2024 09:00:00", "!20/02/2024 09:00:30" + step1, ">05/03/2024 10:15:00",
                       "!05/03/2024 10:15:02" + step2, "1;00:00:03; 25.03"}
        << QStringList{"2024-02-01 00:00:30 1", "2024-03-01 00:00:02 2"};
    QTest::newRow("nothing above the first marker")
        << QStringList{"!05/03/2024 10:14:00" + step1, ">05/03/2024 10:15:00", "1;00:00:03; 25.03"}
        << QStringList{};
    QTest::newRow("under an unreadable marker")
        << QStringList{">05/03/2024 10:15:00", "1;00:00:03; 25.03", ">05/13/2024 10:15:00",
                       "!05/03/2024 10:16:00" + step1, ">05/03/2024 11:00:00", "!05/03/2024 11:00:01" + step2}
        << QStringList{"2024-03-01 00:00:04 2"};
    QTest::newRow("lines that are no step start")
        << QStringList{">05/03/2024 10:15:00", "!05/03/2024 10:15:01 Paused no readings",
                       "!05/03/2024 10:15:02 Resumed", "!05/03/2024 10:15:03 Finished", "!garbage",
                       "!05/03/2024 10:15:03 Step one of two", "1;00:00:03; 25.03"}
        << QStringList{};
}

void TestRecordFile::stepMarksFollowTheRecordClock()
{
    QFETCH(QStringList, file);
    QFETCH(QStringList, marks);
    const TRecordFileContent content =
        ParseRecordBytes((file.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), displayWith('.'));
    QStringList read;
    for (const TStepMark& mark : content.stepMarks)
        read << text(mark.x) + QLatin1Char(' ') + QString::number(mark.step);
    QCOMPARE(read, marks);
    // The event lines stay in the table as they were written.
    QCOMPARE(lines(content), file);
}

void TestRecordFile::alarmMarkKind_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind"); // "none": no alarm change

    QTest::newRow("raised") << "Alarm: raised: The temperature is 3.20 °C from the setpoint 35.00 °C" << "raised";
    QTest::newRow("cleared") << "Alarm: cleared: The bath is off" << "cleared";
    QTest::newRow("acknowledged") << "Alarm: acknowledged: No readings for 6 s" << "acknowledged";
    QTest::newRow("raised, Russian") << "Тревога: возникла: Термостат выключен" << "raised";
    QTest::newRow("cleared, Russian") << "Тревога: снята: Нет показаний" << "cleared";
    QTest::newRow("acknowledged, Russian") << "Тревога: подтверждена: Сбой программы" << "acknowledged";
    QTest::newRow("text with ; and :") << "Alarm: raised: a; b: c" << "raised";
    QTest::newRow("empty text") << "Alarm: cleared: " << "cleared";
    // With the text empty, the blank after the last ':' may be gone.
    QTest::newRow("empty text, last blank gone") << "Alarm: acknowledged:" << "acknowledged";
    QTest::newRow("empty text, Russian, last blank gone") << "Тревога: снята:" << "cleared";
    // Near misses.
    QTest::newRow("no change named") << "Alarm: The bath is off" << "none";
    QTest::newRow("change unknown") << "Alarm: silenced: The bath is off" << "none";
    QTest::newRow("lower case") << "alarm: raised: The bath is off" << "none";
    QTest::newRow("change in capitals") << "Alarm: Raised: The bath is off" << "none";
    QTest::newRow("leading blank") << " Alarm: raised: The bath is off" << "none";
    // The change must be followed by a blank.
    QTest::newRow("no blank after the change") << "Alarm: raised:The bath is off" << "none";
    QTest::newRow("two blanks") << "Alarm:  raised: The bath is off" << "none";
    QTest::newRow("change cut short") << "Alarm: rais" << "none";
    QTest::newRow("languages mixed") << "Alarm: снята: Нет показаний" << "none";
    QTest::newRow("languages mixed the other way") << "Тревога: raised: x" << "none";
    QTest::newRow("Russian change cut short") << "Тревога: сня" << "none";
    QTest::newRow("a step start") << "Step 1 of 2 jump to 30.00 °C" << "none";
    QTest::newRow("paused on an alarm's words") << "Paused Alarm: raised: x" << "none";
    QTest::newRow("alarm word alone") << "Alarm" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestRecordFile::alarmMarkKind()
{
    QFETCH(QString, text);
    QFETCH(QString, kind);
    const auto name = [](std::optional<TAlarmMarkKind> read) {
        if (!read)
            return QStringLiteral("none");
        switch (*read) {
        case TAlarmMarkKind::Raised: return QStringLiteral("raised");
        case TAlarmMarkKind::Cleared: return QStringLiteral("cleared");
        case TAlarmMarkKind::Acknowledged: return QStringLiteral("acknowledged");
        }
        // A value outside the three kinds prints "?", which matches no expected kind.
        return QStringLiteral("?");
    };
    QCOMPARE(name(AlarmMarkKind(text)), kind);
    const QByteArray utf8 = text.toUtf8();
    // The QString and the UTF-8 form must agree.
    QCOMPARE(name(AlarmMarkKind(std::string_view(utf8.constData(), size_t(utf8.size())))), kind);
}

// Alarm lines are placed on the record clock as step starts are, each read
// in its own language, and they start no step.
void TestRecordFile::alarmMarksFollowTheRecordClock()
{
    const QStringList file{">05/03/2024 10:15:00",
                           "!05/03/2024 10:15:01 Alarm: raised: The bath is off",
                           "1;00:00:02; 25.03; 24.87; 12.50",
                           "!05/03/2024 10:15:03 Step 1 of 2 jump to 30.00 °C",
                           "!05/03/2024 10:15:04 Тревога: подтверждена: Термостат выключен",
                           ">07/03/2024 08:00:00",
                           "!07/03/2024 08:00:02 Alarm: cleared: The bath is off",
                           "!07/03/2024 08:00:03 Alarm: muted: The bath is off",
                           "1;00:00:07; 25.10"};
    const TRecordFileContent content =
        ParseRecordBytes((file.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), displayWith('.'));
    QStringList read;
    for (const TAlarmMark& mark : content.alarmMarks)
        read << text(mark.x) + QLatin1Char(' ') + QString::number(int(mark.kind));
    // Raised 0, cleared 1, acknowledged 2; the second recording goes on from
    // the last row's time, 00:00:02.
    QCOMPARE(read, (QStringList{"2024-03-01 00:00:01 0", "2024-03-01 00:00:04 2", "2024-03-01 00:00:04 1"}));
    // Only the step start gives a step mark; no alarm line does, nor the one with an unknown
    // change.
    QCOMPARE(content.stepMarks.size(), size_t(1));
    QCOMPARE(text(content.stepMarks[0].x), QStringLiteral("2024-03-01 00:00:03"));
    QCOMPARE(lines(content), file);
    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1"));
}

// The first line that is neither a marker nor an event line decides the
// file's separator: an event line may hold no number, or (written by hand) a
// separator that is not the file's.
void TestRecordFile::eventLinesDoNotDecideTheDecimalSeparator_data()
{
    QTest::addColumn<QString>("written"); // the file's separator
    QTest::addColumn<QString>("display"); // the reading system's
    QTest::addColumn<QString>("event");   // the event line right after the marker

    // 2 file separators × 2 systems × 4 event lines: 16 rows.
    for (const char* written : {".", ","}) {
        const QString other = QLatin1String(written) == QLatin1String(".") ? QStringLiteral(",") : QStringLiteral(".");
        for (const char* display : {".", ","}) {
            QTest::addRow("%s file read with %s, no number", written, display)
                << written << display << QStringLiteral("Resumed");
            QTest::addRow("%s file read with %s, the other separator", written, display)
                << written << display << QStringLiteral("Paused 1%12").arg(other);
            QTest::addRow("%s file read with %s, a step", written, display)
                << written << display << QStringLiteral("Step 1 of 2 jump to 30%100 °C").arg(written);
            QTest::addRow("%s file read with %s, the bath", written, display)
                << written << display << QStringLiteral("Bath VB-0001 Kelmora thermostat connected directly");
        }
    }
}

void TestRecordFile::eventLinesDoNotDecideTheDecimalSeparator()
{
    QFETCH(QString, written);
    QFETCH(QString, display);
    QFETCH(QString, event);
    QStringList rows{"1;00:00:02; 25.03; -0.50; 12.00", "1;00:00:04; 25.10; NAN; 13.25"};
    // The rows take the file's separator; the marker and the times hold none.
    rows.replaceInStrings(QStringLiteral("."), written);
    QStringList file{">05/03/2024 10:15:00", "!05/03/2024 10:15:01 " + event, rows[0], "!05/03/2024 10:15:03 Resumed",
                     rows[1]};
    const TRecordFileContent content = ParseRecordBytes(
        (file.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), displayWith(display.toLatin1().at(0)));

    QCOMPARE(ys(content.series[0]), QStringLiteral("25.03 25.1"));
    QCOMPARE(ys(content.series[1]), QStringLiteral("-0.5 nan"));
    QCOMPARE(ys(content.series[2]), QStringLiteral("12 13.25"));
    // The table shows the file's numbers, the event lines' among them, with the
    // reading system's separator.
    QCOMPARE(lines(content), file.replaceInStrings(written, display));
    // Only the step start gives a step mark.
    QCOMPARE(content.stepMarks.size(), size_t(event.startsWith(QLatin1String("Step")) ? 1 : 0));
}

void TestRecordFile::eventLinesLeaveTheVersionRule_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("previousVersion");
    QTest::addColumn<QString>("series1");
    QTest::newRow("no marker: previous version")
        << "10:00:00;25.03\r\n!05/03/2024 10:00:01 Resumed\r\n10:00:02;25.10\r\n" << true << "25.03 25.1";
    QTest::newRow("event line first, no marker: previous version")
        << "!05/03/2024 10:00:01 Step 1 of 1 jump to 30.00 °C\r\n10:00:02;25.10\r\n" << true << "25.1";
    QTest::newRow("a marker: current version")
        << "!05/03/2024 10:00:01 Resumed\r\n>05/03/2024 10:00:00\r\n1;00:00:02; 25.10\r\n" << false << "25.1";
}

void TestRecordFile::eventLinesLeaveTheVersionRule()
{
    QFETCH(QString, file);
    QFETCH(bool, previousVersion);
    QFETCH(QString, series1);
    SetClockForTesting([] { return QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15)); });
    const TRecordFileContent content = ParseRecordBytes(file.toUtf8(), displayWith('.'));
    QCOMPARE(content.previousVersion, previousVersion);
    QCOMPARE(ys(content.series[0]), series1);
    // None of these gives a step mark: the previous version's step line has no clock to go on, and
    // the current file's event line is above its marker.
    QVERIFY(content.stepMarks.empty());
}

// ---- Dialog texts ----

void TestRecordFile::dialogTextsInEnglish()
{
    // The Russian forms are checked with the language switch.
    const TRecordFileDialogTexts texts = RecordFileDialogTexts();
    QCOMPARE(texts.openTitle, QStringLiteral("Open plot file"));
    QCOMPARE(texts.saveTitle, QStringLiteral("Save plot file"));
    // Two filters separated by ";;", as Qt's file dialogs take them.
    QCOMPARE(texts.filter, QStringLiteral("Application files (*.csv);;All files (*)"));
    QCOMPARE(texts.defaultSuffix, QStringLiteral("csv"));
}

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
