// The desktop notifier against a real D-Bus daemon and a notification server
// (python3-dbusmock's notification_daemon template) that the test starts: the
// calls the server received, their urgency, what replaces what; and buses
// without a server, or no bus at all.

#include "alarm/notify/DesktopNotifier.h"

#include <QtTest>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// Debian's python, where python3-dbusmock is installed; the one on PATH may be another.
const QString kPython = QStringLiteral("/usr/bin/python3");
// The service name and object path that the Desktop Notifications specification fixes for a
// notification server.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A D-Bus daemon of the test's own. Its configuration names no service
// folders: nothing on it can be started on demand, whatever the machine has
// installed, so "no server" means no server.
class TTestBus {
public:
    // The daemon is killed and waited for, up to 5 s, so that it does not outlive the test. A
    // daemon that never started is left alone.
    ~TTestBus()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }

    // Starts it in folder; the reason it could not, else empty.
    QString Start(const QString& folder)
    {
        // The configuration goes into the same folder the daemon listens in, so each bus is
        // self-contained. The folder is HTML-escaped because it is placed inside XML. --nofork
        // keeps the daemon as QProcess's own child, so it can be killed. --print-address=1 writes
        // the bus address to standard output.
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:dir=%1</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(folder.toHtmlEscaped())
                       .toUtf8());
        file.close();
        // Only the daemon's standard error is forwarded. Its standard output stays readable for
        // the address line.
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(10000))
            return daemon_.errorString();
        // Each wait allows up to 10 s for more output, and the loop ends once a whole line is in.
        // That first line is taken as the address.
        while (!daemon_.canReadLine())
            if (!daemon_.waitForReadyRead(10000))
                return QStringLiteral("dbus-daemon printed no address");
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        // An empty result means the daemon is running and Address() is valid.
        return address_.isEmpty() ? QStringLiteral("dbus-daemon printed an empty address") : QString();
    }

    const QString& Address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// dbusmock's notification server on a bus, logging every call to a file.
class TMockServer {
public:
    ~TMockServer() { Stop(); }

    void Start(const QString& busAddress, const QString& logFile)
    {
        // The server inherits the test's environment with the session bus pointed at the given
        // bus, so it registers there. Start does not wait: callers poll ServerOn until the name
        // appears.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(kPython, {"-m", "dbusmock", "--template", "notification_daemon", "-l", logFile});
    }

    void Stop()
    {
        // Stopping a server that is not running does nothing, so Stop may be called again by the
        // destructor after an explicit Stop.
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// One Notify call as the server received it.
struct NotifyCall {
    QString appName;
    // Zero asks the server for a new notification. Any other value is the id of the notification
    // to replace.
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
    // Zero and -1 are the values the tests expect; their meanings are set by the server's
    // specification.
    int expireTimeout = 0;
};

// The Notify calls the mock server logged since its last ClearCalls.
QList<NotifyCall> NotifyCalls(const QDBusConnection& bus)
{
    // dbusmock's GetMethodCalls, filtered to Notify, returns an array of (time, arguments) pairs.
    // Any answer that is not a reply, for example while no server is registered, gives an empty
    // list, so QTRY checks just keep polling. Entries without Notify's eight arguments are
    // skipped. The actions argument, index 5, is not kept.
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                      QStringLiteral("GetMethodCalls"));
    ask << QStringLiteral("Notify");
    const QDBusMessage reply = bus.call(ask);
    QList<NotifyCall> calls;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return calls;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong time = 0;
        QVariantList arguments;
        list.beginStructure();
        list >> time >> arguments;
        list.endStructure();
        if (arguments.size() != 8)
            continue;
        NotifyCall call;
        call.appName = arguments[0].toString();
        call.replacesId = arguments[1].toUInt();
        call.icon = arguments[2].toString();
        call.summary = arguments[3].toString();
        call.body = arguments[4].toString();
        // The hints dictionary arrives still marshalled, so qdbus_cast unpacks it into a
        // QVariantMap.
        call.hints = qdbus_cast<QVariantMap>(arguments[6]);
        call.expireTimeout = arguments[7].toInt();
        calls << call;
    }
    list.endArray();
    return calls;
}

// The counts of NotifyCalls start from zero again after this. The reply is not checked.
void ClearCalls(const QDBusConnection& bus)
{
    bus.call(QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                            QStringLiteral("ClearCalls")));
}

