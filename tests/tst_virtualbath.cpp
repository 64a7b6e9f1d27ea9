// The virtual bath: its answers (without threads), its thermal model on a
// driven clock, its two framings and faults, one pass through the controller
// and a device's read thread, and the bath link finding it; the faults done
// while it runs, as the link tells them. The demo window finding it is in
// tst_bathsession, the demo's fault menu in tst_demomenu.

#include "link/BathLink.h"
#include "link/Framing.h"
#include "link/Request.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"
#include "link/hid/HidDeviceReadThread.h"
#include "sim/BathResponder.h"
#include "sim/FaultScheduler.h"
#include "sim/FaultScript.h"
#include "sim/VirtualBath.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LinkParts.h"
#include "support/RecordFixture.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>

namespace {

// Direct framing: a full-length report of zero bytes with report ID 0 in byte 0 and the command
// text from byte 1 on; the zeros after it are fill.
QByteArray DirectReport(const QByteArray& payload)
{
    QByteArray report(VirtualBath::kReportLength, '\0');
    report.replace(1, payload.size(), payload);
    return report;
}

// Adapter framing: byte 1 holds the payload length and the payload starts at byte 5; bytes 2 to 4
// stay zero.
QByteArray AdapterReport(const QByteArray& payload)
{
    QByteArray report(VirtualBath::kReportLength, '\0');
    report[1] = char(payload.size());
    report.replace(5, payload.size(), payload);
    return report;
}

// Built with the program's own Framing code, so the bath sees the same set-up bytes the link would
// send.
QByteArray AdapterSetup()
{
    QByteArray report(VirtualBath::kReportLength, '\0');
    Framing::BuildAdapterSetup(reinterpret_cast<uint8_t*>(report.data()), uint32_t(report.size()));
    return report;
}

// The response bytes an input report carries, as the program scans them.
QByteArray Payload(const QByteArray& report, bool adapter)
{
    // Byte 0 is the report ID. Framing is asked which of the remaining bytes carry response text.
    const auto* data = reinterpret_cast<const uint8_t*>(report.constData()) + 1;
    const Framing::ScanRange range = Framing::InputScanRange(data, uint16_t(report.size() - 1), adapter);
    QByteArray bytes = report.mid(1 + range.begin, range.count);
    // A direct reply "…25.00\r" followed by zeros is cut right after the CR, keeping the CR. A
    // line without a CR is cut at the first zero of the fill.
    if (!adapter) // direct reports are filled up with zero bytes after the line
        bytes.truncate(bytes.indexOf('\r') + 1 > 0 ? bytes.indexOf('\r') + 1 : bytes.indexOf('\0'));
    return bytes;
}

// A model that has held its setpoint for hours; its clock stands at kSettled.
constexpr double kSettled = 6 * 3600;
// The first advanceTo only starts the model's clock. Six hours on, it has long held the setpoint;
// callers go on advancing from kSettled.
ThermalModel SettledAt(double ambient, double setpoint)
{
    ThermalModel model(ambient, setpoint);
    model.advanceTo(0);
    model.advanceTo(kSettled);
    return model;
}

// A link on the virtual bath, with the wall clock (and so MonotonicMs, the
// bath's model and the fault scheduler) in the test's hands. Poll cycles are
// started by the test, each a poll period after the last.
struct FaultFixture {
    FaultFixture()
    {
        // The platform's clock reads the test clock in seconds, milliseconds since the epoch
        // divided by 1000, so moving the test clock moves the model and the scheduler.
        platform.setClock([this] { return double(clock.now.toMSecsSinceEpoch()) / 1000; });
        // A reply delay of 0 lets answers come without waiting for real time.
        platform.addBath(VirtualBathConfig{.serial = serial, .replyDelayMs = 0});
        QObject::connect(&link, &TBathLink::bathOff, [this] { ++bathOffs; });
        QObject::connect(&link, &TBathLink::pollCycleFinished,
                         [this](const TPollReadings& readings) { cycles.append(readings); });
        QObject::connect(&link, &TBathLink::takesCommandsChanged, [this](bool takes) { commandsTaken << takes; });
        // Each selection is logged as "selected <serial>" or "none", so a test can compare the
        // whole sequence.
        QObject::connect(&link, &TBathLink::selectionChanged, [this](const std::optional<TBathInfo>& selected) {
            selections << (selected ? QStringLiteral("selected ") + selected->Serial : QStringLiteral("none"));
        });
    }

    // qWaitFor runs the event loop, up to its default 5 s, until the link has selected a bath.
    [[nodiscard]] bool selected() { return QTest::qWaitFor([this] { return link.Selected().has_value(); }); }
    void advance(qint64 seconds) { clock.advance(seconds); }
    // One poll cycle, a poll period after the last; false when it did not end.
    [[nodiscard]] bool poll()
    {
        // PollTime is in milliseconds; integer division turns it into whole seconds for the test
        // clock.
        advance(link.PollTime() / 1000);
        // Reset so seen() reports a switch-off only if it came in this cycle.
        bathOffs = 0;
        const qsizetype before = cycles.size();
        // Starts one poll cycle as the link's data timer would.
        link.DataTimerTimer();
        // Every answer in before the clock moves on: one that came later would
        // run the bath's model on to that later time with the fault still on.
        return QTest::qWaitFor([&] { return cycles.size() > before && link.PendingRequests().empty(); });
    }
    // What the last cycle showed a user: the bath off, or its alarm field and
    // whether the temperature is within 1 °C of the setpoint.
    QString seen() const
    {
        // A switch-off in this cycle outranks any reading.
        if (bathOffs > 0)
            return QStringLiteral("bath off");
        const TPollReadings& last = cycles.last();
        // Readings are indexed by series; an empty optional means the cycle got no internal
        // reading.
        const std::optional<double> internal = last.values[size_t(SeriesIndex(TSeries::Internal))];
        if (!internal)
            return QStringLiteral("no reading");
        return QStringLiteral("alarm %1, %2")
            .arg(last.alarm.value_or(QStringLiteral("none")),
                 std::abs(*internal - kSetpoint) <= 1 ? QStringLiteral("in band") : QStringLiteral("out of band"));
    }

