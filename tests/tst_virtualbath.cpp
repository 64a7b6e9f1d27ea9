// The virtual bath: its answers (without threads), its thermal model on a
// driven clock, its two framings and faults, one pass through the controller
// and a device's read thread, and the bath link finding it. The demo window
// finding it is in tst_bathsession.

#include "link/BathLink.h"
#include "link/Framing.h"
#include "link/Request.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"
#include "link/hid/HidDeviceReadThread.h"
#include "sim/BathResponder.h"
#include "sim/VirtualBath.h"
#include "sim/VirtualHidPlatform.h"

#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

QByteArray DirectReport(const QByteArray& payload)
{
    QByteArray report(VirtualBath::kReportLength, '\0');
    report.replace(1, payload.size(), payload);
    return report;
}

QByteArray AdapterReport(const QByteArray& payload)
{
    QByteArray report(VirtualBath::kReportLength, '\0');
    report[1] = char(payload.size());
    report.replace(5, payload.size(), payload);
    return report;
}

QByteArray AdapterSetup()
{
    QByteArray report(VirtualBath::kReportLength, '\0');
    Framing::BuildAdapterSetup(reinterpret_cast<uint8_t*>(report.data()), uint32_t(report.size()));
    return report;
}

// The response bytes an input report carries, as the program scans them.
QByteArray Payload(const QByteArray& report, bool adapter)
{
    const auto* data = reinterpret_cast<const uint8_t*>(report.constData()) + 1;
    const Framing::ScanRange range = Framing::InputScanRange(data, uint16_t(report.size() - 1), adapter);
    QByteArray bytes = report.mid(1 + range.begin, range.count);
    if (!adapter) // direct reports are filled up with zero bytes after the line
        bytes.truncate(bytes.indexOf('\r') + 1 > 0 ? bytes.indexOf('\r') + 1 : bytes.indexOf('\0'));
    return bytes;
}

// A model that has held its setpoint for hours; its clock stands at kSettled.
constexpr double kSettled = 6 * 3600;
ThermalModel SettledAt(double ambient, double setpoint)
{
    ThermalModel model(ambient, setpoint);
    model.advanceTo(0);
    model.advanceTo(kSettled);
    return model;
}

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
};

void VirtualBathTest::cleanup()
{
    QTRY_COMPARE(THidDeviceReadThread::LiveCount(), 0);
}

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
    const std::optional<QByteArray> got = responder.answer(command, 0);
    QCOMPARE(got.value_or(QByteArray()), answer);
}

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
    for (const QByteArray& command : {Cmd::ReadInternal, Cmd::ReadSetpoint, QByteArray("nonsense")})
        QCOMPARE(responder.answer(command.trimmed(), 0).value_or(QByteArray()), answer);
}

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

    model.advanceTo(1060 + 6 * 60);
    QVERIFY2(std::abs(model.internal() - 25.0) <= ThermalModel::kReadyBand, qPrintable(QString::number(model.internal())));
    QVERIFY(model.ready());
    QVERIFY(model.power() > 0 && model.power() < 20); // holds the temperature
    model.advanceTo(1060 + 30 * 60);
    QVERIFY(std::abs(model.external() - 25.0) < 0.2);

    model.advanceTo(500); // time running backwards changes nothing
    QVERIFY(model.ready());
}

