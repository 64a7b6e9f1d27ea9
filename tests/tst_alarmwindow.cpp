// Alarms through the real window on the virtual bath, in virtual time: the
// strip and its Acknowledge buttons, the "Bath state" panel, the record's
// event lines and the plot's marks, the settings dialog's Alarms page and the
// settings file, the alarm command, the desktop without a session bus, and
// both languages. With QUINTARA_SHOTS=<folder> it also takes the pictures of
// the strip for the README.

#include "alarm/AlarmCommand.h"
#include "alarm/AlarmEngine.h"
#include "alarm/notify/DesktopNotifier.h"
#include "app/AlarmStrip.h"
#include "app/SettingsForm.h"
#include "app/StatusBar.h"
#include "core/IniFile.h"
#include "plot/AlarmMarks.h"
#include "record/RecordEvents.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LinkParts.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Tests run without a desktop: the notifier of every window made here finds
// no session bus, whatever the shell that started the test had. Done before
// main(), so before anything could have connected to one.
const bool kNoSessionBus = [] {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    return true;
}();

const QString kSerial = QStringLiteral("VB-0001");
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0));

// The window's clock and the virtual bath's: both move only when a poll cycle
// says so. The bath reads its clock on the threads that deliver its answers.
QDateTime testNow;
std::atomic<qint64> virtualMs{0};

// The window on one virtual bath that answers at once; its poll cycles come
// from the test.
struct AlarmWindow {
    explicit AlarmWindow(const QString& ini = QString(), bool desktop = false)
    {
        platform.setClock([] { return double(virtualMs.load()) / 1000.0; });
        platform.addBath(VirtualBathConfig{.serial = kSerial, .replyDelayMs = 0});
        fixture = std::make_unique<WindowFixture>(&platform, ini);
        fixture->desktopNotifications = desktop;
    }
    ~AlarmWindow() { fixture.reset(); }

    TMainFrm& w() { return fixture->window(); }

    // The window shown, the bath selected and its first answers in.
    bool start()
    {
        w().show();
        if (!QTest::qWaitForWindowExposed(&w()))
            return false;
        QObject::connect(&w().link(), &TBathLink::readingTaken, &w(), [this](TSeries series, double value) {
            if (series == TSeries::Internal)
                internal = value;
        }, Qt::DirectConnection);
        if (!QTest::qWaitFor([&] { return w().link().Selected().has_value(); }))
            return false;
        // The cycles come from the test.
        LinkTimer(w().link(), "DataTimer")->start(3600 * 1000);
        return settled();
    }