    // The band check in seen() measures against this value: within 1 °C of it is "in band".
    static constexpr double kSetpoint = 25; // the virtual bath's at start
    const QString serial = QStringLiteral("VB-F");
    TestWallClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    VirtualHidPlatform platform;
    // Declared after the platform it is built on, so it is destroyed before the platform, members
    // going in reverse order.
    TBathLink link{platform};
    int bathOffs = 0;
    QList<TPollReadings> cycles;
    QStringList selections;
    QList<bool> commandsTaken;
};

} // namespace

class VirtualBathTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void responderAnswers_data();
    void responderAnswers();
    void faultsOverrideEveryAnswer_data();
    void faultsOverrideEveryAnswer();
    void modelHeatsAtAboutOneDegreeAMinute();
    void modelCoolsWithTheHeaterOff();
    void modelReachesTheSetpointInTime_data();
    void modelReachesTheSetpointInTime();
    void modelOvershootsAJumpUpThenSettles_data();
    void modelOvershootsAJumpUpThenSettles();
    void modelFollowsARampWrittenStepByStep_data();
    void modelFollowsARampWrittenStepByStep();
    void framing_data();
    void framing();
    void theListenerHearsEachCommandOnce_data();
    void theListenerHearsEachCommandOnce();
    void throughTheControllerInBothFramings_data();
    void throughTheControllerInBothFramings();
    void unplugAndReplugGiveRemovalAndANewDevice();
    void eachOpenNodeQueuesItsOwnAnswersLikeHidraw();
    void theLinkHearsOfTheBathOnceTheLoopRuns();
    void alarmFieldNamesTheCause_data();
    void alarmFieldNamesTheCause();
    void aBrokenHeaterLeavesAOneDegreeBandWithinAMinute_data();
    void aBrokenHeaterLeavesAOneDegreeBandWithinAMinute();
    void faultsReachTheLinkAsAUserSeesThem_data();
    void faultsReachTheLinkAsAUserSeesThem();
    void anUnplugIsARemovalAndAnArrivalAfterItsDuration();
    void aBathThatTakesNoCommandsIsToldAndTakesThemAgain();
    void aWriteThatHangsEndsWithItsBathUnplugged();
    void theSchedulerKeepsTheScriptsOrderAndItsTimes();
};

void VirtualBathTest::cleanup()
{
    // Waits, running the event loop, until every device read thread has stopped, so no thread from
    // one test reaches the next.
    QTRY_COMPARE(THidDeviceReadThread::LiveCount(), 0);
}

// A fresh bath at 20 °C with setpoint 25. Each answer echoes the address, then a status digit, 0
// on success, then the value for reads. Every malformed row expects a nonzero digit, and the blank
// line gets no answer at all.
void VirtualBathTest::responderAnswers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer"); // empty: no answer at all

    // A fresh bath at 20 °C with its setpoint at 25 °C: full power, not ready.
    QTest::newRow("internal") << QByteArray(":00000000 dat.t.1 rd") << QByteArray(":00000000 0 20.00");
    QTest::newRow("external") << QByteArray(":00000000 dat.t.2 rd") << QByteArray(":00000000 0 20.00");
    QTest::newRow("power") << QByteArray(":00000000 pid.1.pwr rd") << QByteArray(":00000000 0 100.0");
    QTest::newRow("alarm") << QByteArray(":00000000 alm.status rd") << QByteArray(":00000000 0 000000");
    QTest::newRow("ready") << QByteArray(":00000000 isrdy rd") << QByteArray(":00000000 0 0");
    QTest::newRow("setpoint") << QByteArray(":00000000 set.val rd") << QByteArray(":00000000 0 25.00");
    QTest::newRow("new setpoint") << QByteArray(":00000000 set.val wr 37.5") << QByteArray(":00000000 0");
    // −40 is accepted and −41 rejected; 200.5 is rejected, while the model rows below reach 200.
    QTest::newRow("lowest setpoint") << QByteArray(":00000000 set.val wr -40") << QByteArray(":00000000 0");
    QTest::newRow("extra blanks") << QByteArray("  :00000000   isrdy  rd ") << QByteArray(":00000000 0 0");
    QTest::newRow("setpoint too high") << QByteArray(":00000000 set.val wr 200.5") << QByteArray(":00000000 5");
    QTest::newRow("setpoint too low") << QByteArray(":00000000 set.val wr -41") << QByteArray(":00000000 5");
    QTest::newRow("value not a number") << QByteArray(":00000000 set.val wr warm") << QByteArray(":00000000 2");
    QTest::newRow("value not finite") << QByteArray(":00000000 set.val wr nan") << QByteArray(":00000000 2");
    QTest::newRow("value missing") << QByteArray(":00000000 set.val wr") << QByteArray(":00000000 2");
    QTest::newRow("unknown parameter") << QByteArray(":00000000 dat.t.9 rd") << QByteArray(":00000000 3");
    QTest::newRow("unknown operation") << QByteArray(":00000000 dat.t.1 get") << QByteArray(":00000000 4");
    QTest::newRow("read-only parameter") << QByteArray(":00000000 dat.t.1 wr 5") << QByteArray(":00000000 4");
    QTest::newRow("no operation") << QByteArray(":00000000 dat.t.1") << QByteArray(":00000000 1");
    QTest::newRow("no address") << QByteArray("dat.t.1 rd x") << QByteArray(":00000000 1");
    QTest::newRow("short address") << QByteArray(":0000 dat.t.1 rd") << QByteArray(":00000000 1");
    QTest::newRow("blank line") << QByteArray("  ") << QByteArray();
}

void VirtualBathTest::responderAnswers()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    ThermalModel model(20.0, 25.0);
    BathResponder responder(model);
    // Answered at model time 0; an empty optional means the bath stays silent.
    const std::optional<QByteArray> got = responder.answer(command, 0);
    QCOMPARE(got.value_or(QByteArray()), answer);
}

// A forced status replaces the status of every answer. "Off" replaces it with 6 even when another
// status is forced.
void VirtualBathTest::faultsOverrideEveryAnswer_data()
{
    QTest::addColumn<int>("forcedStatus");
    QTest::addColumn<bool>("off");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("a given status") << 4 << false << QByteArray(":00000000 4");
    QTest::newRow("bath off") << 0 << true << QByteArray(":00000000 6");
    QTest::newRow("off wins") << 2 << true << QByteArray(":00000000 6");
}

