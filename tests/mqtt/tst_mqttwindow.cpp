// The window's MQTT publishing against a real mosquitto broker started by the
// test: a window whose settings file names a broker publishes its bath's poll
// cycles and presence, says in status panel 2, in either language, while the
// broker cannot be reached, and publishes nothing without a broker. What the
// publisher itself does is tested in tst_mqttpublisher.

#include "Broker.h"

#include "app/MainForm.h"
#include "app/StatusBar.h"
#include "core/Clock.h"
#include "link/BathLink.h"
#include "mqtt/MqttPublisher.h"
#include "support/LinkParts.h"
#include "support/BathFixture.h"
#include "support/LinkFixture.h"
#include "support/WindowParts.h"

#include <QTest>

#include <QFile>

#include <cerrno>
#include <ctime>

#include <sys/stat.h>

namespace {

// Waiting for the broker: generous, since the machine may be busy.
constexpr int kWaitMs = 15000;

QDateTime testNow;

QString MqttIni(quint16 port, const QString& prefix)
{
    return QStringLiteral("[MQTT]\nHost=127.0.0.1\nPort=%1\nPrefix=%2\n").arg(port).arg(prefix);
}

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Answers what the link asks until nothing is outstanding, as the bath of
// BathAnswer does; false when a request had no answer.
[[nodiscard]] bool AnswerAll(BathFixture& fx)
{
    TBathLink& link = fx.w().link();
    while (!link.PendingRequests().empty()) {
        const QByteArray answer = BathAnswer(link.PendingRequests().front().command);
        if (answer.isEmpty())
            return false;
        fx.answerDirect(answer);
    }
    return true;
}

// One whole poll cycle at testNow, answered as the bath of BathAnswer does;
// the clock then moves on by a poll period.
[[nodiscard]] bool PollCycle(BathFixture& fx)
{
    TBathLink& link = fx.w().link();
    // What selecting the bath asked goes first.
    if (!AnswerAll(fx))
        return false;
    LinkTimer(link, "DataTimer")->start();
    link.DataTimerTimer();
    LinkTimer(link, "DataTimer")->stop();
    const bool answered = !link.PendingRequests().empty() && AnswerAll(fx);
    testNow = testNow.addMSecs(link.PollTime());
    return answered;
}

QString Notices(TMainFrm& frm)
{
    return Form::StatusBar(frm)->panelText(kPanelNotices);
}

} // namespace

class TestMqttWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pollCyclesAndPresenceOfTheWindowsBath();
    void anUnreachableBrokerStandsInPanel2UntilItComes_data();
    void anUnreachableBrokerStandsInPanel2UntilItComes();
    void aBrokerIsCalledOnlyWhenTheSettingsNameOne_data();
    void aBrokerIsCalledOnlyWhenTheSettingsNameOne();
    void aPasswordOthersCanReadOrThatGoesInTheClearStandsInPanel2_data();
    void aPasswordOthersCanReadOrThatGoesInTheClearStandsInPanel2();
    void readingsABrokerNeverAcknowledgedAreSaidInPanel2();

private:
    TestBroker broker;
};

void TestMqttWindow::initTestCase()
{
    qputenv("TZ", "UTC");
    ::tzset();
    QVERIFY2(broker.start(), qPrintable(broker.error()));
}

void TestMqttWindow::init()
{
    testNow = QDateTime(QDate(2026, 12, 11), QTime(14, 3, 22));
    SetClockForTesting([] { return testNow; });
}

void TestMqttWindow::cleanup()
{
    SetClockForTesting({});
}

void TestMqttWindow::pollCyclesAndPresenceOfTheWindowsBath()
{
    const QString prefix = QStringLiteral("window");
    const QString status = prefix + QStringLiteral("/B-0001/status");
    const QString reading = prefix + QStringLiteral("/B-0001/reading");
    TestSubscriber watcher(broker.plainPort());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));

    const QString ini = MqttIni(broker.port(), prefix);
    BathFixture fx({}, ini);
    TMainFrm& frm = fx.w();
    QVERIFY(frm.mqttPublisher());
    QCOMPARE(frm.mqttPublisher()->Settings().Port, int(broker.port()));
    QVERIFY(fx.start());
    QCOMPARE(frm.mqttPublisher()->Bath(), QStringLiteral("B-0001"));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(status), QList<QByteArray>{"online"}, kWaitMs);

    QVERIFY(PollCycle(fx));
    QVERIFY(PollCycle(fx));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(reading).size(), 2, kWaitMs);
    QCOMPARE(watcher.payloads(reading),
             (QList<QByteArray>{R"({"time":"2026-12-11T14:03:22.000Z","t_int":24.5,"t_ext":20.01,"power":40,)"
                                R"("setpoint":25,"ready":true,"alarm":"000000"})",
                                R"({"time":"2026-12-11T14:03:24.000Z","t_int":24.5,"t_ext":20.01,"power":40,)"
                                R"("setpoint":25,"ready":true,"alarm":"000000"})"}));
    QCOMPARE(Notices(frm), QString());

    // Closing the window says goodbye: "offline", kept by the broker for
    // whoever asks later.
    QVERIFY(fx.window.close());
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(status), (QList<QByteArray>{"online", "offline"}), kWaitMs);
    TestSubscriber later(broker.plainPort());
    QVERIFY(later.subscribe(status));
    QTRY_COMPARE_WITH_TIMEOUT(later.messages().size(), 1, kWaitMs);
    QCOMPARE(later.messages().front().payload, QByteArray("offline"));
    QVERIFY(later.messages().front().retained);

    // The section is the user's: the window's own settings come after it,
    // and nothing is added to it.
    const QString after = ReadText(fx.window.iniPath());
    QVERIFY2(after.startsWith(ini + QStringLiteral("[MainFrm]\n")), qPrintable(after));
    QCOMPARE(after.count(QStringLiteral("[MQTT]")), 1);
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