    // Every request answered and handled.
    bool settled()
    {
        QElapsedTimer waited;
        waited.start();
        while (!w().link().PendingRequests().empty()) {
            if (waited.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        QCoreApplication::processEvents();
        return true;
    }

    // Poll cycles, each a poll period after the one before, and what the
    // engine's timer would check after each.
    bool poll(int cycles = 1)
    {
        for (int i = 0; i < cycles; ++i) {
            if (!settled())
                return false;
            testNow = testNow.addMSecs(w().link().PollTime());
            virtualMs = kStart.msecsTo(testNow);
            w().link().DataTimerTimer();
            if (!settled())
                return false;
            w().alarms().Evaluate();
        }
        return true;
    }

    // A fault done to the bath, or undone: "off", "on", "cause N" (0 clears
    // it), "drift X" (°C a minute, 0 repairs the heater).
    void fault(const QString& what)
    {
        const QStringList words = what.split(u' ');
        platform.changeFaults(kSerial, [&](VirtualBathFaults& faults) {
            if (words[0] == QLatin1String("off") || words[0] == QLatin1String("on"))
                faults.off = words[0] == QLatin1String("off");
            else if (words[0] == QLatin1String("cause"))
                faults.alarmCause = words.value(1).toInt();
            else if (words[0] == QLatin1String("drift"))
                faults.heaterDrift = words.value(1).toDouble();
            else
                QFAIL(qPrintable(QStringLiteral("unknown fault \"%1\"").arg(what)));
        });
    }

    // A new setpoint, typed and sent as a user does.
    bool setpoint(const QString& typed)
    {
        Form::edSet(w())->clear();
        QTest::keyClicks(Form::edSet(w()), typed);
        QTest::mouseClick(Form::ChangeSetBtn(w()), Qt::LeftButton);
        return settled();
    }

    QLabel* rowText(TAlarmKind kind)
    {
        return w().alarmStrip().findChild<QLabel*>(QStringLiteral("AlarmText_") + AlarmKindName(kind));
    }
    QPushButton* acknowledge(TAlarmKind kind)
    {
        return w().alarmStrip().findChild<QPushButton*>(QStringLiteral("AlarmAcknowledge_") + AlarmKindName(kind));
    }
    // Clicks the row's Acknowledge as a user does; false without a button to click.
    bool clickAcknowledge(TAlarmKind kind)
    {
        QPushButton* button = acknowledge(kind);
        if (!button || !button->isVisible())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // The record's event lines without their times.
    // The record's alarm lines, without their time.
    QStringList events()
    {
        QStringList texts;
        for (const QString& line : TableLines(w())) {
            // "!dd/mm/yyyy hh:nn:ss text"
            if (line.startsWith(u'!') && AlarmMarkKind(line.section(u' ', 2)))
                texts << line.section(u' ', 2);
        }
        return texts;
    }
    // The plot's alarm marks: "raised", "cleared", "acknowledged", in time order.
    QStringList marks()
    {
        static const char* const names[] = {"raised", "cleared", "acknowledged"};
        QStringList kinds;
        const TAlarmMarks& marks = w().chart()->AlarmMarks();
        for (int i = 0; i < marks.Count(); ++i)
            kinds << QLatin1String(names[int(marks.Mark(i).kind)]);
        return kinds;
    }
    // The listed alarms as the engine has them: "bath-off", with " (cleared)"
    // and " (acknowledged)" where they apply.
    QString listed()
    {
        QStringList result;
        for (const TAlarm& alarm : w().alarms().Alarms()) {
            QString text = AlarmKindName(alarm.kind);
            if (!alarm.active)
                text += QStringLiteral(" (cleared)");
            if (alarm.acknowledged)
                text += QStringLiteral(" (acknowledged)");
            result << text;
        }
        return result.join(QStringLiteral(", "));
    }
    QString panel(int index) { return Form::StatusBar(w())->panelText(index); }

    VirtualHidPlatform platform;
    std::unique_ptr<WindowFixture> fixture;
    // The last internal temperature the link took.
    std::atomic<double> internal{qQNaN()};
};

// The settings dialog as a user leaves it: the Alarms page chosen, the
// switches of kinds clicked, then OK (or Cancel). Negative when the dialog
// did not go as a user would see it go.
std::function<int(QDialog&)> toggleAlarmSwitches(const QList<TAlarmKind>& kinds, bool ok = true)
{
    return [=](QDialog& dialog) {
        auto& settings = static_cast<TSettingsFrm&>(dialog);
        settings.show();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &settings; }))
            return -1;
        QTabBar* tabs = settings.SettingsTabs->tabBar();
        const int page = settings.SettingsTabs->indexOf(settings.tabAlarms);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        if (settings.SettingsTabs->currentWidget() != settings.tabAlarms)
            return -2;
        for (TAlarmKind kind : kinds) {
            QAbstractButton* box = settings.AlarmSwitch(kind);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
        }
        QTest::mouseClick(ok ? settings.OkBtn : settings.CancelBtn, Qt::LeftButton);
        return settings.isVisible() ? -3 : settings.result();
    };
}

// The lines of the settings file's section, as the file has them.
QStringList sectionLines(const QString& path, const QString& section)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no file)")};
    QStringList lines;
    bool inside = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inside = line == u'[' + section + u']';
        else if (inside && !line.isEmpty())
            lines << line;
    }
    return lines;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bath as alarms name it, as panel 0 shows it after "Bath: ".
QString bathShown(AlarmWindow& f)
{
    return f.w().link().Selected()->Caption();
}

} // namespace

Q_DECLARE_METATYPE(TAlarmKind)

class TestAlarmWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testNow = kStart;
        virtualMs = 0;
        SetClockForTesting([] { return testNow; });
    }
    void cleanup() { SetClockForTesting({}); }

    void aBathFaultIsListedAcknowledgedAndCleared_data();
    void aBathFaultIsListedAcknowledgedAndCleared();
    void outOfBandOnlyWhenTheBathRunsAway_data();
    void outOfBandOnlyWhenTheBathRunsAway();
    void switchedOffInTheSettingsDialog_data();
    void switchedOffInTheSettingsDialog();
    void theSettingsFileAtClose_data();
    void theSettingsFileAtClose();
    void theCommandHearsEachRaiseAndClear();
    void withoutASessionBusTheDesktopIsSaidOnce();
    void theStripFollowsTheLanguage();
    void screenshots();
};

void TestAlarmWindow::aBathFaultIsListedAcknowledgedAndCleared_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("repair");
    QTest::addColumn<TAlarmKind>("kind");
    QTest::addColumn<QString>("title"); // in the strip and panel 1
    QTest::addColumn<QString>("text");  // the alarm's
    QTest::addColumn<bool>("acknowledgeWhileItHolds");

    QTest::newRow("bath off, acknowledged while off") << "off" << "on" << TAlarmKind::BathOff << "Bath off"
                                                      << "The bath is switched off" << true;
    QTest::newRow("bath off, cleared before anyone acknowledged it")
        << "off" << "on" << TAlarmKind::BathOff << "Bath off" << "The bath is switched off" << false;
    QTest::newRow("an alarm cause, acknowledged while it stands")
        << "cause 3" << "cause 0" << TAlarmKind::BathAlarm << "Bath alarm" << "The bath reports an alarm: pump"
        << true;
    QTest::newRow("an alarm cause, cleared before anyone acknowledged it")
        << "cause 6" << "cause 0" << TAlarmKind::BathAlarm << "Bath alarm" << "The bath reports an alarm: sensor"
        << false;
}

void TestAlarmWindow::aBathFaultIsListedAcknowledgedAndCleared()
{
    QFETCH(QString, fault);
    QFETCH(QString, repair);
    QFETCH(TAlarmKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, acknowledgeWhileItHolds);

    AlarmWindow f;
    QVERIFY(f.start());
    ClickRecord(f.w());
    QVERIFY(f.w().record().IsRecording());
    QVERIFY(f.poll());
    QVERIFY(f.w().alarmStrip().isHidden());

    f.fault(fault);
    QVERIFY(f.poll());
    // Listed at once, named in the "Bath state" panel, in the record and on the plot.
    QVERIFY(f.w().alarmStrip().isVisible());
    QVERIFY(f.rowText(kind));
    const QString raisedAt = testNow.toString(QStringLiteral("hh:mm:ss"));
    const QString row = QStringLiteral("%1  %2  %3: %4").arg(raisedAt, bathShown(f), title, text);
    QCOMPARE(f.rowText(kind)->text(), row);
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Alarm: ") + title);
    QCOMPARE(f.events(), QStringList{"Alarm: raised: " + text});
    QCOMPARE(f.marks(), QStringList{"raised"});
    // Nothing stopped: no box, the recording goes on.
    QVERIFY(f.fixture->dialogs.shown.empty());
    QVERIFY(f.w().record().IsRecording());

    QStringList events{"Alarm: raised: " + text};
    QStringList marks{"raised"};
    if (acknowledgeWhileItHolds) {
        QVERIFY(f.clickAcknowledge(kind));
        // Still listed while it holds, without its button.
        QCOMPARE(f.listed(), AlarmKindName(kind) + " (acknowledged)");
        QCOMPARE(f.rowText(kind)->text(), row + "  (acknowledged)");
        QVERIFY(!f.acknowledge(kind)->isVisible());
        QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Alarm: ") + title);
        events << "Alarm: acknowledged: " + text;
        marks << "acknowledged";
        // (Not three poll periods: without readings that long, no readings is an alarm of its own.)
        QVERIFY(f.poll());
        QCOMPARE(f.listed(), AlarmKindName(kind) + " (acknowledged)");

        f.fault(repair);
        QVERIFY(f.poll());
        // Cleared and acknowledged: nothing is left to show.
        QCOMPARE(f.listed(), QString());
        QVERIFY(f.w().alarmStrip().isHidden());
        events << "Alarm: cleared: " + text;
        marks << "cleared";
    } else {
        f.fault(repair);
        QVERIFY(f.poll());
        const QString clearedAt = testNow.toString(QStringLiteral("hh:mm:ss"));
        // Latched: it waits in the strip for someone to see it.
        QCOMPARE(f.listed(), AlarmKindName(kind) + " (cleared)");
        QVERIFY(f.w().alarmStrip().isVisible());
        QCOMPARE(f.rowText(kind)->text(), row + "  (cleared at " + clearedAt + ")");
        QVERIFY(f.panel(kPanelBathState).isEmpty());
        events << "Alarm: cleared: " + text;
        marks << "cleared";
        QVERIFY(f.poll(3));
        QVERIFY(f.w().alarmStrip().isVisible());

        QVERIFY(f.clickAcknowledge(kind));
        QCOMPARE(f.listed(), QString());
        QVERIFY(f.w().alarmStrip().isHidden());
        events << "Alarm: acknowledged: " + text;
        marks << "acknowledged";
    }
    QVERIFY(f.panel(kPanelBathState).isEmpty());
    QCOMPARE(f.events(), events);
    QCOMPARE(f.marks(), marks);
    QVERIFY(f.fixture->dialogs.shown.empty());
}

