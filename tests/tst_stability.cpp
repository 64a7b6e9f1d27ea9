// The stability indicator in virtual time: what short series of internal
// temperatures and setpoints make of it, its text, and its three settings in
// the settings file.

#include "core/Clock.h"
#include "core/IniFile.h"
#include "program/Stability.h"
#include "support/LinkFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using Kind = TStabilityState::Kind;

// Registers Kind with Qt's meta-type system so it can be a QTest data column and pass through
// QFETCH and QCOMPARE.
Q_DECLARE_METATYPE(TStabilityState::Kind)

namespace {

// Virtual time, read by the captureless lambda handed to SetClockForTesting and moved by
// advanceMs. The clock never moves on its own.
QDateTime testNow;

// A started link with one bath and a monitor on it; the clock moves only when
// the test moves it. Readings come every poll period unless told otherwise.
struct MonitorFixture {
    // The link is started first, then the clock is fixed at a set moment, and only then is the
    // monitor made, so the monitor sees the test clock from its first call. ok records whether the
    // link started, and every test checks it before going on.
    MonitorFixture()
    {
        ok = link.start();
        testNow = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
        SetClockForTesting([] { return testNow; });
        monitor = std::make_unique<TStabilityMonitor>(link.link);
    }

    // Only moves the virtual clock and adds no reading, so a large step leaves a gap in the
    // readings.
    void advanceMs(qint64 ms) { testNow = testNow.addMSecs(ms); }

    // count readings, one per poll period, the first one now; values repeat.
    void feed(const QList<double>& values, int count)
    {
        // With count 0 nothing is added. Values cycle by index modulo their size, so {25.00,
        // 25.05} fed 31 times alternates and ends on 25.00. Time moves before every reading but
        // the first, so 31 readings at 2000 ms span exactly 60 s.
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                advanceMs(link.link.PollTime());
            monitor->AddReading(values.at(i % values.size()));
        }
    }

    // Readings of value, one per poll period, for minutes (the first one a period from now).
    void hold(double value, double minutes)
    {
        // The count is rounded to whole readings: one minute at 2000 ms gives 30, and 2/60 of a
        // minute gives 1. Unlike feed, time moves before every reading, so the first comes one
        // period after the last reading already given.
        const int count = int(std::lround(minutes * 60000.0 / link.link.PollTime()));
        for (int i = 0; i < count; ++i) {
            advanceMs(link.link.PollTime());
            monitor->AddReading(value);
        }
    }

    LinkFixture link;
    bool ok = false;
    // The monitor is made on link.link. Being declared after link, it is destroyed before the link
    // it uses.
    std::unique_ptr<TStabilityMonitor> monitor;
};

// Builds settings without clamping, so out-of-range values reach SetSettings and Clamped as they
// are.
TStabilitySettings settingsOf(int window, double band, double tolerance)
{
    TStabilitySettings settings;
    settings.WindowMinutes = window;
    settings.Band = band;
    settings.Tolerance = tolerance;
    return settings;
}

// Readings one per 2 s cover a one-minute window with 31 of them.
constexpr int kCoveringOneMinute = 31;

} // namespace

class TestStability : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void seriesAgainstBandAndTolerance_data();
    void seriesAgainstBandAndTolerance();
    void readingsOlderThanTheWindowDropOut();
    void stableCountsFromItsFirstMomentWithoutABreak();
    void gapInTheReadingsRestartsTheWindow_data();
    void gapInTheReadingsRestartsTheWindow();
    void changeOfSetpointRestartsStableSince();
    void nothingWithoutSetpointOrBath();
    void followsTheLinksSignals();
    void changedOnEveryInput();
    void settingsApplyAtOnce();

    void text_data();
    void text();

    void settingsRead_data();
    void settingsRead();
    void settingsWriteRoundTrip_data();
    void settingsWriteRoundTrip();
    void clampedBringsEveryValueIntoRange_data();
    void clampedBringsEveryValueIntoRange();
};

// Runs after every test function and every row. It clears the clock override and puts the default
// locale back to C, so a row that changed either leaves no trace for the next.
void TestStability::cleanup()
{
    SetClockForTesting({});
    QLocale::setDefault(QLocale::c());
}

