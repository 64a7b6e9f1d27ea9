// quintara-demo's "Virtual bath" menu on the real window, built as the demo
// builds it: each item changes the bath, the window hears of it, and the
// captions follow the bath's state and the window's language.

#include "app/MainForm.h"
#include "link/BathLink.h"
#include "sim/DemoMenu.h"
#include "sim/FaultScheduler.h"
#include "sim/VirtualHidPlatform.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QMenuBar>
#include <QTest>

namespace {

// quintara-demo's window and bath, as main_demo.cpp joins them.
struct DemoFixture {
    // The platform is declared before the fixture, so it exists when the fixture takes its raw
    // pointer. Destruction runs in reverse order, so the window goes before the platform it points
    // at. The menu can only be added once both exist.
    DemoFixture() : platform(MakeDemoPlatform()), fixture(platform.get())
    {
        menu = AddVirtualBathMenu(fixture.window(), *platform);
    }
    TMainFrm& window() { return fixture.window(); }

    // The bath's state as the menu can change it.
    QString state() const
    {
        // value() is read straight away: the demo bath's serial is expected to be known to the
        // platform. The five parts always come in the same order, the order kFine spells out.
        const VirtualBathFaults faults = platform->faults(kDemoBathSerial).value();
        return QStringList{faults.off ? "off" : "on", platform->isPresent(kDemoBathSerial) ? "plugged" : "unplugged",
                           QStringLiteral("alarm %1").arg(faults.alarmCause),
                           faults.writesHang ? "no commands" : "commands",
                           faults.heaterDrift != 0 ? QStringLiteral("drift %1").arg(faults.heaterDrift) : "heater"}
            .join(QLatin1String(", "));
    }
    // An item by its place: "power", "unplug", "cause N", "clear alarm", "commands", "heater".
    QAction* item(const QString& name) const
    {
        // "cause N" counts from 1: "cause 3" skips the six letters of "cause " and takes action 2
        // of the alarm submenu. Any name not in the table gives a null pointer.
        if (name.startsWith(QLatin1String("cause ")))
            return menu->alarmMenu()->actions().at(name.mid(6).toInt() - 1);
        const QHash<QString, QAction*> items{{"power", menu->powerAction()},         {"unplug", menu->unplugAction()},
                                            {"clear alarm", menu->clearAlarmAction()}, {"commands", menu->commandsAction()},
                                            {"heater", menu->heaterAction()}};
        return items.value(name);
    }

    std::unique_ptr<VirtualHidPlatform> platform;
    WindowFixture fixture;
    VirtualBathMenu* menu = nullptr;
};

// The state of an untouched bath. Every undo in eachItemChangesTheBathAndBack must lead back to
// it.
const QString kFine = QStringLiteral("on, plugged, alarm 0, commands, heater");

} // namespace

class TestDemoMenu : public QObject {
    Q_OBJECT

private slots:
    void theMenuIsInTheWindowsMenuBar();
    void eachItemChangesTheBathAndBack_data();
    void eachItemChangesTheBathAndBack();
    void anAlarmCauseShowsInTheWindow();
    void unplugBringsTheBathBackAfterThirtySeconds();
    void captionsFollowTheLanguage();
};

// The alarm submenu holds six causes. With no cause set, Clear is disabled. With the bath present,
// Unplug is enabled.
void TestDemoMenu::theMenuIsInTheWindowsMenuBar()
{
    DemoFixture demo;
    demo.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&demo.window()));
    QVERIFY(demo.window().menuBar()->isVisible());
    QVERIFY(demo.window().menuBar()->actions().contains(demo.menu->menuAction()));
    QCOMPARE(demo.menu->title(), QStringLiteral("&Virtual bath"));
    QCOMPARE(demo.menu->alarmMenu()->actions().size(), 6);
    QCOMPARE(demo.state(), kFine);
    // Nothing to clear, and the bath is there to unplug.
    QVERIFY(!demo.menu->clearAlarmAction()->isEnabled());
    QVERIFY(demo.menu->unplugAction()->isEnabled());
    QVERIFY(demo.fixture.close());
}

// The caption column is the first item's text after it is chosen. The power item flips its
// caption. A cause item keeps its own caption and becomes checked instead.
void TestDemoMenu::eachItemChangesTheBathAndBack_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("caption");     // of the first item once chosen
    QTest::addColumn<QString>("stateAfter");  // the bath's
    QTest::addColumn<QString>("second");      // the item that undoes it

    QTest::newRow("switch off") << "power" << "Switch &on" << "off, plugged, alarm 0, commands, heater" << "power";
    QTest::newRow("an alarm cause") << "cause 3" << "pump" << "on, plugged, alarm 3, commands, heater"
                                    << "clear alarm";
    QTest::newRow("another cause") << "cause 6" << "sensor" << "on, plugged, alarm 6, commands, heater"
                                   << "clear alarm";
    QTest::newRow("stop taking commands") << "commands" << "&Take commands again"
                                          << "on, plugged, alarm 0, no commands, heater" << "commands";
    QTest::newRow("break the heater") << "heater" << "&Repair the heater" << "on, plugged, alarm 0, commands, drift 5"
                                      << "heater";
}