void VirtualBathTest::faultsOverrideEveryAnswer()
{
    QFETCH(int, forcedStatus);
    QFETCH(bool, off);
    QFETCH(QByteArray, answer);
    ThermalModel model;
    BathResponder responder(model);
    responder.setForcedStatus(forcedStatus);
    responder.setOff(off);
    // The Cmd constants carry their line end, as the two-commands row in framing shows; trimmed()
    // removes it, since the responder takes one line. Even a nonsense command gets the forced
    // answer.
    for (const QByteArray& command : {Cmd::ReadInternal, Cmd::ReadSetpoint, QByteArray("nonsense")})
        QCOMPARE(responder.answer(command.trimmed(), 0).value_or(QByteArray()), answer);
}

// The first advanceTo only starts the clock. 60 s at full power should give 21 ± 0.15, with the
// external sensor lagging between 20 and the internal reading.
void VirtualBathTest::modelHeatsAtAboutOneDegreeAMinute()
{
    ThermalModel model(20.0, 25.0);
    model.advanceTo(1000); // the first time only starts the clock
    QCOMPARE(model.internal(), 20.0);
    model.advanceTo(1060);
    QVERIFY2(std::abs(model.internal() - 21.0) < 0.15, qPrintable(QString::number(model.internal())));
    QVERIFY(model.external() < model.internal()); // lags behind
    QVERIFY(model.external() > 20.0);
    QCOMPARE(model.power(), 100.0);
    QVERIFY(!model.ready());

    // Seven minutes in all, with the setpoint 5 °C away, the reading is in the ready band, and
    // power between 0 and 20 holds it. After 30 minutes the external sensor is within 0.2 °C.
    model.advanceTo(1060 + 6 * 60);
    QVERIFY2(std::abs(model.internal() - 25.0) <= ThermalModel::kReadyBand, qPrintable(QString::number(model.internal())));
    QVERIFY(model.ready());
    QVERIFY(model.power() > 0 && model.power() < 20); // holds the temperature
    model.advanceTo(1060 + 30 * 60);
    QVERIFY(std::abs(model.external() - 25.0) < 0.2);

    // An earlier time than the model's clock leaves its state as it was.
    model.advanceTo(500); // time running backwards changes nothing
    QVERIFY(model.ready());
}

void VirtualBathTest::modelCoolsWithTheHeaterOff()
{
    // Setpoint 10 below a room of 20: two minutes at the chiller's 1 °C a minute give 18, with
    // heater power 0.
    ThermalModel model(20.0, 20.0);
    model.advanceTo(0);
    model.setSetpoint(10.0);
    model.advanceTo(120);
    QVERIFY2(std::abs(model.internal() - 18.0) < 0.15, qPrintable(QString::number(model.internal())));
    QCOMPARE(model.power(), 0.0);
}

void VirtualBathTest::modelReachesTheSetpointInTime_data()
{
    QTest::addColumn<double>("ambient");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("minutes"); // until the reading is within the ready band

    // Heating runs at 1 °C a minute. Cooling to the room goes at the distance
    // above it over 20 minutes, at least 0.2 °C a minute; the chiller, on for
    // setpoints below the room, cools at 1 °C a minute however close to it.
    QTest::newRow("heating") << 20.0 << 20.0 << 25.0 << 4.9;
    QTest::newRow("heating to the highest setpoint") << 20.0 << 20.0 << 200.0 << 179.9;
    QTest::newRow("cooling far above the room: fast") << 20.0 << 60.0 << 59.0 << 0.46;
    QTest::newRow("cooling nearer the room: slower") << 20.0 << 30.0 << 29.0 << 1.89;
    QTest::newRow("cooling near the room: slower still") << 20.0 << 25.0 << 24.0 << 3.95;
    QTest::newRow("cooling to the room: the slowest rate") << 20.0 << 21.0 << 20.0 << 4.5;
    QTest::newRow("cooling from 60 °C to the room") << 20.0 << 60.0 << 20.0 << 65.5;
    QTest::newRow("another room") << 30.0 << 40.0 << 39.0 << 1.89;
    QTest::newRow("the chiller near the room: steady") << 20.0 << 21.0 << 19.0 << 1.9;
    QTest::newRow("the chiller below the room: steady") << 20.0 << 0.0 << -1.0 << 0.9;
    QTest::newRow("the chiller far below the room: steady") << 20.0 << -30.0 << -31.0 << 0.9;
    QTest::newRow("the lowest setpoint from the room") << 20.0 << 20.0 << -40.0 << 59.9;
}

void VirtualBathTest::modelReachesTheSetpointInTime()
{
    QFETCH(double, ambient);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, minutes);

    // Each row starts ready at its "from" temperature; one-second steps run until ready, capped at
    // four hours. The tolerance is 5 % plus 0.05 min: 4.9 min allows ±0.295 min, about 18 s.
    ThermalModel model = SettledAt(ambient, from);
    QVERIFY(model.ready());
    model.setSetpoint(to);
    int seconds = 0;
    while (!model.ready() && seconds < 4 * 3600)
        model.advanceTo(kSettled + ++seconds);
    QVERIFY2(std::abs(seconds / 60.0 - minutes) <= 0.05 * minutes + 0.05,
             qPrintable(QStringLiteral("%1 min").arg(seconds / 60.0)));

    // Held there once any overshoot is over: every reading within the noise.
    for (int more = 3 * 60; more <= 13 * 60; ++more) {
        model.advanceTo(kSettled + seconds + more);
        QVERIFY2(std::abs(model.internal() - to) <= 2 * ThermalModel::kNoise, qPrintable(QString::number(model.internal())));
    }
}

void VirtualBathTest::modelOvershootsAJumpUpThenSettles_data()
{
    QTest::addColumn<double>("ambient");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("leastOvershoot");
    QTest::addColumn<double>("mostOvershoot");

    // Jumps up of 5 to 55 °C overshoot by 0.1 to 0.5 °C. The 0.3 °C step stays under 0.1.
    QTest::newRow("from the room") << 20.0 << 20.0 << 25.0 << 0.1 << 0.5;
    QTest::newRow("far above the room") << 20.0 << 50.0 << 60.0 << 0.1 << 0.5;
    QTest::newRow("a long way") << 20.0 << 25.0 << 80.0 << 0.1 << 0.5;
    QTest::newRow("below the room") << 20.0 << -10.0 << 0.0 << 0.1 << 0.5;
    QTest::newRow("a small step overshoots less") << 20.0 << 25.0 << 25.3 << 0.0 << 0.1;
}

