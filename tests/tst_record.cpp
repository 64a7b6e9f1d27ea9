// The record on its own, without a window: the intake of readings, the record
// clock, emptying and loading, its signals, its journal, and where it keeps
// its points.

#include "core/Clock.h"
#include "record/Record.h"
#include "record/RecordEvents.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"
#include "record/RecordJournal.h"
#include "record/RecordLines.h"
#include "record/RecordPoints.h"
#include "record/RecordTime.h"
#include "support/RecordFixture.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QString dateText(TDateTime value)
{
    return DateTimeToQt(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Rows of a file written under one decimal separator and read under another.
void separatorRows()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("point") << "." << ".";
    QTest::newRow("comma") << "," << ",";
    QTest::newRow("written with a point, read with a comma") << "." << ",";
    QTest::newRow("written with a comma, read with a point") << "," << ".";
}

QLocale localeWith(const QString& separator)
{
    return QLocale(separator == QLatin1String(",") ? QLocale::German : QLocale::English);
}

// Steps on a record: "rec" switches recording on or off, "clear" empties it,
// "clock" starts its clock, "load" loads an empty file's content, "+N" moves
// the wall clock N seconds, "!text" adds an event line, "n:text" is a reading
// of series n.
void runSteps(RecordFixture& f, TestWallClock& clock, const QStringList& steps)
{
    for (const QString& step : steps) {
        if (step == QLatin1String("rec")) {
            if (f.record.IsRecording())
                f.record.StopRecording();
            else
                f.record.StartRecording();
        } else if (step == QLatin1String("clear")) {
            f.record.Clear();
        } else if (step == QLatin1String("clock")) {
            f.record.StartRecordClock();
        } else if (step == QLatin1String("load")) {
            f.record.Load(TRecordFileContent());
        } else if (step.startsWith(QLatin1Char('+'))) {
            clock.advance(step.mid(1).toInt());
        } else if (step.startsWith(QLatin1Char('!'))) {
            f.record.AddEventLine(step.mid(1));
        } else {
            f.record.TakeReading(TSeries(step.left(1).toInt() - 1), step.mid(2).toDouble());
        }
    }
}

// Two recordings of one record: the second runs past the end of the month
// the record began in; values with two decimals, not a number and infinity.
void recordTwoRecordings(RecordFixture& f, TestWallClock& clock)
{
    f.record.StartRecording();
    clock.advance(2);
    f.cycle(25.03, 24.87, 12.5);
    clock.advance(2);
    f.cycle(25.1, -0.5, 13);
    clock.advance(2);
    f.cycle(qQNaN(), qInf(), 0);
    f.record.StopRecording();
    clock.advance(3600);
    f.record.StartRecording();
    clock.advance(32 * 86400);
    f.cycle(99999.99, -12.5, 100);
    clock.advance(2);
    f.cycle(26, 25.25, 49.75);
    f.record.StopRecording();
}

// The step marks a record tells as event lines are added, as "ms:step": times
// in whole milliseconds, so a time read back from a file compares equal.
struct StepLog {
    explicit StepLog(TRecord& record)
    {
        QObject::connect(&record, &TRecord::eventLineAdded, &record, [this](TDateTime x, const QString& text) {
            events << text;
            if (const std::optional<int> step = StepStartNumber(text))
                marks.push_back({x, *step});
        });
    }
    QStringList events;
    std::vector<TStepMark> marks;
};

QStringList marksText(const std::vector<TStepMark>& marks)
{
    QStringList result;
    for (const TStepMark& mark : marks)
        result << QStringLiteral("%1:%2").arg(std::llround(mark.x * kMsPerDay)).arg(mark.step);
    return result;
}

// A program's lines as the engine writes them, numbers in the record's separator.
QString rampLine(const TRecord& record, int step, int count, double target, double rate)
{
    return QStringLiteral("Step %1 of %2 ramp to %3 °C at %4 °C/min")
        .arg(step)
        .arg(count)
        .arg(FormatFixed2(target, record.DisplayFormat()), FormatFixed2(rate, record.DisplayFormat()));
}

QString jumpLineRussian(const TRecord& record, int step, int count, double target)
{
    return QStringLiteral("Шаг %1 из %2 переход на %3 °C")
        .arg(step)
        .arg(count)
        .arg(FormatFixed2(target, record.DisplayFormat()));
}

// Two recordings of one program's record: a step starts before the first row,
// another between the values of a poll cycle, the second recording runs past
// the end of the month, and its step line is Russian.
void recordAProgram(RecordFixture& f, TestWallClock& clock)
{
    f.record.StartRecording();
    f.record.AddEventLine(rampLine(f.record, 1, 3, 25.5, 0.5));
    clock.advance(2);
    f.cycle(25.03, 24.87, 12.5);
    clock.advance(2);
    f.record.TakeReading(TSeries::Internal, 25.1);
    f.record.AddEventLine(QStringLiteral("Step 2 of 3 jump to %1 °C").arg(FormatFixed2(30, f.record.DisplayFormat())));
    f.record.TakeReading(TSeries::External, -0.5);
    f.record.TakeReading(TSeries::Power, 13);
    clock.advance(2);
    f.record.AddEventLine(QStringLiteral("Paused no readings"));
    f.record.StopRecording();
    clock.advance(3600);
    f.record.StartRecording();
    clock.advance(32 * 86400);
    f.record.AddEventLine(QStringLiteral("Resumed"));
    f.record.AddEventLine(jumpLineRussian(f.record, 3, 3, 20));
    f.cycle(26, 25.25, 49.75);
    clock.advance(2);
    f.record.AddEventLine(QStringLiteral("Finished"));
    f.record.StopRecording();
}

// Leaves a journal of lines at path, as a run that did not end normally does.
// The record's journal sync timer, found by its name.
QTimer* syncTimer(const TRecord& record)
{
    return record.findChild<QTimer*>(QStringLiteral("JournalSyncTimer"));
}

bool leaveJournal(const QString& path, const QStringList& lines)
{
    TRecordLines table;
    for (const QString& line : lines)
        table.append(line);
    TRecordJournal journal(path);
    return journal.begin(table);
}

} // namespace

class TestRecord : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // ---- The table's lines and their times ----
    void linesStoreAppendsAndJoins();
    void recordTimePatterns_data();
    void recordTimePatterns();

    // ---- Intake and the record clock ----
    void intake_data();
    void intake();
    void signalsTellEachChange_data();
    void signalsTellEachChange();
    void startRecordingStartsOrContinuesTheClock();
    void recordPastTheMonthsEndCountsDays();
    void clearEmptiesLinesAndPoints();
    void firstAndLastTimeSpanEverySeries();

    // ---- Loading ----
    void loadReplacesLinesPointsAndClock_data();
    void loadReplacesLinesPointsAndClock();
    void loadTakesAFilesRecord_data();
    void loadTakesAFilesRecord();
    void loadDuringARecordingGoesOnWithTheLoadedClock();
    void roundTripThroughAFile_data();
    void roundTripThroughAFile();
    void everyRowWrittenReadsBackToItsValues_data();
    void everyRowWrittenReadsBackToItsValues();

    // ---- Event lines ----
    void eventLineTellsItsMomentOnTheRecordClock();
    void programRecordComesBackFromAFile_data();
    void programRecordComesBackFromAFile();
    void eventLinesAreJournaledAndRestored();
    void eventLinesKeepTheLanguageTheRecordStartedIn_data();
    void eventLinesKeepTheLanguageTheRecordStartedIn();

    // ---- Journal ----
    void recordingIsJournaledAndSynced();
    void droppedJournalComesBackWithTheWholeRecord();
    void loadedRecordIsJournaledWhenRecordingStarts();
    void claimJournal_data();
    void claimJournal();
    void leftJournalIsKeptUntilItsRecordIsJournaledAnew();
    void unwritableJournalIsToldOnceAndRecordingGoesOn();
    void journalOfAnotherRunningProgramIsLeftAlone();
    void journalBeginsWhereItIsToldOnceTheOpenOneIsDropped();
    void restoredFromALeftJournalItIsJournaledThere();

    // ---- Rows kept as their points ----
    void recordedRowsAreKeptAsTheirPoints();
    void openedRowsAreKeptAsTheirPoints();
    void rowThatGrowsBecomesText();
    void rowsOfPointsNotKeptKeepTheirText();
    void longRecordIsSavedAsItWasRead();

    // ---- Points in vectors ----
    void vectorPointsSpanEverySeries();