void TestAlarmWindow::outOfBandOnlyWhenTheBathRunsAway_data()
{
    QTest::addColumn<QString>("setpoint"); // typed before the fault; empty: the bath's 25 °C
    QTest::addColumn<double>("drift");     // the broken heater, °C a minute
    QTest::addColumn<QString>("raised");   // the alarm's text; empty: none

    // [Alarm] Band=0.5, Delay=0.1 (6 s); the bath stands at 25 °C, polled every 2 s.
    QTest::newRow("the heater runs the bath up") << "" << 5.0
                                                 << "The temperature is %1 °C above the setpoint 25.00 °C";
    QTest::newRow("the heater lets the bath fall") << "" << -5.0
                                                   << "The temperature is %1 °C below the setpoint 25.00 °C";
    QTest::newRow("heating up to a new setpoint") << "30" << 0.0 << "";
    QTest::newRow("cooling down to a new setpoint") << "23,5" << 0.0 << "";
}

void TestAlarmWindow::outOfBandOnlyWhenTheBathRunsAway()
{
    QFETCH(QString, setpoint);
    QFETCH(double, drift);
    QFETCH(QString, raised);

    AlarmWindow f(QStringLiteral("[Alarm]\nBand=0.5\nDelay=0.1\n"));
    QVERIFY(f.start());
    QCOMPARE(f.w().alarms().Settings().Band, 0.5);
    QCOMPARE(f.w().alarms().Settings().DelayMinutes, 0.1);
    // The bath starts at the room's 20 °C: heating up to its 25 °C raises nothing either.
    QVERIFY(f.poll(10 * 30));
    QVERIFY2(std::abs(f.internal - 25) < 0.1, qPrintable(QString::number(f.internal)));
    QCOMPARE(f.listed(), QString());

    const double target = setpoint.isEmpty() ? 25.0 : QString(setpoint).replace(u',', u'.').toDouble();
    if (!setpoint.isEmpty())
        QVERIFY(f.setpoint(setpoint));
    if (drift != 0)
        f.fault(QStringLiteral("drift %1").arg(drift));

    // Polled until the alarm comes or, without a fault, until the bath has
    // reached its new setpoint and stayed there past the delay.
    std::optional<QDateTime> leftTheBand;
    std::optional<QDateTime> raisedAt;
    int withinSince = -1;
    for (int cycle = 0; cycle < 60 * 30 && !raisedAt; ++cycle) {
        QVERIFY(f.poll());
        const bool outside = std::abs(f.internal - target) > 0.5;
        if (outside && !leftTheBand)
            leftTheBand = testNow;
        if (!f.w().alarms().Alarms().isEmpty())
            raisedAt = testNow;
        if (drift == 0 && !outside && withinSince < 0)
            withinSince = cycle;
        if (drift == 0 && withinSince >= 0 && cycle - withinSince > 10)
            break;
    }
    if (raised.isEmpty()) {
        QVERIFY2(!raisedAt, qPrintable(f.listed()));
        QVERIFY(withinSince >= 0); // the bath got there
        QVERIFY(f.w().alarmStrip().isHidden());
        QVERIFY(f.panel(kPanelBathState).isEmpty());
        return;
    }
    QVERIFY(leftTheBand);
    QVERIFY(raisedAt);
    // After the delay, within the poll period that passed it.
    const qint64 outsideMs = leftTheBand->msecsTo(*raisedAt);
    QVERIFY2(outsideMs > 6000 && outsideMs <= 8000, qPrintable(QString::number(outsideMs)));
    QCOMPARE(f.listed(), QStringLiteral("out-of-band"));
    const TAlarm alarm = f.w().alarms().Alarms().front();
    const double off = std::abs(f.internal - target);
    QCOMPARE(alarm.text, raised.arg(off, 0, 'f', 2));
    QVERIFY(f.w().alarmStrip().isVisible());
    QCOMPARE(f.rowText(TAlarmKind::OutOfBand)->text(),
             QStringLiteral("%1  %2  Out of band: %3")
                 .arg(testNow.toString(QStringLiteral("hh:mm:ss")), bathShown(f), alarm.text));
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Alarm: Out of band"));

    // The heater repaired, the bath comes back into the band by itself.
    f.fault(QStringLiteral("drift 0"));
    for (int cycle = 0; cycle < 60 * 30 && f.w().alarms().Alarms().front().active; ++cycle)
        QVERIFY(f.poll());
    QCOMPARE(f.listed(), QStringLiteral("out-of-band (cleared)"));
    QVERIFY(f.clickAcknowledge(TAlarmKind::OutOfBand));
    QVERIFY(f.w().alarmStrip().isHidden());
}

