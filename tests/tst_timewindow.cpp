// The time window: start-up, advancing, the frame menu, whole record, scrolling.

#include "app/TimeWindow.h"
#include "app/ValueAxis.h"
#include "plot/AxisMath.h"
#include "record/RecordFileReader.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Chart times are fractions of a day, so a minute is 1/1440 and a second 1/86400; every axis value
// checked below is a day number built from these two constants.
constexpr double kMinute = 1.0 / 1440;
constexpr double kSecond = 1.0 / 86400;

// Absolute tolerance of 1e-9 day, about 86 µs. It is used where the record's time base comes from
// the running clock and sums of small day fractions need not match exactly.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9;
}

// Works like QVERIFY with near(), but on failure prints both values with 12 decimals, so
// differences below the default print precision still show in the message.
#define QVERIFY_NEAR(actual, expected)                                                                      \
    QVERIFY2(near((actual), (expected)),                                                                    \
             qPrintable(QStringLiteral("%1 != %2").arg((actual), 0, 'f', 12).arg((expected), 0, 'f', 12)))

} // namespace

class TestTimeWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void arithmetic_data();
    void arithmetic();
    void frameChoice_data();
    void frameChoice();
    void scrollTravelAndOffset();

    void startsWithFifteenMinutesEndingAfterZero();
    void newRecordWindowAdvancesByATenth();
    void oneHourReanchorsAfterTheNewestPoint();
    void frameChosenDuringWholeRecordShowsWhenLeft();
    void wholeRecordOnAndOff();
    void scrollThereAndBackCancelsWhileDataArrive();
    void labelsShowDaysOverOneDayAndBackAfterClear();
    void clearWithWholeRecordStaysAutomatic();
    void loadedRecordShowsItsLastFrame();

private:
    // Returns the fixture's window after pressing record, so the tests that need a running record
    // start with its time base set.
    TMainFrm& recordingWindow();
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<TestClock> clock;
};

// A fresh clock and window for every test function. The clock is made first and, in cleanup,
// destroyed last, so the window never outlives it.
void TestTimeWindow::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    fixture = std::make_unique<WindowFixture>();
}

void TestTimeWindow::cleanup()
{
    fixture.reset();
    clock.reset();
}

TMainFrm& TestTimeWindow::recordingWindow()
{
    TMainFrm& frm = fixture->window();
    ClickRecord(frm);
    return frm;
}

// Rows for ReanchoredViewMax with a 60-minute span, a sixtieth of which is one minute. Data short
// of the end keep the end (10 against 20 gives 20). Data at or past the end move it to the newest
// time plus one minute (30 gives 30 + 1/1440). A NaN time gives NaN.
void TestTimeWindow::arithmetic_data()
{
    QTest::addColumn<double>("maxTime");
    QTest::addColumn<double>("viewMax");
    QTest::addColumn<double>("reanchored");
    const double span = 60 * kMinute;
    QTest::newRow("data before the end: end stays") << 10.0 << 20.0 << 20.0;
    QTest::newRow("data at the end: a sixtieth past it") << 20.0 << 20.0 << 20.0 + span / 60;
    QTest::newRow("data beyond") << 30.0 << 20.0 << 30.0 + span / 60;
    QTest::newRow("unordered") << std::numeric_limits<double>::quiet_NaN() << 20.0
                               << std::numeric_limits<double>::quiet_NaN();
}

void TestTimeWindow::arithmetic()
{
    QFETCH(double, maxTime);
    QFETCH(double, viewMax);
    QFETCH(double, reanchored);
    // Exact QCOMPARE works because the expected values use the same arithmetic. NaN is checked
    // with isnan, since NaN never compares equal, not even to itself.
    const double got = ReanchoredViewMax(maxTime, viewMax, 60 * kMinute);
    if (std::isnan(reanchored))
        QVERIFY(std::isnan(got));
    else
        QCOMPARE(got, reanchored);
}

// ValidFrameIndex keeps stored menu indices 0 to 4 and turns anything outside them into 1, the
// index a fresh window starts with. The rows check both ends of the menu and one step beyond each.
void TestTimeWindow::frameChoice_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("5 minutes") << 0 << 0;
    QTest::newRow("2 hours") << 4 << 4;
    QTest::newRow("below the menu") << -1 << 1;
    QTest::newRow("past the menu") << 5 << 1;
}

void TestTimeWindow::frameChoice()
{
    QFETCH(int, stored);
    QFETCH(int, index);
    QCOMPARE(ValidFrameIndex(stored), index);
}