// When Settling, value is the spread (highest minus lowest reading in the window); when
// OffSetpoint, it is the mean minus the setpoint. minutes is how much of the window the readings
// cover while Settling. Example: {26.0, 26.5} over 31 readings spreads 0.5 > 0.05, so Settling is
// told although the mean is also off. Reading index 30 is even, so it is 26.0, giving distance
// 1.0.
void TestStability::seriesAgainstBandAndTolerance_data()
{
    QTest::addColumn<QList<double>>("values"); // repeated, one every 2 s
    QTest::addColumn<int>("count");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minutes");
    QTest::addColumn<double>("distance"); // the latest reading - the setpoint

    // Window 1 min, band 0.05, tolerance 0.10, setpoint 25.00.
    const int full = kCoveringOneMinute;
    QTest::newRow("flat on the setpoint") << QList<double>{25.0} << full << Kind::Stable << 0.0 << 0.0 << 0.0;
    QTest::newRow("span just inside the band")
        << QList<double>{25.00, 25.05} << full << Kind::Stable << 0.0 << 0.0 << 0.0;
    // Alternating readings span 0.06, over the 0.05 band, while fully covering the window, so
    // Settling with minutes 1.0.
    QTest::newRow("span just outside the band")
        << QList<double>{25.00, 25.06} << full << Kind::Settling << 0.06 << 1.0 << 0.0;
    // Nine values cycle over 31 readings, so 24.94 lands at indices 8, 17 and 26 and sets the
    // spread. The last reading is index 30, and 30 mod 9 = 3 gives 25.0, so distance 0.
    QTest::newRow("one reading outside the band")
        << QList<double>{25.0, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0, 24.94} << full << Kind::Settling << 0.06
        << 1.0 << 0.0;
    QTest::newRow("mean just inside the tolerance above")
        << QList<double>{25.10} << full << Kind::Stable << 0.0 << 0.0 << 0.10;
    QTest::newRow("mean just inside the tolerance below")
        << QList<double>{24.90} << full << Kind::Stable << 0.0 << 0.0 << -0.10;
    // All readings at 25.11 give spread 0, so only the tolerance fails, and value carries the
    // signed offset of the mean.
    QTest::newRow("mean just outside the tolerance above")
        << QList<double>{25.11} << full << Kind::OffSetpoint << 0.11 << 0.0 << 0.11;
    QTest::newRow("mean just outside the tolerance below")
        << QList<double>{24.89} << full << Kind::OffSetpoint << -0.11 << 0.0 << -0.11;
    QTest::newRow("outside both: the band is told first")
        << QList<double>{26.0, 26.5} << full << Kind::Settling << 0.5 << 1.0 << 1.0;
    // 30 readings span 29 periods = 58 s, short of the 60 s window, so even flat readings on the
    // setpoint still count as settling.
    QTest::newRow("one reading too few")
        << QList<double>{25.0} << full - 1 << Kind::Settling << 0.0 << 58.0 / 60 << 0.0;
    // 10 readings span 9 × 2 s = 18 s. The latest is index 9, which is odd, so it is 25.2, giving
    // distance 0.2.
    QTest::newRow("too few, with their span")
        << QList<double>{25.0, 25.2} << 10 << Kind::Settling << 0.2 << 18.0 / 60 << 0.2;
    // The mean (22) lags three degrees behind; the bath is one away.
    QTest::newRow("rising: the distance is the latest reading's")
        << QList<double>{20.0, 21.0, 22.0, 23.0, 24.0} << 10 << Kind::Settling << 4.0 << 18.0 / 60 << -1.0;
    // Standing still far off: next to no spread, and the whole way to go.
    QTest::newRow("steady far below, not covered yet")
        << QList<double>{20.0, 20.01} << 10 << Kind::Settling << 0.01 << 18.0 / 60 << -4.99;
    QTest::newRow("a single reading") << QList<double>{25.0} << 1 << Kind::Settling << 0.0 << 0.0 << 0.0;
    // Nothing to measure a spread or a distance by.
    QTest::newRow("no reading") << QList<double>{25.0} << 0 << Kind::None << 0.0 << 0.0 << 0.0;
}