void TestAlarmWindow::switchedOffInTheSettingsDialog_data()
{
    QTest::addColumn<bool>("acknowledgedBefore");
    QTest::addColumn<QString>("listedAfter");

    // Switching its condition off clears the alarm; one nobody has
    // acknowledged yet still waits for it, like any cleared alarm.
    QTest::newRow("acknowledged before") << true << "";
    QTest::newRow("not acknowledged yet") << false << "bath-off (cleared)";
}

void TestAlarmWindow::switchedOffInTheSettingsDialog()
{
    QFETCH(bool, acknowledgedBefore);
    QFETCH(QString, listedAfter);

    AlarmWindow f;
    QVERIFY(f.start());
    ClickRecord(f.w());
    f.fault(QStringLiteral("off"));
    QVERIFY(f.poll());
    QCOMPARE(f.listed(), QStringLiteral("bath-off"));
    if (acknowledgedBefore)
        QVERIFY(f.clickAcknowledge(TAlarmKind::BathOff));

    f.fixture->dialogs.dialogScripts.push_back(toggleAlarmSwitches({TAlarmKind::BathOff}));
    QTest::mouseClick(Form::SettingsBtn(f.w()), Qt::LeftButton);
    QVERIFY(f.fixture->dialogs.dialogScripts.empty());
    QCOMPARE(f.w().settingsForm().result(), int(QDialog::Accepted));
    QVERIFY(!f.w().alarms().Settings().IsEnabled(TAlarmKind::BathOff));

    QCOMPARE(f.listed(), listedAfter);
    QCOMPARE(f.w().alarmStrip().isVisible(), !listedAfter.isEmpty());
    QVERIFY(f.events().contains(QStringLiteral("Alarm: cleared: The bath is switched off")));
    // The bath is still off: the panel says so, as without the alarm.
    QVERIFY(f.poll());
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Bath is off"));
    QCOMPARE(f.listed(), listedAfter);
    if (!acknowledgedBefore) {
        QVERIFY(f.clickAcknowledge(TAlarmKind::BathOff));
        QVERIFY(f.w().alarmStrip().isHidden());
    }
    // Off, it raises nothing more while the bath stays off or goes off again.
    f.fault(QStringLiteral("on"));
    QVERIFY(f.poll());
    f.fault(QStringLiteral("off"));
    QVERIFY(f.poll());
    QCOMPARE(f.listed(), QString());
    QVERIFY(f.w().alarmStrip().isHidden());
}

