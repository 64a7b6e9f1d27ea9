// The engine of temperature programs on the bath link, without a window, in
// virtual time: a scripted bath answers every request the way a bath would,
// each poll cycle moves the clock one poll period. Where the time a bath takes
// matters, the virtual bath's thermal model answers for its temperature.

#include "core/Clock.h"
#include "link/BathLink.h"
#include "program/ProgramRunner.h"
#include "program/Stability.h"
#include "record/RecordEvents.h"
#include "sim/ThermalModel.h"
#include "support/LinkFixture.h"
#include "support/LinkParts.h"
#include "support/RecordFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <optional>

using State = TProgramRunner::State;
using Phase = TProgramRunner::Phase;
using Fault = TProgramRunner::Fault;

namespace {

// "40 hold 2; 30 ramp 0.5 wait hold 1": steps separated by ";", each its
// target, then "ramp <rate>", "wait" and "hold <minutes>" as it needs them.
TProgram parseProgram(const QString& text)
{
    TProgram program;
    program.Name = QStringLiteral("test");
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ');
        TProgramStep step;
        step.Target = words.at(0).toDouble();
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (words.at(i) == QLatin1String("ramp"))
                step.RampRate = words.at(++i).toDouble();
            else if (words.at(i) == QLatin1String("wait"))
                step.WaitStable = true;
            else if (words.at(i) == QLatin1String("hold"))
                step.HoldMinutes = words.at(++i).toDouble();
        }
        program.Steps.push_back(step);
    }
    return program;
}

// A bath that takes its setpoint at once and whose internal temperature is the
// setpoint (or swings around it, or stands off it), answering as the real one
// frames its lines; or, with a model, one that heats and cools as the virtual
// bath does, in the test's virtual time.
struct ScriptedBath {
    double setpoint = 25.0;
    // Writes above this are refused as out of range.
    double highest = 150.0;
    // Every write is answered with this status instead (0: none).
    int refuseWith = 0;
    // Every request is answered "switched off".
    bool off = false;
    // The internal reading swings by ±0.5 °C: never stable.
    bool noisy = false;
    // The internal reading stands this far off the setpoint.
    double offset = 0.0;
    // The virtual bath's physics (from the room's 20 °C towards 25 °C at the
    // start) instead of a reading at the setpoint.
    std::optional<ThermalModel> model;
    int internalReads = 0;
    // The internal temperature last answered, as the link reads it.
    double internal = 0.0;
    // The setpoint writes as sent, and when (MonotonicMs).
    QStringList written;
    QList<qint64> writtenAt;

    QByteArray answerTo(const QByteArray& command)
    {
        if (off)
            return ":00000000 6\r";
        if (command.startsWith(Cmd::WriteSetpointPrefix)) {
            const QByteArray value = command.mid(Cmd::WriteSetpointPrefix.size()).trimmed();
            written << QString::fromLatin1(value);
            writtenAt << MonotonicMs();
            if (refuseWith)
                return ":00000000 " + QByteArray::number(refuseWith) + '\r';
            if (value.toDouble() > highest)
                return ":00000000 5\r";
            setpoint = value.toDouble();
            if (model)
                model->setSetpoint(setpoint);
            return ":00000000 0\r";
        }
        if (command == Cmd::ReadSetpoint)
            return ":00000000 0 " + QByteArray::number(setpoint, 'f', 2) + '\r';
        if (command == Cmd::ReadInternal) {
            const double swing = noisy ? (++internalReads % 2 ? 0.5 : -0.5) : 0.0;
            double value = setpoint + swing + offset;
            if (model) {
                model->advanceTo(double(MonotonicMs()) / 1000.0);
                value = model->internal();
            }
            const QByteArray text = QByteArray::number(value, 'f', 2);
            internal = text.toDouble();
            return ":00000000 0 " + text + '\r';
        }
        return BathAnswer(command);
    }
};

// The link with its scripted bath, a record, the stability monitor (a window of
// one minute) and the runner, on a clock that moves only when told.
struct Harness {
    explicit Harness(bool secondBath = false)
    {
        if (secondBath)
            fx.fake.add({.id = QStringLiteral("bath-2"), .serial = QStringLiteral("B-0002")});
        TStabilitySettings settings;
        settings.WindowMinutes = 1;
        stability.SetSettings(settings);
        QObject::connect(&runner, &TProgramRunner::faultRaised, [this](const QString& m) { faults << m; });
        QObject::connect(&runner, &TProgramRunner::stateChanged, [this](State s) { states << s; });
        QObject::connect(&runner, &TProgramRunner::stepStarted, [this](int i) { steps << i; });
    }

    // The bath selected, its first answers given, recording on.
    [[nodiscard]] bool begin(bool recording = true)
    {
        if (!fx.start() || !serve())
            return false;
        if (recording)
            rec.record.StartRecording();
        bath.written.clear();
        bath.writtenAt.clear();
        return true;
    }

    // Answers what is outstanding, and what that sets off, until nothing is.
    [[nodiscard]] bool serve()
    {
        for (int answered = 0; answered < 1000; ++answered) {
            if (!SettleWrites(fx.link))
                return false;
            if (fx.link.PendingRequests().empty())
                return true;
            const QByteArray line = bath.answerTo(fx.link.PendingRequests().front().command);
            if (line.isEmpty())
                return false;
            fx.answer(line);
        }
        return false;
    }

    void advanceMs(qint64 ms) { clock.now = clock.now.addMSecs(ms); }

    // One poll period later: a poll cycle, answered, then the runner's tick.
    [[nodiscard]] bool cycle()
    {
        advanceMs(fx.link.PollTime());
        LinkTimer(fx.link, "DataTimer")->start();
        fx.link.DataTimerTimer();
        LinkTimer(fx.link, "DataTimer")->stop(); // the test gives every tick itself
        if (!serve())
            return false;
        runner.Tick();
        return serve();
    }

    [[nodiscard]] bool runFor(int seconds)
    {
        for (qint64 ms = 0; ms < qint64(seconds) * 1000; ms += fx.link.PollTime())
            if (!cycle())
                return false;
        return true;
    }

    // Runs cycles until the runner is in state (false after maxSeconds).
    [[nodiscard]] bool runUntil(State state, int maxSeconds)
    {
        for (qint64 ms = 0; ms <= qint64(maxSeconds) * 1000; ms += fx.link.PollTime()) {
            if (runner.state() == state)
                return true;
            if (!cycle())
                return false;
        }
        return runner.state() == state;
    }

    [[nodiscard]] bool run(const QString& program)
    {
        startMs = MonotonicMs();
        return runner.Run(parseProgram(program)) && serve();
    }

    qint64 sinceStartMs() const { return MonotonicMs() - startMs; }

    // The share of the program done, as the progress bar shows it.
    double done() const
    {
        const double total = runner.ExpectedTotalMinutes();
        return total > 0 ? (total - runner.ExpectedRemainingMinutes()) / total : 0.0;
    }

