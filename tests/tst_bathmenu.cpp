// The "Bath" menu and the bath's panels of the status bar, driven as a user
// does, with scripted baths arriving and leaving. Which bath the link takes and
// selects is in tst_selection; here is what the window shows of it.

#include "support/BathFixture.h"

#include "link/BathLock.h"
#include "link/hid/HidDevice.h"
#include "support/LinkParts.h"
#include "support/LockChild.h"
#include "support/WindowParts.h"

#include <QtTest>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>

#include <cerrno>

namespace {

FakeHidPlatform::Traits bath(const QString& id, const QString& serial, const QString& product = "Kelmora thermostat")
{
    FakeHidPlatform::Traits traits;
    traits.id = id;
    traits.serial = serial;
    traits.product = product;
    return traits;
}

// The menu's items, the checked one marked "*".
QStringList menuCaptions(TMainFrm& w)
{
    QStringList captions;
    for (QAction* item : w.devPopup()->actions())
        captions << item->text() + (item->isChecked() ? "*" : "");
    return captions;
}

// Chooses the bath at index in the "Bath" menu.
void choose(TMainFrm& w, int index)
{
    w.devPopup()->actions().at(index)->trigger();
}

// Opens the "Bath" menu and closes it again.
void openMenu(TMainFrm& w)
{
    w.devPopup()->popup(QPoint(0, 0));
    w.devPopup()->hide();
}

// Per item: enabled or not, and its hint when it has one besides its caption.
QStringList menuStates(TMainFrm& w)
{
    QStringList states;
    for (QAction* item : w.devPopup()->actions()) {
        QString state = item->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
        if (item->toolTip() != item->text())
            state += QStringLiteral(": ") + item->toolTip();
        if (item->statusTip() != (item->toolTip() == item->text() ? QString() : item->toolTip()))
            state += QStringLiteral(" (status tip ") + item->statusTip() + u')';
        states << state;
    }
    return states;
}

const QByteArray kSetpointRead(":00000000 set.val rd\r");

} // namespace