private:
    std::unique_ptr<TestWallClock> clock;
};

void TestRecord::init()
{
    clock = std::make_unique<TestWallClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
}

void TestRecord::cleanup()
{
    clock.reset();
    QLocale::setDefault(QLocale::system());
}

void TestRecord::linesStoreAppendsAndJoins()
{
    TRecordLines lines;
    lines.appendToLast(QStringLiteral("lost")); // no line yet: nothing
    QCOMPARE(lines.count(), 0);
    lines.append(QStringLiteral(">marker"));
    lines.append(QStringLiteral("1;00:00:02; 25.00"));
    lines.appendToLast(QStringLiteral("; 24.00"));
    lines.append(QStringLiteral("Ωmega"));
    QCOMPARE(lines.count(), 3);
    QCOMPARE(lines.line(1), QStringLiteral("1;00:00:02; 25.00; 24.00"));
    QCOMPARE(lines.line(2), QStringLiteral("Ωmega"));
    QCOMPARE(lines.longestLine(), qsizetype(24));
    QCOMPARE(lines.joined("\n", 1, 2), QByteArray("1;00:00:02; 25.00; 24.00\n\xce\xa9mega\n"));
    QCOMPARE(lines.joined("\r\n").count("\r\n"), 3);
    lines.clear();
    QVERIFY(lines.isEmpty());
}

void TestRecord::recordTimePatterns_data()
{
    QTest::addColumn<double>("offset"); // days after the origin
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::newRow("table row") << 2 / 86400.0 << "d;hh:nn:ss" << "1;00:00:02";
    QTest::newRow("readout") << 1 + (13 * 3600 + 5 * 60 + 7) / 86400.0 << "d h:nn:ss" << "2 13:05:07";
    QTest::newRow("past the month's end") << 31 + 0.5 << "d;hh:nn:ss" << "32;12:00:00";
    QTest::newRow("a hundred days") << 99.25 << " d h:nn:ss" << " 100 6:00:00";
    QTest::newRow("a hair before midnight is midnight") << 1 - 1e-10 << "d;hh:nn:ss" << "2;00:00:00";
    QTest::newRow("before the origin") << -1 / 86400.0 << "h:nn:ss" << "23:59:59";
}

void TestRecord::recordTimePatterns()
{
    QFETCH(double, offset);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    const double origin = 45352.0; // 1 March 2024
    QCOMPARE(FormatRecordTime(origin + offset, origin, pattern), text);
}

void TestRecord::intake_data()
{
    QTest::addColumn<QStringList>("steps"); // as runSteps takes them
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QList<int>>("points"); // per series
    QTest::addColumn<bool>("modified");
    const QString marker = QStringLiteral(">10/03/2024 12:00:00");

    QTest::newRow("series 1 starts a row, 2 and 3 append")
        << QStringList{"rec", "+2", "1:25.03", "2:24.87", "3:12.5"}
        << QStringList{marker, "1;00:00:02; 25.03; 24.87; 12.50"} << QList<int>{1, 1, 1} << true;
    QTest::newRow("right after the start they append to the marker")
        << QStringList{"rec", "2:24", "3:10"} << QStringList{marker + "; 24.00; 10.00"} << QList<int>{0, 1, 1}
        << true;
    QTest::newRow("not recording: no point, no row") << QStringList{"1:25", "2:24"} << QStringList{}
                                                     << QList<int>{0, 0, 0} << false;
    QTest::newRow("the start marks and the stop writes nothing, neither modifies")
        << QStringList{"rec", "rec"} << QStringList{marker} << QList<int>{0, 0, 0} << false;
    QTest::newRow("stopped: readings are left out")
        << QStringList{"rec", "1:25", "rec", "+1", "1:26", "2:24"} << QStringList{marker, "1;00:00:00; 25.00"}
        << QList<int>{1, 0, 0} << true;
    QTest::newRow("a missing reading shortens the row")
        << QStringList{"rec", "1:25", "3:10"} << QStringList{marker, "1;00:00:00; 25.00; 10.00"}
        << QList<int>{1, 0, 1} << true;
    QTest::newRow("stop then start continues the time base")
        << QStringList{"rec", "+5", "1:25", "rec", "+3600", "rec", "+2", "1:26"}
        << QStringList{marker, "1;00:00:05; 25.00", ">10/03/2024 13:00:05", "1;00:00:07; 26.00"}
        << QList<int>{2, 0, 0} << true;
    // The window empties the record and starts its clock again before it
    // opens a file: until a row comes, 2 and 3 have no row to go to.
    QTest::newRow("empty table: 2 and 3 add points only")
        << QStringList{"rec", "1:25", "clear", "clock", "2:24", "3:10", "+1", "1:26"}
        << QStringList{"1;00:00:01; 26.00"} << QList<int>{1, 1, 1} << true;
    QTest::newRow("not a number and infinity") << QStringList{"rec", "1:nan", "2:inf"}
                                               << QStringList{marker, "1;00:00:00; NAN; INF"}
                                               << QList<int>{1, 1, 0} << true;
    // Event lines: "!" and the wall-clock time as a marker has it.
    const QString resumed = QStringLiteral("!10/03/2024 12:00:02 Resumed");
    QTest::newRow("an event line alone changes the record")
        << QStringList{"rec", "+2", "!Resumed"} << QStringList{marker, resumed} << QList<int>{0, 0, 0} << true;
    QTest::newRow("not recording: no event line")
        << QStringList{"!Resumed", "rec", "rec", "!Resumed"} << QStringList{marker} << QList<int>{0, 0, 0} << false;
    // The values after it start a row of their own, each in its series' column.
    QTest::newRow("an event line between the values of a cycle")
        << QStringList{"rec", "+2", "1:25", "!Resumed", "2:24", "3:10"}
        << QStringList{marker, "1;00:00:02; 25.00", resumed, "1;00:00:02; ; 24.00; 10.00"} << QList<int>{1, 1, 1}
        << true;
    QTest::newRow("power alone after an event line")
        << QStringList{"rec", "+2", "1:25", "2:24", "!Resumed", "3:10", "+2", "1:26"}
        << QStringList{marker, "1;00:00:02; 25.00; 24.00", resumed, "1;00:00:02; ; ; 10.00", "1;00:00:04; 26.00"}
        << QList<int>{2, 1, 1} << true;
    QTest::newRow("an event line right after the start")
        << QStringList{"rec", "+2", "!Resumed", "2:24", "1:25"}
        << QStringList{">10/03/2024 12:00:00", resumed, "1;00:00:02; ; 24.00", "1;00:00:02; 25.00"}
        << QList<int>{1, 1, 0} << true;
    QTest::newRow("event lines one after another")
        << QStringList{"rec", "+2", "1:25", "!Resumed", "!Resumed", "2:24"}
        << QStringList{marker, "1;00:00:02; 25.00", resumed, resumed, "1;00:00:02; ; 24.00"} << QList<int>{1, 1, 0}
        << true;
}