    // The texts of the record's event lines, after "!dd/mm/yyyy hh:nn:ss ".
    QStringList events() const
    {
        QStringList result;
        for (const QString& line : rec.lines())
            if (line.startsWith(u'!'))
                result << line.mid(21);
        return result;
    }

    TestWallClock clock{QDateTime(QDate(2025, 3, 4), QTime(10, 0))};
    LinkFixture fx;
    RecordFixture rec;
    TStabilityMonitor stability{fx.link};
    TProgramRunner runner{fx.link, rec.record, stability};
    ScriptedBath bath;
    QStringList faults;
    QList<State> states;
    QList<int> steps;
    qint64 startMs = 0;
};

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

class TestProgramRunner : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    // ---- Running ----
    void aProgramRunsToItsEnd_data();
    void aProgramRunsToItsEnd();
    void aRampWritesIntermediateSetpoints_data();
    void aRampWritesIntermediateSetpoints();
    void aWaitThatNeverBecomesStableWaitsAndSaysSo();
    void aWaitIsNotEndedByStabilityAtTheOldSetpoint();
    void aWriteSomeoneElseMadeIsNotTheProgramsFault();
    void runRefuses_data();
    void runRefuses();
    void runRefusesWithoutABath();
    void theStatusCanBeAskedForAsSoonAsTheStateChanges();

    // ---- Pause, resume, stop ----
    void pauseAndResumeKeepTheRemainingTime_data();
    void pauseAndResumeKeepTheRemainingTime();
    void aJumpPausedBeforeItsWriteWasConfirmedWritesAgain();
    void stopLeavesTheSetpoint_data();
    void stopLeavesTheSetpoint();

    // ---- Faults ----
    void aFaultPauses_data();
    void aFaultPauses();
    void aWriteRefusedAgainAfterResumeFails_data();
    void aWriteRefusedAgainAfterResumeFails();

    // ---- What it tells ----
    void recordLines_data();
    void recordLines();
    void statusText_data();
    void statusText();
    void expectedMinutes_data();
    void expectedMinutes();

    // ---- The bath's own pace ----
    void ratesComeFromTheBathsReadings();
    void aJumpTakesAboutTheTimeExpected();
    void progressMovesDuringAWait();
    void theHoldAfterAWaitBeginsWithARecordLine_data();
    void theHoldAfterAWaitBeginsWithARecordLine();
    void aRampStartsWhereTheBathIs_data();
    void aRampStartsWhereTheBathIs();
    void aRampTooFastForTheBathSaysSoAndTheHoldWaitsForIt();
};

void TestProgramRunner::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

// ---- Running ----

void TestProgramRunner::aProgramRunsToItsEnd_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("seconds"); // from Run to Finished
    QTest::addColumn<int>("slack");   // seconds it may take longer

    // The bath is at 40 with the first reading after the write, a poll period
    // later: the hold counts from there.
    QTest::newRow("jump then hold")
        << "40 hold 2" << QStringList{"40.00"}
        << QStringList{QStringLiteral("Step 1 of 1 jump to 40.00 °C"), "Finished"} << 122 << 0;
    QTest::newRow("a jump without hold finishes once the bath is there")
        << "40 hold 0" << QStringList{"40.00"}
        << QStringList{QStringLiteral("Step 1 of 1 jump to 40.00 °C"), "Finished"} << 2 << 0;
    QTest::newRow("two jumps, each held")
        << "40 hold 1; 30.5 hold 0.5" << QStringList{"40.00", "30.50"}
        << QStringList{QStringLiteral("Step 1 of 2 jump to 40.00 °C"), QStringLiteral("Step 2 of 2 jump to 30.50 °C"),
                       "Finished"}
        << 94 << 0;
    // The first reading at 40 comes with the first cycle, and one minute of
    // them makes the bath stable; the hold counts from there.
    QTest::newRow("wait until stable, then hold")
        << "40 wait hold 1" << QStringList{"40.00"}
        << QStringList{QStringLiteral("Step 1 of 1 jump to 40.00 °C"),
                       QStringLiteral("Stable at 40.00 °C: hold of step 1 of 1 begins"), "Finished"}
        << 120 << 4;
    QTest::newRow("a ramp to the setpoint the bath holds writes the target once")
        << "25 ramp 1 hold 1" << QStringList{"25.00"}
        << QStringList{QStringLiteral("Step 1 of 1 ramp to 25.00 °C at 1.00 °C/min"), "Finished"} << 60 << 0;
}

void TestProgramRunner::aProgramRunsToItsEnd()
{
    QFETCH(QString, program);
    QFETCH(QStringList, written);
    QFETCH(QStringList, events);
    QFETCH(int, seconds);
    QFETCH(int, slack);

    Harness h;
    QVERIFY(h.begin());
    QVERIFY(h.run(program));
    QVERIFY(h.runner.TickTimer->isActive() || seconds == 0);
    if (seconds > 0) {
        QVERIFY(h.runFor(seconds - 2));
        QCOMPARE(h.runner.state(), State::Running);
    }
    QVERIFY(h.runUntil(State::Finished, 2 + slack));
    QVERIFY(h.sinceStartMs() >= qint64(seconds) * 1000);
    QVERIFY(h.sinceStartMs() <= qint64(seconds + slack) * 1000);
    QCOMPARE(h.bath.written, written);
    QCOMPARE(h.events(), events);
    QCOMPARE(h.states, (QList<State>{State::Running, State::Finished}));
    QCOMPARE(h.runner.StatusText(), QStringLiteral("Finished"));
    QVERIFY(!h.runner.TickTimer->isActive());
    QVERIFY(h.faults.isEmpty());
    QVERIFY(h.fx.errors.isEmpty());

    // The last setpoint stays: nothing is written after the end.
    QVERIFY(h.runFor(60));
    QCOMPARE(h.bath.written, written);
    QCOMPARE(fixed2(h.bath.setpoint), written.last());
}

void TestProgramRunner::aRampWritesIntermediateSetpoints_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("rate");

    QTest::newRow("up at 0.5 °C/min") << 25.0 << 26.0 << 0.5;
    QTest::newRow("down at 2 °C/min") << 25.0 << 23.0 << 2.0;
    QTest::newRow("up at the fastest rate: few steps") << 25.0 << 35.0 << 100.0;
    QTest::newRow("down at the fastest rate") << 25.0 << -5.0 << 100.0;
    QTest::newRow("at the slowest rate: a write a minute") << 25.0 << 25.05 << 0.01;
    QTest::newRow("from a setpoint between hundredths") << 20.5 << 21.0 << 0.3;
}

