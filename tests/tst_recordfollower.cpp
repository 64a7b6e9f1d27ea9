// Following a record file that a recorder appends to: the lines appended join
// the record as the whole file read at once would give them, a last line
// without its line end waits for its end, nothing is read twice, and a file
// cut short or replaced ends the following.

#include "core/Clock.h"
#include "core/Formats.h"
#include "record/Record.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"
#include "record/RecordFollower.h"
#include "support/RecordFixture.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Renders step and alarm marks as one string to compare, all steps first and then all alarms, each
// in the order held, with each x scaled by kMsPerDay and rounded to a whole number, so two records
// match only when their marks agree in kind, value, order and time.
QString MarksText(const std::vector<TStepMark>& steps, const std::vector<TAlarmMark>& alarms)
{
    QStringList marks;
    for (const TStepMark& step : steps)
        marks << QStringLiteral("step %1 at %2").arg(step.step).arg(std::llround(step.x * kMsPerDay));
    for (const TAlarmMark& alarm : alarms)
        marks << QStringLiteral("alarm %1 at %2").arg(int(alarm.kind)).arg(std::llround(alarm.x * kMsPerDay));
    return marks.join(QLatin1String(", "));
}

// A record that follows a file, and what it was told.
struct Following {
    // Gathers the marks the way a listener on the record would, so that after any mix of Follow
    // and ReadAppended calls `marks` can be compared with the marks of a whole read.
    Following() : follower(fixture.record)
    {
        // A replacement brings the record's complete set of marks, so it overwrites whatever was
        // gathered before.
        QObject::connect(&fixture.record, &TRecord::replaced,
                         [this](const TRecordMarks& m) { marks = m; });
        // Appended marks go after those already held, with steps and alarms each kept in arrival
        // order, which is the order MarksText prints them in.
        QObject::connect(&fixture.record, &TRecord::marksAppended, [this](const TRecordMarks& m) {
            marks.steps.insert(marks.steps.end(), m.steps.begin(), m.steps.end());
            marks.alarms.insert(marks.alarms.end(), m.alarms.begin(), m.alarms.end());
        });
    }
    QString marksText() const { return MarksText(marks.steps, marks.alarms); }

    // The fixture is declared before the follower because members are built in declaration order,
    // and the initializer list builds the follower on fixture.record.
    RecordFixture fixture;
    TRecordFollower follower;
    // Marks gathered from the record's signals, which are compared with the marks of a whole read
    // and with each data row's expected text.
    TRecordMarks marks;
};

// The file's complete lines read at once, into a record of their own.
struct ReadWhole {
    // The reference result: one ReadCompleteLines pass over the file from its start, loaded into a
    // separate fixture so that nothing the follower did can affect it.
    explicit ReadWhole(const QString& path)
    {
        QFile file(path);
        // qFatal stops the run, so the test cannot go on to compare the follower against an empty
        // reference.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        qint64 end = 0;
        TRecordFileContent content = ReadCompleteLines(file, fixture.record.DisplayFormat(), {}, end);
        // The marks are taken before Replace, because the next line moves content into the record.
        marks = MarksText(content.stepMarks, content.alarmMarks);
        fixture.record.Replace(std::move(content));
    }
    RecordFixture fixture;
    QString marks;
};

// The shared start of most followed files, made of a start marker line and one event line, each
// ending in CR LF; the offsets checked below are counted from its size.
const QByteArray kHead = ">05/03/2024 10:15:00\r\n!05/03/2024 10:15:00 Bath VB-0001 Kelmora thermostat connected directly\r\n";

} // namespace

class TestRecordFollower : public QObject {
    Q_OBJECT
private slots:
    void appendedLinesReadAsTheWholeFile_data();
    void appendedLinesReadAsTheWholeFile();
    void aTornLastLineWaitsForItsEnd();
    void nothingIsReadTwice();
    void aFileCutShortEndsTheFollowing();
    void aFileReplacedEndsTheFollowingAfterItsLastLines();
    void stopLetsGoOfTheFile();
    void aPreviousVersionFileIsOpenedAndNotFollowed();
    void rowsOfARecorderArriveAsItWrites();
};