void VirtualBathTest::modelOvershootsAJumpUpThenSettles()
{
    QFETCH(double, ambient);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, leastOvershoot);
    QFETCH(double, mostOvershoot);

    ThermalModel model = SettledAt(ambient, from);
    model.setSetpoint(to);
    // Nominal seconds for the jump at 1 °C a minute: 20 → 25 gives 300 s. The loop runs 15 minutes
    // past that.
    const int travel = int((to - from) * 60); // seconds at 1 °C a minute
    double overshoot = 0;
    int lastOutside = 0; // the last second the reading was off the ready band
    // lowest and highest start on the wrong side of "to", so the first sample counted sets both.
    double lowest = to + 1;
    double highest = to - 1;
    for (int second = 1; second <= travel + 15 * 60; ++second) {
        model.advanceTo(kSettled + second);
        const double reading = model.internal();
        overshoot = std::max(overshoot, reading - to);
        if (std::abs(reading - to) > ThermalModel::kReadyBand)
            lastOutside = second;
        // Five minutes after the bath got there, ten minutes of it, as the
        // stability test looks at them.
        if (second >= travel + 5 * 60) {
            lowest = std::min(lowest, reading);
            highest = std::max(highest, reading);
        }
    }
    QVERIFY2(overshoot >= leastOvershoot && overshoot <= mostOvershoot, qPrintable(QString::number(overshoot)));
    // The last reading outside the band must come no later than three minutes after the nominal
    // travel time.
    QVERIFY2(lastOutside <= travel + 3 * 60, qPrintable(QString::number(lastOutside - travel)));
    QVERIFY2(highest - lowest <= 0.05, qPrintable(QString::number(highest - lowest)));
    QVERIFY2(std::abs(highest - to) <= 2 * ThermalModel::kNoise && std::abs(lowest - to) <= 2 * ThermalModel::kNoise,
             qPrintable(QStringLiteral("%1 to %2").arg(lowest).arg(highest)));
}

void VirtualBathTest::modelFollowsARampWrittenStepByStep_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("rate");   // °C a minute
    QTest::addColumn<int>("everySeconds"); // a new setpoint

    // Ramps written a step at a time, all at or below the heater's and chiller's 1 °C a minute,
    // some above and some below the room.
    QTest::newRow("up, every second") << 25.0 << 35.0 << 0.5 << 1;
    QTest::newRow("up, every 5 s") << 25.0 << 35.0 << 0.5 << 5;
    QTest::newRow("up as fast as the heater") << 25.0 << 35.0 << 1.0 << 2;
    QTest::newRow("up slowly, every 10 s") << 25.0 << 26.0 << 0.1 << 10;
    QTest::newRow("down above the room") << 40.0 << 30.0 << 0.5 << 5;
    QTest::newRow("down below the room") << 5.0 << -5.0 << 1.0 << 5;
}

void VirtualBathTest::modelFollowsARampWrittenStepByStep()
{
    // The steps of a ramp no faster than the bath can go are followed within
    // one step and the noise, and the bath stops at the end without overshoot.
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, rate);
    QFETCH(int, everySeconds);

    ThermalModel model = SettledAt(20.0, from);
    // Setpoint change per step: 0.5 °C/min every 5 s gives 0.5/60 × 5 ≈ 0.0417 °C. The reading may
    // lag by one step plus twice the noise.
    const double step = rate / 60 * everySeconds;
    const double bound = step + 2 * ThermalModel::kNoise;
    double setpoint = from;
    double seconds = kSettled;
    // The loop ends because min and max clamp the last step to exactly "to", so the inequality
    // becomes false.
    while (setpoint != to) {
        setpoint = to > from ? std::min(to, setpoint + step) : std::max(to, setpoint - step);
        model.setSetpoint(setpoint);
        for (int i = 0; i < everySeconds; ++i) {
            model.advanceTo(++seconds);
            QVERIFY2(std::abs(model.internal() - setpoint) <= bound,
                     qPrintable(QStringLiteral("%1 at the setpoint %2").arg(model.internal()).arg(setpoint)));
        }
    }
    // Ten minutes after the last step the reading stays within the noise, so the ramp ends without
    // overshoot.
    for (int i = 0; i < 10 * 60; ++i) {
        model.advanceTo(++seconds);
        QVERIFY2(std::abs(model.internal() - to) <= 2 * ThermalModel::kNoise, qPrintable(QString::number(model.internal())));
    }
}

void VirtualBathTest::framing_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<VirtualBathFaults>("faults");
    QTest::addColumn<QList<QByteArray>>("written");
    QTest::addColumn<QList<QByteArray>>("answered"); // payloads of the input reports

    // The expected answer line for a setpoint read on a fresh bath, with the CR the bath ends each
    // line with.
    const QByteArray ask = Cmd::ReadSetpoint;
    const QByteArray line = ":00000000 0 25.00\r";
    const VirtualBathFaults none;
    QTest::newRow("direct") << false << none << QList<QByteArray>{DirectReport(ask)} << QList<QByteArray>{line};
    QTest::newRow("direct, console line ended by LF")
        << false << none << QList<QByteArray>{DirectReport(":00000000 set.val rd\n")} << QList<QByteArray>{line};
    // A CR LF ending answers once: the LF after the CR makes no second, empty command.
    QTest::newRow("direct, CR LF answers once")
        << false << none << QList<QByteArray>{DirectReport(":00000000 set.val rd\r\n")} << QList<QByteArray>{line};
    // A command split over two reports is answered once, when its CR arrives.
    QTest::newRow("direct, command in two reports")
        << false << none << QList<QByteArray>{DirectReport(":00000000 set."), DirectReport("val rd\r")}
        << QList<QByteArray>{line};
    QTest::newRow("direct, two commands in one report")
        << false << none << QList<QByteArray>{DirectReport(ask + Cmd::ReadReadiness)}
        << QList<QByteArray>{line, ":00000000 0 0\r"};
    // An adapter bath ignores commands until the set-up report has come.
    QTest::newRow("adapter before set-up: silent")
        << true << none << QList<QByteArray>{AdapterReport(ask)} << QList<QByteArray>{};
    QTest::newRow("adapter after set-up")
        << true << none << QList<QByteArray>{AdapterSetup(), AdapterReport(ask)} << QList<QByteArray>{line};
    QByteArray padded = AdapterReport(ask);
    // The four bytes right behind the declared payload length are overwritten with a command's
    // start. The answer shows the bath reads only the declared length.
    padded.replace(5 + ask.size(), 4, ":000"); // behind the payload length: not a command
    QTest::newRow("adapter reads only its payload length")
        << true << none << QList<QByteArray>{AdapterSetup(), padded} << QList<QByteArray>{line};

    // Fault rows: noReply sends nothing; splitReply sends the answer in two reports, split after
    // the address; partialLine drops the CR; off answers status 6 even through the adapter.
    VirtualBathFaults silent;
    silent.noReply = true;
    QTest::newRow("no reply") << false << silent << QList<QByteArray>{DirectReport(ask)} << QList<QByteArray>{};
    VirtualBathFaults split;
    split.splitReply = true;
    QTest::newRow("reply in two reports") << false << split << QList<QByteArray>{DirectReport(ask)}
                                          << QList<QByteArray>{":00000000", " 0 25.00\r"};
    QTest::newRow("adapter reply in two reports") << true << split << QList<QByteArray>{AdapterSetup(), AdapterReport(ask)}
                                                  << QList<QByteArray>{":00000000", " 0 25.00\r"};
    VirtualBathFaults partial;
    partial.partialLine = true;
    QTest::newRow("partial line") << false << partial << QList<QByteArray>{DirectReport(ask)}
                                  << QList<QByteArray>{":00000000 0 25.00"};
    VirtualBathFaults off;
    off.off = true;
    QTest::newRow("adapter, bath off") << true << off << QList<QByteArray>{AdapterSetup(), AdapterReport(ask)}
                                       << QList<QByteArray>{":00000000 6\r"};
}

