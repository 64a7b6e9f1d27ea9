// The MQTT publisher against a real mosquitto broker started by the test: the
// messages of the poll cycles, the bath's status, the queue while the broker is
// away, and what is told when it cannot be reached.

#include "Broker.h"

#include "core/Clock.h"
#include "link/BathLink.h"
#include "mqtt/MqttPublisher.h"
#include "support/LinkFixture.h"
#include "support/LinkParts.h"

#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>

namespace {

// Waiting for the broker: generous, since the machine may be busy.
constexpr int kWaitMs = 15000;

// Time read by the code under test: the lambda installed in init captures nothing and reads this
// variable on each call, so a test that moves it forward, as the poll test does by PollTime per
// cycle, changes the clock at once.
QDateTime testNow;

// Only host, port and prefix are set; login, TLS and the CA file keep the defaults of
// TMqttSettings until a test fills them in.
TMqttSettings SettingsFor(quint16 port, const QString& prefix)
{
    TMqttSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = port;
    settings.Prefix = prefix;
    return settings;
}

// Each test publishes under a prefix of its own, so the retained messages of
// one never meet another.
QString UniquePrefix()
{
    // The count lives for the whole run, so the first test gets "test1", the next "test2", and no
    // two tests in this process share a prefix.
    static int count = 0;
    return QStringLiteral("test%1").arg(++count);
}

// A poll cycle whose internal temperature numbers it, for the order checks.
TPollReadings Numbered(int number)
{
    // Only the internal temperature and readiness are filled; the number comes back as "t_int" in
    // the published JSON, which is what Numbers reads.
    TPollReadings readings;
    readings.values[SeriesIndex(TSeries::Internal)] = number;
    readings.readiness = 1;
    return readings;
}

// Turns published readings back into their numbers, in arrival order.
QList<int> Numbers(const QList<QByteArray>& payloads)
{
    QList<int> numbers;
    for (const QByteArray& payload : payloads)
        numbers << QJsonDocument::fromJson(payload).object().value(QStringLiteral("t_int")).toInt(-1);
    return numbers;
}

// Both ends are included: Range(4, 8) gives 4, 5, 6, 7, 8, and a first number above the last gives
// an empty list.
QList<int> Range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers << n;
    return numbers;
}

// The exact text the unreachable signal carries; tests that know only the start of the reason
// compare with startsWith instead.
QString Unreachable(quint16 port, const QString& reason)
{
    return QStringLiteral("MQTT broker 127.0.0.1:%1 cannot be reached: %2").arg(port).arg(reason);
}

} // namespace

// The three brokers are started once for the whole case and shared; a test that has to stop or
// restart a broker starts a TestBroker of its own so the shared ones stay up.
class TestMqttPublisher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // ---- What is published ----
    void readingsOfAPollCycle_data();
    void readingsOfAPollCycle();
    void statusIsRetainedOnlineThenOfflineOnStop();
    void eachBathHasItsOwnStatus();
    void theLastWillTellsOfAKilledPublisher();
    void loginAndTls_data();
    void loginAndTls();
    void nothingFromTheBrokerReachesTheBath();

    // ---- While the broker is away ----
    void readingsWaitWhileTheBrokerIsAway();
    void aFullQueueDropsTheOldestAndTellsHowMany();
    void anUnreachableBrokerIsToldOncePerOutage_data();
    void anUnreachableBrokerIsToldOncePerOutage();
    void pollCyclesGoOnWithoutTheBroker();

    // ---- A broker that misbehaves ----
    void aBrokerThatAcknowledgesNothingIsLeftAndWhatItHeldIsTold();
    void aBrokerThatDropsTheConnectionIsCalledAfterGrowingPauses_data();
    void aBrokerThatDropsTheConnectionIsCalledAfterGrowingPauses();
    void aBrokerThatSendsAnOversizedPacketIsLeftBeforeItFillsMemory();
    void aBrokerBackAfterAnOutageIsSaidOnce();

private:
    // Fast reconnection, so that the tests take seconds.
    static void tune(TMqttPublisher& publisher) { publisher.SetReconnectDelays(50, 400); }
    // Maps a data column's kind to one of the shared brokers; "password" and "tls" pick theirs,
    // and any other string falls through to the plain broker.
    TestBroker* brokerOf(const QString& kind);

    // Plain broker without login, used by most tests.
    TestBroker broker;
    // Broker that requires the login TestBroker::kUser with TestBroker::kPassword.
    TestBroker passwordBroker{TestBroker::Kind::Password};
    // Broker reached over TLS; its caFile and otherCaFile give a matching and a foreign authority.
    TestBroker tlsBroker{TestBroker::Kind::Tls};
};

// Runs once before all tests; if a broker cannot start, the failure ends the whole case, since
// every test needs one.
void TestMqttPublisher::initTestCase()
{
    // The reading times are in UTC; the bath's clock here is three hours ahead.
    qputenv("TZ", "MSK-3");
    ::tzset();
    // POSIX "MSK-3" means three hours ahead of UTC, and tzset makes the C library reread TZ before
    // any time is converted; so the local 14:03:22 set in init is published as 11:03:22.000Z.
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    QVERIFY2(passwordBroker.start(), qPrintable(passwordBroker.error()));
    QVERIFY2(tlsBroker.start(), qPrintable(tlsBroker.error()));
}