void TestProgramRunner::aRampWritesIntermediateSetpoints()
{
    QFETCH(double, from);
    QFETCH(double, target);
    QFETCH(double, rate);

    Harness h;
    h.bath.setpoint = from;
    QVERIFY(h.begin());
    QVERIFY(h.run(QStringLiteral("%1 ramp %2 hold 0").arg(target).arg(rate)));
    QVERIFY(h.bath.written.isEmpty()); // the ramp starts where the bath is
    const double minutes = std::fabs(target - from) / rate;
    QVERIFY(h.runUntil(State::Finished, int(std::ceil(minutes * 60)) + 2));
    // Rounded to the nearest hundredth, the target may come up to half a
    // hundredth's time early.
    const double earliest = (std::fabs(target - from) - 0.005) / rate;
    QVERIFY(h.sinceStartMs() >= qint64(std::floor(earliest * 60000)));
    // A fast ramp's last setpoint is ahead of the reading before it: the bath
    // reads the target a poll period later, and its (empty) hold begins.
    QVERIFY(h.sinceStartMs() < qint64(std::llround(minutes * 60000)) + 2 * h.fx.link.PollTime());

    const QStringList& written = h.bath.written;
    QVERIFY(written.size() >= 1);
    QCOMPARE(written.last(), fixed2(target));
    const int poll = h.fx.link.PollTime();
    const double direction = target > from ? 1.0 : -1.0;
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Each value is where the ramp is at its cycle, to 0.01 °C, never past the target.
        const double elapsedMinutes = double(h.bath.writtenAt.at(i) - h.startMs) / 60000.0;
        double expected = std::round((from + direction * rate * elapsedMinutes) * 100.0) / 100.0;
        if (direction * (expected - target) > 0)
            expected = target;
        QCOMPARE(written.at(i), fixed2(expected));
        if (i == 0)
            continue;
        // No faster than the poll period, each one further on.
        QVERIFY2(h.bath.writtenAt.at(i) - h.bath.writtenAt.at(i - 1) >= poll, qPrintable(written.join(' ')));
        QVERIFY(direction * (written.at(i).toDouble() - written.at(i - 1).toDouble()) > 0);
    }
    if (minutes * 60000 > 2 * poll)
        QVERIFY(written.size() >= 2);
    QVERIFY(h.fx.errors.isEmpty());
}

void TestProgramRunner::aWaitThatNeverBecomesStableWaitsAndSaysSo()
{
    Harness h;
    h.bath.noisy = true;
    QVERIFY(h.begin());
    QVERIFY(h.run(QStringLiteral("40 wait hold 1; 30 hold 0")));
    QVERIFY(h.runFor(30 * 60));
    QCOMPARE(h.runner.state(), State::Running);
    QCOMPARE(h.runner.phase(), Phase::WaitingForStability);
    QCOMPARE(h.runner.StepIndex(), 0);
    // How far, how long, and that the readings never stay within the band.
    QCOMPARE(h.runner.StatusText(),
             QStringLiteral("Step 1 of 2: waiting until stable at 40.00 °C, 0.50 °C to go, waited 30 min, "
                            "0 min within the band"));
    QCOMPARE(h.bath.written, QStringList{"40.00"});
    // Still to come: the last 0.5 °C at the default 1 °C/min, a stability
    // window of one minute, the hold, and the way down to 30 °C.
    QCOMPARE(h.runner.ExpectedRemainingMinutes(), 0.5 + 1.0 + 1.0 + 10.0);
    QVERIFY(h.faults.isEmpty());

    // Once the readings settle, the hold counts from the moment it is stable.
    h.bath.noisy = false;
    QVERIFY(h.runUntil(State::Finished, 3 * 60));
    QCOMPARE(h.bath.written, (QStringList{"40.00", "30.00"}));
}

void TestProgramRunner::aWaitIsNotEndedByStabilityAtTheOldSetpoint()
{
    Harness h;
    QVERIFY(h.begin());
    QVERIFY(h.runFor(2 * 60)); // stable at 25 °C
    QVERIFY(h.stability.IsStable());
    QVERIFY(h.runner.Run(parseProgram(QStringLiteral("40 wait hold 1"))));
    // The write confirmed, its read-back not yet answered: the monitor still
    // compares with 25 °C.
    QVERIFY(SettleWrites(h.fx.link));
    h.fx.answer(h.bath.answerTo(h.fx.link.PendingRequests().front().command));
    QCOMPARE(h.runner.phase(), Phase::WaitingForStability);
    h.runner.Tick();
    QCOMPARE(h.runner.phase(), Phase::WaitingForStability);
    QVERIFY(h.serve());
    QCOMPARE(h.runner.phase(), Phase::WaitingForStability);
    QVERIFY(h.runFor(30));
    QCOMPARE(h.runner.phase(), Phase::WaitingForStability);
    QVERIFY(h.runUntil(State::Finished, 2 * 60 + 4));
}

void TestProgramRunner::aWriteSomeoneElseMadeIsNotTheProgramsFault()
{
    Harness h;
    QVERIFY(h.begin());
    // Sent before the program started, refused once it runs.
    h.fx.link.WriteSetpoint(QStringLiteral("999"));
    QVERIFY(h.run(QStringLiteral("40 hold 1")));
    QCOMPARE(h.bath.written, (QStringList{"999", "40.00"}));
    QCOMPARE(h.runner.state(), State::Running);
    QVERIFY(h.cycle());
    QCOMPARE(h.runner.phase(), Phase::Holding);
    QVERIFY(h.faults.isEmpty());
}

void TestProgramRunner::runRefuses_data()
{
    QTest::addColumn<QString>("before"); // a program run (and paused) first
    QTest::addColumn<QString>("program");

    QTest::newRow("no step") << "" << "";
    QTest::newRow("a hundred steps") << "" << QStringLiteral("30 hold 1;").repeated(100);
    QTest::newRow("a rate of zero") << "" << "30 ramp 0 hold 1";
    QTest::newRow("a negative hold") << "" << "30 hold -1";
    QTest::newRow("while running") << "40 hold 5" << "30 hold 1";
    QTest::newRow("while paused") << "40 hold 5 pause" << "30 hold 1";
}

void TestProgramRunner::runRefuses()
{
    QFETCH(QString, before);
    QFETCH(QString, program);

    Harness h;
    QVERIFY(h.begin());
    if (!before.isEmpty()) {
        QVERIFY(h.run(QString(before).remove(QStringLiteral(" pause"))));
        if (before.endsWith(QLatin1String("pause")))
            h.runner.Pause();
    }
    const State state = h.runner.state();
    const QStringList written = h.bath.written;
    const QStringList events = h.events();
    QVERIFY(!h.runner.Run(parseProgram(program)));
    QVERIFY(h.serve());
    QCOMPARE(h.runner.state(), state);
    QCOMPARE(h.bath.written, written);
    QCOMPARE(h.events(), events);
}