class TestBathMenu : public QObject {
    Q_OBJECT
private slots:
    void aBathPresentAtStartIsShownOnceTheLoopRuns()
    {
        FakeHidPlatform fake;
        auto& device = fake.add(bath("b1", "B-0001"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        // The first scan waits in the event queue until the window exists.
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: not selected"));
        QVERIFY(!Form::RecordBtn(w)->isEnabled());
        QVERIFY(menuCaptions(w).isEmpty());
        QVERIFY(device.writes().empty());

        QTRY_COMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: B-0001"));
        QVERIFY(Form::RecordBtn(w)->isEnabled());
        QCOMPARE(menuCaptions(w), QStringList{"B-0001*"});
        // The settings' poll time of 1000 ms is raised to the least the bath takes.
        QCOMPARE(LinkTimer(w.link(), "DataTimer")->interval(), 2000);

        // A second bath plugged in is listed, not checked; one check at a time.
        fake.plug(bath("b2", "B-0002"));
        QTRY_COMPARE(menuCaptions(w), (QStringList{"B-0001*", "B-0002"}));
        QVERIFY(w.devPopup()->actions().at(0)->actionGroup()->isExclusive());
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: B-0001"));
    }

    void howTheMenuAndTheStatusBarNameABath_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("pname"); // in the settings file; empty: none there
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("status");

        QTest::newRow("thermostat") << "Kelmora thermostat" << "" << QStringList{"S1*"} << "Bath: S1";
        QTest::newRow("adapter") << "usb to rs485 Adapter" << "" << QStringList{"S1 (adapter)*"}
                                 << "Bath: S1 (adapter)";
        // The whole pattern of the settings is lower-cased, escapes included: \D becomes \d.
        QTest::newRow("pattern in capitals") << "Model X7" << "MODEL X\\d" << QStringList{"S1*"} << "Bath: S1";
        QTest::newRow("escape changes meaning") << "Model X7" << "MODEL X\\D" << QStringList{"S1*"} << "Bath: S1";
        QTest::newRow("pattern not matching") << "Kelmora thermostat" << "chiller" << QStringList{}
                                              << "Bath: not selected";
    }

    void howTheMenuAndTheStatusBarNameABath()
    {
        QFETCH(QString, product);
        QFETCH(QString, pname);
        QFETCH(QStringList, captions);
        QFETCH(QString, status);
        FakeHidPlatform fake;
        fake.add(bath("d1", "S1", product));
        WindowFixture f(&fake, pname.isEmpty() ? QString() : "[usb]\npname=" + pname + "\n");
        TMainFrm& w = f.window();
        QTRY_COMPARE(fake.scans(), 1);
        QCOMPARE(menuCaptions(w), captions);
        QCOMPARE(Form::StatusBar(w)->panelText(0), status);
        QCOMPARE(Form::RecordBtn(w)->isEnabled(), !captions.isEmpty());
        // Nor after the scan's handling, when a box would open.
        QCoreApplication::processEvents();
        QVERIFY(f.dialogs.shown.empty());
    }

    void choosingABathInTheMenuMovesTheCheck()
    {
        FakeHidPlatform fake;
        auto& first = fake.add(bath("b1", "B-0001"));
        auto& second = fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(menuCaptions(w), (QStringList{"B-0001*", "B-0002"}));

        choose(w, 1);
        QCOMPARE(menuCaptions(w), (QStringList{"B-0001", "B-0002*"}));
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: B-0002"));
        QCOMPARE(w.link().Selected()->Serial, QStringLiteral("B-0002"));
        QVERIFY(SettleWrites(w));
        QCOMPARE(WrittenCommands(first), QList<QByteArray>{kSetpointRead});
        QCOMPARE(WrittenCommands(second), QList<QByteArray>{kSetpointRead});

        // The checked one chosen again: the check stays, nothing is sent.
        second.clearWrites();
        choose(w, 1);
        QCOMPARE(menuCaptions(w), (QStringList{"B-0001", "B-0002*"}));
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: B-0002"));
        QVERIFY(SettleWrites(w));
        QVERIFY(second.writes().empty());
    }

    void unplugTheSelectedBathThenPlugAnother()
    {
        FakeHidPlatform fake;
        auto& first = fake.add(bath("b1", "B-0001"));
        fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(menuCaptions(w), (QStringList{"B-0001*", "B-0002"}));
        Form::stAlarm(w)->setText(QStringLiteral("no alarm"));
        Form::stTemp(w)->setText(QStringLiteral("25.00"));
        Form::edSet(w)->setText(QStringLiteral("25.00"));

        fake.unplug(first);
        QTRY_COMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: not selected"));
        QVERIFY(!Form::RecordBtn(w)->isEnabled());
        QVERIFY(Form::stTemp(w)->text().isEmpty());
        QVERIFY(Form::edSet(w)->text().isEmpty());
        QVERIFY(Form::stAlarm(w)->text().isEmpty());
        QCOMPARE(menuCaptions(w), QStringList{"B-0002"}); // listed, not checked in its place

        fake.plug(bath("b3", "B-0003"));
        QTRY_COMPARE(menuCaptions(w), (QStringList{"B-0002*", "B-0003"}));
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: B-0002"));
        QVERIFY(Form::RecordBtn(w)->isEnabled());
    }

    void anInvalidPatternInTheSettingsIsShownInOneBox()
    {
        FakeHidPlatform fake;
        fake.add(bath("b1", "B-0001"));
        fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake, "[usb]\npname=thermostat(\n");
        TMainFrm& w = f.window();
        QTRY_COMPARE(fake.scans(), 1);
        // The box opens once the scan's handling has returned.
        QTRY_VERIFY(!f.dialogs.shown.empty());
        QCoreApplication::processEvents();
        const QStringList errors = f.dialogs.texts("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("thermostat("), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains("missing closing parenthesis"), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(f.iniPath()), qPrintable(errors.first()));
        QVERIFY(menuCaptions(w).isEmpty());
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: not selected"));
    }

    void aBathChosenWhileAnErrorBoxIsOpenIsHandledNormally()
    {
        // An adapter report carries two lines. The first is malformed: its
        // error box opens only once the report has been handled, so the second
        // line still answers the first bath's next request. While the box
        // stands the user chooses the other bath: the choice is handled as
        // ever, and the new bath gets its own requests, nothing of the old.
        FakeHidPlatform fake;
        fake.add(bath("a1", "A-0001", "usb to rs485 Adapter"));
        FakeHidPlatform::Device& second = fake.add(bath("a2", "A-0002", "usb to rs485 Adapter"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        LinkTimer(w.link(), "DataTimer")->stop();
        LinkTimer(w.link(), "Timeout")->stop();
        QVERIFY(SettleWrites(w));
        QCOMPARE(w.link().Selected()->Serial, QStringLiteral("A-0001"));
        THidDevice* first = w.link().SelectedHidDevice();
        const size_t queued = w.link().PendingRequests().size();

        bool choseInsideTheBox = false;
        f.dialogs.whileOpen = [&](const ScriptedDialogs::Shown& box) {
            if (box.kind == QLatin1String("error")) {
                choose(w, 1);
                choseInsideTheBox = true;
            }
        };
        const QByteArray data = AdapterReportData("garbage\r:00000000 0 25.00\r");
        w.link().HidControllerDeviceData(first, 0, reinterpret_cast<const uint8_t*>(data.constData()), uint16_t(data.size()));
        QVERIFY(f.dialogs.shown.empty()); // not inside the report's handling
        QCOMPARE(w.link().SelectedHidDevice(), first);
        QCOMPARE(w.link().PendingRequests().size(), queued - 2);
        QTRY_VERIFY(choseInsideTheBox);
        f.dialogs.whileOpen = nullptr;

        QCOMPARE(f.dialogs.texts("error"), QStringList{"Unexpected response"});
        QVERIFY(!f.dialogs.shown.front().blocking);
        QCOMPARE(w.link().Selected()->Serial, QStringLiteral("A-0002"));
        QCOMPARE(menuCaptions(w), (QStringList{"A-0001 (adapter)", "A-0002 (adapter)*"}));
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: A-0002 (adapter)"));
        QVERIFY(Form::edSet(w)->text().isEmpty());
        QCOMPARE(w.link().PendingRequests().size(), size_t(5));
        QVERIFY(SettleWrites(w));
        QCOMPARE(WrittenCommands(second, true), (QList<QByteArray>{QByteArray(), kSetpointRead}));
    }

    void aBathAnotherProgramHoldsIsDisabledAndNamesItsProcess_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("English") << "" << "In use by process %1"
                                 << "The bath B-0002 is in use by another Quintara (process %1)";
        QTest::newRow("Russian") << "[App]\r\nEn=0\r\n" << "Используется процессом %1"
                                 << "Термостат B-0002 используется другой копией Quintara (процесс %1)";
    }

    void aBathAnotherProgramHoldsIsDisabledAndNamesItsProcess()
    {
        QFETCH(QString, settings);
        QFETCH(QString, hint);
        QFETCH(QString, refusal);
        const QString folder = DefaultBathLockFolder();
        const QString tool = QStringLiteral(QUINTARA_BATH_LOCK_CHILD);
        auto other = std::make_unique<LockChild>();
        const QString said = other->start(tool, {folder, "B-0001"});
        QCOMPARE(said, QStringLiteral("held %1").arg(other->pid()));

        FakeHidPlatform fake;
        fake.add(bath("b1", "B-0001"));
        fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake, settings);
        TMainFrm& w = f.window();
        QVERIFY(w.devPopup()->toolTipsVisible());
        // The first bath no other program holds is taken, without a word.
        QTRY_COMPARE(menuCaptions(w), (QStringList{"B-0001", "B-0002*"}));
        QCOMPARE(menuStates(w), (QStringList{"disabled: " + hint.arg(other->pid()), "enabled"}));
        QVERIFY(f.dialogs.shownNow().empty());
        // A disabled item cannot be chosen.
        choose(w, 0);
        QCOMPARE(menuCaptions(w), (QStringList{"B-0001", "B-0002*"}));
        QCOMPARE(w.link().Selected()->Serial, QStringLiteral("B-0002"));

        // The other program lets go: the menu, opened, offers it again.
        QVERIFY(other->end());
        QCOMPARE(menuStates(w).value(0).left(8), QStringLiteral("disabled"));
        openMenu(w);
        QCOMPARE(menuStates(w), (QStringList{"enabled", "enabled"}));
        choose(w, 0);
        QCOMPARE(menuCaptions(w), (QStringList{"B-0001*", "B-0002"}));

        // Another program takes the bath that was just let go, after the menu
        // was opened: choosing it is refused, with a message, and the check
        // stays where it was.
        other = std::make_unique<LockChild>();
        QCOMPARE(other->start(tool, {folder, "B-0002"}).left(5), QStringLiteral("held "));
        QCOMPARE(menuStates(w), (QStringList{"enabled", "enabled"}));
        choose(w, 1);
        // The box opens once the choice's handling has returned.
        QCoreApplication::processEvents();
        QCOMPARE(f.dialogs.texts("error"), QStringList{refusal.arg(other->pid())});
        QCOMPARE(menuCaptions(w), (QStringList{"B-0001*", "B-0002"}));
        QCOMPARE(menuStates(w), (QStringList{"enabled", "disabled: " + hint.arg(other->pid())}));
        QCOMPARE(w.link().Selected()->Serial, QStringLiteral("B-0001"));
    }

    void twoWindowsOfOneProgramNeverShareABath()
    {
        FakeHidPlatform fake1;
        fake1.add(bath("b1", "B-0001"));
        FakeHidPlatform fake2;
        fake2.add(bath("b1-again", "B-0001"));
        auto first = std::make_unique<WindowFixture>(&fake1);
        TMainFrm& w1 = first->window();
        QTRY_COMPARE(menuCaptions(w1), QStringList{"B-0001*"});

        WindowFixture second(&fake2);
        TMainFrm& w2 = second.window();
        QTRY_COMPARE(fake2.scans(), 1);
        QCOMPARE(menuCaptions(w2), QStringList{"B-0001"});
        QCOMPARE(menuStates(w2),
                 QStringList{QStringLiteral("disabled: In use by process %1").arg(QCoreApplication::applicationPid())});
        QCOMPARE(Form::StatusBar(w2)->panelText(0), QStringLiteral("Bath: not selected"));
        QVERIFY(!Form::RecordBtn(w2)->isEnabled());

        // The first window closes: the second one may take the bath.
        QVERIFY(first->close());
        first.reset();
        openMenu(w2);
        QCOMPARE(menuStates(w2), QStringList{"enabled"});
        choose(w2, 0);
        QCOMPARE(menuCaptions(w2), QStringList{"B-0001*"});
        QCOMPARE(Form::StatusBar(w2)->panelText(0), QStringLiteral("Bath: B-0001"));
        QVERIFY(second.dialogs.shownNow().empty());
    }

    void withoutAUdevDaemonHotPlugIsSaidToBeOffOnce_data()
    {
        QTest::addColumn<HidPlatform::HotPlug>("hotPlug");
        QTest::addColumn<QString>("said");
        QTest::newRow("udev daemon") << HidPlatform::HotPlug::Full << "";
        QTest::newRow("no udev daemon") << HidPlatform::HotPlug::WithoutUdev << "Hot-plug is off: no udev daemon";
    }

    void withoutAUdevDaemonHotPlugIsSaidToBeOffOnce()
    {
        QFETCH(HidPlatform::HotPlug, hotPlug);
        QFETCH(QString, said);
        FakeHidPlatform fake;
        fake.setHotPlug(hotPlug);
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QCOMPARE(Form::StatusBar(w)->panelText(2), said);
        QTRY_COMPARE(fake.scans(), 1);
        QCOMPARE(Form::StatusBar(w)->panelText(2), said);
        if (said.isEmpty())
            return;
        // It stands: a language switch shows it in the other language.
        w.SwitchLanguage();
        QCOMPARE(Form::StatusBar(w)->panelText(2), QStringLiteral("Автоподключение выключено: нет службы udev"));
        w.SwitchLanguage();
        QCOMPARE(Form::StatusBar(w)->panelText(2), said);
        // Once something else was shown there, it is not said again.
        w.link().HidControllerDeviceDataError(nullptr, EIO);
        QCOMPARE(Form::StatusBar(w)->panelText(2), QStringLiteral("Device data error"));
        fake.plug(bath("b1", "B-0001"));
        QTRY_VERIFY(w.link().Selected());
        w.SwitchLanguage();
        QVERIFY(Form::StatusBar(w)->panelText(2).isEmpty());
    }
};

QTEST_MAIN(TestBathMenu)
#include "tst_bathmenu.moc"