void TestMqttPublisher::init()
{
    // Reset before each test, so one test's moves of the clock never leak into the next.
    testNow = QDateTime(QDate(2026, 12, 11), QTime(14, 3, 22));
    SetClockForTesting([] { return testNow; });
}

void TestMqttPublisher::cleanup()
{
    // An empty function hands the clock back to the real time source.
    SetClockForTesting({});
}

TestBroker* TestMqttPublisher::brokerOf(const QString& kind)
{
    if (kind == QLatin1String("password"))
        return &passwordBroker;
    if (kind == QLatin1String("tls"))
        return &tlsBroker;
    return &broker;
}

// ---- What is published ----

void TestMqttPublisher::readingsOfAPollCycle_data()
{
    // The answers to the five requests of a cycle, in the order they are asked.
    QTest::addColumn<QList<QByteArray>>("answers");
    // False when the setpoint requested on selection is never answered, which must give
    // "setpoint":null.
    QTest::addColumn<bool>("setpointRead");
    QTest::addColumn<QByteArray>("json");

    // Each answer is one line of the bath's protocol ending in a carriage return; the rows show
    // that a line with an error code and no value, or with a value that is not a number, becomes
    // null in the JSON while the other fields stay.
    const QByteArray internal = ":00000000 0 24.50\r";
    const QByteArray external = ":00000000 0 20.01\r";
    const QByteArray power = ":00000000 0 40.0\r";
    const QByteArray alarm = ":00000000 0 000000\r";
    const QByteArray ready = ":00000000 0 1\r";
    // Every expected payload starts with the same time: the fixed local clock shifted to UTC by
    // initTestCase's zone.
    const QByteArray time = R"({"time":"2026-12-11T11:03:22.000Z",)";
    QTest::newRow("all answered") << QList<QByteArray>{internal, external, power, alarm, ready} << true
                                  << time + R"("t_int":24.5,"t_ext":20.01,"power":40,"setpoint":25,)"
                                            R"("ready":true,"alarm":"000000"})";
    QTest::newRow("an error is null") << QList<QByteArray>{internal, ":00000000 5\r", power, alarm, ready} << true
                                      << time + R"("t_int":24.5,"t_ext":null,"power":40,"setpoint":25,)"
                                                R"("ready":true,"alarm":"000000"})";
    QTest::newRow("no number is null") << QList<QByteArray>{internal, external, ":00000000 0 abc\r", alarm, ready}
                                       << true
                                       << time + R"("t_int":24.5,"t_ext":20.01,"power":null,"setpoint":25,)"
                                                 R"("ready":true,"alarm":"000000"})";
    QTest::newRow("not ready") << QList<QByteArray>{internal, external, power, alarm, ":00000000 0 0\r"} << true
                               << time + R"("t_int":24.5,"t_ext":20.01,"power":40,"setpoint":25,)"
                                         R"("ready":false,"alarm":"000000"})";
    QTest::newRow("readiness undetermined")
        << QList<QByteArray>{internal, external, power, alarm, ":00000000 3\r"} << true
        << time + R"("t_int":24.5,"t_ext":20.01,"power":40,"setpoint":25,"ready":null,"alarm":"000000"})";
    QTest::newRow("an alarm and a value not read")
        << QList<QByteArray>{":00000000 0\r", external, power, ":00000000 3\r", ready} << true
        << time + R"("t_int":null,"t_ext":20.01,"power":40,"setpoint":25,"ready":true,"alarm":null})";
    QTest::newRow("a bath that is off")
        << QList<QByteArray>{":00000000 6\r", ":00000000 6\r", ":00000000 6\r", ":00000000 6\r", ":00000000 6\r"}
        << true << time + R"("t_int":null,"t_ext":null,"power":null,"setpoint":25,"ready":null,"alarm":null})";
    QTest::newRow("the setpoint not read yet")
        << QList<QByteArray>{internal, external, power, alarm, ready} << false
        << time + R"("t_int":24.5,"t_ext":20.01,"power":40,"setpoint":null,"ready":true,"alarm":"000000"})";
}