void TestProgramRunner::runRefusesWithoutABath()
{
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    FakeHidPlatform fake;
    TBathLink link(fake);
    RecordFixture rec;
    rec.record.StartRecording();
    TStabilityMonitor stability(link);
    TProgramRunner runner(link, rec.record, stability);
    QVERIFY(!runner.Run(parseProgram(QStringLiteral("40 hold 1"))));
    QCOMPARE(runner.state(), State::Idle);
    QCOMPARE(runner.StepIndex(), -1);
    QVERIFY(link.PendingRequests().empty());
    QCOMPARE(runner.StatusText(), QString());
}

// ---- Pause, resume, stop ----

void TestProgramRunner::theStatusCanBeAskedForAsSoonAsTheStateChanges()
{
    // A page follows stateChanged and asks for the status line and the
    // progress there; a longer program ran before, so a stale step index
    // would point past the new program's steps.
    Harness h;
    QVERIFY(h.begin());
    QVERIFY(h.run(QStringLiteral("30 hold 0; 31 hold 0; 32 hold 0")));
    QVERIFY(h.runUntil(State::Finished, 10));
    QStringList told;
    QObject::connect(&h.runner, &TProgramRunner::stateChanged, &h.runner, [&] {
        told << h.runner.StatusText();
        told << QString::number(h.runner.ExpectedRemainingMinutes());
    });
    QVERIFY(h.run(QStringLiteral("40 hold 5")));
    QVERIFY(!told.isEmpty());
    QCOMPARE(h.runner.StepIndex(), 0);
}

void TestProgramRunner::pauseAndResumeKeepTheRemainingTime_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("pauseAt");      // seconds after Run
    QTest::addColumn<int>("pausedFor");    // seconds
    QTest::addColumn<double>("changedTo"); // the bath's setpoint changed during the pause (NaN: not)
    QTest::addColumn<Phase>("phase");      // when paused
    QTest::addColumn<int>("seconds");      // running time from Run to Finished
    QTest::addColumn<QString>("firstAfter"); // the first write after Resume ("": none)

    const double unchanged = std::nan("");
    QTest::newRow("holding") << "40 hold 3" << 60 << 600 << unchanged << Phase::Holding << 182 << "";
    QTest::newRow("ramping: goes on from the setpoint at the same rate")
        << "27 ramp 1 hold 0" << 60 << 120 << unchanged << Phase::Approaching << 120 << "26.03";
    QTest::newRow("ramping: the setpoint was changed at the bath meanwhile")
        << "27 ramp 1 hold 0" << 60 << 120 << 26.5 << Phase::Approaching << 90 << "26.53";
    QTest::newRow("waiting for stability: waits again")
        << "40 wait hold 1" << 30 << 120 << unchanged << Phase::WaitingForStability << 90 << "";
}

void TestProgramRunner::pauseAndResumeKeepTheRemainingTime()
{
    QFETCH(QString, program);
    QFETCH(int, pauseAt);
    QFETCH(int, pausedFor);
    QFETCH(double, changedTo);
    QFETCH(Phase, phase);
    QFETCH(int, seconds);
    QFETCH(QString, firstAfter);

    Harness h;
    QVERIFY(h.begin());
    QVERIFY(h.run(program));
    QVERIFY(h.runFor(pauseAt));
    QCOMPARE(h.runner.phase(), phase);
    h.runner.Pause();
    QCOMPARE(h.runner.state(), State::Paused);
    QCOMPARE(h.runner.fault(), Fault::User);
    QCOMPARE(h.runner.Cause(), QStringLiteral("paused by the user"));
    QCOMPARE(h.runner.StatusText(), QStringLiteral("Paused: paused by the user"));
    QVERIFY(h.faults.isEmpty()); // the user knows why
    const double remaining = h.runner.ExpectedRemainingMinutes();

    // Nothing is written while paused, however long.
    const QStringList written = h.bath.written;
    QVERIFY(h.runFor(pausedFor));
    QCOMPARE(h.bath.written, written);
    QCOMPARE(h.runner.state(), State::Paused);
    QCOMPARE(h.runner.ExpectedRemainingMinutes(), remaining);
    if (!std::isnan(changedTo)) {
        // The bath takes the new setpoint and reads it before the resume.
        h.bath.setpoint = changedTo;
        QVERIFY(h.cycle());
    }

    const qint64 resumedAt = MonotonicMs();
    QVERIFY(h.runner.Resume());
    QVERIFY(h.serve());
    QCOMPARE(h.runner.state(), State::Running);
    const qint64 left = qint64(seconds - pauseAt) * 1000;
    QVERIFY(h.runUntil(State::Finished, seconds - pauseAt + 4));
    const qint64 took = MonotonicMs() - resumedAt;
    if (phase == Phase::WaitingForStability) {
        QVERIFY(took >= left);
        QVERIFY(took <= left + 4000);
    } else {
        QCOMPARE(took, left);
    }
    if (!firstAfter.isEmpty())
        QCOMPARE(h.bath.written.value(written.size()), firstAfter);
    QStringList events{"Paused paused by the user", "Resumed"};
    if (phase == Phase::WaitingForStability)
        events << QStringLiteral("Stable at 40.00 °C: hold of step 1 of 1 begins");
    events << "Finished";
    QCOMPARE(h.events().mid(1), events);
    QCOMPARE(h.states, (QList<State>{State::Running, State::Paused, State::Running, State::Finished}));
}

void TestProgramRunner::aJumpPausedBeforeItsWriteWasConfirmedWritesAgain()
{
    Harness h;
    QVERIFY(h.begin());
    QVERIFY(h.runner.Run(parseProgram(QStringLiteral("40 hold 1"))));
    QVERIFY(SettleWrites(h.fx.link)); // the write is out, its answer still to come
    QCOMPARE(h.fx.queuedKinds().value(0), int(kWriteSetpoint));
    h.runner.Pause();
    QVERIFY(h.serve());
    QCOMPARE(h.runner.state(), State::Paused);
    QCOMPARE(h.runner.phase(), Phase::Approaching);
    QVERIFY(h.runner.Resume());
    QVERIFY(h.serve());
    QCOMPARE(h.bath.written, (QStringList{"40.00", "40.00"}));
    // Written and confirmed; the hold begins with the bath's reading at 40.
    QCOMPARE(h.runner.phase(), Phase::Approaching);
    QVERIFY(h.cycle());
    QCOMPARE(h.runner.phase(), Phase::Holding);
    QVERIFY(h.runUntil(State::Finished, 60));
}

void TestProgramRunner::stopLeavesTheSetpoint_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("stopAt");    // seconds after Run
    QTest::addColumn<bool>("paused");   // paused before the stop
    QTest::addColumn<QString>("setpoint");

    QTest::newRow("ramping") << "30 ramp 1 hold 0" << 60 << false << "26.00";
    QTest::newRow("holding") << "40 hold 5" << 60 << false << "40.00";
    QTest::newRow("paused") << "40 hold 5" << 60 << true << "40.00";
    QTest::newRow("before the first write went out") << "40 hold 5" << -1 << false << "25.00";
}

