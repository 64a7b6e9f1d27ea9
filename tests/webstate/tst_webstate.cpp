// What the web shows of a bath, without a server: the reading now as JSON, the
// ring of the last day and its decimation, the day read back from a record
// file's tail, the metrics in Prometheus' text format and the page itself.
#include "alarm/AlarmEngine.h"
#include "core/Clock.h"
#include "core/Formats.h"
#include "link/BathLink.h"
#include "link/ReadingJson.h"
#include "program/ProgramRunner.h"
#include "program/Stability.h"
#include "record/RecordTime.h"
#include "record/RowText.h"
#include "support/LinkFixture.h"
#include "support/RecordFixture.h"
#include "support/TestFiles.h"
#include "web/Metrics.h"
#include "web/RecordHistory.h"
#include "web/WebHistory.h"
#include "web/WebState.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A fixed local wall time that every clock and ring in these tests starts from, so the times they
// produce can be compared exactly.
const QDateTime kStart(QDate(2026, 12, 11), QTime(14, 0));

// On a parse error this only warns, with the text, and goes on. document.object() is then an empty
// object, so each later field check fails instead of the test crashing.
QJsonObject Parsed(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s in %s", qPrintable(error.errorString()), json.constData());
    return document.object();
}

// Local Qt time goes to the program's own date-time, then to UTC, then to milliseconds since the
// epoch. The ring and record entries carry their times in this unit.
qint64 UtcMsOf(const QDateTime& local)
{
    return UtcFromLocal(DateTimeFromQt(local)).toMSecsSinceEpoch();
}

// Values go in the order internal, external, power. The alarm field is all zeros and readiness is
// 1, which the page reports as ready. Tests change either field where they need another case.
TPollReadings Readings(std::optional<double> internal, std::optional<double> external, std::optional<double> power)
{
    TPollReadings readings;
    readings.values = {internal, external, power};
    readings.alarm = QStringLiteral("000000");
    readings.readiness = 1;
    return readings;
}

// A bath on the scripted platform with the state following it, on a clock
// that moves only when told.
struct StateHarness {
    // The fixture's bath has the serial KT-1234, which is the bath label every metric and JSON
    // check below expects.
    StateHarness() : fx(Traits()) {}

    // Only the serial is changed from BathTraits(false); every other trait stays as that helper
    // gives it.
    static FakeHidPlatform::Traits Traits()
    {
        FakeHidPlatform::Traits traits = BathTraits(false);
        traits.serial = QStringLiteral("KT-1234");
        return traits;
    }

    // The state follows the link and alarm engine only once the bath is started and its selection
    // answered. If either step fails, nothing is followed, and nodiscard makes callers check the
    // result.
    [[nodiscard]] bool start()
    {
        if (!fx.start() || !fx.answerSelection())
            return false;
        state.Follow(fx.link);
        state.FollowAlarms(alarms);
        return true;
    }

    // One poll cycle later, with these readings.
    void cycle(const TPollReadings& readings)
    {
        // PollTime is in milliseconds. Integer division gives whole seconds, so a poll time of
        // 2500 ms moves the clock 2 s. The clock moves before the signal, so each cycle is stamped
        // one period after the last.
        clock.advance(fx.link.PollTime() / 1000);
        emit fx.link.pollCycleFinished(readings);
    }

    // Declared first, so the clock is built before and destroyed after the fixture, engine and
    // state below it.
    TestWallClock clock{kStart};
    LinkFixture fx;
    TAlarmEngine alarms;
    TWebState state;
};

// The rows of a record taken every periodSeconds from start for the seconds
// given, as a recorder writes them under its start marker; the record clock
// goes on from timeBase (the last row's time, or the new record's origin).
struct RecordWriter {
    // The reader is given this same format, so rows parse the way they were written.
    TFormatSettings format = MakeDisplayFormat();
    // The whole file so far, markers and rows, with CRLF line ends.
    QByteArray text;
    // The record clock's origin, set from the first segment's wall time only.
    TDateTime origin = 0;
    // Record time of the last row written. It is empty until the first segment, which is how
    // segment tells a new record from a resumed one.
    std::optional<TDateTime> lastX;