// Every row shares window 1 min, band 0.05, tolerance 0.10 and setpoint 25.00. Doubles are
// compared within 1e-9 because differences like 25.05 − 25.00 are not exact in binary, and a
// failure prints the value to 17 digits.
void TestStability::seriesAgainstBandAndTolerance()
{
    QFETCH(QList<double>, values);
    QFETCH(int, count);
    QFETCH(Kind, kind);
    QFETCH(double, value);
    QFETCH(double, minutes);
    QFETCH(double, distance);

    MonitorFixture f;
    QVERIFY(f.ok);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    f.monitor->SetSetpoint(25.0);
    f.feed(values, count);

    const TStabilityState state = f.monitor->State();
    QCOMPARE(state.kind, kind);
    QVERIFY2(std::abs(state.value - value) < 1e-9, qPrintable(QString::number(state.value, 'g', 17)));
    QVERIFY2(std::abs(state.minutes - minutes) < 1e-9, qPrintable(QString::number(state.minutes, 'g', 17)));
    QVERIFY2(std::abs(state.distance - distance) < 1e-9, qPrintable(QString::number(state.distance, 'g', 17)));
    // IsStable must agree with the state's kind in every row.
    QCOMPARE(f.monitor->IsStable(), kind == Kind::Stable);
}

void TestStability::readingsOlderThanTheWindowDropOut()
{
    MonitorFixture f;
    QVERIFY(f.ok);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    f.monitor->SetSetpoint(25.0);
    // The 27 comes at time 0. The 30 readings of 25 that follow arrive at 2 s to 60 s.
    f.feed({27.0}, 1);
    f.hold(25.0, 1.0);
    // The 27 is exactly a window old: it still stands for the window's start.
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    QCOMPARE(f.monitor->State().value, 2.0);
    // One more reading moves the newest to 62 s, so the 27 is older than the window and drops out.
    // The readings from 2 s to 62 s still cover a full minute, so the state is Stable.
    f.hold(25.0, 2.0 / 60);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    // A day of readings later it still tells the window alone.
    f.hold(25.02, 24 * 60.0);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    // The new 25.3 against the 25.02 still in the window spreads 0.28. The 25.0 readings of a day
    // before no longer count.
    f.hold(25.3, 2.0 / 60);
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    QVERIFY(std::abs(f.monitor->State().value - 0.28) < 1e-9);
}

void TestStability::stableCountsFromItsFirstMomentWithoutABreak()
{
    MonitorFixture f;
    QVERIFY(f.ok);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    f.monitor->SetSetpoint(25.0);
    f.feed({25.0}, kCoveringOneMinute);
    // The 31st reading is the first moment the readings cover the whole minute, so stability
    // starts there at 0 minutes.
    QCOMPARE(f.monitor->State().minutes, 0.0);
    f.hold(25.01, 5.0);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    // 150 more readings at 2 s make 300 s after that moment. 25.01 stays inside both band and
    // tolerance.
    QCOMPARE(f.monitor->State().minutes, 5.0);
    // Between readings the minutes go on with the clock.
    f.advanceMs(1000);
    QCOMPARE(f.monitor->State().minutes, 5.0 + 1.0 / 60);

    // One reading off the band breaks it; stable again once the window is
    // clear of it, counting from then.
    f.advanceMs(1000);
    // Coming 2 s after the last reading, this is no gap. Its 0.2 spread alone breaks stability.
    f.monitor->AddReading(25.2);
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    // 29 readings reach 58 s after the 25.2, which is still inside the one-minute window.
    f.hold(25.0, 58.0 / 60);
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    // The reading a window before the newest one still stands for its start.
    f.hold(25.0, 2.0 / 60);
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    // At 62 s the 25.2 is older than the window, and everything from 2 s to 62 s after it is 25.0.
    // So the state is Stable, counted from this reading: 0 minutes.
    f.hold(25.0, 2.0 / 60);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    QCOMPARE(f.monitor->State().minutes, 0.0);
    f.hold(25.0, 3.0);
    QCOMPARE(f.monitor->State().minutes, 3.0);
}