void TestMqttPublisher::readingsOfAPollCycle()
{
    // The answers are fed in the order the cycle asks: internal, external, power, alarm,
    // readiness.
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, setpointRead);
    QFETCH(QByteArray, json);

    const QString prefix = UniquePrefix();
    // Subscribed before the publisher exists, so no message of this test is missed.
    TestSubscriber subscriber(broker.plainPort());
    QVERIFY(subscriber.subscribe(prefix + QStringLiteral("/#")));

    LinkFixture fx;
    TMqttPublisher publisher(SettingsFor(broker.port(), prefix));
    tune(publisher);
    // Following the link makes the publisher take its bath name from the selected bath, which the
    // fixture's first device gives as "B-0001".
    publisher.Follow(fx.link);
    QVERIFY(fx.start());
    QCOMPARE(publisher.Bath(), QStringLiteral("B-0001"));
    // The setpoint of 25 in the expected JSON comes from the selection answers, not from the five
    // cycle answers.
    if (setpointRead)
        QVERIFY(fx.answerSelection());
    else
        fx.link.DropRequests(); // the setpoint asked for on selection never comes

    // The timer must be running for the handler to take effect; calling the handler directly
    // starts exactly one cycle without waiting for the timer.
    LinkTimer(fx.link, "DataTimer")->start();
    fx.link.DataTimerTimer();
    for (const QByteArray& line : answers)
        fx.answerDirect(line);
    // Exactly one completed cycle, so exactly one reading is expected on the topic.
    QCOMPARE(fx.cycles.size(), 1);

    const QString topic = prefix + QStringLiteral("/B-0001/reading");
    QCOMPARE(publisher.ReadingTopic(), topic);
    // Delivery goes through the broker asynchronously, hence a polling compare rather than a
    // direct one.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(topic).size(), 1, kWaitMs);
    QCOMPARE(subscriber.payloads(topic).front(), json);
    // Pending drops to zero only once the broker has taken the reading, so the queue is empty
    // after delivery.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Pending(), 0, kWaitMs);
}

void TestMqttPublisher::statusIsRetainedOnlineThenOfflineOnStop()
{
    const QString prefix = UniquePrefix();
    const QString status = prefix + QStringLiteral("/S1/status");
    const QString reading = prefix + QStringLiteral("/S1/reading");
    TestSubscriber watcher(broker.plainPort());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));

    // Held in a unique_ptr so the test can destroy the publisher midway, which is the normal stop
    // being checked.
    auto publisher = std::make_unique<TMqttPublisher>(SettingsFor(broker.port(), prefix));
    tune(*publisher);
    QSignalSpy reachable(publisher.get(), &TMqttPublisher::reachable);
    publisher->SetBath(QStringLiteral("S1"));
    QCOMPARE(publisher->StatusTopic(), status);
    // The subscriber sees "online" only after the publisher has connected, so reachable is awaited
    // first.
    QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(status), QList<QByteArray>{"online"}, kWaitMs);

    // Whoever subscribes later learns it from the retained message.
    {
        // Subscribes after "online" was sent, so it can only get it as a retained message; the
        // block closes this client before the stop.
        TestSubscriber late(broker.plainPort());
        QVERIFY(late.subscribe(status));
        QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 1, kWaitMs);
        QCOMPARE(late.messages().front().payload, QByteArray("online"));
        QVERIFY(late.messages().front().retained);
    }

    // A normal stop sends what is queued, then "offline".
    for (int n = 1; n <= 30; ++n)
        publisher->PublishCycle(Numbered(n));
    // Destroying the publisher with 30 readings queued must send them all, in order, before
    // "offline".
    publisher.reset();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(status), (QList<QByteArray>{"online", "offline"}), kWaitMs);
    QCOMPARE(Numbers(watcher.payloads(reading)), Range(1, 30));
    // "offline" must be the very last message, after every queued reading.
    QCOMPARE(watcher.messages().last().topic, status);

    // A fresh subscriber after the stop gets "offline" retained, replacing the earlier "online".
    TestSubscriber later(broker.plainPort());
    QVERIFY(later.subscribe(status));
    QTRY_COMPARE_WITH_TIMEOUT(later.messages().size(), 1, kWaitMs);
    QCOMPARE(later.messages().front().payload, QByteArray("offline"));
    QVERIFY(later.messages().front().retained);
}

void TestMqttPublisher::eachBathHasItsOwnStatus()
{
    const QString prefix = UniquePrefix();
    // Builds prefix/bath/leaf, e.g. "test3/B-0001/status".
    const auto topic = [&prefix](const char* bath, const char* leaf) {
        return prefix + u'/' + QLatin1String(bath) + u'/' + QLatin1String(leaf);
    };
    TestSubscriber watcher(broker.plainPort());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));

    LinkFixture fx;
    TMqttPublisher publisher(SettingsFor(broker.port(), prefix));
    tune(publisher);
    publisher.Follow(fx.link);
    QVERIFY(fx.start());
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic("B-0001", "status")), QList<QByteArray>{"online"}, kWaitMs);

    // Another bath is selected: the first goes offline, the new one comes online.
    FakeHidPlatform::Traits traits;
    // The serial "B/0002" becomes the bath name "B_0002", so a slash in a serial never adds a
    // level to the topic.
    traits.id = QStringLiteral("bath-2");
    traits.serial = QStringLiteral("B/0002");
    FakeHidPlatform::Device& second = fx.fake.plug(traits);
    // Waits until both devices are listed before choosing one.
    QTRY_COMPARE_WITH_TIMEOUT(fx.link.Baths().size(), size_t(2), kWaitMs);
    // The position of the new bath in Baths() is found by serial rather than assumed, since the
    // list order is not fixed by the test.
    int index = 0;
    for (const TBathInfo& bath : fx.link.Baths()) {
        if (bath.Serial == traits.serial)
            break;
        ++index;
    }
    fx.link.SelectBath(index);
    QCOMPARE(publisher.Bath(), QStringLiteral("B_0002"));
    // Switching baths sends "offline" for the old bath and "online" for the new one.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic("B-0001", "status")), (QList<QByteArray>{"online", "offline"}),
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic("B_0002", "status")), QList<QByteArray>{"online"}, kWaitMs);
    // A reading after the switch goes only under the new bath's topic.
    publisher.PublishCycle(Numbered(7));
    QTRY_COMPARE_WITH_TIMEOUT(Numbers(watcher.payloads(topic("B_0002", "reading"))), QList<int>{7}, kWaitMs);

    // Without a bath nothing is published.
    fx.fake.unplug(second);
    fx.fake.unplug(*fx.bath);
    QTRY_VERIFY_WITH_TIMEOUT(!fx.link.Selected(), kWaitMs);
    QVERIFY(publisher.Bath().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic("B_0002", "status")), (QList<QByteArray>{"online", "offline"}),
                              kWaitMs);
    // Without a bath a reading is not queued at all, so Pending stays 0, and the publisher leaves
    // the broker.
    publisher.PublishCycle(Numbered(8));
    QCOMPARE(publisher.Pending(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.IsConnected(), kWaitMs);
}