// In each row `start` is written before Follow, each piece of `appended` is then appended and read
// on its own, and `marks` is the expected marks text, which is empty where the file holds no step
// or alarm lines.
void TestRecordFollower::appendedLinesReadAsTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QList<QByteArray>>("appended");
    QTest::addColumn<QString>("marks");

    QTest::newRow("rows") << kHead + "1;00:00:02; 25.03; 24.87; 12.50\r\n"
                          << QList<QByteArray>{"1;00:00:04; 25.05; 24.88; 12.40\r\n",
                                               "1;00:00:06; 25.07; 24.89; 12.30\r\n1;00:00:08; 25.09; 24.90; 12.20\r\n"}
                          << QString();
    // The expected text lists the step before the alarms, even though one alarm comes earlier in
    // time, because MarksText prints every step before any alarm.
    QTest::newRow("event lines and a second start marker")
        << kHead + "1;00:00:02; 25.03; 24.87; 12.50\r\n"
        << QList<QByteArray>{"!05/03/2024 10:15:03 Alarm: raised: Bath off\r\n",
                             "1;00:00:04; 25.05; 24.88; 12.40\r\n!05/03/2024 10:15:05 Step 2 of 3 ramp to 30.00\r\n",
                             ">05/03/2024 11:00:00\r\n1;00:00:06; 25.07; 24.89; 12.30\r\n",
                             "!05/03/2024 11:00:01 Alarm: cleared: Bath off\r\n"}
        << QStringLiteral("step 2 at 3918412805000, alarm 0 at 3918412803000, alarm 1 at 3918412805000");
    // The file is empty when following starts, so even the start marker has to come in through
    // ReadAppended.
    QTest::newRow("the head arrives after the following began")
        << QByteArray() << QList<QByteArray>{kHead, "1;00:00:02; 25.03; 24.87; 12.50\r\n"} << QString();
    QTest::newRow("a second leading marker moves day 1")
        << QByteArray(">28/02/2024 23:59:00\r\n")
        << QList<QByteArray>{">01/03/2024 00:01:00\r\n", "1;00:00:02; 25.03; 24.87; 12.50\r\n"} << QString();
    // CR and LF land in separate appends, so a line that ends in a lone CR at one read must still
    // end up as the whole read gives it.
    QTest::newRow("a CR LF written in two pieces")
        << kHead + "1;00:00:02; 25.03; 24.87; 12.50\r"
        << QList<QByteArray>{"\n1;00:00:04; 25.05; 24.88; 12.40\r", "\n"} << QString();
    // The row is split inside the number 25.03, so a first piece taken as a finished row would
    // show the value as 25.0.
    QTest::newRow("a row cut in a value")
        << kHead << QList<QByteArray>{"1;00:00:02; 25.0", "3; 24.87; 12.50\r\n"} << QString();
    // Comma decimals appear only in a row that arrives after following began, so the separator is
    // learnt from an appended row.
    QTest::newRow("the separator told by the first row")
        << kHead << QList<QByteArray>{"1;00:00:02; 25,03; 24,87; 12,50\r\n"} << QString();
    // One row stops after its first value and another has an empty field; both must give the same
    // points in each series as the whole read.
    QTest::newRow("rows without their later columns")
        << kHead + "1;00:00:02; 25.03\r\n"
        << QList<QByteArray>{"!05/03/2024 10:15:03 Alarm: raised: No readings\r\n", "1;00:00:04; ; 24.88; 12.40\r\n"}
        << QStringLiteral("alarm 0 at 3918412803000");
}

void TestRecordFollower::appendedLinesReadAsTheWholeFile()
{
    QFETCH(QByteArray, start);
    QFETCH(QList<QByteArray>, appended);
    QFETCH(QString, marks);

    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("run.csv"));
    WriteBytes(path, start);
    // Follow reads what is already in the file and must accept a file in the current format.
    QVERIFY(following.follower.Follow(path));
    for (const QByteArray& bytes : appended) {
        AppendBytes(path, bytes);
        // Each piece is read before the next is appended, so every boundary between pieces can cut
        // a line.
        following.follower.ReadAppended();
    }
    // None of the pieces may end the following.
    QVERIFY(following.follower.IsFollowing());

    // The follower's record must match a single read of the final file in lines, in the points of
    // all three series, in origin and in marks.
    const ReadWhole whole(path);
    QCOMPARE(following.fixture.lines(), whole.fixture.lines());
    for (TSeries series : {TSeries::Internal, TSeries::External, TSeries::Power})
        QCOMPARE(following.fixture.pointsOf(series), whole.fixture.pointsOf(series));
    QCOMPARE(following.fixture.record.RecordOrigin(), whole.fixture.record.RecordOrigin());
    QCOMPARE(following.marksText(), whole.marks);
    // The literal expectation also has to match, so a fault shared by both readers still fails the
    // test.
    QCOMPARE(following.marksText(), marks);
    // The record is the file's: nothing of it waits to be saved or is journaled.
    QVERIFY(!following.fixture.record.IsModified());
    QCOMPARE(following.fixture.journalLines(), QStringList{QStringLiteral("no journal")});
}

