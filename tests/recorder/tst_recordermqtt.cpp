// quintara-record publishing on a real mosquitto broker started by the test:
// two recorders publish the readings and presence of their own baths, a
// recorder whose broker cannot be reached says so once and records on, its
// status line on a terminal tells the broker's state, and
// the alarms the virtual bath's faults raise and clear are published as events
// and as the retained list.

#include "mqtt/Broker.h"
#include "AlarmScenario.h"
#include "PseudoTerminal.h"
#include "RecorderProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <csignal>

#include <sys/stat.h>

namespace {

// Whether a published T(int) is among the values of the record's rows.
bool Recorded(double value, const RecordSummary& record)
{
    for (const double y : record.series[0].y)
        if (std::abs(y - value) < 1e-9)
            return true;
    return false;
}

} // namespace

class TestRecorderMqtt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twoRecordersPublishTheirOwnBaths();
    void anUnreachableBrokerIsToldOnceAndRecordingGoesOn();
    void aBrokerBackIsSaidOnceOnStderrAndShownOnTheStatusLine();
    void aPasswordOthersCanReadOrThatGoesInTheClearIsSaidAtStart_data();
    void aPasswordOthersCanReadOrThatGoesInTheClearIsSaidAtStart();
    void eachFaultOfTheBathIsPublishedAsItsAlarmsEvents();

private:
    TestBroker broker;
};

void TestRecorderMqtt::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.error()));
}

void TestRecorderMqtt::twoRecordersPublishTheirOwnBaths()
{
    // The subscriber connects before either recorder starts, so it receives each bath's first
    // "online" status as well as every reading.
    TestSubscriber subscriber(broker.plainPort());
    QVERIFY(subscriber.subscribe(QStringLiteral("quintara/#")));

    RecorderHome home;
    const QString broker127 = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    RecorderProcess recorderA(home);
    // Both recorders share one home but write their own CSV files; the checks below show that each
    // publishes only under its own bath's topics.
    RecorderProcess recorderB(home);
    QVERIFY(recorderA.start({QStringLiteral("--virtual=A"), QStringLiteral("--mqtt"), broker127, QStringLiteral("--out"),
                             home.path(QStringLiteral("a.csv"))}));
    QVERIFY(recorderB.start({QStringLiteral("--virtual=B"), QStringLiteral("--mqtt"), broker127, QStringLiteral("--out"),
                             home.path(QStringLiteral("b.csv"))}));
    // At least two readings per bath means each recorder has been through more than one poll cycle
    // before it is stopped.
    for (const char* bath : {"A", "B"}) {
        const QString topic = QStringLiteral("quintara/%1/reading").arg(QLatin1String(bath));
        QVERIFY2(QTest::qWaitFor([&] { return subscriber.payloads(topic).size() >= 2; }, kRecorderWaitMs), bath);
    }

    // After SIGTERM each status topic must hold exactly "online" then "offline", in that order and
    // nothing else.
    QVERIFY(recorderA.stop(SIGTERM));
    QVERIFY(recorderB.stop(SIGTERM));
    for (const char* bath : {"A", "B"}) {
        const QString statusTopic = QStringLiteral("quintara/%1/status").arg(QLatin1String(bath));
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(statusTopic), (QList<QByteArray>{"online", "offline"}),
                                  kRecorderWaitMs);
    }
    // A clean run exits with 0 and writes nothing to stderr.
    for (RecorderProcess* recorder : {&recorderA, &recorderB}) {
        QCOMPARE(recorder->exitCode(), 0);
        QCOMPARE(recorder->err, QString());
    }

    // Every reading is whole JSON, and what was published was recorded.
    for (const char* bath : {"A", "B"}) {
        // The outputs were named a.csv and b.csv, so the bath's letter is lowered to find each
        // file.
        const RecordSummary record = ReadRecord(home.path(QStringLiteral("%1.csv").arg(QChar(bath[0]).toLower())));
        QCOMPARE(record.error, QString());
        QVERIFY(record.rows >= 2);
        const QList<QByteArray> readings =
            subscriber.payloads(QStringLiteral("quintara/%1/reading").arg(QLatin1String(bath)));
        for (const QByteArray& payload : readings) {
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(payload, &error);
            QVERIFY2(error.error == QJsonParseError::NoError && json.isObject(), payload.constData());
            // isDouble fails for a string, so t_int must be a JSON number.
            const QJsonValue internal = json.object().value(QStringLiteral("t_int"));
            QVERIFY2(internal.isDouble(), payload.constData());
            // 19.5 to 26 is the range this test accepts for the virtual baths' internal
            // temperature.
            QVERIFY2(internal.toDouble() >= 19.5 && internal.toDouble() <= 26, payload.constData());
            // Each published value must be found among the record's rows, so nothing was published
            // that was not recorded.
            QVERIFY2(Recorded(internal.toDouble(), record), payload.constData());
            // The trailing Z marks the time as UTC.
            QVERIFY2(json.object().value(QStringLiteral("time")).toString().endsWith(u'Z'), payload.constData());
        }
    }
}

