// The alarms on a real mosquitto broker started by the test: the retained
// list, the events in order with the readings, what waits while the broker is
// away and what a full queue gives up first.

#include "Broker.h"

#include "alarm/Alarm.h"
#include "core/Clock.h"
#include "link/BathLink.h"
#include "mqtt/MqttMessage.h"
#include "mqtt/MqttPublisher.h"

#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <chrono>
#include <ctime>
#include <memory>

namespace {

// Time-out of each QTRY wait; the tests that restart a broker need several seconds for it.
constexpr int kWaitMs = 15000;

// The time the code under test reads once init installs the clock; tests move it by hand, as
// addSecs(5) does for the second alarm.
QDateTime testNow;

TMqttSettings SettingsFor(quint16 port, const QString& prefix)
{
    TMqttSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = port;
    settings.Prefix = prefix;
    return settings;
}

// Each test gets its own prefix ("alarm1", "alarm2", …), so retained messages and sessions left on
// the shared broker by one test match none of a later test's subscriptions.
QString UniquePrefix()
{
    static int count = 0;
    return QStringLiteral("alarm%1").arg(++count);
}

// Every alarm is on bath A1 and raised at the current test time, so two built at the same moment
// differ only in text and kind.
TAlarm Alarm(const QString& text, TAlarmKind kind = TAlarmKind::OutOfBand)
{
    TAlarm alarm;
    alarm.kind = kind;
    alarm.bath = QStringLiteral("A1");
    alarm.text = text;
    alarm.raisedAt = Now();
    return alarm;
}

// An event stamped with the current test time.
TAlarmEvent Event(TAlarmChange change, const QString& text)
{
    return TAlarmEvent{change, Alarm(text), Now()};
}

// A poll cycle numbered by its internal temperature.
TPollReadings Numbered(int number)
{
    TPollReadings readings;
    // Only the internal temperature is set; Sequence reads it back as "t_int".
    readings.values[SeriesIndex(TSeries::Internal)] = number;
    return readings;
}

// The readings and events a subscriber got, in order, written short: a
// reading as "r<number>", an event as its text.
QStringList Sequence(const TestSubscriber& subscriber)
{
    QStringList sequence;
    for (const TestSubscriber::Message& message : subscriber.messages()) {
        // Topics other than reading and event are skipped; a reading without t_int shows as "r-1".
        const QJsonObject object = QJsonDocument::fromJson(message.payload).object();
        if (message.topic.endsWith(QLatin1String("/reading")))
            sequence << QStringLiteral("r%1").arg(object.value(QStringLiteral("t_int")).toInt(-1));
        else if (message.topic.endsWith(QLatin1String("/event")))
            sequence << object.value(QStringLiteral("text")).toString();
    }
    return sequence;
}

// Publishes a script as Sequence writes it: "r<n>" a reading, anything else
// an event raised with that text.
void Play(TMqttPublisher& publisher, const QStringList& script)
{
    for (const QString& step : script) {
        // E.g. "r12" publishes a cycle with internal temperature 12, "E7" raises an event with the
        // text "E7".
        if (step.startsWith(u'r'))
            publisher.PublishCycle(Numbered(step.mid(1).toInt()));
        else
            publisher.PublishEvent(Event(TAlarmChange::Raised, step));
    }
}

} // namespace

class TestMqttAlarm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theListIsRetainedAndALateSubscriberGetsTheLatest();
    void aListLeftByAnEarlierRunIsReplacedAtStart();
    void eventsGoInOrderWithTheReadingsAtQos1();
    void anEventWithoutASelectedBathGoesUnderItsBath();

    void eventsWaitWhileTheBrokerIsAwayAndTheListIsSentOnce();
    void aFullQueueDropsReadingsBeforeEvents_data();
    void aFullQueueDropsReadingsBeforeEvents();
    void eventsABrokerNeverAcknowledgedGoAgain();
    void theBrokersStateIsToldForTheAlarmEngine();

private:
    // Every publisher in these tests gets the same reconnect delays before it starts.
    static void tune(TMqttPublisher& publisher) { publisher.SetReconnectDelays(50, 400); }

    // Shared by the tests that never stop a broker; tests that stop one start their own
    // TestBroker.
    TestBroker broker;
};

void TestMqttAlarm::initTestCase()
{
    // TZ is set before tzset so every local time conversion in the process uses one fixed zone,
    // whatever the machine's.
    qputenv("TZ", "MSK-3");
    ::tzset();
    // A failure here stops the whole test case, with the broker's error as the message.
    QVERIFY2(broker.start(), qPrintable(broker.error()));
}