void TestProgramRunner::stopLeavesTheSetpoint()
{
    QFETCH(QString, program);
    QFETCH(int, stopAt);
    QFETCH(bool, paused);
    QFETCH(QString, setpoint);

    Harness h;
    QVERIFY(h.begin());
    if (stopAt < 0) {
        QVERIFY(h.runner.Run(parseProgram(program)));
    } else {
        QVERIFY(h.run(program));
        QVERIFY(h.runFor(stopAt));
    }
    if (paused)
        h.runner.Pause();
    h.runner.Stop();
    QCOMPARE(h.runner.state(), State::Idle);
    QCOMPARE(h.runner.StepIndex(), -1);
    QCOMPARE(h.runner.fault(), Fault::None);
    QVERIFY(!h.runner.Active());
    QVERIFY(!h.runner.TickTimer->isActive());
    QCOMPARE(h.events().last(), QStringLiteral("Stopped"));

    const QStringList written = h.bath.written;
    QVERIFY(h.runFor(5 * 60));
    QCOMPARE(h.bath.written, written);
    QCOMPARE(fixed2(h.bath.setpoint), setpoint);
    QCOMPARE(h.runner.state(), State::Idle);
    QVERIFY(h.faults.isEmpty());
    // Another program may run now.
    QVERIFY(h.run(QStringLiteral("30 hold 0")));
    QVERIFY(h.runUntil(State::Finished, 2));
}

// ---- Faults ----

void TestProgramRunner::aFaultPauses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("recorded"); // the cause in the record line

    QTest::newRow("the target refused") << "refuse target" << Fault::WriteRefused << "value out of range"
                                        << "value out of range";
    QTest::newRow("a ramp's setpoint refused") << "refuse ramp" << Fault::WriteRefused << "value out of range"
                                               << "value out of range";
    QTest::newRow("a status the table does not name: written without its point")
        << "refuse unknown" << Fault::WriteRefused << "Invalid request. Status code 9"
        << "Invalid request Status code 9";
    QTest::newRow("the bath switched off") << "off" << Fault::BathOff << "the bath is off" << "the bath is off";
    QTest::newRow("the bath off when written") << "off at the write" << Fault::BathOff << "the bath is off"
                                               << "the bath is off";
    QTest::newRow("the bath unplugged") << "unplug" << Fault::BathGone << "the bath was unplugged"
                                        << "the bath was unplugged";
    QTest::newRow("another bath chosen") << "select another" << Fault::BathGone << "the bath was unplugged"
                                         << "the bath was unplugged";
    QTest::newRow("no readings for three poll periods") << "silent" << Fault::NoReadings << "no readings"
                                                        << "no readings";
}

void TestProgramRunner::aFaultPauses()
{
    QFETCH(QString, how);
    QFETCH(Fault, fault);
    QFETCH(QString, cause);
    QFETCH(QString, recorded);

    Harness h(how == QLatin1String("select another"));
    QVERIFY(h.begin());
    QString program = QStringLiteral("40 hold 5");
    if (how == QLatin1String("refuse target"))
        h.bath.highest = 30.0;
    else if (how == QLatin1String("refuse unknown"))
        h.bath.refuseWith = 9;
    else if (how == QLatin1String("off at the write"))
        h.bath.off = true;
    else if (how == QLatin1String("refuse ramp")) {
        h.bath.highest = 25.5;
        program = QStringLiteral("30 ramp 1 hold 0");
    }
    QVERIFY(h.run(program));

    if (how == QLatin1String("refuse ramp")) {
        QVERIFY(h.runUntil(State::Paused, 60));
        QCOMPARE(h.bath.written.last(), QStringLiteral("25.53")); // 25.50 was taken
    } else if (how == QLatin1String("off")) {
        QVERIFY(h.runFor(10));
        h.bath.off = true;
        QVERIFY(h.cycle());
    } else if (how == QLatin1String("unplug")) {
        QVERIFY(h.runFor(10));
        h.fx.fake.unplug(*h.fx.bath);
        QTRY_VERIFY(!h.fx.link.Selected());
        QVERIFY(!h.runner.Resume()); // no bath to go on with
    } else if (how == QLatin1String("select another")) {
        QVERIFY(h.runFor(10));
        h.fx.link.SelectBath(1);
        QVERIFY(h.serve());
    } else if (how == QLatin1String("silent")) {
        // Readings came with the first cycles, then none.
        QVERIFY(h.runFor(10));
        h.advanceMs(3 * h.fx.link.PollTime() - 1);
        h.runner.Tick();
        QCOMPARE(h.runner.state(), State::Running);
        h.advanceMs(1);
        h.runner.Tick();
    }

    QCOMPARE(h.runner.state(), State::Paused);
    QCOMPARE(h.runner.fault(), fault);
    QCOMPARE(h.runner.Cause(), cause);
    QCOMPARE(h.runner.StepIndex(), 0);
    QCOMPARE(h.faults, QStringList{QStringLiteral("The program paused at step 1 of 1: ") + cause});
    QCOMPARE(h.runner.StatusText(), QStringLiteral("Paused: ") + cause);
    QCOMPARE(h.events().last(), QStringLiteral("Paused ") + recorded);
    QVERIFY(h.runner.Active());

    // Paused means paused: nothing more is written, and no second fault is told.
    const QStringList written = h.bath.written;
    if (h.fx.link.Selected())
        QVERIFY(h.runFor(60));
    QCOMPARE(h.bath.written, written);
    QCOMPARE(h.faults.size(), 1);
    QCOMPARE(h.runner.state(), State::Paused);
}

void TestProgramRunner::aWriteRefusedAgainAfterResumeFails_data()
{
    QTest::addColumn<double>("highestAfter"); // what the bath takes once resumed
    QTest::addColumn<State>("state");
    QTest::addColumn<QStringList>("events");

    const QString step = QStringLiteral("Step 1 of 1 jump to 40.00 °C");
    QTest::newRow("refused again: failed")
        << 30.0 << State::Failed
        << QStringList{step, "Paused value out of range", "Resumed", "Failed value out of range"};
    QTest::newRow("taken after the resume: goes on")
        << 150.0 << State::Finished << QStringList{step, "Paused value out of range", "Resumed", "Finished"};
}

void TestProgramRunner::aWriteRefusedAgainAfterResumeFails()
{
    QFETCH(double, highestAfter);
    QFETCH(State, state);
    QFETCH(QStringList, events);

    Harness h;
    h.bath.highest = 30.0;
    QVERIFY(h.begin());
    QVERIFY(h.run(QStringLiteral("40 hold 1")));
    QCOMPARE(h.runner.state(), State::Paused);
    h.bath.highest = highestAfter;
    QVERIFY(h.runner.Resume());
    QVERIFY(h.serve());
    QVERIFY(h.runUntil(state, 62));
    QCOMPARE(h.events(), events);
    QCOMPARE(h.bath.written, (QStringList{"40.00", "40.00"}));
    QVERIFY(!h.runner.TickTimer->isActive());
    if (state == State::Failed) {
        QVERIFY(!h.runner.Active());
        QCOMPARE(h.runner.Cause(), QStringLiteral("value out of range"));
        QCOMPARE(h.runner.StatusText(), QStringLiteral("Failed: value out of range"));
        QCOMPARE(h.faults, (QStringList{QStringLiteral("The program paused at step 1 of 1: value out of range"),
                                        QStringLiteral("The program failed at step 1 of 1: value out of range")}));
        // The setpoint stays as the bath has it; the program writes no more.
        QVERIFY(h.runFor(60));
        QCOMPARE(h.bath.written.size(), 2);
    }
}

