// Reading a record file in pieces on several threads, and reading the rows the
// program writes straight from their bytes, gives exactly what reading it line
// by line on one thread gives: every line, every point to the bit, the clock,
// the step marks, the refusals.

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "record/RecordFileReader.h"
#include "record/RecordLines.h"
#include "record/RecordPoints.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

namespace {

// The display format of a system whose decimal separator is sep and whose time
// separator is timeSep.
TFormatSettings displayWith(char sep, char timeSep = ':')
{
    // A comma separator picks the German locale and any other picks English, so '.' gives an
    // English display; the time separator is then set by hand, which lets a display with '.' in
    // its times be tested apart from its decimal separator.
    TFormatSettings format = MakeDisplayFormat(QLocale(sep == ',' ? QLocale::German : QLocale::English));
    format.TimeSeparator = QLatin1Char(timeSep);
    return format;
}

// The reading everything else is measured against: line by line on the calling
// thread, every row through the field splitter.
TRecordParseTuning sequential()
{
    // The fields run piece bytes, threads, shortcut, as in the reads below: the largest possible
    // piece keeps the whole file in one piece, read on one thread with the shortcut off.
    return {std::numeric_limits<qsizetype>::max(), 1, false};
}

// What a reading gave: the content, or the message it was refused with.
struct TReading {
    // Left default-constructed when the reading was refused.
    TRecordFileContent content;
    // Empty when the reading succeeded, so two successful readings compare equal on this field.
    QString refusal;
};

// An EAppError from ParseRecordBytes becomes the refusal text instead of ending the test, so a
// refusal compares like any other result; other exceptions pass through. The progress callback
// defaults to an empty one.
TReading read(const QByteArray& bytes, const TFormatSettings& display, const TRecordParseTuning& tuning,
              const TRecordReadProgress& progress = {})
{
    TReading reading;
    try {
        reading.content = ParseRecordBytes(bytes, display, progress, tuning);
    } catch (const EAppError& error) {
        reading.refusal = error.message();
    }
    return reading;
}

// Bit for bit: a NaN equals itself, -0 differs from 0.
bool sameBits(double a, double b)
{
    // Comparing the 64-bit patterns, not the doubles: NaN == NaN is false as doubles but true here
    // for the same payload, and 0.0 == -0.0 is true as doubles but false here because the sign bit
    // differs.
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

QString timeText(const std::optional<TDateTime>& time)
{
    // Seventeen significant digits tell any two distinct doubles apart, and an absent time prints
    // "none", so present and absent never compare equal.
    return time ? QString::number(*time, 'g', 17) : QStringLiteral("none");
}

// The first difference between two readings; empty when there is none.
QString difference(const TReading& expected, const TReading& actual)
{
    // The refusal is checked first; when both readings were refused, both contents are default and
    // every check below passes. Messages give the actual value first, then the expected one.
    if (expected.refusal != actual.refusal)
        return QStringLiteral("refusal \"%1\" instead of \"%2\"").arg(actual.refusal, expected.refusal);
    const TRecordFileContent& a = expected.content;
    const TRecordFileContent& b = actual.content;
    // On a mismatch the first differing line is searched up to the longer count; if every line
    // reads the same (for instance only the line starts differ), the general message below is
    // returned.
    if (a.lineBuffer != b.lineBuffer || a.lineStarts != b.lineStarts) {
        for (qsizetype i = 0; i < std::max(a.lineCount(), b.lineCount()); ++i) {
            if (a.line(i) != b.line(i))
                return QStringLiteral("line %1 \"%2\" instead of \"%3\"")
                    .arg(i)
                    .arg(QString::fromUtf8(b.line(i).data(), qsizetype(b.line(i).size())),
                         QString::fromUtf8(a.line(i).data(), qsizetype(a.line(i).size())));
        }
        return QStringLiteral("the line buffer or its line starts");
    }
    if (a.previousVersion != b.previousVersion)
        return QStringLiteral("previousVersion");
    if (timeText(a.recStart) != timeText(b.recStart) || timeText(a.timeBase) != timeText(b.timeBase))
        return QStringLiteral("the record's start or time base");
    // Each series checks its sizes before its values, so the point loop reads no index past either
    // reading's points.
    for (size_t s = 0; s < a.series.size(); ++s) {
        const TSeriesPoints& p = a.series[s];
        const TSeriesPoints& q = b.series[s];
        if (p.x.size() != q.x.size() || p.y.size() != q.y.size())
            return QStringLiteral("series %1 holds %2 points instead of %3").arg(s + 1).arg(q.x.size()).arg(p.x.size());
        for (qsizetype i = 0; i < p.x.size(); ++i) {
            if (!sameBits(p.x[i], q.x[i]) || !sameBits(p.y[i], q.y[i]))
                return QStringLiteral("series %1 point %2 (%3, %4) instead of (%5, %6)")
                    .arg(s + 1)
                    .arg(i)
                    .arg(q.x[i], 0, 'g', 17)
                    .arg(q.y[i], 0, 'g', 17)
                    .arg(p.x[i], 0, 'g', 17)
                    .arg(p.y[i], 0, 'g', 17);
        }
    }
    // The step mark count is checked before the marks, so the loop below stays within both lists.
    if (a.stepMarks.size() != b.stepMarks.size())
        return QStringLiteral("%1 step marks instead of %2").arg(b.stepMarks.size()).arg(a.stepMarks.size());
    for (size_t i = 0; i < a.stepMarks.size(); ++i) {
        if (a.stepMarks[i].step != b.stepMarks[i].step || !sameBits(a.stepMarks[i].x, b.stepMarks[i].x))
            return QStringLiteral("step mark %1").arg(i);
    }
    return {};
}

// The table a reading gives, its rows kept as their points as a record keeps
// them: it must show every line as the reading has it.
struct TTable {
    // Filled first: the record lines are assigned over these points.
    TVectorPoints points;
    TRecordLines lines;
};

// The points must be in place before lines.assign, which receives them with the row runs and row
// format to rebuild row text from the points.
void fillTable(TTable& table, const TRecordFileContent& content)
{
    for (int s = 0; s < kSeriesCount; ++s)
        table.points.Assign(TSeries(s), content.series[size_t(s)].x, content.series[size_t(s)].y);
    table.lines.assign(content.lineBuffer, content.lineStarts, content.rowRuns, content.rowFormat, table.points);
}

// The first line the table shows otherwise than the reading has it; empty when there is none.
QString tableDifference(const TReading& reading)
{
    TTable table;
    fillTable(table, reading.content);
    const TRecordFileContent& content = reading.content;
    // Three checks in turn: the line count, each line's UTF-8 bytes against the reading's, then
    // the lines joined with "\n", which must equal every line followed by "\n", the last included.
    if (table.lines.count() != content.lineCount())
        return QStringLiteral("%1 lines in the table instead of %2").arg(table.lines.count()).arg(content.lineCount());
    QByteArray joined;
    for (qsizetype i = 0; i < content.lineCount(); ++i) {
        const QByteArray expected(content.line(i).data(), qsizetype(content.line(i).size()));
        if (table.lines.lineUtf8(i) != expected)
            return QStringLiteral("table line %1 \"%2\" instead of \"%3\"")
                .arg(i)
                .arg(QString::fromUtf8(table.lines.lineUtf8(i)), QString::fromUtf8(expected));
        joined += expected + "\n";
    }
    if (table.lines.joined("\n") != joined)
        return QStringLiteral("the table's lines joined");
    return {};
}

// Rows as the program writes them, two seconds apart from day 1 on, with
// values that go below zero; sep is the decimal separator.
QByteArray writtenRows(int count, char sep, const QByteArray& lineEnd, int firstRow = 0)
{
    // Continuing with firstRow carries on the times and values, so rows placed after an inserted
    // line follow the same sequence.
    QByteArray rows;
    for (int i = firstRow; i < firstRow + count; ++i) {
        // A day every 97 rows: the days run past the end of any month.
        const int day = 1 + i / 97;
        // Two seconds per row wrapping at a day; row 5 gives "1;00:00:10; ...".
        const int second = (2 * i) % 86400;
        char row[96];
        // The second value runs from -3.5 to 2.5 and the third from 0.00 to 100.00; the first can
        // come out as "-0.00" when the sine term is just below zero.
        std::snprintf(row, sizeof row, "%d;%02d:%02d:%02d; %.2f; %.2f; %.2f", day, second / 3600, second / 60 % 60,
                      second % 60, 25 + 30 * std::sin(i * 0.1), -3.5 + (i % 7), (i * 37 % 10001) / 100.0);
        QByteArray text(row);
        // Only the decimals hold a '.', the times using ':', so every '.' becomes the chosen
        // separator.
        if (sep != '.')
            text.replace('.', sep);
        rows += text + lineEnd;
    }
    return rows;
}

// Every line, the last included, gets the line end.
QByteArray lines(std::initializer_list<const char*> list, const QByteArray& lineEnd = "\r\n")
{
    QByteArray text;
    for (const char* line : list)
        text += QByteArray(line) + lineEnd;
    return text;
}

// A byte-order mark for the chosen order, then each UTF-16 code unit as two bytes, high byte first
// for big-endian.
QByteArray utf16(const QByteArray& utf8, bool bigEndian)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{high, low} : QByteArray{low, high};
    }
    return bytes;
}