void VirtualBathTest::framing()
{
    QFETCH(bool, adapter);
    QFETCH(VirtualBathFaults, faults);
    QFETCH(QList<QByteArray>, written);
    QFETCH(QList<QByteArray>, answered);

    VirtualBath bath(VirtualBathConfig{.adapter = adapter});
    bath.setFaults(faults);
    QList<QByteArray> got;
    for (const QByteArray& report : written) {
        for (const QByteArray& reply : bath.receive(report, 0)) {
            // Every reply is a full-length report with report ID 0 in byte 0, whatever its
            // payload.
            QCOMPARE(reply.size(), VirtualBath::kReportLength);
            QCOMPARE(reply[0], '\0');
            got << Payload(reply, adapter);
        }
    }
    QCOMPARE(got, answered);
}

void VirtualBathTest::theListenerHearsEachCommandOnce_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<QList<QByteArray>>("written");
    QTest::addColumn<QStringList>("heard");

    const QByteArray ask = Cmd::ReadSetpoint;
    QTest::newRow("direct") << false << QList<QByteArray>{DirectReport(ask)} << QStringList{":00000000 set.val rd"};
    QTest::newRow("command in two reports: heard when it ends")
        << false << QList<QByteArray>{DirectReport(":00000000 set."), DirectReport("val rd\r")}
        << QStringList{":00000000 set.val rd"};
    QTest::newRow("CR LF: the empty line is not a command")
        << false << QList<QByteArray>{DirectReport(":00000000 set.val rd\r\n")} << QStringList{":00000000 set.val rd"};
    QTest::newRow("two commands in one report")
        << false << QList<QByteArray>{DirectReport(ask + Cmd::ReadReadiness)}
        << QStringList{":00000000 set.val rd", ":00000000 isrdy rd"};
    // The listener is called once per complete command line. Adapter set-up reports are
    // Heard::SetUp, and empty lines or commands before set-up are never reported.
    QTest::newRow("adapter before set-up: nothing taken") << true << QList<QByteArray>{AdapterReport(ask)} << QStringList{};
    QTest::newRow("adapter: the set-up report, then the command")
        << true << QList<QByteArray>{AdapterSetup(), AdapterReport(ask)} << QStringList{"set-up", ":00000000 set.val rd"};
}

void VirtualBathTest::theListenerHearsEachCommandOnce()
{
    QFETCH(bool, adapter);
    QFETCH(QList<QByteArray>, written);
    QFETCH(QStringList, heard);

    VirtualBath bath(VirtualBathConfig{.adapter = adapter});
    QStringList got;
    bath.setListener([&](VirtualBath::Heard what, const QByteArray& line) {
        got << (what == VirtualBath::Heard::SetUp ? QStringLiteral("set-up") : QString::fromLatin1(line));
    });
    for (const QByteArray& report : written)
        bath.receive(report, 0);
    QCOMPARE(got, heard);
}

void VirtualBathTest::throughTheControllerInBothFramings_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::newRow("direct") << false;
    QTest::newRow("adapter") << true;
}

void VirtualBathTest::throughTheControllerInBothFramings()
{
    QFETCH(bool, adapter);
    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001"), .adapter = adapter});
    // The clock stands at 0, so the model never advances and reads stay exact. The written
    // setpoint of 30 shows up in the third answer.
    platform.setClock([] { return 0.0; });
    THidDeviceController controller(platform);
    THidDevice* bath = nullptr;
    QString vendor, product, serial;
    // The arrival handler records the names and checks the bath out by product name, which sets
    // bath and ends the QTRY wait.
    controller.SetOnArrival([&](THidDevice* device) {
        vendor = device->VendorName();
        product = device->ProductName();
        serial = device->SerialNumber();
        controller.CheckOutByProductName(bath, product);
    });
    QTRY_VERIFY(bath);
    QCOMPARE(vendor, QStringLiteral("Orvelle"));
    QCOMPARE(product, adapter ? QStringLiteral("USB-RS adapter") : QStringLiteral("Kelmora thermostat"));
    QCOMPARE(serial, QStringLiteral("VB-0001"));
    QVERIFY(bath->HasReadWriteAccess());

    QByteArray received;
    bath->SetOnData([&](THidDevice*, uint8_t id, const uint8_t* data, uint16_t size) {
        QCOMPARE(id, uint8_t(0));
        const Framing::ScanRange range = Framing::InputScanRange(data, size, adapter);
        received.append(reinterpret_cast<const char*>(data) + range.begin, range.count);
        // Direct reports are zero-filled, so the zeros are dropped and received holds only the
        // answer lines.
        received.replace('\0', QByteArray()); // the zeros that fill a direct report
    });
    const HIDP_CAPS caps = bath->Caps();
    // Both report lengths are 65: 64 data bytes plus the report ID byte.
    QCOMPARE(caps.InputReportByteLength, uint16_t(65));
    QCOMPARE(caps.OutputReportByteLength, uint16_t(65));

    std::vector<uint8_t> report(caps.OutputReportByteLength);
    uint32_t written = 0;
    if (adapter) {
        // In adapter framing the set-up report must go out before any command, or the bath stays
        // silent.
        Framing::BuildAdapterSetup(report.data(), uint32_t(report.size()));
        QVERIFY(bath->WriteFile(report.data(), uint32_t(report.size()), written));
    }
    const QByteArray commands = Cmd::ReadSetpoint + ":00000000 set.val wr 30\r" + Cmd::ReadSetpoint;
    // The three commands are cut into as many reports as Framing::PieceCount gives for this
    // framing and report size. Each report must be written in full.
    for (uint32_t piece = 0; piece < Framing::PieceCount(commands.size(), uint32_t(report.size()), adapter); ++piece) {
        Framing::BuildReport(report.data(), uint32_t(report.size()), commands, piece, adapter);
        QVERIFY(bath->WriteFile(report.data(), uint32_t(report.size()), written));
        QCOMPARE(written, uint32_t(report.size()));
    }
    const QByteArray expected = ":00000000 0 25.00\r:00000000 0\r:00000000 0 30.00\r";
    // Only the start of received is compared, so any later bytes do not fail the check.
    QTRY_COMPARE(received.left(expected.size()), expected);
    // The device is handed back while the controller still exists.
    controller.CheckIn(bath);
}