void TestAlarmWindow::theSettingsFileAtClose_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QList<TAlarmKind>>("toggled");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("section"); // [Alarm] after the close

    const auto written = [](const QString& band, const QString& bathOff) {
        return QStringList{"Band=" + band,      "Delay=5",          "OutOfBand=1",        "BathAlarm=1",
                           "BathOff=" + bathOff, "NoReadings=1",     "NoCommands=1",       "ProgramFault=1",
                           "RecordNotWritten=1", "BrokerUnreachable=1", "Command=",         "Notify=1"};
    };
    QTest::newRow("no section, a switch turned off") << QString() << QList<TAlarmKind>{TAlarmKind::BathOff} << true
                                                      << written("1", "0");
    QTest::newRow("no section, OK without changes") << QString() << QList<TAlarmKind>{} << true << QStringList{};
    QTest::newRow("a bad value, OK without changes")
        << "[Alarm]\nBand=wide\nBathOff=yes\n" << QList<TAlarmKind>{} << true
        << QStringList{"Band=wide", "BathOff=yes"};
    QTest::newRow("a bad value, a switch turned off and on again")
        << "[Alarm]\nBand=wide\nBathOff=yes\n" << QList<TAlarmKind>{TAlarmKind::BathOff, TAlarmKind::BathOff} << true
        << QStringList{"Band=wide", "BathOff=yes"};
    QTest::newRow("a bad value, cancelled") << "[Alarm]\nBand=wide\nBathOff=yes\n"
                                            << QList<TAlarmKind>{TAlarmKind::BathOff} << false
                                            << QStringList{"Band=wide", "BathOff=yes"};
    // Changed, the section is written whole: what could not be read is the default in force.
    QTest::newRow("a bad value, a switch turned off")
        << "[Alarm]\nBand=wide\nBathOff=yes\n" << QList<TAlarmKind>{TAlarmKind::BathOff} << true
        << written("1", "0");
}

void TestAlarmWindow::theSettingsFileAtClose()
{
    QFETCH(QString, ini);
    QFETCH(QList<TAlarmKind>, toggled);
    QFETCH(bool, ok);
    QFETCH(QStringList, section);

    AlarmWindow f(ini);
    QVERIFY(f.start());
    f.fixture->dialogs.dialogScripts.push_back(toggleAlarmSwitches(toggled, ok));
    QTest::mouseClick(Form::SettingsBtn(f.w()), Qt::LeftButton);
    QVERIFY(f.fixture->dialogs.dialogScripts.empty());
    QCOMPARE(f.w().settingsForm().result(), int(ok ? QDialog::Accepted : QDialog::Rejected));
    const QString path = f.fixture->iniPath();
    QVERIFY(f.fixture->close());
    // Keys the file had are rewritten where they stand, the others follow.
    QStringList lines = sectionLines(path, QStringLiteral("Alarm"));
    lines.sort();
    section.sort();
    QCOMPARE(lines, section);
    // What was written reads back as what was in force.
    if (!section.isEmpty()) {
        const TAlarmSettings read = TAlarmSettings::Read(TIniFile(path));
        QCOMPARE(read.IsEnabled(TAlarmKind::BathOff), !section.contains(QStringLiteral("BathOff=0")));
        QCOMPARE(read.Band, 1.0);
    }
}

