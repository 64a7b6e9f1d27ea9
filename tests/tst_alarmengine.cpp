// The alarm engine in virtual time: which conditions raise an alarm, after
// which delay, when the band is watched, how alarms latch, are acknowledged
// and cleared, what each says; then the same through the link's and a
// program runner's own signals on a scripted bath.

#include "alarm/AlarmEngine.h"
#include "alarm/AlarmText.h"
#include "core/Clock.h"
#include "link/BathLink.h"
#include "program/ProgramRunner.h"
#include "program/Stability.h"
#include "support/LinkFixture.h"
#include "support/LinkParts.h"
#include "support/RecordFixture.h"
#include "support/SmallTmpfs.h"

#include <QTest>
#include <QTimer>

#include <optional>

namespace {

// Finds a kind by the name AlarmKindName gives it, trying each kind in turn. An unknown name
// yields nullopt, which makes the script step fail.
std::optional<TAlarmKind> kindNamed(const QString& name)
{
    for (int k = 0; k < kAlarmKindCount; ++k) {
        if (AlarmKindName(TAlarmKind(k)) == name)
            return TAlarmKind(k);
    }
    return std::nullopt;
}

// An engine on a clock that moves only when told, and a log of what it told.
struct EngineFixture {
    EngineFixture()
    {
        // Every alarmChanged must be followed by exactly one alarmsChanged before the next
        // alarmChanged. A second change while one is pending, or a list change with none pending,
        // marks the order as broken.
        QObject::connect(&engine, &TAlarmEngine::alarmChanged, [this](const TAlarmEvent& event) {
            // Each change is followed by the list's change before the next one.
            if (changePending)
                orderBroken = true;
            changePending = true;
            log << event;
            events << AlarmChangeName(event.change) + u' ' + AlarmKindName(event.alarm.kind);
        });
        QObject::connect(&engine, &TAlarmEngine::alarmsChanged, [this] {
            if (!changePending)
                orderBroken = true;
            changePending = false;
        });
    }

    // Moves the clock, then lets the engine look at it as its timer would.
    void wait(double seconds)
    {
        // Seconds become whole milliseconds: wait 1.5 moves 1500 ms, and wait 5.9 followed by wait
        // 0.1 adds up to exactly 6000 ms.
        clock.now = clock.now.addMSecs(qint64(seconds * 1000.0));
        engine.Evaluate();
    }

    // Runs a script of steps separated by ";": each a word and its argument.
    //   sp 25.00      setpoint read back        t 25.00     internal reading
    //   field 000001  the bath's alarm field    off         the bath is off
    //   commands 0|1  takes commands            select B    selection (deselect: none)
    //   poll 5000     poll period               ramp 0|1    a program ramps
    //   program 0|1   a program runs            rec 0|1     recording
    //   fault text    a program fault           faultend    its end
    //   wfail reason  the record not written    wok         written again
    //   free bytes    free space measured       broker 0|1  the broker reachable
    //   wait s        the clock moves, Evaluate ack kind    acknowledge (ackall)
    //   latch 0|1     latching                  disable/enable kind
    //   band x        the band, °C              delay m     the delay, minutes
    // False, with failure set, for a step it does not know.
    bool run(const QString& script)
    {
        // Empty parts between semicolons are skipped. The first space separates the word from its
        // argument, so "off" gets an empty argument and "fault The program paused" keeps the whole
        // rest as one argument.
        for (const QString& part : script.split(u';', Qt::SkipEmptyParts)) {
            const QString step = part.trimmed();
            const qsizetype space = step.indexOf(u' ');
            const QString word = space < 0 ? step : step.left(space);
            const QString arg = space < 0 ? QString() : step.mid(space + 1).trimmed();
            // Stops at the first unknown step; the steps before it have already acted on the
            // engine.
            if (!runStep(word, arg)) {
                failure = QStringLiteral("unknown step \"%1\"").arg(step);
                return false;
            }
        }
        return true;
    }

    bool runStep(const QString& word, const QString& arg)
    {
        if (word == QLatin1String("sp"))
            engine.OnSetpointRead(arg.toDouble());
        else if (word == QLatin1String("t"))
            engine.OnReading(arg.toDouble());
        else if (word == QLatin1String("field"))
            engine.OnAlarmField(arg);
        else if (word == QLatin1String("off"))
            engine.OnBathOff();
        else if (word == QLatin1String("commands"))
            engine.OnTakesCommands(arg == QLatin1String("1"));
        else if (word == QLatin1String("select"))
            engine.OnSelection(arg);
        else if (word == QLatin1String("deselect"))
            engine.OnSelection(QString());
        else if (word == QLatin1String("poll"))
            engine.OnPollPeriod(arg.toInt());
        else if (word == QLatin1String("ramp"))
            engine.OnProgramRamping(arg == QLatin1String("1"));
        else if (word == QLatin1String("program"))
            engine.OnProgramActive(arg == QLatin1String("1"));
        else if (word == QLatin1String("fault"))
            engine.OnProgramFault(arg);
        else if (word == QLatin1String("faultend"))
            engine.OnProgramFaultEnded();
        else if (word == QLatin1String("rec"))
            engine.SetRecording(arg == QLatin1String("1"));
        else if (word == QLatin1String("wfail"))
            engine.RecordWriteFailed(arg);
        else if (word == QLatin1String("wok"))
            engine.RecordWriteResumed();
        else if (word == QLatin1String("free"))
            engine.FreeSpaceMeasured(arg.toLongLong());
        else if (word == QLatin1String("broker"))
            engine.BrokerReachable(arg == QLatin1String("1"));
        else if (word == QLatin1String("wait"))
            wait(arg.toDouble());
        else if (word == QLatin1String("ackall"))
            engine.AcknowledgeAll();
        else if (word == QLatin1String("latch"))
            engine.SetLatching(arg == QLatin1String("1"));
        else if (word == QLatin1String("band") || word == QLatin1String("delay")) {
            // The settings are read, changed in one field and written back whole, so every other
            // field keeps its value.
            TAlarmSettings settings = engine.Settings();
            (word == QLatin1String("band") ? settings.Band : settings.DelayMinutes) = arg.toDouble();
            engine.SetSettings(settings);
        } else if (word == QLatin1String("ack") || word == QLatin1String("disable") ||
                   word == QLatin1String("enable")) {
            const std::optional<TAlarmKind> kind = kindNamed(arg);
            // An unknown kind name makes the whole step unknown.
            if (!kind)
                return false;
            if (word == QLatin1String("ack")) {
                engine.Acknowledge(*kind);
            } else {
                TAlarmSettings settings = engine.Settings();
                // Enabled is indexed by the kind's number, so only this kind changes.
                settings.Enabled[size_t(*kind)] = word == QLatin1String("enable");
                engine.SetSettings(settings);
            }
        } else {
            // Any other word fails the step.
            return false;
        }
        return true;
    }