// ---- What it tells ----

void TestProgramRunner::recordLines_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QStringList>("events");

    const auto expected = [](QChar s) {
        const auto number = [s](int whole, int hundredths) {
            return QString::number(whole) + s + QString::number(hundredths).rightJustified(2, u'0');
        };
        return QStringList{QStringLiteral("Step 1 of 2 ramp to %1 °C at %2 °C/min").arg(number(26, 0), number(0, 50)),
                           QStringLiteral("Step 2 of 2 jump to %1 °C").arg(number(40, 0)), "Paused paused by the user",
                           "Resumed", "Finished"};
    };
    QTest::newRow("point") << QChar(u'.') << true << expected(u'.');
    QTest::newRow("comma") << QChar(u',') << true << expected(u',');
    QTest::newRow("not recording: no lines") << QChar(u'.') << false << QStringList{};
}

void TestProgramRunner::recordLines()
{
    QFETCH(QChar, separator);
    QFETCH(bool, recording);
    QFETCH(QStringList, events);

    Harness h;
    TFormatSettings format = h.rec.record.DisplayFormat();
    format.DecimalSeparator = separator;
    h.rec.record.SetDisplayFormat(format);
    QVERIFY(h.begin(recording));
    QVERIFY(h.run(QStringLiteral("26 ramp 0.5 hold 0; 40 hold 1")));
    QVERIFY(h.runFor(150));
    QCOMPARE(h.runner.StepIndex(), 1);
    h.runner.Pause();
    QVERIFY(h.runFor(10));
    QVERIFY(h.runner.Resume());
    QVERIFY(h.runUntil(State::Finished, 60));
    QCOMPARE(h.events(), events);
    QCOMPARE(h.steps, (QList<int>{0, 1}));
    // The first line that is not a marker may tell a file's decimal separator:
    // no other "." or "," in them.
    const QChar other = separator == u'.' ? u',' : u'.';
    for (const QString& line : h.events())
        QVERIFY2(!line.contains(other), qPrintable(line));
}

void TestProgramRunner::statusText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("seconds"); // after Run; -1: before the first write is answered
    QTest::addColumn<QString>("bath"); // "noisy": ±0.5 °C; "off": 0.3 °C above its setpoint
    QTest::addColumn<QString>("status");

    QTest::newRow("ramping")
        << "C" << "30 ramp 1 hold 0" << 0 << ""
        << QStringLiteral("Step 1 of 1: ramping to 30.00 °C at 1.00 °C/min, 5 min to go");
    QTest::newRow("ramping, part of a minute left counts as one")
        << "C" << "30 ramp 1 hold 0" << 90 << ""
        << QStringLiteral("Step 1 of 1: ramping to 30.00 °C at 1.00 °C/min, 4 min to go");
    // At 2 °C/min a ramp outruns the 1 °C/min expected of a bath that has shown no rate.
    QTest::newRow("ramping faster than the bath is expected to follow")
        << "C" << "30 ramp 2 hold 0" << 0 << ""
        << QStringLiteral("Step 1 of 1: ramping to 30.00 °C at 2.00 °C/min, 5 min to go");
    QTest::newRow("setting") << "C" << "40 hold 1" << -1 << "" << QStringLiteral("Step 1 of 1: setting 40.00 °C");
    // Written; the bath's reading at 40 is a poll period away.
    QTest::newRow("approaching") << "C" << "40 hold 1" << 0 << ""
                                 << QStringLiteral("Step 1 of 1: approaching 40.00 °C, 15.00 °C to go, about 15 min");
    QTest::newRow("holding") << "C" << "40 hold 3" << 30 << ""
                             << QStringLiteral("Step 1 of 1: holding 40.00 °C, 3 min left");
    QTest::newRow("holding, later") << "C" << "40 hold 3" << 62 << ""
                                    << QStringLiteral("Step 1 of 1: holding 40.00 °C, 2 min left");
    QTest::newRow("waiting, never within the band")
        << "C" << "40 wait hold 1; 20 hold 0" << 300 << "noisy"
        << QStringLiteral("Step 1 of 2: waiting until stable at 40.00 °C, 0.50 °C to go, waited 5 min, "
                          "0 min within the band");
    // Steady for longer than the stability window of one minute, but off the target.
    QTest::newRow("waiting, steady off the target")
        << "C" << "40 wait hold 1; 20 hold 0" << 300 << "off"
        << QStringLiteral("Step 1 of 2: waiting until stable at 40.00 °C, 0.30 °C to go, waited 5 min, "
                          "1 min within the band");
    QTest::newRow("finished") << "C" << "40 hold 0.5" << 60 << "" << QStringLiteral("Finished");
    QTest::newRow("numbers in the user's locale")
        << "de_DE" << "30.5 ramp 0.5 hold 0" << 0 << ""
        << QStringLiteral("Step 1 of 1: ramping to 30,50 °C at 0,50 °C/min, 11 min to go");
    QTest::newRow("waiting, in the user's locale")
        << "de_DE" << "40 wait hold 1; 20 hold 0" << 300 << "off"
        << QStringLiteral("Step 1 of 2: waiting until stable at 40,00 °C, 0,30 °C to go, waited 5 min, "
                          "1 min within the band");
}

void TestProgramRunner::statusText()
{
    QFETCH(QString, locale);
    QFETCH(QString, program);
    QFETCH(int, seconds);
    QFETCH(QString, bath);
    QFETCH(QString, status);

    Harness h;
    h.bath.noisy = bath == QLatin1String("noisy");
    h.bath.offset = bath == QLatin1String("off") ? 0.3 : 0.0;
    QVERIFY(h.begin());
    QLocale::setDefault(QLocale(locale));
    if (seconds < 0) {
        QVERIFY(h.runner.Run(parseProgram(program)));
    } else {
        QVERIFY(h.run(program));
        QVERIFY(h.runFor(seconds));
    }
    QCOMPARE(h.runner.StatusText(), status);
}

