// What the window makes of what the bath link tells, and the window's controls
// that reach the link: one small test per wire, through the real window and a
// scripted bath. The link's own behaviour is in tst_protocol and tst_setpoint.

#include "core/Astr.h"
#include "app/MainForm.h"
#include "link/BathLink.h"
#include "link/hid/HidDeviceWriteThread.h"
#include "support/BathFixture.h"
#include "support/LinkParts.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

namespace {

// The command text of a setpoint read as it goes out. A refused setpoint change still queues a
// read, so the tests compare the last command sent against this text.
const QByteArray kSetpointRead(":00000000 set.val rd\r");

// The three colours the temperature label can take in these tests: green when the bath reports
// ready, red when it reports not ready or gives no integer, and black when the bath does not know
// the readiness request.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);

// The English text of the standing message in status panel 2. A round trip through two language
// switches has to bring back exactly this text.
const QString kNoCommands = QStringLiteral("The bath does not take commands");

// Reads the Text role of the temperature label's palette. The comparisons below therefore see only
// a colour that the window sets on that palette.
QColor temperatureColour(TMainFrm& w)
{
    return Form::stTemp(w)->palette().color(QPalette::Text);
}

// Answers the five requests that follow a selection: setpoint, readiness,
// internal, external, power.
void answerSelection(BathFixture& fx, const QByteArray& readiness = ":00000000 0 1\r")
{
    // Each answer is taken for the next outstanding request, in the order given above. So 25.00
    // becomes the setpoint and 24.50 the internal temperature, and the default readiness of 1
    // turns the temperature green, as aReadingReachesTheTemperatureField checks.
    fx.answerDirect(":00000000 0 25.00\r");
    fx.answerDirect(readiness);
    fx.answerDirect(":00000000 0 24.50\r");
    fx.answerDirect(":00000000 0 23.00\r");
    fx.answerDirect(":00000000 0 40.5\r");
}

// Runs one poll cycle: internal, external, power, alarm, readiness.
void answerCycle(BathFixture& fx, const QList<QByteArray>& answers)
{
    // The tick handler is called directly to run exactly one cycle. The timer runs only for that
    // span and is stopped afterwards, so no further cycle starts by itself while the test checks
    // the result.
    LinkTimer(fx.w().link(), "DataTimer")->start();
    fx.w().link().DataTimerTimer();
    for (const QByteArray& answer : answers)
        fx.answerDirect(answer);
    LinkTimer(fx.w().link(), "DataTimer")->stop();
}

} // namespace

class TestWindowWiring : public QObject {
    Q_OBJECT
private slots:
    // Restores the C locale after every test function. setpointShownInTheLocalesFormat changes the
    // default locale, and a window built later would take its number format from it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // ---- The setpoint field and its buttons ----

    void keyFilter_data()
    {
        // Each code is the character edSetKeyPress receives. 8 is backspace, and 3, 22 and 24 are
        // the control codes that Ctrl+C, Ctrl+V and Ctrl+X produce, so they pass. Ctrl+A (1) and
        // Ctrl+Z (26) are refused. A digit outside ASCII is refused even though it is a digit.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("accepted");

        for (char c = '0'; c <= '9'; ++c)
            QTest::addRow("digit %c", c) << int(c) << true;
        QTest::newRow("comma") << int(',') << true;
        QTest::newRow("point") << int('.') << true;
        QTest::newRow("minus") << int('-') << true;
        QTest::newRow("backspace") << 8 << true;
        QTest::newRow("Ctrl+C") << 3 << true;
        QTest::newRow("Ctrl+V") << 22 << true;
        QTest::newRow("Ctrl+X") << 24 << true;
        QTest::newRow("Ctrl+A") << 1 << false;
        QTest::newRow("Ctrl+Z") << 26 << false;
        QTest::newRow("plus") << int('+') << false;
        QTest::newRow("blank") << int(' ') << false;
        QTest::newRow("letter e") << int('e') << false;
        QTest::newRow("letter i") << int('i') << false;
        QTest::newRow("non-ASCII digit") << 0x0663 << false;
    }

    void keyFilter()
    {
        QFETCH(int, code);
        QFETCH(bool, accepted);
        // The filter is static and is called without a window. Only its accept or refuse answer is
        // checked here.
        QCOMPARE(TMainFrm::edSetKeyPress(QChar(char16_t(code))), accepted);
    }