// The limit follows the poll time rather than being fixed: three periods between readings is still
// no gap, and one millisecond more is.
void TestStability::gapInTheReadingsRestartsTheWindow_data()
{
    QTest::addColumn<int>("pollTime");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("restarts");

    QTest::newRow("three periods of 2 s") << 2000 << 6000 << false;
    QTest::newRow("just over three periods of 2 s") << 2000 << 6001 << true;
    QTest::newRow("three periods of 5 s") << 5000 << 15000 << false;
    QTest::newRow("just over three periods of 5 s") << 5000 << 15001 << true;
}

void TestStability::gapInTheReadingsRestartsTheWindow()
{
    QFETCH(int, pollTime);
    QFETCH(int, gapMs);
    QFETCH(bool, restarts);

    MonitorFixture f;
    QVERIFY(f.ok);
    f.link.link.ApplyPollTime(pollTime);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    f.monitor->SetSetpoint(25.0);
    // 60000 / pollTime + 1 readings, that is 31 at 2 s or 13 at 5 s, just cover the minute.
    f.feed({25.0}, 60000 / pollTime + 1);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);

    f.advanceMs(gapMs);
    f.monitor->AddReading(25.0);
    const TStabilityState state = f.monitor->State();
    QCOMPARE(state.kind, restarts ? Kind::Settling : Kind::Stable);
    if (restarts) {
        // After the gap, readings before it no longer stand for the window, so nothing is covered
        // and minutes restarts at 0.
        QCOMPARE(state.minutes, 0.0);
        // A whole window after the gap it is stable again, counting from then.
        f.hold(25.0, 1.0);
        QCOMPARE(f.monitor->State().kind, Kind::Stable);
        QCOMPARE(f.monitor->State().minutes, 0.0);
    } else {
        // Stable since the readings first covered the window, before the gap.
        QCOMPARE(state.minutes, double(gapMs) / 60000);
    }
}

void TestStability::changeOfSetpointRestartsStableSince()
{
    MonitorFixture f;
    QVERIFY(f.ok);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    f.monitor->SetSetpoint(25.0);
    f.feed({25.02}, kCoveringOneMinute);
    // 90 readings at 2 s make the 3 minutes counted from the moment the window was first covered.
    f.hold(25.02, 3.0);
    QCOMPARE(f.monitor->State().minutes, 3.0);

    // The same setpoint read back again is no change.
    f.monitor->SetSetpoint(25.0);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    QCOMPARE(f.monitor->State().minutes, 3.0);

    // Another one the readings still meet: stable, from now.
    f.monitor->SetSetpoint(25.05);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    QCOMPARE(f.monitor->State().minutes, 0.0);
    f.hold(25.02, 2.0);
    QCOMPARE(f.monitor->State().minutes, 2.0);

    // One they do not meet.
    f.monitor->SetSetpoint(30.0);
    QCOMPARE(f.monitor->State().kind, Kind::OffSetpoint);
    // value is the mean minus the setpoint: 25.02 − 30.0 = −4.98. The spread of 0 keeps Settling
    // out of it.
    QVERIFY(std::abs(f.monitor->State().value - -4.98) < 1e-9);
    // Back to the old one: stable from now, not from before.
    f.monitor->SetSetpoint(25.05);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    QCOMPARE(f.monitor->State().minutes, 0.0);

    // A setpoint that is no number is no setpoint.
    f.monitor->SetSetpoint(qQNaN());
    QCOMPARE(f.monitor->State().kind, Kind::None);
}