void TestMqttPublisher::theLastWillTellsOfAKilledPublisher()
{
    const QString prefix = UniquePrefix();
    const QString status = prefix + QStringLiteral("/W1/status");
    TestSubscriber watcher(broker.plainPort());
    QVERIFY(watcher.subscribe(status));

    // The child is a separate program whose path the build supplies; it gets port, bath name and
    // prefix and prints "reachable" once connected.
    QProcess child;
    child.start(QStringLiteral(QUINTARA_MQTT_CHILD), {QString::number(broker.port()), QStringLiteral("W1"), prefix});
    QVERIFY2(child.waitForStarted(kWaitMs), qPrintable(child.errorString()));
    QByteArray output;
    // readAllStandardOutput returns only new bytes, so the output is collected across polls until
    // "reachable" appears.
    QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("reachable"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(status), QList<QByteArray>{"online"}, kWaitMs);

    // The child gets no chance to send "offline" itself, so the "offline" that follows can only be
    // the will registered at connection.
    child.kill(); // SIGKILL: no goodbye, the broker publishes the will
    QVERIFY(child.waitForFinished(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(status), (QList<QByteArray>{"online", "offline"}), kWaitMs);

    TestSubscriber later(broker.plainPort());
    QVERIFY(later.subscribe(status));
    // The will is retained as well, so a later subscriber learns "offline".
    QTRY_COMPARE_WITH_TIMEOUT(later.messages().size(), 1, kWaitMs);
    QCOMPARE(later.messages().front().payload, QByteArray("offline"));
    QVERIFY(later.messages().front().retained);
}

void TestMqttPublisher::loginAndTls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // Login against the password broker with the right user and password.
    QTest::newRow("login") << "password" << TestBroker::kUser << TestBroker::kPassword;
    // TLS with no login, trusting the certificate authority of the TLS broker.
    QTest::newRow("TLS with the broker's authority") << "tls" << "" << "";
}

void TestMqttPublisher::loginAndTls()
{
    QFETCH(QString, kind);
    TestBroker& server = *brokerOf(kind);
    const QString prefix = UniquePrefix();
    // The subscriber uses the server's plain port, so it reads the messages without logging in or
    // using TLS.
    TestSubscriber subscriber(server.plainPort());
    QVERIFY(subscriber.subscribe(prefix + QStringLiteral("/#")));

    TMqttSettings settings = SettingsFor(server.port(), prefix);
    QFETCH(QString, user);
    QFETCH(QString, password);
    settings.User = user;
    settings.Password = password;
    // TLS is asked for only for the "tls" row, with that broker's own authority.
    settings.Tls = kind == QLatin1String("tls");
    if (settings.Tls)
        settings.CAFile = server.caFile();
    TMqttPublisher publisher(settings);
    tune(publisher);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    publisher.SetBath(QStringLiteral("L1"));
    publisher.PublishCycle(Numbered(1));
    QTRY_COMPARE_WITH_TIMEOUT(Numbers(subscriber.payloads(prefix + QStringLiteral("/L1/reading"))), QList<int>{1},
                              kWaitMs);
    QCOMPARE(subscriber.payloads(prefix + QStringLiteral("/L1/status")), QList<QByteArray>{"online"});
    // The reason is printed only when the list is not empty, so first() is never called on an
    // empty spy.
    QVERIFY2(unreachable.isEmpty(), unreachable.isEmpty() ? "" : qPrintable(unreachable.first().first().toString()));
}