// The start marker most files begin with; its date and time are what the rows' day and time count
// from.
const QByteArray kMarker(">05/03/2024 10:15:00\r\n");
// Event lines holding non-ASCII UTF-8; the string is split after the last escape so the following
// 'C' is not read as a further hex digit of it.
const char* const kStep1 = "!05/03/2024 10:15:01 Step 1 of 2 jump to 30.00 \xC2\xB0" "C";
const char* const kStep2 = "!05/03/2024 10:15:09 \xD0\xA8\xD0\xB0\xD0\xB3 2 \xD0\xB8\xD0\xB7 2 jump to 20.00 \xC2\xB0" "C";

} // namespace

// Each reading is compared with the one-thread, line-by-line reading, then rebuilt as a table
// whose lines must match.
class TestRecordFileParallel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fixes the clock for every test here; the cleanup below clears it again.
    void initTestCase();
    void cleanupTestCase();

    void piecesReadAsOneSequence_data();
    void piecesReadAsOneSequence();
    void longRecordReadOnEveryCore_data();
    void longRecordReadOnEveryCore();
    void progressIsToldOnTheCallingThread();
};

void TestRecordFileParallel::initTestCase()
{
    // A file of the previous version is placed in the month of "now".
    SetClockForTesting([] { return QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15)); });
}

