// Which HID devices are baths, the "Bath" menu and the selection of one bath,
// with scripted devices arriving and leaving.

#include "support/BathFixture.h"

#include "link/hid/HidDevice.h"

#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {

FakeHidPlatform::Traits bath(const QString& id, const QString& serial, const QString& product = "Kelmora thermostat",
                           const QString& vendor = "Orvelle")
{
    FakeHidPlatform::Traits traits;
    traits.id = id;
    traits.serial = serial;
    traits.product = product;
    traits.vendor = vendor;
    return traits;
}

QStringList menuCaptions(TMainFrm& w)
{
    QStringList captions;
    for (QAction* item : w.devPopup()->actions())
        captions << item->text() + (item->isChecked() ? "*" : "");
    return captions;
}

const QByteArray kSetpointRead(":00000000 set.val rd\r");
const QByteArray kExternalRead(":00000000 dat.t.2 rd\r");

// What a bath sends: a direct input report with one line.
QByteArray answerReport(const QByteArray& line)
{
    return QByteArray(1, '\0') + DirectReportData(line);
}

} // namespace

class TestSelection : public QObject {
    Q_OBJECT
private slots:
    void aBathPresentAtStartIsSelectedOnceTheLoopRuns()
    {
        FakeHidPlatform fake;
        auto& device = fake.add(bath("b1", "B-0001"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        // The first scan waits in the event queue until the window exists.
        QVERIFY(!w.link().SelectedDevice);
        QVERIFY(device.writes().empty());
        QTRY_VERIFY(w.link().SelectedDevice);
        QCOMPARE(w.StatusBar->panelText(0), QStringLiteral("Bath: B-0001"));
        QVERIFY(w.RecordBtn->isEnabled());
        QVERIFY(w.link().DataTimer->isActive());
        QCOMPARE(w.link().DataTimer->interval(), 2000);
        QCOMPARE(menuCaptions(w), QStringList{"B-0001*"});
        QCOMPARE(w.link().SelectedDevice->NumInputBuffers(), 128);
        QCOMPARE(w.link().SelectedDevice->NumOverlappedBuffers(), 128);
    }

    void whichDevicesAreTaken_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("pname"); // empty: the default pattern
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("caption");

        QTest::newRow("thermostat") << "Orvelle" << "Kelmora thermostat" << "" << true << "S1";
        QTest::newRow("kelmora alone") << "Orvelle" << "KELMORA" << "" << true << "S1";
        QTest::newRow("adapter in capitals") << "ORVELLE" << "USB-RS ADAPTER" << "" << true << "S1 (adapter)";
        QTest::newRow("another vendor") << "Acme" << "USB-RS adapter" << "" << false << "";
        QTest::newRow("vendor must be exact") << "Orvelle GmbH" << "Kelmora thermostat" << "" << false << "";
        QTest::newRow("adapter alone is no bath") << "Orvelle" << "adapter" << "" << false << "";
        QTest::newRow("keyboard") << "Logi" << "USB Keyboard" << "" << false << "";
        QTest::newRow("pattern in capitals") << "Orvelle" << "Model X7" << "MODEL X\\d" << true << "S1";
        // The whole pattern is lower-cased, escapes included: \D becomes \d.
        QTest::newRow("escape changes meaning") << "Orvelle" << "Model X7" << "MODEL X\\D" << true << "S1";
        QTest::newRow("pattern not matching") << "Orvelle" << "Kelmora thermostat" << "chiller" << false << "";
    }

    void whichDevicesAreTaken()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, product);
        QFETCH(QString, pname);
        QFETCH(bool, taken);
        QFETCH(QString, caption);
        FakeHidPlatform fake;
        fake.add(bath("d1", "S1", product, vendor));
        WindowFixture f(&fake, pname.isEmpty() ? QString() : "[usb]\npname=" + pname + "\n");
        TMainFrm& w = f.window();
        QTRY_COMPARE(fake.scans(), 1);
        QTest::qWait(20);
        QCOMPARE(w.link().SelectedDevice != nullptr, taken);
        QCOMPARE(menuCaptions(w), taken ? QStringList{caption + "*"} : QStringList{});
        QVERIFY(f.dialogs.shown.empty());
    }

    void anAdapterIsDrivenWithAdapterFraming()
    {
        BathFixture fx(bath("a1", "A-7", "usb to rs485 Adapter", "orvelle"));
        QVERIFY(fx.start());
        QVERIFY(fx.w().link().IsAdapter);
        QCOMPARE(fx.w().StatusBar->panelText(0), QStringLiteral("Bath: A-7 (adapter)"));
        QCOMPARE(fx.commands().size(), 2); // set-up report, then the first request
        QCOMPARE(fx.commands().at(1), kSetpointRead);
    }

    void twoBathsFirstSelectedSecondListed()
    {
        FakeHidPlatform fake;
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(fake.scans(), 1);
        fake.plug(bath("b1", "B-0001"));
        QTRY_VERIFY(w.link().SelectedDevice);
        auto& second = fake.plug(bath("b2", "B-0002"));
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        QCOMPARE(menuCaptions(w), (QStringList{"B-0001*", "B-0002"}));
        QCOMPARE(w.link().SelectedDevice->SerialNumber(), QStringLiteral("B-0001"));
        QVERIFY(second.writes().empty());
        QVERIFY(w.devPopup()->actions().at(0)->actionGroup()->isExclusive());
    }

    void unplugTheSelectedBathThenPlugAnother()
    {
        FakeHidPlatform fake;
        auto& first = fake.add(bath("b1", "B-0001"));
        fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        w.stAlarm->setText(QStringLiteral("no alarm"));
        w.stTemp->setText(QStringLiteral("25.00"));
        w.edSet->setText(QStringLiteral("25.00"));

        fake.unplug(first);
        QTRY_VERIFY(!w.link().SelectedDevice);
        QCOMPARE(w.StatusBar->panelText(0), QStringLiteral("Bath: not selected"));
        QVERIFY(!w.RecordBtn->isEnabled());
        QVERIFY(!w.link().DataTimer->isActive());
        QVERIFY(!w.link().Timeout->isActive());
        QVERIFY(w.stTemp->text().isEmpty());
        QVERIFY(w.edSet->text().isEmpty());
        QVERIFY(w.stAlarm->text().isEmpty());
        QCOMPARE(menuCaptions(w), QStringList{"B-0002"}); // listed, not selected in its place

        fake.plug(bath("b3", "B-0003"));
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        QVERIFY(w.link().SelectedDevice);
        // The first device of the list is selected: the one that stayed.
        QCOMPARE(w.link().SelectedDevice->SerialNumber(), QStringLiteral("B-0002"));
        QCOMPARE(menuCaptions(w), (QStringList{"B-0002*", "B-0003"}));
    }

    void choosingAnotherBathMovesTheSelection()
    {
        FakeHidPlatform fake;
        auto& first = fake.add(bath("b1", "B-0001"));
        auto& second = fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        THidDevice* old = w.link().SelectedDevice;
        w.devPopup()->actions().at(1)->trigger();
        QCOMPARE(w.link().SelectedDevice->SerialNumber(), QStringLiteral("B-0002"));
        QVERIFY(!old->OnData()); // the previous bath delivers nothing any more
        QCOMPARE(w.link().RequestQueue.size(), size_t(5)); // cleared, then the five start-up requests
        QVERIFY(SettleWrites(w));
        QCOMPARE(second.writes().size(), size_t(1));
        QCOMPARE(first.writes().size(), size_t(1));
        QCOMPARE(menuCaptions(w), (QStringList{"B-0001", "B-0002*"}));
        QCOMPARE(w.StatusBar->panelText(0), QStringLiteral("Bath: B-0002"));
    }

    void choosingTheSelectedBathAgainSendsNothing()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.bath->clearWrites();
        fx.w().devPopup()->actions().at(0)->trigger();
        QVERIFY(SettleWrites(fx.w()));
        QVERIFY(fx.bath->writes().empty());
        QCOMPARE(fx.w().link().RequestQueue.size(), size_t(5));
    }

    void anInvalidPatternIsReportedOnceAndMatchesNothing()
    {
        FakeHidPlatform fake;
        fake.add(bath("b1", "B-0001"));
        fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake, "[usb]\npname=thermostat(\n");
        TMainFrm& w = f.window();
        QTRY_COMPARE(f.dialogs.texts("error").size(), 1);
        QTest::qWait(50);
        QVERIFY(!w.link().SelectedDevice);
        const QStringList errors = f.dialogs.texts("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("thermostat("), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains("missing closing parenthesis"), qPrintable(errors.first()));
    }

    void aBusyNodeIsReportedWithoutPointingToTheRule()
    {
        FakeHidPlatform::Traits traits = bath("b1", "B-0001");
        traits.readWrite = false;
        traits.openError = EBUSY;
        traits.path = QStringLiteral("/dev/hidraw5");
        FakeHidPlatform fake;
        fake.add(traits);
        WindowFixture f(&fake);
        QTRY_VERIFY(f.window().link().SelectedDevice);
        QTRY_COMPARE(f.dialogs.texts("error").size(), 1);
        const QString message = f.dialogs.texts("error").first();
        QVERIFY2(message.contains("/dev/hidraw5"), qPrintable(message));
        QVERIFY2(!message.contains("udev"), qPrintable(message));
    }

    void aBathWithoutAccessIsReportedOncePerDevice()
    {
        FakeHidPlatform::Traits traits = bath("b1", "B-0001");
        traits.readWrite = false;
        traits.openError = EACCES;
        traits.path = QStringLiteral("/dev/hidraw3");
        FakeHidPlatform fake;
        fake.add(traits);
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().SelectedDevice);
        QTRY_COMPARE(f.dialogs.texts("error").size(), 1);
        const QString message = f.dialogs.texts("error").first();
        QVERIFY2(message.contains("/dev/hidraw3"), qPrintable(message));
        QVERIFY2(message.contains("70-quintara.rules"), qPrintable(message));
        // Selecting it again later says nothing new.
        fake.add(bath("b2", "B-0002"));
        fake.notify();
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        w.devPopup()->actions().at(1)->trigger();
        w.devPopup()->actions().at(0)->trigger();
        QCOMPARE(f.dialogs.texts("error").size(), 1);
    }

    void switchingBackTakesNoStaleAnswer()
    {
        // A is switched away from in the middle of a cycle and answers late;
        // back on A, that answer must not be taken for the answer to the setpoint
        // read (the external temperature would show as the setpoint, and every
        // reading of the cycle would land one field off).
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& a = fake.add(bath("a", "A-0001"));
        FakeHidPlatform::Device& b = fake.add(bath("b", "B-0002"));
        AnswerFromInsideTheWrite(a);
        AnswerFromInsideTheWrite(b, [](const QByteArray& command) {
            return command == kSetpointRead ? QByteArray(":00000000 0 30.00\r") : BathAnswer(command);
        });
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        w.link().DataTimer->stop();
        QTRY_VERIFY(w.link().RequestQueue.empty());
        QCOMPARE(w.edSet->text(), QStringLiteral("25.00"));

        // A cycle: A answers the internal temperature, and is slow with the external one.
        AnswerFromInsideTheWrite(a, [](const QByteArray& command) {
            return command == kExternalRead ? QByteArray() : BathAnswer(command);
        });
        w.link().DataTimer->start();
        w.link().DataTimerTimer();
        QTRY_COMPARE(w.link().RequestQueue.size(), size_t(4));
        w.link().DataTimer->stop();
        w.link().Timeout->stop();

        w.devPopup()->actions().at(1)->trigger();
        a.pushInput(answerReport(":00000000 0 20.01\r")); // A's late answer
        QTRY_VERIFY(w.link().RequestQueue.empty());
        QCOMPARE(w.edSet->text(), QStringLiteral("30.00"));

        AnswerFromInsideTheWrite(a);
        w.devPopup()->actions().at(0)->trigger();
        QTRY_VERIFY(w.link().RequestQueue.empty());
        QVERIFY(SettleWrites(w));
        QCOMPARE(w.edSet->text(), QStringLiteral("25.00"));
        QCOMPARE(w.stTemp->text(), QStringLiteral("24.50"));
        QCOMPARE(w.stTemp->palette().color(QPalette::Text), QColor(0, 128, 0)); // readiness 1
        QVERIFY(f.dialogs.shown.empty());
    }

    void aBathChosenWhileAnErrorBoxIsOpenGetsNoneOfTheOldReport()
    {
        // An adapter report carries two lines. The first is malformed and opens
        // an error box; while it is open the user chooses the other bath. The
        // second line was the first bath's: it must not answer the request the
        // new bath has at the head of its queue, nor send that bath anything.
        FakeHidPlatform fake;
        fake.add(bath("a1", "A-0001", "usb to rs485 Adapter"));
        FakeHidPlatform::Device& second = fake.add(bath("a2", "A-0002", "usb to rs485 Adapter"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        w.link().DataTimer->stop();
        w.link().Timeout->stop();
        QVERIFY(SettleWrites(w));
        QCOMPARE(w.link().SelectedDevice->SerialNumber(), QStringLiteral("A-0001"));
        THidDevice* first = w.link().SelectedDevice;

        f.dialogs.whileOpen = [&](const ScriptedDialogs::Shown& box) {
            if (box.kind == QLatin1String("error"))
                w.devPopup()->actions().at(1)->trigger();
        };
        const QByteArray data = AdapterReportData("garbage\r:00000000 0 25.00\r");
        w.link().HidControllerDeviceData(first, 0, reinterpret_cast<const uint8_t*>(data.constData()), uint16_t(data.size()));
        f.dialogs.whileOpen = nullptr;

        QCOMPARE(f.dialogs.texts("error"), QStringList{"Unexpected response"});
        QCOMPARE(w.link().SelectedDevice->SerialNumber(), QStringLiteral("A-0002"));
        QVERIFY(w.edSet->text().isEmpty());
        QCOMPARE(w.link().RequestQueue.size(), size_t(5));
        QVERIFY(SettleWrites(w));
        QCOMPARE(WrittenCommands(second, true), (QList<QByteArray>{QByteArray(), kSetpointRead}));
    }


    void aBathGivenAccessLaterAnswers_data()
    {
        QTest::addColumn<bool>("changeNotice");
        QTest::newRow("udevadm trigger") << true;
        QTest::newRow("chosen again") << false;
    }

    void aBathGivenAccessLaterAnswers()
    {
        QFETCH(bool, changeNotice);
        FakeHidPlatform::Traits traits = bath("b1", "B-0001");
        traits.readWrite = false;
        traits.openError = EACCES;
        traits.path = QStringLiteral("/dev/hidraw3");
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& device = fake.add(traits);
        AnswerFromInsideTheWrite(device);
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().SelectedDevice);
        w.link().DataTimer->stop();
        QTRY_COMPARE(f.dialogs.texts("error").size(), 1);
        const QString message = f.dialogs.texts("error").first();
        QVERIFY2(message.endsWith("then run \"sudo udevadm trigger\" or plug the bath in again."), qPrintable(message));

        // The rule installed, then applied, or the bath chosen in the menu again.
        device.setReadWrite(true);
        if (changeNotice)
            fake.changeNode(device);
        else
            w.devPopup()->actions().at(0)->trigger();
        QVERIFY(w.link().SelectedDevice->HasReadWriteAccess());
        QVERIFY(w.link().SelectedDevice->IsReading()); // before anything is written
        w.link().TimeoutTimer(); // the next resend
        QTRY_VERIFY(w.link().RequestQueue.empty());
        QCOMPARE(w.edSet->text(), QStringLiteral("25.00"));
        QCOMPARE(f.dialogs.texts("error").size(), 1);
    }

    void aBathThatLosesAccessAgainIsReportedAgain()
    {
        FakeHidPlatform::Traits traits = bath("b1", "B-0001");
        traits.readWrite = false;
        traits.openError = EACCES;
        FakeHidPlatform fake;
        FakeHidPlatform::Device& first = fake.add(traits);
        fake.add(bath("b2", "B-0002"));
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_COMPARE(w.devPopup()->actions().size(), 2);
        QTRY_COMPARE(f.dialogs.texts("error").size(), 1);

        // Access given: chosen again, it works and says nothing.
        first.setReadWrite(true);
        fake.changeNode(first);
        w.devPopup()->actions().at(1)->trigger();
        w.devPopup()->actions().at(0)->trigger();
        QVERIFY(w.link().SelectedDevice->HasReadWriteAccess());
        QCOMPARE(f.dialogs.texts("error").size(), 1);

        // Taken away (the rule removed and applied): chosen again, it says so again, once.
        first.setReadWrite(false);
        fake.changeNode(first);
        QVERIFY(!w.link().SelectedDevice->HasReadWriteAccess());
        QVERIFY(!w.link().SelectedDevice->IsReading());
        w.devPopup()->actions().at(1)->trigger();
        w.devPopup()->actions().at(0)->trigger();
        QCOMPARE(f.dialogs.texts("error").size(), 2);
        w.devPopup()->actions().at(1)->trigger();
        w.devPopup()->actions().at(0)->trigger();
        QCOMPARE(f.dialogs.texts("error").size(), 2);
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
        QCOMPARE(w.StatusBar->panelText(2), said);
        QTRY_COMPARE(fake.scans(), 1);
        QCOMPARE(w.StatusBar->panelText(2), said);
        if (said.isEmpty())
            return;
        // It stands: a language switch shows it in the other language.
        w.SwitchLanguage();
        QCOMPARE(w.StatusBar->panelText(2), QStringLiteral("Автоподключение выключено: нет службы udev"));
        w.SwitchLanguage();
        QCOMPARE(w.StatusBar->panelText(2), said);
        // Once something else was shown there, it is not said again.
        w.link().HidControllerDeviceDataError(nullptr, EIO);
        fake.plug(bath("b1", "B-0001"));
        QTRY_VERIFY(w.link().SelectedDevice);
        w.SwitchLanguage();
        QVERIFY(w.StatusBar->panelText(2).isEmpty());
    }
};

QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