    // The listed alarms: their kinds, oldest first, with "(cleared)" and
    // "(acknowledged)" where they apply.
    QString listed() const
    {
        QStringList result;
        // Follows the engine's own order. A kind can carry both markers, as "(cleared)
        // (acknowledged)".
        for (const TAlarm& alarm : engine.Alarms()) {
            QString text = AlarmKindName(alarm.kind);
            if (!alarm.active)
                text += QStringLiteral(" (cleared)");
            if (alarm.acknowledged)
                text += QStringLiteral(" (acknowledged)");
            result << text;
        }
        return result.join(QStringLiteral(", "));
    }

    // Declared before the engine, so the clock exists before the engine is built and outlives it.
    TestWallClock clock{QDateTime(QDate(2025, 3, 4), QTime(10, 0))};
    TAlarmEngine engine;
    QStringList events;
    QList<TAlarmEvent> log;
    // True between an alarmChanged and its alarmsChanged; conditions checks that it is false at
    // the end.
    bool changePending = false;
    bool orderBroken = false;
    QString failure;
};

// A bath that takes its setpoint at once, answers every request as a bath
// would, and reads the internal temperature it is told to.
struct ScriptedBath {
    double setpoint = 25.0;
    double internal = 25.0;
    bool off = false;

    QByteArray answerTo(const QByteArray& command)
    {
        // While off, every command, writes included, gets this one answer, and the setpoint stays
        // as it was.
        if (off)
            return ":00000000 6\r";
        if (command.startsWith(Cmd::WriteSetpointPrefix)) {
            // Takes the number after the command's prefix as the new setpoint, so later reads
            // return it.
            setpoint = command.mid(Cmd::WriteSetpointPrefix.size()).trimmed().toDouble();
            return ":00000000 0\r";
        }
        if (command == Cmd::ReadSetpoint)
            return ":00000000 0 " + QByteArray::number(setpoint, 'f', 2) + '\r';
        if (command == Cmd::ReadInternal)
            return ":00000000 0 " + QByteArray::number(internal, 'f', 2) + '\r';
        // Every other command gets the answer that BathAnswer gives.
        return BathAnswer(command);
    }
};

// The link on its scripted bath, a record, a program runner and an engine that
// follows the link and the runner; every poll cycle moves the clock one period.
struct LinkedEngine {
    LinkedEngine()
    {
        TStabilitySettings stable;
        // A one-minute stability window for the monitor the runner uses.
        stable.WindowMinutes = 1;
        stability.SetSettings(stable);
        QObject::connect(&engine, &TAlarmEngine::alarmChanged, [this](const TAlarmEvent& event) {
            events << AlarmChangeName(event.change) + u' ' + AlarmKindName(event.alarm.kind);
        });
    }

    // The engine follows from the start; the bath selected and its first answers given.
    [[nodiscard]] bool begin()
    {
        // The engine follows the link and the runner before the link starts, so it sees the first
        // selection and the first answers.
        engine.FollowLink(fx.link);
        engine.FollowProgram(runner);
        return fx.start() && serve();
    }

    // Answers what is outstanding, and what that sets off, until nothing is.
    [[nodiscard]] bool serve()
    {
        // Each pass settles the link's writes and answers the oldest outstanding request. An
        // answer can set off new requests, which later passes answer. More than 1000 answers, or a
        // request the bath gives an empty answer to, count as failure.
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

    // One poll period later: a poll cycle, answered, the runner's tick and the engine's look.
    [[nodiscard]] bool cycle()
    {
        // Moves the clock by one poll period before the poll, so the readings of this cycle carry
        // the new time.
        clock.now = clock.now.addMSecs(fx.link.PollTime());
        // The data timer runs only around the call and is stopped right after. It never fires by
        // itself, so every poll cycle comes from the test.
        LinkTimer(fx.link, "DataTimer")->start();
        fx.link.DataTimerTimer();
        LinkTimer(fx.link, "DataTimer")->stop(); // the test gives every tick itself
        if (!serve())
            return false;
        // The runner ticks and the engine evaluates after the poll's answers. Whatever they
        // request in turn is then answered too.
        runner.Tick();
        engine.Evaluate();
        return serve();
    }

    [[nodiscard]] bool runFor(int seconds)
    {
        // Cycles until the sum of periods reaches the seconds. With a 2000 ms period, runFor(5)
        // makes cycles at 0, 2000 and 4000 ms, three in all, which moves the clock 6 s.
        for (qint64 ms = 0; ms < qint64(seconds) * 1000; ms += fx.link.PollTime())
            if (!cycle())
                return false;
        return true;
    }

    TestWallClock clock{QDateTime(QDate(2025, 3, 4), QTime(10, 0))};
    // Members are built in declaration order. The clock, the link fixture and the record exist
    // before the stability monitor and the runner that are given them.
    LinkFixture fx;
    RecordFixture rec;
    TStabilityMonitor stability{fx.link};
    TProgramRunner runner{fx.link, rec.record, stability};
    TAlarmEngine engine;
    ScriptedBath bath;
    QStringList events;
};

TProgram programOf(std::initializer_list<TProgramStep> steps)
{
    TProgram program;
    program.Name = QStringLiteral("test");
    program.Steps = steps;
    return program;
}

QString joined(const QStringList& list)
{
    return list.join(QStringLiteral(", "));
}

// For changes told by two followers of one signal, whose order is the order
// they were connected in.
QString sorted(QStringList list)
{
    // Sorting makes the result the same whichever follower told its change first.
    list.sort();
    return joined(list);
}

} // namespace

class TestAlarmEngine : public QObject {
    Q_OBJECT
private slots:
    // ---- Conditions, delays, arming, latching ----
    void conditions_data();
    void conditions();
    void raisedAlarmsSayWhatHappened_data();
    void raisedAlarmsSayWhatHappened();
    void anAlarmCarriesItsTimeBathAndSeverity();
    void anAlarmTakesTheLanguageActiveWhenRaised();
    void watchesTheRecordsDisk();