void TestMqttAlarm::init()
{
    // Each test starts at the same fixed time.
    testNow = QDateTime(QDate(2026, 12, 11), QTime(14, 3, 22));
    SetClockForTesting([] { return testNow; });
}

void TestMqttAlarm::cleanup()
{
    SetClockForTesting({});
}

void TestMqttAlarm::theListIsRetainedAndALateSubscriberGetsTheLatest()
{
    const QString prefix = UniquePrefix();
    const QString topic = prefix + QStringLiteral("/A1/alarm");
    TestSubscriber watcher(broker.plainPort());
    // Subscribed before the publisher exists, so it also sees the first empty list.
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));

    TMqttPublisher publisher(SettingsFor(broker.port(), prefix));
    tune(publisher);
    publisher.SetBath(QStringLiteral("A1"));
    // The topic is prefix, bath and "alarm".
    QCOMPARE(publisher.AlarmTopic(), topic);
    // The bath known, an empty list comes first.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic), QList<QByteArray>{"[]"}, kWaitMs);

    const TAlarm first = Alarm(QStringLiteral("first"));
    testNow = testNow.addSecs(5);
    TAlarm second = Alarm(QStringLiteral("second"), TAlarmKind::BathOff);
    second.acknowledged = true;
    // Two lists back to back: both must arrive, in order, not only the last.
    publisher.PublishAlarms({first});
    publisher.PublishAlarms({first, second});
    // Each change in turn, none lost while one was unacknowledged.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic),
                              (QList<QByteArray>{"[]", AlarmListJson({first}), AlarmListJson({first, second})}),
                              kWaitMs);
    // Every alarm-list message arrived at QoS 1.
    for (const TestSubscriber::Message& message : watcher.messages())
        if (message.topic == topic)
            QCOMPARE(message.qos, 1);

    {
        // Scoped so this subscriber disconnects before the list is cleared; as a late subscriber
        // it gets only the retained list.
        TestSubscriber late(broker.plainPort());
        QVERIFY(late.subscribe(topic));
        QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 1, kWaitMs);
        QCOMPARE(late.messages().front().payload, AlarmListJson({first, second}));
        QVERIFY(late.messages().front().retained);
    }

    // The last one cleared: an empty list stands.
    publisher.PublishAlarms({});
    // Four lists: "[]", the two lists, then "[]" again.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic).size(), 4, kWaitMs);
    QCOMPARE(watcher.payloads(topic).last(), QByteArray("[]"));
    TestSubscriber later(broker.plainPort());
    QVERIFY(later.subscribe(topic));
    QTRY_COMPARE_WITH_TIMEOUT(later.messages().size(), 1, kWaitMs);
    QCOMPARE(later.messages().front().payload, QByteArray("[]"));
    QVERIFY(later.messages().front().retained);
}

void TestMqttAlarm::aListLeftByAnEarlierRunIsReplacedAtStart()
{
    const QString prefix = UniquePrefix();
    const QString topic = prefix + QStringLiteral("/A2/alarm");
    {
        TMqttPublisher earlier(SettingsFor(broker.port(), prefix));
        tune(earlier);
        QSignalSpy reachable(&earlier, &TMqttPublisher::reachable);
        // Alarms given before a bath is set; they are sent once the bath is known.
        earlier.PublishAlarms({Alarm(QStringLiteral("left over"))});
        earlier.SetBath(QStringLiteral("A2"));
        // Reachable once; leaving the scope stops the publisher.
        QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 1, kWaitMs);
    } // stopped: what it sent is through
    {
        TestSubscriber late(broker.plainPort());
        QVERIFY(late.subscribe(topic));
        QTRY_COMPARE_WITH_TIMEOUT(late.payloads(topic),
                                  QList<QByteArray>{AlarmListJson({Alarm(QStringLiteral("left over"))})}, kWaitMs);
    }

    TMqttPublisher publisher(SettingsFor(broker.port(), prefix));
    tune(publisher);
    TestSubscriber watcher(broker.plainPort());
    QVERIFY(watcher.subscribe(topic));
    // Subscribed before SetBath, so the first message is the list left by the earlier publisher,
    // delivered retained.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages().size(), 1, kWaitMs); // the retained one
    publisher.SetBath(QStringLiteral("A2"));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic).size(), 2, kWaitMs);
    QCOMPARE(watcher.payloads(topic).last(), QByteArray("[]"));
    // The new "[]" came live, so the broker delivers it without the retained flag even though it
    // replaces the retained list.
    QVERIFY(!watcher.messages().last().retained);
}