void TestRecord::intake()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, table);
    QFETCH(QList<int>, points);
    QFETCH(bool, modified);
    RecordFixture f;
    runSteps(f, *clock, steps);
    QCOMPARE(f.lines(), table);
    QCOMPARE(f.counts(), points);
    QCOMPARE(f.record.IsModified(), modified);
}

void TestRecord::signalsTellEachChange_data()
{
    QTest::addColumn<QStringList>("steps"); // as runSteps takes them
    QTest::addColumn<QStringList>("log");

    QTest::newRow("a reading while stopped tells nothing") << QStringList{"1:25", "2:24"} << QStringList{};
    QTest::newRow("a new record starts with its marker") << QStringList{"rec"} << QStringList{"new", "lines"};
    QTest::newRow("a row and the values appended to it")
        << QStringList{"rec", "1:25", "2:24", "3:10"}
        << QStringList{"new", "lines", "lines", "sample 1", "lines", "sample 2", "lines", "sample 3"};
    QTest::newRow("values without a row change no line")
        << QStringList{"rec", "clear", "2:24", "3:10"}
        << QStringList{"new", "lines", "reset", "sample 2", "sample 3"};
    QTest::newRow("the stop tells nothing, a record with points goes on")
        << QStringList{"rec", "1:25", "rec", "rec"} << QStringList{"new", "lines", "lines", "sample 1", "lines"};
    QTest::newRow("an emptied record starts anew") << QStringList{"rec", "1:25", "clear", "clock"}
                                                   << QStringList{"new", "lines", "lines", "sample 1", "reset", "new"};
    QTest::newRow("a load replaces the lines") << QStringList{"load"} << QStringList{"reset"};
    QTest::newRow("an event line is a new line") << QStringList{"rec", "!Resumed", "!Resumed"}
                                                 << QStringList{"new", "lines", "lines", "lines"};
}

void TestRecord::signalsTellEachChange()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, log);
    RecordFixture f;
    runSteps(f, *clock, steps);
    QCOMPARE(f.log, log);
}

void TestRecord::startRecordingStartsOrContinuesTheClock()
{
    const TDateTime march = DateTimeFromQt(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    RecordFixture f;
    clock->advance(30);

    // An empty record starts a new record: day 1 is the start of its month.
    f.record.StartRecording();
    QVERIFY(f.record.IsRecording());
    QCOMPARE(dateText(f.record.RecStart()), QStringLiteral("2024-03-10 12:00:30"));
    QCOMPARE(f.record.TimeBase(), march);
    QCOMPARE(f.record.RecordOrigin(), march);
    QCOMPARE(f.lines(), QStringList{">10/03/2024 12:00:30"});
    QCOMPARE(f.log, (QStringList{"new", "lines"}));
    QCOMPARE(dateText(f.record.StampNow()), QStringLiteral("2024-03-01 00:00:00"));

    clock->advance(5);
    f.record.TakeReading(TSeries::Internal, 25);
    f.record.StopRecording();
    QVERIFY(!f.record.IsRecording());
    const TDateTime last = f.record.LastTime();
    QCOMPARE(dateText(last), QStringLiteral("2024-03-01 00:00:05"));

    // A record with points goes on from its last time, a month later too.
    clock->advance(31 * 86400);
    f.log.clear();
    f.record.StartRecording();
    QCOMPARE(dateText(f.record.RecStart()), QStringLiteral("2024-04-10 12:00:35"));
    QCOMPARE(f.record.TimeBase(), last);
    QCOMPARE(f.record.RecordOrigin(), march);
    QCOMPARE(f.lines().back(), QStringLiteral(">10/04/2024 12:00:35"));
    QCOMPARE(f.log, QStringList{"lines"});
    clock->advance(2);
    QCOMPARE(dateText(f.record.StampNow()), QStringLiteral("2024-03-01 00:00:07"));

    // Emptied, it is a new record of the month it starts in.
    f.record.StopRecording();
    f.record.Clear();
    f.log.clear();
    f.record.StartRecording();
    const TDateTime april = DateTimeFromQt(QDateTime(QDate(2024, 4, 1), QTime(0, 0)));
    QCOMPARE(f.record.TimeBase(), april);
    QCOMPARE(f.record.RecordOrigin(), april);
    QCOMPARE(f.lines(), QStringList{">10/04/2024 12:00:37"});
    QCOMPARE(f.log, (QStringList{"new", "lines"}));
}

void TestRecord::recordPastTheMonthsEndCountsDays()
{
    clock->now = QDateTime(QDate(2024, 1, 31), QTime(23, 0));
    RecordFixture f;
    f.record.StartRecording();
    f.record.TakeReading(TSeries::Internal, 25);
    clock->advance(31 * 86400 + 5); // into March; the record is 31 days old
    f.record.TakeReading(TSeries::Internal, 26);
    // Stop and start again a day later: the count goes on.
    f.record.StopRecording();
    clock->advance(86400);
    f.record.StartRecording();
    f.record.TakeReading(TSeries::Internal, 27);

    const QStringList lines = f.lines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[1], QStringLiteral("1;00:00:00; 25.00"));
    QCOMPARE(lines[2], QStringLiteral("32;00:00:05; 26.00"));
    QCOMPARE(lines[3], QStringLiteral(">03/03/2024 23:00:05"));
    QCOMPARE(lines[4], QStringLiteral("32;00:00:05; 27.00"));
    QCOMPARE(dateText(f.record.RecordOrigin()), QStringLiteral("2024-01-01 00:00:00"));
}

void TestRecord::clearEmptiesLinesAndPoints()
{
    RecordFixture f;
    f.record.StartRecording();
    f.cycle(25, 24, 10);
    const TDateTime recStart = f.record.RecStart();
    const TDateTime timeBase = f.record.TimeBase();
    f.log.clear();

    f.record.Clear();
    QVERIFY(f.lines().isEmpty());
    QCOMPARE(f.counts(), (QList<int>{0, 0, 0}));
    QVERIFY(f.record.IsEmpty());
    QCOMPARE(f.log, QStringList{"reset"});
    // Whether to go on recording, and from when, is the caller's to say.
    QVERIFY(f.record.IsRecording());
    QCOMPARE(f.record.RecStart(), recStart);
    QCOMPARE(f.record.TimeBase(), timeBase);
}

void TestRecord::firstAndLastTimeSpanEverySeries()
{
    RecordFixture f;
    QVERIFY(f.record.IsEmpty());
    QCOMPARE(f.record.FirstTime(), 0.0);
    QCOMPARE(f.record.LastTime(), 0.0);

    f.record.StartRecording();
    f.record.AddSample(45361.5, 25, TSeries::Internal);
    f.record.AddSample(45361.25, 24, TSeries::External);
    f.record.AddSample(45362.0, 10, TSeries::Power);
    QVERIFY(!f.record.IsEmpty());
    QCOMPARE(f.record.FirstTime(), 45361.25);
    QCOMPARE(f.record.LastTime(), 45362.0);
    QCOMPARE(f.points.X(TSeries::External), QVector<double>{45361.25});
    QCOMPARE(f.points.Y(TSeries::External), QVector<double>{24});

    f.record.Clear();
    QVERIFY(f.record.IsEmpty());
    QCOMPARE(f.record.FirstTime(), 0.0);
    QCOMPARE(f.record.LastTime(), 0.0);
}