    // ---- Through the link and the runner ----
    void followsTheLink();
    void anUnpluggedBathWhileRecordingIsNoReadings();
    void followsTheProgramRunner();
    void aProgramsRampIsNotOutOfBand();
};

// Each row holds a script for EngineFixture, the changes told in order as "change kind" joined by
// commas, and the alarms listed afterwards. Rows that set nothing run with the band of 1 °C, the
// delay of 5 min, the poll period of 2 s and latching, as the section headings and rows show.
void TestAlarmEngine::conditions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("listed");

    // ---- Out of band (band 1 °C, delay 5 min) ----
    QTest::newRow("out of band: longer than the delay raises")
        << "sp 25; t 25; t 26.5; wait 299; t 26.5; wait 1.5" << "raised out-of-band" << "out-of-band";
    // 300 s out is exactly the delay and does not raise. The row before raises after 299 + 1.5 =
    // 300.5 s.
    QTest::newRow("out of band: the delay itself is not longer than it")
        << "sp 25; t 25; t 26.5; wait 300" << "" << "";
    QTest::newRow("out of band: below the setpoint too")
        << "sp 25; t 25; t 23.5; wait 301" << "raised out-of-band" << "out-of-band";
    // 25.9 is within 1 °C of 25 and restarts the count, so 200 s out, 200 s in and 200 s out never
    // make 300 s in a row.
    QTest::newRow("out of band: back within the band before the delay")
        << "sp 25; t 25; t 26.5; wait 200; t 25.9; wait 200; t 26.5; wait 200" << "" << "";
    // 26.00 and 24.00 are exactly 1 °C off and count as within the band.
    QTest::newRow("out of band: on the band's edge is within")
        << "sp 25; t 25; t 26.00; wait 400; t 24.00; wait 400" << "" << "";
    // With latching, the cleared alarm stays listed until it is acknowledged.
    QTest::newRow("out of band: back within clears, latched until acknowledged")
        << "sp 25; t 25; t 27; wait 301; t 25.5" << "raised out-of-band, cleared out-of-band"
        << "out-of-band (cleared)";
    // A new setpoint disarms the band until a reading falls within it. Heating towards 35 raises
    // nothing, and 34.5 is the first reading within 1 °C of 35.
    QTest::newRow("out of band: heating to a new setpoint raises nothing")
        << "sp 25; t 25; sp 35; t 26; wait 600; t 30; wait 600; t 34.5" << "" << "";
    // Armed by 34.5; then 36.5 is 1.5 °C above 35 for 301 s.
    QTest::newRow("out of band: armed once within the new setpoint's band")
        << "sp 25; t 25; sp 35; t 26; wait 600; t 34.5; t 36.5; wait 301" << "raised out-of-band" << "out-of-band";
    // The same setpoint read back keeps the count going: 200 + 101 = 301 s out raises.
    QTest::newRow("out of band: the same setpoint read back again keeps it armed")
        << "sp 25; t 25; t 26.5; wait 200; sp 25.00; wait 101" << "raised out-of-band" << "out-of-band";
    QTest::newRow("out of band: a new setpoint clears it")
        << "sp 25; t 25; t 27; wait 301; sp 27" << "raised out-of-band, cleared out-of-band" << "out-of-band (cleared)";
    // A bath never within the band since the start is never armed.
    QTest::newRow("out of band: never within the band since the start")
        << "sp 25; t 30; wait 600; t 30; wait 600" << "" << "";
    QTest::newRow("out of band: no setpoint read back yet")
        << "t 25; t 30; wait 600" << "" << "";
    QTest::newRow("out of band: not while a program ramps")
        << "sp 25; t 25; ramp 1; t 28; wait 600; t 28; wait 600" << "" << "";
    // After the ramp, the count waits for a reading within the band. 28 for 1200 s raises nothing;
    // then 25.5 arms the band and 28 for 301 s raises.
    QTest::newRow("out of band: after a ramp, armed only once within the band")
        << "sp 25; t 25; ramp 1; t 28; ramp 0; wait 600; t 28; wait 600; t 25.5; t 28; wait 301"
        << "raised out-of-band" << "out-of-band";
    QTest::newRow("out of band: a ramp that starts clears it")
        << "sp 25; t 25; t 27; wait 301; ramp 1" << "raised out-of-band, cleared out-of-band"
        << "out-of-band (cleared)";
    // With a band of 3, 27.5 is 2.5 °C off and within, while 28.5 is 3.5 °C off for 301 s.
    QTest::newRow("out of band: a wider band")
        << "band 3; sp 25; t 25; t 27.5; wait 400; t 28.5; wait 301" << "raised out-of-band" << "out-of-band";
    // With no delay, the reading that leaves the band raises, without a wait.
    QTest::newRow("out of band: no delay raises at once") << "delay 0; sp 25; t 25; t 26.5" << "raised out-of-band"
                                                          << "out-of-band";
    // 90 s out already exceeds the new 60 s delay, so setting it raises without another Evaluate.
    QTest::newRow("out of band: a shorter delay set while out counts at once")
        << "sp 25; t 25; t 26.5; wait 90; delay 1" << "raised out-of-band" << "out-of-band";
    // The nan reading is ignored and 27 stands: 200 + 101 = 301 s.
    QTest::newRow("out of band: a reading that is no number changes nothing")
        << "sp 25; t 25; t 27; wait 200; t nan; wait 101" << "raised out-of-band" << "out-of-band";
    // The count and arming start afresh with B-2, so 400 s at 27 raise nothing.
    QTest::newRow("out of band: another bath starts afresh")
        << "sp 25; t 25; t 27; wait 200; select B-2; t 27; wait 200; t 27; wait 200" << "" << "";

