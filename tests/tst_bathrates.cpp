// The bath's heating and cooling rates, measured from synthetic series of
// internal temperatures in virtual time: steady runs, noise, a wild reading,
// a step, heating too short to show a rate, long poll periods.

#include "core/Clock.h"
#include "program/BathRates.h"
#include "support/RecordFixture.h"

#include <QPointF>
#include <QTest>

#include <cmath>
#include <random>

namespace {

// A bath's internal temperature read every poll period: from start, one
// segment after the other (x minutes at y °C/min), with uniform noise of
// ±noise, and one reading off by outlier in the middle of the series.
struct Series {
    // Temperature of the first reading, in °C.
    double start = 20.0;
    // Each point is one segment: x is its length in minutes, y its rate in °C/min, negative for
    // cooling.
    QList<QPointF> segments;
    // Half-width of the uniform noise; zero adds none and draws no random number.
    double noise = 0.0;
    // Seconds of virtual time between readings, and so the step the bath advances per reading.
    int pollSeconds = 2;
    // Added to the single reading at index count / 2 only; zero leaves the series clean.
    double outlier = 0.0;
};

// Adds count + 1 readings, the first at the clock's current time, advancing the clock after each;
// 10 minutes at 2 s gives count 300, 301 readings, the outlier on the 151st.
void feed(TBathRates& rates, TestWallClock& clock, const Series& series)
{
    // A fixed seed makes every run of a row see the same noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-series.noise, series.noise);
    double minutes = 0.0;
    for (const QPointF& segment : series.segments)
        minutes += segment.x();
    // Truncates: a series whose length is no whole number of poll periods drops its last partial
    // period. With no segments, count is 0 and one reading of start is added.
    const int count = int(minutes * 60 / series.pollSeconds);
    double value = series.start;
    double segmentLeft = series.segments.isEmpty() ? 0.0 : series.segments.front().x();
    qsizetype segment = 0;
    for (int i = 0; i <= count; ++i) {
        // The noise sits on the reading only; value, the bath's true temperature, stays free of
        // it.
        double reading = value + (series.noise > 0 ? noise(random) : 0.0);
        if (i == count / 2)
            reading += series.outlier;
        // Read before the clock moves, so the reading carries the time it was taken.
        rates.AddReading(reading);
        clock.now = clock.now.addSecs(series.pollSeconds);
        // The bath moves on by one poll period, over segment ends as they come.
        double step = series.pollSeconds / 60.0;
        // A poll period may span several segment ends: the row with a 0.05-minute segment at 40
        // °C/min sees 2 s of it (1.33 °C) in one period and the last 1 s (0.67 °C) in the next.
        // The 1e-12 slack stops float residue from looping on or skipping a segment; once segments
        // run out, value stays put.
        while (step > 1e-12 && segment < series.segments.size()) {
            const double part = std::min(step, segmentLeft);
            value += series.segments.at(segment).y() * part;
            segmentLeft -= part;
            step -= part;
            if (segmentLeft <= 1e-12 && ++segment < series.segments.size())
                segmentLeft = series.segments.at(segment).x();
        }
    }
}

// Lets the data rows write segments as nested braces and stream them as QList<QPointF>.
QList<QPointF> segments(std::initializer_list<QPointF> list)
{
    return QList<QPointF>(list);
}

} // namespace

class TestBathRates : public QObject {
    Q_OBJECT
private slots:
    void ratesFromReadings_data();
    void ratesFromReadings();
    void theExpectedRateAndTime_data();
    void theExpectedRateAndTime();
    void resetForgets();
    void readingsThatAreNoNumbersAreIgnored();
    void aClockSetBackStartsAfresh();
    void memoryStaysBounded();
};