void TestMqttPublisher::nothingFromTheBrokerReachesTheBath()
{
    const QString prefix = UniquePrefix();
    LinkFixture fx;
    TMqttPublisher publisher(SettingsFor(broker.port(), prefix));
    tune(publisher);
    publisher.Follow(fx.link);
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    // The publisher must be connected, or the check below would pass merely because nothing was
    // received.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.IsConnected(), kWaitMs);

    // Commands on the bath's topics: the broker has taken and routed each
    // once publish returns, and nothing subscribes for the bath.
    TestSubscriber other(broker.plainPort());
    const QString bath = prefix + QStringLiteral("/B-0001/");
    // Five leaves, including the publisher's own reading and status topics, each carrying a line
    // shaped like a bath command.
    for (const char* leaf : {"reading", "status", "setpoint", "command", "set"})
        QVERIFY(other.publish(bath + QLatin1String(leaf), ":00000000 set.val wr 80.0\r"));
    // One pass of the event loop delivers anything that had arrived; nothing may turn into a
    // command or a pending request on the link.
    QCoreApplication::processEvents();
    QVERIFY(fx.commands().isEmpty());
    QVERIFY(fx.link.PendingRequests().empty());
    QVERIFY(publisher.IsConnected());
}

// ---- While the broker is away ----

void TestMqttPublisher::readingsWaitWhileTheBrokerIsAway()
{
    // A broker of its own, so stopping it leaves the shared ones running.
    TestBroker own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    const QString prefix = UniquePrefix();
    const QString reading = prefix + QStringLiteral("/Q1/reading");
    // Its session outlives the broker's restart: it gets what was published meanwhile.
    TestSubscriber subscriber(own.plainPort(), QStringLiteral("keeper-%1").arg(prefix));
    QVERIFY(subscriber.subscribe(reading));

    TMqttPublisher publisher(SettingsFor(own.port(), prefix));
    tune(publisher);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    QSignalSpy dropped(&publisher, &TMqttPublisher::messagesDropped);
    publisher.SetBath(QStringLiteral("Q1"));
    for (int n = 1; n <= 3; ++n)
        publisher.PublishCycle(Numbered(n));
    QTRY_COMPARE_WITH_TIMEOUT(Numbers(subscriber.payloads(reading)), Range(1, 3), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Pending(), 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 1, kWaitMs); // told from the network thread
    // Once the broker has answered this, it has the subscriber's acknowledgements
    // before it too, and sends nothing to it again after the restart.
    QVERIFY(subscriber.publish(prefix + QStringLiteral("/sync"), "sync"));

    QVERIFY(own.stop());
    // Waits for the publisher to notice the broker is gone before queuing, so the readings are
    // held rather than sent.
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.IsConnected(), kWaitMs);
    // More than go out at once when the broker is back.
    for (int n = 4; n <= 60; ++n)
        publisher.PublishCycle(Numbered(n));
    // Readings 4 to 60 are 57, all held in the queue.
    QCOMPARE(publisher.Pending(), 57);
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);
    QCOMPARE(unreachable.first().first().toString(), Unreachable(own.port(), qt_error_string(ECONNREFUSED)));
    // At least two more connection attempts fail without a second unreachable signal: one outage
    // is told once.
    const int attempts = publisher.ConnectAttempts();
    QTRY_VERIFY_WITH_TIMEOUT(publisher.ConnectAttempts() >= attempts + 2, kWaitMs);
    QCOMPARE(unreachable.count(), 1);

    QVERIFY2(own.start(), qPrintable(own.error()));
    // The second reachable comes after the broker's restart; the first was at the start.
    QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 2, kWaitMs);
    // Every reading, queued or not, arrives exactly once and in order.
    QTRY_COMPARE_WITH_TIMEOUT(Numbers(subscriber.payloads(reading)), Range(1, 60), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Pending(), 0, kWaitMs);
    QVERIFY(dropped.isEmpty());
}

void TestMqttPublisher::aFullQueueDropsTheOldestAndTellsHowMany()
{
    TestBroker own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    const QString prefix = UniquePrefix();
    const QString reading = prefix + QStringLiteral("/Q2/reading");
    // Subscribed while the broker is up, so its session survives the stop and receives what is
    // published after the restart.
    TestSubscriber subscriber(own.plainPort(), QStringLiteral("keeper-%1").arg(prefix));
    QVERIFY(subscriber.subscribe(reading));
    QVERIFY(own.stop());

    TMqttPublisher publisher(SettingsFor(own.port(), prefix));
    tune(publisher);
    // A capacity of 5 with 8 readings made means the 3 oldest must go.
    publisher.SetQueueCapacity(5);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    QSignalSpy dropped(&publisher, &TMqttPublisher::messagesDropped);
    publisher.SetBath(QStringLiteral("Q2"));
    // The outage is confirmed first, so all eight readings are published while the broker is away.
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);
    for (int n = 1; n <= 8; ++n)
        publisher.PublishCycle(Numbered(n));
    QCOMPARE(publisher.Pending(), 5);
    // Told once the broker is back, not while it is away.
    QVERIFY(dropped.isEmpty());

    QVERIFY2(own.start(), qPrintable(own.error()));
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, kWaitMs);
    // 8 made minus 5 kept gives 3 dropped, told in a single signal.
    QCOMPARE(dropped.first().first().toLongLong(), 3);
    // Reachable once something is acknowledged, which may come after the count.
    QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 1, kWaitMs);
    // Readings 1 to 3 were dropped, so only 4 to 8 arrive.
    QTRY_COMPARE_WITH_TIMEOUT(Numbers(subscriber.payloads(reading)), Range(4, 8), kWaitMs);
    QCOMPARE(dropped.count(), 1);
}

