// A session with the virtual bath in the demo window, end to end: what the
// window shows of the selection, the readings, recording, the setpoint and the
// console, in both framings. What the link alone decides in such a session is
// in tst_bathsessionlink.

#include "support/LinkParts.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include "core/Clock.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"
#include "sim/VirtualHidPlatform.h"

#include <QtTest>

#include <QTimer>

namespace {

// The program's clock in these tests: a poll period passes when pollOnce says so.
QDateTime testNow;

// Runs one poll cycle without waiting for the poll period.
bool pollOnce(TMainFrm& w)
{
    if (!QTest::qWaitFor([&] { return w.link().PendingRequests().empty(); }, 5000))
        return false;
    testNow = testNow.addMSecs(w.link().PollTime());
    w.link().DataTimerTimer();
    return QTest::qWaitFor([&] { return w.link().PendingRequests().empty(); }, 5000);
}

QString lastConsoleLines(TMainFrm& w, int count)
{
    const QStringList lines = Form::edConsole(w)->toPlainText().split(u'\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(u'|');
}

void typeConsoleCommand(TMainFrm& w, const QString& command)
{
    Form::Tabs(w)->setCurrentWidget(Form::ConsoleTab(w));
    QTest::keyClicks(Form::edConsole(w), command);
    QTest::keyClick(Form::edConsole(w), Qt::Key_Return);
}

} // namespace

class TestBathSession : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testNow = QDateTime(QDate(2025, 6, 2), QTime(9, 30));
        SetClockForTesting([] { return testNow; });
    }

    void cleanup() { SetClockForTesting({}); }

    void aSessionInBothFramings_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::newRow("direct") << false;
        QTest::newRow("adapter") << true;
    }

    void aSessionInBothFramings()
    {
        QFETCH(bool, adapter);
        VirtualHidPlatform platform;
        VirtualBathConfig config;
        config.adapter = adapter;
        config.serial = QStringLiteral("VB-7");
        platform.addBath(config);
        WindowFixture f(&platform);
        TMainFrm& w = f.window();

        // Selected once the loop runs; the start-up requests fill the fields.
        QTRY_VERIFY(w.link().Selected());
        QCOMPARE(Form::StatusBar(w)->panelText(0), adapter ? QStringLiteral("Bath: VB-7 (adapter)") : QStringLiteral("Bath: VB-7"));
        QTRY_VERIFY(w.link().PendingRequests().empty());
        QCOMPARE(Form::edSet(w)->text(), QStringLiteral("25.00"));
        QVERIFY(!Form::stTemp(w)->text().isEmpty());
        LinkTimer(w.link(), "DataTimer")->start(3600 * 1000); // ticks come from the test

        // A poll cycle shows the alarm state and colours the temperature.
        QVERIFY(pollOnce(w));
        QCOMPARE(Form::stAlarm(w)->text(), QStringLiteral("no alarm"));
        QCOMPARE(Form::stTemp(w)->palette().color(QPalette::Text), QColor(255, 0, 0)); // 20 °C, far from 25

        // Recording: each cycle makes a table row with three values and three points.
        Form::RecordBtn(w)->click();
        QVERIFY(w.record().IsRecording());
        QVERIFY(pollOnce(w));
        QVERIFY(pollOnce(w));
        QCOMPARE(w.record().Lines().count(), 4); // the start marker, the bath's line and two rows
        QVERIFY(w.record().Lines().line(0).startsWith(u'>'));
        QCOMPARE(w.record().Lines().line(1).section(u' ', 2),
                 adapter ? QStringLiteral("Bath VB-7 USB-RS adapter connected through an adapter")
                         : QStringLiteral("Bath VB-7 Kelmora thermostat connected directly"));
        QCOMPARE(w.record().Lines().line(3).count(u';'), 4); // d;hh:nn:ss; v1; v2; v3
        for (int series = 0; series < 3; ++series)
            QCOMPARE(w.chart()->Series(series)->Count(), 2);
        QVERIFY(w.record().IsModified());

        // The setpoint: typed with a comma, sent with a point, read back.
        Form::edSet(w)->clear();
        QTest::keyClicks(Form::edSet(w), QStringLiteral("30,5"));
        Form::ChangeSetBtn(w)->click();
        QTRY_COMPARE(Form::edSet(w)->text(), QStringLiteral("30.50"));
        QVERIFY(f.dialogs.shownNow().empty());

        // Out of range: the bath refuses, the read-back restores its value.
        Form::edSet(w)->clear();
        QTest::keyClicks(Form::edSet(w), QStringLiteral("500"));
        Form::ChangeSetBtn(w)->click();
        QTRY_COMPARE(f.dialogs.texts("error"), QStringList{"Invalid request. Status code5: value out of range"});
        QTRY_COMPARE(Form::edSet(w)->text(), QStringLiteral("30.50"));
        // The record says what the bath took, and only that.
        QStringList setpoints;
        for (qsizetype i = 0; i < w.record().Lines().count(); ++i)
            if (w.record().Lines().line(i).contains(QLatin1String(" Setpoint ")))
                setpoints << w.record().Lines().line(i).section(u' ', 2);
        QCOMPARE(setpoints, QStringList{"Setpoint 30.50 °C"});

        // The console: a raw command and the bath's line under it.
        typeConsoleCommand(w, QStringLiteral(":00000000 set.val rd"));
        QTRY_COMPARE(lastConsoleLines(w, 3),
                     QStringLiteral(">:00000000 set.val rd|:00000000 0 30.50|>"));
        QCOMPARE(w.link().ConsoleHistory().items.front(), QStringLiteral(":00000000 set.val rd"));
    }

    void aBathThatIsOffOnlySaysSo()
    {
        VirtualHidPlatform platform;
        platform.addBath(VirtualBathConfig{});
        platform.setFaults(QStringLiteral("VB-0001"), VirtualBathFaults{.off = true});
        WindowFixture f(&platform);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().Selected());
        // Its alarm names it in the panel, and keeps doing so at every answer.
        QTRY_COMPARE(Form::StatusBar(w)->panelText(1), QStringLiteral("Alarm: Bath off"));
        QTRY_VERIFY(w.link().PendingRequests().empty());
        QCOMPARE(Form::StatusBar(w)->panelText(1), QStringLiteral("Alarm: Bath off"));
        QVERIFY(f.dialogs.shownNow().empty());
    }

    void unplugAndReplugDuringARecording()
    {
        VirtualHidPlatform platform;
        platform.addBath(VirtualBathConfig{});
        WindowFixture f(&platform);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().Selected());
        QTRY_VERIFY(w.link().PendingRequests().empty());
        Form::RecordBtn(w)->click();
        QVERIFY(w.record().IsRecording());

        platform.unplug(QStringLiteral("VB-0001"));
        QTRY_VERIFY(!w.link().Selected());
        QVERIFY(!w.record().IsRecording()); // stopped as the Stop button does
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: not selected"));
        QVERIFY(Form::stTemp(w)->text().isEmpty());

        platform.replug(QStringLiteral("VB-0001"));
        QTRY_VERIFY(w.link().Selected());
        QTRY_COMPARE(Form::edSet(w)->text(), QStringLiteral("25.00"));
        QCOMPARE(w.devPopup()->actions().size(), 1);
    }

    void theDemoWindowHearsOfTheBathOnceItExists()
    {
        // As quintara-demo starts: one direct bath, present before the window.
        VirtualHidPlatform platform;
        platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001")});
        WindowFixture fixture(&platform);
        TMainFrm& window = fixture.window();
        QVERIFY(LinkController(window.link())->ListedDevices().empty()); // not during the window's construction
        QTRY_COMPARE(LinkController(window.link())->ListedDevices().size(), size_t(1));
        THidDevice* bath = LinkController(window.link())->ListedDevices().front();
        // The link's arrival handler read the vendor while the bath was announced.
        QVERIFY(!bath->CanAccess() || bath->IsCheckedOut());
        QCOMPARE(bath->VendorName(), QStringLiteral("Orvelle"));
        QVERIFY(fixture.close());
    }
};

QTEST_MAIN(TestBathSession)
#include "tst_bathsession.moc"
