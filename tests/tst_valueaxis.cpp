// The value axis: scale steps, Auto, following the tracked series.

#include "app/ValueAxis.h"
#include "plot/AxisMath.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// NaN and the infinities, used for the rows checking values that are not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative tolerance of 1e-9 × |b|, with 1e-9 as the floor for |b| below 1. Limits from 2000 down
// to 0.00002 are compared with the same helper.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

} // namespace

class TestValueAxis : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsAtTheStoredStep();
    void trackBarSteps_data();
    void trackBarSteps();
    void followsTheTrackedSeriesKeepingTheSpan();
    void valuesThatAreNotFiniteNeverMoveTheAxis_data();
    void valuesThatAreNotFiniteNeverMoveTheAxis();
    void autoScale_data();
    void autoScale();
    void autoWithoutTrackingFollowsAllSeries();
    void clickOnChartTakesFocusFromTrackBar();

private:
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<TestClock> clock;
};

void TestValueAxis::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    fixture = std::make_unique<WindowFixture>();
}

void TestValueAxis::cleanup()
{
    fixture.reset();
    clock.reset();
}

// Defaults: a bar from 0 to 11 with page step 1, standing at 0 and labelled 1000. The right axis
// is ±2000, manual, visible, and has its own number format. There are three series, each on the
// right and bottom axes with a pointing-hand cursor.
void TestValueAxis::startsAtTheStoredStep()
{
    TMainFrm& frm = fixture->window();
    QCOMPARE(Form::TrackBar(frm)->minimum(), 0);
    QCOMPARE(Form::TrackBar(frm)->maximum(), 11);
    QCOMPARE(Form::TrackBar(frm)->pageStep(), 1);
    QCOMPARE(Form::TrackBar(frm)->value(), 0);
    QCOMPARE(Form::stYScale(frm)->text(), QStringLiteral("1000"));
    TChartAxis& axis = frm.chart()->RightAxis();
    QCOMPARE(axis.Minimum(), -2000.0);
    QCOMPARE(axis.Maximum(), 2000.0);
    QCOMPARE(axis.Increment(), 0.0001);
    QVERIFY(axis.Visible());
    QVERIFY(!axis.Automatic());
    QCOMPARE(axis.ValueFormat(), QStringLiteral("#,##0.####"));
    QCOMPARE(frm.chart()->SeriesCount(), 3);
    QVERIFY(!frm.chart()->LegendVisible());
    const struct {
        const char* title;
        QColor colour;
    } looks[] = {{"T(int), °C", QColor(0, 0, 255)}, {"T(ext), °C", QColor(255, 0, 255)}, {"Power, %", QColor(128, 128, 128)}};
    for (int i = 0; i < 3; ++i) {
        TLineSeries* series = frm.chart()->Series(i);
        QCOMPARE(series->Title(), QString::fromUtf8(looks[i].title));
        QCOMPARE(series->Color(), looks[i].colour);
        QCOMPARE(series->Width(), 2);
        QCOMPARE(&series->VertAxis(), &axis);
        QCOMPARE(&series->HorizAxis(), &frm.chart()->BottomAxis());
        QCOMPARE(series->Cursor(), Qt::PointingHandCursor);
    }
}

// Twelve bar positions, each with a fixed label. The limits scale with MaxY: position 3 gives ±20
// at MaxY 2000 and ±10 at MaxY 1000, while both show "10".
void TestValueAxis::trackBarSteps_data()
{
    QTest::addColumn<double>("maxY");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("limit");
    const char* labels[] = {"1000", "200", "50", "10", "2", "0.5", "0.1", "0.02", "0.005", "0.001", "0.0001", "0.00001"};
    const double limits2000[] = {2000, 400, 100, 20, 4, 1, 0.2, 0.04, 0.01, 0.002, 0.0002, 0.00002};
    for (int p = 0; p < 12; ++p) {
        QTest::addRow("MaxY 2000, step %d", p) << 2000.0 << p << QString::fromLatin1(labels[p]) << limits2000[p];
        // The label does not change with MaxY, the limits do.
        QTest::addRow("MaxY 1000, step %d", p) << 1000.0 << p << QString::fromLatin1(labels[p]) << limits2000[p] / 2;
    }
}