void TestBathRates::ratesFromReadings_data()
{
    QTest::addColumn<QList<QPointF>>("segments");
    QTest::addColumn<double>("noise");
    QTest::addColumn<int>("pollSeconds");
    QTest::addColumn<double>("outlier");
    // A cooling rate is given as its magnitude, so 0.5 for a segment of -0.5 °C/min.
    QTest::addColumn<double>("heating"); // °C/min, NaN: none shown
    QTest::addColumn<double>("cooling");
    // The share a rate may be off by: the steepest of many noisy spans comes
    // out a little steep, more so for a slow bath.
    QTest::addColumn<double>("within");

    // A NaN in heating or cooling means the row expects Shown to return nothing that way.
    const double none = std::nan("");
    QTest::newRow("no readings") << segments({}) << 0.0 << 2 << 0.0 << none << none << 0.05;
    QTest::newRow("a steady bath with noise of ±0.05 °C shows no rate")
        << segments({{30, 0}}) << 0.05 << 2 << 0.0 << none << none << 0.05;
    QTest::newRow("heating at 1 °C/min between steady spells")
        << segments({{2, 0}, {10, 1}, {5, 0}}) << 0.01 << 2 << 0.0 << 1.0 << none << 0.05;
    QTest::newRow("cooling at 0.5 °C/min") << segments({{10, -0.5}}) << 0.01 << 2 << 0.0 << none << 0.5 << 0.05;
    QTest::newRow("heating with noise of ±0.05 °C") << segments({{10, 1}}) << 0.05 << 2 << 0.0 << 1.0 << none << 0.05;
    QTest::newRow("slow heating: 0.1 °C/min") << segments({{30, 0.1}}) << 0.01 << 2 << 0.0 << 0.1 << none << 0.1;
    QTest::newRow("one wild reading of +5 °C on a steady bath shows no rate")
        << segments({{20, 0}}) << 0.01 << 2 << 5.0 << none << none << 0.05;
    QTest::newRow("one wild reading of -5 °C while heating leaves the rate")
        << segments({{10, 1}}) << 0.01 << 2 << -5.0 << 1.0 << none << 0.05;
    QTest::newRow("a step of 2 °C in the readings shows no rate")
        << segments({{5, 0}, {0.05, 40}, {5, 0}}) << 0.01 << 2 << 0.0 << none << none << 0.05;
    QTest::newRow("heating for one minute shows no rate: it would understate the bath")
        << segments({{5, 0}, {1, 1}, {5, 0}}) << 0.01 << 2 << 0.0 << none << none << 0.05;
    QTest::newRow("heating, then cooling: both")
        << segments({{6, 1}, {8, -0.5}}) << 0.01 << 2 << 0.0 << 1.0 << 0.5 << 0.05;
    QTest::newRow("the steepest of two runs")
        << segments({{6, 0.5}, {6, 1}}) << 0.01 << 2 << 0.0 << 1.0 << none << 0.05;
    QTest::newRow("a slower run later keeps the steepest")
        << segments({{6, 1}, {2, 0}, {6, 0.3}}) << 0.01 << 2 << 0.0 << 1.0 << none << 0.05;
    QTest::newRow("a poll period of 30 s") << segments({{20, 1}}) << 0.01 << 30 << 0.0 << 1.0 << none << 0.05;
    QTest::newRow("a poll period of 5 min: twelve readings")
        << segments({{70, -0.5}}) << 0.01 << 300 << 0.0 << none << 0.5 << 0.05;
}

void TestBathRates::ratesFromReadings()
{
    QFETCH(QList<QPointF>, segments);
    QFETCH(double, noise);
    QFETCH(int, pollSeconds);
    QFETCH(double, outlier);
    QFETCH(double, heating);
    QFETCH(double, cooling);
    QFETCH(double, within);

    // Virtual wall clock from a fixed moment; feed advances it, so the test takes no real time.
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TBathRates rates;
    feed(rates, clock, {.segments = segments, .noise = noise, .pollSeconds = pollSeconds, .outlier = outlier});
    // The same checks for both directions: true asks for heating, false for cooling.
    for (const bool up : {true, false}) {
        const double expected = up ? heating : cooling;
        const std::optional<double> shown = rates.Shown(up);
        if (std::isnan(expected)) {
            // On failure the message shows the rate that appeared anyway.
            QVERIFY2(!shown, qPrintable(QString::number(shown.value_or(0))));
            continue;
        }
        QVERIFY(shown);
        // within is a share of the expected rate: 1.0 with 0.05 accepts 0.95 to 1.05 °C/min.
        QVERIFY2(std::fabs(*shown - expected) <= within * expected, qPrintable(QString::number(*shown)));
    }
}