void TestRecordFileParallel::cleanupTestCase()
{
    SetClockForTesting({});
}

void TestRecordFileParallel::piecesReadAsOneSequence_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each file is read under three displays, added in the loop at the end.
    QTest::addColumn<char>("separator");     // the display's decimal separator
    QTest::addColumn<char>("timeSeparator"); // the display's time separator

    QList<std::pair<const char*, QByteArray>> files;
    files.append({"rows, CR LF", kMarker + writtenRows(300, '.', "\r\n")});
    files.append({"rows, LF", QByteArray(">05/03/2024 10:15:00\n") + writtenRows(300, '.', "\n")});
    files.append({"rows, CR", QByteArray(">05/03/2024 10:15:00\r") + writtenRows(300, '.', "\r")});
    files.append({"rows with a comma", kMarker + writtenRows(300, ',', "\r\n")});
    // The replacement covers the marker too, so its time reads "10.15.00" as well.
    files.append({"rows with a point in its time", kMarker + writtenRows(40, '.', "\r\n").replace(':', '.')});
    files.append({"line ends mixed, empty lines, none at the end",
                  kMarker + "1;00:00:02; 25.03\n\n1;00:00:04; 25.04\r\r1;00:00:06; 25.05\r\n\r\n\n\r"
                            "1;00:00:08; 25.06\n\r1;00:00:10; 25.07"});
    files.append({"byte-order mark", "\xEF\xBB\xBF" + kMarker + writtenRows(50, '.', "\r\n")});
    files.append({"UTF-16 LE", utf16(kMarker + lines({kStep1}) + writtenRows(30, ',', "\r\n"), false)});
    files.append({"UTF-16 BE", utf16(kMarker + lines({kStep2}) + writtenRows(30, '.', "\r\n"), true)});
    // The second run of rows starts at row 20, carrying on the times of the first run.
    files.append({"bytes that do not decode",
                  kMarker + writtenRows(20, '.', "\r\n") + "1;00:01:00; 25\xFF.03; 24.87\r\n!\xC3 note\r\n" +
                      writtenRows(20, '.', "\r\n", 20)});
    files.append({"the Arabic decimal separator",
                  kMarker + "1;00:00:02; 25\xD9\xAB" "03; 24\xD9\xAB" "87\r\n!05/03/2024 10:15:03 \xD9\x85\r\n" +
                      writtenRows(20, ',', "\r\n", 2)});
    // Lines without a marker or day column, some with spaces around the separators, too few or too
    // many values, or none.
    files.append({"previous version", lines({"10:00:02; 25.10; 24.90", "10:00:04 ; 25.20 ;24.95", "10:00:06;25.3",
                                             "23:59:58; -0.50; 1; 2; 3", "bad", "", "10:00:08; 25.40; ; 3"})});
    files.append({"previous version with a comma", lines({"10:00:02; 25,10; 24,90", "0:0:4; 25,2", "10:00; 1,5"}, "\n")});
    files.append({"events, markers and a second recording",
                  lines({"!05/03/2024 10:14:59 before the marker", ">05/03/2024 10:15:00", kStep1,
                         "1;00:00:02; 25.03; 24.00", "1;00:00:04; 25.05", kStep2, "1;00:00:06;; 24.5",
                         ">07/03/2024 08:00:00; 25.5", "!07/03/2024 08:00:05 Step 1 of 2 jump to 30.00 \xC2\xB0" "C",
                         "1;00:00:09; 25.10", "1;00:00:11; 25>3", "x>y", ">not a date",
                         "!07/03/2024 08:00:09 Step 2 of 2 jump to 20.00 \xC2\xB0" "C", "1;00:00:13; 26.0",
                         ">08/03/2024 09:00:00", "!08/03/2024 09:00:01 Step 1 of 2 jump to 30.00 \xC2\xB0" "C"})});
    {
        // 400 event lines with numbers before the row that decides the separator.
        QByteArray head = kMarker;
        // Each event ends in a number such as "12.5", so pieces and threads reach many lines with
        // numbers before the first row, which mixes a comma and a point.
        for (int i = 0; i < 400; ++i)
            head += "!05/03/2024 10:15:00 note " + QByteArray::number(i) + ".5\r\n";
        files.append({"a row far into the file decides: comma",
                      head + "1;00:00:02; 25,5; 1.5\r\n" + writtenRows(30, '.', "\r\n", 1)});
        files.append({"a row far into the file decides: point",
                      head + "1;00:00:02; 25.5; 1,5\r\n" + writtenRows(30, ',', "\r\n", 1)});
    }
    // Day counts from zero and negative to ten digits, with a plus sign or leading zeros, all
    // after a marker late in the month.
    files.append({"days past the month's end",
                  lines({">31/01/2024 23:00:00", "1;23:59:58; 1.0", "32;00:00:00; 2.0", "35;12:00:00; 3.0",
                         "400;00:00:02; 4.0", "0;00:00:02; 5.0", "-1;00:00:02; 6.0", "+2;00:00:02; 7.0",
                         "999999999;00:00:02; 8.0", "1234567890;00:00:02; 9.0", "007;01:02:03; 10.0"})});
    files.append({"empty columns",
                  lines({">05/03/2024 10:15:00", "1;00:00:02; ; 24.87; 12.50", "1;00:00:04;;;12.5",
                         "1;00:00:06; 25.03;", "1;00:00:08; 25.03; ", "1;00:00:10;", "1;00:00:12", ";;;",
                         "1;00:00:14; ;", "1;00:00:16; 25.03;;", "1;00:00:18;;24.1", "1;;25.0"})});
    files.append({"numbers and times the shortcut leaves",
                  lines({">05/03/2024 10:15:00", "1;00:00:02; 2.5e1", "1;00:00:04; +3", "1;00:00:06; inf",
                         "1;00:00:08; nan", "1;00:00:10; .5", "1;00:00:12; 5.", "1;00:00:14; -0.00", "1;00:00:16; -0",
                         "1;00:00:18; 0000000000000001.5", "1;00:00:20; 123456789012345",
                         "1;00:00:22; 1234567890123456", "1;00:00:24; 1.234,5", "1;00:00:26; 1,5",
                         "1;00:00:28; 12.34.56", "1;00:00:30; -", "1;00:00:32; --1", "1;00:00:34; 1 2",
                         "1;00:00:36; \"25.03\"", "1;00:00:38; 25.03\t", "1;00:00:40;\t25.03", "  1;00:00:42; 25.03",
                         "1 ;00:00:44; 25.03", "1;0:0:0; 25.03", "1;00:46; 25.03", "1;24:00:00; 25.03",
                         "1;23:59:60; 25.03", "1;1:2:3; 25.03", "1;001:00:00; 25.03", "1;00.00.48; 25.03",
                         "1;00:00:50 ; 25.03", "1;00:00:52; 25.03 ", "1;00:00:54; 25.03; 24.87; 12.50; 99",
                         "1;00:00:56; 25.03; 24.87; 12.50; >", "1;00:00:58;  25.03", "1;00:01:00; 9007199254.740993",
                         "1;00:01:02; 0.1000000000000001", "1;00:01:04; 1e400", "1;00:01:06; -12.345678901234"})});
    {
        // The size minus one drops only the closing zero, keeping the zero bytes inside the rows;
        // "\0" "5" is split so the escape stays a single zero byte instead of taking in the digit.
        static constexpr char kZero[] = "1;00:00:02; 25.03\0x\r\n1;00:00:04; 25.\0" "5\r\n1;00:00:06; 25.07\r\n";
        files.append({"a zero byte in a row", kMarker + QByteArray(kZero, sizeof kZero - 1)});
    }
    // Lines longer than the largest tested piece of 4096 bytes, so pieces begin and end inside
    // them.
    files.append({"lines longer than a piece",
                  kMarker + writtenRows(10, '.', "\r\n") + "!05/03/2024 10:15:30 " + QByteArray(5000, 'n') + "\r\n" +
                      "1;00:01:00; 25.03; " + QByteArray(3000, '7') + "\r\n" + writtenRows(10, '.', "\r\n", 40)});
    files.append({"no readable start marker", lines({">not a date", "1;00:00:02; 25.03", "1;00:00:04; 25.04"})});
    files.append({"markers only", lines({">05/03/2024 10:15:00", "!05/03/2024 10:15:00 x", ">06/03/2024 10:15:00"})});
    files.append({"empty", QByteArray()});
    files.append({"line ends only", QByteArray("\r\n\n\r\r\n")});
    {
        // Minus one as above, keeping the zero bytes inside the data.
        static constexpr char kBinary[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0>\xff\xd8";
        files.append({"binary", QByteArray(kBinary, sizeof kBinary - 1)});
    }
    // One byte over kMaxRecordLineLength; the next file holds a line of exactly that length, with
    // LF line ends.
    files.append({"a line too long", kMarker + writtenRows(20, '.', "\r\n") + QByteArray(kMaxRecordLineLength + 1, 'x') +
                                         "\r\n" + writtenRows(20, '.', "\r\n", 20)});
    files.append({"a line just within the limit",
                  kMarker + writtenRows(20, '.', "\r\n") + QByteArray(kMaxRecordLineLength, 'x') + "\n" +
                      writtenRows(20, '.', "\n", 20)});

    // Three rows per file: a point display, a comma display, and a point display whose times use
    // '.'.
    for (const auto& [name, bytes] : files) {
        QTest::addRow("%s, display .", name) << bytes << '.' << ':';
        QTest::addRow("%s, display ,", name) << bytes << ',' << ':';
        QTest::addRow("%s, display . with time .", name) << bytes << '.' << '.';
    }
}