void TestDemoMenu::eachItemChangesTheBathAndBack()
{
    QFETCH(QString, first);
    QFETCH(QString, caption);
    QFETCH(QString, stateAfter);
    QFETCH(QString, second);
    DemoFixture demo;
    // The test waits until the window's link has selected the bath, so the items act on a bath the
    // window is really using.
    QTRY_VERIFY(demo.window().link().Selected());
    QAction* action = demo.item(first);
    QVERIFY(action && action->isEnabled());
    action->trigger();
    QCOMPARE(demo.state(), stateAfter);
    QCOMPARE(action->text(), caption);
    if (first.startsWith(QLatin1String("cause")))
        QVERIFY(action->isChecked());

    QAction* undo = demo.item(second);
    QVERIFY(undo && undo->isEnabled());
    undo->trigger();
    QCOMPARE(demo.state(), kFine);
    QVERIFY(!demo.menu->clearAlarmAction()->isEnabled());
    QVERIFY(demo.fixture.close());
}

// A cause reaches the window only through polling, so the checks allow up to 10 s. Switching the
// bath off afterwards must add a second alarm to the status bar's panel 1 while the cause's alarm
// stays.
void TestDemoMenu::anAlarmCauseShowsInTheWindow()
{
    DemoFixture demo;
    QTRY_VERIFY(demo.window().link().Selected());
    QTRY_COMPARE(Form::stAlarm(demo.window())->text(), QStringLiteral("no alarm"));
    demo.item(QStringLiteral("cause 1"))->trigger();
    // At the window's next poll.
    QTRY_COMPARE_WITH_TIMEOUT(Form::stAlarm(demo.window())->text(), QStringLiteral("overheat"), 10000);
    demo.item(QStringLiteral("power"))->trigger();
    // Both alarms hold: the cause's, and the bath's being off.
    QTRY_COMPARE_WITH_TIMEOUT(Form::StatusBar(demo.window())->panelText(1), QStringLiteral("Alarm: Bath alarm, Bath off"),
                              10000);
    QVERIFY(demo.fixture.close());
}

// The test clock starts at a fixed time, and the scheduler's due faults are applied by hand after
// each advance. At 29 s the bath is still absent; at 30 s it is back. Unplug stays disabled while
// the bath is absent, and the link loses the bath and then selects it again.
void TestDemoMenu::unplugBringsTheBathBackAfterThirtySeconds()
{
    TestClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    DemoFixture demo;
    QTRY_VERIFY(demo.window().link().Selected());
    demo.item(QStringLiteral("unplug"))->trigger();
    QCOMPARE(demo.state(), QStringLiteral("on, unplugged, alarm 0, commands, heater"));
    QTRY_VERIFY(!demo.window().link().Selected());
    QVERIFY(!demo.menu->unplugAction()->isEnabled());

    clock.advance(29);
    demo.menu->scheduler().applyDue();
    QVERIFY(!demo.platform->isPresent(kDemoBathSerial));
    clock.advance(1);
    demo.menu->scheduler().applyDue();
    QCOMPARE(demo.state(), kFine);
    QVERIFY(demo.menu->unplugAction()->isEnabled());
    QTRY_VERIFY(demo.window().link().Selected());
    QVERIFY(demo.fixture.close());
}

// The heater is broken first, so its caption in both rows is the repair caption. The window starts
// in English, as theMenuIsInTheWindowsMenuBar shows. The first switch must give the first row's
// captions and the second switch the second row's, so the loop ends in the starting language.
void TestDemoMenu::captionsFollowTheLanguage()
{
    DemoFixture demo;
    demo.item(QStringLiteral("heater"))->trigger();
    const struct {
        const char* title;
        const char* power;
        const char* unplug;
        const char* alarm;
        const char* firstCause;
        const char* clear;
        const char* commands;
        const char* heater;
    } languages[] = {
        {"&Виртуальный термостат", "&Выключить", "&Отключить от USB на 30 с", "&Причина аварии", "перегрев",
         "&Снять причину аварии", "П&ерестать принимать команды", "&Исправить нагреватель"},
        {"&Virtual bath", "Switch o&ff", "&Unplug for 30 s", "Set an &alarm cause", "overheat",
         "&Clear the alarm cause", "&Stop taking commands", "&Repair the heater"},
    };
    for (const auto& language : languages) {
        demo.window().SwitchLanguage();
        // The language change reaches the widgets as a posted event.
        QTRY_COMPARE(demo.menu->title(), QString::fromUtf8(language.title));
        QCOMPARE(demo.menu->powerAction()->text(), QString::fromUtf8(language.power));
        QCOMPARE(demo.menu->unplugAction()->text(), QString::fromUtf8(language.unplug));
        QCOMPARE(demo.menu->alarmMenu()->title(), QString::fromUtf8(language.alarm));
        QCOMPARE(demo.menu->alarmMenu()->actions().at(0)->text(), QString::fromUtf8(language.firstCause));
        QCOMPARE(demo.menu->clearAlarmAction()->text(), QString::fromUtf8(language.clear));
        QCOMPARE(demo.menu->commandsAction()->text(), QString::fromUtf8(language.commands));
        QCOMPARE(demo.menu->heaterAction()->text(), QString::fromUtf8(language.heater));
    }
    QVERIFY(demo.fixture.close());
}

QTEST_MAIN(TestDemoMenu)
#include "tst_demomenu.moc"