void TestRecord::loadReplacesLinesPointsAndClock_data()
{
    QTest::addColumn<bool>("withClock"); // whether the content brings its clock
    QTest::newRow("with its clock") << true;
    QTest::newRow("without a clock") << false;
}

void TestRecord::loadReplacesLinesPointsAndClock()
{
    QFETCH(bool, withClock);
    RecordFixture f;
    f.record.StartRecording();
    f.cycle(25, 24, 10);
    f.record.StopRecording();
    const TDateTime recStart = f.record.RecStart();
    const TDateTime timeBase = f.record.TimeBase();
    const TDateTime origin = f.record.RecordOrigin();

    const TDateTime february = DateTimeFromQt(QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    TRecordFileContent content;
    content.lineBuffer = QByteArray(">05/02/2024 08:00:00" "1;00:00:02; 20.00" "1;00:00:04; 21.00; 5.00");
    content.lineStarts = {0, 20, 37};
    content.series[0] = {{february + 2 / kSecondsPerDay, february + 4 / kSecondsPerDay}, {20, 21}};
    content.series[1] = {{february + 4 / kSecondsPerDay}, {5}};
    if (withClock) {
        content.recStart = DateTimeFromQt(QDateTime(QDate(2024, 2, 5), QTime(8, 0)));
        content.timeBase = february;
    }
    f.log.clear();
    f.record.Load(std::move(content));

    QCOMPARE(f.lines(), (QStringList{">05/02/2024 08:00:00", "1;00:00:02; 20.00", "1;00:00:04; 21.00; 5.00"}));
    QCOMPARE(f.counts(), (QList<int>{2, 1, 0}));
    QCOMPARE(f.points.Y(TSeries::Internal), (QVector<double>{20, 21}));
    QCOMPARE(f.points.X(TSeries::External), QVector<double>{february + 4 / kSecondsPerDay});
    QCOMPARE(dateText(f.record.FirstTime()), QStringLiteral("2024-02-01 00:00:02"));
    QCOMPARE(dateText(f.record.LastTime()), QStringLiteral("2024-02-01 00:00:04"));
    QCOMPARE(f.log, QStringList{"reset"});
    if (withClock) {
        QCOMPARE(dateText(f.record.RecStart()), QStringLiteral("2024-02-05 08:00:00"));
        QCOMPARE(f.record.TimeBase(), february);
        QCOMPARE(f.record.RecordOrigin(), february);
    } else {
        QCOMPARE(f.record.RecStart(), recStart);
        QCOMPARE(f.record.TimeBase(), timeBase);
        QCOMPARE(f.record.RecordOrigin(), origin);
    }
}

void TestRecord::loadTakesAFilesRecord_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QDateTime>("now"); // when it is opened
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QList<int>>("points");
    QTest::addColumn<QString>("recStart");
    QTest::addColumn<QString>("timeBase");
    QTest::addColumn<QString>("firstTime");
    QTest::addColumn<QString>("lastTime");

    QTest::newRow("two recordings") << "record_two_recordings.csv" << QDateTime(QDate(2025, 7, 14), QTime(9, 30))
                                    << TestDataLines(QStringLiteral("record_two_recordings.csv"))
                                    << QList<int>{4, 3, 3} << "2024-03-05 10:15:00" << "2024-03-01 00:00:00"
                                    << "2024-03-01 00:00:02" << "2024-03-01 00:00:09";
    // Days count from the month it is opened in, the clock from when.
    QStringList previous{">14/07/2025 09:30:15"};
    for (const QString& line : TestDataLines(QStringLiteral("record_previous.csv")))
        previous << QStringLiteral("1; ") + line;
    QTest::newRow("previous version") << "record_previous.csv" << QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15))
                                      << previous << QList<int>{3, 3, 2} << "2025-07-14 09:30:15"
                                      << "2025-07-01 00:00:00" << "2025-07-01 10:00:00" << "2025-07-01 10:00:04";
}

void TestRecord::loadTakesAFilesRecord()
{
    QFETCH(QString, file);
    QFETCH(QDateTime, now);
    QFETCH(QStringList, table);
    QFETCH(QList<int>, points);
    QFETCH(QString, recStart);
    QFETCH(QString, timeBase);
    QFETCH(QString, firstTime);
    QFETCH(QString, lastTime);
    clock->now = now;
    RecordFixture f;
    f.record.StartRecording();
    f.cycle(25, 24, 10);
    f.record.StopRecording();

    f.record.Load(ReadRecordFile(TestDataPath(file), f.record.DisplayFormat()));
    QCOMPARE(f.lines(), table);
    QCOMPARE(f.counts(), points);
    QCOMPARE(dateText(f.record.RecStart()), recStart);
    QCOMPARE(dateText(f.record.TimeBase()), timeBase);
    QCOMPARE(f.record.RecordOrigin(), f.record.TimeBase());
    QCOMPARE(dateText(f.record.FirstTime()), firstTime);
    QCOMPARE(dateText(f.record.LastTime()), lastTime);
    QVERIFY(!f.record.IsRecording());
}

void TestRecord::loadDuringARecordingGoesOnWithTheLoadedClock()
{
    RecordFixture f;
    f.record.StartRecording();
    f.cycle(25, 24, 10);
    f.record.Load(ReadRecordFile(TestDataPath(QStringLiteral("record_two_recordings.csv")), f.record.DisplayFormat()));
    f.record.MarkSaved(); // as the window has it after opening
    QVERIFY(f.record.IsRecording());

    // The next points use the file's clock (started 5 March 10:15, days from
    // 1 March), and no marker is written for them.
    clock->advance(2);
    f.cycle(26, 25, 11);
    QCOMPARE(f.lines(), TestDataLines(QStringLiteral("record_two_recordings.csv"))
                            + QStringList{"6;01:45:02; 26.00; 25.00; 11.00"});
    QCOMPARE(dateText(f.points.X(TSeries::Internal).at(4)), QStringLiteral("2024-03-06 01:45:02"));
    QVERIFY(f.record.IsModified());
}

void TestRecord::roundTripThroughAFile_data()
{
    separatorRows();
}

void TestRecord::roundTripThroughAFile()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round trip.csv"));
    clock->now = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 50));

    QLocale::setDefault(localeWith(written));
    RecordFixture saved;
    recordTwoRecordings(saved, *clock);
    QCOMPARE(saved.lines().size(), 7);
    QVERIFY2(saved.lines()[5].startsWith(QLatin1String("33;")), qPrintable(saved.lines()[5])); // past the month's end
    WriteRecordFile(path, saved.record.Lines());

    QLocale::setDefault(localeWith(read));
    clock->advance(200 * 86400); // read much later
    RecordFixture opened;
    opened.record.Load(ReadRecordFile(path, opened.record.DisplayFormat()));

    QStringList expectedLines = saved.lines();
    expectedLines.replaceInStrings(written, read); // the table shows the reading system's separator
    QCOMPARE(opened.lines(), expectedLines);
    for (int s = 0; s < kSeriesCount; ++s)
        QCOMPARE(opened.pointsOf(TSeries(s)), saved.pointsOf(TSeries(s)));
    QCOMPARE(dateText(opened.record.RecordOrigin()), dateText(saved.record.RecordOrigin()));
    QCOMPARE(dateText(opened.record.RecStart()), QStringLiteral("2024-01-31 23:59:50"));
    QCOMPARE(dateText(opened.record.TimeBase()), QStringLiteral("2024-01-01 00:00:00"));
}