void TestRecordFileParallel::piecesReadAsOneSequence()
{
    QFETCH(QByteArray, bytes);
    QFETCH(char, separator);
    QFETCH(char, timeSeparator);
    const TFormatSettings display = displayWith(separator, timeSeparator);

    // Eight piece sizes, three thread counts and the shortcut on and off: 48 readings, each
    // compared with this one, the table checked only once the reading itself matches.
    const TReading expected = read(bytes, display, sequential());
    for (const qsizetype pieceBytes : {1, 2, 3, 7, 16, 61, 256, 4096}) {
        for (const int threads : {1, 2, 4}) {
            for (const bool shortcut : {false, true}) {
                const TReading actual = read(bytes, display, {pieceBytes, threads, shortcut});
                QString different = difference(expected, actual);
                if (different.isEmpty())
                    different = tableDifference(actual);
                QVERIFY2(different.isEmpty(), qPrintable(QStringLiteral("pieces of %1 bytes, %2 threads, shortcut %3: %4")
                                                             .arg(pieceBytes)
                                                             .arg(threads)
                                                             .arg(shortcut)
                                                             .arg(different)));
            }
        }
    }
}

void TestRecordFileParallel::longRecordReadOnEveryCore_data()
{
    QTest::addColumn<char>("fileSeparator");
    QTest::addColumn<char>("separator");

    QTest::newRow("point file, point display") << '.' << '.';
    QTest::newRow("point file, comma display") << '.' << ',';
    QTest::newRow("comma file, point display") << ',' << '.';
}

