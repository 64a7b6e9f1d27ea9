// The request queue, line assembly and dispatch of the bath protocol, driven
// through the main window with a scripted bath.

#include "support/BathFixture.h"

#include "core/Clock.h"
#include "link/Framing.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceWriteThread.h"

#include <QtTest>

#include <QScopeGuard>
#include <QTimer>

namespace {

const QByteArray kSetpointRead(":00000000 set.val rd\r");
const QByteArray kReadinessRead(":00000000 isrdy rd\r");
const QByteArray kInternalRead(":00000000 dat.t.1 rd\r");
const QByteArray kExternalRead(":00000000 dat.t.2 rd\r");
const QByteArray kPowerRead(":00000000 pid.1.pwr rd\r");
const QByteArray kAlarmRead(":00000000 alm.status rd\r");

FakeHidPlatform::Traits adapterTraits()
{
    FakeHidPlatform::Traits traits;
    traits.product = QStringLiteral("USB-RS adapter");
    return traits;
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void selectingABathSendsTheFirstRequestAtOnce()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        QCOMPARE(fx.commands(), QList<QByteArray>{kSetpointRead});
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadSetpoint, kReadReadiness, kReadInternal, kReadExternal, kReadPower}));
        // Each report is one whole output report with report id 0.
        QCOMPARE(fx.bath->lastWrite().size(), 65);
        QCOMPARE(fx.bath->lastWrite().at(0), '\0');
    }

    void anAdapterGetsItsSetupReportFirst()
    {
        BathFixture fx(adapterTraits());
        QVERIFY(fx.start());
        const auto writes = fx.bath->writes();
        QCOMPARE(writes.size(), size_t(2));
        QByteArray setup(65, '\0');
        setup.replace(3, 4, QByteArray::fromHex("62778025"));
        QCOMPARE(writes[0], setup);
        QCOMPARE(fx.commands().at(1), kSetpointRead);
    }

    void eachAnswerSendsTheNextRequest()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        fx.answerDirect(":00000000 0 1\r");
        fx.answerDirect(":00000000 0 24.50\r");
        fx.answerDirect(":00000000 0 23.00\r");
        fx.answerDirect(":00000000 0 40.5\r");
        QCOMPARE(fx.commands(),
                 (QList<QByteArray>{kSetpointRead, kReadinessRead, kInternalRead, kExternalRead, kPowerRead}));
        QVERIFY(fx.w().link().RequestQueue.empty());
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("25.00"));
        QCOMPARE(fx.w().stTemp->text(), QStringLiteral("24.50"));
        QCOMPARE(fx.w().stTemp->palette().color(QPalette::Text), QColor(0, 128, 0));
        QVERIFY(fx.window.dialogs.shown.empty());
    }

    void answersArriveThroughTheReadThread()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.bath->pushInput(QByteArray(1, '\0') + DirectReportData(":00000000 0 21.5\r"));
        QTRY_HANDLED(*fx.bath, 1);
        QTRY_COMPARE(fx.w().edSet->text(), QStringLiteral("21.50"));
        QCOMPARE(fx.commands().last(), kReadinessRead);
    }

    void aReportWhileNothingIsOutstandingIsDroppedWhole()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.w().link().RequestQueue.clear();
        fx.answerDirect("half a line");
        QVERIFY(fx.w().link().LineBuffer.isEmpty());
        fx.answerDirect("\r");
        QVERIFY(fx.window.dialogs.shown.empty());
    }

    void aDuplicateAnswerIsTakenForTheNextRequest()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        fx.answerDirect(":00000000 0 25.00\r"); // taken as the readiness answer: not 0/1, so red
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("25.00"));
        QCOMPARE(fx.w().stTemp->palette().color(QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower}));
    }

    void directFramingEndsAtTheFirstLineEnd()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        // CR then zero padding: exactly one line; the bytes behind it are discarded.
        fx.answerDirect(":00000000 0 25.00\r:00000000 0 1\r");
        QCOMPARE(fx.queuedKinds().size(), 4);
        QVERIFY(fx.w().link().LineBuffer.isEmpty());
    }

    void aReportWithoutLineEndOnlyCollects()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        const QByteArray part(":00000000 0 2");
        const QByteArray data = part; // no zero padding: no line end at all
        fx.w().link().HidControllerDeviceData(fx.w().link().SelectedDevice, 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                       uint16_t(data.size()));
        QCOMPARE(fx.w().link().LineBuffer, part);
        QCOMPARE(fx.commands().size(), 1); // nothing sent
        // The answer is unfinished: the time-out runs again, so polling cannot stall.
        QVERIFY(fx.w().link().Timeout->isActive());
        fx.answerDirect("5.00\r");
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("25.00"));
    }

    void anEmptyLineIsAnUnexpectedResponse()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect("\r");
        QCOMPARE(fx.window.dialogs.texts("error"), QStringList{"Unexpected response"});
        QCOMPARE(fx.queuedKinds().size(), 4); // the request counts as answered
    }

    void adapterReportsCarrySeveralLines()
    {
        BathFixture fx(adapterTraits());
        QVERIFY(fx.start());
        fx.answerAdapter(":00000000 0 25.00\r:00000000 0 1\r");
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("25.00"));
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower}));
        QVERIFY(fx.window.dialogs.shown.empty());
        // Each line was answered before the next request went out: one send for the two.
        QCOMPARE(fx.commands().last(), kInternalRead);
    }

    void crLfInAdapterFramingEndsTwoLines()
    {
        BathFixture fx(adapterTraits());
        QVERIFY(fx.start());
        fx.answerAdapter(":00000000 0 25.00\r\n");
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("25.00"));
        QCOMPARE(fx.window.dialogs.texts("error"), QStringList{"Unexpected response"});
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower}));
    }

    void adapterLengthIsCappedAtSixty()
    {
        BathFixture fx(adapterTraits());
        QVERIFY(fx.start());
        QByteArray payload(70, 'x');
        payload[60] = '\r'; // beyond the 60 bytes scanned
        fx.answerAdapter(payload.left(60), 200);
        QCOMPARE(fx.w().link().LineBuffer.size(), 60);
        QCOMPARE(fx.queuedKinds().size(), 5);
    }

    void aLineEndWithNothingOutstandingIsDiscarded()
    {
        BathFixture fx(adapterTraits());
        QVERIFY(fx.start());
        fx.w().link().RequestQueue.resize(1);
        fx.answerAdapter(":00000000 0 25.00\r:00000000 0 1\r");
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("25.00"));
        QVERIFY(fx.w().link().RequestQueue.empty());
        QVERIFY(fx.w().link().LineBuffer.isEmpty());
        QVERIFY(fx.window.dialogs.shown.empty());
    }

    void theLineBufferIsBounded()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        const QByteArray noEnd(64, 'x');
        for (int i = 0; i < 100; ++i)
            fx.w().link().HidControllerDeviceData(fx.w().link().SelectedDevice, 0,
                                           reinterpret_cast<const uint8_t*>(noEnd.constData()), 64);
        QCOMPARE(fx.w().link().LineBuffer.size(), Framing::kMaxLineLength);
        fx.answerDirect("\r"); // the long line still answers the head request
        QCOMPARE(fx.queuedKinds().size(), 4);
    }

    void statusPaths_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("panelOne");

        QTest::newRow("status 1") << QByteArray(":00000000 1\r") << "Invalid request. Status code1: invalid request format" << "";
        QTest::newRow("status 2") << QByteArray(":00000000 2\r") << "Invalid request. Status code2: invalid value format" << "";
        QTest::newRow("status 3") << QByteArray(":00000000 3\r") << "Invalid request. Status code3: unknown addressee" << "";
        QTest::newRow("status 4") << QByteArray(":00000000 4\r") << "Invalid request. Status code4: unknown command" << "";
        QTest::newRow("status 5") << QByteArray(":00000000 5\r") << "Invalid request. Status code5: value out of range" << "";
        QTest::newRow("status 6: bath off") << QByteArray(":00000000 6\r") << "" << "Bath is off";
        QTest::newRow("status outside the table") << QByteArray(":00000000 9\r") << "Invalid request. Status code9" << "";
        QTest::newRow("negative status") << QByteArray(":00000000 -2\r") << "Invalid request. Status code-2" << "";
        QTest::newRow("status not a number") << QByteArray(":00000000 ok 25\r") << "Unexpected response" << "";
        QTest::newRow("success without a value") << QByteArray(":00000000 0\r") << "Unexpected response" << "";
        QTest::newRow("one field") << QByteArray(":00000000\r") << "Unexpected response" << "";
        QTest::newRow("status in other digits") << QByteArray(":00000000 \xd9\xa0 25\r") << "Unexpected response" << "";
        QTest::newRow("status in bytes that are not text") << QByteArray(":00000000 \xff\xfe 25\r") << "Unexpected response"
                                                           << "";
    }

    void statusPaths()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(QString, panelOne);
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(answer); // to the setpoint read
        QCOMPARE(fx.window.dialogs.texts("error"), error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(fx.w().StatusBar->panelText(1), panelOne);
        QVERIFY(fx.w().edSet->text().isEmpty());
        // Answered either way: no resend of it, the next request goes out.
        QCOMPARE(fx.queuedKinds().size(), 4);
        QCOMPARE(fx.commands().last(), kReadinessRead);
    }

    void unknownReadinessShowsTheTemperatureInBlack()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        fx.answerDirect(":00000000 3\r"); // the bath does not know the readiness parameter
        QVERIFY(fx.window.dialogs.shown.empty());
        QCOMPARE(fx.w().stTemp->palette().color(QPalette::Text), QColor(0, 0, 0));
    }

    void aWriteNeedsNoValue()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.w().link().RequestQueue.clear();
        fx.w().link().AddRequest(kWriteSetpoint, ":00000000 set.val wr 30\r");
        fx.answerDirect(":00000000 0\r");
        QVERIFY(fx.window.dialogs.shown.empty());
        QVERIFY(fx.w().link().RequestQueue.empty());
    }

    void pollAnswersReachTheirHandlers()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.w().link().RequestQueue.clear();
        fx.w().link().DataTimer->start();
        fx.w().link().DataTimerTimer();
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower, kReadAlarm, kReadReadiness}));
        fx.answerDirect(":00000000 0 30.25\r");
        fx.answerDirect(":00000000 0 29.00\r");
        fx.answerDirect(":00000000 0 12.5\r");
        fx.answerDirect(":00000000 0 000011\r");
        fx.answerDirect(":00000000 0 0\r");
        QCOMPARE(fx.w().stTemp->text(), QStringLiteral("30.25"));
        QCOMPARE(fx.w().stAlarm->text(), QStringLiteral("overheat"));
        QCOMPARE(fx.w().stTemp->palette().color(QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(fx.commands().mid(1),
                 (QList<QByteArray>{kInternalRead, kExternalRead, kPowerRead, kAlarmRead, kReadinessRead}));
    }

    void aTickWhileACycleIsOutstandingQueuesNothing()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.w().link().DataTimer->start();
        fx.w().link().DataTimerTimer(); // the five selection requests are still outstanding
        QCOMPARE(fx.queuedKinds().size(), 5);
        QCOMPARE(fx.commands().size(), 1);
    }

    void addRequestWithoutABathDoesNothing()
    {
        WindowFixture f;
        TMainFrm& w = f.window();
        w.link().AddRequest(kReadInternal, kInternalRead);
        QVERIFY(w.link().RequestQueue.empty());
        QVERIFY(!w.link().Timeout->isActive());
    }

    void addRequestInFlightOnlyAppends()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.w().link().AddRequest(kReadAlarm, kAlarmRead);
        QCOMPARE(fx.queuedKinds().last(), int(kReadAlarm));
        QCOMPARE(fx.commands().size(), 1);
    }

    void anUnansweredRequestIsSentAgain()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        // Each time-out comes 1500 ms after the last: the write before it is out.
        fx.w().link().TimeoutTimer();
        QVERIFY(SettleWrites(fx.w()));
        fx.w().link().TimeoutTimer();
        QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, kSetpointRead, kSetpointRead}));
        QCOMPARE(fx.queuedKinds().size(), 5);
        QVERIFY(fx.w().link().Timeout->isActive());
    }

    void aSendLeavesARunningTimeOutAlone()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.w().link().Timeout->start();
        QTest::qWait(300);
        fx.w().link().SendRequest(kAlarmRead);
        // Restarted, it would have its full 1500 ms again.
        QVERIFY2(fx.w().link().Timeout->remainingTime() < 1450, qPrintable(QString::number(fx.w().link().Timeout->remainingTime())));
    }

    void longCommandsGoOutAsSeveralReports()
    {
        FakeHidPlatform::Traits traits;
        traits.outputLength = 9; // 8 payload bytes a report
        BathFixture fx(traits);
        QVERIFY(fx.start());
        const auto writes = fx.bath->writes();
        QCOMPARE(writes.size(), size_t(3)); // ":00000000 set.val rd\r" is 21 bytes
        QByteArray joined;
        for (const QByteArray& report : writes)
            joined += report.mid(1);
        QCOMPARE(joined, kSetpointRead + QByteArray(3, '\0'));
    }

    void aReadErrorIsShownInPanelTwo()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.bath->pushReadError(EIO);
        QTRY_COMPARE(fx.w().StatusBar->panelText(2), QStringLiteral("Device data error"));
        QCOMPARE(fx.queuedKinds().size(), 5);
    }

    void aValueInBytesThatAreNotTextReadsAsNoNumber()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 2\xff\xc3\x28.5\r");
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("NAN"));
        QVERIFY(fx.window.dialogs.shown.empty());
        QCOMPARE(fx.commands().last(), kReadinessRead);
    }

    void aBathUnpluggedMidAnswerLeavesNothingBehind()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        const QByteArray half(":00000000 0 1"); // no line end: the rest never comes
        fx.w().link().HidControllerDeviceData(fx.w().link().SelectedDevice, 0, reinterpret_cast<const uint8_t*>(half.constData()),
                                       uint16_t(half.size()));
        fx.fake.unplug(*fx.bath);
        QTRY_VERIFY(fx.w().link().SelectedDevice == nullptr);
        QVERIFY(!fx.w().link().Timeout->isActive()); // nothing is sent to a bath that is gone
        QVERIFY(!fx.w().RecordBtn->isEnabled());

        // Plugged in again it is a new device: selected afresh, and the half
        // answer of before does not start its first answer.
        FakeHidPlatform::Traits again;
        again.id = QStringLiteral("bath-1-again");
        again.serial = QStringLiteral("B-0001");
        FakeHidPlatform::Device& bath = fx.fake.plug(again);
        QTRY_VERIFY(fx.w().link().SelectedDevice != nullptr);
        QVERIFY(fx.w().link().LineBuffer.isEmpty());
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadSetpoint, kReadReadiness, kReadInternal, kReadExternal, kReadPower}));
        QVERIFY(SettleWrites(fx.w()));
        QCOMPARE(bath.writes().size(), size_t(1));
        fx.answerDirect(":00000000 0 21.50\r");
        QCOMPARE(fx.w().edSet->text(), QStringLiteral("21.50"));
        QVERIFY(fx.window.dialogs.shown.empty());
    }

    void firstAnswerAfterSelectionIsNotLost()
    {
        // A bath answers within a millisecond of a write, and hidraw queues an
        // answer only on the nodes open when it arrives: the node that reads it
        // must be open before the first command goes out.
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& bath = fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-0001")});
        AnswerFromInsideTheWrite(bath);
        // The reader's thread gets going late, as on a loaded machine: the
        // writer must not win the race against it.
        bath.holdOpensOnOtherThreads();
        const auto release = qScopeGuard([&bath] { bath.releaseOpens(); });
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().SelectedDevice);
        w.link().DataTimer->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().RequestQueue.empty(), 5000);
        QVERIFY(SettleWrites(w));
        // Each request written once: none waited for the resend.
        QCOMPARE(WrittenCommands(bath),
                 (QList<QByteArray>{kSetpointRead, kReadinessRead, kInternalRead, kExternalRead, kPowerRead}));
        QCOMPARE(w.edSet->text(), QStringLiteral("25.00"));
        QCOMPARE(w.stTemp->text(), QStringLiteral("24.50"));
        QCOMPARE(w.stTemp->palette().color(QPalette::Text), QColor(0, 128, 0));
    }

    void aBathThatTakesNoReportsLeavesTheWindowResponsive()
    {
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& bath = fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-0001")});
        AnswerFromInsideTheWrite(bath);
        // A hidraw write waits while the bath takes no reports, up to the USB
        // time-out (longer here, for a slow machine).
        bath.blockWrites(10000);
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().SelectedDevice);
        w.link().DataTimer->stop();
        w.link().Timeout->stop();
        QTRY_COMPARE(bath.blockedWrites(), 1); // the setpoint read, in the writer

        // The time-out passes: back at once, the write still waiting; it says so,
        // and no resend queues behind the write.
        w.link().TimeoutTimer();
        QCOMPARE(bath.blockedWrites(), 1);
        QCOMPARE(w.StatusBar->panelText(2), QStringLiteral("The bath does not take commands"));
        QVERIFY(w.link().Timeout->isActive()); // the next time-out tries again
        w.link().TimeoutTimer();
        QCOMPARE(bath.blockedWrites(), 1);
        bool ticked = false;
        QTimer::singleShot(0, &w, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(bath.writes().empty());

        // A standing message: a language switch shows it in the new language.
        w.SwitchLanguage();
        QCOMPARE(w.StatusBar->panelText(2), QStringLiteral("Термостат не принимает команды"));
        w.SwitchLanguage();

        // The bath takes the write: the message goes, the answers come.
        bath.releaseWrites();
        QTRY_VERIFY(w.StatusBar->panelText(2).isEmpty());
        QTRY_VERIFY(w.link().RequestQueue.empty());
        QVERIFY(SettleWrites(w));
        QCOMPARE(WrittenCommands(bath),
                 (QList<QByteArray>{kSetpointRead, kReadinessRead, kInternalRead, kExternalRead, kPowerRead}));
        QCOMPARE(w.edSet->text(), QStringLiteral("25.00"));
    }

    void aBlockedWriteNeverHoldsUpTheWindowGoing_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("window closed") << false;
        QTest::newRow("bath unplugged") << true;
    }

    void aBlockedWriteNeverHoldsUpTheWindowGoing()
    {
        QFETCH(bool, unplug);
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& bath = fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-0001")});
        bath.blockWrites(10000);
        {
            WindowFixture f(&fake);
            TMainFrm& w = f.window();
            QTRY_VERIFY(w.link().SelectedDevice);
            QTRY_COMPARE(bath.blockedWrites(), 1);
            w.link().TimeoutTimer();
            if (unplug) {
                // The kernel fails the write at once (ENODEV); the bath is deselected.
                fake.unplug(bath);
                QTRY_VERIFY(!w.link().SelectedDevice);
                QTRY_COMPARE(THidDeviceWriteThread::LiveCount(), 0);
                QVERIFY(w.StatusBar->panelText(2) != QStringLiteral("The bath does not take commands"));
            } else {
                QVERIFY(f.close());
                // Gone while the write still waits: its writer runs on by itself.
                QCOMPARE(bath.blockedWrites(), 1);
            }
        }
        fake.remove(bath);
        QTRY_COMPARE(THidDeviceWriteThread::LiveCount(), 0);
        QCOMPARE(bath.blockedWrites(), 0);
    }

    void pollCyclesAreNeverCloserThanThePeriod()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        // A coarse timer may fire up to 5 % early.
        QCOMPARE(fx.w().link().DataTimer->timerType(), Qt::PreciseTimer);

        QDateTime now(QDate(2025, 3, 4), QTime(10, 0));
        SetClockForTesting([&now] { return now; });
        const auto restoreClock = qScopeGuard([] { SetClockForTesting({}); });
        fx.w().link().RequestQueue.clear();
        fx.w().link().DataTimer->start();
        fx.w().link().DataTimerTimer();
        QCOMPARE(fx.queuedKinds().size(), 5);
        for (const char* answer : {":00000000 0 24.50\r", ":00000000 0 20.01\r", ":00000000 0 40.0\r",
                                   ":00000000 0 000000\r", ":00000000 0 1\r"})
            fx.answerDirect(answer);
        QVERIFY(fx.w().link().RequestQueue.empty());

        // A tick 1895 ms after that cycle began is held until the period is over.
        now = now.addMSecs(1895);
        fx.w().link().DataTimerTimer();
        QVERIFY(fx.w().link().RequestQueue.empty());
        QVERIFY(fx.w().link().PollHoldTimer->isActive());
        QVERIFY2(fx.w().link().PollHoldTimer->remainingTime() <= 105,
                 qPrintable(QString::number(fx.w().link().PollHoldTimer->remainingTime())));
        now = now.addMSecs(105);
        fx.w().link().DataTimerTimer(); // as the hold does when it runs out
        QCOMPARE(fx.queuedKinds().size(), 5);
        QVERIFY(!fx.w().link().PollHoldTimer->isActive());
    }
};

QTEST_MAIN(TestProtocol)
#include "tst_protocol.moc"