void TestBathRates::theExpectedRateAndTime_data()
{
    QTest::addColumn<bool>("heated"); // the bath has shown heating at 0.5 °C/min
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("minutes");

    // Minutes are the distance divided by the rate: 20 to 30 °C at 0.5 gives 20, at the default
    // 1.0 gives 10.
    QTest::newRow("nothing shown: the default up") << false << 20.0 << 30.0 << 1.0 << 10.0;
    QTest::newRow("nothing shown: the default down") << false << 30.0 << 25.0 << 1.0 << 5.0;
    QTest::newRow("up at the rate shown") << true << 20.0 << 30.0 << 0.5 << 20.0;
    QTest::newRow("down: none shown that way, the default") << true << 30.0 << 20.0 << 1.0 << 10.0;
    QTest::newRow("nowhere to go") << true << 25.0 << 25.0 << 1.0 << 0.0;
}

void TestBathRates::theExpectedRateAndTime()
{
    QFETCH(bool, heated);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, rate);
    QFETCH(double, minutes);

    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TBathRates rates;
    if (heated)
        feed(rates, clock, {.segments = segments({{10, 0.5}})});
    // A measured rate is only near 0.5, so heated rows get 2 % slack; default rates are exact.
    const double tolerance = heated ? 0.02 : 1e-12;
    QVERIFY2(std::fabs(rates.Expected(from, to) - rate) <= tolerance * rate,
             qPrintable(QString::number(rates.Expected(from, to))));
    // The absolute 1e-12 keeps the row with zero minutes passable, where a relative tolerance
    // alone would be zero.
    QVERIFY2(std::fabs(rates.MinutesBetween(from, to) - minutes) <= tolerance * minutes + 1e-12,
             qPrintable(QString::number(rates.MinutesBetween(from, to))));
}

void TestBathRates::resetForgets()
{
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TBathRates rates;
    feed(rates, clock, {.segments = segments({{6, 1}, {6, -1}})});
    QVERIFY(rates.Shown(true));
    QVERIFY(rates.Shown(false));
    rates.Reset();
    QVERIFY(!rates.Shown(true));
    QVERIFY(!rates.Shown(false));
    // Held counts the readings kept; Reset leaves none, and Expected falls back to kDefaultRate.
    QCOMPARE(rates.Held(), size_t(0));
    QCOMPARE(rates.Expected(20, 30), TBathRates::kDefaultRate);
    // A new bath's readings, begun anew: none from the old bath's are joined to them.
    feed(rates, clock, {.start = 40, .segments = segments({{2, 0.5}})});
    QVERIFY(!rates.Shown(true));
}

void TestBathRates::readingsThatAreNoNumbersAreIgnored()
{
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TBathRates rates;
    for (int i = 0; i < 300; ++i) {
        // One valid reading per 2 s tick rising by 2/60 °C, which is 1 °C/min over 300 ticks, or
        // 10 minutes.
        rates.AddReading(20.0 + i * 2.0 / 60.0);
        // Alternately NaN and +infinity, stamped at the same moment as the valid reading before
        // it.
        rates.AddReading(i % 2 ? std::nan("") : std::numeric_limits<double>::infinity());
        clock.now = clock.now.addSecs(2);
    }
    QVERIFY(rates.Shown(true));
    QVERIFY(std::fabs(*rates.Shown(true) - 1.0) < 0.01);
    QVERIFY(!rates.Shown(false));
}

void TestBathRates::aClockSetBackStartsAfresh()
{
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TBathRates rates;
    feed(rates, clock, {.segments = segments({{2, 0}})});
    // Set back by an hour: readings from "before" would make a span of their own.
    clock.now = clock.now.addSecs(-3600);
    feed(rates, clock, {.start = 30, .segments = segments({{2, 0}})});
    QVERIFY(!rates.Shown(true));
    QVERIFY(!rates.Shown(false));
}

void TestBathRates::memoryStaysBounded()
{
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TBathRates rates;
    // A day of readings every 2 s, and a burst of them within one millisecond.
    feed(rates, clock, {.segments = segments({{24 * 60, 0}})});
    const size_t day = rates.Held();
    // 15 * 30 + 1 is fifteen minutes of 2 s readings plus one, although the day fed 43 201.
    QVERIFY2(day <= 15 * 30 + 1, qPrintable(QString::number(day)));
    // The clock does not move here, so all 20000 readings share one instant.
    for (int i = 0; i < 20000; ++i)
        rates.AddReading(20.0);
    QVERIFY2(rates.Held() <= 1000, qPrintable(QString::number(rates.Held())));
}

QTEST_GUILESS_MAIN(TestBathRates)
#include "tst_bathrates.moc"