    // Rows from start on; value(i) gives T(int) of row i.
    void segment(const QDateTime& start, int seconds, int periodSeconds, const std::function<double(int)>& value)
    {
        // segment writes seconds / periodSeconds + 1 rows, because both ends are included. For
        // example, 600 s every 2 s gives rows 0 to 300, which is 301 rows.
        const TDateTime wall = DateTimeFromQt(start);
        // Only the first segment sets the origin. Later segments keep it, so every row in the file
        // is measured from one origin.
        if (!lastX)
            origin = StartOfMonth(wall);
        // A resumed segment's first row repeats the previous row's record time. Only its start
        // marker carries the new wall time, which is what the reader must use to place it.
        const TDateTime timeBase = lastX.value_or(origin);
        text += FormatStartMarker(wall, format).toUtf8() + "\r\n";
        const std::optional<TRowFormat> rows = RowFormatOf(origin, format);
        // Row times are fractions of a day added to timeBase, not the wall time. A gap between
        // segments therefore shows only in the markers.
        for (int i = 0; i * periodSeconds <= seconds; ++i) {
            const TDateTime x = timeBase + double(i * periodSeconds) / kSecondsPerDay;
            AppendRowText(text, *rows, x, {value(i), 20.0, 40.0});
            text += "\r\n";
            lastX = x;
        }
    }

    // The text is written in one call, and a short write counts as failure. The file is then
    // reopened to set the modification time, because setFileTime needs an open file.
    bool save(const QString& path, const QDateTime& modified) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
        file.close();
        if (!file.open(QIODevice::ReadWrite))
            return false;
        // Callers choose this time: the last row's wall time, or one far later to show that the
        // reader does not rely on it.
        return file.setFileTime(modified, QFileDevice::FileModificationTime);
    }
};

// Gives an empty array when the name is missing, so size checks then fail rather than crash.
QJsonArray Series(const QByteArray& json, const char* name)
{
    return Parsed(json).value(QLatin1String(name)).toArray();
}

} // namespace

// The class has no members. Each slot builds its own clock, state and fixtures, so slots share
// nothing and can run in any order.
class TestWebState : public QObject {
    Q_OBJECT

private slots:
    // ---- The reading now ----

    void nowWithNothingReadTellsNothing()
    {
        // The clock is created before the state, and nothing is followed, so the state has never
        // seen a bath or a reading.
        TestWallClock clock(kStart);
        TWebState state;
        const QJsonObject now = Parsed(state.NowJson());
        // isNull is false for a missing key, so each of these fields must be present in the JSON
        // with a null value.
        for (const char* field : {"time", "t_int", "t_ext", "power", "setpoint", "ready", "alarm", "bath", "program"})
            QVERIFY2(now.value(QLatin1String(field)).isNull(), field);
        QCOMPARE(now.value("alarms").toArray().size(), 0);
        // With no reading at all, the state counts as stale.
        QCOMPARE(now.value("stale").toBool(), true);
    }

    void nowTellsTheLastCycle()
    {
        StateHarness h;
        QVERIFY(h.start());
        // The setpoint comes from a read before the cycle, yet it is still reported with that
        // cycle.
        emit h.fx.link.setpointRead(25.0);
        // Power is not read, so it must come out as JSON null, not as zero.
        TPollReadings readings = Readings(24.98, 20.01, std::nullopt);
        readings.alarm = QStringLiteral("000010");
        h.cycle(readings);
        const QJsonObject now = Parsed(h.state.NowJson());
        // The time is the test clock after the cycle's advance, turned to UTC with milliseconds.
        QCOMPARE(now.value("time").toString(), UtcFromLocal(Now()).toString(Qt::ISODateWithMs));
        QCOMPARE(now.value("t_int").toDouble(), 24.98);
        QCOMPARE(now.value("t_ext").toDouble(), 20.01);
        QVERIFY(now.value("power").isNull());
        QCOMPARE(now.value("setpoint").toDouble(), 25.0);
        QCOMPARE(now.value("ready").toBool(), true);
        QCOMPARE(now.value("alarm").toString(), QStringLiteral("000010"));
        // The second cause from the field's end, as the window names it.
        QCOMPARE(now.value("alarm_text").toString(), QStringLiteral("low level"));
        QCOMPARE(now.value("bath").toObject().value("name").toString(), QStringLiteral("KT-1234"));
        QCOMPARE(now.value("stale").toBool(), false);
        QCOMPARE(now.value("poll_ms").toInt(), h.fx.link.PollTime());
    }