// Under fa_IR, ar_EG, ar_SA and ps_AF (decimal point U+066B) every value of a
// saved record read back as NaN. The property: whatever the system's locale,
// each row the intake writes reads back, on the same system and on others, to
// the values it shows, and the table shows the text the file holds.
void TestRecord::everyRowWrittenReadsBackToItsValues_data()
{
    QTest::addColumn<QString>("written"); // the locale of the writing system
    QTest::addColumn<QString>("read");    // and of the reading one

    for (const char* locale : {"en_US", "de_DE", "fa_IR", "ar_EG", "ar_SA", "ps_AF", "ar_MA", "bn_BD"})
        QTest::addRow("%s", locale) << locale << locale;
    QTest::newRow("fa_IR, read on en_US") << "fa_IR" << "en_US";
    QTest::newRow("fa_IR, read on de_DE") << "fa_IR" << "de_DE";
    QTest::newRow("en_US, read on ar_EG") << "en_US" << "ar_EG";
    QTest::newRow("de_DE, read on ps_AF") << "de_DE" << "ps_AF";
}

void TestRecord::everyRowWrittenReadsBackToItsValues()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("every row.csv"));
    clock->now = QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0));

    // Values as a reading gives them, with at most two decimals, so each is
    // what its row shows; their signs and sizes vary, and the general form
    // (more than 8 integer digits), not a number and infinity are among them.
    QList<double> values;
    for (int i = 0; i < 600; ++i)
        values << double((i * 7919) % 2000001 - 1000000) / 100;
    values << 0 << 0.01 << -0.01 << 99999.99 << 12345678 << -1234567.5 << 1.5e9 << -2.5e12 << qQNaN() << qInf();

    QLocale::setDefault(QLocale(written));
    RecordFixture saved;
    saved.record.StartRecording();
    for (qsizetype i = 0; i + 2 < values.size(); i += 3) {
        clock->advance(2);
        saved.cycle(values[i], values[i + 1], values[i + 2]);
    }
    saved.record.StopRecording();
    WriteRecordFile(path, saved.record.Lines());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray fileBytes = file.readAll();
    // The table shows what the file holds.
    QCOMPARE(QString::fromUtf8(fileBytes), saved.lines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    QLocale::setDefault(QLocale(read));
    RecordFixture opened;
    opened.record.Load(ReadRecordFile(path, opened.record.DisplayFormat()));
    QCOMPARE(opened.lines().size(), saved.lines().size());
    for (int s = 0; s < kSeriesCount; ++s) {
        QCOMPARE(opened.pointsOf(TSeries(s)), saved.pointsOf(TSeries(s)));
        QCOMPARE(opened.pointsOf(TSeries(s)).size(), values.size() / 3);
    }
    // A reader on bytes that knows "." and "," reads it anywhere: it is ASCII.
    QVERIFY(std::all_of(fileBytes.cbegin(), fileBytes.cend(), [](char c) { return (unsigned char)c < 0x80; }));
}

void TestRecord::eventLineTellsItsMomentOnTheRecordClock()
{
    RecordFixture f;
    StepLog steps(f.record);
    QStringList order;
    connect(&f.record, &TRecord::linesAppended, this, [&order] { order << QStringLiteral("lines"); });
    connect(&f.record, &TRecord::eventLineAdded, this, [&order] { order << QStringLiteral("event"); });

    f.record.AddEventLine(QStringLiteral("Step 1 of 2 jump to 30.00 °C")); // not recording: nothing
    QVERIFY(order.isEmpty());

    f.record.StartRecording();
    clock->advance(5);
    f.cycle(25, 24, 10);
    f.record.StopRecording();
    f.record.MarkSaved(); // as after saving
    clock->advance(3600);
    f.record.StartRecording();
    clock->advance(7);
    order.clear();
    const TDateTime now = f.record.StampNow();
    f.record.AddEventLine(QStringLiteral("Step 2 of 2 jump to 20.00 °C"));

    // The line is in the table before anyone hears of it; the time is the
    // record clock's, which went on from the record's last time.
    QCOMPARE(order, (QStringList{"lines", "event"}));
    QCOMPARE(f.lines().back(), QStringLiteral("!10/03/2024 13:00:12 Step 2 of 2 jump to 20.00 °C"));
    QCOMPARE(steps.events, QStringList{"Step 2 of 2 jump to 20.00 °C"});
    QCOMPARE(marksText(steps.marks), marksText({{now, 2}}));
    QCOMPARE(dateText(now), QStringLiteral("2024-03-01 00:00:12"));
    QVERIFY(f.record.IsModified());
}

void TestRecord::programRecordComesBackFromAFile_data()
{
    separatorRows();
}

void TestRecord::programRecordComesBackFromAFile()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program.csv"));
    clock->now = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 50));

    QLocale::setDefault(localeWith(written));
    RecordFixture saved;
    StepLog steps(saved.record);
    recordAProgram(saved, *clock);
    QCOMPARE(steps.events.size(), 6);
    QCOMPARE(steps.marks.size(), size_t(3));
    // The first line after the marker is an event line, without a row's separator.
    QVERIFY2(saved.lines()[1].startsWith(QLatin1String("!31/01/2024 23:59:50 Step 1 of 3 ramp to 25") + written + "50"),
             qPrintable(saved.lines()[1]));
    WriteRecordFile(path, saved.record.Lines());

    QLocale::setDefault(localeWith(read));
    clock->advance(200 * 86400);
    RecordFixture opened;
    TRecordFileContent content = ReadRecordFile(path, opened.record.DisplayFormat());
    QCOMPARE(marksText(content.stepMarks), marksText(steps.marks));
    opened.record.Load(std::move(content));

    QStringList expectedLines = saved.lines();
    expectedLines.replaceInStrings(written, read);
    QCOMPARE(opened.lines(), expectedLines);
    for (int s = 0; s < kSeriesCount; ++s)
        QCOMPARE(opened.pointsOf(TSeries(s)), saved.pointsOf(TSeries(s)));
}

void TestRecord::eventLinesAreJournaledAndRestored()
{
    RecordFixture f;
    StepLog steps(f.record);
    recordAProgram(f, *clock);
    QCOMPARE(f.journalLines(), f.lines());

    // Restored as the window does it: the journal's text read as a file.
    const std::optional<TJournalReplay> replay = TRecordJournal::read(f.journalPath);
    QVERIFY(replay);
    TRecordFileContent content = ParseRecordBytes(replay->text(), f.record.DisplayFormat());
    QCOMPARE(marksText(content.stepMarks), marksText(steps.marks));
    RecordFixture restored;
    restored.record.Load(std::move(content));
    QCOMPARE(restored.lines(), f.lines());
    for (int s = 0; s < kSeriesCount; ++s)
        QCOMPARE(restored.pointsOf(TSeries(s)), f.pointsOf(TSeries(s)));
}