void TestAlarmWindow::theCommandHearsEachRaiseAndClear()
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("alarm.sh"));
    const QString out = dir.filePath(QStringLiteral("heard.txt"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "printf '%s|%s|%s|%s|%s|%s|%s\\n' \"$1\" \"$QUINTARA_STATE\" \"$QUINTARA_ALARM\" \\\n"
                   "  \"$QUINTARA_BATH\" "
                   "  \"$QUINTARA_SEVERITY\" \"$QUINTARA_TEXT\" \"$QUINTARA_TIME\" >> \"$2\"\n");
    }
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    AlarmWindow f(QStringLiteral("[Alarm]\nCommand=%1 window %2\n").arg(script, out));
    QVERIFY(f.start());
    QCOMPARE(f.w().alarmCommand().Command(), QStringLiteral("%1 window %2").arg(script, out));
    const QString bath = bathShown(f);
    const auto iso = [] { return testNow.toOffsetFromUtc(testNow.offsetFromUtc()).toString(Qt::ISODate); };

    QStringList expected;
    f.fault(QStringLiteral("cause 1"));
    QVERIFY(f.poll());
    expected << QStringLiteral("window|raised|bath-alarm|%1|alarm|The bath reports an alarm: overheat|%2")
                    .arg(bath, iso());
    f.fault(QStringLiteral("off"));
    QVERIFY(f.poll());
    expected << QStringLiteral("window|raised|bath-off|%1|alarm|The bath is switched off|%2").arg(bath, iso());
    // An acknowledgement runs nothing.
    QVERIFY(f.clickAcknowledge(TAlarmKind::BathOff));
    QVERIFY(f.clickAcknowledge(TAlarmKind::BathAlarm));
    f.fault(QStringLiteral("on"));
    QVERIFY(f.poll());
    expected << QStringLiteral("window|cleared|bath-off|%1|alarm|The bath is switched off|%2").arg(bath, iso());
    f.fault(QStringLiteral("cause 0"));
    QVERIFY(f.poll());
    expected << QStringLiteral("window|cleared|bath-alarm|%1|alarm|The bath reports an alarm: overheat|%2")
                    .arg(bath, iso());

    QTRY_VERIFY_WITH_TIMEOUT(!f.w().alarmCommand().IsBusy(), 20000);
    QCOMPARE(QString::fromUtf8(readAll(out)).split(u'\n', Qt::SkipEmptyParts), expected);
    // Every run went well: nothing said in panel 2.
    QVERIFY(f.panel(kPanelNotices).isEmpty());
}