bool ServerOn(const QDBusConnection& bus)
{
    // interface() is tested before use, for connections without a bus interface.
    return bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

// The defaults give an out-of-band alarm on bath "SN 1204". Tests pass only what differs from
// them.
TAlarmEvent Event(TAlarmChange change, TAlarmKind kind = TAlarmKind::OutOfBand, const QString& bath = "SN 1204",
                  TAlarmSeverity severity = TAlarmSeverity::Alarm,
                  const QString& text = "Temperature 31.20 °C, 1.20 °C above the setpoint")
{
    TAlarmEvent event;
    event.change = change;
    event.alarm.kind = kind;
    event.alarm.bath = bath;
    event.alarm.severity = severity;
    event.alarm.text = text;
    return event;
}

// The time (s since the epoch) of the last Notify line of dbusmock's log.
double LastNotifyLogged(const QString& logFile)
{
    // Each log line starts with a time and then the method name. The time of the last Notify line
    // wins. The result is 0 when the file cannot be read or has no Notify line.
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    double at = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QList<QByteArray> words = line.split(' ');
        if (words.size() > 1 && words[1] == "Notify")
            at = words[0].toDouble();
    }
    return at;
}

} // namespace

class TestDesktopNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Members are destroyed in reverse order: the server is killed before the bus, and the bus
    // before the temporary folder goes.
    TTestBus bus_;
    TMockServer server_;
    QString log_;

    // A connection of its own to a bus the test names.
    static QDBusConnection Connect(const QString& address, const QString& name)
    {
        // The name must differ between connections open at the same time. Each test releases it
        // with disconnectFromBus once its notifier is gone.
        return QDBusConnection::connectToBus(address, name);
    }