void TestRecorderMqtt::anUnreachableBrokerIsToldOnceAndRecordingGoesOn()
{
    // 0 would mean no free port was found; a port nothing listens on makes each connection attempt
    // fail.
    const quint16 port = FreePort();
    QVERIFY(port != 0);
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    RecorderProcess recorder(home);
    // 6 s: connecting is tried again after 1, 2, 4 s.
    QVERIFY(recorder.start({QStringLiteral("--virtual=VB-M"), QStringLiteral("--mqtt"),
                            QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--out"), output,
                            QStringLiteral("--duration"), QStringLiteral("0.1")}));
    // finish waits for the recorder to end by itself after its 0.1-minute duration, which is 6000
    // ms; the retries fall inside that time.
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.exitCode(), 0);
    QCOMPARE(recorder.out, QString());
    const QStringList said = recorder.errLines();
    // Exactly one line: the failed retries after the first attempt are not reported again.
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("MQTT broker 127.0.0.1:%1 cannot be reached: ").arg(port)),
             qPrintable(said.first()));
    const RecordSummary record = ReadRecord(output);
    QCOMPARE(record.error, QString());
    // Recording went on without the broker: the record is whole, with one marker and at least two
    // rows.
    QCOMPARE(record.markers, 1);
    QVERIFY(record.rows >= 2);
}

void TestRecorderMqtt::aBrokerBackIsSaidOnceOnStderrAndShownOnTheStatusLine()
{
    // Starting and then stopping a broker of its own gives a port where nothing listens now, but
    // where a broker can start again later.
    TestBroker own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    QVERIFY2(own.stop(), qPrintable(own.error()));
    RecorderHome home;
    RecorderProcess recorder(home);
    PseudoTerminal terminal(250);
    QVERIFY(terminal.ok());
    terminal.attach(recorder, false);
    QVERIFY(recorder.start({QStringLiteral("--virtual=VB-R"), QStringLiteral("--mqtt"),
                            QStringLiteral("127.0.0.1:%1").arg(own.port()), QStringLiteral("--out"),
                            home.path(QStringLiteral("run.csv"))}));
    terminal.closeScreen();
    // The status line's end, as it stands now.
    const auto shows = [&terminal](const QString& end) {
        return QTest::qWaitFor([&] { return terminal.screen().constLast().endsWith(end); }, kRecorderWaitMs);
    };
    // Each poll appends the newly read stderr to recorder.err, so text read by one call is still
    // there for the next call and for errLines.
    const auto said = [&recorder](const QString& text) {
        return QTest::qWaitFor(
            [&] {
                recorder.err += QString::fromLocal8Bit(recorder.process.readAllStandardError());
                return recorder.err.contains(text);
            },
            kRecorderWaitMs);
    };
    const QString broker = QStringLiteral("127.0.0.1:%1").arg(own.port());
    QVERIFY2(said(QStringLiteral("MQTT broker %1 cannot be reached: ").arg(broker)), qPrintable(recorder.err));
    QVERIFY2(shows(QStringLiteral("  broker unreachable")), qPrintable(terminal.screen().constLast()));
    // Restarting the broker on the same port lets one of the recorder's retries connect.
    QVERIFY2(own.start(), qPrintable(own.error()));
    QVERIFY2(said(QStringLiteral("MQTT broker %1 is reachable again").arg(broker)), qPrintable(recorder.err));
    QVERIFY2(shows(QStringLiteral("  broker connected")), qPrintable(terminal.screen().constLast()));

    QVERIFY(recorder.stop(SIGTERM));
    QCOMPARE(recorder.exitCode(), 0);
    const QStringList lines = recorder.errLines();
    // Two lines in all: "unreachable" once and "reachable again" once, however many retries were
    // made in between.
    QCOMPARE(lines.size(), 2);
    // The reason after the colon is the system's text for a refused connection, as qt_error_string
    // gives it for ECONNREFUSED.
    QCOMPARE(lines.at(0), QStringLiteral("MQTT broker %1 cannot be reached: %2").arg(broker, qt_error_string(ECONNREFUSED)));
    QCOMPARE(lines.at(1), QStringLiteral("MQTT broker %1 is reachable again").arg(broker));
}