void TestRecordFollower::aTornLastLineWaitsForItsEnd()
{
    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("run.csv"));
    // The file ends ten bytes into the second row, before any line end.
    WriteBytes(path, kHead + "1;00:00:02; 25.03; 24.87; 12.50\r\n1;00:00:04; 25.0");
    QVERIFY(following.follower.Follow(path));
    // Read only to its last line end: the row being written is not shown cut.
    QCOMPARE(following.fixture.lines().size(), 3);
    QCOMPARE(following.fixture.counts(), (QList<int>{1, 1, 1}));
    // The offset stops right after the first row, which is 33 bytes long including its CR LF, so
    // the unfinished row is kept for a later read.
    QCOMPARE(following.follower.Offset(), qint64(kHead.size()) + 33);

    // The appended bytes still hold no line end, so the record must not change.
    AppendBytes(path, "5; 24.88");
    following.follower.ReadAppended();
    QCOMPARE(following.fixture.lines().size(), 3);
    QCOMPARE(following.fixture.counts(), (QList<int>{1, 1, 1}));

    // The line end finally arrives, and the row, built from three writes, is read exactly once.
    AppendBytes(path, "; 12.40\r\n");
    following.follower.ReadAppended();
    QCOMPARE(following.fixture.lines().last(), QStringLiteral("1;00:00:04; 25.05; 24.88; 12.40"));
    QCOMPARE(following.fixture.counts(), (QList<int>{2, 2, 2}));
}

void TestRecordFollower::nothingIsReadTwice()
{
    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("run.csv"));
    WriteBytes(path, kHead);
    QVERIFY(following.follower.Follow(path));
    AppendBytes(path, "1;00:00:02; 25.03; 24.87; 12.50\r\n");
    following.follower.ReadAppended();
    // Reads with nothing new appended must add nothing, because the offset already stands at the
    // file's end.
    following.follower.ReadAppended();
    following.follower.ReadAppended();
    QCOMPARE(following.fixture.lines().size(), 3);
    QCOMPARE(following.fixture.counts(), (QList<int>{1, 1, 1}));
    QCOMPARE(following.follower.Offset(), QFileInfo(path).size());
}

void TestRecordFollower::aFileCutShortEndsTheFollowing()
{
    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("run.csv"));
    WriteBytes(path, kHead + "1;00:00:02; 25.03; 24.87; 12.50\r\n");
    QVERIFY(following.follower.Follow(path));
    // The spies are made after Follow, so they count only the signals that the truncation causes.
    QSignalSpy ended(&following.follower, &TRecordFollower::ended);
    QSignalSpy changed(&following.follower, &TRecordFollower::followingChanged);
    // Cutting the file to 10 bytes puts its end before the follower's offset.
    QVERIFY(QFile::resize(path, 10));
    following.follower.ReadAppended();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).value<TRecordFollower::TEnd>(), TRecordFollower::TEnd::Truncated);
    QCOMPARE(changed.size(), 1);
    // followingChanged fires once, carrying false, as the following stops.
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QVERIFY(!following.follower.IsFollowing());
    // What was read stays.
    QCOMPARE(following.fixture.lines().size(), 3);
}

void TestRecordFollower::aFileReplacedEndsTheFollowingAfterItsLastLines()
{
    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("run.csv"));
    WriteBytes(path, kHead);
    QVERIFY(following.follower.Follow(path));
    QSignalSpy ended(&following.follower, &TRecordFollower::ended);
    // The recorder wrote its last row, then the file was moved away and
    // another put in its place.
    AppendBytes(path, "1;00:00:02; 25.03; 24.87; 12.50\r\n");
    QVERIFY(QFile::rename(path, following.fixture.dir.filePath(QStringLiteral("moved.csv"))));
    // The new file at the same path holds a row at 00:00:09, and that row must never reach the
    // record.
    WriteBytes(path, kHead + "1;00:00:09; 20.00; 20.00; 20.00\r\n");
    // A single read has to take the old file's last row and then report Replaced.
    following.follower.ReadAppended();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).value<TRecordFollower::TEnd>(), TRecordFollower::TEnd::Replaced);
    QCOMPARE(following.fixture.lines().last(), QStringLiteral("1;00:00:02; 25.03; 24.87; 12.50"));
    QCOMPARE(following.fixture.counts(), (QList<int>{1, 1, 1}));
}