void VirtualBathTest::eachOpenNodeQueuesItsOwnAnswersLikeHidraw()
{
    // The demo and the tests meet the same node semantics as a real kernel:
    // an answer goes to the nodes open when it comes, and to no node opened
    // later, so a bath chosen again never hands over an answer of before.
    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-1"), .replyDelayMs = 0});
    const std::vector<THidPnPInfo> present = platform.enumerate();
    QCOMPARE(present.size(), size_t(1));
    int error = 0;
    const std::shared_ptr<HidConnection> writer = platform.open(present[0], error);
    // Two nodes are open before the write and a third only after it.
    const std::shared_ptr<HidConnection> early = platform.open(present[0], error);
    QVERIFY(writer && early);

    const QByteArray command = DirectReport(":00000000 set.val rd\r");
    size_t written = 0;
    QVERIFY(writer->write(reinterpret_cast<const uint8_t*>(command.constData()), size_t(command.size()), written, error));
    const std::shared_ptr<HidConnection> late = platform.open(present[0], error);
    QVERIFY(late);

    uint8_t buffer[VirtualBath::kReportLength] = {};
    const HidConnection::ReadResult earlyRead = early->read(buffer, sizeof buffer, 1000);
    QCOMPARE(int(earlyRead.Status), int(HidConnection::ReadStatus::Report));
    QVERIFY(Payload(QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(earlyRead.Length)), false)
                .startsWith(":00000000 0 "));
    // The late node, read with timeout 0, times out: the answer that came before it opened is
    // never queued for it.
    QCOMPARE(int(late->read(buffer, sizeof buffer, 0).Status), int(HidConnection::ReadStatus::TimedOut));

    // A node nobody reads keeps at most 64 answers, as hidraw does.
    for (int i = 0; i < 100; ++i)
        QVERIFY(writer->write(reinterpret_cast<const uint8_t*>(command.constData()), size_t(command.size()), written,
                              error));
    int queued = 0;
    while (late->read(buffer, sizeof buffer, 0).Status == HidConnection::ReadStatus::Report)
        ++queued;
    QCOMPARE(queued, 64);
}

void VirtualBathTest::unplugAndReplugGiveRemovalAndANewDevice()
{
    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001")});
    THidDeviceController controller(platform);
    QStringList log;
    THidDevice* held = nullptr;
    std::vector<THidDevice*> arrived;
    // The handler checks a device out only while held is null. held must therefore be nulled by
    // CheckIn in the removal handler for it to end up as the second arrival.
    controller.SetOnArrival([&](THidDevice* device) {
        log << QStringLiteral("arrival ") + device->SerialNumber();
        arrived.push_back(device);
        if (!held)
            controller.CheckOutByProductName(held, device->ProductName());
    });
    controller.SetOnRemoval([&](THidDevice* device) {
        log << QStringLiteral("removal ") + device->SerialNumber();
        if (device == held)
            controller.CheckIn(held);
    });
    QTRY_COMPARE(log.size(), 1);
    held->SetOnData([](THidDevice*, uint8_t, const uint8_t*, uint16_t) {});

    // Unplug and replug report removal, then a new arrival. The old device is checked in on
    // removal and the new one taken, so held equals arrived[1].
    platform.unplug(QStringLiteral("VB-0001"));
    platform.replug(QStringLiteral("VB-0001"));
    QCOMPARE(log, (QStringList{"arrival VB-0001", "removal VB-0001", "arrival VB-0001"}));
    QCOMPARE(arrived.size(), size_t(2));
    QVERIFY(held);
    QCOMPARE(held, arrived[1]);
    controller.CheckIn(held);
}

void VirtualBathTest::theLinkHearsOfTheBathOnceTheLoopRuns()
{
    // As quintara-demo starts: one direct bath, present before the link.
    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001")});
    TBathLink link(platform);
    // Nothing is listed while the link is being constructed. The bath is found only once the event
    // loop runs, which QTRY_COMPARE provides.
    QVERIFY(LinkController(link)->ListedDevices().empty()); // not during the link's construction
    QTRY_COMPARE(LinkController(link)->ListedDevices().size(), size_t(1));
    THidDevice* bath = LinkController(link)->ListedDevices().front();
    // The link's arrival handler read the vendor while the bath was announced, and took it.
    QVERIFY(bath->IsCheckedOut());
    QCOMPARE(link.SelectedHidDevice(), bath);
    QCOMPARE(bath->VendorName(), QStringLiteral("Orvelle"));
}

void VirtualBathTest::alarmFieldNamesTheCause_data()
{
    // The alarm field has six characters, one per cause: cause 1 sets the last character, 3 the
    // fourth, 6 the first. Causes outside 1..6 leave all zeros.
    QTest::addColumn<int>("cause");
    QTest::addColumn<QByteArray>("answer");
    // One character per cause, the first cause in the last character, as the window reads it.
    QTest::newRow("none") << 0 << QByteArray(":00000000 0 000000");
    QTest::newRow("first") << 1 << QByteArray(":00000000 0 000001");
    QTest::newRow("third") << 3 << QByteArray(":00000000 0 000100");
    QTest::newRow("sixth") << 6 << QByteArray(":00000000 0 100000");
    QTest::newRow("no such cause") << 7 << QByteArray(":00000000 0 000000");
    QTest::newRow("negative") << -1 << QByteArray(":00000000 0 000000");
}