void TestRecord::eventLinesKeepTheLanguageTheRecordStartedIn_data()
{
    QTest::addColumn<QStringList>("file"); // opened first; empty: a new record
    QTest::addColumn<QString>("opened");   // the language it goes on in: "en", "ru", or "" for none yet

    const QString marker = QStringLiteral(">05/03/2024 10:15:00");
    const QString row = QStringLiteral("1;00:00:02; 25.03; 24.87; 12.50");
    QTest::newRow("a new record") << QStringList{} << "";
    QTest::newRow("a Russian record") << QStringList{marker, "!05/03/2024 10:15:00 Шаг 1 из 1 переход на 30.00 °C", row}
                                      << "ru";
    QTest::newRow("an English record") << QStringList{marker, row, "!05/03/2024 10:15:04 Resumed"} << "en";
    QTest::newRow("a record without an event line") << QStringList{marker, row} << "";
}

void TestRecord::eventLinesKeepTheLanguageTheRecordStartedIn()
{
    QFETCH(QStringList, file);
    QFETCH(QString, opened);
    const auto name = [](const std::optional<TTextLanguage>& language) {
        return !language ? QString() : *language == TTextLanguage::Russian ? QStringLiteral("ru") : QStringLiteral("en");
    };
    RecordFixture f;
    if (!file.isEmpty())
        f.record.Load(ParseRecordBytes((file.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(),
                                       f.record.DisplayFormat()));
    QCOMPARE(name(f.record.Language()), opened);
    // Until it tells, the active language (English here) answers.
    QCOMPARE(f.record.EventLanguage(), opened == QLatin1String("ru") ? TTextLanguage::Russian : TTextLanguage::English);
    // Recording fixes it: the language of its lines or, without one, the active one.
    f.record.StartRecording();
    const QString started = opened.isEmpty() ? QStringLiteral("en") : opened;
    QCOMPARE(name(f.record.Language()), started);
    f.record.StopRecording();
    f.record.StartRecording();
    QCOMPARE(name(f.record.Language()), started);
    // Emptied, the next record takes the language then active.
    f.record.Clear();
    QCOMPARE(name(f.record.Language()), QString());
}

void TestRecord::recordingIsJournaledAndSynced()
{
    RecordFixture f;
    f.record.TakeReading(TSeries::Internal, 20); // not recording: no table, no journal
    QVERIFY(!QFile::exists(f.journalPath));

    f.record.StartRecording();
    QCOMPARE(f.journalLines(), QStringList{">10/03/2024 12:00:00"});
    clock->advance(2);
    f.cycle(25.03, 24.87, 12.5);
    QCOMPARE(f.journalLines(), f.lines());
    // Synced once, shortly after the cycle.
    QVERIFY(f.record.Journal().needsSync());
    QVERIFY(syncTimer(f.record)->isActive());
    QTRY_VERIFY(!f.record.Journal().needsSync());
    QVERIFY(!syncTimer(f.record)->isActive());

    // The stop syncs at once.
    clock->advance(2);
    f.cycle(25.1, 24.9, 13);
    QVERIFY(f.record.Journal().needsSync());
    f.record.StopRecording();
    QVERIFY(!f.record.Journal().needsSync());
    QVERIFY(!syncTimer(f.record)->isActive());

    // Stopped and started again: the same journal goes on.
    f.record.TakeReading(TSeries::Internal, 21);
    clock->advance(60);
    f.record.StartRecording();
    clock->advance(2);
    f.record.TakeReading(TSeries::Internal, 26);
    clock->advance(2);
    f.cycle(26.5, 25.25, 49.75);
    QCOMPARE(f.lines().size(), 6);
    QCOMPARE(f.journalLines(), f.lines());
    QVERIFY(f.journalFailures.isEmpty());
}

void TestRecord::droppedJournalComesBackWithTheWholeRecord()
{
    RecordFixture f;
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(25, 24, 12);
    QVERIFY(syncTimer(f.record)->isActive());

    // Saved during the recording: the journal goes, and the next reading
    // brings it back with the whole record.
    f.record.DropJournal();
    QVERIFY(!QFile::exists(f.journalPath));
    QVERIFY(!syncTimer(f.record)->isActive());
    clock->advance(2);
    f.cycle(25.5, 24.5, 12.5);
    QCOMPARE(f.lines().size(), 3);
    QCOMPARE(f.journalLines(), f.lines());
    QVERIFY(f.journalFailures.isEmpty());
}

void TestRecord::loadedRecordIsJournaledWhenRecordingStarts()
{
    RecordFixture f;
    f.record.Load(ReadRecordFile(TestDataPath(QStringLiteral("record_march.csv")), f.record.DisplayFormat()));
    const QStringList loaded = f.lines();
    QVERIFY(loaded.size() > 1);
    QVERIFY(!QFile::exists(f.journalPath));

    f.record.StartRecording();
    clock->advance(2);
    f.cycle(25, 24, 12);
    QCOMPARE(f.journalLines(), f.lines());
    QCOMPARE(f.journalLines().mid(0, loaded.size()), loaded);
}

void TestRecord::claimJournal_data()
{
    QTest::addColumn<QString>("left"); // what is at the journal's place
    QTest::addColumn<bool>("offered");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("a journal left behind") << "left" << true;
    QTest::newRow("a journal without lines left behind") << "empty" << true;
    QTest::newRow("the journal of another running program") << "held" << false;
}

void TestRecord::claimJournal()
{
    QFETCH(QString, left);
    QFETCH(bool, offered);
    RecordFixture f;
    std::unique_ptr<TRecordJournal> other;
    if (left == QLatin1String("left"))
        QVERIFY(leaveJournal(f.journalPath, {">09/03/2024 08:00:00", "1;00:00:02; 25.03"}));
    else if (left == QLatin1String("empty"))
        QVERIFY(leaveJournal(f.journalPath, {}));
    else if (left == QLatin1String("held")) {
        other = std::make_unique<TRecordJournal>(f.journalPath);
        QVERIFY(other->begin(TRecordLines()));
    }
    QCOMPARE(f.record.ClaimJournal(), offered);
    QCOMPARE(f.record.IsJournalRestorePending(), offered);
    QVERIFY(f.journalFailures.isEmpty());
}

void TestRecord::leftJournalIsKeptUntilItsRecordIsJournaledAnew()
{
    const QStringList left{">09/03/2024 08:00:00", "1;00:00:02; 25.03; 24.87; 12.50", "1;00:00:04; 25.10"};
    RecordFixture f;
    QVERIFY(leaveJournal(f.journalPath, left));
    QVERIFY(f.record.ClaimJournal());

    // Until the user has answered, a recording does not replace it.
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(25, 24, 10);
    f.record.StopRecording();
    QCOMPARE(f.journalLines(), left);
    QVERIFY(!syncTimer(f.record)->isActive());

    // Restored: its record is journaled anew at once, and goes on being.
    QVERIFY(f.record.TakeJournalOffer());
    const std::optional<TJournalReplay> replay = TRecordJournal::read(f.journalPath);
    QVERIFY(replay);
    f.record.Load(ParseRecordBytes(replay->text(), f.record.DisplayFormat()));
    QCOMPARE(f.lines(), left);
    f.record.RestartJournal();
    QCOMPARE(f.journalLines(), left);
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(27, 26, 50);
    QCOMPARE(f.journalLines(), f.lines());
    QCOMPARE(f.lines().mid(0, 3), left);
    QVERIFY(f.journalFailures.isEmpty());
}

void TestRecord::unwritableJournalIsToldOnceAndRecordingGoesOn()
{
    RecordFixture f(QStringLiteral("plain/recording.journal"));
    QFile plain(f.dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    f.record.StartRecording();
    QCOMPARE(f.journalFailures.size(), 1);
    QVERIFY2(f.journalFailures[0].startsWith(QLatin1String("the folder ")), qPrintable(f.journalFailures[0]));
    clock->advance(2);
    f.cycle(25.03, 24.87, 12.5);
    f.record.StopRecording();
    f.record.StartRecording(); // a new recording tries again, and is not told again
    clock->advance(2);
    f.cycle(25.1, 24.9, 13);
    QCOMPARE(f.journalFailures.size(), 1);
    QCOMPARE(f.log.count(QStringLiteral("journal failed")), 1);
    QCOMPARE(f.lines().size(), 4);
    QVERIFY(f.record.IsModified());
    QVERIFY(!QFile::exists(f.journalPath));
}

void TestRecord::journalOfAnotherRunningProgramIsLeftAlone()
{
    RecordFixture f;
    TRecordLines theirs;
    theirs.append(QByteArrayView(">09/03/2024 08:00:00"));
    TRecordJournal other(f.journalPath);
    QVERIFY(other.begin(theirs));

    QVERIFY(!f.record.ClaimJournal());
    f.record.StartRecording();
    QCOMPARE(f.journalFailures.size(), 1);
    QVERIFY2(f.journalFailures[0].contains(QLatin1String("another running Quintara")),
             qPrintable(f.journalFailures[0]));
    clock->advance(2);
    f.cycle(25, 24, 10);
    f.record.StopRecording();
    f.record.DropJournal();
    QCOMPARE(f.journalLines(), QStringList{">09/03/2024 08:00:00"});
    QCOMPARE(f.lines().size(), 2);
}

void TestRecord::journalBeginsWhereItIsToldOnceTheOpenOneIsDropped()
{
    RecordFixture f;
    const auto linesAt = [](const QString& path) {
        const std::optional<TJournalReplay> replay = TRecordJournal::read(path);
        QStringList lines;
        for (qsizetype i = 0; replay && i < replay->lineCount(); ++i)
            lines << QString::fromUtf8(replay->line(i));
        return replay ? lines : QStringList{QStringLiteral("no journal")};
    };
    const QString a = f.dir.filePath(QStringLiteral("journals/A.journal"));
    const QString b = f.dir.filePath(QStringLiteral("journals/B.journal"));

    // None open: at once.
    f.record.SetJournalPath(a);
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(25, 24, 10);
    QCOMPARE(linesAt(a), f.lines());
    QVERIFY(!QFile::exists(f.journalPath));

    // Open: kept where it began, through a stop and a new start too.
    f.record.SetJournalPath(b);
    clock->advance(2);
    f.cycle(25.5, 24.5, 11);
    f.record.StopRecording();
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(26, 25, 12);
    QCOMPARE(linesAt(a), f.lines());
    QVERIFY(!QFile::exists(b));

    // Dropped (saved): the next change begins at the new place, with the whole record.
    f.record.DropJournal();
    QVERIFY(!QFile::exists(a));
    clock->advance(2);
    f.cycle(26.5, 25.5, 13);
    QCOMPARE(linesAt(b), f.lines());
    QVERIFY(!QFile::exists(a));
    QVERIFY(f.journalFailures.isEmpty());

    // A journal offered for restoring stays where it is until the answer.
    RecordFixture g;
    QVERIFY(leaveJournal(g.journalPath, {">09/03/2024 08:00:00"}));
    QVERIFY(g.record.ClaimJournal());
    g.record.SetJournalPath(a);
    QCOMPARE(g.record.Journal().path(), g.journalPath);
    QVERIFY(g.record.TakeJournalOffer());
    g.record.DropJournal(); // No
    QVERIFY(!QFile::exists(g.journalPath));
    QCOMPARE(g.record.Journal().path(), a);
}

void TestRecord::restoredFromALeftJournalItIsJournaledThere()
{
    const QStringList left{">09/03/2024 08:00:00", "1;00:00:02; 25.03; 24.87; 12.50"};
    RecordFixture f;
    const QString leftPath = f.dir.filePath(QStringLiteral("journals/B.journal"));
    QVERIFY(leaveJournal(leftPath, left));
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(25, 24, 10);
    f.record.StopRecording();
    QVERIFY(QFile::exists(f.journalPath));

    TRecordJournal claimed(leftPath);
    QVERIFY(claimed.claim());
    const std::optional<TJournalReplay> replay = TRecordJournal::read(leftPath);
    QVERIFY(replay);
    f.record.Load(ParseRecordBytes(replay->text(), f.record.DisplayFormat()));
    f.record.RestartJournalFrom(claimed);
    // The replaced record's journal goes; the restored one is journaled where it was left.
    QVERIFY(!QFile::exists(f.journalPath));
    QCOMPARE(f.record.Journal().path(), leftPath);
    QVERIFY(f.record.Journal().isOpen());
    QVERIFY(!claimed.claimed());
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(27, 26, 50);
    const std::optional<TJournalReplay> after = TRecordJournal::read(leftPath);
    QVERIFY(after);
    QStringList journaled;
    for (qsizetype i = 0; i < after->lineCount(); ++i)
        journaled << QString::fromUtf8(after->line(i));
    QCOMPARE(journaled, f.lines());
    QCOMPARE(f.lines().mid(0, 2), left);
    QVERIFY(f.journalFailures.isEmpty());
}

// A complete row whose points give its text back keeps no text of its own;
// the table, the journal and the file show every line as it was written.
void TestRecord::recordedRowsAreKeptAsTheirPoints()
{
    QTemporaryDir dir;
    RecordFixture f;
    f.record.StartRecording();
    for (int i = 0; i < 40; ++i) {
        clock->now = clock->now.addMSecs(2000 + i % 3);
        f.cycle(25 + i * 0.37, -3.125 + i, i % 2 ? 1e7 : 12.5);
        if (i == 10)
            f.record.AddEventLine(QStringLiteral("a note"));
        if (i == 20) {
            // A cycle without its power reading: a row of two values.
            f.record.TakeReading(TSeries::Internal, 30);
            f.record.TakeReading(TSeries::External, 31);
        }
    }
    f.record.StopRecording();
    const QStringList lines = f.lines();
    QCOMPARE(lines.size(), 43);
    QCOMPARE(lines[1], QStringLiteral("1;00:00:02; 25.00; -3.13; 12.50"));
    QCOMPARE(lines[2], QStringLiteral("1;00:00:04; 25.37; -2.13; 10000000.00"));
    QCOMPARE(lines.last(), QStringLiteral("1;00:01:20; 39.43; 35.88; 10000000.00"));
    // The marker, the event line and the row of two values keep their text.
    QCOMPARE(f.record.Lines().textLineCount(), 3);
    QCOMPARE(f.journalLines(), lines);
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    WriteRecordFile(path, f.record.Lines());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TestRecord::openedRowsAreKeptAsTheirPoints()
{
    const QByteArray text = ">10/03/2024 12:00:00\r\n"
                            "1;12:00:02; 25.00; -3.13; 12.50\r\n"
                            "1;12:00:04; 25.37; -2.13; 0.00\r\n"
                            "!10/03/2024 12:00:05 a note\r\n"
                            "1;12:00:06; 25.4; -2.13; 0.00\r\n" // one decimal: kept as text
                            "1;12:00:08; 25.40; -2.13\r\n"      // two values
                            "2;00:00:00; -0.05; 999999.99; 0.01\r\n"
                            "2;00:00:02; 1.00; 2.00; 3.00\r\n"
                            "!10/03/2024 12:00:09 b\r\n"
                            "2;00:00:04; 1.00; 2.00; 3.00\r\n"; // alone: cheaper as text
    RecordFixture f;
    f.record.Load(ParseRecordBytes(text, f.record.DisplayFormat()));
    QCOMPARE(f.lines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), QString::fromUtf8(text));
    QCOMPARE(f.record.Lines().textLineCount(), 6);
    QCOMPARE(f.record.Lines().longestLine(), qsizetype(strlen("2;00:00:00; -0.05; 999999.99; 0.01")));
    QCOMPARE(f.record.Lines().joined("\r\n", 6, 7), QByteArray("2;00:00:00; -0.05; 999999.99; 0.01\r\n"
                                                                    "2;00:00:02; 1.00; 2.00; 3.00\r\n"));

    // Recording goes on below them; their text stays.
    f.record.StartRecording();
    clock->advance(2);
    f.cycle(1, 2, 3);
    QCOMPARE(f.lines().mid(0, 10).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), QString::fromUtf8(text));
    QCOMPARE(f.lines().size(), 12);
    QCOMPARE(f.record.Lines().textLineCount(), 7); // and the new start marker
}

void TestRecord::rowThatGrowsBecomesText()
{
    TVectorPoints points;
    for (int s = 0; s < kSeriesCount; ++s)
        points.Assign(TSeries(s), {2.5, 2.5 + 1 / kSecondsPerDay}, {1, 2});
    const QByteArray buffer = ">x1;12:00:00; 1.00; 1.00; 1.001;12:00:01; 2.00; 2.00; 2.00";
    TRecordLines lines;
    lines.assign(buffer, {0, 2, 31}, {{1, 2, {0, 0, 0}}}, {2, '.', ':'}, points);
    QCOMPARE(lines.textLineCount(), 1);
    QCOMPARE(lines.lineUtf8(2), QByteArray("1;12:00:01; 2.00; 2.00; 2.00"));
    lines.appendToLast(QByteArrayView("; 9"));
    QCOMPARE(lines.textLineCount(), 2);
    QCOMPARE(lines.count(), 3);
    QCOMPARE(lines.joined("|"), QByteArray(">x|1;12:00:00; 1.00; 1.00; 1.00|1;12:00:01; 2.00; 2.00; 2.00; 9|"));
    QCOMPARE(lines.longestLine(), qsizetype(31));
}

// Points that go nowhere (a chart without its series, say) cannot give rows
// back: the lines keep their text.
void TestRecord::rowsOfPointsNotKeptKeepTheirText()
{
    struct TNoPoints : TVectorPoints {
        void Append(TSeries, double, double) override {}
        void Assign(TSeries, QVector<double>, QVector<double>) override {}
    };
    TNoPoints points;
    QTemporaryDir dir;
    TRecord record(points, dir.filePath(QStringLiteral("journal")));
    const QByteArray text = ">10/03/2024 12:00:00\n1;12:00:02; 25.00; -3.13; 12.50\n1;12:00:04; 25.37; -2.13; 0.00\n";
    record.Load(ParseRecordBytes(text, record.DisplayFormat()));
    QCOMPARE(record.Lines().textLineCount(), 3);
    QCOMPARE(record.Lines().joined("\n"), text);

    record.StartRecording();
    record.TakeReading(TSeries::Internal, 1);
    record.TakeReading(TSeries::External, 2);
    record.TakeReading(TSeries::Power, 3);
    QCOMPARE(record.Lines().textLineCount(), 5);
    QVERIFY(record.Lines().line(4).endsWith(QLatin1String("; 1.00; 2.00; 3.00")));
    record.StopRecording();
}

// A long record's lines are written in blocks made on several threads: the
// file and the journal hold them in order, as they were read.
void TestRecord::longRecordIsSavedAsItWasRead()
{
    QByteArray text = ">10/03/2024 12:00:00\r\n";
    for (int i = 0; i < 150000; ++i) {
        const int second = 2 * i % 86400;
        text += QByteArray::number(1 + 2 * i / 86400) + ';' + QTime(0, 0).addSecs(second).toString(u"hh:mm:ss").toLatin1()
                + "; " + QByteArray::number(20 + i % 1000 / 100.0, 'f', 2) + "; " + QByteArray::number(-i % 7, 'f', 2)
                + (i % 1000 == 999 ? "; 5\r\n!10/03/2024 12:00:05 note\r\n" : "; 0.50\r\n");
    }
    RecordFixture f;
    f.record.Load(ParseRecordBytes(text, f.record.DisplayFormat()));
    QCOMPARE(f.record.Lines().count(), 150000 + 150 + 1);
    QCOMPARE(f.record.Lines().textLineCount(), 1 + 150 + 150);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.csv"));
    WriteRecordFile(path, f.record.Lines());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == text);

    // The journal begins with the whole record, written the same way.
    f.record.StartRecording();
    f.record.StopRecording();
    QCOMPARE(f.journalLines(), f.lines());
    QCOMPARE(f.lines().size(), 150000 + 150 + 2);
}