    // ---- The bath's own alarm ----
    QTest::newRow("bath alarm: no cause is none") << "field 000000; field 0; field ; field 00000" << "" << "";
    // The same field told twice raises once.
    QTest::newRow("bath alarm: a cause raises at once, none clears")
        << "field 000001; field 000001; field 000000" << "raised bath-alarm, cleared bath-alarm"
        << "bath-alarm (cleared)";
    // A different set of causes clears the old alarm and raises a new one.
    QTest::newRow("bath alarm: another cause is another alarm")
        << "field 000001; field 000011" << "raised bath-alarm, cleared bath-alarm, raised bath-alarm" << "bath-alarm";
    // Seven characters: the leading 1 lies outside the last six and is no cause.
    QTest::newRow("bath alarm: only the last six characters are causes") << "field 1000000" << "" << "";
    // Changing the selection clears the bath's alarm.
    QTest::newRow("bath alarm: another bath clears it")
        << "select B-1; field 100000; select B-2" << "raised bath-alarm, cleared bath-alarm" << "bath-alarm (cleared)";

    // ---- Bath off ----
    QTest::newRow("bath off: at once, a reading clears it")
        << "off; off; t 25" << "raised bath-off, cleared bath-off" << "bath-off (cleared)";
    // A nan reading is no reading, so bath-off holds.
    QTest::newRow("bath off: a reading that is no number does not clear it") << "off; t nan" << "raised bath-off"
                                                                             << "bath-off";
    QTest::newRow("bath off: another selection clears it")
        << "select B-1; off; select B-2" << "raised bath-off, cleared bath-off" << "bath-off (cleared)";

    // ---- No readings (poll period 2 s) ----
    QTest::newRow("no readings: nothing expected while not recording") << "wait 600; deselect" << "" << "";
    // Three periods of 2 s: 5.9 s does not raise, 6.0 s does, and 10 s more raise nothing again.
    QTest::newRow("no readings: three poll periods while recording")
        << "rec 1; wait 5.9; wait 0.1; wait 10" << "raised no-readings" << "no-readings";
    QTest::newRow("no readings: a reading clears it")
        << "rec 1; wait 6; t 25; wait 5" << "raised no-readings, cleared no-readings" << "no-readings (cleared)";
    // Each reading restarts the count, so 5.9 s after the last one falls short of 6.
    QTest::newRow("no readings: readings every poll period are enough")
        << "rec 1; wait 2; t 25; wait 2; t 25; wait 2; t 25; wait 5.9" << "" << "";
    // The count starts when recording starts, and 5 s after that falls short of 6.
    QTest::newRow("no readings: silence before recording does not count") << "wait 600; rec 1; wait 5" << "" << "";
    // A 5 s poll period makes the limit 15 s: 14 s does not raise, 15 s does.
    QTest::newRow("no readings: a longer poll period")
        << "poll 5000; rec 1; wait 14; wait 1" << "raised no-readings" << "no-readings";
    QTest::newRow("no readings: recording that stops clears it")
        << "rec 1; wait 6; rec 0; wait 60" << "raised no-readings, cleared no-readings" << "no-readings (cleared)";
    // Deselected while recording raises at once, without waiting for periods.
    QTest::newRow("no readings: deselected while recording, at once")
        << "select B-1; rec 1; deselect" << "raised no-readings" << "no-readings";
    // A new selection does not clear the alarm; a reading does.
    QTest::newRow("no readings: another bath selected does not end it")
        << "select B-1; rec 1; deselect; select B-2; wait 3; t 25" << "raised no-readings, cleared no-readings"
        << "no-readings (cleared)";
    // The selection restarts the count: 5 s before it and 5 s after it, each short of 6.
    QTest::newRow("no readings: a new selection gives the bath its periods")
        << "rec 1; wait 5; select B-2; wait 5" << "" << "";
    // A running program expects readings without recording, and its end clears the alarm.
    QTest::newRow("no readings: while a program runs")
        << "program 1; wait 6; program 0" << "raised no-readings, cleared no-readings" << "no-readings (cleared)";
    // Recording still expects readings after the program ends.
    QTest::newRow("no readings: a program that ends while recording goes on")
        << "rec 1; program 1; program 0; wait 6" << "raised no-readings" << "no-readings";

    // ---- Commands ----
    QTest::newRow("no commands: at once, cleared when taken again")
        << "commands 1; commands 0; commands 0; commands 1" << "raised no-commands, cleared no-commands"
        << "no-commands (cleared)";

    // ---- Program faults ----
    QTest::newRow("program fault: raised, and cleared when it ends")
        << "fault paused; faultend" << "raised program-fault, cleared program-fault" << "program-fault (cleared)";
    // The same fault text told twice is one alarm.
    QTest::newRow("program fault: the same fault told again is one")
        << "fault paused; fault paused" << "raised program-fault" << "program-fault";
    // A different fault text clears the old alarm and raises a new one.
    QTest::newRow("program fault: a paused program that fails is a new fault")
        << "fault paused; fault failed" << "raised program-fault, cleared program-fault, raised program-fault"
        << "program-fault";