void VirtualBathTest::modelCoolsWithTheHeaterOff()
{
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
    const int travel = int((to - from) * 60); // seconds at 1 °C a minute
    double overshoot = 0;
    int lastOutside = 0; // the last second the reading was off the ready band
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
    const double step = rate / 60 * everySeconds;
    const double bound = step + 2 * ThermalModel::kNoise;
    double setpoint = from;
    double seconds = kSettled;
    while (setpoint != to) {
        setpoint = to > from ? std::min(to, setpoint + step) : std::max(to, setpoint - step);
        model.setSetpoint(setpoint);
        for (int i = 0; i < everySeconds; ++i) {
            model.advanceTo(++seconds);
            QVERIFY2(std::abs(model.internal() - setpoint) <= bound,
                     qPrintable(QStringLiteral("%1 at the setpoint %2").arg(model.internal()).arg(setpoint)));
        }
    }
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

    const QByteArray ask = Cmd::ReadSetpoint;
    const QByteArray line = ":00000000 0 25.00\r";
    const VirtualBathFaults none;
    QTest::newRow("direct") << false << none << QList<QByteArray>{DirectReport(ask)} << QList<QByteArray>{line};
    QTest::newRow("direct, console line ended by LF")
        << false << none << QList<QByteArray>{DirectReport(":00000000 set.val rd\n")} << QList<QByteArray>{line};
    QTest::newRow("direct, CR LF answers once")
        << false << none << QList<QByteArray>{DirectReport(":00000000 set.val rd\r\n")} << QList<QByteArray>{line};
    QTest::newRow("direct, command in two reports")
        << false << none << QList<QByteArray>{DirectReport(":00000000 set."), DirectReport("val rd\r")}
        << QList<QByteArray>{line};
    QTest::newRow("direct, two commands in one report")
        << false << none << QList<QByteArray>{DirectReport(ask + Cmd::ReadReadiness)}
        << QList<QByteArray>{line, ":00000000 0 0\r"};
    QTest::newRow("adapter before set-up: silent")
        << true << none << QList<QByteArray>{AdapterReport(ask)} << QList<QByteArray>{};
    QTest::newRow("adapter after set-up")
        << true << none << QList<QByteArray>{AdapterSetup(), AdapterReport(ask)} << QList<QByteArray>{line};
    QByteArray padded = AdapterReport(ask);
    padded.replace(5 + ask.size(), 4, ":000"); // behind the payload length: not a command
    QTest::newRow("adapter reads only its payload length")
        << true << none << QList<QByteArray>{AdapterSetup(), padded} << QList<QByteArray>{line};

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
    platform.setClock([] { return 0.0; });
    THidDeviceController controller(platform);
    THidDevice* bath = nullptr;
    QString vendor, product, serial;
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
        received.replace('\0', QByteArray()); // the zeros that fill a direct report
    });
    const HIDP_CAPS caps = bath->Caps();
    QCOMPARE(caps.InputReportByteLength, uint16_t(65));
    QCOMPARE(caps.OutputReportByteLength, uint16_t(65));

    std::vector<uint8_t> report(caps.OutputReportByteLength);
    uint32_t written = 0;
    if (adapter) {
        Framing::BuildAdapterSetup(report.data(), uint32_t(report.size()));
        QVERIFY(bath->WriteFile(report.data(), uint32_t(report.size()), written));
    }
    const QByteArray commands = Cmd::ReadSetpoint + ":00000000 set.val wr 30\r" + Cmd::ReadSetpoint;
    for (uint32_t piece = 0; piece < Framing::PieceCount(commands.size(), uint32_t(report.size()), adapter); ++piece) {
        Framing::BuildReport(report.data(), uint32_t(report.size()), commands, piece, adapter);
        QVERIFY(bath->WriteFile(report.data(), uint32_t(report.size()), written));
        QCOMPARE(written, uint32_t(report.size()));
    }
    const QByteArray expected = ":00000000 0 25.00\r:00000000 0\r:00000000 0 30.00\r";
    QTRY_COMPARE(received.left(expected.size()), expected);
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
    QVERIFY(link.HidController->ListedDevices().empty()); // not during the link's construction
    QTRY_COMPARE(link.HidController->ListedDevices().size(), size_t(1));
    THidDevice* bath = link.HidController->ListedDevices().front();
    // The link's arrival handler read the vendor while the bath was announced, and took it.
    QVERIFY(bath->IsCheckedOut());
    QCOMPARE(link.Selected(), bath);
    QCOMPARE(bath->VendorName(), QStringLiteral("Orvelle"));
}

QTEST_GUILESS_MAIN(VirtualBathTest)
#include "tst_virtualbath.moc"