void TestMqttAlarm::eventsGoInOrderWithTheReadingsAtQos1()
{
    const QString prefix = UniquePrefix();
    const QString topic = prefix + QStringLiteral("/A3/event");
    TestSubscriber watcher(broker.plainPort());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));

    TMqttPublisher publisher(SettingsFor(broker.port(), prefix));
    tune(publisher);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    publisher.SetBath(QStringLiteral("A3"));
    // Waiting for reachable keeps the connection time out of the measured delays.
    QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 1, kWaitMs);
    QCOMPARE(publisher.EventTopic(), topic);

    const TAlarm alarm = Alarm(QStringLiteral("25.9 °C"));
    const QList<TAlarmEvent> events{
        {TAlarmChange::Raised, alarm, alarm.raisedAt},
        {TAlarmChange::Acknowledged, alarm, alarm.raisedAt + 30 / kSecondsPerDay},
        {TAlarmChange::Cleared, alarm, alarm.raisedAt + 90 / kSecondsPerDay},
    };
    // How long each took from the call to the subscriber, told, not bounded.
    QList<std::chrono::steady_clock::time_point> sentAt;
    // r1 first, then each event followed by the next reading: Numbered(sentAt.size() + 1) gives 2,
    // 3 and 4.
    publisher.PublishCycle(Numbered(1));
    for (const TAlarmEvent& event : events) {
        sentAt << std::chrono::steady_clock::now();
        publisher.PublishEvent(event);
        publisher.PublishCycle(Numbered(sentAt.size() + 1));
    }
    QTRY_COMPARE_WITH_TIMEOUT(Sequence(watcher),
                              (QStringList{"r1", "25.9 °C", "r2", "25.9 °C", "r3", "25.9 °C", "r4"}), kWaitMs);
    QList<QByteArray> expected;
    for (const TAlarmEvent& event : events)
        expected << AlarmEventJson(event);
    QCOMPARE(watcher.payloads(topic), expected);
    qsizetype index = 0;
    for (const TestSubscriber::Message& message : watcher.messages()) {
        if (message.topic != topic)
            continue;
        QCOMPARE(message.qos, 1);
        QVERIFY(!message.retained);
        // index advances only on event messages, in the order their times were recorded in sentAt.
        const auto took = std::chrono::duration<double, std::milli>(message.at - sentAt.at(index++)).count();
        qInfo("event %lld: %.2f ms from PublishEvent to the subscriber", qint64(index), took);
    }
    // Once every message is acknowledged the queue is empty.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Pending(), 0, kWaitMs);
}

void TestMqttAlarm::anEventWithoutASelectedBathGoesUnderItsBath()
{
    const QString prefix = UniquePrefix();
    TestSubscriber watcher(broker.plainPort());
    // "+" matches any bath, so the events for B1 and B2 both arrive.
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/+/event")));

    TMqttPublisher publisher(SettingsFor(broker.port(), prefix));
    tune(publisher);
    // Before any bath: it waits for the first.
    publisher.PublishEvent(Event(TAlarmChange::Raised, QStringLiteral("before")));
    // Queued, not dropped, while no bath is set.
    QCOMPARE(publisher.Pending(), 1);
    QVERIFY(publisher.EventTopic().isEmpty());
    publisher.SetBath(QStringLiteral("B1"));
    const QString first = prefix + QStringLiteral("/B1/event");
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(first).size(), 1, kWaitMs);

    // The bath gone: the event concerns the one last published for, and
    // goes with the next connection.
    publisher.SetBath(QString());
    // Clearing the bath ends the connection.
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.IsConnected(), kWaitMs);
    publisher.PublishEvent(Event(TAlarmChange::Raised, QStringLiteral("gone")));
    // The event topic still names B1, the last bath published for.
    QCOMPARE(publisher.EventTopic(), first);
    QCOMPARE(publisher.Pending(), 1);
    // Selecting B2 connects again; the queued "gone" still goes to B1's topic.
    publisher.SetBath(QStringLiteral("B2"));
    QTRY_COMPARE_WITH_TIMEOUT(Sequence(watcher), (QStringList{"before", "gone"}), kWaitMs);
    QCOMPARE(watcher.payloads(first).size(), 2);
    QCOMPARE(publisher.EventTopic(), prefix + QStringLiteral("/B2/event"));
}