void TestProgramRunner::expectedMinutes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<double>("total");
    QTest::addColumn<int>("seconds"); // run before the remaining time is checked
    QTest::addColumn<double>("remaining");

    // The scripted bath stands at 25 °C and has shown no rate: 1 °C/min both
    // ways. Once at a target it is there at once.
    QTest::newRow("a jump from where the bath is, and its hold") << "40 hold 2" << 17.0 << 30 << 2.0 - 28.0 / 60;
    // At 60 s the ramp has 4 min to go; the bath reads 25.97 °C, the setpoint
    // of a poll period before, and needs 4.03 min at 1 °C/min. The ramp down at
    // 2 °C/min is twice as fast as a bath is expected to cool.
    QTest::newRow("ramps: the slower of the ramp and the bath")
        << "30 ramp 1 hold 5; 20 ramp 2 hold 10" << 5.0 + 5 + 10.0 + 10 << 60 << 4.03 + 5 + 10 + 10;
    // At 30 s the bath has been at 40 for 28 s of the one-minute window.
    QTest::newRow("a wait: its approach and the stability window")
        << "40 wait hold 3; 41 ramp 0.5 hold 0" << 15.0 + 1 + 3 + 2 << 30 << 32.0 / 60 + 3 + 2;
    QTest::newRow("in the second step") << "40 hold 1; 35 ramp 0.5 hold 2" << 15.0 + 1 + 10 + 2 << 120
                                        << 10.0 - 58.0 / 60 + 2;
}

void TestProgramRunner::expectedMinutes()
{
    QFETCH(QString, program);
    QFETCH(double, total);
    QFETCH(int, seconds);
    QFETCH(double, remaining);

    Harness h;
    QVERIFY(h.begin());
    QCOMPARE(h.runner.ExpectedMinutesOf(parseProgram(program)), total);
    QVERIFY(h.run(program));
    QCOMPARE(h.runner.ExpectedTotalMinutes(), total);
    QCOMPARE(h.runner.ExpectedRemainingMinutes(), total);
    QVERIFY(h.runFor(seconds));
    QVERIFY2(std::fabs(h.runner.ExpectedRemainingMinutes() - remaining) < 1e-9,
             qPrintable(QString::number(h.runner.ExpectedRemainingMinutes(), 'f', 6)));
    // Faster than expected: the total is the time so far and what is left.
    QCOMPARE(h.runner.ElapsedMinutes(), seconds / 60.0);
    QVERIFY(std::fabs(h.runner.ExpectedTotalMinutes() - (seconds / 60.0 + remaining)) < 1e-9);
    QVERIFY(h.runUntil(State::Finished, int(total * 60) + 120));
    QCOMPARE(h.runner.ExpectedRemainingMinutes(), 0.0);
}

// ---- The bath's own pace ----

void TestProgramRunner::ratesComeFromTheBathsReadings()
{
    Harness h(true);
    h.bath.model.emplace();
    QSignalSpy told(&h.runner, &TProgramRunner::ratesChanged);
    QVERIFY(h.begin());
    QVERIFY(!h.runner.Rates().Shown(true));

    // From the room's 20 °C to its setpoint of 25 °C at its 1 °C/min; the heat
    // its element gives off on arrival makes the last minute a little faster.
    QVERIFY(h.runFor(8 * 60));
    const std::optional<double> heating = h.runner.Rates().Shown(true);
    QVERIFY(heating);
    QVERIFY2(*heating >= 0.98 && *heating <= 1.1, qPrintable(QString::number(*heating)));
    QVERIFY(!h.runner.Rates().Shown(false));
    // Told when the rate showed, not with each of the 240 readings.
    QVERIFY2(told.count() >= 1 && told.count() <= 3, qPrintable(QString::number(told.count())));

    // Another bath: what this one showed does not hold for it.
    const qsizetype before = told.count();
    h.fx.link.SelectBath(1);
    QVERIFY(h.serve());
    QVERIFY(!h.runner.Rates().Shown(true));
    QCOMPARE(told.count(), before + 1);
}

void TestProgramRunner::aJumpTakesAboutTheTimeExpected()
{
    Harness h;
    h.bath.model.emplace();
    QVERIFY(h.begin());
    // Heating from the room to its setpoint, the bath shows its rate.
    QVERIFY(h.runFor(10 * 60));
    const std::optional<double> heating = h.runner.Rates().Shown(true);
    QVERIFY(heating);

    QVERIFY(h.run(QStringLiteral("35 hold 1")));
    const double expected = h.runner.ExpectedRemainingMinutes() - 1.0;
    QVERIFY(std::fabs(expected - (35.0 - h.bath.internal) / *heating) < 1e-9);
    while (h.runner.phase() == Phase::Approaching && h.sinceStartMs() < 30 * 60000)
        QVERIFY(h.cycle());
    QCOMPARE(h.runner.phase(), Phase::Holding);
    const double took = double(h.sinceStartMs()) / 60000.0;
    QVERIFY2(std::fabs(expected - took) <= 0.2 * took,
             qPrintable(QStringLiteral("expected %1 min, took %2 min").arg(expected).arg(took)));
    // The hold is time at the target.
    QVERIFY2(h.bath.internal >= 34.9, qPrintable(QString::number(h.bath.internal)));
    QVERIFY(h.runUntil(State::Finished, 62));
}

void TestProgramRunner::progressMovesDuringAWait()
{
    Harness h;
    h.bath.model.emplace();
    QVERIFY(h.begin());
    QVERIFY(h.runFor(10 * 60));
    QVERIFY(h.run(QStringLiteral("35 wait hold 1")));
    const double expected = h.runner.ExpectedRemainingMinutes() - 1.0;
    double last = h.done();
    QCOMPARE(last, 0.0);

    // Heating and settling: the bar moves on, never back, and the status says
    // how far the bath is and how long it has waited.
    const QRegularExpression waiting(QStringLiteral("^Step 1 of 1: waiting until stable at 35\\.00 °C, "
                                                    "(\\d+\\.\\d\\d) °C to go, waited (\\d+) min, "
                                                    "(\\d+) min within the band$"));
    int cycles = 0;
    int moved = 0;
    while (h.runner.phase() != Phase::Holding && h.sinceStartMs() < 40 * 60000) {
        QVERIFY(h.cycle());
        ++cycles;
        const double done = h.done();
        QVERIFY2(done >= last - 1e-12, qPrintable(QStringLiteral("%1 after %2").arg(done).arg(last)));
        moved += done > last + 1e-12;
        last = done;
        if (h.runner.phase() != Phase::WaitingForStability)
            continue;
        const QRegularExpressionMatch match = waiting.match(h.runner.StatusText());
        QVERIFY2(match.hasMatch(), qPrintable(h.runner.StatusText()));
        QCOMPARE(match.captured(1).toDouble(), std::round(std::fabs(35.0 - h.bath.internal) * 100) / 100);
        QCOMPARE(match.captured(2).toLongLong(), h.sinceStartMs() / 60000);
        QVERIFY(match.captured(3).toInt() <= 1);
    }
    QCOMPARE(h.runner.phase(), Phase::Holding);
    QVERIFY2(moved >= cycles * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(moved).arg(cycles)));
    // Only the hold of one minute is left of the program.
    QVERIFY2(last > 0.85, qPrintable(QString::number(last)));
    const double took = double(h.sinceStartMs()) / 60000.0;
    QVERIFY2(std::fabs(expected - took) <= 0.2 * took,
             qPrintable(QStringLiteral("expected %1 min, took %2 min").arg(expected).arg(took)));
    QVERIFY(h.runUntil(State::Finished, 62));
}