void TestValueAxis::trackBarSteps()
{
    QFETCH(double, maxY);
    QFETCH(int, position);
    QFETCH(QString, label);
    QFETCH(double, limit);
    // ScaleStepLimits is checked first on its own, then through the window's bar, which must reach
    // the same limits.
    const TAxisLimits pure = ScaleStepLimits(maxY, position);
    QVERIFY(near(pure.max, limit) && near(pure.min, -limit));

    // The window is rebuilt from an ini text setting MaxY, so its own scale uses the row's value.
    fixture = std::make_unique<WindowFixture>(nullptr, QStringLiteral("[Chart]\nMaxY=%1\n").arg(maxY));
    TMainFrm& frm = fixture->window();
    // A slider emits no change when set to its current value. The bar is therefore moved away
    // first, so setting the row's position, even 0, is always a change.
    Form::TrackBar(frm)->setValue(position == 0 ? 1 : 0); // make the next move a change
    Form::TrackBar(frm)->setValue(position);
    QCOMPARE(Form::stYScale(frm)->text(), label);
    QVERIFY(near(frm.chart()->RightAxis().Maximum(), limit));
    QVERIFY(near(frm.chart()->RightAxis().Minimum(), -limit));
}

// Position 9 gives ±0.002. With series 1 tracked, the first reading of 25 centres the axis on it:
// 24.998..25.002.
void TestValueAxis::followsTheTrackedSeriesKeepingTheSpan()
{
    TMainFrm& frm = fixture->window();
    TChartAxis& axis = frm.chart()->RightAxis();
    Form::TrackBar(frm)->setValue(9); // "0.001": +-0.002
    QVERIFY(near(axis.Maximum(), 0.002));
    ChooseTracked(frm, 1);
    QCOMPARE(frm.valueAxis().catchSeries(), 1);
    ClickRecord(frm);

    emit frm.link().readingTaken(TSeries::Internal, 25.0);
    QVERIFY(near(axis.Minimum(), 24.998));
    QVERIFY(near(axis.Maximum(), 25.002));
    // The values are parsed from text, so they are the doubles a reading would carry. 25.002
    // checks that the edge itself counts as inside.
    for (const char* inside : {"25.001", "24.9985", "25.002"}) {
        emit frm.link().readingTaken(TSeries::Internal, QString::fromLatin1(inside).toDouble());
        QVERIFY2(near(axis.Minimum(), 24.998) && near(axis.Maximum(), 25.002), inside);
    }
    // 25.003 lies outside the range, so the axis recentres on it and keeps the 0.004 span:
    // 25.001..25.005.
    emit frm.link().readingTaken(TSeries::Internal, 25.003);
    QVERIFY(near(axis.Minimum(), 25.001));
    QVERIFY(near(axis.Maximum(), 25.005));

    // A new step sets its symmetric limits, then re-centres on the last value.
    Form::TrackBar(frm)->setValue(8); // +-0.01
    // Position 8 first sets ±0.01, then recentres on the last value, 25.003: 24.993..25.013.
    QVERIFY(near(axis.Minimum(), 25.003 - 0.01));
    QVERIFY(near(axis.Maximum(), 25.003 + 0.01));
}

void TestValueAxis::valuesThatAreNotFiniteNeverMoveTheAxis_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << kNaN;
    QTest::newRow("+inf") << kInf;
    QTest::newRow("-inf") << -kInf;
}

void TestValueAxis::valuesThatAreNotFiniteNeverMoveTheAxis()
{
    QFETCH(double, value);
    // RecentredLimits returns no limits for a value that is not finite. Through the window, such a
    // sample on the tracked external series leaves ±1.
    QVERIFY(!RecentredLimits(value, -1, 1));
    TMainFrm& frm = fixture->window();
    TChartAxis& axis = frm.chart()->RightAxis();
    Form::TrackBar(frm)->setValue(5); // +-1
    ChooseTracked(frm, 2);
    ClickRecord(frm);
    frm.record().AddSample(frm.record().TimeBase() + 0.001, value, TSeries::External);
    QCOMPARE(axis.Minimum(), -1.0);
    QCOMPARE(axis.Maximum(), 1.0);

    // The one-time Auto fit leaves them out as well.
    frm.record().AddSample(frm.record().TimeBase() + 0.002, 3.0, TSeries::External);
    frm.record().AddSample(frm.record().TimeBase() + 0.003, value, TSeries::External);
    frm.record().AddSample(frm.record().TimeBase() + 0.004, 4.0, TSeries::External);
    Form::cbYAuto(frm)->click();
    QCOMPARE(axis.Minimum(), 3.0);
    QCOMPARE(axis.Maximum(), 4.0);
}