void TestRecorderMqtt::aPasswordOthersCanReadOrThatGoesInTheClearIsSaidAtStart_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("said"); // %1: the settings file's path

    // The user and password come from the file; the broker is named only on the command line.
    const QString login = QStringLiteral("[MQTT]\nUser=bath-3\nPassword=s3cret\n");
    const QString readable = QStringLiteral(
        "The settings file %1 holds the MQTT password and other users can read it: run chmod 600 %1");
    const QString inClear = QStringLiteral(
        "The MQTT password goes to broker.invalid:1883 unencrypted: set TLS=1 in section [MQTT] of the settings file");
    // The broker's name is given on the command line; the login comes from the file.
    QTest::newRow("private") << login << 0600 << QStringList{inClear};
    // With mode 0644 others can read the file, so both notices appear, the permissions notice
    // first.
    QTest::newRow("readable by all") << login << 0644 << QStringList{readable, inClear};
    // Mode 0604 still lets others read; TLS=1 removes only the notice about the password going
    // unencrypted.
    QTest::newRow("readable, TLS") << login + "TLS=1\n" << 0604 << QStringList{readable};
    // A file only its owner can read, with TLS, gives no notice; only the unreachable line
    // remains.
    QTest::newRow("private, TLS") << login + "TLS=1\n" << 0600 << QStringList{};
}

void TestRecorderMqtt::aPasswordOthersCanReadOrThatGoesInTheClearIsSaidAtStart()
{
    QFETCH(QString, ini);
    QFETCH(int, mode);
    QFETCH(QStringList, said);
    RecorderHome home;
    home.writeSettings(ini);
    // The mode is set after the file is written; the data column holds it as an octal number.
    QVERIFY(::chmod(QFile::encodeName(home.settingsPath()).constData(), mode_t(mode)) == 0);
    // The expected lines carry %1 for the settings path, which is known only once the home exists.
    said.replaceInStrings(QStringLiteral("%1"), home.settingsPath());

    // A host no name server knows: told as unreachable after the notices.
    RecorderProcess recorder(home);
    QVERIFY(recorder.start({QStringLiteral("--virtual=VB-P"), QStringLiteral("--mqtt"), QStringLiteral("broker.invalid"),
                            QStringLiteral("--out"), home.path(QStringLiteral("run.csv"))}));
    const QString unreachable = QStringLiteral("MQTT broker broker.invalid:1883 cannot be reached: ");
    // The unreachable line comes after the start-up notices, so once it has appeared every notice
    // has been written.
    QVERIFY(QTest::qWaitFor(
        [&] {
            recorder.err += QString::fromLocal8Bit(recorder.process.readAllStandardError());
            return recorder.err.contains(unreachable);
        },
        kRecorderWaitMs));
    QVERIFY(recorder.stop(SIGTERM));
    QCOMPARE(recorder.exitCode(), 0);
    QStringList lines = recorder.errLines();
    // takeLast drops the unreachable line, so what remains must be exactly the expected notices,
    // in order.
    QVERIFY2(!lines.isEmpty() && lines.takeLast().startsWith(unreachable), qPrintable(recorder.err));
    QCOMPARE(lines, said);
}