void TestAlarmWindow::withoutASessionBusTheDesktopIsSaidOnce()
{
    QVERIFY(kNoSessionBus && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    AlarmWindow f(QString(), true);
    QVERIFY(f.start());
    QVERIFY(f.w().desktopNotifier().IsEnabled());
    QSignalSpy unavailable(&f.w().desktopNotifier(), &TDesktopNotifier::unavailable);
    ClickRecord(f.w());

    f.fault(QStringLiteral("off"));
    QVERIFY(f.poll());
    QTRY_COMPARE(f.panel(kPanelNotices),
                 QStringLiteral("Desktop notifications are not available: there is no session bus"));
    // Everything else goes on: the strip, the panel, the record.
    QCOMPARE(f.listed(), QStringLiteral("bath-off"));
    QVERIFY(f.w().alarmStrip().isVisible());
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Alarm: Bath off"));

    // Later raises and clears try again quietly.
    f.fault(QStringLiteral("on"));
    QVERIFY(f.poll());
    f.fault(QStringLiteral("cause 2"));
    QVERIFY(f.poll());
    QVERIFY(f.clickAcknowledge(TAlarmKind::BathOff));
    QTRY_VERIFY(!f.w().desktopNotifier().HasPendingCalls());
    QCOMPARE(unavailable.count(), 1);
    QCOMPARE(f.listed(), QStringLiteral("bath-alarm"));
    QCOMPARE(f.events(), (QStringList{"Alarm: raised: The bath is switched off",
                                      "Alarm: cleared: The bath is switched off",
                                      "Alarm: raised: The bath reports an alarm: low level",
                                      "Alarm: acknowledged: The bath is switched off"}));
    QVERIFY(f.fixture->dialogs.shown.empty());
}

void TestAlarmWindow::theStripFollowsTheLanguage()
{
    AlarmWindow f;
    QVERIFY(f.start());
    ClickRecord(f.w());
    f.fault(QStringLiteral("off"));
    QVERIFY(f.poll());
    const QString offAt = testNow.toString(QStringLiteral("hh:mm:ss"));
    const QString bath = bathShown(f);

    f.w().SwitchLanguage();
    QVERIFY(!f.w().english());
    // The strip's own words change; the alarm's text stays as it was said.
    QTRY_COMPARE(f.rowText(TAlarmKind::BathOff)->text(),
                 QStringLiteral("%1  %2  Термостат выключен: The bath is switched off").arg(offAt, bath));
    QCOMPARE(f.acknowledge(TAlarmKind::BathOff)->text(), QStringLiteral("Подтвердить"));
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Тревога: Термостат выключен"));

    // Raised now, it is said in Russian in the strip; the record, started in
    // English, names it in English.
    f.fault(QStringLiteral("on"));
    QVERIFY(f.poll());
    const QString onAt = testNow.toString(QStringLiteral("hh:mm:ss"));
    f.fault(QStringLiteral("cause 1"));
    QVERIFY(f.poll());
    const QString causeAt = testNow.toString(QStringLiteral("hh:mm:ss"));
    QCOMPARE(f.rowText(TAlarmKind::BathOff)->text(),
             QStringLiteral("%1  %2  Термостат выключен: The bath is switched off  (снята в %3)").arg(offAt, bath, onAt));
    QCOMPARE(f.rowText(TAlarmKind::BathAlarm)->text(),
             QStringLiteral("%1  %2  Авария термостата: Термостат сообщает об аварии: перегрев").arg(causeAt, bath));
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Тревога: Авария термостата"));
    auto* all = f.w().alarmStrip().findChild<QPushButton*>(QStringLiteral("AlarmAcknowledgeAll"));
    QVERIFY(all && all->isVisible());
    QCOMPARE(all->text(), QStringLiteral("Подтвердить все"));
    QCOMPARE(f.events().mid(2), QStringList{"Alarm: raised: Bath alarm"});
    // The plot marks each change.
    QCOMPARE(f.marks(), (QStringList{"raised", "cleared", "raised"}));
    // Off again: said in Russian, its text is its title, and that is said once.
    f.fault(QStringLiteral("off"));
    QVERIFY(f.poll());
    QCOMPARE(f.rowText(TAlarmKind::BathOff)->text(),
             QStringLiteral("%1  %2  Термостат выключен").arg(testNow.toString(QStringLiteral("hh:mm:ss")), bath));
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Тревога: Авария термостата, Термостат выключен"));

    f.w().SwitchLanguage();
    QTRY_COMPARE(f.acknowledge(TAlarmKind::BathAlarm)->text(), QStringLiteral("Acknowledge"));
    QCOMPARE(f.rowText(TAlarmKind::BathAlarm)->text(),
             QStringLiteral("%1  %2  Bath alarm: Термостат сообщает об аварии: перегрев").arg(causeAt, bath));
    QCOMPARE(all->text(), QStringLiteral("Acknowledge all"));
    QCOMPARE(f.panel(kPanelBathState), QStringLiteral("Alarm: Bath alarm, Bath off"));

    QTest::mouseClick(all, Qt::LeftButton);
    QCOMPARE(f.listed(), QStringLiteral("bath-alarm (acknowledged), bath-off (acknowledged)"));
}

void TestAlarmWindow::screenshots()
{
    const QString folder = qEnvironmentVariable("QUINTARA_SHOTS");
    if (folder.isEmpty())
        QSKIP("QUINTARA_SHOTS=<folder> takes the pictures of the alarm strip");
    QVERIFY(QDir().mkpath(folder));
    // Each in a window started in its language, so that the alarms are said in it too.
    for (const auto& [ini, name] : {std::pair{"[App]\nEn=1\n", "alarm-strip-en.png"},
                                    std::pair{"[App]\nEn=0\n", "alarm-strip-ru.png"}}) {
        init();
        // Recording for ten minutes, then two alarms: a cause in the bath's
        // alarm field, and the bath switched off.
        AlarmWindow f(QString::fromLatin1(ini));
        QVERIFY(f.start());
        ClickRecord(f.w());
        QVERIFY(f.poll(10 * 30));
        f.fault(QStringLiteral("cause 1"));
        QVERIFY(f.poll(5));
        f.fault(QStringLiteral("off"));
        QVERIFY(f.poll());
        QCOMPARE(f.listed(), QStringLiteral("bath-alarm, bath-off"));
        // The temperatures, not the axis's fixed range.
        Form::cbYAuto(f.w())->click();
        f.w().chart()->replot();
        QCoreApplication::processEvents();
        const QString path = QDir(folder).filePath(QLatin1String(name));
        QVERIFY2(f.w().grab().save(path), qPrintable(path));
        QVERIFY(f.fixture->close());
    }
}

QTEST_MAIN(TestAlarmWindow)
#include "tst_alarmwindow.moc"