void VirtualBathTest::alarmFieldNamesTheCause()
{
    QFETCH(int, cause);
    QFETCH(QByteArray, answer);
    VirtualBath bath(VirtualBathConfig{});
    VirtualBathFaults faults;
    faults.alarmCause = cause;
    bath.setFaults(faults);
    const std::vector<QByteArray> replies = bath.receive(DirectReport(Cmd::ReadAlarm), 0);
    QCOMPARE(replies.size(), size_t(1));
    // Payload keeps the CR, so the expected answer gets one appended.
    QCOMPARE(Payload(replies[0], false), answer + '\r');
    // The other answers stay as they were.
    QCOMPARE(Payload(bath.receive(DirectReport(Cmd::ReadSetpoint), 0).at(0), false), QByteArray(":00000000 0 25.00\r"));
}

void VirtualBathTest::aBrokenHeaterLeavesAOneDegreeBandWithinAMinute_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("setpoint");
    QTest::newRow("runs hot") << 5.0 << 37.0;
    QTest::newRow("runs cold") << -5.0 << 37.0;
    QTest::newRow("runs hot below the room") << 5.0 << 10.0;
    QTest::newRow("slowly, out within a minute still") << 1.5 << 37.0;
}

void VirtualBathTest::aBrokenHeaterLeavesAOneDegreeBandWithinAMinute()
{
    QFETCH(double, rate);
    QFETCH(double, setpoint);
    // Settled and ready at the setpoint, then drift is set. Within 60 s the reading must be more
    // than 1 °C off, on the drift's side; the heater shows 100 when running hot and 0 when running
    // cold.
    ThermalModel model = SettledAt(20.0, setpoint);
    QVERIFY(model.ready());
    model.setDrift(rate);
    model.advanceTo(kSettled + 60);
    const double away = model.internal() - setpoint;
    QVERIFY2(std::abs(away) > 1 && (away > 0) == (rate > 0), qPrintable(QString::number(model.internal())));
    QCOMPARE(model.power(), rate > 0 ? 100.0 : 0.0);
    // The external sensor goes the same way, behind.
    QVERIFY((model.external() - setpoint) * away > 0);

    // Repaired, the controller brings it back.
    model.setDrift(0);
    // With drift back at 0, the controller has it in the ready band again within an hour.
    model.advanceTo(kSettled + 60 + 3600);
    QVERIFY2(model.ready(), qPrintable(QString::number(model.internal())));
}

void VirtualBathTest::faultsReachTheLinkAsAUserSeesThem_data()
{
    // Script items are comma-separated "action@time", with times in s or ms: 10000ms is the same
    // 10 s.
    QTest::addColumn<QString>("script"); // the fault at 10 s, its end at 70 s
    QTest::addColumn<QString>("during"); // seen a minute after the fault
    QTest::addColumn<QString>("after");  // seen half an hour after its end

    const QString fine = QStringLiteral("alarm 000000, in band");
    QTest::newRow("switched off") << "off@10s,on@70s" << "bath off" << fine;
    QTest::newRow("an alarm cause") << "alarm=3@10s,alarm=0@70s" << "alarm 000100, in band" << fine;
    QTest::newRow("the first cause") << "alarm=1@10000ms,alarm=0@70s" << "alarm 000001, in band" << fine;
    QTest::newRow("a heater that runs hot") << "drift=5@10s,drift=0@70s" << "alarm 000000, out of band" << fine;
    QTest::newRow("a heater that runs cold") << "drift=-5@10s,drift=0@70s" << "alarm 000000, out of band" << fine;
    // Off and an alarm at the same time: during the fault only "bath off" shows, and after
    // switching on the alarm 2, "000010", remains.
    QTest::newRow("off, and its alarm after") << "off@10s,alarm=2@10s,on@70s" << "bath off" << "alarm 000010, in band";
}

void VirtualBathTest::faultsReachTheLinkAsAUserSeesThem()
{
    QFETCH(QString, script);
    QFETCH(QString, during);
    QFETCH(QString, after);
    FaultFixture fixture;
    QVERIFY(fixture.selected());
    // Settled at its setpoint first: the first answer starts the model's clock.
    QVERIFY(fixture.poll());
    fixture.advance(3600);
    QVERIFY(fixture.poll());
    QCOMPARE(fixture.seen(), QStringLiteral("alarm 000000, in band"));

    const FaultScriptResult parsed = ParseFaultScript(script);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    FaultScheduler scheduler(fixture.platform, fixture.serial);
    scheduler.schedule(parsed.items);
    fixture.advance(10);
    scheduler.applyDue();
    // Only the item at 10 s is due; its end stays pending.
    QCOMPARE(scheduler.pendingCount(), 1);
    fixture.advance(48); // the poll's own period makes it a minute
    QVERIFY(fixture.poll());
    QCOMPARE(fixture.seen(), during);

    fixture.advance(10);
    // The second item's time has passed by now, so nothing stays pending.
    scheduler.applyDue();
    QCOMPARE(scheduler.pendingCount(), 0);
    // A heater that ran hot for a minute leaves the bath some 5 °C up; the
    // controller only cools it at the bath's own pace.
    fixture.advance(1800);
    QVERIFY(fixture.poll());
    QCOMPARE(fixture.seen(), after);
}