    // ---- The record ----
    QTest::newRow("record: a write failure until written again")
        << "wfail full; wok" << "raised record-not-written, cleared record-not-written"
        << "record-not-written (cleared)";
    // The limit is 2 MB, 2097152 bytes. One byte less raises, 1000 raises nothing more, and
    // exactly 2097152 clears.
    QTest::newRow("record: less than 2 MB free")
        << "free 3000000; free 2097151; free 1000; free 2097152"
        << "raised record-not-written, cleared record-not-written" << "record-not-written (cleared)";
    // Two causes make one alarm, which clears only when both have ended.
    QTest::newRow("record: a failure and little space are one alarm until both end")
        << "wfail full; free 1000; wok; free 5000000" << "raised record-not-written, cleared record-not-written"
        << "record-not-written (cleared)";

    // ---- The broker ----
    QTest::newRow("broker: away ten minutes is not yet longer") << "broker 0; wait 600; broker 0; wait 0" << ""
                                                                 << "";
    // 601 s is longer than ten minutes.
    QTest::newRow("broker: away longer than ten minutes")
        << "broker 0; wait 601; broker 1" << "raised broker-unreachable, cleared broker-unreachable"
        << "broker-unreachable (cleared)";
    // Reachable again restarts the ten minutes, so 500 s and then 500 s raise nothing.
    QTest::newRow("broker: back before ten minutes") << "broker 0; wait 500; broker 1; broker 0; wait 500" << ""
                                                     << "";

    // ---- Latching and acknowledging ----
    QTest::newRow("latched: acknowledged while it holds stays listed")
        << "off; ack bath-off" << "raised bath-off, acknowledged bath-off" << "bath-off (acknowledged)";
    // Acknowledged and then cleared, the alarm leaves the list.
    QTest::newRow("latched: acknowledged and then cleared leaves")
        << "off; ack bath-off; t 25" << "raised bath-off, acknowledged bath-off, cleared bath-off" << "";
    // The order does not matter: cleared and then acknowledged, it leaves too.
    QTest::newRow("latched: cleared and then acknowledged leaves")
        << "off; t 25; ack bath-off" << "raised bath-off, cleared bath-off, acknowledged bath-off" << "";
    QTest::newRow("latched: acknowledging again does nothing")
        << "off; ack bath-off; ack bath-off" << "raised bath-off, acknowledged bath-off" << "bath-off (acknowledged)";
    QTest::newRow("latched: acknowledging another kind does nothing")
        << "off; ack no-commands" << "raised bath-off" << "bath-off";
    QTest::newRow("latched: raised again after it cleared is a new alarm")
        << "off; t 25; off" << "raised bath-off, cleared bath-off, raised bath-off" << "bath-off";
    // The new raise is a new alarm that is not yet acknowledged.
    QTest::newRow("latched: raised again after an acknowledgement needs another")
        << "off; ack bath-off; t 25; off" << "raised bath-off, acknowledged bath-off, cleared bath-off, raised bath-off"
        << "bath-off";
    // AcknowledgeAll goes oldest first. no-commands, already cleared, leaves once acknowledged,
    // while bath-off still holds and stays.
    QTest::newRow("latched: all acknowledged at once, oldest first")
        << "off; commands 0; commands 1; ackall"
        << "raised bath-off, raised no-commands, cleared no-commands, acknowledged bath-off, "
           "acknowledged no-commands"
        << "bath-off (acknowledged)";
    QTest::newRow("latched: listed oldest first")
        << "commands 0; off; wfail full" << "raised no-commands, raised bath-off, raised record-not-written"
        << "no-commands, bath-off, record-not-written";
    // Without latching, clearing removes the alarm from the list at once.
    QTest::newRow("not latched: a cleared alarm leaves at once")
        << "latch 0; off; t 25" << "raised bath-off, cleared bath-off" << "";
    // Without latching, nothing is acknowledged, not even by ackall.
    QTest::newRow("not latched: acknowledging does nothing")
        << "latch 0; off; ack bath-off; ackall" << "raised bath-off" << "bath-off";

    // ---- Switched off in the settings ----
    QTest::newRow("switched off: raises nothing") << "disable bath-off; off" << "" << "";
    // Switching a kind off clears the alarm it raised, which latching keeps listed as cleared.
    QTest::newRow("switched off: clears what it raised")
        << "off; disable bath-off" << "raised bath-off, cleared bath-off" << "bath-off (cleared)";
    // Switched on while the bath is still off, the alarm is raised then.
    QTest::newRow("switched on again while the condition holds")
        << "disable bath-off; off; enable bath-off" << "raised bath-off" << "bath-off";
    // The condition ended before the kind was switched on, so nothing is raised.
    QTest::newRow("switched on again after the condition ended")
        << "disable bath-off; off; t 25; enable bath-off" << "" << "";
    QTest::newRow("switched off: the others go on")
        << "disable no-commands; off; commands 0" << "raised bath-off" << "bath-off";
    // Each kind can be switched off on its own, whatever its condition.
    QTest::newRow("switched off: out of band")
        << "disable out-of-band; sp 25; t 25; t 27; wait 301" << "" << "";
    QTest::newRow("switched off: no readings")
        << "disable no-readings; rec 1; wait 60; deselect" << "" << "";
    QTest::newRow("switched off: the broker")
        << "disable broker-unreachable; broker 0; wait 700" << "" << "";
}

void TestAlarmEngine::conditions()
{
    QFETCH(QString, script);
    QFETCH(QString, events);
    QFETCH(QString, listed);
    EngineFixture f;
    // On failure, f.failure names the step that was not known.
    QVERIFY2(f.run(script), qPrintable(f.failure));
    QCOMPARE(joined(f.events), events);
    QCOMPARE(f.listed(), listed);
    // No change was told without its list change, or out of order.
    QVERIFY(!f.orderBroken);
    QVERIFY(!f.changePending);
}