void TestMqttPublisher::anUnreachableBrokerIsToldOncePerOutage_data()
{
    QTest::addColumn<QString>("kind"); // "none": nothing listens; "silent": nothing answers
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("caFile"); // "ca", "other", "missing" (TLS), or none
    QTest::addColumn<QString>("reason"); // what the text ends in; "…" at its end: begins with

    QTest::newRow("nothing listens on the port") << "none" << "" << "" << "" << qt_error_string(ECONNREFUSED);
    QTest::newRow("a broker that never answers") << "silent" << "" << "" << "" << qt_error_string(ETIMEDOUT);
    // The library's own text for the refusal code, so the expected reason matches what
    // libmosquitto reports.
    const QString notAuthorised = QString::fromUtf8(mosquitto_connack_string(5));
    QTest::newRow("a wrong password") << "password" << TestBroker::kUser << "wrong" << "" << notAuthorised;
    QTest::newRow("no login") << "password" << "" << "" << "" << notAuthorised;
    QTest::newRow("an unknown user") << "password" << "intruder" << TestBroker::kPassword << "" << notAuthorised;
    // The TLS error text is followed by details that vary, so only its start is compared.
    QTest::newRow("TLS: another authority") << "tls" << "" << "" << "other"
                                            << QString::fromUtf8(mosquitto_strerror(MOSQ_ERR_TLS)) + u'…';
    // Left empty here: the expected reason names the CA file path, which is built in the test
    // body.
    QTest::newRow("TLS: the CA file is missing") << "tls" << "" << "" << "missing" << "";
}

void TestMqttPublisher::anUnreachableBrokerIsToldOncePerOutage()
{
    QFETCH(QString, kind);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, caFile);
    QFETCH(QString, reason);

    // Created for every row but used only by "silent"; its port is what a broker that never
    // answers looks like.
    SilentPort silent;
    quint16 port = 0;
    if (kind == QLatin1String("none"))
        port = FreePort();
    else if (kind == QLatin1String("silent"))
        port = silent.port();
    else
        port = brokerOf(kind)->port();
    // A port of zero would mean no listener or free port could be had, and the test could not mean
    // what it says.
    QVERIFY(port != 0);

    TMqttSettings settings = SettingsFor(port, UniquePrefix());
    settings.User = user;
    settings.Password = password;
    // TLS is on whenever a CA file kind is given, including the missing one.
    settings.Tls = !caFile.isEmpty();
    if (caFile == QLatin1String("ca"))
        settings.CAFile = tlsBroker.caFile();
    else if (caFile == QLatin1String("other"))
        settings.CAFile = tlsBroker.otherCaFile();
    else if (caFile == QLatin1String("missing"))
        settings.CAFile = tlsBroker.caFile() + QStringLiteral(".missing");
    // For a missing CA file the reason is the path followed by the system's text for a file not
    // found.
    if (caFile == QLatin1String("missing"))
        reason = settings.CAFile + QStringLiteral(": ") + qt_error_string(ENOENT);

    TMqttPublisher publisher(settings);
    // Short pauses and a 300 ms connect timeout let four attempts happen well within the wait,
    // even against the silent port.
    publisher.SetReconnectDelays(20, 50);
    publisher.SetConnectTimeout(300);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    publisher.SetBath(QStringLiteral("U1"));
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);
    const QString text = unreachable.first().first().toString();
    // chopped(1) removes the trailing ellipsis, leaving the start the text must begin with.
    if (reason.endsWith(u'…'))
        QVERIFY2(text.startsWith(Unreachable(port, reason.chopped(1))), qPrintable(text));
    else
        QCOMPARE(text, Unreachable(port, reason));

    // Trying again and again is still the same outage.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.ConnectAttempts() >= 4, kWaitMs);
    QCOMPARE(unreachable.count(), 1);
    QVERIFY(reachable.isEmpty());
    QVERIFY(!publisher.IsConnected());
}

void TestMqttPublisher::pollCyclesGoOnWithoutTheBroker()
{
    LinkFixture fx;
    // Nothing listens on this port, so the broker is unreachable for the whole test.
    const quint16 port = FreePort();
    TMqttPublisher publisher(SettingsFor(port, UniquePrefix()));
    tune(publisher);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    publisher.Follow(fx.link);
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);

    LinkTimer(fx.link, "DataTimer")->start();
    for (int cycle = 1; cycle <= 3; ++cycle) {
        // Each cycle is started one poll period later on the test clock.
        testNow = testNow.addMSecs(fx.link.PollTime());
        fx.link.DataTimerTimer();
        QVERIFY(fx.answerOutstanding());
        QCOMPARE(fx.cycles.size(), cycle);
        // Each cycle queues one reading: after the third cycle, three are pending.
        QCOMPARE(publisher.Pending(), cycle);
    }
    // The broker's absence must not surface as an error of the link.
    QVERIFY(fx.errors.isEmpty());
}