    void readingsGrowOldWithoutCycles()
    {
        StateHarness h;
        QVERIFY(h.start());
        h.cycle(Readings(25.0, 20.0, 40.0));
        // Three whole poll periods after the cycle, the reading is still fresh. One more second
        // makes it stale. With 2000 ms polls, that is 6 s fresh and 7 s stale.
        h.clock.advance(3 * h.fx.link.PollTime() / 1000);
        QVERIFY(!h.state.Stale());
        h.clock.advance(1);
        QVERIFY(h.state.Stale());
        QCOMPARE(Parsed(h.state.NowJson()).value("stale").toBool(), true);
        // Old values are no metrics: Prometheus would take them for new ones.
        QVERIFY(!h.state.MetricsText().contains("quintara_temperature_celsius"));
        // The bath's up gauge stays in the text and reads 0 once the reading is stale.
        QVERIFY(h.state.MetricsText().contains("quintara_bath_up{bath=\"KT-1234\"} 0\n"));
    }

    void activeAlarmsAreListed()
    {
        StateHarness h;
        QVERIFY(h.start());
        // The alarm engine learns the bath's serial first, then raises a bath-off alarm. That is
        // the only alarm active here.
        h.alarms.OnSelection(QStringLiteral("KT-1234"));
        h.alarms.OnBathOff();
        const QJsonArray alarms = Parsed(h.state.NowJson()).value("alarms").toArray();
        QCOMPARE(alarms.size(), 1);
        const QJsonObject alarm = alarms.first().toObject();
        QCOMPARE(alarm.value("kind").toString(), QStringLiteral("bath-off"));
        // Severity and text are compared with the engine's own alarm, so the JSON shows exactly
        // what the engine holds.
        QCOMPARE(alarm.value("severity").toString(), AlarmSeverityName(h.alarms.Alarms().first().severity));
        QCOMPARE(alarm.value("text").toString(), h.alarms.Alarms().first().text);
        // The clock has not moved since start, so "since" equals the current test time.
        QCOMPARE(alarm.value("since").toString(), UtcFromLocal(Now()).toString(Qt::ISODateWithMs));
        QVERIFY(h.state.MetricsText().contains("quintara_alarm_active{bath=\"KT-1234\",kind=\"bath-off\"} 1\n"));
        // A kind that is not active is still listed, with 0, so the series keeps its value while
        // nothing is wrong.
        QVERIFY(h.state.MetricsText().contains("quintara_alarm_active{bath=\"KT-1234\",kind=\"out-of-band\"} 0\n"));
    }

    void aRunningProgramTellsItsStepAndEnd()
    {
        StateHarness h;
        RecordFixture rec;
        // The stability monitor and runner are built on the link before it starts. The state
        // follows the runner only after start, and the program field is null until Run.
        TStabilityMonitor stability(h.fx.link);
        TProgramRunner runner(h.fx.link, rec.record, stability);
        QVERIFY(h.start());
        h.state.FollowProgram(runner);
        QVERIFY(Parsed(h.state.NowJson()).value("program").isNull());

        TProgram program;
        program.Name = QStringLiteral("Anneal");
        TProgramStep first;
        first.Target = 25.0;
        first.HoldMinutes = 30;
        TProgramStep second = first;
        second.Target = 30.0;
        // There are two steps with 30-minute holds at 25 and 30 degrees. Step numbers in the JSON
        // start at 1.
        program.Steps = {first, second};
        QVERIFY(runner.Run(program));
        const QJsonObject shown = Parsed(h.state.NowJson()).value("program").toObject();
        QCOMPARE(shown.value("name").toString(), QStringLiteral("Anneal"));
        QCOMPARE(shown.value("step").toInt(), 1);
        QCOMPARE(shown.value("steps").toInt(), 2);
        QCOMPARE(shown.value("state").toString(), QStringLiteral("running"));
        QCOMPARE(shown.value("status").toString(), runner.StatusText());
        const QDateTime end = QDateTime::fromString(shown.value("expected_end").toString(), Qt::ISODateWithMs);
        // Remaining minutes become days (1440 minutes a day), added to the program's date-time,
        // then turned to UTC. The 1 ms tolerance allows for rounding in that day-fraction
        // arithmetic.
        const QDateTime expected = UtcFromLocal(Now() + runner.ExpectedRemainingMinutes() / (24 * 60.0));
        QVERIFY2(std::abs(end.msecsTo(expected)) <= 1, qPrintable(end.toString(Qt::ISODateWithMs)));
        runner.Stop();
        // After Stop, the program field goes back to null.
        QVERIFY(Parsed(h.state.NowJson()).value("program").isNull());
    }