void TestTimeWindow::scrollTravelAndOffset()
{
    // The travel is the distance between the two times (45002 − 45000 = 2 days). When the times
    // coincide it falls back to the given minimum of 0.01, so the travel is never 0.
    QCOMPARE(ScrollTravelSpan(45000.0, 45002.0, 0.01), 2.0);
    QCOMPARE(ScrollTravelSpan(0, 0, 0.01), 0.01); // never 0
    // With a travel of 2 days over a 0..100 bar, moving from 60 to 100 is 40 % of the bar, and 0.4
    // × 2 gives 0.8. The sign follows (from − to), so going right gives −0.8 and going back gives
    // +0.8.
    QCOMPARE(ScrollOffset(60, 100, 2.0, 0, 100), -0.8);
    QCOMPARE(ScrollOffset(100, 60, 2.0, 0, 100), 0.8);
    // The day field is added only once the span exceeds one day. 10 to 11 is exactly one day and
    // keeps h:nn:ss; 10 to 11.001 is just over it and gets " d h:nn:ss".
    QCOMPARE(QString::fromLatin1(TimeLabelPattern(10.0, 11.0)), QStringLiteral("h:nn:ss"));
    QCOMPARE(QString::fromLatin1(TimeLabelPattern(10.0, 11.001)), QStringLiteral(" d h:nn:ss"));
}

// Before any record: frame index 1 (15 minutes), manual axis, one-second increment, and the scroll
// bar at its right end, 100. The window ends a sixtieth of the frame, 15 s, past zero and starts
// 15 minutes before that end.
void TestTimeWindow::startsWithFifteenMinutesEndingAfterZero()
{
    TMainFrm& frm = fixture->window();
    QCOMPARE(frm.timeWindow().frameIndex(), 1);
    QVERIFY(Form::N151(frm)->isChecked());
    QVERIFY(!Form::FramePopupItem(frm)->isChecked());
    TChartAxis& time = frm.chart()->BottomAxis();
    QCOMPARE(time.Maximum(), 15 * kMinute / 60); // 15 s
    QCOMPARE(time.Minimum(), 15 * kMinute / 60 - 15 * kMinute);
    QCOMPARE(time.Increment(), kSecond);
    QCOMPARE(time.DateTimeFormat(), QStringLiteral("h:nn:ss"));
    QVERIFY(!time.Automatic());
    QCOMPARE(frm.timeWindow().scrollPos(), 100);
    QCOMPARE(Form::ScrollBar(frm)->value(), 100);
}

// Once recording starts, the window ends exactly at the time base. Each later cycle is checked
// against the current right end.
void TestTimeWindow::newRecordWindowAdvancesByATenth()
{
    TMainFrm& frm = recordingWindow();
    TChartAxis& time = frm.chart()->BottomAxis();
    const double base = frm.record().TimeBase();
    QVERIFY_NEAR(time.Minimum(), base - 15 * kMinute);
    QVERIFY_NEAR(time.Maximum(), base);
    clock->advance(2);
    // At base + 2 s the point is past the end, so the window steps on by a tenth of 15 minutes,
    // 1.5 minutes: min = base − 13.5 min, max = base + 1.5 min.
    TakeCycle(frm, 25, 24, 10); // just past the right end: one tenth on
    QVERIFY_NEAR(time.Minimum(), base - 13.5 * kMinute);
    QVERIFY_NEAR(time.Maximum(), base + 1.5 * kMinute);
    clock->advance(60);
    // At base + 62 s the point is still before base + 90 s, so the window stays put.
    TakeCycle(frm, 25, 24, 10); // inside: no move
    QVERIFY_NEAR(time.Maximum(), base + 1.5 * kMinute);
    clock->advance(60);
    // At base + 122 s, past base + 90 s, a single internal reading is enough to step the window
    // another 1.5 minutes, to base + 3 min.
    emit frm.link().readingTaken(TSeries::Internal, 25);
    QVERIFY_NEAR(time.Maximum(), base + 3 * kMinute);
}