void TestRecord::vectorPointsSpanEverySeries()
{
    TVectorPoints points;
    QCOMPARE(points.MinX(), 0.0);
    QCOMPARE(points.MaxX(), 0.0);

    points.Append(TSeries::External, 5, 1);
    points.Append(TSeries::Internal, 3, 2);
    points.Append(TSeries::Power, 7, 3);
    QCOMPARE(points.MinX(), 3.0);
    QCOMPARE(points.MaxX(), 7.0);
    QCOMPARE(points.Count(TSeries::Internal), 1);
    QCOMPARE(points.X(TSeries::Power), QVector<double>{7});
    QCOMPARE(points.Y(TSeries::Power), QVector<double>{3});

    // An assigned series replaces its points, and the span is over what is left.
    points.Assign(TSeries::Power, {1, 2}, {10, 20});
    QCOMPARE(points.Count(TSeries::Power), 2);
    QCOMPARE(points.MinX(), 1.0);
    QCOMPARE(points.MaxX(), 5.0);
    points.Assign(TSeries::External, {}, {});
    QCOMPARE(points.MinX(), 1.0);
    QCOMPARE(points.MaxX(), 3.0);
    points.Assign(TSeries::Internal, {}, {});
    points.Assign(TSeries::Power, {}, {});
    QCOMPARE(points.MinX(), 0.0);
    QCOMPARE(points.MaxX(), 0.0);
    points.Append(TSeries::Internal, -2, 0); // the first point sets both ends
    QCOMPARE(points.MinX(), -2.0);
    QCOMPARE(points.MaxX(), -2.0);

    points.Clear();
    for (int s = 0; s < kSeriesCount; ++s)
        QCOMPARE(points.Count(TSeries(s)), 0);
    QCOMPARE(points.MinX(), 0.0);
    QCOMPARE(points.MaxX(), 0.0);
    points.Append(TSeries::External, 10, 0);
    QCOMPARE(points.MinX(), 10.0);
    QCOMPARE(points.MaxX(), 10.0);
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