    // ---- The ring of the last day ----

    void theRingHoldsADayByTime_data()
    {
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<int>("hours");
        // Both cases span more than a day, so the oldest entries must be dropped by time.
        QTest::newRow("2 s for 30 h") << 2000 << 30;
        QTest::newRow("10 s for 50 h") << 10000 << 50;
        // Faster than a bath is polled: the ring still holds no more than its capacity.
        QTest::newRow("1 s for 25 h") << 1000 << 25;
    }

    // 2 s for 30 h gives count = 54000, so 54001 entries are appended, each one period after the
    // last.
    void theRingHoldsADayByTime()
    {
        QFETCH(int, periodMs);
        QFETCH(int, hours);
        TWebHistory ring;
        const qint64 start = UtcMsOf(kStart);
        const qint64 count = qint64(hours) * 3600 * 1000 / periodMs;
        for (qint64 i = 0; i <= count; ++i)
            ring.Append(start + i * periodMs, {25.0, 20.0, 40.0});
        const qint64 newest = start + count * periodMs;
        QCOMPARE(ring.At(ring.Size() - 1).ms, newest);
        QVERIFY(ring.Size() <= TWebHistory::kCapacity);
        // The oldest entry kept is never older than a day before the newest.
        QVERIFY(ring.At(0).ms >= newest - TWebHistory::kSpanMs);
        // An entry exactly one span back exists only when kSpanMs is a multiple of the period. The
        // ring keeps that boundary entry. At 1 s, capacity cuts in first, so the oldest entry is
        // later.
        if (periodMs >= 2000)
            QCOMPARE(ring.At(0).ms, newest - TWebHistory::kSpanMs);
        // Times in the ring must rise strictly from oldest to newest.
        for (qsizetype i = 1; i < ring.Size(); ++i)
            QVERIFY(ring.At(i - 1).ms < ring.At(i).ms);
    }

    void aClockSetBackDropsWhatCameAfter()
    {
        TWebHistory ring;
        const qint64 start = UtcMsOf(kStart);
        // Ten entries at 0, 2, … 18 s, with only the internal value set.
        for (int i = 0; i < 10; ++i)
            ring.Append(start + i * 2000, {25.0 + i, std::nullopt, std::nullopt});
        // An append at 5 s drops the entries at 6 to 18 s (seven of them) and keeps 0, 2 and 4 s.
        // That leaves 4 entries, with the new one last.
        ring.Append(start + 5000, {99.0, std::nullopt, std::nullopt});
        QCOMPARE(ring.Size(), 4);
        QCOMPARE(ring.At(3).ms, start + 5000);
        QCOMPARE(*ring.At(3).values[0], 99.0);
        // The external value, which was never given, stays empty after the drop.
        QVERIFY(!ring.At(3).values[1]);
    }