void TestAlarmEngine::raisedAlarmsSayWhatHappened_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    // 38.2 − 35 = 3.20 above; the next row is 35 − 33.75 = 1.25 below.
    QTest::newRow("out of band above") << "sp 35; t 35; t 38.2; wait 301" << "out-of-band"
                                       << "The temperature is 3.20 °C above the setpoint 35.00 °C";
    QTest::newRow("out of band below") << "sp 35; t 35; t 33.75; wait 301" << "out-of-band"
                                       << "The temperature is 1.25 °C below the setpoint 35.00 °C";
    QTest::newRow("bath alarm, one cause") << "field 000001" << "bath-alarm" << "The bath reports an alarm: overheat";
    QTest::newRow("bath alarm, causes") << "field 100110" << "bath-alarm"
                                        << "The bath reports an alarm: low level, pump, sensor";
    QTest::newRow("bath off") << "off" << "bath-off" << "The bath is switched off";
    // The text gives the silence measured at the Evaluate that raised the alarm: 7 s.
    QTest::newRow("no readings, silent") << "rec 1; wait 7" << "no-readings"
                                         << "No reading of the internal temperature for 7 s";
    // A bath that was selected and then deselected counts as unplugged; when none was ever
    // selected, the next row's text is given instead.
    QTest::newRow("no readings, deselected") << "select B-1; rec 1; deselect" << "no-readings"
                                             << "The bath was unplugged or deselected";
    QTest::newRow("no readings, none ever selected") << "deselect; rec 1" << "no-readings" << "No bath is selected";
    QTest::newRow("no commands") << "commands 0" << "no-commands" << "The bath does not take commands";
    QTest::newRow("program fault") << "fault The program paused at step 2 of 3: the bath is off" << "program-fault"
                                   << "The program paused at step 2 of 3: the bath is off";
    QTest::newRow("record not written") << "wfail No space left on device" << "record-not-written"
                                        << "The record is not written: No space left on device";
    // 1572864 bytes / 1048576 = 1.50 MB.
    QTest::newRow("record's disk nearly full") << "free 1572864" << "record-not-written"
                                               << "Only 1.50 MB free on the record's disk";
    // 601 s is given in whole minutes, as 10 min.
    QTest::newRow("broker") << "broker 0; wait 601" << "broker-unreachable"
                            << "The MQTT broker has been unreachable for 10 min";
}

void TestAlarmEngine::raisedAlarmsSayWhatHappened()
{
    QFETCH(QString, script);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    EngineFixture f;
    QVERIFY2(f.run(script), qPrintable(f.failure));
    QCOMPARE(f.log.size(), 1);
    QCOMPARE(AlarmKindName(f.log.at(0).alarm.kind), kind);
    QCOMPARE(f.log.at(0).alarm.text, text);
    // The English event line is the change's prefix followed by the alarm's text.
    QCOMPARE(AlarmEventLineText(f.log.at(0), TTextLanguage::English), QStringLiteral("Alarm: raised: ") + text);
}

void TestAlarmEngine::anAlarmCarriesItsTimeBathAndSeverity()
{
    EngineFixture f;
    QVERIFY(f.run(QStringLiteral("select KT-1234; wait 5; off")));
    // Now() reads the fixture's clock, 5 s past its start.
    const TDateTime raisedAt = Now();
    QCOMPARE(f.log.size(), 1);
    TAlarm expected;
    expected.kind = TAlarmKind::BathOff;
    expected.severity = TAlarmSeverity::Alarm;
    expected.bath = QStringLiteral("KT-1234");
    expected.text = QStringLiteral("The bath is switched off");
    expected.raisedAt = raisedAt;
    QCOMPARE(f.log.at(0).change, TAlarmChange::Raised);
    // Compares the whole alarm, which is active and not acknowledged and carries this bath and
    // time.
    QVERIFY(f.log.at(0).alarm == expected);
    QCOMPARE(f.log.at(0).at, raisedAt);
    QVERIFY(f.engine.Alarms() == QList<TAlarm>{expected});

    // Acknowledged and cleared later: each change has its own time, the
    // alarm keeps the time of its raise.
    QVERIFY(f.run(QStringLiteral("wait 60; ack bath-off; wait 60; t 25")));
    QCOMPARE(f.log.size(), 3);
    QCOMPARE(f.log.at(1).change, TAlarmChange::Acknowledged);
    QVERIFY(f.log.at(1).alarm.acknowledged && f.log.at(1).alarm.active);
    QCOMPARE(f.log.at(1).alarm.raisedAt, raisedAt);
    // TDateTime counts in days, so 60 s later is raisedAt + 60 / kSecondsPerDay.
    QCOMPARE(f.log.at(1).at, raisedAt + 60.0 / kSecondsPerDay);
    QCOMPARE(f.log.at(2).change, TAlarmChange::Cleared);
    QVERIFY(f.log.at(2).alarm.acknowledged && !f.log.at(2).alarm.active);
    QCOMPARE(f.log.at(2).at, Now());
    // Acknowledged and cleared, the alarm is no longer listed, even with latching.
    QVERIFY(f.engine.Alarms().isEmpty());

    // The unplugged bath is named by what was selected last; the broker is a warning.
    QVERIFY(f.run(QStringLiteral("rec 1; deselect; broker 0; wait 601")));
    QCOMPARE(f.log.size(), 5);
    QCOMPARE(f.log.at(3).alarm.kind, TAlarmKind::NoReadings);
    // Deselected, the bath is still named KT-1234, the last one selected.
    QCOMPARE(f.log.at(3).alarm.bath, QStringLiteral("KT-1234"));
    QCOMPARE(f.log.at(3).alarm.severity, TAlarmSeverity::Alarm);
    QCOMPARE(f.log.at(4).alarm.kind, TAlarmKind::BrokerUnreachable);
    QCOMPARE(f.log.at(4).alarm.severity, TAlarmSeverity::Warning);
}