// Series 1 holds the first "points" of 20, 22, 21, and the power holds 50. Without tracking, Auto
// is automatic over everything: 20..50. Tracked with fewer than three points, the axis stays: 22 ±
// 20 after two points, ±20 after none. With three points it is fitted once to 20..22 but not left
// automatic.
void TestValueAxis::autoScale_data()
{
    QTest::addColumn<int>("tracked");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    // Series 1 holds 20, 22, 21 (as many as "points"); the axis starts at +-20 and
    // follows the tracked series to [2, 42] at 22.
    QTest::newRow("no tracking: automatic") << 0 << 3 << true << 20.0 << 50.0;
    QTest::newRow("tracked, 2 points: stays") << 1 << 2 << false << 2.0 << 42.0;
    QTest::newRow("tracked, 0 points: stays") << 1 << 0 << false << -20.0 << 20.0;
    QTest::newRow("tracked, 3 points: fitted once") << 1 << 3 << false << 20.0 << 22.0;
}

void TestValueAxis::autoScale()
{
    QFETCH(int, tracked);
    QFETCH(int, points);
    QFETCH(bool, automatic);
    QFETCH(double, min);
    QFETCH(double, max);
    TMainFrm& frm = fixture->window();
    TChartAxis& axis = frm.chart()->RightAxis();
    Form::TrackBar(frm)->setValue(3); // +-20
    ChooseTracked(frm, tracked);
    ClickRecord(frm);
    // The power sample of 50 is untracked; it widens the range only in the automatic row.
    frm.record().AddSample(frm.record().TimeBase() + 0.01, 50.0, TSeries::Power); // the power, untracked
    const double values[] = {20, 22, 21};
    for (int i = 0; i < points; ++i)
        frm.record().AddSample(frm.record().TimeBase() + 0.01 * (i + 2), values[i], TSeries::Internal);

    Form::cbYAuto(frm)->click();
    // While Auto is checked the track bar is disabled.
    QVERIFY(!Form::TrackBar(frm)->isEnabled());
    QCOMPARE(axis.Automatic(), automatic);
    QVERIFY2(near(axis.Minimum(), min) && near(axis.Maximum(), max),
             qPrintable(QStringLiteral("%1 .. %2").arg(axis.Minimum()).arg(axis.Maximum())));

    // Unchecking brings the manual step back.
    Form::cbYAuto(frm)->click();
    // Unchecking Auto re-enables the bar and restores position 3, labelled "10", with limits of
    // ±20.
    QVERIFY(Form::TrackBar(frm)->isEnabled());
    QVERIFY(!axis.Automatic());
    QCOMPARE(Form::stYScale(frm)->text(), QStringLiteral("10"));
    const double last = tracked > 0 && points > 0 ? values[points - 1] : 0;
    // The restored limits are centred on the last tracked value only when it lies outside ±20. 22
    // gives 2..42 and 21 gives 1..41; no tracking or no points keep −20..20.
    const double centre = tracked > 0 && points > 0 && std::fabs(last) > 20 ? last : 0;
    QVERIFY(near(axis.Maximum(), centre + 20));
}

// Without tracking, Auto follows all three series on every cycle: 25, 24, 10 give 10..25, and the
// next cycle's power of 80 lifts the maximum to 80.
void TestValueAxis::autoWithoutTrackingFollowsAllSeries()
{
    TMainFrm& frm = fixture->window();
    TChartAxis& axis = frm.chart()->RightAxis();
    ClickRecord(frm);
    Form::cbYAuto(frm)->click();
    TakeCycle(frm, 25.0, 24.0, 10.0);
    QCOMPARE(axis.Minimum(), 10.0);
    QCOMPARE(axis.Maximum(), 25.0);
    TakeCycle(frm, 26.0, 24.0, 80.0);
    QCOMPARE(axis.Maximum(), 80.0);
}

// Focus changes need an active window. Clicking the chart moves focus to the frame button, so the
// Down key no longer reaches the track bar and its value stays 0.
void TestValueAxis::clickOnChartTakesFocusFromTrackBar()
{
    TMainFrm& frm = fixture->window();
    frm.show();
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    Form::TrackBar(frm)->setFocus();
    QVERIFY(Form::TrackBar(frm)->hasFocus());
    QTest::mouseClick(frm.chart(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(Form::FrameBtn(frm)->hasFocus());
    // Arrow keys no longer change the scale.
    QTest::keyClick(&frm, Qt::Key_Down);
    QCOMPARE(Form::TrackBar(frm)->value(), 0);
}

QTEST_MAIN(TestValueAxis)
#include "tst_valueaxis.moc"
