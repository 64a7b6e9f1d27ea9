// The stability indicator in the window: the label under the alarm follows
// the bath's readings and setpoint in virtual time and in either language,
// says nothing while no bath is selected, tells the distance to the setpoint
// the bath holds after a setpoint it refused, and nothing of another bath
// after a new selection. What the indicator makes of the readings is tested
// in tst_stability.

#include "app/MainForm.h"
#include "core/Clock.h"
#include "program/Stability.h"
#include "sim/VirtualHidPlatform.h"
#include "support/BathFixture.h"
#include "support/LinkParts.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLayout>
#include <QMenu>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

QDateTime testNow;
const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0));
// The virtual bath's clock, read on the threads that deliver its answers.
std::atomic<qint64> virtualMs{0};

void advanceMs(qint64 ms)
{
    testNow = testNow.addMSecs(ms);
}

// Internal temperatures from the bath, one every poll period for minutes.
void readFor(TMainFrm& frm, const QString& value, double minutes)
{
    const int count = int(minutes * 60000 / frm.link().PollTime());
    for (int i = 0; i < count; ++i) {
        advanceMs(frm.link().PollTime());
        DispatchLine(frm.link(), kReadInternal, QStringLiteral(":00000000 0 ") + value);
    }
}

// Runs what the link's answers set off until no request is outstanding.
bool settle(TMainFrm& frm)
{
    QElapsedTimer waited;
    waited.start();
    while (!frm.link().PendingRequests().empty()) {
        if (waited.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

// Poll cycles of the virtual bath, one per poll period, for minutes; the
// bath's clock and the program's move together.
bool pollFor(TMainFrm& frm, double minutes)
{
    const int count = int(std::lround(minutes * 60000 / frm.link().PollTime()));
    for (int i = 0; i < count; ++i) {
        if (!settle(frm))
            return false;
        advanceMs(frm.link().PollTime());
        virtualMs = kStart.msecsTo(testNow);
        frm.link().DataTimerTimer();
    }
    return settle(frm);
}

// The label's text in English and in Russian: the window switches to
// Russian and back.
QStringList bothLanguages(TMainFrm& frm)
{
    const QString english = Form::stStable(frm)->text();
    frm.SwitchLanguage();
    const QString russian = Form::stStable(frm)->text();
    frm.SwitchLanguage();
    return {english, russian};
}

// The number in a text such as "Settling: 0.12 °C spread, 4.98 °C from the
// setpoint, 3 min" after "prefix".
double numberAfter(const QString& text, const QString& prefix)
{
    const qsizetype at = text.indexOf(prefix);
    return at < 0 ? qQNaN() : text.mid(at + prefix.size()).section(u' ', 0, 0).toDouble();
}

} // namespace

class TestStabilityIndicator : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void labelFollowsTheBath();
    void labelTexts_data();
    void labelTexts();
    void labelAfterARefusedSetpointMeasuresFromTheSetpointTheBathHolds();
    void labelAfterANewSelectionTellsNothingOfTheBathBefore();
    void labelSaysNothingWithoutABath();
    void labelStandsUnderTheAlarmAndShowsAllOfItsText_data();
    void labelStandsUnderTheAlarmAndShowsAllOfItsText();
};

void TestStabilityIndicator::init()
{
    testNow = kStart;
    virtualMs = 0;
    SetClockForTesting([] { return testNow; });
}

void TestStabilityIndicator::cleanup()
{
    SetClockForTesting({});
    QLocale::setDefault(QLocale::c());
}

void TestStabilityIndicator::labelFollowsTheBath()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    BathFixture fx({}, QStringLiteral("[Stable]\nWindow=1\nBand=0,05\nTolerance=0,1\n"));
    QVERIFY(fx.start());
    TMainFrm& frm = fx.w();
    QCOMPARE(frm.stability().Settings().WindowMinutes, 1);
    // Selected, but no setpoint read back yet; then no reading yet.
    QCOMPARE(Form::stStable(frm)->text(), QString());
    DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 0 25.00"));
    QCOMPARE(Form::stStable(frm)->text(), QString());

    DispatchLine(frm.link(), kReadInternal, QStringLiteral(":00000000 0 24.90"));
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Settling: 0,00 °C spread, 0,10 °C from the setpoint, 0 min"));
    readFor(frm, QStringLiteral("25.02"), 0.5);
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Settling: 0,12 °C spread, 0,02 °C from the setpoint, 0 min"));
    readFor(frm, QStringLiteral("25.02"), 1.0);
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Stable for 0 min"));
    // Each reading moves the minutes on.
    readFor(frm, QStringLiteral("25.03"), 2.0);
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Stable for 2 min"));

    frm.SwitchLanguage();
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Стабильно 2 мин"));
    DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 0 30.00"));
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Отклонение от уставки -4,97 °C"));
    readFor(frm, QStringLiteral("29.5"), 0.1);
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Выход на режим: разброс 4,47 °C, до уставки 0,50 °C, 1 мин"));
    frm.SwitchLanguage();
    QCOMPARE(Form::stStable(frm)->text(), QStringLiteral("Settling: 4,47 °C spread, 0,50 °C from the setpoint, 1 min"));

    // The bath gone: nothing to tell.
    fx.fake.unplug(*fx.bath);
    QVERIFY(QTest::qWaitFor([&] { return !frm.link().Selected(); }, 5000));
    QCOMPARE(Form::stStable(frm)->text(), QString());
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

void TestStabilityIndicator::labelTexts_data()
{
    QTest::addColumn<QString>("setpoint");
    QTest::addColumn<QString>("first");    // the first reading
    QTest::addColumn<QString>("then");     // the readings after it
    QTest::addColumn<double>("minutes");   // for so long
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");

    // Window 1 min, band 0.05 °C, tolerance 0.1 °C; a reading every 2 s.
    QTest::newRow("settling below the setpoint")
        << "30.00" << "24.90" << "25.02" << 0.5 << "Settling: 0.12 °C spread, 4.98 °C from the setpoint, 0 min"
        << "Выход на режим: разброс 0.12 °C, до уставки 4.98 °C, 0 мин";
    QTest::newRow("settling above the setpoint over the whole window")
        << "20.00" << "26.00" << "25.10" << 1.0 << "Settling: 0.90 °C spread, 5.10 °C from the setpoint, 1 min"
        << "Выход на режим: разброс 0.90 °C, до уставки 5.10 °C, 1 мин";
    // Still far off, with hardly any spread: the distance tells the way to go.
    QTest::newRow("standing still far from the setpoint")
        << "54.00" << "25.00" << "25.01" << 0.3 << "Settling: 0.01 °C spread, 28.99 °C from the setpoint, 0 min"
        << "Выход на режим: разброс 0.01 °C, до уставки 28.99 °C, 0 мин";
    QTest::newRow("off the setpoint") << "25.50" << "25.02" << "25.02" << 1.5 << "Off setpoint by -0.48 °C"
                                      << "Отклонение от уставки -0.48 °C";
    // Covered after a minute, stable since.
    QTest::newRow("stable") << "25.00" << "25.02" << "25.03" << 4.0 << "Stable for 3 min" << "Стабильно 3 мин";
}

void TestStabilityIndicator::labelTexts()
{
    QFETCH(QString, setpoint);
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(double, minutes);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    BathFixture fx({}, QStringLiteral("[Stable]\nWindow=1\nBand=0.05\nTolerance=0.1\n"));
    QVERIFY(fx.start());
    TMainFrm& frm = fx.w();
    DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 0 ") + setpoint);
    DispatchLine(frm.link(), kReadInternal, QStringLiteral(":00000000 0 ") + first);
    readFor(frm, then, minutes);
    QCOMPARE(bothLanguages(frm), (QStringList{english, russian}));
}

// After a setpoint the bath refused, the link reads the setpoint back, and
// the bath still holds its old one: the label measures from that, which is
// also what the setpoint field shows.
void TestStabilityIndicator::labelAfterARefusedSetpointMeasuresFromTheSetpointTheBathHolds()
{
    VirtualHidPlatform platform;
    platform.setClock([] { return double(virtualMs.load()) / 1000.0; });
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001"), .replyDelayMs = 0});
    WindowFixture f(&platform, QStringLiteral("[Stable]\nWindow=1\nBand=0.1\nTolerance=0.1\n"));
    TMainFrm& frm = f.window();
    QTRY_VERIFY(frm.link().Selected());
    QTRY_VERIFY(frm.link().PendingRequests().empty());
    LinkTimer(frm.link(), "DataTimer")->start(3600 * 1000); // the cycles come from the test

    // From the room's 20 °C to its 25 °C, and settled there.
    QVERIFY(pollFor(frm, 12.0));
    QCOMPARE(Form::edSet(frm)->text(), QStringLiteral("25.00"));
    QVERIFY2(Form::stStable(frm)->text().startsWith(QLatin1String("Stable for ")), qPrintable(Form::stStable(frm)->text()));

    // A setpoint far above, taken: 29 °C to go.
    Form::edSet(frm)->setText(QStringLiteral("54"));
    Form::ChangeSetBtn(frm)->click();
    QVERIFY(pollFor(frm, 0.1));
    QCOMPARE(Form::edSet(frm)->text(), QStringLiteral("54.00"));
    QString text = Form::stStable(frm)->text();
    QVERIFY2(text.startsWith(QLatin1String("Settling: ")), qPrintable(text));
    QVERIFY2(std::abs(numberAfter(text, QStringLiteral("spread, ")) - 29.0) < 0.2, qPrintable(text));

    // Refused: 300 °C is beyond the bath. It goes on to 54 °C, and so does
    // the label's distance.
    Form::edSet(frm)->setText(QStringLiteral("300"));
    Form::ChangeSetBtn(frm)->click();
    QTRY_COMPARE(f.dialogs.texts(QStringLiteral("error")),
                 QStringList{QStringLiteral("Invalid request. Status code5: value out of range")});
    QVERIFY(pollFor(frm, 0.1));
    QCOMPARE(Form::edSet(frm)->text(), QStringLiteral("54.00"));
    text = Form::stStable(frm)->text();
    QVERIFY2(text.startsWith(QLatin1String("Settling: ")), qPrintable(text));
    QVERIFY2(std::abs(numberAfter(text, QStringLiteral("spread, ")) - 29.0) < 0.5, qPrintable(text));
    QVERIFY2(numberAfter(text, QStringLiteral("Settling: ")) > 0.0, qPrintable(text));

    // No readings for a while, as when a box held the link: the readings
    // start a new window, with no spread yet, and the way to go is still told.
    advanceMs(20000);
    QVERIFY(pollFor(frm, 2.0 / 60));
    text = Form::stStable(frm)->text();
    QVERIFY2(text.startsWith(QStringLiteral("Settling: 0.00 °C spread, ")), qPrintable(text));
    QVERIFY2(text.endsWith(QLatin1String(" from the setpoint, 0 min")), qPrintable(text));
    QVERIFY2(std::abs(numberAfter(text, QStringLiteral("spread, ")) - 29.0) < 1.0, qPrintable(text));
    QVERIFY2(bothLanguages(frm).at(1).startsWith(QStringLiteral("Выход на режим: разброс 0.00 °C, до уставки 2")),
             qPrintable(bothLanguages(frm).at(1)));

    // Refused while the bath stands at its setpoint: stable it stays.
    Form::edSet(frm)->setText(QStringLiteral("25"));
    Form::ChangeSetBtn(frm)->click();
    QVERIFY(pollFor(frm, 10.0));
    QCOMPARE(Form::edSet(frm)->text(), QStringLiteral("25.00"));
    QVERIFY2(Form::stStable(frm)->text().startsWith(QLatin1String("Stable for ")), qPrintable(Form::stStable(frm)->text()));
    Form::edSet(frm)->setText(QStringLiteral("300"));
    Form::ChangeSetBtn(frm)->click();
    QVERIFY(pollFor(frm, 0.1));
    QCOMPARE(Form::edSet(frm)->text(), QStringLiteral("25.00"));
    QVERIFY2(Form::stStable(frm)->text().startsWith(QLatin1String("Stable for ")), qPrintable(Form::stStable(frm)->text()));
    QCOMPARE(f.dialogs.texts(QStringLiteral("error")).size(), 2);
}

void TestStabilityIndicator::labelAfterANewSelectionTellsNothingOfTheBathBefore()
{
    VirtualHidPlatform platform;
    platform.setClock([] { return double(virtualMs.load()) / 1000.0; });
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001"), .replyDelayMs = 0});
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0002"), .replyDelayMs = 0});
    WindowFixture f(&platform, QStringLiteral("[Stable]\nWindow=1\nBand=0.1\nTolerance=0.1\n"));
    TMainFrm& frm = f.window();
    QTRY_VERIFY(frm.link().Selected());
    QTRY_VERIFY(frm.link().PendingRequests().empty());
    LinkTimer(frm.link(), "DataTimer")->start(3600 * 1000);
    QCOMPARE(frm.link().Selected()->Serial, QStringLiteral("VB-0001"));

    // The first bath heats from 20 °C towards 40 °C.
    Form::edSet(frm)->setText(QStringLiteral("40"));
    Form::ChangeSetBtn(frm)->click();
    QVERIFY(pollFor(frm, 3.0));
    QString text = Form::stStable(frm)->text();
    QVERIFY2(numberAfter(text, QStringLiteral("Settling: ")) > 0.5, qPrintable(text));
    QVERIFY2(numberAfter(text, QStringLiteral("spread, ")) > 10.0, qPrintable(text));

    // The other bath, chosen in the Bath menu: nobody asked it anything yet,
    // so it stands at the room's 20 °C, 5 °C below its setpoint.
    frm.devPopup()->actions().at(1)->trigger();
    QCOMPARE(frm.link().Selected()->Serial, QStringLiteral("VB-0002"));
    QCOMPARE(Form::stStable(frm)->text(), QString());
    QVERIFY(settle(frm));
    // Its setpoint and first reading: no spread yet, its own distance.
    QCOMPARE(Form::edSet(frm)->text(), QStringLiteral("25.00"));
    text = Form::stStable(frm)->text();
    QCOMPARE(text, QStringLiteral("Settling: 0.00 °C spread, 5.00 °C from the setpoint, 0 min"));
    QCOMPARE(bothLanguages(frm).at(1), QStringLiteral("Выход на режим: разброс 0.00 °C, до уставки 5.00 °C, 0 мин"));
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestStabilityIndicator::labelSaysNothingWithoutABath()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(Form::stStable(frm)->text(), QString());
    frm.stability().SetSetpoint(25.0);
    for (int i = 0; i < 400; ++i) {
        advanceMs(2000);
        frm.stability().AddReading(25.0);
    }
    QCOMPARE(Form::stStable(frm)->text(), QString());
    frm.SwitchLanguage();
    QCOMPARE(Form::stStable(frm)->text(), QString());
}

void TestStabilityIndicator::labelStandsUnderTheAlarmAndShowsAllOfItsText_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Russian") << false;
}