void TestRecordFollower::stopLetsGoOfTheFile()
{
    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("run.csv"));
    WriteBytes(path, kHead);
    QVERIFY(following.follower.Follow(path));
    QVERIFY(following.follower.IsFollowed(path));
    // After Stop the path is no longer followed, and a later ReadAppended reads nothing.
    following.follower.Stop();
    QVERIFY(!following.follower.IsFollowing());
    QVERIFY(!following.follower.IsFollowed(path));
    AppendBytes(path, "1;00:00:02; 25.03; 24.87; 12.50\r\n");
    following.follower.ReadAppended();
    // Two lines means only kHead's lines, so the appended row was never read.
    QCOMPARE(following.fixture.lines().size(), 2);
}

void TestRecordFollower::aPreviousVersionFileIsOpenedAndNotFollowed()
{
    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("old.csv"));
    // A file whose first line is a bare time with no start marker is in the older format.
    WriteBytes(path, "10:15:02; 25.03; 24.87; 12.50\r\n");
    // Follow returns false for such a file, yet the record still receives its one row in each
    // series.
    QVERIFY(!following.follower.Follow(path));
    QVERIFY(!following.follower.IsFollowing());
    QCOMPARE(following.fixture.counts(), (QList<int>{1, 1, 1}));
}

void TestRecordFollower::rowsOfARecorderArriveAsItWrites()
{
    Following following;
    const QString path = following.fixture.dir.filePath(QStringLiteral("run.csv"));
    const TDateTime start = DateTimeFromQt(QDateTime(QDate(2024, 3, 5), QTime(10, 15, 0)));
    // English locale display format, so values are written with dot decimals, like the literal
    // rows in the other tests.
    TRecordAppender appender(MakeDisplayFormat(QLocale(QLocale::English)));
    appender.OpenNew(path);
    appender.StartRecording(start, QStringLiteral("Bath VB-0001"));
    appender.TakeReading(TSeries::Internal, 25.03, start);
    appender.TakeReading(TSeries::External, 24.87, start);
    appender.TakeReading(TSeries::Power, 12.5, start);
    // Every Write is checked for 0 before the follower is looked at.
    QCOMPARE(appender.Write(), 0);
    QVERIFY(following.follower.Follow(path));
    QCOMPARE(following.fixture.counts(), (QList<int>{1, 1, 1}));

    // The watch (or the timer) brings each cycle's row as it is written.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        // TDateTime counts in days, so 2.0 / 86400 is two seconds; cycle 3 writes its row six
        // seconds after start.
        const TDateTime now = start + cycle * 2.0 / 86400;
        appender.TakeReading(TSeries::Internal, 25.03 + cycle, now);
        appender.TakeReading(TSeries::External, 24.87, now);
        appender.TakeReading(TSeries::Power, 12.5, now);
        QCOMPARE(appender.Write(), 0);
        // Nothing calls ReadAppended here, so QTRY_COMPARE keeps the event loop running until the
        // row arrives or the wait times out.
        QTRY_COMPARE(following.fixture.points.Count(TSeries::Internal), 1 + cycle);
    }
    // The event is stamped seven seconds after start, which is after the last row at six seconds.
    appender.AddEventLine(start + 7.0 / 86400, QStringLiteral("Alarm: raised: Bath off"));
    QCOMPARE(appender.Write(), 0);
    // The comparison uses size_t because alarms is a std::vector.
    QTRY_COMPARE(following.marks.alarms.size(), size_t(1));

    const ReadWhole whole(path);
    // Whatever came in through the watch or the timer must still equal a whole read of the file.
    QCOMPARE(following.fixture.lines(), whole.fixture.lines());
    QCOMPARE(following.fixture.pointsOf(TSeries::Internal), whole.fixture.pointsOf(TSeries::Internal));
}

QTEST_GUILESS_MAIN(TestRecordFollower)
#include "tst_recordfollower.moc"