void TestProgramRunner::theHoldAfterAWaitBeginsWithARecordLine_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::newRow("point") << QChar(u'.');
    QTest::newRow("comma") << QChar(u',');
}

void TestProgramRunner::theHoldAfterAWaitBeginsWithARecordLine()
{
    QFETCH(QChar, separator);

    Harness h;
    TFormatSettings format = h.rec.record.DisplayFormat();
    format.DecimalSeparator = separator;
    h.rec.record.SetDisplayFormat(format);
    QVERIFY(h.begin());
    QVERIFY(h.run(QStringLiteral("40 wait hold 1; 30.5 hold 0")));
    QVERIFY(h.runUntil(State::Finished, 3 * 60));
    const QStringList events = h.events();
    QStringList expected{QStringLiteral("Step 1 of 2 jump to 40.00 °C"),
                         QStringLiteral("Stable at 40.00 °C: hold of step 1 of 2 begins"),
                         QStringLiteral("Step 2 of 2 jump to 30.50 °C"), QStringLiteral("Finished")};
    expected.replaceInStrings(QStringLiteral("."), QString(separator));
    QCOMPARE(events, expected);
    // A record's reader takes only the step lines for step starts, and finds
    // no other decimal separator than the record's.
    QCOMPARE(StepStartNumber(events.at(0)), std::optional(1));
    QCOMPARE(StepStartNumber(events.at(1)), std::nullopt);
    QCOMPARE(StepStartNumber(events.at(2)), std::optional(2));
    const QChar other = separator == u'.' ? u',' : u'.';
    for (const QString& line : events)
        QVERIFY2(!line.contains(other), qPrintable(line));
}

void TestProgramRunner::aRampStartsWhereTheBathIs_data()
{
    QTest::addColumn<bool>("model");   // the virtual bath on its way from 20 °C to its setpoint of 25 °C
    QTest::addColumn<double>("offset"); // else the scripted bath this far off its setpoint of 25 °C
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("from");   // NaN: the bath's reading at Run

    QTest::newRow("the bath at 20.9 °C, its setpoint 25 °C: from the bath")
        << true << 0.0 << 2.0 << std::nan("");
    QTest::newRow("the bath within the tolerance of its setpoint: from the setpoint")
        << false << 0.08 << 1.0 << 25.0;
    QTest::newRow("the bath 0.3 °C below its setpoint: from the bath") << false << -0.3 << 1.0 << 24.7;
}

void TestProgramRunner::aRampStartsWhereTheBathIs()
{
    QFETCH(bool, model);
    QFETCH(double, offset);
    QFETCH(double, rate);
    QFETCH(double, from);

    Harness h;
    if (model)
        h.bath.model.emplace();
    h.bath.offset = offset;
    QVERIFY(h.begin());
    while (model && h.bath.internal < 20.9)
        QVERIFY(h.cycle());
    if (std::isnan(from))
        from = h.bath.internal;
    QVERIFY(h.run(QStringLiteral("30 ramp %1 hold 0").arg(rate)));
    QVERIFY(h.runFor(10));
    QVERIFY(h.bath.written.size() >= 3);
    for (qsizetype i = 0; i < h.bath.written.size(); ++i) {
        const double minutes = double(h.bath.writtenAt.at(i) - h.startMs) / 60000.0;
        QCOMPARE(h.bath.written.at(i), fixed2(std::round((from + rate * minutes) * 100.0) / 100.0));
    }
}

void TestProgramRunner::aRampTooFastForTheBathSaysSoAndTheHoldWaitsForIt()
{
    Harness h;
    h.bath.model.emplace();
    QVERIFY(h.begin());
    QVERIFY(h.runFor(10 * 60));
    const std::optional<double> heating = h.runner.Rates().Shown(true);
    QVERIFY(heating);

    // 2 °C/min against the 1 °C/min the bath has shown: the bath sets the pace.
    QVERIFY(h.run(QStringLiteral("35 ramp 2 hold 1")));
    const double setpoint = 25.0;
    QCOMPARE(h.bath.setpoint, setpoint);
    QVERIFY(std::fabs(h.runner.ExpectedRemainingMinutes() - ((35.0 - h.bath.internal) / *heating + 1.0)) < 1e-9);
    QVERIFY2(!h.runner.StatusText().contains(QStringLiteral("behind")), qPrintable(h.runner.StatusText()));

    const QRegularExpression behind(QStringLiteral("^Step 1 of 1: ramping to 35\\.00 °C at 2\\.00 °C/min, "
                                                   "\\d+ min to go, the bath is (\\d+\\.\\d\\d) °C behind$"));
    QVERIFY(h.runFor(60));
    const QRegularExpressionMatch match = behind.match(h.runner.StatusText());
    QVERIFY2(match.hasMatch(), qPrintable(h.runner.StatusText()));
    const double ramp = setpoint + 2.0 * double(h.sinceStartMs()) / 60000.0;
    QVERIFY2(std::fabs(match.captured(1).toDouble() - (ramp - h.bath.internal)) < 0.006,
             qPrintable(QStringLiteral("%1 at %2").arg(match.captured(1)).arg(h.bath.internal)));
    QVERIFY(ramp - h.bath.internal > 0.5);

    // The ramp's last setpoint is out; the step waits for the bath.
    while (h.bath.written.value(h.bath.written.size() - 1) != QLatin1String("35.00"))
        QVERIFY(h.cycle());
    QVERIFY(h.cycle());
    QCOMPARE(h.runner.phase(), Phase::Approaching);
    QVERIFY2(h.runner.StatusText().startsWith(QStringLiteral("Step 1 of 1: approaching 35.00 °C, ")),
             qPrintable(h.runner.StatusText()));
    while (h.runner.phase() == Phase::Approaching && h.sinceStartMs() < 30 * 60000)
        QVERIFY(h.cycle());
    QCOMPARE(h.runner.phase(), Phase::Holding);
    QVERIFY2(h.bath.internal >= 34.9, qPrintable(QString::number(h.bath.internal)));
    // Some ten minutes at the bath's pace, not the ramp's five.
    QVERIFY2(h.sinceStartMs() >= 9 * 60000, qPrintable(QString::number(h.sinceStartMs())));
    QVERIFY(h.runUntil(State::Finished, 62));
    QVERIFY(std::fabs(h.bath.internal - 35.0) <= 0.1 + 0.3);
}

QTEST_GUILESS_MAIN(TestProgramRunner)
#include "tst_programrunner.moc"