void TestStabilityIndicator::labelStandsUnderTheAlarmAndShowsAllOfItsText()
{
    QFETCH(bool, english);
    BathFixture fx({}, english ? QString() : QStringLiteral("[App]\nEn=0\n"));
    QVERIFY(fx.start());
    TMainFrm& frm = fx.w();
    frm.resize(970, 629);
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(Form::stStable(frm)->parentWidget(), Form::Panel4(frm));

    // The longest text it shows: settling by a lot, for the longest window.
    TStabilitySettings settings;
    settings.WindowMinutes = 240;
    frm.stability().SetSettings(settings);
    DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 0 -25.00"));
    DispatchLine(frm.link(), kReadInternal, QStringLiteral(":00000000 0 -100.00"));
    readFor(frm, QStringLiteral("-20.00"), 239);
    QVERIFY(Form::stStable(frm)->text().contains(QStringLiteral("80.00")));
    QVERIFY(Form::stStable(frm)->text().contains(QStringLiteral("239")));
    Form::Panel4(frm)->layout()->activate();

    const QRect alarm = Form::stAlarm(frm)->geometry();
    const QRect stable = Form::stStable(frm)->geometry();
    QVERIFY(stable.top() >= alarm.bottom());
    QVERIFY(Form::Panel4(frm)->contentsRect().contains(stable));
    const QStringList words = Form::stStable(frm)->text().split(u' ');
    for (const QString& word : words)
        QVERIFY2(Form::stStable(frm)->fontMetrics().horizontalAdvance(word) <= Form::stStable(frm)->contentsRect().width(),
                 qPrintable(word));
    QVERIFY2(Form::stStable(frm)->heightForWidth(stable.width()) <= stable.height(),
             qPrintable(QStringLiteral("%1 needs %2 px, has %3")
                            .arg(Form::stStable(frm)->text())
                            .arg(Form::stStable(frm)->heightForWidth(stable.width()))
                            .arg(stable.height())));
}

QTEST_MAIN(TestStabilityIndicator)
#include "tst_stabilityindicator.moc"
