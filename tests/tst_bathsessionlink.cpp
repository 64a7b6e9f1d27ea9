// A session of the bath link with the virtual bath, without a window:
// selection, polling, the setpoint and the console in both framings, a bath
// that is off or silent, and one unplugged and plugged in again. The demo
// window showing such a session is in tst_bathsession.

#include "core/Clock.h"
#include "link/BathLink.h"
#include "link/Console.h"
#include "link/hid/HidDevice.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LinkParts.h"

#include <QtTest>

#include <QTimer>

#include <memory>
#include <utility>

namespace {

// The program's clock in these tests: a poll period passes when pollOnce says so.
QDateTime testNow;

// A link on the virtual platform, and what it told. Baths added before the
// event loop runs are there at its first scan.
struct VirtualLink {
    VirtualLink()
    {
        QObject::connect(&link, &TBathLink::selectionChanged, [this](const std::optional<TBathInfo>& selected) {
            selections << (selected ? selected->Serial : QString());
            framings << (selected && selected->Adapter);
        });
        QObject::connect(&link, &TBathLink::readingTaken, [this](TSeries s, double v) { readings.append({s, v}); });
        QObject::connect(&link, &TBathLink::setpointRead, [this](double v) { setpoints << v; });
        QObject::connect(&link, &TBathLink::setpointWritten, [this](int status) { setpointWrites << status; });
        QObject::connect(&link, &TBathLink::pollCycleFinished, [this](const TPollReadings& r) { cycles << r; });
        QObject::connect(&link, &TBathLink::bathOff, [this] { ++bathOffs; });
        QObject::connect(&link, &TBathLink::consoleReplied, [this](const QString& r) { consoleReplies << r; });
        QObject::connect(&link, &TBathLink::errorRaised, [this](const TLinkError& error) { errors << error.Text(); });
        QObject::connect(&link, &TBathLink::exceptionRaised, [this](const QString& m) { errors << m; });
    }

    // Spins the event loop until no request is outstanding.
    [[nodiscard]] bool idle()
    {
        return QTest::qWaitFor([this] { return link.PendingRequests().empty(); }, 5000);
    }

    // Runs one poll cycle without waiting for the poll period.
    [[nodiscard]] bool pollOnce()
    {
        if (!idle())
            return false;
        testNow = testNow.addMSecs(link.PollTime());
        link.DataTimerTimer();
        return idle();
    }

    VirtualHidPlatform platform;
    TBathLink link{platform};
    QStringList selections;
    QList<bool> framings;
    QList<std::pair<TSeries, double>> readings;
    QList<double> setpoints;
    QList<int> setpointWrites;
    QList<TPollReadings> cycles;
    int bathOffs = 0;
    QStringList consoleReplies;
    QStringList errors;
};

} // namespace