    void typingKeepsOnlyAcceptedCharacters()
    {
        WindowFixture fixture;
        TMainFrm& frm = fixture.window();
        // Trace of the filter: from "a2 5,b5+-x.e1" it drops a, blank, b, +, x and e, which leaves
        // "25,5-.1". The field keeps only what the filter passes and does not check that the
        // result is a number.
        QTest::keyClicks(Form::edSet(frm), "a2 5,b5+-x.e1");
        QCOMPARE(Form::edSet(frm)->text(), QString("25,5-.1"));
        // Backspace passes the filter and deletes the last character, so "25,5-.1" becomes
        // "25,5-.".
        QTest::keyClick(Form::edSet(frm), Qt::Key_Backspace);
        QCOMPARE(Form::edSet(frm)->text(), QString("25,5-."));

        // The clipboard keys pass; what is pasted is not filtered.
        Form::edSet(frm)->selectAll();
        // Ctrl+X passes as code 24 and cuts the whole selection to the clipboard, which leaves the
        // field empty.
        QTest::keyClick(Form::edSet(frm), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(Form::edSet(frm)->text(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("25,5-."));
        QGuiApplication::clipboard()->setText("inf");
        // Ctrl+V passes too, and the pasted text bypasses the key filter. That is how letters such
        // as "inf" can reach the field, and why the change button has to refuse them.
        QTest::keyClick(Form::edSet(frm), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Form::edSet(frm)->text(), QString("inf"));
    }

    void changeSetpointSendsWhatTheFieldHolds_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QByteArray>("command"); // empty: refused

        // typed goes through the key filter and pasted is inserted at the cursor after it, so the
        // last row yields "12Infinity". "1.2.3" passes the filter but is no number. With the C
        // locale restored by cleanup, "25,5" is still taken as 25.5 and sent as "wr 25.5".
        QTest::newRow("empty") << "" << "" << QByteArray();
        QTest::newRow("1.2.3 typed") << "1.2.3" << "" << QByteArray();
        QTest::newRow("inf pasted") << "" << "inf" << QByteArray();
        QTest::newRow("Infinity pasted after digits") << "12" << "Infinity" << QByteArray();
        QTest::newRow("25,5 typed") << "25,5" << "" << QByteArray(":00000000 set.val wr 25.5\r");
    }

    void changeSetpointSendsWhatTheFieldHolds()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QByteArray, command);

