// The stability indicator in the window: the label under the alarm follows
// the bath's readings and setpoint in virtual time and in either language,
// and says nothing while no bath is selected. What the indicator makes of the
// readings is tested in tst_stability.

#include "app/MainForm.h"
#include "core/Clock.h"
#include "program/Stability.h"
#include "support/BathFixture.h"
#include "support/WindowFixture.h"

#include <QLayout>
#include <QTest>

namespace {

QDateTime testNow;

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

} // namespace

class TestStabilityIndicator : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void labelFollowsTheBath();
    void labelSaysNothingWithoutABath();
    void labelStandsUnderTheAlarmAndShowsAllOfItsText_data();
    void labelStandsUnderTheAlarmAndShowsAllOfItsText();
};

void TestStabilityIndicator::init()
{
    testNow = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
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
    // Selected, but no setpoint read back yet.
    QCOMPARE(frm.stStable->text(), QString());

    DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 0 25.00"));
    QCOMPARE(frm.stStable->text(), QStringLiteral("Settling: 0,00 °C in 0 min"));
    DispatchLine(frm.link(), kReadInternal, QStringLiteral(":00000000 0 24.90"));
    readFor(frm, QStringLiteral("25.02"), 0.5);
    QCOMPARE(frm.stStable->text(), QStringLiteral("Settling: 0,12 °C in 0 min"));
    readFor(frm, QStringLiteral("25.02"), 1.0);
    QCOMPARE(frm.stStable->text(), QStringLiteral("Stable for 0 min"));
    // Each reading moves the minutes on.
    readFor(frm, QStringLiteral("25.03"), 2.0);
    QCOMPARE(frm.stStable->text(), QStringLiteral("Stable for 2 min"));

    frm.SwitchLanguage();
    QCOMPARE(frm.stStable->text(), QStringLiteral("Стабильно 2 мин"));
    DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 0 30.00"));
    QCOMPARE(frm.stStable->text(), QStringLiteral("Отклонение от уставки -4,97 °C"));
    readFor(frm, QStringLiteral("29.5"), 0.1);
    QCOMPARE(frm.stStable->text(), QStringLiteral("Выход на режим: 4,47 °C за 1 мин"));
    frm.SwitchLanguage();
    QCOMPARE(frm.stStable->text(), QStringLiteral("Settling: 4,47 °C in 1 min"));

    // The bath gone: nothing to tell.
    fx.fake.unplug(*fx.bath);
    QVERIFY(QTest::qWaitFor([&] { return frm.link().Selected() == nullptr; }, 5000));
    QCOMPARE(frm.stStable->text(), QString());
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

void TestStabilityIndicator::labelSaysNothingWithoutABath()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(frm.stStable->text(), QString());
    frm.stability().SetSetpoint(25.0);
    for (int i = 0; i < 400; ++i) {
        advanceMs(2000);
        frm.stability().AddReading(25.0);
    }
    QCOMPARE(frm.stStable->text(), QString());
    frm.SwitchLanguage();
    QCOMPARE(frm.stStable->text(), QString());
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
    QCOMPARE(frm.stStable->parentWidget(), frm.Panel4);

    // The longest text it shows: settling by a lot, for the longest window.
    TStabilitySettings settings;
    settings.WindowMinutes = 240;
    frm.stability().SetSettings(settings);
    DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 0 -25.00"));
    DispatchLine(frm.link(), kReadInternal, QStringLiteral(":00000000 0 -100.00"));
    readFor(frm, QStringLiteral("-20.00"), 239);
    QVERIFY(frm.stStable->text().contains(QStringLiteral("80.00")));
    QVERIFY(frm.stStable->text().contains(QStringLiteral("239")));
    frm.Panel4->layout()->activate();

    const QRect alarm = frm.stAlarm->geometry();
    const QRect stable = frm.stStable->geometry();
    QVERIFY(stable.top() >= alarm.bottom());
    QVERIFY(frm.Panel4->contentsRect().contains(stable));
    const QStringList words = frm.stStable->text().split(u' ');
    for (const QString& word : words)
        QVERIFY2(frm.stStable->fontMetrics().horizontalAdvance(word) <= frm.stStable->contentsRect().width(),
                 qPrintable(word));
    QVERIFY2(frm.stStable->heightForWidth(stable.width()) <= stable.height(),
             qPrintable(QStringLiteral("%1 needs %2 px, has %3")
                            .arg(frm.stStable->text())
                            .arg(frm.stStable->heightForWidth(stable.width()))
                            .arg(stable.height())));
}

QTEST_MAIN(TestStabilityIndicator)
#include "tst_stabilityindicator.moc"