// ---- A broker that misbehaves ----

void TestMqttPublisher::aBrokerThatAcknowledgesNothingIsLeftAndWhatItHeldIsTold()
{
    FakeBroker fake(FakeBroker::Kind::NeverAcknowledges);
    QVERIFY(fake.port() != 0);
    TMqttPublisher publisher(SettingsFor(fake.port(), UniquePrefix()));
    tune(publisher);
    // A connection with nothing acknowledged for 1 s is given up, so the test runs in seconds.
    publisher.SetAckStallTime(1000);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    QSignalSpy notDelivered(&publisher, &TMqttPublisher::notDelivered);
    publisher.SetBath(QStringLiteral("N1"));
    for (int n = 1; n <= 50; ++n)
        publisher.PublishCycle(Numbered(n));
    // All 50 readings are queued before any connection is made.
    QCOMPARE(publisher.Pending(), 50);

    // Each connection takes what libmosquitto may hold at most, and is left
    // when nothing of it is acknowledged; those readings are lost and told.
    QTRY_VERIFY_WITH_TIMEOUT(fake.connections().size() >= 4, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Pending(), 0, kWaitMs);
    // Three connections carried readings: 20, 20 and 10, which the loop below sums to 50.
    QTRY_COMPARE_WITH_TIMEOUT(notDelivered.count(), 3, kWaitMs);
    const QString broker = QStringLiteral("127.0.0.1:%1").arg(fake.port());
    qint64 lost = 0;
    for (const QList<QVariant>& told : notDelivered) {
        lost += told.at(0).toLongLong();
        // Each signal carries the count lost with one connection and a text naming that count and
        // the broker.
        QCOMPARE(told.at(1).toString(),
                 QStringLiteral("%1 readings were not delivered to MQTT broker %2").arg(told.at(0).toLongLong()).arg(broker));
    }
    QCOMPARE(lost, 50);
    // Each connection brought its status, the alarm list and at most the
    // in-flight window of readings; a reading left with a connection is never
    // sent again, and nothing is held back for a later one.
    const std::vector<QList<QByteArray>> sessions = fake.readings();
    // The readings are taken in order, 20 per connection: 1 to 20, 21 to 40, then the remaining 41
    // to 50.
    QCOMPARE(Numbers(sessions.at(0)), Range(1, 20));
    QCOMPARE(Numbers(sessions.at(1)), Range(21, 40));
    QCOMPARE(Numbers(sessions.at(2)), Range(41, 50));
    // Connections after the third get no readings, since every reading was already lost with an
    // earlier one.
    for (size_t i = 3; i < sessions.size(); ++i)
        QVERIFY(sessions.at(i).isEmpty());
    // No connection gets more than 22 publishes: 20 readings plus the status and the alarm list.
    for (const int messages : fake.publishes())
        QVERIFY2(messages <= 22, qPrintable(QString::number(messages)));

    // All connections to this broker are one outage, told once, with the stall as its reason.
    QCOMPARE(unreachable.count(), 1);
    QCOMPARE(unreachable.first().first().toString(),
             Unreachable(fake.port(), QStringLiteral("nothing was acknowledged for 1 s")));
    QVERIFY(reachable.isEmpty());
}

void TestMqttPublisher::aBrokerThatDropsTheConnectionIsCalledAfterGrowingPauses_data()
{
    QTest::addColumn<int>("kind");
    // Kinds are passed as int, the value type of the data column, and cast back in the test.
    QTest::newRow("it closes the connection it accepted") << int(FakeBroker::Kind::DropsAtOnce);
    QTest::newRow("it sends garbage") << int(FakeBroker::Kind::SendsGarbage);
}

void TestMqttPublisher::aBrokerThatDropsTheConnectionIsCalledAfterGrowingPauses()
{
    QFETCH(int, kind);
    FakeBroker fake{FakeBroker::Kind(kind)};
    QVERIFY(fake.port() != 0);
    TMqttPublisher publisher(SettingsFor(fake.port(), UniquePrefix()));
    // Pauses from 50 ms to 800 ms make at least seven connections fit in the wait.
    publisher.SetReconnectDelays(50, 800);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    publisher.SetBath(QStringLiteral("D1"));
    for (int n = 1; n <= 5; ++n)
        publisher.PublishCycle(Numbered(n));

    // The pause doubles from 50 ms up to 800 ms, as after a refused connection.
    QTRY_VERIFY_WITH_TIMEOUT(fake.connections().size() >= 7, kWaitMs);
    const auto times = fake.connections();
    for (size_t i = 1; i < times.size(); ++i) {
        const qint64 gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
        // The pause before connection i+1 is 50 ms shifted left i-1 times, capped at 800: 50, 100,
        // 200, 400, 800, 800 for i from 1 to 6.
        const qint64 pause = std::min<qint64>(50 << (i - 1), 800);
        // A tenth of slack absorbs timer jitter; a gap shorter than that means the pause did not
        // grow.
        QVERIFY2(gap >= pause * 9 / 10, qPrintable(QStringLiteral("connection %1 came %2 ms after the one before")
                                                      .arg(i + 1)
                                                      .arg(gap)));
    }
    // Told once; the readings wait, and no more than were made.
    QCOMPARE(unreachable.count(), 1);
    // The reason depends on how the connection broke, so only the text up to the reason is fixed.
    QVERIFY2(unreachable.first().first().toString().startsWith(Unreachable(fake.port(), QString())),
             qPrintable(unreachable.first().first().toString()));
    QVERIFY(reachable.isEmpty());
    // The five readings are neither sent nor duplicated nor dropped while the broker keeps
    // failing.
    QCOMPARE(publisher.Pending(), 5);
}