void TestStability::nothingWithoutSetpointOrBath()
{
    MonitorFixture f;
    QVERIFY(f.ok);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    f.feed({25.0}, kCoveringOneMinute);
    // With readings but no setpoint the kind is None. Giving the setpoint afterwards judges the
    // readings already held, so Stable comes at once.
    QCOMPARE(f.monitor->State().kind, Kind::None);
    QVERIFY(!f.monitor->IsStable());

    f.monitor->SetSetpoint(25.0);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);

    // Reset forgets the readings and the setpoint: with the setpoint again
    // and no reading yet there is still nothing to tell.
    f.monitor->Reset();
    QCOMPARE(f.monitor->State().kind, Kind::None);
    f.monitor->SetSetpoint(25.0);
    QCOMPARE(f.monitor->State().kind, Kind::None);
    f.monitor->AddReading(24.0);
    // One reading gives Settling with spread and minutes 0 and distance 24 − 25 = −1.
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    QCOMPARE(f.monitor->State().minutes, 0.0);
    QCOMPARE(f.monitor->State().distance, -1.0);
    f.advanceMs(f.link.link.PollTime() * 3 + 1); // a gap: the 24 does not stand for the window

    // Readings that are no number are no readings.
    f.monitor->AddReading(qQNaN());
    f.monitor->AddReading(qInf());
    // The first fed reading comes right after the gap with no clock step, so the window starts
    // from it. The NaN and infinity must not count, and the 24 before the gap must not widen the
    // spread, for 31 readings to end Stable.
    f.feed({25.0}, kCoveringOneMinute);
    QCOMPARE(f.monitor->State().kind, Kind::Stable);

    // The bath unplugged: nothing to tell, also when something comes in.
    f.link.fake.unplug(*f.link.bath);
    // The unplug is seen asynchronously, so the test waits up to 5 s for the link to drop its
    // selection.
    QVERIFY(QTest::qWaitFor([&] { return !f.link.link.Selected(); }, 5000));
    QCOMPARE(f.monitor->State().kind, Kind::None);
    f.monitor->SetSetpoint(25.0);
    f.feed({25.0}, kCoveringOneMinute);
    QCOMPARE(f.monitor->State().kind, Kind::None);
    // A None state has no text: StabilityText gives an empty string.
    QCOMPARE(StabilityText(f.monitor->State()), QString());
}

void TestStability::followsTheLinksSignals()
{
    MonitorFixture f;
    QVERIFY(f.ok);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    DispatchLine(f.link.link, kReadSetpoint, QStringLiteral(":00000000 0 25.00"));
    for (int i = 0; i < kCoveringOneMinute; ++i) {
        if (i > 0)
            f.advanceMs(2000);
        DispatchLine(f.link.link, kReadInternal, QStringLiteral(":00000000 0 25.01"));
        // The external temperature and the power are not the bath's own.
        DispatchLine(f.link.link, kReadExternal, QStringLiteral(":00000000 0 20.00"));
        DispatchLine(f.link.link, kReadPower, QStringLiteral(":00000000 0 40.0"));
    }
    QCOMPARE(f.monitor->State().kind, Kind::Stable);

    DispatchLine(f.link.link, kReadSetpoint, QStringLiteral(":00000000 0 30.00"));
    QCOMPARE(f.monitor->State().kind, Kind::OffSetpoint);

    // Another selection starts afresh: its setpoint alone tells nothing, and
    // nothing of the bath before stays in its spread or distance.
    emit f.link.link.selectionChanged(f.link.link.Selected(), 99);
    QCOMPARE(f.monitor->State().kind, Kind::None);
    DispatchLine(f.link.link, kReadSetpoint, QStringLiteral(":00000000 0 30.00"));
    QCOMPARE(f.monitor->State().kind, Kind::None);
    f.advanceMs(2000);
    DispatchLine(f.link.link, kReadInternal, QStringLiteral(":00000000 0 29.00"));
    const TStabilityState state = f.monitor->State();
    QCOMPARE(state.kind, Kind::Settling);
    QCOMPARE(state.value, 0.0);
    QCOMPARE(state.minutes, 0.0);
    // A single 29.00 reading after the reset gives spread 0, minutes 0 and distance 29 − 30 = −1,
    // with nothing of the earlier 25.01 readings left in it.
    QCOMPARE(state.distance, -1.0);
}

void TestStability::changedOnEveryInput()
{
    MonitorFixture f;
    QVERIFY(f.ok);
    // Each input emits changed exactly once: a reading without a setpoint, a setpoint, new
    // settings, Reset, and a reading that arrives through the link.
    QSignalSpy changed(f.monitor.get(), &TStabilityMonitor::changed);
    f.monitor->AddReading(25.0);
    QCOMPARE(changed.count(), 1);
    f.monitor->SetSetpoint(25.0);
    QCOMPARE(changed.count(), 2);
    f.monitor->SetSettings(settingsOf(5, 0.1, 0.2));
    QCOMPARE(changed.count(), 3);
    f.monitor->Reset();
    QCOMPARE(changed.count(), 4);
    DispatchLine(f.link.link, kReadInternal, QStringLiteral(":00000000 0 25.01"));
    QCOMPARE(changed.count(), 5);
}