        BathFixture fx;
        QVERIFY(fx.start());
        TMainFrm& frm = fx.w();
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        frm.link().DropRequests(); // nothing outstanding: what the click queues goes out
        QTest::keyClicks(Form::edSet(frm), typed);
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(Form::edSet(frm), Qt::Key_V, Qt::ControlModifier);
        }
        QTest::mouseClick(Form::ChangeSetBtn(frm), Qt::LeftButton);
        // The box opens once the click's handling has returned.
        QCoreApplication::processEvents();
        // A refused value opens exactly one error box with text 12; an accepted one opens none.
        QCOMPARE(fx.window.dialogs.texts("error"), command.isEmpty() ? QStringList{IdsText(12)} : QStringList{});
        // After a refusal the last command on the wire is a setpoint read. After an acceptance it
        // is the write, and the follow-up read still waits behind the write in the queue, as the
        // queued kinds show.
        QCOMPARE(fx.commands().last(), command.isEmpty() ? kSetpointRead : command);
        QCOMPARE(fx.queuedKinds(), command.isEmpty() ? QList<int>{kReadSetpoint}
                                                     : (QList<int>{kWriteSetpoint, kReadSetpoint}));
    }

    void changeSetpointWithoutBathSendsNothing()
    {
        WindowFixture fixture;
        TMainFrm& frm = fixture.window();
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QTest::keyClicks(Form::edSet(frm), "25,5");
        QTest::mouseClick(Form::ChangeSetBtn(frm), Qt::LeftButton);
        // Without a bath even the valid "25,5" queues nothing and opens no box: the click is
        // ignored outright rather than refused.
        QVERIFY(frm.link().PendingRequests().empty());
        QVERIFY(fixture.dialogs.shownNow().empty());
    }

    void readSetpointReachesTheLink()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        TMainFrm& frm = fx.w();
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        frm.link().DropRequests();
        QTest::mouseClick(Form::ReadSetBtn(frm), Qt::LeftButton);
        QCOMPARE(fx.queuedKinds(), QList<int>{kReadSetpoint});
        // Two reads were sent. One went out when the bath was selected, before DropRequests
        // cleared the queue, and the other is the click's. commands() keeps everything that was
        // sent, not just what is queued.
        QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, kSetpointRead}));
        fx.answerDirect(":00000000 0 31.25\r");
        // The answer to the click's read is shown with the two decimals it came with.
        QCOMPARE(Form::edSet(frm)->text(), QStringLiteral("31.25"));
    }

    void readSendsNothingWithoutBath()
    {
        WindowFixture fixture;
        TMainFrm& frm = fixture.window();
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QTest::mouseClick(Form::ReadSetBtn(frm), Qt::LeftButton);
        QVERIFY(frm.link().PendingRequests().empty());
        QVERIFY(fixture.dialogs.shownNow().empty());
    }

    // ---- What the link reads, shown ----

    void setpointShownInTheLocalesFormat_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");

        QTest::newRow("point locale") << "en_US" << QByteArray(":00000000 0 21.5\r") << "21.50";
        QTest::newRow("comma locale") << "de_DE" << QByteArray(":00000000 0 21.5\r") << "21,50";
        QTest::newRow("value in bytes that are not text") << "en_US" << QByteArray(":00000000 0 2\xff\xc3\x28.5\r")
                                                          << "NAN";
    }

    void setpointShownInTheLocalesFormat()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        QLocale::setDefault(QLocale(locale)); // before the window takes its formats
        BathFixture fx;
        QVERIFY(fx.start());
        // Through the read thread, as a bath's answer comes.
        fx.bath->pushInput(QByteArray(1, '\0') + DirectReportData(answer));
        QTRY_HANDLED(*fx.bath, 1);
        // The answer is handled on the read thread and reaches the field only through the event
        // loop, so the test waits for the text instead of comparing at once.
        QTRY_COMPARE(Form::edSet(fx.w())->text(), shown);
        QVERIFY(fx.window.dialogs.shownNow().empty());
    }

    void aReadingReachesTheTemperatureField()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        answerSelection(fx);
        QCOMPARE(Form::edSet(fx.w())->text(), QStringLiteral("25.00"));
        // Only the internal temperature is shown.
        QCOMPARE(Form::stTemp(fx.w())->text(), QStringLiteral("24.50"));
        QCOMPARE(temperatureColour(fx.w()), kGreen);
        QVERIFY(fx.window.dialogs.shownNow().empty());
    }

    void readinessColoursTheTemperature_data()
    {
        // The readiness answer after the selection, then the one of a poll cycle.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QColor>("colour");

        // before is chosen to give a different colour from the expected one, so the check before
        // the cycle proves that the cycle itself set the colour. "25.00" is no integer and counts
        // as not ready. A status 3 answer leaves the colour black.
        QTest::newRow("ready") << QByteArray(":00000000 0 0\r") << QByteArray(":00000000 0 1\r") << kGreen;
        QTest::newRow("not ready") << QByteArray(":00000000 0 1\r") << QByteArray(":00000000 0 0\r") << kRed;
        QTest::newRow("no integer: not ready") << QByteArray(":00000000 0 1\r") << QByteArray(":00000000 0 25.00\r")
                                               << kRed;
        QTest::newRow("unknown to the bath") << QByteArray(":00000000 0 1\r") << QByteArray(":00000000 3\r") << kBlack;
    }

    void readinessColoursTheTemperature()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, answer);
        QFETCH(QColor, colour);
        BathFixture fx;
        QVERIFY(fx.start());
        answerSelection(fx, before);
        QVERIFY(temperatureColour(fx.w()) != colour);
        // The five answers follow the cycle order: internal, external, power, alarm, readiness.
        // Readiness comes last, and it is the only one the rows vary.
        answerCycle(fx, {":00000000 0 30.25\r", ":00000000 0 29.00\r", ":00000000 0 12.5\r", ":00000000 0 000000\r",
                         answer});
        QCOMPARE(temperatureColour(fx.w()), colour);
        QVERIFY(fx.window.dialogs.shownNow().empty());
    }

    void aPollCycleReachesTheReadingsPanel()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        // The requests queued at selection are dropped first, so that the five answers below are
        // taken for the cycle's own requests.
        fx.w().link().DropRequests();
        answerCycle(fx, {":00000000 0 30.25\r", ":00000000 0 29.00\r", ":00000000 0 12.5\r", ":00000000 0 000011\r",
                         ":00000000 0 0\r"});
        QCOMPARE(Form::stTemp(fx.w())->text(), QStringLiteral("30.25"));
        // The alarm answer 000011 is shown as the word "overheat", and readiness 0 turns the
        // internal temperature of 30.25 red.
        QCOMPARE(Form::stAlarm(fx.w())->text(), QStringLiteral("overheat"));
        QCOMPARE(temperatureColour(fx.w()), kRed);
    }

    // ---- What the link tells, in boxes and the status bar ----

    void anErrorOfTheLinkOpensAnErrorBox_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        // An empty line is reported as an unexpected response. A status answer carries its code
        // and its meaning into the box text.
        QTest::newRow("empty line") << QByteArray("\r") << "Unexpected response";
        QTest::newRow("status 4") << QByteArray(":00000000 4\r") << "Invalid request. Status code4: unknown command";
    }

    void anErrorOfTheLinkOpensAnErrorBox()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        BathFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(answer);
        // Not inside the link's handling: the box opens once it has returned,
        // and does not block.
        QVERIFY(fx.window.dialogs.shown.empty());
        QTRY_COMPARE(fx.window.dialogs.texts("error"), QStringList{error});
        QCOMPARE(fx.window.dialogs.shown.size(), size_t(1));
        QVERIFY(!fx.window.dialogs.shown.front().blocking);
        // An error answer fills neither the setpoint field nor status panel 1.
        QVERIFY(Form::edSet(fx.w())->text().isEmpty());
        QVERIFY(Form::StatusBar(fx.w())->panelText(1).isEmpty());
    }

    void aScanThatFailsOpensTheExceptionBox()
    {
        // A device that cannot be described ends the link's scan; what it
        // raised is the window's exception box, and the window goes on.
        FakeHidPlatform fake;
        FakeHidPlatform::Traits broken;
        broken.id = QStringLiteral("broken");
        broken.describable = false;
        fake.add(broken);
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        // The box is awaited because the scan that fails ends after the window has been built.
        // Afterwards no bath is selected, and panel 0 says so.
        QTRY_COMPARE(f.dialogs.texts("exception"), QStringList{"Device cannot be opened"});
        QVERIFY(!f.dialogs.shown.front().blocking);
        QVERIFY(!w.link().Selected());
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: not selected"));
    }

    void bathOffReachesPanelOne_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("shown");
        // The bath-off alarm names itself in the panel; without it the bath's state stands there.
        QTest::newRow("alarm on") << QString() << QStringLiteral("Alarm: Bath off");
        QTest::newRow("alarm off") << QStringLiteral("[Alarm]\nBathOff=0\n") << QStringLiteral("Bath is off");
    }

    void bathOffReachesPanelOne()
    {
        QFETCH(QString, ini);
        QFETCH(QString, shown);
        BathFixture fx({}, ini);
        QVERIFY(fx.start());
        QVERIFY(Form::StatusBar(fx.w())->panelText(1).isEmpty());
        // A status 6 answer is the bath-off report. It changes panel 1 only: no box opens and the
        // setpoint field stays empty.
        fx.answerDirect(":00000000 6\r");
        QCOMPARE(Form::StatusBar(fx.w())->panelText(1), shown);
        QVERIFY(fx.window.dialogs.shownNow().empty());
        QVERIFY(Form::edSet(fx.w())->text().isEmpty());
    }

    void aDeviceDataErrorReachesPanelTwo()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        fx.bath->pushReadError(EIO);
        // In English in both languages, like the framework's own texts.
        QTRY_COMPARE(Form::StatusBar(fx.w())->panelText(2), QStringLiteral("Device data error"));
        QVERIFY(fx.window.dialogs.shownNow().empty());
    }

    void theNoticeOfABathThatTakesNoCommands_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("the bath takes the write") << false;
        QTest::newRow("the bath unplugged") << true;
    }

    void theNoticeOfABathThatTakesNoCommands()
    {
        QFETCH(bool, unplug);
        // HidrawLike makes writes block the way a hidraw write does, which is what the blockWrites
        // call below relies on.
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& bath = fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-0001")});
        AnswerFromInsideTheWrite(bath);
        // A hidraw write waits while the bath takes no reports, up to the USB
        // time-out (longer here, for a slow machine).
        bath.blockWrites(10000);
        WindowFixture f(&fake);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().Selected());
        LinkTimer(w.link(), "DataTimer")->stop();
        LinkTimer(w.link(), "Timeout")->stop();
        QTRY_COMPARE(bath.blockedWrites(), 1); // the setpoint read, in the writer
        QVERIFY(Form::StatusBar(w)->panelText(2).isEmpty());

        // The time-out handler runs while the setpoint read still blocks in the writer, and it
        // puts up the standing message in panel 2.
        w.link().TimeoutTimer();
        QCOMPARE(Form::StatusBar(w)->panelText(2), kNoCommands);
        // The window stays responsive meanwhile.
        bool ticked = false;
        // A zero-delay timer fires only if the event loop is running. A write that blocked the GUI
        // thread would therefore leave ticked false.
        QTimer::singleShot(0, &w, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);

        // A standing message: a language switch shows it in the new language.
        w.SwitchLanguage();
        // After one switch the message reads in Russian, and a second switch brings back the
        // English text.
        QCOMPARE(Form::StatusBar(w)->panelText(2), QStringLiteral("Термостат не принимает команды"));
        w.SwitchLanguage();
        QCOMPARE(Form::StatusBar(w)->panelText(2), kNoCommands);

        if (unplug) {
            // The kernel fails the write at once (ENODEV); the bath is deselected.
            fake.unplug(bath);
            QTRY_VERIFY(!w.link().Selected());
            // The writer thread that waited on the write has ended once the live count is back to
            // 0.
            QTRY_COMPARE(THidDeviceWriteThread::LiveCount(), 0);
            QVERIFY(Form::StatusBar(w)->panelText(2) != kNoCommands);
        } else {
            // The bath takes the write: the message goes, the answers come.
            bath.releaseWrites();
            QTRY_VERIFY(Form::StatusBar(w)->panelText(2).isEmpty());
            QTRY_VERIFY(w.link().PendingRequests().empty());
            QVERIFY(SettleWrites(w));
            // The answer to the setpoint read that had been held back fills the field once the
            // write goes through.
            QCOMPARE(Form::edSet(w)->text(), QStringLiteral("25.00"));
        }
    }

    // ---- The selection ----

    void anUnpluggedBathLeavesTheWindowWithoutABath()
    {
        BathFixture fx;
        QVERIFY(fx.start());
        // The record button is enabled only while a bath is selected: unplugging disables it and a
        // new selection enables it again.
        QVERIFY(Form::RecordBtn(fx.w())->isEnabled());
        answerSelection(fx);
        QCOMPARE(Form::edSet(fx.w())->text(), QStringLiteral("25.00"));
        fx.fake.unplug(*fx.bath);
        QTRY_VERIFY(fx.w().link().Selected() == std::nullopt);
        QVERIFY(!Form::RecordBtn(fx.w())->isEnabled());
        QVERIFY(Form::edSet(fx.w())->text().isEmpty());
        QVERIFY(Form::stTemp(fx.w())->text().isEmpty());

        // Plugged in again: selected afresh, and its answers are shown.
        FakeHidPlatform::Traits again;
        // The new device has a new id but the same serial number, and it is selected again without
        // anything being done in the window.
        again.id = QStringLiteral("bath-1-again");
        again.serial = QStringLiteral("B-0001");
        fx.fake.plug(again);
        QTRY_VERIFY(fx.w().link().Selected() != std::nullopt);
        QVERIFY(Form::RecordBtn(fx.w())->isEnabled());
        // The first request after a selection is the setpoint read, so this answer lands in the
        // setpoint field.
        fx.answerDirect(":00000000 0 21.50\r");
        QCOMPARE(Form::edSet(fx.w())->text(), QStringLiteral("21.50"));
        QVERIFY(fx.window.dialogs.shownNow().empty());
    }

    void theWindowClosesWhileAWriteWaits()
    {
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& bath = fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-0001")});
        // Writes block without any answer being injected, so the setpoint read stays in the writer
        // until the device is removed.
        bath.blockWrites(10000);
        {
            WindowFixture f(&fake);
            TMainFrm& w = f.window();
            QTRY_VERIFY(w.link().Selected());
            QTRY_COMPARE(bath.blockedWrites(), 1);
            w.link().TimeoutTimer();
            // The fixture closes the window while the write is still blocked, and the close has to
            // succeed anyway.
            QVERIFY(f.close());
            // Gone while the write still waits: its writer runs on by itself.
            QCOMPARE(bath.blockedWrites(), 1);
        }
        // Removing the device fails the waiting write. Only then can the writer thread end and the
        // blocked-write count drop to 0.
        fake.remove(bath);
        QTRY_COMPARE(THidDeviceWriteThread::LiveCount(), 0);
        QCOMPARE(bath.blockedWrites(), 0);
    }
};

QTEST_MAIN(TestWindowWiring)
#include "tst_windowwiring.moc"