void TestRecorderMqtt::eachFaultOfTheBathIsPublishedAsItsAlarmsEvents()
{
    using namespace AlarmScenario;
    const QString eventTopic = QStringLiteral("quintara/%1/event").arg(kBath);
    const QString alarmTopic = QStringLiteral("quintara/%1/alarm").arg(kBath);
    TestSubscriber subscriber(broker.plainPort());
    // Subscribing to the bath's whole subtree receives the event and alarm topics in one stream,
    // in the order they arrived.
    QVERIFY(subscriber.subscribe(QStringLiteral("quintara/%1/#").arg(kBath)));
    RecorderHome home;
    home.writeSettings(Settings());
    RecorderProcess run(home);
    StderrLines err(run);
    QVERIFY(Start(run, home.path(QStringLiteral("run.csv")),
                  {QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port())}));
    // The run ends once the subscriber has two events for each condition, one for the raise and
    // one for the clear.
    QVERIFY2(RunToTheEnd(run, err,
                         [&] { return subscriber.payloads(eventTopic).size() >= 2 * kConditions.size(); }),
             qPrintable(run.err));
    Checked checked;
    // CheckStderr fills checked from the alarm lines on stderr; if it fails, the test stops here,
    // because the comparisons below are matched against checked.
    CheckStderr(err, checked);
    if (QTest::currentTestFailed())
        return;

    // An event for each raise and clear, at QoS 1, in the order they were said.
    QList<TestSubscriber::Message> events;
    QSet<QString> listed; // kinds the retained list held while they were active
    QByteArray lastList;
    // A single pass in arrival order does two jobs: it collects the events, and for each
    // alarm-list message it notes the kinds marked active and keeps that message as lastList.
    for (const TestSubscriber::Message& message : subscriber.messages()) {
        if (message.topic == eventTopic)
            events << message;
        if (message.topic != alarmTopic)
            continue;
        lastList = message.payload;
        for (const QJsonValue alarm : QJsonDocument::fromJson(message.payload).array())
            if (alarm.toObject().value(QStringLiteral("active")).toBool())
                listed << alarm.toObject().value(QStringLiteral("kind")).toString();
    }
    // Events and the lines in checked.alarms are paired index by index, so their counts must match
    // and both must follow the same order.
    QCOMPARE(events.size(), checked.alarms.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const auto [change, text, kind] = PartsOf(checked, checked.alarms.at(i));
        QJsonParseError error;
        const QJsonObject event = QJsonDocument::fromJson(events.at(i).payload, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, events.at(i).payload.constData());
        QCOMPARE(event.value(QStringLiteral("kind")).toString(), kind);
        QCOMPARE(event.value(QStringLiteral("change")).toString(), change);
        QCOMPARE(event.value(QStringLiteral("severity")).toString(), QStringLiteral("alarm"));
        QCOMPARE(event.value(QStringLiteral("text")).toString(), text);
        // Both the event's own time and the time its alarm was raised must parse as ISO 8601 with
        // milliseconds.
        for (const char* time : {"time", "raised"})
            QVERIFY2(QDateTime::fromString(event.value(QLatin1String(time)).toString(), Qt::ISODateWithMs).isValid(),
                     events.at(i).payload.constData());
        QCOMPARE(events.at(i).qos, 1);
    }
    // The list held each alarm while it stood, and holds none at the end: a
    // subscriber that comes now gets that, retained.
    QCOMPARE(listed.size(), kConditions.size());
    for (const Condition& condition : std::as_const(checked.conditions))
        QVERIFY2(listed.contains(condition.kind), qPrintable(condition.kind));
    QCOMPARE(lastList, QByteArray("[]"));
    // A subscriber that arrives after the run still gets the empty list, and the first message it
    // receives must carry the retained flag.
    TestSubscriber later(broker.plainPort());
    QVERIFY(later.subscribe(alarmTopic));
    QTRY_COMPARE_WITH_TIMEOUT(later.payloads(alarmTopic), QList<QByteArray>{"[]"}, kRecorderWaitMs);
    QVERIFY(later.messages().first().retained);

    // How long each took from its fault (the script's times) to the subscriber.
    const SteadyTime start = ScriptStart(err);
    for (const Condition& condition : std::as_const(checked.conditions)) {
        qint64 ms[2] = {};
        // An event belongs to a condition when its alarm line ends with ": " and the condition's
        // text; if no event is found, that slot stays at 0 ms.
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (!checked.alarms.at(i).endsWith(QStringLiteral(": ") + condition.text))
                continue;
            const bool raise = checked.alarms.at(i).startsWith(QLatin1String("Alarm: raised: "));
            ms[raise ? 0 : 1] = MsAfter(start, raise ? condition.raisedBy : condition.clearedBy, events.at(i).at);
        }
        // The timings are only reported; nothing here makes the test pass or fail.
        qInfo("%s: its event raised %lld ms after its fault at the subscriber, cleared %lld ms", qPrintable(condition.kind),
              ms[0], ms[1]);
    }
}

QTEST_GUILESS_MAIN(TestRecorderMqtt)
#include "tst_recordermqtt.moc"