void TestStability::settingsApplyAtOnce()
{
    MonitorFixture f;
    QVERIFY(f.ok);
    f.monitor->SetSettings(settingsOf(2, 0.05, 0.10));
    f.monitor->SetSetpoint(25.0);
    // 31 readings alternating 25.0 and 25.04 cover one minute of a two-minute window, so the state
    // is Settling with minutes 1.0.
    f.feed({25.0, 25.04}, kCoveringOneMinute);
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    QCOMPARE(f.monitor->State().minutes, 1.0);
    // A shorter window is covered already; a narrower band is not met.
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.10));
    // Against one minute the same readings are covered. Their spread of 0.04 fits the 0.05 band,
    // and the mean is within 0.10.
    QCOMPARE(f.monitor->State().kind, Kind::Stable);
    f.monitor->SetSettings(settingsOf(1, 0.03, 0.10));
    QCOMPARE(f.monitor->State().kind, Kind::Settling);
    f.monitor->SetSettings(settingsOf(1, 0.05, 0.01));
    // 16 readings of 25.0 and 15 of 25.04 give a mean of about 25.019, more than 0.01 off the
    // setpoint.
    QCOMPARE(f.monitor->State().kind, Kind::OffSetpoint);
    // Out of range, as it is used.
    f.monitor->SetSettings(settingsOf(0, 20.0, 0.0));
    // Settings() returns the clamped values: window 0 becomes 1, band 20 becomes 10, and tolerance
    // 0 becomes 0.001.
    QCOMPARE(f.monitor->Settings(), settingsOf(1, 10.0, 0.001));
}

// Stable shows whole minutes, cut down: 5.99 gives 5. Settling shows the spread and the absolute
// distance: 0.125 keeps three decimals, 12.346 rounds to 12.35, 5.1 pads to 5.10, and the binary
// error of 25.06 − 25.0 never shows. Off setpoint shows the signed mean offset with an explicit
// plus, cutting −0.1234 to −0.123. The decimal separator follows the default locale.
void TestStability::text_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minutes");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << "en_US" << Kind::None << 0.0 << 0.0 << 0.0 << "";
    QTest::newRow("stable, whole minutes") << "en_US" << Kind::Stable << 0.0 << 5.99 << 0.01 << "Stable for 5 min";
    QTest::newRow("stable just now") << "en_US" << Kind::Stable << 0.0 << 0.0 << 0.0 << "Stable for 0 min";
    QTest::newRow("settling, hundredths")
        << "en_US" << Kind::Settling << 0.06 << 10.0 << 0.03
        << "Settling: 0.06 °C spread, 0.03 °C from the setpoint, 10 min";
    QTest::newRow("settling, thousandths")
        << "en_US" << Kind::Settling << 0.125 << 3.5 << -0.125
        << "Settling: 0.125 °C spread, 0.125 °C from the setpoint, 3 min";
    QTest::newRow("settling, a span in binary fractions")
        << "en_US" << Kind::Settling << 25.06 - 25.0 << 1.0 << 25.06 - 25.0
        << "Settling: 0.06 °C spread, 0.06 °C from the setpoint, 1 min";
    QTest::newRow("settling, degrees")
        << "en_US" << Kind::Settling << 12.346 << 10.0 << 12.346
        << "Settling: 12.35 °C spread, 12.35 °C from the setpoint, 10 min";
    // The distance is told whichever side the bath is on.
    QTest::newRow("settling below the setpoint")
        << "en_US" << Kind::Settling << 0.22 << 3.0 << -5.1
        << "Settling: 0.22 °C spread, 5.10 °C from the setpoint, 3 min";
    QTest::newRow("settling above the setpoint")
        << "en_US" << Kind::Settling << 0.22 << 3.0 << 5.1
        << "Settling: 0.22 °C spread, 5.10 °C from the setpoint, 3 min";
    QTest::newRow("standing still far off")
        << "en_US" << Kind::Settling << 0.0 << 0.0 << -29.0
        << "Settling: 0.00 °C spread, 29.00 °C from the setpoint, 0 min";
    QTest::newRow("settling, comma locale")
        << "de_DE" << Kind::Settling << 0.06 << 10.0 << 1.5
        << "Settling: 0,06 °C spread, 1,50 °C from the setpoint, 10 min";
    QTest::newRow("above the setpoint") << "en_US" << Kind::OffSetpoint << 0.11 << 0.0 << 0.12
                                        << "Off setpoint by +0.11 °C";
    QTest::newRow("below the setpoint") << "en_US" << Kind::OffSetpoint << -0.1234 << 0.0 << -0.12
                                        << "Off setpoint by -0.123 °C";
    QTest::newRow("far below") << "en_US" << Kind::OffSetpoint << -4.98 << 0.0 << -4.98 << "Off setpoint by -4.98 °C";
    QTest::newRow("above, comma locale") << "ru_RU" << Kind::OffSetpoint << 0.11 << 0.0 << 0.11
                                         << "Off setpoint by +0,11 °C";
}