void TestAlarmEngine::anAlarmTakesTheLanguageActiveWhenRaised()
{
    // The texts are those of the moment: a cleared alarm says what its raise said.
    EngineFixture f;
    QVERIFY(f.run(QStringLiteral("field 000010; field 000000")));
    QCOMPARE(f.log.size(), 2);
    QCOMPARE(f.log.at(1).alarm.text, f.log.at(0).alarm.text);
    QCOMPARE(AlarmEventLineText(f.log.at(1), TTextLanguage::English),
             QStringLiteral("Alarm: cleared: The bath reports an alarm: low level"));
}

void TestAlarmEngine::watchesTheRecordsDisk()
{
    // A file system of 512 KiB; the test is skipped where none can be made.
    TSmallTmpfs disk(512 * 1024);
    if (!disk.available())
        QSKIP(qPrintable(disk.skipReason()));
    EngineFixture f;
    // The record is not saved yet: its folder's disk counts.
    f.engine.WatchRecordDisk(disk.filePath(QStringLiteral("record.csv")));
    // The first Evaluate measures at once.
    f.wait(1);
    QCOMPARE(joined(f.events), QStringLiteral("raised record-not-written"));
    // What the disk has left, not what a neighbouring file system has.
    const QString text = f.log.at(0).alarm.text;
    // The text reads "Only N MB free …", so the second word is the number. The disk holds at most
    // 0.5 MB.
    const double megabytes = text.section(u' ', 1, 1).toDouble();
    QVERIFY2(megabytes > 0.1 && megabytes <= 0.5, qPrintable(text));

    // Measured once a minute.
    f.engine.FreeSpaceMeasured(qint64(100) * 1024 * 1024);
    QCOMPARE(joined(f.events), QStringLiteral("raised record-not-written, cleared record-not-written"));
    // The next measurement falls 60 s after the first: nothing happens at 59 s. At 60 s the real
    // disk is measured again and the alarm is raised again.
    f.wait(59);
    QCOMPARE(f.events.size(), 2);
    f.wait(1);
    QCOMPARE(f.events.size(), 3);

    // No record any more: nothing to watch, and nothing to say of its disk.
    f.engine.WatchRecordDisk(QString());
    QCOMPARE(joined(f.events),
             QStringLiteral("raised record-not-written, cleared record-not-written, raised record-not-written, "
                            "cleared record-not-written"));
    // With nothing watched, 120 s measure nothing.
    f.wait(120);
    QCOMPARE(f.events.size(), 4);
}

void TestAlarmEngine::followsTheLink()
{
    LinkedEngine e;
    QVERIFY(e.begin());
    // Ten quiet seconds within the band raise nothing.
    QVERIFY(e.runFor(10));
    QVERIFY(e.events.isEmpty());

    // Out of the band for longer than the delay, through the link's readings
    // and the setpoint it reads back.
    e.bath.internal = 26.5;
    // 300 s of polls out of the band are not yet longer than the delay; 4 s more raise the alarm.
    QVERIFY(e.runFor(300));
    QVERIFY(e.events.isEmpty());
    QVERIFY(e.runFor(4));
    QCOMPARE(joined(e.events), QStringLiteral("raised out-of-band"));
    // "B-0001" is the bath the link fixture selects.
    QCOMPARE(e.engine.Alarms().at(0).bath, QStringLiteral("B-0001"));
    // 26.5 − 25.00 = 1.50.
    QCOMPARE(e.engine.Alarms().at(0).text, QStringLiteral("The temperature is 1.50 °C above the setpoint 25.00 °C"));
    e.bath.internal = 25.0;
    // One cycle back within the band clears the alarm.
    QVERIFY(e.cycle());
    QCOMPARE(joined(e.events), QStringLiteral("raised out-of-band, cleared out-of-band"));
    e.events.clear();

    // The bath's alarm field; the external temperature is not the bath's own.
    DispatchLine(e.fx.link, kReadAlarm, QStringLiteral(":00000000 0 000100"));
    DispatchLine(e.fx.link, kReadAlarm, QStringLiteral(":00000000 0 000000"));
    // Switched off, until an internal reading comes again.
    DispatchLine(e.fx.link, kReadInternal, QStringLiteral(":00000000 6"));
    // An external reading does not clear bath-off; only the internal reading after it does.
    DispatchLine(e.fx.link, kReadExternal, QStringLiteral(":00000000 0 20.00"));
    DispatchLine(e.fx.link, kReadInternal, QStringLiteral(":00000000 0 25.00"));
    // Commands not taken, and taken again.
    emit e.fx.link.takesCommandsChanged(false);
    emit e.fx.link.takesCommandsChanged(true);
    QCOMPARE(joined(e.events), QStringLiteral("raised bath-alarm, cleared bath-alarm, raised bath-off, "
                                               "cleared bath-off, raised no-commands, cleared no-commands"));
    // at(0) is the cleared out-of-band alarm, still listed; at(1) is the bath alarm the field
    // raised.
    QCOMPARE(e.engine.Alarms().at(1).text, QStringLiteral("The bath reports an alarm: pump"));
}