void TestMqttPublisher::aBrokerThatSendsAnOversizedPacketIsLeftBeforeItFillsMemory()
{
    FakeBroker fake(FakeBroker::Kind::SendsOversized);
    QVERIFY(fake.port() != 0);
    // Resident memory before connecting, the base against which growth is measured.
    const qint64 before = ResidentBytes();
    qint64 most = before;
    TMqttPublisher publisher(SettingsFor(fake.port(), UniquePrefix()));
    tune(publisher);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy notDelivered(&publisher, &TMqttPublisher::notDelivered);
    publisher.SetBath(QStringLiteral("O1"));
    publisher.PublishCycle(Numbered(1));

    // Memory is sampled on every poll so the peak is caught; oversizedTaken stays negative until
    // the fake broker knows how much of its packet was read.
    QVERIFY(QTest::qWaitFor(
        [&] {
            most = std::max(most, ResidentBytes());
            return fake.oversizedTaken() >= 0;
        },
        30000));
    // What the kernel's buffers hold besides: some megabytes of the 200.
    constexpr qint64 kMiB = 1024 * 1024;
    // Under 32 MiB taken means the publisher stopped reading well before the whole packet.
    QVERIFY2(fake.oversizedTaken() < 32 * kMiB,
             qPrintable(QStringLiteral("%1 MiB taken").arg(fake.oversizedTaken() / kMiB)));
    // The resident peak grew by less than 64 MiB, so the packet was not buffered in memory.
    QVERIFY2(most - before < 64 * kMiB, qPrintable(QStringLiteral("%1 MiB more resident").arg((most - before) / kMiB)));
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);
    const QString text = unreachable.first().first().toString();
    // The reason gives the size the broker announced in bytes.
    QVERIFY2(text.startsWith(Unreachable(fake.port(), QStringLiteral("it sent "))) &&
                 text.endsWith(QStringLiteral(" bytes, more than a publisher is ever sent")),
             qPrintable(text));
    // The reading libmosquitto held went with the connection, and is told.
    QTRY_COMPARE_WITH_TIMEOUT(notDelivered.count(), 1, kWaitMs);
    // One reading was held by the library when the connection was left, and it is counted as not
    // delivered, not queued again.
    QCOMPARE(notDelivered.first().first().toLongLong(), 1);
    QCOMPARE(publisher.Pending(), 0);
}

void TestMqttPublisher::aBrokerBackAfterAnOutageIsSaidOnce()
{
    TestBroker own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    // Started and stopped at once, so its port is known and nothing listens there.
    QVERIFY(own.stop());
    TMqttPublisher publisher(SettingsFor(own.port(), UniquePrefix()));
    tune(publisher);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    QSignalSpy again(&publisher, &TMqttPublisher::reachableAgain);
    publisher.SetBath(QStringLiteral("R1"));
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);
    QVERIFY(reachable.isEmpty());

    QVERIFY2(own.start(), qPrintable(own.error()));
    // After an outage the first successful connection also says the broker is back, once.
    QTRY_COMPARE_WITH_TIMEOUT(again.count(), 1, kWaitMs);
    QCOMPARE(again.first().first().toString(),
             QStringLiteral("MQTT broker 127.0.0.1:%1 is reachable again").arg(own.port()));
    // reachable still fires once alongside reachableAgain.
    QCOMPARE(reachable.count(), 1);

    // A broker that was never away is not said to be back.
    TMqttPublisher steady(SettingsFor(own.port(), UniquePrefix()));
    tune(steady);
    QSignalSpy steadyReachable(&steady, &TMqttPublisher::reachable);
    QSignalSpy steadyAgain(&steady, &TMqttPublisher::reachableAgain);
    steady.SetBath(QStringLiteral("R2"));
    QTRY_COMPARE_WITH_TIMEOUT(steadyReachable.count(), 1, kWaitMs);
    QVERIFY(steadyAgain.isEmpty());
    // The first publisher says nothing more, since its connection was not lost again.
    QCOMPARE(again.count(), 1);
}

// Runs the case under a QCoreApplication, with no GUI, which the event-driven publisher needs for
// its signals and timers.
QTEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