class TestBathSessionLink : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testNow = QDateTime(QDate(2025, 6, 2), QTime(9, 30));
        SetClockForTesting([] { return testNow; });
    }

    void cleanup() { SetClockForTesting({}); }

    void aSessionInBothFramings_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::newRow("direct") << false;
        QTest::newRow("adapter") << true;
    }

    void aSessionInBothFramings()
    {
        QFETCH(bool, adapter);
        VirtualLink s;
        VirtualBathConfig config;
        config.adapter = adapter;
        config.serial = QStringLiteral("VB-7");
        s.platform.addBath(config);

        // Selected once the loop runs; the start-up requests are all answered.
        QTRY_VERIFY(s.link.Selected());
        QCOMPARE(s.selections, QStringList{"VB-7"});
        QCOMPARE(s.framings, QList<bool>{adapter});
        QCOMPARE(s.link.Selected()->Caption(), adapter ? QStringLiteral("VB-7 (adapter)") : QStringLiteral("VB-7"));
        QVERIFY(s.idle());
        QCOMPARE(s.setpoints, QList<double>{25.0});
        QCOMPARE(s.readings.size(), 3);
        QCOMPARE(s.readings.at(0).first, TSeries::Internal);
        LinkTimer(s.link, "DataTimer")->start(3600 * 1000); // ticks come from the test

        // A poll cycle: all three values, no alarm, and not ready (20 °C, far from 25).
        QVERIFY(s.pollOnce());
        QCOMPARE(s.cycles.size(), 1);
        const TPollReadings& cycle = s.cycles.first();
        for (const std::optional<double>& value : cycle.values)
            QVERIFY(value.has_value());
        QVERIFY(*cycle.values[size_t(SeriesIndex(TSeries::Internal))] < 24.0);
        QCOMPARE(cycle.alarm.value_or(QString()), QStringLiteral("000000"));
        QCOMPARE(cycle.readiness.value_or(-1), 0);
        QVERIFY(s.pollOnce());
        QCOMPARE(s.cycles.size(), 2);

        // The setpoint: edited with a comma, sent with a point, read back.
        s.link.WriteSetpoint(QStringLiteral("30,5"));
        QVERIFY(s.idle());
        QCOMPARE(s.setpointWrites, QList<int>{0});
        QCOMPARE(s.setpoints.last(), 30.5);
        QVERIFY(s.errors.isEmpty());

        // Out of range: the bath refuses, the read-back gives its value.
        s.link.WriteSetpoint(QStringLiteral("500"));
        QVERIFY(s.idle());
        QCOMPARE(s.setpointWrites, (QList<int>{0, 5}));
        QCOMPARE(s.errors, QStringList{"Invalid request. Status code5: value out of range"});
        QCOMPARE(s.setpoints.last(), 30.5);

        // The console: a raw command and the bath's line.
        s.link.RunConsoleEntry(ConsoleEntry(QStringLiteral(":00000000 set.val rd")));
        QTRY_COMPARE(s.consoleReplies, QStringList{":00000000 0 30.50"});
        QCOMPARE(s.link.ConsoleHistory().items.front(), QStringLiteral(":00000000 set.val rd"));
    }

    void aBathThatIsOffOnlySaysSo()
    {
        VirtualLink s;
        s.platform.addBath(VirtualBathConfig{});
        s.platform.setFaults(QStringLiteral("VB-0001"), VirtualBathFaults{.off = true});
        QTRY_VERIFY(s.link.Selected());
        QVERIFY(s.idle());
        QCOMPARE(s.bathOffs, 5); // one for each start-up request
        QVERIFY(s.setpoints.isEmpty());
        QVERIFY(s.readings.isEmpty());
        QVERIFY(s.errors.isEmpty());
    }

    void aSilentBathIsAskedAgain()
    {
        VirtualLink s;
        s.platform.addBath(VirtualBathConfig{});
        s.platform.setFaults(QStringLiteral("VB-0001"), VirtualBathFaults{.noReply = true});
        // What the bath hears, kept under its lock (it hears on the writer thread).
        const auto heard = std::make_shared<QList<QByteArray>>();
        s.platform.withBath(QStringLiteral("VB-0001"), [heard](VirtualBath& bath) {
            bath.setListener([heard](VirtualBath::Heard, const QByteArray& line) { heard->append(line); });
        });
        const auto heardSoFar = [&] {
            QList<QByteArray> copy;
            s.platform.withBath(QStringLiteral("VB-0001"), [&](VirtualBath&) { copy = *heard; });
            return copy;
        };
        QTRY_VERIFY(s.link.Selected());
        QVERIFY(LinkTimer(s.link, "Timeout")->isActive());

        // After the time-out the head is sent again, and stays at the head.
        QTRY_COMPARE_WITH_TIMEOUT(heardSoFar().size(), 2, 5000);
        QCOMPARE(heardSoFar(), (QList<QByteArray>{":00000000 set.val rd", ":00000000 set.val rd"}));
        QCOMPARE(s.link.PendingRequests().size(), size_t(5));

        // Then the bath answers.
        s.platform.setFaults(QStringLiteral("VB-0001"), VirtualBathFaults{});
        QTRY_VERIFY_WITH_TIMEOUT(s.link.PendingRequests().empty(), 6000);
        QCOMPARE(s.setpoints, QList<double>{25.0});
        QVERIFY(s.errors.isEmpty());
    }

    void unplugAndReplug()
    {
        VirtualLink s;
        s.platform.addBath(VirtualBathConfig{});
        QTRY_VERIFY(s.link.Selected());
        QVERIFY(s.idle());
        const QString plugged = s.link.Selected()->Id;

        s.platform.unplug(QStringLiteral("VB-0001"));
        QTRY_VERIFY(!s.link.Selected());
        QVERIFY(s.link.Baths().empty());
        QCOMPARE(s.selections, (QStringList{"VB-0001", QString()}));
        QVERIFY(!LinkTimer(s.link, "DataTimer")->isActive());
        QVERIFY(!LinkTimer(s.link, "Timeout")->isActive());

        // Back under a new identity, as a re-plugged USB device is.
        s.setpoints.clear();
        s.platform.replug(QStringLiteral("VB-0001"));
        QTRY_VERIFY(s.link.Selected());
        QCOMPARE(s.link.Baths().size(), size_t(1));
        QVERIFY(s.link.Selected()->Id != plugged);
        QCOMPARE(s.selections, (QStringList{"VB-0001", QString(), "VB-0001"}));
        QTRY_COMPARE(s.setpoints, QList<double>{25.0});
        QVERIFY(s.errors.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBathSessionLink)
#include "tst_bathsessionlink.moc"