void TestMqttAlarm::eventsWaitWhileTheBrokerIsAwayAndTheListIsSentOnce()
{
    // An own broker, since this test stops it and the shared one must stay up.
    TestBroker own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    const QString prefix = UniquePrefix();
    const QString list = prefix + QStringLiteral("/Q1/alarm");
    // Its session outlives the broker's restart: it gets what was published meanwhile.
    TestSubscriber subscriber(own.plainPort(), QStringLiteral("keeper-%1").arg(prefix));
    QVERIFY(subscriber.subscribe(prefix + QStringLiteral("/#")));

    TMqttPublisher publisher(SettingsFor(own.port(), prefix));
    tune(publisher);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy reachable(&publisher, &TMqttPublisher::reachable);
    QSignalSpy dropped(&publisher, &TMqttPublisher::messagesDropped);
    QSignalSpy eventsDropped(&publisher, &TMqttPublisher::eventsDropped);
    publisher.SetBath(QStringLiteral("Q1"));
    QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(list), QList<QByteArray>{"[]"}, kWaitMs);
    // A QoS 1 round trip through the broker before it stops; the "sync" message matches prefix/#
    // but Sequence skips its topic.
    QVERIFY(subscriber.publish(prefix + QStringLiteral("/sync"), "sync"));

    QVERIFY(own.stop());
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.IsConnected(), kWaitMs);
    // More than go out at once when the broker is back, events among them.
    QStringList script;
    // 40 readings with an event after every seventh: 45 entries, events E7, E14, E21, E28 and E35.
    for (int n = 1; n <= 40; ++n) {
        script << QStringLiteral("r%1").arg(n);
        if (n % 7 == 0)
            script << QStringLiteral("E%1").arg(n);
    }
    Play(publisher, script);
    const TAlarm alarm = Alarm(QStringLiteral("E7"));
    // Three lists published while away; they do not count in Pending, which equals the 45 script
    // entries.
    publisher.PublishAlarms({alarm});
    publisher.PublishAlarms({alarm, Alarm(QStringLiteral("E14"))});
    publisher.PublishAlarms({Alarm(QStringLiteral("E35"))});
    QCOMPARE(publisher.Pending(), script.size());
    // One unreachable signal for the whole outage.
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);

    QVERIFY2(own.start(), qPrintable(own.error()));
    QTRY_COMPARE_WITH_TIMEOUT(reachable.count(), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Sequence(subscriber), script, kWaitMs);
    // Only the latest list, once.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(list),
                              (QList<QByteArray>{"[]", AlarmListJson({Alarm(QStringLiteral("E35"))})}), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.Pending(), 0, kWaitMs);
    // The default queue holds all 45 entries, so nothing is dropped.
    QVERIFY(dropped.isEmpty());
    QVERIFY(eventsDropped.isEmpty());
}

void TestMqttAlarm::aFullQueueDropsReadingsBeforeEvents_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("delivered");
    QTest::addColumn<int>("readingsDropped");
    QTest::addColumn<int>("eventsDropped");

    // Capacity 4: E1 r1 r2 E2 fill it; r3 drops r1, r4 drops r2, E3 drops r3, leaving E1 E2 r4 E3
    // with three readings dropped.
    QTest::newRow("the oldest readings go, every event stays")
        << 4 << QStringList{"E1", "r1", "r2", "E2", "r3", "r4", "E3"} << QStringList{"E1", "E2", "r4", "E3"} << 3
        << 0;
    // E1 r1 E2 E3 fill it; E4 drops r1; E5 and E6, with no reading left, drop E1 and E2; r2 finds
    // only events and is dropped itself: two readings and two events.
    QTest::newRow("events go, oldest first, once no reading is left; a reading then goes itself")
        << 4 << QStringList{"E1", "r1", "E2", "E3", "E4", "E5", "E6", "r2"} << QStringList{"E3", "E4", "E5", "E6"}
        << 2 << 2;
    // Capacity 1: E1 replaces r1, then r2 and r3 are each dropped on arrival: three readings.
    QTest::newRow("a queue of one keeps its event over newer readings")
        << 1 << QStringList{"r1", "E1", "r2", "r3"} << QStringList{"E1"} << 3 << 0;
}