void TestMqttWindow::anUnreachableBrokerStandsInPanel2UntilItComes_data()
{
    // Poll cycles while the broker is away, into a queue of two readings.
    QTest::addColumn<int>("cyclesAway");
    // What panel 2 says once the broker is back, in Russian.
    QTest::addColumn<QString>("afterwards");

    QTest::newRow("nothing lost: the notice goes") << 2 << QString();
    QTest::newRow("the oldest lost: how many is told once")
        << 5 << QStringLiteral("Не опубликовано показаний, пока MQTT-брокер был недоступен: 3");
}

void TestMqttWindow::anUnreachableBrokerStandsInPanel2UntilItComes()
{
    QFETCH(int, cyclesAway);
    QFETCH(QString, afterwards);

    // A broker of its own, on a port that nothing listens on until it starts again.
    TestBroker late;
    QVERIFY2(late.start(), qPrintable(late.error()));
    const quint16 port = late.port();
    const QString prefix = QStringLiteral("late%1").arg(cyclesAway);
    const QString reading = prefix + QStringLiteral("/B-0001/reading");
    // Its session outlives the broker's stop: it gets what is published after the start.
    TestSubscriber watcher(late.plainPort(), QStringLiteral("watcher-") + prefix);
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));
    QVERIFY2(late.stop(), qPrintable(late.error()));

    BathFixture fx({}, MqttIni(port, prefix));
    TMainFrm& frm = fx.w();
    TMqttPublisher* publisher = frm.mqttPublisher();
    QVERIFY(publisher);
    publisher->SetReconnectDelays(50, 400);
    publisher->SetQueueCapacity(2);
    QVERIFY(fx.start());

    const QString broker = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString reason = qt_error_string(ECONNREFUSED);
    const QString english = QStringLiteral("MQTT broker %1 cannot be reached: %2").arg(broker, reason);
    const QString russian = QStringLiteral("MQTT-брокер %1 недоступен: %2").arg(broker, reason);
    QTRY_COMPARE_WITH_TIMEOUT(Notices(frm), english, kWaitMs);
    // The notice follows the language, both ways, while the outage lasts.
    frm.SwitchLanguage();
    QCOMPARE(Notices(frm), russian);
    frm.SwitchLanguage();
    QCOMPARE(Notices(frm), english);
    frm.SwitchLanguage();
    QCOMPARE(Notices(frm), russian);

    // The bath is polled all the same; the newest readings wait.
    for (int cycle = 0; cycle < cyclesAway; ++cycle)
        QVERIFY(PollCycle(fx));
    QCOMPARE(publisher->Pending(), 2);
    QCOMPARE(Notices(frm), russian);

    QVERIFY2(late.start(), qPrintable(late.error()));
    QCOMPARE(late.port(), port);
    QTRY_VERIFY_WITH_TIMEOUT(publisher->IsConnected(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(reading).size(), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Notices(frm), afterwards, kWaitMs);
    // Nothing stands: the next switch leaves the panel empty.
    frm.SwitchLanguage();
    QCOMPARE(Notices(frm), QString());
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

void TestMqttWindow::aBrokerIsCalledOnlyWhenTheSettingsNameOne_data()
{
    // The settings file; %1 is the port of a broker that takes connections.
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("named");

    QTest::newRow("no settings file") << QString() << false;
    QTest::newRow("no MQTT section") << QStringLiteral("[App]\nEn=1\n") << false;
    QTest::newRow("a section without a host") << QStringLiteral("[MQTT]\nPort=%1\nPrefix=lab\n") << false;
    QTest::newRow("an empty host") << QStringLiteral("[MQTT]\nHost=\nPort=%1\n") << false;
    QTest::newRow("a host of blanks") << QStringLiteral("[MQTT]\nHost=   \nPort=%1\n") << false;
    QTest::newRow("a host") << QStringLiteral("[MQTT]\nHost=127.0.0.1\nPort=%1\n") << true;
}

void TestMqttWindow::aBrokerIsCalledOnlyWhenTheSettingsNameOne()
{
    QFETCH(QString, ini);
    QFETCH(bool, named);
    // A port that takes connections and never answers: whether anyone called is all it tells.
    SilentPort listener;
    QVERIFY(listener.port() != 0);
    if (ini.contains(QStringLiteral("%1")))
        ini = ini.arg(listener.port());

    BathFixture fx({}, ini);
    TMainFrm& frm = fx.w();
    QCOMPARE(frm.mqttPublisher() != nullptr, named);
    QVERIFY(fx.start());
    QVERIFY(PollCycle(fx));
    QCOMPARE(Form::stTemp(frm)->text(), QStringLiteral("24.50"));
    if (named)
        QTRY_VERIFY_WITH_TIMEOUT(listener.called(), kWaitMs);
    QCOMPARE(Notices(frm), QString());
    QVERIFY(fx.window.close());
    QCOMPARE(listener.called(), named);

    // Closing writes no MQTT section, and one of the user's stays as it was.
    const QString after = ReadText(fx.window.iniPath());
    if (ini.contains(QStringLiteral("[MQTT]")))
        QVERIFY2(after.startsWith(ini), qPrintable(after));
    QCOMPARE(after.count(QStringLiteral("[MQTT]")), ini.count(QStringLiteral("[MQTT]")));
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

void TestMqttWindow::aPasswordOthersCanReadOrThatGoesInTheClearStandsInPanel2_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("english"); // %1: the settings file's path
    QTest::addColumn<QString>("russian");

    // A host that no name server knows: nothing is ever sent to it.
    const QString remote = QStringLiteral("[MQTT]\nHost=broker.invalid\nUser=bath-3\nPassword=s3cret\n");
    const QString readable = QStringLiteral(
        "The settings file %1 holds the MQTT password and other users can read it: run chmod 600 %1");
    const QString readableRu = QStringLiteral(
        "Файл настроек %1 хранит пароль MQTT, и его могут прочесть другие пользователи: выполните chmod 600 %1");
    const QString inClear = QStringLiteral(
        "The MQTT password goes to broker.invalid:1883 unencrypted: set TLS=1 in section [MQTT] of the settings file");
    const QString inClearRu = QStringLiteral(
        "Пароль MQTT уходит на broker.invalid:1883 без шифрования: задайте TLS=1 в разделе [MQTT] файла настроек");

    QTest::newRow("private, TLS: nothing") << remote + "TLS=1\n" << 0600 << QString() << QString();
    QTest::newRow("readable by others") << remote + "TLS=1\n" << 0644 << readable << readableRu;
    QTest::newRow("in the clear") << remote << 0600 << inClear << inClearRu;
    QTest::newRow("both") << remote << 0640 << readable + u' ' + inClear << readableRu + u' ' + inClearRu;
}

void TestMqttWindow::aPasswordOthersCanReadOrThatGoesInTheClearStandsInPanel2()
{
    QFETCH(QString, ini);
    QFETCH(int, mode);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    BathFixture fx({}, ini);
    const QString path = fx.window.iniPath();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    english.replace(QStringLiteral("%1"), path);
    russian.replace(QStringLiteral("%1"), path);

    // Said at start, before the broker is even called.
    TMainFrm& frm = fx.w();
    QCOMPARE(Notices(frm), english);
    // It stands in either language.
    frm.SwitchLanguage();
    QCOMPARE(Notices(frm), russian);
    frm.SwitchLanguage();
    QCOMPARE(Notices(frm), english);
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

void TestMqttWindow::readingsABrokerNeverAcknowledgedAreSaidInPanel2()
{
    FakeBroker fake(FakeBroker::Kind::NeverAcknowledges);
    QVERIFY(fake.port() != 0);
    BathFixture fx({}, MqttIni(fake.port(), QStringLiteral("silent")));
    TMainFrm& frm = fx.w();
    TMqttPublisher* publisher = frm.mqttPublisher();
    QVERIFY(publisher);
    publisher->SetReconnectDelays(50, 400);
    publisher->SetAckStallTime(500);
    QVERIFY(fx.start());
    QTRY_VERIFY_WITH_TIMEOUT(publisher->IsConnected(), kWaitMs);
    for (int cycle = 0; cycle < 3; ++cycle)
        QVERIFY(PollCycle(fx));

    // The outage is told, then what it cost, which stays.
    const QString lost = QStringLiteral("3 readings were not delivered to MQTT broker 127.0.0.1:%1").arg(fake.port());
    QTRY_COMPARE_WITH_TIMEOUT(Notices(frm), lost, kWaitMs);
    QTest::qWait(200);
    QCOMPARE(Notices(frm), lost);
    QCOMPARE(publisher->Pending(), 0);
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

QTEST_MAIN(TestMqttWindow)
#include "tst_mqttwindow.moc"