void TestTimeWindow::oneHourReanchorsAfterTheNewestPoint()
{
    TMainFrm& frm = recordingWindow();
    clock->advance(30);
    TakeCycle(frm, 25, 24, 10);
    // t is the newest point. The one-hour frame (menu index 3) is expected to end a sixtieth of
    // it, one minute, after t and to start 60 minutes before that end. viewMax must hold the same
    // end.
    const double t = frm.record().LastTime();
    Form::N11(frm)->trigger();
    QCOMPARE(frm.timeWindow().frameIndex(), 3);
    QVERIFY(Form::N11(frm)->isChecked());
    QVERIFY(!Form::N151(frm)->isChecked());
    TChartAxis& time = frm.chart()->BottomAxis();
    QVERIFY_NEAR(time.Maximum(), t + kMinute);
    QVERIFY_NEAR(time.Minimum(), t + kMinute - 60 * kMinute);
    QVERIFY_NEAR(frm.timeWindow().viewMax(), t + kMinute);

    // Data short of the end: the end stays, the length changes.
    Form::FramePopupItem(frm)->trigger();
    // Switching to the first menu item (5 minutes) while the data lie short of the end keeps the
    // end at t + 1 min. Only the start moves, to 5 minutes before that end.
    QVERIFY_NEAR(time.Maximum(), t + kMinute);
    QVERIFY_NEAR(time.Minimum(), t + kMinute - 5 * kMinute);
}

// While whole record is on, choosing the 30-minute frame (index 2) only records the index and
// leaves the fitted axis alone. Leaving whole record then applies it: the end is last + 30 s (a
// sixtieth of 30 minutes) and the length is 30 minutes.
void TestTimeWindow::frameChosenDuringWholeRecordShowsWhenLeft()
{
    TMainFrm& frm = recordingWindow();
    TakeCycle(frm, 25, 24, 10);
    clock->advance(600);
    TakeCycle(frm, 26, 24, 10);
    TChartAxis& time = frm.chart()->BottomAxis();
    Form::cbXAuto(frm)->click();
    const double min = time.Minimum();
    const double max = time.Maximum();
    Form::N301(frm)->trigger();
    QCOMPARE(frm.timeWindow().frameIndex(), 2);
    QCOMPARE(time.Minimum(), min); // nothing visible changes
    QCOMPARE(time.Maximum(), max);
    QVERIFY(time.Automatic());

    Form::cbXAuto(frm)->click();
    QVERIFY(!time.Automatic());
    QVERIFY_NEAR(time.Maximum(), frm.record().LastTime() + 30 * kMinute / 60);
    QVERIFY_NEAR(time.Maximum() - time.Minimum(), 30 * kMinute);
}

// Forty one-minute cycles give a record longer than the 15-minute window, so fitting it visibly
// changes the axis.
void TestTimeWindow::wholeRecordOnAndOff()
{
    TMainFrm& frm = recordingWindow();
    for (int i = 0; i < 40; ++i) {
        clock->advance(60);
        TakeCycle(frm, 25, 24, 10);
    }
    TChartAxis& time = frm.chart()->BottomAxis();
    const double windowMin = time.Minimum();
    const double windowMax = time.Maximum();
    Form::cbXAuto(frm)->click();
    QVERIFY(time.Automatic());
    QVERIFY(!Form::ScrollBar(frm)->isEnabled());
    // viewMin and viewMax still hold the manual window shown before whole record went on, while
    // the axis itself shows first to last time.
    QCOMPARE(frm.timeWindow().viewMin(), windowMin);
    QCOMPARE(frm.timeWindow().viewMax(), windowMax);
    QVERIFY_NEAR(time.Minimum(), frm.record().FirstTime());
    QVERIFY_NEAR(time.Maximum(), frm.record().LastTime());
    clock->advance(60);
    TakeCycle(frm, 25, 24, 10); // stays fitted
    QVERIFY_NEAR(time.Maximum(), frm.record().LastTime());

    // Turning whole record off re-enables the bar and rebuilds the 15-minute frame on the newest
    // point, ending 15 s past it.
    Form::cbXAuto(frm)->click();
    QVERIFY(Form::ScrollBar(frm)->isEnabled());
    QVERIFY(!time.Automatic());
    QVERIFY_NEAR(time.Maximum(), frm.record().LastTime() + 15 * kMinute / 60);
    QVERIFY_NEAR(time.Minimum(), time.Maximum() - 15 * kMinute);
}