void TestMqttAlarm::aFullQueueDropsReadingsBeforeEvents()
{
    QFETCH(int, capacity);
    QFETCH(QStringList, published);
    QFETCH(QStringList, delivered);
    QFETCH(int, readingsDropped);
    QFETCH(int, eventsDropped);

    TestBroker own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    const QString prefix = UniquePrefix();
    TestSubscriber subscriber(own.plainPort(), QStringLiteral("keeper-%1").arg(prefix));
    QVERIFY(subscriber.subscribe(prefix + QStringLiteral("/#")));
    // The persistent session now exists and the broker is down, so the publisher starts during an
    // outage.
    QVERIFY(own.stop());

    TMqttPublisher publisher(SettingsFor(own.port(), prefix));
    tune(publisher);
    publisher.SetQueueCapacity(capacity);
    QSignalSpy unreachable(&publisher, &TMqttPublisher::unreachable);
    QSignalSpy dropped(&publisher, &TMqttPublisher::messagesDropped);
    QSignalSpy lost(&publisher, &TMqttPublisher::eventsDropped);
    publisher.SetBath(QStringLiteral("F1"));
    // Waiting until the publisher has failed to connect means everything played below goes into
    // the queue.
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, kWaitMs);
    Play(publisher, published);
    // Every row publishes more than its capacity, so the queue is full.
    QCOMPARE(publisher.Pending(), capacity);

    QVERIFY2(own.start(), qPrintable(own.error()));
    QTRY_COMPARE_WITH_TIMEOUT(Sequence(subscriber), delivered, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, kWaitMs);
    // A single messagesDropped signal whose first argument is the number of readings dropped.
    QCOMPARE(dropped.first().first().toLongLong(), readingsDropped);
    if (eventsDropped == 0) {
        QVERIFY(lost.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWaitMs);
        QCOMPARE(lost.first().at(0).toLongLong(), eventsDropped);
        // The message names the count and the broker's host and port.
        QCOMPARE(lost.first().at(1).toString(), QStringLiteral("%1 alarm events were not published to MQTT broker "
                                                               "127.0.0.1:%2")
                                                    .arg(eventsDropped)
                                                    .arg(own.port()));
    }
}

void TestMqttAlarm::eventsABrokerNeverAcknowledgedGoAgain()
{
    // This fake never sends PUBACK, so no QoS 1 message is ever acknowledged.
    FakeBroker fake(FakeBroker::Kind::NeverAcknowledges);
    QVERIFY(fake.port() != 0);
    TMqttPublisher publisher(SettingsFor(fake.port(), UniquePrefix()));
    tune(publisher);
    publisher.SetAckStallTime(1000);
    QSignalSpy notDelivered(&publisher, &TMqttPublisher::notDelivered);
    publisher.SetBath(QStringLiteral("N1"));
    Play(publisher, {"E1", "r1", "r2", "E2", "r3"});

    // The readings left with the first connection are lost and told; the
    // events come back to the queue and go with each later connection.
    QTRY_VERIFY_WITH_TIMEOUT(fake.connections().size() >= 3, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(notDelivered.count() >= 1, kWaitMs);
    // The three readings sent on the first connection are told once as not delivered.
    QCOMPARE(notDelivered.first().first().toLongLong(), 3);
    QCOMPARE(notDelivered.count(), 1);
    // The two events are back in the queue.
    QCOMPARE(publisher.Pending(), 2);
    const std::vector<int> publishes = fake.publishes();
    // The status, the alarm list, the events and the readings; then all but the readings.
    QCOMPARE(publishes.at(0), 2 + 5);
    QCOMPARE(publishes.at(1), 2 + 2);
}

void TestMqttAlarm::theBrokersStateIsToldForTheAlarmEngine()
{
    TestBroker own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    QVERIFY(own.stop());
    TMqttPublisher publisher(SettingsFor(own.port(), UniquePrefix()));
    tune(publisher);
    QSignalSpy changed(&publisher, &TMqttPublisher::reachableChanged);
    publisher.SetBath(QStringLiteral("R1"));
    // The broker is down from the start, so the first change reports false.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, kWaitMs);
    QVERIFY2(own.start(), qPrintable(own.error()));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, kWaitMs);
    QVERIFY(own.stop());
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, kWaitMs);
    QCOMPARE(changed.at(0).first().toBool(), false);
    QCOMPARE(changed.at(1).first().toBool(), true);
    QCOMPARE(changed.at(2).first().toBool(), false);
    // Retrying is the same outage: nothing more is told.
    const int attempts = publisher.ConnectAttempts();
    // At least two more attempts during this outage, with no further change signal.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.ConnectAttempts() >= attempts + 2, kWaitMs);
    QCOMPARE(changed.count(), 3);
}

QTEST_GUILESS_MAIN(TestMqttAlarm)
#include "tst_mqttalarm.moc"