void TestStability::text()
{
    QFETCH(QString, locale);
    QFETCH(Kind, kind);
    QFETCH(double, value);
    QFETCH(double, minutes);
    QFETCH(double, distance);
    QFETCH(QString, text);
    // The default locale is changed per row. cleanup puts C back afterwards.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(StabilityText({kind, value, minutes, distance}), text);
}

// Missing or unreadable values give the defaults 10, 0.05 and 0.10, not clamped ones. Readable
// values are clamped to 1..240 minutes and 0.001..10 for band and tolerance, so even the smallest
// int becomes 1 and 1e3 becomes 10. Section and key names match regardless of case. Blanks and
// quotes around values are stripped, and a single point or comma separates decimals.
void TestStability::settingsRead_data()
{
    QTest::addColumn<QString>("iniText"); // null: no file
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("tolerance");

    QTest::newRow("no file") << QString() << 10 << 0.05 << 0.10;
    QTest::newRow("no section") << "[Chart]\nPollTime=3000\n" << 10 << 0.05 << 0.10;
    QTest::newRow("points") << "[Stable]\nWindow=30\nBand=0.02\nTolerance=0.25\n" << 30 << 0.02 << 0.25;
    QTest::newRow("commas") << "[Stable]\nWindow=30\nBand=0,02\nTolerance=0,25\n" << 30 << 0.02 << 0.25;
    QTest::newRow("blanks, quotes and case") << "[stable]\nwindow = 5 \nBAND= \" 0,5 \"\ntolerance='1'\n" << 5 << 0.5
                                             << 1.0;
    QTest::newRow("the window in hex, as other integers") << "[Stable]\nWindow=0x1E\n" << 30 << 0.05 << 0.10;
    QTest::newRow("junk") << "[Stable]\nWindow=ten\nBand=abc\nTolerance=0.1.2\n" << 10 << 0.05 << 0.10;
    QTest::newRow("empty values") << "[Stable]\nWindow=\nBand=\nTolerance=\n" << 10 << 0.05 << 0.10;
    QTest::newRow("a window with decimals is unreadable") << "[Stable]\nWindow=10.5\n" << 10 << 0.05 << 0.10;
    QTest::newRow("a window too large for 32 bits is unreadable") << "[Stable]\nWindow=99999999999\n" << 10 << 0.05
                                                                   << 0.10;
    QTest::newRow("infinity and nan are unreadable") << "[Stable]\nBand=inf\nTolerance=nan\n" << 10 << 0.05 << 0.10;
    QTest::newRow("both separators are unreadable") << "[Stable]\nBand=1,000.5\n" << 10 << 0.05 << 0.10;
    QTest::newRow("below the range") << "[Stable]\nWindow=0\nBand=0\nTolerance=-1\n" << 1 << 0.001 << 0.001;
    QTest::newRow("just below the range") << "[Stable]\nWindow=-2147483648\nBand=0.0009\nTolerance=0,0009\n" << 1
                                          << 0.001 << 0.001;
    QTest::newRow("above the range") << "[Stable]\nWindow=241\nBand=10.001\nTolerance=1e3\n" << 240 << 10.0 << 10.0;
    QTest::newRow("the range's ends") << "[Stable]\nWindow=240\nBand=0.001\nTolerance=10\n" << 240 << 0.001 << 10.0;
}