private slots:
    // Missing tools skip every test function, not just one. The server's registration is polled
    // for up to 30 s because Start does not wait for it.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed (Debian package dbus-daemon: scripts/deps.sh test)");
        if (QProcess::execute(kPython, {"-c", "import dbusmock"}) != 0)
            QSKIP("python3-dbusmock is not installed in /usr/bin/python3 (scripts/deps.sh test)");
        QVERIFY(dir_.isValid());
        QVERIFY(QDir().mkpath(dir_.filePath("session")));
        const QString why = bus_.Start(dir_.filePath("session"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Before the first use of the session bus: it is this test's bus from now on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().toUtf8());
        log_ = dir_.filePath("notifications.log");
        server_.Start(bus_.Address(), log_);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(ServerOn(QDBusConnection::sessionBus()), 30000);
    }

    // Runs before every test function and every data row, so each one counts only its own Notify
    // calls.
    void init()
    {
        if (ServerOn(QDBusConnection::sessionBus()))
            ClearCalls(QDBusConnection::sessionBus());
    }

    // Alarms are expected as critical, urgency 2, with expire timeout 0. Warnings are expected as
    // normal, urgency 1, with -1. Every row raises a bath alarm, so the summary check below holds
    // for all rows.
    void raiseIsNotified_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("urgency");
        QTest::addColumn<int>("expireTimeout");
        QTest::addColumn<QString>("body");
        QTest::newRow("alarm: critical, stays") << int(TAlarmSeverity::Alarm) << "Cause 3: low level" << 2 << 0
                                                << "Cause 3: low level";
        QTest::newRow("warning: normal") << int(TAlarmSeverity::Warning) << "Broker away since 14:07" << 1 << -1
                                         << "Broker away since 14:07";
        // The server shows markup: the text's own "<" and "&" must stay text.
        QTest::newRow("markup characters") << int(TAlarmSeverity::Alarm) << "T < 20 °C & <b>falling</b>" << 2 << 0
                                           << "T &lt; 20 °C &amp; &lt;b&gt;falling&lt;/b&gt;";
    }

    void raiseIsNotified()
    {
        QFETCH(int, severity);
        QFETCH(QString, text);
        QFETCH(int, urgency);
        QFETCH(int, expireTimeout);
        QFETCH(QString, body);

        TDesktopNotifier notifier;
        QSignalSpy unavailable(&notifier, &TDesktopNotifier::unavailable);
        // Taken just before Notify; the logged latency is only informational and is not compared.
        const double calledAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::BathAlarm, "SN 1204", TAlarmSeverity(severity), text));
        // Notify returns before the server has the call, so the count is polled for up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(NotifyCalls(QDBusConnection::sessionBus()).size(), 1, 20000);
        qInfo("Notify() to the server's log: %.1f ms", (LastNotifyLogged(log_) - calledAt) * 1000);

        const NotifyCall call = NotifyCalls(QDBusConnection::sessionBus()).at(0);
        QCOMPARE(call.appName, QStringLiteral("Quintara"));
        QCOMPARE(call.replacesId, 0u);
        QVERIFY(!call.icon.isEmpty());
        QVERIFY2(call.summary.contains("SN 1204") && call.summary.contains("Bath alarm"), qPrintable(call.summary));
        QCOMPARE(call.body, body);
        QCOMPARE(call.hints.value("urgency").toInt(), urgency);
        // The urgency hint must travel as a byte, not as an int.
        QCOMPARE(call.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(call.expireTimeout, expireTimeout);
        // The server's answer must also have come back to the notifier. Success never emits
        // unavailable.
        QTRY_VERIFY_WITH_TIMEOUT(!notifier.HasPendingCalls(), 20000);
        QCOMPARE(unavailable.count(), 0);
    }

    // Three raises, for different baths or kinds, are each new notifications. The clear of SN
    // 1204's out-of-band alarm must replace the id the server gave that raise, even though it is
    // issued before that id is known. The acknowledgement of the same alarm replaces the same id
    // again. The acknowledgement of the bath-off alarm replaces a different, non-zero id. All
    // three later notifications must be normal urgency with timeout -1.
    void laterNotificationsReplaceTheRaised()
    {
        TDesktopNotifier notifier;
        const QDBusConnection bus = QDBusConnection::sessionBus();
        // The clear comes before the server has answered the raise: it waits for the raise's id.
        notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::OutOfBand, "SN 1204"));
        notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::BathOff, "SN 1204"));
        notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::OutOfBand, "SN 877"));
        notifier.Notify(Event(TAlarmChange::Cleared, TAlarmKind::OutOfBand, "SN 1204"));
        QTRY_COMPARE_WITH_TIMEOUT(NotifyCalls(bus).size(), 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!notifier.HasPendingCalls(), 20000);
        notifier.Notify(Event(TAlarmChange::Acknowledged, TAlarmKind::OutOfBand, "SN 1204"));
        notifier.Notify(Event(TAlarmChange::Acknowledged, TAlarmKind::BathOff, "SN 1204"));
        QTRY_COMPARE_WITH_TIMEOUT(NotifyCalls(bus).size(), 6, 20000);

        const QList<NotifyCall> calls = NotifyCalls(bus);
        for (int raise = 0; raise < 3; ++raise)
            QCOMPARE(calls[raise].replacesId, 0u);
        const NotifyCall& cleared = calls[3];
        const NotifyCall& acknowledged = calls[4];
        const NotifyCall& otherAcknowledged = calls[5];
        QVERIFY(cleared.replacesId != 0);
        QCOMPARE(acknowledged.replacesId, cleared.replacesId);
        QVERIFY(otherAcknowledged.replacesId != 0);
        QVERIFY(otherAcknowledged.replacesId != cleared.replacesId);
        QVERIFY2(cleared.summary.contains("SN 1204") && cleared.summary.contains("cleared"),
                 qPrintable(cleared.summary));
        QVERIFY2(acknowledged.summary.contains("acknowledged"), qPrintable(acknowledged.summary));
        for (const NotifyCall* later : {&cleared, &acknowledged, &otherAcknowledged}) {
            QCOMPARE(later->hints.value("urgency").toInt(), 1);
            QCOMPARE(later->expireTimeout, -1);
        }

        // Raised again: a notification of its own, not a quiet replacement.
        notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::OutOfBand, "SN 1204"));
        QTRY_COMPARE_WITH_TIMEOUT(NotifyCalls(bus).size(), 7, 20000);
        QCOMPARE(NotifyCalls(bus).at(6).replacesId, 0u);
    }

    // The rows cover a disabled notifier and a clear or acknowledgement of an alarm that was never
    // raised. In each case the notifier should send nothing.
    void nothingToShow_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("change");
        QTest::newRow("notifications off") << false << int(TAlarmChange::Raised);
        QTest::newRow("clear of an alarm never shown") << true << int(TAlarmChange::Cleared);
        QTest::newRow("acknowledgement of an alarm never shown") << true << int(TAlarmChange::Acknowledged);
    }

    void nothingToShow()
    {
        QFETCH(bool, enabled);
        QFETCH(int, change);
        TDesktopNotifier notifier;
        notifier.SetEnabled(enabled);
        notifier.Notify(Event(TAlarmChange(change), TAlarmKind::NoReadings, "SN 1204"));
        // A later raise on the same connection arrives after anything sent before it.
        notifier.SetEnabled(true);
        notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::NoCommands, "marker"));
        // The marker raise comes last, so once it is logged, anything sent before it would be
        // logged too. A count of one therefore proves the first event sent nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!NotifyCalls(QDBusConnection::sessionBus()).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!notifier.HasPendingCalls(), 20000);
        const QList<NotifyCall> calls = NotifyCalls(QDBusConnection::sessionBus());
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls[0].summary.contains("marker"), qPrintable(calls[0].summary));
    }

    void withoutServerSaidOnce_data()
    {
        QTest::addColumn<bool>("busRuns");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a bus with nothing on it") << true << "no notification server";
        QTest::newRow("no bus at all") << false << "no session bus";
    }

    // Five events, including a clear and an acknowledgement, must produce exactly one unavailable
    // signal. Its text must name the reason for the row's case. The notifier lives in its own
    // block so it is destroyed before its named connection is released.
    void withoutServerSaidOnce()
    {
        QFETCH(bool, busRuns);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        TTestBus bus;
        // A path in an empty temporary folder, where nothing listens: the "no bus at all" case.
        QString address = QStringLiteral("unix:path=") + folder.filePath("no-bus-here");
        if (busRuns) {
            const QString why = bus.Start(folder.path());
            QVERIFY2(why.isEmpty(), qPrintable(why));
            address = bus.Address();
        }
        // The data tag names the connection, so each row gets its own.
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        {
            TDesktopNotifier notifier(Connect(address, name));
            QSignalSpy unavailable(&notifier, &TDesktopNotifier::unavailable);
            notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::OutOfBand));
            notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::BathOff));
            notifier.Notify(Event(TAlarmChange::Cleared, TAlarmKind::OutOfBand));
            QTRY_VERIFY_WITH_TIMEOUT(!notifier.HasPendingCalls(), 30000);
            notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::NoReadings));
            notifier.Notify(Event(TAlarmChange::Acknowledged, TAlarmKind::BathOff));
            QTRY_VERIFY_WITH_TIMEOUT(!notifier.HasPendingCalls(), 30000);
            QCOMPARE(unavailable.count(), 1);
            const QString text = unavailable.at(0).at(0).toString();
            QVERIFY2(text.startsWith("Desktop notifications are not available: ") && text.contains(reason),
                     qPrintable(text));
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // The first raise fails and says so once. Once a server has registered, the next raise gets
    // through without another signal. After the server stops again, the next failure must be
    // reported a second time.
    void serverThatComesLaterIsUsed()
    {
        QTemporaryDir folder;
        TTestBus bus;
        const QString why = bus.Start(folder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const QString name = QStringLiteral("comes later");
        const QDBusConnection connection = Connect(bus.Address(), name);
        {
            TDesktopNotifier notifier(connection);
            QSignalSpy unavailable(&notifier, &TDesktopNotifier::unavailable);
            notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::OutOfBand));
            QTRY_COMPARE_WITH_TIMEOUT(unavailable.count(), 1, 30000);

            TMockServer server;
            server.Start(bus.Address(), folder.filePath("later.log"));
            QTRY_VERIFY_WITH_TIMEOUT(ServerOn(connection), 30000);
            // Tried again quietly with the next raise.
            notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::BathOff));
            QTRY_COMPARE_WITH_TIMEOUT(NotifyCalls(connection).size(), 1, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!notifier.HasPendingCalls(), 20000);
            QCOMPARE(unavailable.count(), 1);

            // Gone again after a call got through: worth saying again.
            server.Stop();
            QTRY_VERIFY_WITH_TIMEOUT(!ServerOn(connection), 30000);
            notifier.Notify(Event(TAlarmChange::Raised, TAlarmKind::NoReadings));
            QTRY_COMPARE_WITH_TIMEOUT(unavailable.count(), 2, 30000);
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // Stops the shared server after the last test function. The bus daemon stops when the test
    // object destroys its bus_ member.
    void cleanupTestCase()
    {
        server_.Stop();
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