// 120 one-minute cycles. The bar's travel follows the record's span (last − first), so moving it
// to 50 goes back half that span from the home window.
void TestTimeWindow::scrollThereAndBackCancelsWhileDataArrive()
{
    TMainFrm& frm = recordingWindow();
    for (int i = 0; i < 120; ++i) {
        clock->advance(60);
        TakeCycle(frm, 25, 24, 10);
    }
    TChartAxis& time = frm.chart()->BottomAxis();
    const double start = time.Minimum();
    const double span = frm.record().LastTime() - frm.record().FirstTime();

    Form::ScrollBar(frm)->setValue(50); // back by half the record
    QVERIFY_NEAR(time.Minimum(), start - span / 2);
    QCOMPARE(frm.timeWindow().scrollPos(), 50);
    clock->advance(600);
    // The record grows and the home window steps on by 1.5 minutes. Scrolling 50 → 75 → 100 must
    // then land exactly on the new home, start + 1.5 min, even though the travel span changed
    // while the bar was away from 100.
    emit frm.link().readingTaken(TSeries::Internal, 25); // the record grows; the window steps on a tenth
    Form::ScrollBar(frm)->setValue(75);
    Form::ScrollBar(frm)->setValue(100);
    QVERIFY_NEAR(time.Minimum(), start + 15 * kMinute / 10);

    // Whole record on moves the bar home first.
    Form::ScrollBar(frm)->setValue(80);
    Form::cbXAuto(frm)->click();
    QCOMPARE(Form::ScrollBar(frm)->value(), 100);
    QVERIFY_NEAR(frm.timeWindow().viewMin(), start + 15 * kMinute / 10);
}

// Samples at base and base + 86399 s span one second short of a day and keep h:nn:ss. Two seconds
// more pass one day and add the day field. Clearing the record brings h:nn:ss back.
void TestTimeWindow::labelsShowDaysOverOneDayAndBackAfterClear()
{
    TMainFrm& frm = recordingWindow();
    TChartAxis& time = frm.chart()->BottomAxis();
    TakeCycle(frm, 25, 24, 10);
    clock->advance(86399);
    TakeCycle(frm, 25, 24, 10);
    QCOMPARE(time.DateTimeFormat(), QStringLiteral("h:nn:ss"));
    clock->advance(2);
    TakeCycle(frm, 25, 24, 10);
    QCOMPARE(time.DateTimeFormat(), QStringLiteral(" d h:nn:ss"));
    // Queues one "yes" for the confirmation the clear button is expected to ask.
    fixture->dialogs.yesNoAnswers = {true};
    Form::ClearBtn(frm)->click();
    QCOMPARE(time.DateTimeFormat(), QStringLiteral("h:nn:ss"));
}

// A clear while whole record is on leaves the axis automatic, the bar at 100 and disabled, and
// series 0 empty.
void TestTimeWindow::clearWithWholeRecordStaysAutomatic()
{
    TMainFrm& frm = recordingWindow();
    TakeCycle(frm, 25, 24, 10);
    Form::cbXAuto(frm)->click();
    fixture->dialogs.yesNoAnswers = {true};
    Form::ClearBtn(frm)->click();
    QVERIFY(frm.chart()->BottomAxis().Automatic());
    QCOMPARE(Form::ScrollBar(frm)->value(), 100);
    QVERIFY(!Form::ScrollBar(frm)->isEnabled());
    QCOMPARE(frm.chart()->Series(0)->Count(), 0);
}

// A record replaced from file content: 1000 points 2 s apart, so the last one is at origin + 1998
// s. The window must end exactly at that last point, with no sixtieth added, and the day origin
// must come from the content's time base.
void TestTimeWindow::loadedRecordShowsItsLastFrame()
{
    TMainFrm& frm = fixture->window();
    // Series 1 is tracked first, so the later check shows that replacing the record resets the
    // choice to 0, "Nope".
    ChooseTracked(frm, 1);
    // A record opened from a file: its points, and day 1 where it began.
    const double origin = 45352.0;
    OpenRecordFrom(frm.record(), origin);
    QVector<double> x;
    QVector<double> y;
    for (int i = 0; i < 1000; ++i) {
        x << origin + i * 2 * kSecond;
        y << 25 + i * 0.001;
    }
    TRecordFileContent content;
    content.series[0] = {x, y};
    content.timeBase = origin;
    frm.record().Replace(std::move(content));
    TChartAxis& time = frm.chart()->BottomAxis();
    QVERIFY_NEAR(time.Maximum(), x.back());
    QVERIFY_NEAR(time.Minimum(), x.back() - 15 * kMinute);
    QCOMPARE(frm.valueAxis().catchSeries(), 0);
    QCOMPARE(Form::CatchPnl(frm)->text(), QStringLiteral("Nope"));
    QCOMPARE(time.DayOrigin(), origin);
}

QTEST_MAIN(TestTimeWindow)
#include "tst_timewindow.moc"