void TestStability::settingsRead()
{
    QFETCH(QString, iniText);
    QFETCH(int, window);
    QFETCH(double, band);
    QFETCH(double, tolerance);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quintara.ini"));
    // A null iniText writes no file at all, unlike an empty string, which would make an empty
    // file. The QFile closes at the end of this block, before TIniFile reads it.
    if (!iniText.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(iniText.toUtf8());
    }
    const TStabilitySettings settings = TStabilitySettings::Read(TIniFile(path));
    QCOMPARE(settings.WindowMinutes, window);
    QCOMPARE(settings.Band, band);
    QCOMPARE(settings.Tolerance, tolerance);
}

// Values are always written with a point and in shortest form (0.1, 10), whatever the default
// locale, and clamped first. The [Stable] section follows the Chart section already in the file.
void TestStability::settingsWriteRoundTrip_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QString>("written");

    QTest::newRow("defaults") << "en_US" << 10 << 0.05 << 0.10 << "Window=10\nBand=0.05\nTolerance=0.1\n";
    QTest::newRow("a comma locale writes points") << "de_DE" << 30 << 0.025 << 0.2
                                                  << "Window=30\nBand=0.025\nTolerance=0.2\n";
    QTest::newRow("the range's ends") << "ru_RU" << 240 << 0.001 << 10.0 << "Window=240\nBand=0.001\nTolerance=10\n";
    QTest::newRow("out of range is written clamped")
        << "en_US" << 0 << 20.0 << 0.0 << "Window=1\nBand=10\nTolerance=0.001\n";
}

void TestStability::settingsWriteRoundTrip()
{
    QFETCH(QString, locale);
    QFETCH(int, window);
    QFETCH(double, band);
    QFETCH(double, tolerance);
    QFETCH(QString, written);
    QLocale::setDefault(QLocale(locale));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quintara.ini"));
    {
        TIniFile ini(path);
        ini.WriteInteger(QStringLiteral("Chart"), QStringLiteral("PollTime"), 3000);
        settingsOf(window, band, tolerance).Write(ini);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), "[Chart]\nPollTime=3000\n[Stable]\n" + written);
    // Reading back must give the clamped form of what was written, so an out-of-range row reads 1,
    // 10 and 0.001.
    QCOMPARE(TStabilitySettings::Read(TIniFile(path)), settingsOf(window, band, tolerance).Clamped());
}

void TestStability::clampedBringsEveryValueIntoRange_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("clampedWindow");
    QTest::addColumn<double>("clampedBand");
    QTest::addColumn<double>("clampedTolerance");

    QTest::newRow("in range") << 20 << 0.2 << 0.3 << 20 << 0.2 << 0.3;
    QTest::newRow("below") << -5 << -1.0 << 0.0 << 1 << 0.001 << 0.001;
    QTest::newRow("above") << 1000 << 11.0 << 1e300 << 240 << 10.0 << 10.0;
    // NaN and infinity are not clamped to a range end but replaced by the defaults, while the
    // finite 1e300 clamps to 10.
    QTest::newRow("no numbers give the defaults") << 10 << qQNaN() << qInf() << 10 << 0.05 << 0.10;
}

void TestStability::clampedBringsEveryValueIntoRange()
{
    QFETCH(int, window);
    QFETCH(double, band);
    QFETCH(double, tolerance);
    QFETCH(int, clampedWindow);
    QFETCH(double, clampedBand);
    QFETCH(double, clampedTolerance);
    QCOMPARE(settingsOf(window, band, tolerance).Clamped(), settingsOf(clampedWindow, clampedBand, clampedTolerance));
}

QTEST_GUILESS_MAIN(TestStability)
#include "tst_stability.moc"