void TestAlarmEngine::anUnpluggedBathWhileRecordingIsNoReadings()
{
    LinkedEngine e;
    // Recording before the first scan has found the bath: none selected yet
    // is no bath gone.
    e.engine.SetRecording(true);
    QVERIFY(e.begin());
    QVERIFY(e.runFor(60));
    QVERIFY(e.events.isEmpty());

    // Silence: the bath answers nothing to the internal temperature.
    DispatchLine(e.fx.link, kReadInternal, QStringLiteral(":00000000 6"));
    e.clock.now = e.clock.now.addMSecs(3 * e.fx.link.PollTime());
    e.engine.Evaluate();
    QCOMPARE(joined(e.events), QStringLiteral("raised bath-off, raised no-readings"));
    // The next cycle's internal reading clears both.
    QVERIFY(e.cycle());
    QCOMPARE(joined(e.events),
             QStringLiteral("raised bath-off, raised no-readings, cleared bath-off, cleared no-readings"));
    e.events.clear();

    e.fx.fake.unplug(*e.fx.bath);
    // Waits in real time, up to 5 s, for the link to notice the unplugged bath.
    QVERIFY(QTest::qWaitFor([&] { return !e.fx.link.Selected(); }, 5000));
    QCOMPARE(joined(e.events), QStringLiteral("raised no-readings"));
    QCOMPARE(e.engine.Alarms().last().bath, QStringLiteral("B-0001"));
    QCOMPARE(e.engine.Alarms().last().text, QStringLiteral("The bath was unplugged or deselected"));
    // Stopping recording ends what is expected of the bath, so the alarm clears.
    e.engine.SetRecording(false);
    QCOMPARE(joined(e.events), QStringLiteral("raised no-readings, cleared no-readings"));
}

void TestAlarmEngine::followsTheProgramRunner()
{
    LinkedEngine e;
    QVERIFY(e.begin());
    // A program runs: readings are expected without a recording, and a
    // fault pauses it.
    TProgramStep hold;
    hold.Target = 25.0;
    hold.HoldMinutes = 30.0;
    // One step that holds 25 °C for 30 minutes.
    QVERIFY(e.runner.Run(programOf({hold})));
    QVERIFY(e.serve());
    QVERIFY(e.runFor(20));
    e.bath.off = true;
    // The bath off pauses the program. bath-off comes through the link and program-fault through
    // the runner, in connection order, so the check sorts them.
    QVERIFY(e.cycle());
    QCOMPARE(e.runner.state(), TProgramRunner::State::Paused);
    QCOMPARE(sorted(e.events), QStringLiteral("raised bath-off, raised program-fault"));
    // Picks the fault alarm whichever order the two were raised in.
    const TAlarm fault = e.engine.Alarms().last().kind == TAlarmKind::ProgramFault ? e.engine.Alarms().last()
                                                                                  : e.engine.Alarms().first();
    QCOMPARE(fault.kind, TAlarmKind::ProgramFault);
    QVERIFY2(fault.text.startsWith(QStringLiteral("The program paused at step 1 of 1")), qPrintable(fault.text));
    // Paused, it still expects readings.
    QVERIFY(e.runFor(6));
    // Six seconds of silence while paused raise no-readings, making three changes.
    QCOMPARE(e.events.size(), 3);
    QCOMPARE(e.events.last(), QStringLiteral("raised no-readings"));
    e.events.clear();

    // Resumed: the fault has ended.
    e.bath.off = false;
    QVERIFY(e.cycle());
    // The cycle with the bath on cleared bath-off and no-readings, and resuming ends the fault.
    QVERIFY(e.runner.Resume());
    QVERIFY(e.serve());
    QCOMPARE(joined(e.events), QStringLiteral("cleared bath-off, cleared no-readings, cleared program-fault"));
    e.events.clear();

    // The user's own pause is no fault; stopping ends a fault's alarm.
    e.runner.Pause();
    // Ten seconds of the user's pause raise nothing.
    QVERIFY(e.runFor(10));
    QVERIFY(e.events.isEmpty());
    QVERIFY(e.runner.Resume());
    QVERIFY(e.serve());
    e.bath.off = true;
    QVERIFY(e.cycle());
    QCOMPARE(sorted(e.events), QStringLiteral("raised bath-off, raised program-fault"));
    e.events.clear();
    e.runner.Stop();
    // Stopping ends the fault's alarm; bath-off is not cleared by it.
    QCOMPARE(joined(e.events), QStringLiteral("cleared program-fault"));

    // Stopped and not recording: nothing is expected of the bath.
    e.events.clear();
    QVERIFY(e.runFor(60));
    QVERIFY(e.events.isEmpty());
}

void TestAlarmEngine::aProgramsRampIsNotOutOfBand()
{
    LinkedEngine e;
    QVERIFY(e.begin());
    TAlarmSettings settings;
    // Delay 0, so any reading out of the band would raise at once.
    settings.DelayMinutes = 0;
    e.engine.SetSettings(settings);
    QVERIFY(e.runFor(10));

    // A slow ramp keeps the setpoint at 25.00 for its first minute; the bath
    // lags behind by more than the band meanwhile.
    TProgramStep ramp;
    ramp.Target = 26.0;
    ramp.RampRate = 0.01;
    TProgramStep hold;
    hold.Target = 26.0;
    hold.HoldMinutes = 30.0;
    QVERIFY(e.runner.Run(programOf({ramp, hold})));
    QVERIFY(e.serve());
    QVERIFY(e.runner.Ramping());
    // 23.5 is 1.5 °C below 25, outside the band, but the ramp keeps it from counting.
    e.bath.internal = 23.5;
    QVERIFY(e.runFor(20));
    QVERIFY2(e.events.isEmpty(), qPrintable(joined(e.events)));

    // Paused, it ramps no more: once back within the band the band is watched.
    e.runner.Pause();
    QVERIFY(!e.runner.Ramping());
    // The band has not been within reach since the ramp, so 10 s at 23.5 raise nothing.
    QVERIFY(e.runFor(10));
    QVERIFY(e.events.isEmpty());
    e.bath.internal = 25.0;
    QVERIFY(e.cycle());
    e.bath.internal = 23.5;
    // 25.0 armed the band, and with no delay the next reading at 23.5 raises at once.
    QVERIFY(e.cycle());
    QCOMPARE(joined(e.events), QStringLiteral("raised out-of-band"));
}

QTEST_GUILESS_MAIN(TestAlarmEngine)
#include "tst_alarmengine.moc"