// Some megabytes, so that the reader chooses pieces and threads itself.
void TestRecordFileParallel::longRecordReadOnEveryCore()
{
    QFETCH(char, fileSeparator);
    QFETCH(char, separator);
    // Twenty blocks of 5000 rows, each followed by a step line whose "10:15" becomes "10:20" to
    // "10:39"; after block 10 a second marker begins another recording.
    QByteArray bytes = kMarker;
    for (int block = 0; block < 20; ++block) {
        bytes += writtenRows(5000, fileSeparator, "\r\n", block * 5000);
        bytes += QByteArray(block % 2 ? kStep1 : kStep2).replace("10:15", "10:" + QByteArray::number(20 + block)) + "\r\n";
        if (block == 10)
            bytes += ">06/03/2024 10:15:00\r\n";
    }
    QVERIFY(bytes.size() > 3 * 1024 * 1024);
    const TFormatSettings display = displayWith(separator);

    const TReading expected = read(bytes, display, sequential());
    // 100000 rows give 100000 points in the first series, and each of the 20 step lines gives one
    // step mark.
    QCOMPARE(expected.content.series[0].x.size(), 100000);
    QCOMPARE(expected.content.stepMarks.size(), size_t(20));
    // Default tuning leaves the pieces and threads to the reader.
    const TReading actual = read(bytes, display, TRecordParseTuning());
    const QString different = difference(expected, actual);
    QVERIFY2(different.isEmpty(), qPrintable(different));
    const QString table = tableDifference(actual);
    QVERIFY2(table.isEmpty(), qPrintable(table));
    // Only the markers, the event lines and the ten rows that printf wrote
    // with a "-0.00" (the intake writes "0.00") keep their text.
    TTable kept;
    fillTable(kept, actual.content);
    // 22 lines are the first marker, the 20 step lines and the marker after block 10.
    QCOMPARE(kept.lines.textLineCount(), 22 + 10);
}

void TestRecordFileParallel::progressIsToldOnTheCallingThread()
{
    // One marker and 20000 rows: 20001 lines, the count every progress call must report.
    const QByteArray bytes = kMarker + writtenRows(20000, '.', "\r\n");
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::pair<qsizetype, qsizetype>> calls;
    bool elsewhere = false;
    // Pieces of 4096 bytes on two threads with the shortcut; the callback notes whether any call
    // came from a thread other than the caller's.
    const TReading reading =
        read(bytes, displayWith('.'), {4096, 2, true}, [&](qsizetype line, qsizetype count) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            calls.emplace_back(line, count);
        });

    QVERIFY(reading.refusal.isEmpty());
    QVERIFY(!elsewhere);
    QVERIFY(!calls.empty());
    // The line told grows with each call and ends at 20000, the index of the last of the 20001
    // lines.
    for (size_t i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i].second, qsizetype(20001));
        if (i > 0)
            QVERIFY(calls[i].first > calls[i - 1].first);
    }
    QCOMPARE(calls.back().first, qsizetype(20000));
}

// Runs the tests without a GUI application, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestRecordFileParallel)
#include "tst_recordfileparallel.moc"