void VirtualBathTest::anUnplugIsARemovalAndAnArrivalAfterItsDuration()
{
    FaultFixture fixture;
    QVERIFY(fixture.selected());
    FaultScheduler scheduler(fixture.platform, fixture.serial);
    // "+10s" gives the unplug a 10-second duration. It becomes two actions, an unplug at 5 s and a
    // plug-back at 15 s.
    const FaultScriptResult parsed = ParseFaultScript(QStringLiteral("unplug@5s+10s"));
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    scheduler.schedule(parsed.items);
    QList<FaultAction> applied;
    QObject::connect(&scheduler, &FaultScheduler::applied, [&](const FaultItem& item) { applied << item.action; });

    fixture.advance(5);
    scheduler.applyDue();
    QVERIFY(!fixture.platform.isPresent(fixture.serial));
    // The link learns of the removal through the event loop, hence QTRY; the selection goes to
    // "none" and no bath is listed.
    QTRY_COMPARE(fixture.selections, (QStringList{"selected VB-F", "none"}));
    QVERIFY(fixture.link.Baths().empty());

    // Still away a moment before its time is up.
    fixture.advance(9);
    scheduler.applyDue();
    QVERIFY(!fixture.platform.isPresent(fixture.serial));
    // 9 s into the 10 s absence the bath is still away and the plug-back is still pending.
    QCOMPARE(scheduler.pendingCount(), 1);

    fixture.advance(1);
    scheduler.applyDue();
    QVERIFY(fixture.platform.isPresent(fixture.serial));
    QTRY_COMPARE(fixture.selections, (QStringList{"selected VB-F", "none", "selected VB-F"}));
    QCOMPARE(applied, (QList<FaultAction>{FaultAction::Unplug, FaultAction::PlugBack}));
    // And it answers again.
    QVERIFY(fixture.poll());
    QVERIFY(fixture.seen().startsWith(QLatin1String("alarm 000000")));
}

void VirtualBathTest::aBathThatTakesNoCommandsIsToldAndTakesThemAgain()
{
    FaultFixture fixture;
    QVERIFY(fixture.selected());
    QVERIFY(fixture.poll());
    // Cleared so that only the changes caused by the fault are checked.
    fixture.commandsTaken.clear();
    // StopCommands makes the bath's writes hang, as the writesHang check shows.
    ApplyFault(fixture.platform, fixture.serial, FaultItem{FaultAction::StopCommands});
    QVERIFY(fixture.platform.faults(fixture.serial)->writesHang);

    // The cycle's first write hangs; the link's time-out finds it still out.
    const qsizetype cycles = fixture.cycles.size();
    // The cycle's first write hangs, and the link's time-out reports that commands are not taken.
    // No cycle finishes.
    fixture.advance(2);
    fixture.link.DataTimerTimer();
    QTRY_VERIFY(!fixture.commandsTaken.isEmpty());
    QCOMPARE(fixture.commandsTaken.first(), false);
    QCOMPARE(fixture.cycles.size(), cycles);

    // Taken again: the write that waited goes through and the cycle ends.
    ApplyFault(fixture.platform, fixture.serial, FaultItem{FaultAction::TakeCommands});
    // TakeCommands releases the hanging write; the link reports commands taken again and the cycle
    // completes.
    QTRY_COMPARE(fixture.commandsTaken.last(), true);
    QTRY_VERIFY(fixture.cycles.size() > cycles);
    QVERIFY(fixture.seen().startsWith(QLatin1String("alarm 000000")));
}

void VirtualBathTest::aWriteThatHangsEndsWithItsBathUnplugged()
{
    // As a stalled endpoint's write ends when the device goes: the writer
    // thread is never left waiting on a bath that is gone.
    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-H"), .replyDelayMs = 0});
    platform.changeFaults(QStringLiteral("VB-H"), [](VirtualBathFaults& faults) { faults.writesHang = true; });
    int error = 0;
    const std::shared_ptr<HidConnection> node = platform.open(platform.enumerate().at(0), error);
    QVERIFY(node);
    // Written on the writer thread and read on the test thread, hence atomic; −1 means the write
    // has not returned.
    std::atomic<int> result = -1;
    std::thread writer([&] {
        const QByteArray command = DirectReport(Cmd::ReadSetpoint);
        size_t written = 0;
        int writeError = 0;
        const bool ok = node->write(reinterpret_cast<const uint8_t*>(command.constData()), size_t(command.size()),
                                    written, writeError);
        result = ok ? 0 : writeError;
    });
    // After 50 ms the write is still blocked. Unplugging the bath must end it with ENODEV.
    QTest::qWait(50);
    QCOMPARE(result.load(), -1); // still waiting
    platform.unplug(QStringLiteral("VB-H"));
    // Joined before the locals the thread uses go out of scope.
    writer.join();
    QCOMPARE(result.load(), ENODEV);
}

void VirtualBathTest::theSchedulerKeepsTheScriptsOrderAndItsTimes()
{
    TestWallClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-S")});
    FaultScheduler scheduler(platform, QStringLiteral("VB-S"));
    QStringList log;
    QObject::connect(&scheduler, &FaultScheduler::applied, [&](const FaultItem& item) {
        log << QStringLiteral("%1 %2").arg(clock.now.time().toString(QStringLiteral("mm:ss")), FaultActionText(item));
    });
    // Out of time order in the script; equal times keep the script's order.
    const FaultScriptResult parsed =
        ParseFaultScript(QStringLiteral("on@20s,off@10s,unplug@30s+10s,alarm=3@10s,nocommands@1min"));
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    scheduler.schedule(parsed.items);
    QCOMPARE(scheduler.pendingCount(), 6);
    // applyDue runs once per second from 0 to 60 s. Each applied item is logged with the clock's
    // mm:ss at that moment.
    for (int second = 0; second <= 60; ++second) {
        scheduler.applyDue();
        clock.advance(1);
    }
    QCOMPARE(log, (QStringList{"00:10 switched off", "00:10 alarm cause 3 set", "00:20 switched on",
                               "00:30 unplugged for 10 s", "00:40 plugged back in", "01:00 stops taking commands"}));
    // The end state: the switch-on at 20 s cleared "off", alarm 3 remains, writes hang from the
    // last item, and the bath is back after its plug-back.
    const VirtualBathFaults faults = platform.faults(QStringLiteral("VB-S")).value();
    QVERIFY(!faults.off);
    QCOMPARE(faults.alarmCause, 3);
    QVERIFY(faults.writesHang);
    QVERIFY(platform.isPresent(QStringLiteral("VB-S")));

    // One from now, as the demo's menu schedules: times count from then.
    scheduler.scheduleFromNow(FaultItem{FaultAction::Unplug, 0, 0, 30000});
    scheduler.applyDue();
    QVERIFY(!platform.isPresent(QStringLiteral("VB-S")));
    clock.advance(29);
    scheduler.applyDue();
    QVERIFY(!platform.isPresent(QStringLiteral("VB-S")));
    clock.advance(1);
    scheduler.applyDue();
    QVERIFY(platform.isPresent(QStringLiteral("VB-S")));
}

QTEST_GUILESS_MAIN(VirtualBathTest)
#include "tst_virtualbath.moc"