    void historyKeepsASpikeAndBoundsItsPoints_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("expectedPoints"); // 0: decimated, at most kMaxPoints
        // An hour at 2 s is 3600 / 2 + 1 = 1801 points, all kept without decimation.
        QTest::newRow("an hour, every point") << 60 << 1801;
        QTest::newRow("6 hours, decimated") << 360 << 0;
        QTest::newRow("a day, decimated") << 1440 << 0;
        // The window is capped at 1440 minutes, so "from" is a day before "to".
        QTest::newRow("more than a day is a day") << 100000 << 0;
    }

    void historyKeepsASpikeAndBoundsItsPoints()
    {
        QFETCH(int, minutes);
        QFETCH(int, expectedPoints);
        TWebHistory ring;
        const qint64 start = UtcMsOf(kStart);
        // This fills one whole span at 2 s. The spike sits 100 intervals, or 200 s, before the
        // end.
        const qint64 count = TWebHistory::kSpanMs / 2000;
        const qint64 spike = count - 100; // within the last hour
        for (qint64 i = 0; i <= count; ++i) {
            // A jitter of 25.00 to 25.06 keeps decimation from merging everything into one value.
            // External is empty on every odd entry.
            const double value = i == spike ? 80.0 : 25.0 + 0.01 * double(i % 7);
            ring.Append(start + i * 2000, {value, i % 2 ? std::optional<double>() : 20.0, 40.0});
        }
        const qint64 end = start + count * 2000;
        const QByteArray json = ring.Json(minutes, end);
        const QJsonObject parsed = Parsed(json);
        QCOMPARE(parsed.value("to").toInteger(), end);
        // The window ends at the time given to Json and reaches back min(minutes, 1440) minutes.
        QCOMPARE(parsed.value("from").toInteger(), end - qint64(std::min(minutes, 1440)) * 60000);
        const QJsonArray internal = Series(json, "t_int");
        if (expectedPoints)
            QCOMPARE(internal.size(), expectedPoints);
        else
            QVERIFY2(internal.size() <= TWebHistory::kMaxPoints && internal.size() > 100,
                     qPrintable(QString::number(internal.size())));
        QVERIFY(Series(json, "t_ext").size() <= TWebHistory::kMaxPoints);
        bool spikeKept = false;
        qint64 previous = 0;
        for (const QJsonValue& point : internal) {
            const qint64 ms = point.toArray().at(0).toInteger();
            // Every point lies inside the window, and point times rise strictly.
            QVERIFY(ms >= parsed.value("from").toInteger() && ms <= end && ms > previous);
            previous = ms;
            if (point.toArray().at(1).toDouble() == 80.0) {
                // Decimation must keep the 80-degree spike at its own time, not at the time of the
                // bucket it falls in.
                QCOMPARE(ms, start + spike * 2000);
                spikeKept = true;
            }
        }
        QVERIFY(spikeKept);
        // Readings keep their two decimals, not a float's tail.
        QVERIFY(json.contains(",25.06]"));
        QVERIFY(!json.contains("25.010000"));
    }

    // ---- The day read back from a record's tail ----

    void aRecordOfTwoDaysGivesItsLastDayFromItsTail()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("two days.csv"));
        RecordWriter writer;
        const QDateTime first(QDate(2026, 12, 9), QTime(10, 0, 0));
        const int seconds = 2 * 24 * 3600;
        // Two days at 2 s give 86401 rows, with values from 25.00 to 25.99 repeating every 100
        // rows.
        writer.segment(first, seconds, 2, [](int i) { return 25.0 + double(i % 100) / 100.0; });
        const QDateTime lastRow = first.addSecs(seconds);
        // The modification time is the last row's wall time.
        QVERIFY(writer.save(path, lastRow));

        const TRecordHistory read = ReadRecordHistory(path, TWebHistory::kSpanMs, writer.format);
        // The file's head and as much of its tail as a day of rows needs.
        QVERIFY2(read.bytesRead < writer.text.size() * 6 / 10,
                 qPrintable(QStringLiteral("%1 of %2").arg(read.bytesRead).arg(writer.text.size())));
        // Both ends of the day are included: 43200 intervals give 43201 rows.
        QCOMPARE(qsizetype(read.entries.size()), qsizetype(24 * 3600 / 2 + 1));
        QCOMPARE(read.entries.back().ms, UtcMsOf(lastRow));
        QCOMPARE(read.entries.front().ms, UtcMsOf(lastRow) - TWebHistory::kSpanMs);
        // The last row is i = 86400, and 86400 % 100 = 0, so its value is 25.0.
        QCOMPARE(*read.entries.back().values[0], 25.0 + double((seconds / 2) % 100) / 100.0);
        QCOMPARE(*read.entries.back().values[2], 40.0);

        // The clock is 10 s after the last row, so the hour window reaches 3590 s back. The rows
        // from 3592 to 3600 s back (five of them) fall out, leaving 1801 - 5 = 1796.
        TestWallClock clock(lastRow.addSecs(10));
        TWebState state;
        state.FillFromRecord(path);
        QCOMPARE(state.History().Size(), qsizetype(read.entries.size()));
        QCOMPARE(Series(state.HistoryJson(60), "t_int").size(), 60 * 30 + 1 - 5);
    }

    void aRestartOnTheLastDayIsPlacedByItsMarker()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("restarted.csv"));
        RecordWriter writer;
        const QDateTime first(QDate(2026, 12, 9), QTime(10, 0, 0));
        // The first run is 30 h at 25 degrees.
        writer.segment(first, 30 * 3600, 2, [](int) { return 25.0; });
        // Two hours without the recorder; the record clock goes on from its last row.
        const QDateTime second = first.addSecs(32 * 3600);
        // The second run's wall start is 2 h after the first run ends. Its record times go on from
        // the first run's last row, so the rows alone show no gap.
        writer.segment(second, 16 * 3600, 2, [](int) { return 30.0; });
        // A modification time that would mislead: the markers decide.
        QVERIFY(writer.save(path, second.addDays(5)));

        const TRecordHistory read = ReadRecordHistory(path, TWebHistory::kSpanMs, writer.format);
        // The last row's wall time is 48 h after the first start. The last day then begins inside
        // the first run, at its 24th hour.
        const qint64 lastMs = UtcMsOf(second.addSecs(16 * 3600));
        QCOMPARE(read.entries.back().ms, lastMs);
        QCOMPARE(read.entries.front().ms, lastMs - TWebHistory::kSpanMs);
        // The first run's end where it was taken, then the gap, then the second run.
        const auto end = std::find_if(read.entries.begin(), read.entries.end(),
                                      [](const THistoryEntry& e) { return *e.values[0] == 30.0; });
        QVERIFY(end != read.entries.begin() && end != read.entries.end());
        QCOMPARE((end - 1)->ms, UtcMsOf(first.addSecs(30 * 3600)));
        // The second run's first row is placed at its marker's wall time, not at the record time
        // it shares with the row before.
        QCOMPARE(end->ms, UtcMsOf(second));
    }

    void aTornLastLineIsNoRow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("torn.csv"));
        RecordWriter writer;
        const QDateTime first(QDate(2026, 12, 11), QTime(8, 0, 0));
        // 600 s at 2 s gives 301 full rows.
        writer.segment(first, 600, 2, [](int) { return 25.0; });
        const qsizetype rows = 301;
        // A row's text with no line end after it, as a write cut short would leave.
        writer.text += "1;00:10:02; 25.0";
        QVERIFY(writer.save(path, first.addSecs(602)));
        const TRecordHistory read = ReadRecordHistory(path, TWebHistory::kSpanMs, writer.format);
        QCOMPARE(qsizetype(read.entries.size()), rows);
        QCOMPARE(read.entries.back().ms, UtcMsOf(first.addSecs(600)));
        // The last entry is still the last full row, at 600 s, with its value intact.
        QCOMPARE(*read.entries.back().values[0], 25.0);
    }

    void whatIsNoRecordGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The cases are an empty file, a CSV with no start marker, and a marker with no rows after
        // it.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another program's file") << QByteArray("a;b;c\r\n1;2;3\r\n");
        QTest::newRow("a marker alone") << QByteArray(">11/12/2026 08:00:00\r\n");
    }

    void whatIsNoRecordGivesNothing()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other.csv"));
        WriteBytes(path, text);
        QVERIFY(ReadRecordHistory(path, TWebHistory::kSpanMs, MakeDisplayFormat()).entries.empty());
        // A path that does not exist also gives no entries.
        QVERIFY(ReadRecordHistory(dir.filePath(QStringLiteral("missing.csv")), TWebHistory::kSpanMs,
                                  MakeDisplayFormat()).entries.empty());
    }

    // ---- Metrics ----

    void labelValuesAreEscaped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain") << "KT-1234" << QByteArray("KT-1234");
        // In label values, backslash, double quote and line feed become \\, \" and \n, as the
        // Prometheus text format requires.
        QTest::newRow("backslash") << "a\\b" << QByteArray("a\\\\b");
        QTest::newRow("quote") << "a\"b" << QByteArray("a\\\"b");
        QTest::newRow("line feed") << "a\nb" << QByteArray("a\\nb");
        // Text that is not ASCII passes through unchanged as UTF-8 bytes.
        QTest::newRow("not ASCII") << QString::fromUtf8("Ванна") << QString::fromUtf8("Ванна").toUtf8();
    }

    void labelValuesAreEscaped()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, escaped);
        QCOMPARE(TMetricsText::EscapeLabelValue(value), escaped);
    }

    void aValueNotReadIsLeftOut()
    {
        StateHarness h;
        QVERIFY(h.start());
        // The internal value is read, external is absent and power is NaN. All three cases must
        // behave alike: the series is left out, never written as NaN.
        TPollReadings readings = Readings(25.03, std::nullopt, std::nan(""));
        readings.readiness = 2; // undetermined
        h.cycle(readings);
        const QByteArray text = h.state.MetricsText();
        // The value is printed as read, 25.03, with no float tail.
        QVERIFY(text.contains("quintara_temperature_celsius{bath=\"KT-1234\",sensor=\"internal\"} 25.03\n"));
        QVERIFY(!text.contains("sensor=\"external\""));
        QVERIFY(!text.contains("quintara_power_percent"));
        // No setpoint was read or accepted, so there is no setpoint series. Readiness 2 gives no
        // ready series.
        QVERIFY(!text.contains("quintara_setpoint_celsius{"));
        QVERIFY(!text.contains("quintara_ready{"));
        QVERIFY(!text.contains("NaN"));
        // No broker: no queue to tell.
        QVERIFY(!text.contains("quintara_mqtt_queue_messages"));
        // A cycle with values missing still counts as a cycle.
        QVERIFY(text.contains("quintara_poll_cycles_total{bath=\"KT-1234\"} 1\n"));
    }

    void countersCount()
    {
        StateHarness h;
        QVERIFY(h.start());
        for (int i = 0; i < 3; ++i)
            h.cycle(Readings(25.0, 20.0, 40.0));
        // One request goes unanswered, which the unanswered counter must show.
        emit h.fx.link.requestUnanswered();
        h.state.SetRecordCounts(12, 3456);
        h.state.SetMqttQueue(7);
        // An accepted write also sets the reported setpoint, here 30.5, with no read after it.
        emit h.fx.link.setpointAccepted(30.5, kWriteSetpoint);
        const QByteArray text = h.state.MetricsText();
        QVERIFY(text.contains("quintara_poll_cycles_total{bath=\"KT-1234\"} 3\n"));
        QVERIFY(text.contains("quintara_unanswered_requests_total{bath=\"KT-1234\"} 1\n"));
        QVERIFY(text.contains("quintara_rows_recorded_total{bath=\"KT-1234\"} 12\n"));
        QVERIFY(text.contains("quintara_record_bytes_written_total{bath=\"KT-1234\"} 3456\n"));
        QVERIFY(text.contains("quintara_mqtt_queue_messages{bath=\"KT-1234\"} 7\n"));
        QVERIFY(text.contains("quintara_setpoint_celsius{bath=\"KT-1234\"} 30.5\n"));
        // Whole values print without decimals, so power is 40.
        QVERIFY(text.contains("quintara_power_percent{bath=\"KT-1234\"} 40\n"));
        QVERIFY(text.contains("quintara_ready{bath=\"KT-1234\"} 1\n"));
        QVERIFY(text.contains("quintara_bath_up{bath=\"KT-1234\"} 1\n"));
        QVERIFY(text.contains("# TYPE quintara_poll_cycles_total counter\n"));
        QVERIFY(text.contains("# TYPE quintara_temperature_celsius gauge\n"));
    }

    void promtoolAcceptsTheMetrics_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("stale");
        QTest::newRow("fresh") << "KT-1234" << false;
        QTest::newRow("stale") << "KT-1234" << true;
        // A serial with a backslash and quotes, which must come out escaped in every label.
        QTest::newRow("a serial to escape") << "KT\\\"1\"" << false;
    }

    void promtoolAcceptsTheMetrics()
    {
        QFETCH(QString, serial);
        QFETCH(bool, stale);
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        // Without promtool this test is skipped rather than failed.
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (package prometheus)");
        TestWallClock clock(kStart);
        FakeHidPlatform::Traits traits = BathTraits(false);
        traits.serial = serial;
        LinkFixture fx(traits);
        QVERIFY(fx.start());
        TAlarmEngine alarms;
        TWebState state;
        state.Follow(fx.link);
        state.FollowAlarms(alarms);
        // One alarm is active, so alarm series with the bath label are present to check.
        alarms.OnSelection(serial);
        alarms.OnBathOff();
        emit fx.link.pollCycleFinished(Readings(25.0, 20.0, 40.0));
        state.SetRecordCounts(1, 40);
        state.SetMqttQueue(0);
        if (stale)
            clock.advance(60);
        const QByteArray text = state.MetricsText();
        // The bath as the program shows it (a device's text escaped), then quoted for the format.
        const QString shown = fx.link.Selected()->ShownName();
        // The label holds the link's shown name, escaped once more for the metrics format, not the
        // raw serial.
        QVERIFY(text.contains("quintara_alarm_active{bath=\"" + TMetricsText::EscapeLabelValue(shown) + "\""));
        QProcess check;
        // The text goes to "promtool check metrics" on standard input. A non-zero exit code fails
        // the test with promtool's output and the text.
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(text);
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput() + check.readAllStandardError() + '\n' + text);
    }

    // ---- The page ----

    void thePageSpeaksTheSettingsLanguage_data()
    {
        QTest::addColumn<TTextLanguage>("language");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("heading");
        QTest::newRow("English") << TTextLanguage::English << "en" << "Active alarms";
        QTest::newRow("Russian") << TTextLanguage::Russian << "ru" << QString::fromUtf8("Активные тревоги");
    }

    void thePageSpeaksTheSettingsLanguage()
    {
        QFETCH(TTextLanguage, language);
        QFETCH(QString, lang);
        QFETCH(QString, heading);
        TWebState state;
        state.SetLanguage(language);
        const QString page = QString::fromUtf8(state.PageHtml());
        QVERIFY(page.contains(QStringLiteral("<html lang=\"%1\">").arg(lang)));
        QVERIFY(page.contains(QStringLiteral(">%1</h2>").arg(heading)));
        // "{{" left anywhere means a placeholder in the page template was not filled.
        QVERIFY2(!page.contains(QStringLiteral("{{")), "a place of the page left unfilled");
        // The script's texts are data, in the same language.
        static const QRegularExpression texts(QStringLiteral("<script type=\"application/json\" id=\"texts\">(.*?)</script>"));
        const QRegularExpressionMatch match = texts.match(page);
        QVERIFY(match.hasMatch());
        // The JSON texts block gives the same heading as the HTML, so the script and the markup
        // agree.
        QCOMPARE(Parsed(match.captured(1).toUtf8()).value("alarms").toString(), heading);
    }

    void thePageLoadsNothingFromOutside()
    {
        const QByteArray page = TWebState().PageHtml();
        // The pattern matches any src or href whose value is not a data: URL, and any @import,
        // url( or http(s) link.
        static const QRegularExpression outside(QStringLiteral("(src|href)\\s*=\\s*\"(?!data:)|@import|url\\(|https?://"));
        QVERIFY2(!outside.match(QString::fromUtf8(page)).hasMatch(),
                 qPrintable(outside.match(QString::fromUtf8(page)).captured(0)));
        // No /page.js asset is served, so the script exists only inline in the page.
        QVERIFY(!TWebState::Asset(QStringLiteral("/page.js")));
    }

    void thePolicyAllowsThePagesOwnScriptAndStyleOnly()
    {
        const QByteArray page = TWebState().PageHtml();
        const QByteArray policy = TWebState::ContentSecurityPolicy();
        QVERIFY(policy.startsWith("default-src 'none';"));
        // Hashes the exact bytes between the first bare open tag and its close tag. The JSON texts
        // block has attributes, so "<script>" does not match it. Changing one byte of the inline
        // script or style changes the hash the policy must carry.
        const auto hashOf = [&page](const QByteArray& open, const QByteArray& close) {
            const qsizetype start = page.indexOf(open) + open.size();
            const QByteArray body = page.mid(start, page.indexOf(close, start) - start);
            return "'sha256-" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64() + '\'';
        };
        // The policy must name each hash followed by ';', so the allowed script and style are only
        // the page's own.
        QVERIFY(policy.contains("script-src " + hashOf("<script>", "</script>") + ';'));
        QVERIFY(policy.contains("style-src " + hashOf("<style>", "</style>") + ';'));
    }

    void aBathNameCannotWriteThePage()
    {
        FakeHidPlatform::Traits traits = BathTraits(false);
        // The serial holds both a tag and a placeholder, so the page can be checked for escaping
        // and for substitution at once.
        traits.serial = QStringLiteral("<script>{{style}}");
        LinkFixture fx(traits);
        QVERIFY(fx.start());
        TWebState state;
        state.Follow(fx.link);
        const QByteArray page = state.PageHtml();
        // The name comes out HTML-escaped, with its braces left as text rather than filled.
        QVERIFY(page.contains("&lt;script&gt;{{style}}"));
        // Only the page's two script tags, the inline script and the JSON texts, are present: the
        // name adds none.
        QCOMPARE(page.count("<script"), 2);
    }
};

// These tests need no widgets, so they run on a core application without a GUI.
QTEST_GUILESS_MAIN(TestWebState)
#include "tst_webstate.moc"
