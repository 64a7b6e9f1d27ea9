// The chart adapter over QCustomPlot: series store, axes, decimation, hit test.

#include "plot/AlarmMarks.h"
#include "plot/AxisLabels.h"
#include "plot/ColumnBand.h"
#include "plot/MinMaxPyramid.h"
#include "plot/PlotChart.h"
#include "plot/StepMarks.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace {

// Tests the chart adapter over QCustomPlot: the min/max pyramid against a plain scan, axis labels
// and key conversions, the line series' store and extremes, axis limits, scrolling and automatic
// fitting, coalesced redraws, thinning to pixel columns, column bands, hit testing and mouse
// handling, time labels, print rectangles, and step and alarm marks. ChartFixture gives a test a
// 600×400 chart with one series on the bottom and right axes, and layout() replots at once so
// pixels map to values. segmentMeetsBox, coveredByPen and strayPixel are brute-force reference
// models that the band and drawing tests hold the real code against. NaN and infinities are mixed
// into the data to check that extremes skip them and that lines break at them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A chart of a fixed size with its layout done, so pixels map to values.
struct ChartFixture {
    TPlotChart chart;
    // The series AddSeries returned; tests reach the chart's first series through it.
    TLineSeries* series;
    ChartFixture()
    {
        // A fixed size keeps the axis rect's width, and so the pixel counts the tests derive from
        // it, the same on every run.
        chart.resize(600, 400);
        series = chart.AddSeries(chart.BottomAxis(), chart.RightAxis());
    }
    // An immediate replot does the layout now rather than at a queued redraw, so coordToPixel,
    // axisRect() and the drawn points are valid on the next line.
    void layout() { chart.replot(QCustomPlot::rpImmediateRefresh); }
};

// Exposes the drawn (decimated) points of a series.
class ProbeSeries : public TLineSeries {
public:
    using TLineSeries::TLineSeries;
    // Calls the protected getOptimizedLineData over the whole data range, so the test sees the
    // points the drawing path would use rather than the stored ones.
    QVector<QCPGraphData> drawn() const
    {
        QVector<QCPGraphData> out;
        getOptimizedLineData(&out, data()->constBegin(), data()->constEnd());
        return out;
    }
};


// Whether the segment a-b meets the closed rectangle r: its y over r's
// x-range, weighted between the ends so that values near the largest doubles
// neither overflow nor lose the pixels they cross.
bool segmentMeetsBox(QPointF a, QPointF b, const QRectF& r)
{
    // The interpolation and the clamp to the box's x-range below both need a to be the left end.
    if (a.x() > b.x())
        std::swap(a, b);
    // Clamps to the overlap of the segment's x-span and the box's; e.g. a=(10.37,5.21),
    // b=(10.61,31.83) against the box 9.5..11.5 gives from 10.37 and to 10.61.
    const double from = std::max(a.x(), r.left());
    const double to = std::min(b.x(), r.right());
    // No x overlap means the segment passes beside the box.
    if (from > to)
        return false;
    // These stand for a vertical segment, where b.x() equals a.x() and its whole y-span lies over
    // the overlap.
    double low = std::min(a.y(), b.y());
    double high = std::max(a.y(), b.y());
    if (b.x() > a.x()) {
        const auto yAt = [&](double x) {
            const double t = (x - a.x()) / (b.x() - a.x());
            // The weighted form never forms the difference of the two y values, and with t in [0,
            // 1] each term is no larger than its end, so ends near the largest doubles stay
            // finite.
            return a.y() * (1 - t) + b.y() * t;
        };
        low = std::min(yAt(from), yAt(to));
        high = std::max(yAt(from), yAt(to));
    }
    // Closed comparisons, so a segment that only touches the box's edge still counts.
    return low <= r.bottom() && high >= r.top();
}

// The rows of each column that a square pen of the given width covers, one
// pixel at a time: a pixel is covered when a segment passes within half the
// width of its centre. Gives -1, -1 for a column without any; oneRun tells
// whether every column's pixels are one run.
std::vector<std::pair<int, int>> coveredByPen(const QVector<QPointF>& line, int penWidth, const QRect& clip,
                                              bool& oneRun)
{
    // Starts true and stays so only if every column's covered rows turn out to be consecutive.
    oneRun = true;
    // One entry per clip column, indexed by x minus clip.left(), so column c is pixel column
    // clip.left() + c.
    std::vector<std::pair<int, int>> columns(size_t(clip.width()), {-1, -1});
    const double half = penWidth / 2.0;
    for (int x = clip.left(); x <= clip.right(); ++x) {
        for (int y = clip.top(); y <= clip.bottom(); ++y) {
            // A square of side penWidth centred on the pixel centre; for width 2 and pixel (10, 5)
            // it spans x 9.5..11.5 and y 4.5..6.5.
            const QRectF pen(x + 0.5 - half, y + 0.5 - half, penWidth, penWidth);
            bool covered = false;
            for (qsizetype k = 1; k < line.size() && !covered; ++k) {
                const QPointF a = line[k - 1];
                const QPointF b = line[k];
                // A segment with a non-finite end is skipped, so NaN breaks the line and a lone
                // point between two breaks covers nothing.
                if (std::isfinite(a.y()) && std::isfinite(b.y()))
                    covered = segmentMeetsBox(a, b, pen);
            }
            if (covered) {
                auto& span = columns[size_t(x - clip.left())];
                if (span.first < 0)
                    span.first = y;
                // Rows are scanned top to bottom, so a column is one run exactly when each covered
                // row comes right after the last covered one.
                oneRun = oneRun && (span.second < 0 || span.second == y - 1);
                span.second = y;
            }
        }
    }
    return columns;
}

// The first pixel of colour in a's area that has no pixel of colour in b
// within reach pixels, across, along or diagonally; none when every one has.
std::optional<QPoint> strayPixel(const QImage& a, const QImage& b, const QRect& area, QRgb colour, int reach = 1)
{
    // Scans row by row, left to right, so the pixel reported is the topmost, then leftmost, one.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (a.pixel(x, y) != colour)
                continue;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx)
                    near = b.valid(x + dx, y + dy) && b.pixel(x + dx, y + dy) == colour;
            if (!near)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

} // namespace

// QtTest runs the private slots in the order declared; each builds its own fixture, so no test
// depends on another's chart.
class TestChart : public QObject {
    Q_OBJECT
private slots:
    void pyramidMatchesScan_data();
    void pyramidMatchesScan();
    void axisValueLabels_data();
    void axisValueLabels();
    void keysUseUnixSecondsAndBack();

    void seriesKeepsPointsInOrderAdded();
    void pointOutOfTimeOrderKeepsIndexOrder();
    void bulkLoadSortedAndUnsorted();
    void extremesIgnoreValuesThatAreNotFinite();
    void maxMinXOverTheSeriesOfAnAxis();

    void setMinMaxTakesTheSmallerAsMinimumAndMakesManual();
    void scrollWithLimitCheck_data();
    void scrollWithLimitCheck();
    void automaticKeepsFittingWhileDataArrive();
    void changesCloseTogetherShareOneRedraw();

    void decimationKeepsEveryColumnsExtremes();
    void decimatedLineCostDoesNotGrowWithPoints();
    void columnBandMatchesPenOverEveryPixel_data();
    void columnBandMatchesPenOverEveryPixel();
    void bandPictureIsItsSpans();
    void thinnedLineLooksLikeEveryPointDrawn_data();
    void thinnedLineLooksLikeEveryPointDrawn();
    void hitTestFindsPointOrEarlierEndOfSegment();
    void clickOnLineReportsSeriesAndIndex();
    void timeLabelsCountRecordDays();
    void printRectKeepsProportions_data();
    void printRectKeepsProportions();

    void stepMarksStayInTimeOrder();
    void stepMarksAreDrawnWhereTheyAre();
    void alarmMarksStayInTimeOrder();
    void alarmMarksAreDrawnInTheirColours();
};

void TestChart::pyramidMatchesScan_data()
{
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    // Ranges are half-open: 10..10 holds nothing and 7..8 holds only index 7.
    QTest::newRow("empty range") << 10 << 10;
    QTest::newRow("one value") << 7 << 8;
    QTest::newRow("inside one block") << 3 << 14;
    QTest::newRow("block aligned") << 16 << 256;
    QTest::newRow("unaligned both ends") << 5 << 70001;
    QTest::newRow("whole") << 0 << 100000;
    // The end lies past the data; the scan below stops at the size, and the pyramid must cut it
    // the same way.
    QTest::newRow("past the end is cut") << 99990 << 200000;
}

void TestChart::pyramidMatchesScan()
{
    QFETCH(int, begin);
    QFETCH(int, end);
    // A fixed seed gives the same values, and the same NaN and infinity positions, on every run.
    std::mt19937 random(42);
    std::normal_distribution<double> noise(25.0, 3.0);
    std::vector<double> values(100000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i % 97 == 0 ? kNaN : i % 89 == 0 ? kInf : noise(random);
    // Appended value by value, and built in one go from a part and then grown.
    TMinMaxPyramid appended;
    for (double v : values)
        appended.append(v);
    TMinMaxPyramid built;
    const size_t part = 60001;
    // The first 60001 values are built in one go and the rest appended, so build followed by
    // append must agree with appending from the start.
    built.build(part, [&](size_t i) { return values[i]; });
    for (size_t i = part; i < values.size(); ++i)
        built.append(values[i]);
    QCOMPARE(built.size(), values.size());

    // Starting at the opposite infinities leaves lo above hi when the range holds no finite value,
    // as with 10..10; the query must then report invalid.
    double lo = kInf;
    double hi = -kInf;
    for (int i = begin; i < std::min<int>(end, int(values.size())); ++i) {
        if (std::isfinite(values[size_t(i)])) {
            lo = std::min(lo, values[size_t(i)]);
            hi = std::max(hi, values[size_t(i)]);
        }
    }
    for (const TMinMaxPyramid* pyramid : {&appended, &built}) {
        // The query is given the value accessor as well as the range.
        const auto got = pyramid->query(size_t(begin), size_t(end), [&](size_t i) { return values[i]; });
        QCOMPARE(got.valid(), lo <= hi);
        if (got.valid()) {
            QCOMPARE(got.min, lo);
            QCOMPARE(got.max, hi);
        }
    }
}

void TestChart::axisValueLabels_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("comma");
    // The columns give the decimal point and the grouping mark FormatAxisValue is called with
    // below.
    QTest::newRow("integer") << 2000.0 << "2,000" << "2 000";
    QTest::newRow("no trailing zeros") << 25.5 << "25.5" << "25,5";
    QTest::newRow("four decimals at most") << 0.00012345 << "0.0001" << "0,0001";
    QTest::newRow("rounding error of a tick") << 0.30000000000000004 << "0.3" << "0,3";
    QTest::newRow("negative grouped") << -1234567.25 << "-1,234,567.25" << "-1 234 567,25";
    // Rounding to four decimals leaves -0.00001 as zero, written without a minus sign.
    QTest::newRow("negative zero") << -0.00001 << "0" << "0";
}

void TestChart::axisValueLabels()
{
    QFETCH(double, value);
    QFETCH(QString, point);
    QFETCH(QString, comma);
    QCOMPARE(FormatAxisValue(value, u'.', u','), point);
    QCOMPARE(FormatAxisValue(value, u',', u' '), comma);
}

void TestChart::keysUseUnixSecondsAndBack()
{
    // 1 January 1970 is day 25569; one day later is 86400 s.
    QCOMPARE(RecordTimeToPlotKey(25569.0), 0.0);
    // 25570.5 is a day and a half past 25569, so 1.5 × 86400 = 129600 s.
    QCOMPARE(RecordTimeToPlotKey(25570.5), 129600.0);
    QCOMPARE(PlotKeyToRecordTime(129600.0), 25570.5);
}

void TestChart::seriesKeepsPointsInOrderAdded()
{
    ChartFixture f;
    QCOMPARE(f.series->Count(), 0);
    // An empty series reports 0 as its minimum rather than an infinity.
    QCOMPARE(f.series->MinYValue(), 0.0);
    // The repeated x is kept as two points, not merged.
    const double xs[] = {45000.0, 45000.25, 45000.25, 45001.0};
    const double ys[] = {1.0, -2.0, 3.0, 0.5};
    for (int i = 0; i < 4; ++i)
        f.series->AddXY(xs[i], ys[i]);
    QCOMPARE(f.series->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(std::fabs(f.series->XValue(i) - xs[i]) < 1e-9);
        QCOMPARE(f.series->YValue(i), ys[i]);
    }
    QCOMPARE(f.series->MinYValue(), -2.0);
    QCOMPARE(f.series->MaxYValue(), 3.0);
    f.series->Clear();
    QCOMPARE(f.series->Count(), 0);
    // After Clear there is no finite y left for the extremes.
    QVERIFY(!f.series->HasFiniteYValue());
}

void TestChart::pointOutOfTimeOrderKeepsIndexOrder()
{
    ChartFixture f;
    f.series->AddXY(10.0, 1.0);
    f.series->AddXY(12.0, 2.0);
    // Stored at index 2, not sorted into place.
    f.series->AddXY(11.0, 3.0); // the clock went back
    f.series->AddXY(13.0, 4.0);
    QCOMPARE(f.series->Count(), 4);
    const double xs[] = {10.0, 12.0, 11.0, 13.0};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(f.series->XValue(i), xs[i]);
        QCOMPARE(f.series->YValue(i), double(i + 1));
    }
    // The x extremes are taken over all points, whatever their order.
    QCOMPARE(f.series->MinXValue(), 10.0);
    QCOMPARE(f.series->MaxXValue(), 13.0);
}

void TestChart::bulkLoadSortedAndUnsorted()
{
    ChartFixture f;
    // The NaN row counts as a point but not in the y extremes.
    f.series->AssignPoints({1.0, 2.0, 3.0}, {5.0, kNaN, -1.0});
    QCOMPARE(f.series->Count(), 3);
    QCOMPARE(f.series->YValue(2), -1.0);
    QCOMPARE(f.series->MinYValue(), -1.0);
    QCOMPARE(f.series->MaxYValue(), 5.0);
    QCOMPARE(f.series->MaxXValue(), 3.0);

    // A file whose days restart keeps its rows in file order.
    f.series->AssignPoints({30.0, 31.0, 1.0, 2.0}, {1.0, 2.0, 3.0, 4.0});
    QCOMPARE(f.series->Count(), 4);
    QCOMPARE(f.series->XValue(2), 1.0);
    QCOMPARE(f.series->YValue(2), 3.0);
    // The minimum comes from the third row, not the first.
    QCOMPARE(f.series->MinXValue(), 1.0);
    QCOMPARE(f.series->MaxXValue(), 31.0);
    // Appending after a bulk load continues the same order.
    f.series->AddXY(40.0, 9.0);
    QCOMPARE(f.series->Count(), 5);
    QCOMPARE(f.series->YValue(4), 9.0);
}

void TestChart::extremesIgnoreValuesThatAreNotFinite()
{
    ChartFixture f;
    f.series->AddXY(1.0, kNaN);
    f.series->AddXY(2.0, kInf);
    QVERIFY(!f.series->HasFiniteYValue());
    // With only NaN and +inf, the maximum falls back to 0, as for an empty series.
    QCOMPARE(f.series->MaxYValue(), 0.0);
    f.series->AddXY(3.0, -kInf);
    f.series->AddXY(4.0, 7.0);
    // -inf is skipped too, so the only finite value, 7, is both extremes.
    QCOMPARE(f.series->MinYValue(), 7.0);
    QCOMPARE(f.series->MaxYValue(), 7.0);
    QVERIFY(std::isinf(f.series->YValue(1))); // kept as it came
}

void TestChart::maxMinXOverTheSeriesOfAnAxis()
{
    ChartFixture f;
    // No data on the axis gives 0 for both extremes.
    QCOMPARE(f.chart.MaxXValue(f.chart.BottomAxis()), 0.0);
    QCOMPARE(f.chart.MinXValue(f.chart.BottomAxis()), 0.0);
    TLineSeries* second = f.chart.AddSeries(f.chart.BottomAxis(), f.chart.RightAxis());
    // This series is on the top axis, so its 500 must not reach the bottom axis' maximum.
    TLineSeries* elsewhere = f.chart.AddSeries(f.chart.TopAxis(), f.chart.RightAxis());
    f.series->AddXY(100.5, 1);
    second->AddXY(100.25, 1);
    second->AddXY(100.75, 1);
    elsewhere->AddXY(500, 1);
    QVERIFY(std::fabs(f.chart.MaxXValue(f.chart.BottomAxis()) - 100.75) < 1e-9);
    QVERIFY(std::fabs(f.chart.MinXValue(f.chart.BottomAxis()) - 100.25) < 1e-9);
    QCOMPARE(f.chart.MaxXValue(f.chart.TopAxis()), 500.0);
}

void TestChart::setMinMaxTakesTheSmallerAsMinimumAndMakesManual()
{
    ChartFixture f;
    TChartAxis& axis = f.chart.RightAxis();
    axis.SetAutomatic(true);
    // The limits are given reversed; SetMinMax also turns automatic fitting off.
    axis.SetMinMax(5, -3);
    QVERIFY(!axis.Automatic());
    QCOMPARE(axis.Minimum(), -3.0);
    QCOMPARE(axis.Maximum(), 5.0);
    // yAxis2 is QCustomPlot's right axis, so the right axis' limits reach the plot.
    QCOMPARE(f.chart.yAxis2->range().lower, -3.0);
    // Equal limits keep the span, centred on the value.
    axis.SetMinMax(10, 10);
    // The span 5 - (-3) = 8 is kept and centred on 10, giving 10 - 4 and 10 + 4.
    QCOMPARE(axis.Minimum(), 6.0);
    QCOMPARE(axis.Maximum(), 14.0);
    // The time axis gives back exactly what was set, though it draws in seconds.
    TChartAxis& time = f.chart.BottomAxis();
    // Values a fraction of a day wide must survive the conversion to seconds and back.
    time.SetMinMax(-0.0104166, 0.000173611);
    QCOMPARE(time.Minimum(), -0.0104166);
    QCOMPARE(time.Maximum(), 0.000173611);
}

void TestChart::scrollWithLimitCheck_data()
{
    QTest::addColumn<double>("lastX");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("moves");
    // Window [10, 20].
    QTest::newRow("forward, data beyond") << 20.5 << 1.0 << true << true;
    QTest::newRow("forward, data on the limit") << 20.0 << 1.0 << true << false;
    QTest::newRow("forward, data inside") << 15.0 << 1.0 << true << false;
    // The fixture row puts a point at 9, before the window's start, so a backward move is allowed.
    QTest::newRow("back, data before the start") << 15.0 << -1.0 << true << true;
    QTest::newRow("no check moves anyway") << 15.0 << 1.0 << false << true;
}

void TestChart::scrollWithLimitCheck()
{
    QFETCH(double, lastX);
    QFETCH(double, offset);
    QFETCH(bool, check);
    QFETCH(bool, moves);
    ChartFixture f;
    TChartAxis& time = f.chart.BottomAxis();
    // The first point is 9 for a backward scroll and 12 otherwise, inside the window, so only
    // lastX decides a forward move.
    f.series->AddXY(offset < 0 ? 9.0 : 12.0, 1);
    f.series->AddXY(lastX, 1);
    time.SetMinMax(10, 20);
    time.Scroll(offset, check);
    // A move shifts both ends: offset 1 turns [10, 20] into [11, 21].
    QCOMPARE(time.Minimum(), moves ? 10 + offset : 10.0);
    QCOMPARE(time.Maximum(), moves ? 20 + offset : 20.0);

    // A chart with no data gives the check nothing beyond the window, so a forward move is
    // refused.
    ChartFixture empty;
    empty.chart.BottomAxis().SetMinMax(10, 20);
    empty.chart.BottomAxis().Scroll(1, true);
    QCOMPARE(empty.chart.BottomAxis().Maximum(), 20.0); // no data, nothing beyond
}

void TestChart::automaticKeepsFittingWhileDataArrive()
{
    ChartFixture f;
    TLineSeries* other = f.chart.AddSeries(f.chart.BottomAxis(), f.chart.RightAxis());
    TChartAxis& values = f.chart.RightAxis();
    TChartAxis& time = f.chart.BottomAxis();
    values.SetAutomatic(true);
    time.SetAutomatic(true);
    f.series->AddXY(45000.0, 20.0);
    f.series->AddXY(45000.1, 21.0);
    // The fit is the data's range exactly, with no margin: 20..21.
    QCOMPARE(values.Minimum(), 20.0);
    QCOMPARE(values.Maximum(), 21.0);
    // Both series are on the right axis, so it fits over both.
    other->AddXY(45000.2, 80.0); // the power joins the temperatures
    QCOMPARE(values.Maximum(), 80.0);
    f.series->AddXY(45000.3, kNaN);
    f.series->AddXY(45000.4, -kInf);
    // The NaN and -inf readings leave the value range alone, while their finite times still widen
    // the time axis to 45000.4.
    QCOMPARE(values.Minimum(), 20.0);
    QCOMPARE(values.Maximum(), 80.0);
    QVERIFY(std::fabs(time.Minimum() - 45000.0) < 1e-9);
    QVERIFY(std::fabs(time.Maximum() - 45000.4) < 1e-9);
    // Setting limits makes the axis manual, which stops the fitting below.
    values.SetMinMax(0, 1);
    f.series->AddXY(45000.5, 500.0);
    QCOMPARE(values.Maximum(), 1.0); // manual again: no more fitting
}

void TestChart::changesCloseTogetherShareOneRedraw()
{
    ChartFixture f;
    TLineSeries* other = f.chart.AddSeries(f.chart.BottomAxis(), f.chart.RightAxis());
    f.chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.chart));
    // Waits out the redraw from showing, so it is not counted.
    QTRY_VERIFY(!f.chart.replotPending());
    int redraws = 0;
    connect(&f.chart, &QCustomPlot::afterReplot, [&redraws] { ++redraws; });

    // The readings of one poll cycle come in separate turns of the event loop.
    f.series->AddXY(45000.0, 20.0);
    QApplication::processEvents();
    other->AddXY(45000.0, 80.0);
    QApplication::processEvents();
    f.series->AddXY(45000.1, 21.0);
    // No redraw yet: the three changes wait for one deferred redraw.
    QCOMPARE(redraws, 0);
    QTRY_COMPARE(redraws, 1);
    // Waiting three delays shows no second redraw follows the first.
    QTest::qWait(3 * TPlotChart::kReplotDelayMs);
    QCOMPARE(redraws, 1);

    // A redraw made meanwhile takes the place of the waiting one.
    other->AddXY(45000.1, 81.0);
    // An immediate replot runs now and clears the pending one, so the count is 2 and nothing is
    // left waiting.
    f.chart.replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(redraws, 2);
    QVERIFY(!f.chart.replotPending());
}

void TestChart::decimationKeepsEveryColumnsExtremes()
{
    ChartFixture f;
    auto* probe = new ProbeSeries(f.chart, f.chart.BottomAxis(), f.chart.RightAxis());
    const int n = 200000;
    QVector<double> x(n);
    QVector<double> y(n);
    for (int i = 0; i < n; ++i) {
        // i / 86400 days is one point a second, so the 200000 points span about 2.3 days.
        x[i] = 45000.0 + i / 86400.0;
        // One point gets 500 added: a one-point spike, far outside the -20..20 axis.
        y[i] = std::sin(i * 0.001) * 10 + (i == 123456 ? 500 : 0);
    }
    // A NaN to break the line in the middle of the data.
    y[1000] = kNaN;
    probe->AssignPoints(x, y);
    f.chart.BottomAxis().SetMinMax(x.front(), x.back());
    f.chart.RightAxis().SetMinMax(-20, 20);
    f.layout();

    const QVector<QCPGraphData> drawn = probe->drawn();
    const int width = f.chart.axisRect()->width();
    // At most four drawn points per column of the axis rect, with room for four more columns.
    QVERIFY2(drawn.size() <= 4 * (width + 4), qPrintable(QString::number(drawn.size())));
    double hi = -kInf;
    double lo = kInf;
    for (int i = 1; i < drawn.size(); ++i) {
        // Keys never go back, so the thinned line is drawn left to right.
        QVERIFY(drawn[i].key >= drawn[i - 1].key);
        if (std::isfinite(drawn[i].value)) {
            hi = std::max(hi, drawn[i].value);
            lo = std::min(lo, drawn[i].value);
        }
    }
    // The spike's exact value, not a mean, so thinning keeps a column's extreme point itself.
    QCOMPARE(hi, 500.0 + std::sin(123456 * 0.001) * 10); // a one-point spike stays visible
    // The sine reaches -10, so the troughs must survive thinning as well.
    QVERIFY(lo <= -9.99);
}

void TestChart::decimatedLineCostDoesNotGrowWithPoints()
{
    // A hundred times the points give the same number of drawn points.
    qsizetype drawnCount[2] = {};
    const int sizes[2] = {20000, 2000000};
    for (int k = 0; k < 2; ++k) {
        ChartFixture f;
        auto* probe = new ProbeSeries(f.chart, f.chart.BottomAxis(), f.chart.RightAxis());
        QVector<double> x(sizes[k]);
        QVector<double> y(sizes[k]);
        for (int i = 0; i < sizes[k]; ++i) {
            // x stays in [0, 1) at both sizes, so both fill the same axis range and the same pixel
            // columns.
            x[i] = double(i) / sizes[k];
            y[i] = (i % 7) - 3.0;
        }
        probe->AssignPoints(x, y);
        f.chart.BottomAxis().SetMinMax(0, 1);
        f.layout();
        drawnCount[k] = probe->drawn().size();
    }
    // 100 times the points may add at most 8 drawn points.
    QVERIFY(drawnCount[1] <= drawnCount[0] + 8);
}

void TestChart::columnBandMatchesPenOverEveryPixel_data()
{
    // Coordinates off the half pixels, so no edge falls exactly on a centre.
    QTest::addColumn<QVector<QPointF>>("line");
    // The pen width in pixels, used by both the band and the reference model.
    QTest::addColumn<int>("penWidth");
    const double nan = kNaN;
    QTest::newRow("one vertical stroke")
        << QVector<QPointF>{{10.37, 5.21}, {10.61, 31.83}} << 2;
    QTest::newRow("a thinned zigzag")
        << QVector<QPointF>{{3.31, 20.1}, {3.66, 8.27}, {4.33, 9.9}, {4.68, 29.4}, {5.31, 28.2},
                            {5.69, 12.6}, {6.29, 13.1}, {6.71, 13.3}, {7.34, 2.2}, {7.62, 38.7}}
        << 2;
    QTest::newRow("level") << QVector<QPointF>{{2.13, 17.29}, {37.84, 17.29}} << 2;
    QTest::newRow("sloping, many columns") << QVector<QPointF>{{1.21, 3.12}, {30.77, 36.41}} << 2;
    QTest::newRow("steep over two columns") << QVector<QPointF>{{12.2, 1.3}, {13.9, 38.6}} << 2;
    QTest::newRow("right to left") << QVector<QPointF>{{30.4, 9.7}, {8.1, 22.3}, {5.2, 4.4}} << 2;
    QTest::newRow("a break leaves the columns between empty")
        << QVector<QPointF>{{2.2, 10.1}, {8.7, 12.3}, {14.1, nan}, {24.3, 30.2}, {33.6, 28.9}} << 2;
    QTest::newRow("lone point between breaks draws nothing")
        << QVector<QPointF>{{2.2, nan}, {9.4, 12.3}, {14.1, nan}} << 2;
    QTest::newRow("beyond the clip on every side")
        << QVector<QPointF>{{-50.3, 20.2}, {15.6, -1e9}, {16.4, 1e9}, {90.7, 20.6}} << 2;
    QTest::newRow("near the largest doubles")
        << QVector<QPointF>{{2.3, 20.2}, {10.3, -8e307}, {20.6, 8e307}, {36.1, 20.6}} << 2;
    QTest::newRow("thin pen") << QVector<QPointF>{{4.3, 7.7}, {4.6, 30.2}, {21.4, 6.1}} << 1;
    QTest::newRow("wide pen") << QVector<QPointF>{{4.3, 7.7}, {4.6, 30.2}, {21.4, 6.1}} << 5;
}

void TestChart::columnBandMatchesPenOverEveryPixel()
{
    QFETCH(QVector<QPointF>, line);
    QFETCH(int, penWidth);
    // Columns 1..38 and rows 2..38; the rows cut the steep and extreme strokes.
    const QRect clip(1, 2, 38, 37);
    TColumnBand band;
    band.cover(line, penWidth, clip);
    bool oneRun = false;
    const auto expected = coveredByPen(line, penWidth, clip, oneRun);
    // A span holds only a top and a bottom row, so the reference must show one run per column for
    // the comparison to hold.
    QVERIFY(oneRun);
    QCOMPARE(band.left(), clip.left());
    // There is one span for each clip column, empty ones included.
    QCOMPARE(int(band.spans().size()), clip.width());
    QRect bounds;
    for (int c = 0; c < clip.width(); ++c) {
        const TColumnBand::Span span = band.spans()[size_t(c)];
        const auto [top, bottom] = expected[size_t(c)];
        const QString where = QStringLiteral("column %1").arg(clip.left() + c);
        if (top < 0) {
            QVERIFY2(span.empty(), qPrintable(where));
            continue;
        }
        QVERIFY2(!span.empty() && span.top == top && span.bottom == bottom,
                 qPrintable(QStringLiteral("%1: rows %2..%3, the pen's %4..%5")
                                .arg(where)
                                .arg(span.top)
                                .arg(span.bottom)
                                .arg(top)
                                .arg(bottom)));
        // The union of covered pixels, which band.bounds() must match exactly.
        bounds |= QRect(clip.left() + c, top, 1, bottom - top + 1);
    }
    QCOMPARE(band.bounds(), bounds);
}

void TestChart::bandPictureIsItsSpans()
{
    const QRect clip(0, 0, 60, 50);
    // The picture is compared against the premultiplied form of this colour.
    const QRgb colour = qPremultiply(qRgba(200, 40, 10, 180));
    TColumnBand band;
    QImage image;
    // A tall band first, then a smaller one into the same picture, which
    // keeps its size and is drawn from its corner.
    for (const QVector<QPointF>& line : {QVector<QPointF>{{3.2, 2.4}, {20.7, 47.1}, {55.3, 5.2}},
                                         QVector<QPointF>{{10.4, 20.2}, {10.6, 30.3}, {30.2, 25.7}}}) {
        band.cover(line, 2, clip);
        // render reuses the same image; the second, smaller band keeps the larger size and is
        // drawn at the image's top-left corner.
        band.render(image, colour);
        const QRect bounds = band.bounds();
        QVERIFY(!bounds.isEmpty());
        QVERIFY(image.width() >= bounds.width() && image.height() >= bounds.height());
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            const TColumnBand::Span span = band.spanAt(x);
            for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
                const bool covered = !span.empty() && span.top <= y && y <= span.bottom;
                // A pixel of the band's bounds that no span covers must be 0, fully transparent,
                // even where the first band drew.
                QCOMPARE(image.pixel(x - bounds.left(), y - bounds.top()), covered ? colour : 0u);
            }
        }
    }
    // Columns outside the clip give empty spans.
    QVERIFY(band.spanAt(-1).empty());
    QVERIFY(band.spanAt(clip.right() + 1).empty());
}

void TestChart::thinnedLineLooksLikeEveryPointDrawn_data()
{
    // Shown on the screen, and copied at twice the size (the painter scales,
    // so the band is made in the copy's own pixels).
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("scale");
    // Each shape is drawn once on the screen and once copied at twice the size.
    for (const char* shape : {"waves", "noise", "spike and gap", "step", "slow ramp", "uneven times"}) {
        QTest::newRow(shape) << QString::fromLatin1(shape) << 1;
        QTest::newRow(qPrintable(QStringLiteral("%1, copied at twice the size").arg(QLatin1String(shape))))
            << QString::fromLatin1(shape) << 2;
    }
}

void TestChart::thinnedLineLooksLikeEveryPointDrawn()
{
    QFETCH(QString, shape);
    QFETCH(int, scale);
    const int n = 30000;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 4.0);
    QVector<double> x(n);
    QVector<double> y(n);
    for (int i = 0; i < n; ++i) {
        // i / 8640 days is one reading every 10 s.
        x[i] = 45000.0 + i / 8640.0;
        if (shape == QLatin1String("uneven times")) {
            // A pause in recording, then a burst of readings close together.
            x[i] = i < 10000 ? 45000.0 + i / 8640.0 : i < 20000 ? 45002.0 + i / 86400.0 : 45002.3 + i / 8640.0;
            y[i] = 10 * std::sin(i * 0.003);
        } else if (shape == QLatin1String("waves"))
            y[i] = 12 * std::sin(i * 0.004);
        else if (shape == QLatin1String("noise"))
            y[i] = noise(random);
        else if (shape == QLatin1String("spike and gap"))
            y[i] = i == 7777 ? 18.0 : i >= 15000 && i < 16500 ? kNaN : 5 * std::sin(i * 0.0005);
        else if (shape == QLatin1String("step"))
            y[i] = i < n / 2 ? -9.0 : 9.0;
        else
            y[i] = -15 + 30.0 * i / n;
    }
    // Thinned to pixel columns, and every point drawn by QCustomPlot itself.
    const QColor colour(20, 60, 200);
    QImage images[2];
    QRect area;
    for (int k = 0; k < 2; ++k) {
        ChartFixture f;
        f.series->SetColor(colour);
        f.series->SetWidth(2);
        // Without antialiasing the line's pixels have the colour exactly, which the pixel count
        // and stray search depend on.
        f.series->setAntialiased(false);
        // k = 0 is the thinned line; k = 1 turns adaptive sampling off, so QCustomPlot draws every
        // point.
        f.series->setAdaptiveSampling(k == 0);
        f.series->AssignPoints(x, y);
        f.chart.BottomAxis().SetMinMax(x.front(), x.back());
        f.chart.RightAxis().SetMinMax(-20, 20);
        f.layout();
        // The copy at twice the size is held against the screen's pixels
        // doubled: drawing every point at that size takes seconds.
        const QImage screen = f.chart.grab().toImage();
        // At twice the size only the thinned drawing is rendered at that scale; the exact one is
        // its screen image scaled up.
        images[k] = (scale == 1 || k == 1 ? screen.scaled(screen.size() * scale)
                                          : f.chart.toPixmap(0, 0, scale).toImage())
                        .convertToFormat(QImage::Format_RGB32);
        const QRect plot = f.chart.axisRect()->rect();
        // The plot's area in the image's pixels, scaled with it.
        area = QRect(plot.topLeft() * scale, plot.size() * scale);
    }
    // Within the plot, clear of its frame, each drawing's pixels are the
    // other's give or take one: a column's extremes are drawn a third and two
    // thirds across it, not at the readings' own times.
    area.adjust(2 * scale, 2 * scale, -2 * scale, -2 * scale);
    const QRgb rgb = colour.rgb();
    int drawn = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            drawn += images[0].pixel(x, y) == rgb ? 1 : 0;
    // The line must colour more pixels than the area is wide, so an empty drawing cannot pass the
    // stray search.
    QVERIFY(drawn > area.width());
    for (int k = 0; k < 2; ++k) {
        // The check runs both ways; at twice the size, scaled screen pixels are compared with
        // native ones, so reach is scale + 1 = 3.
        const std::optional<QPoint> stray = strayPixel(images[k], images[1 - k], area, rgb, scale == 1 ? 1 : scale + 1);
        QVERIFY2(!stray, qPrintable(QStringLiteral("%1 drawing has (%2, %3), the other nothing near it")
                                        .arg(k == 0 ? QStringLiteral("the thinned") : QStringLiteral("the exact"))
                                        .arg(stray ? stray->x() : 0)
                                        .arg(stray ? stray->y() : 0)));
    }
}

void TestChart::hitTestFindsPointOrEarlierEndOfSegment()
{
    ChartFixture f;
    f.chart.BottomAxis().SetMinMax(0, 10);
    f.chart.RightAxis().SetMinMax(0, 10);
    f.series->AddXY(2, 2);
    f.series->AddXY(4, 8);
    f.series->AddXY(6, 8);
    f.layout();
    // Record x goes through toPlot to a plot key, then to pixels; HitTest below is given an
    // 8-pixel tolerance.
    auto pixel = [&](double x, double y) { return f.series->coordsToPixels(f.chart.BottomAxis().toPlot(x), y); };

    QCOMPARE(f.series->HitTest(pixel(4, 8), 8), 1);                           // on a point
    QCOMPARE(f.series->HitTest(pixel(4, 8) + QPointF(3, 2), 8), 1);           // near it
    QCOMPARE(f.series->HitTest(pixel(5, 8), 8), 1);                           // middle of 1..2
    QCOMPARE(f.series->HitTest(pixel(3, 5), 8), 0);                           // middle of 0..1
    QCOMPARE(f.series->HitTest(pixel(5, 3), 8), -1);                          // open space
    QCOMPARE(f.series->HitTest(pixel(8, 8), 8), -1);                          // past the last point
}

void TestChart::clickOnLineReportsSeriesAndIndex()
{
    ChartFixture f;
    f.chart.BottomAxis().SetMinMax(0, 10);
    f.chart.RightAxis().SetMinMax(0, 10);
    f.series->AddXY(2, 2);
    f.series->AddXY(6, 6);
    f.chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.chart));
    // Laid out after showing, so the pixels computed below are those of the shown chart.
    f.layout();
    struct Click {
        TLineSeries* series;
        int index;
        Qt::MouseButton button;
    };
    std::vector<Click> clicks;
    int chartClicks = 0;
    connect(f.series, &TLineSeries::clicked, this,
            [&](TLineSeries* s, int i, Qt::MouseButton b) { clicks.push_back({s, i, b}); });
    connect(&f.chart, &TPlotChart::clicked, this, [&] { ++chartClicks; });
    auto pixel = [&](double x, double y) {
        return f.series->coordsToPixels(f.chart.BottomAxis().toPlot(x), y).toPoint();
    };

    // (4, 4) is mid-way along the segment 0..1, so it reports index 0; (6, 6) is the last point,
    // index 1.
    QTest::mouseClick(&f.chart, Qt::LeftButton, {}, pixel(4, 4));
    QTest::mouseClick(&f.chart, Qt::RightButton, {}, pixel(6, 6));
    QTest::mouseClick(&f.chart, Qt::LeftButton, {}, pixel(8, 1)); // no line there
    QCOMPARE(int(clicks.size()), 2);
    QCOMPARE(clicks[0].series, f.series);
    QCOMPARE(clicks[0].index, 0);
    QCOMPARE(clicks[0].button, Qt::LeftButton);
    QCOMPARE(clicks[1].index, 1);
    QCOMPARE(clicks[1].button, Qt::RightButton);
    // The chart's own click fires for each of the three, the one with no line under it too.
    QCOMPARE(chartClicks, 3);

    // Over the line the pointer is the series' own.
    f.series->SetCursor(Qt::PointingHandCursor);
    QTest::mouseMove(&f.chart, pixel(4, 4));
    QCOMPARE(f.chart.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&f.chart, pixel(8, 1));
    QCOMPARE(f.chart.cursor().shape(), Qt::ArrowCursor);

    // A drag draws the zoom rectangle: both axes of the series take its range.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        // Events built by hand, so the move carries the held left button and the three make one
        // drag.
        QMouseEvent event(type, QPointF(at), f.chart.mapToGlobal(QPointF(at)), button, held, {});
        QApplication::sendEvent(&f.chart, &event);
    };
    send(QEvent::MouseButtonPress, pixel(2, 8), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, pixel(5, 3), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, pixel(5, 3), Qt::LeftButton, Qt::NoButton);
    // The drag ran from (2, 8) to (5, 3): time 2..5 and values 3..8, within 0.1 for pixel
    // rounding.
    QVERIFY(std::fabs(f.chart.BottomAxis().Minimum() - 2) < 0.1);
    QVERIFY(std::fabs(f.chart.BottomAxis().Maximum() - 5) < 0.1);
    QVERIFY(std::fabs(f.chart.RightAxis().Minimum() - 3) < 0.1);
    QVERIFY(std::fabs(f.chart.RightAxis().Maximum() - 8) < 0.1);
    QCOMPARE(int(clicks.size()), 2); // a drag is no click
}

void TestChart::timeLabelsCountRecordDays()
{
    ChartFixture f;
    TChartAxis& time = f.chart.BottomAxis();
    const double origin = 45291.0; // 1 January 2024
    // With this origin, origin + 31.5 is noon on 1 February, the 32nd day counted from 1, which is
    // what the " d" labels below show.
    time.SetDayOrigin(origin);
    time.SetDateTimeFormat(QStringLiteral(" d h:nn:ss"));
    time.SetMinMax(origin + 31.5, origin + 32.5); // 1 and 2 February
    f.layout();
    const QVector<QString> labels = f.chart.xAxis->tickVectorLabels();
    QVERIFY(!labels.isEmpty());
    for (const QString& label : labels)
        QVERIFY2(label.startsWith(QLatin1String(" 32 ")) || label.startsWith(QLatin1String(" 33 ")),
                 qPrintable(label));
    time.SetDateTimeFormat(QStringLiteral("h:nn:ss"));
    // A 10-second window from noon, in which one tick label must read 12:00:05.
    time.SetMinMax(origin + 0.5, origin + 0.5 + 10.0 / 86400);
    f.layout();
    QVERIFY(f.chart.xAxis->tickVectorLabels().contains(QStringLiteral("12:00:05")));
}

void TestChart::printRectKeepsProportions_data()
{
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<QSizeF>("chart");
    QTest::addColumn<QRectF>("expected");
    // 800×400 is wider than tall: width 0.7 × 1000 = 700, height 350, centred at (1000 - 700) / 2
    // = 150 and (700 - 350) / 2 = 175.
    QTest::newRow("wide chart: 70 % of the width") << QSizeF(1000, 700) << QSizeF(800, 400)
                                                  << QRectF(150, 175, 700, 350);
    // Height 0.7 × 700 = 490, width 245, left (1000 - 245) / 2 = 377.5, top (700 - 490) / 2 = 105.
    QTest::newRow("tall chart: 70 % of the height") << QSizeF(1000, 700) << QSizeF(300, 600)
                                                   << QRectF(377.5, 105, 245, 490);
    QTest::newRow("square counts as tall") << QSizeF(1000, 700) << QSizeF(500, 500)
                                           << QRectF(255, 105, 490, 490);
}

void TestChart::printRectKeepsProportions()
{
    QFETCH(QSizeF, page);
    QFETCH(QSizeF, chart);
    QFETCH(QRectF, expected);
    QCOMPARE(LandscapePrintRect(page, chart), expected);
}

void TestChart::stepMarksStayInTimeOrder()
{
    ChartFixture f;
    auto steps = [&f] {
        QList<int> result;
        for (int i = 0; i < f.chart.StepMarks().Count(); ++i)
            result << f.chart.StepMarks().Mark(i).step;
        return result;
    };
    f.chart.AddStepMark({45361.5, 2});
    // Inserted by its time, ahead of step 2, not at the end.
    f.chart.AddStepMark({45361.25, 1}); // out of order: put in its place
    f.chart.AddStepMark({45361.75, 3});
    QCOMPARE(steps(), (QList<int>{1, 2, 3}));
    QCOMPARE(f.chart.StepMarks().Mark(0).x, 45361.25);

    // A list given out of order is sorted by time as well.
    f.chart.SetStepMarks({{3.0, 6}, {1.0, 4}, {2.0, 5}});
    QCOMPARE(steps(), (QList<int>{4, 5, 6}));
    f.chart.ClearStepMarks();
    QCOMPARE(f.chart.StepMarks().Count(), 0);
}

void TestChart::stepMarksAreDrawnWhereTheyAre()
{
    ChartFixture f;
    // A face scripts/deps.sh installs, so the numbers are drawn alike on every machine.
    f.chart.setFont(QFont(QStringLiteral("Liberation Sans")));
    const double day = 45361.0;
    const double minute = 1.0 / 1440;
    f.chart.BottomAxis().SetMinMax(day, day + 60 * minute);
    f.chart.RightAxis().SetMinMax(0, 100);
    // Two in view, one beyond it, and thousands within one second.
    std::vector<TStepMark> marks{{day + 10 * minute, 1}, {day + 30 * minute, 2}, {day + 120 * minute, 3}};
    for (int i = 0; i < 5000; ++i)
        marks.push_back({day + 45 * minute + i / (5000 * kSecondsPerDay), 4 + i});
    f.chart.SetStepMarks(marks);
    f.layout();
    const QImage image = f.chart.toPixmap().toImage();
    const QRect area = f.chart.axisRect()->rect();
    const QColor colour = f.chart.StepMarks().Color();
    // The marks' green, which markColoured below must pick out.
    QCOMPARE(colour, QColor(0, 128, 0));
    // The line is drawn without antialiasing, the numbers with it: a pixel of a
    // number is the marks' green blended with the white behind, so a pixel
    // counts when green clearly leads (grid and axes are grey, the series not drawn).
    const auto markColoured = [](QColor pixel) { return pixel.green() - std::max(pixel.red(), pixel.blue()) >= 40; };
    auto columnOf = [&f](double x) {
        const TChartAxis& time = f.chart.BottomAxis();
        // The floor of the pixel coordinate is the column the mark's line lands in.
        return int(std::floor(time.qcpAxis()->coordToPixel(time.toPlot(x))));
    };
    auto marked = [&](int left, int right, int top, int bottom) {
        int count = 0;
        for (int x = left; x <= right; ++x)
            for (int y = top; y <= bottom; ++y)
                count += markColoured(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    };

    // A line from the top of the plot to its bottom, its number beside it at the top.
    const QCPAxis* timeAxis = f.chart.BottomAxis().qcpAxis();
    // The longer inward tick, so the bottom rows any tick can reach are left out of the line
    // check.
    const int ticks = std::max(timeAxis->tickLengthIn(), timeAxis->subTickLengthIn());
    for (double x : {day + 10 * minute, day + 30 * minute, day + 45 * minute}) {
        const int column = columnOf(x);
        // Every pixel of the column but the plot's frame and where the time axis draws its
        // ticks over the plot's bottom (which columns get a tick depends on the labels' font).
        const int first = area.top() + 1;
        const int last = area.bottom() - ticks - 1;
        // Every row between first and last must be mark-coloured: one unbroken line.
        QCOMPARE(marked(column, column, first, last), last - first + 1);
        // The number is looked for in the 11 columns right of the line and the plot's top 17 rows.
        QVERIFY(marked(column + 2, column + 12, area.top(), area.top() + 16) > 0);
    }
    // Nothing elsewhere: between the marks, and beyond the plot.
    QCOMPARE(marked(columnOf(day + 20 * minute) - 5, columnOf(day + 20 * minute) + 5, area.top(), area.bottom()), 0);
    // Nothing above the plot or below it, the mark at 120 minutes included.
    QCOMPARE(marked(0, image.width() - 1, 0, area.top() - 1), 0);
    QCOMPARE(marked(0, image.width() - 1, area.bottom() + 1, image.height() - 1), 0);
}

void TestChart::alarmMarksStayInTimeOrder()
{
    ChartFixture f;
    auto kinds = [&f] {
        QList<int> result;
        for (int i = 0; i < f.chart.AlarmMarks().Count(); ++i)
            result << int(f.chart.AlarmMarks().Mark(i).kind);
        return result;
    };
    f.chart.AddAlarmMark({45361.5, TAlarmMarkKind::Cleared});
    f.chart.AddAlarmMark({45361.25, TAlarmMarkKind::Raised}); // out of order: put in its place
    f.chart.AddAlarmMark({45361.75, TAlarmMarkKind::Acknowledged});
    // The ints are the kinds in time order: 25 Raised, 5 Cleared, 75 Acknowledged read as 0, 1, 2.
    QCOMPARE(kinds(), (QList<int>{0, 1, 2}));
    QCOMPARE(f.chart.AlarmMarks().Mark(0).x, 45361.25);
    // Step marks are a list of their own.
    QCOMPARE(f.chart.StepMarks().Count(), 0);

    f.chart.SetAlarmMarks(
        {{3.0, TAlarmMarkKind::Raised}, {1.0, TAlarmMarkKind::Acknowledged}, {2.0, TAlarmMarkKind::Cleared}});
    // Sorted by time: 1.0 Acknowledged, 2.0 Cleared, 3.0 Raised.
    QCOMPARE(kinds(), (QList<int>{2, 1, 0}));
    f.chart.ClearAlarmMarks();
    QCOMPARE(f.chart.AlarmMarks().Count(), 0);
}

void TestChart::alarmMarksAreDrawnInTheirColours()
{
    ChartFixture f;
    const double day = 45361.0;
    const double minute = 1.0 / 1440;
    f.chart.BottomAxis().SetMinMax(day, day + 60 * minute);
    f.chart.RightAxis().SetMinMax(0, 100);
    const std::pair<double, TAlarmMarkKind> shown[] = {{day + 10 * minute, TAlarmMarkKind::Raised},
                                                       {day + 30 * minute, TAlarmMarkKind::Cleared},
                                                       {day + 45 * minute, TAlarmMarkKind::Acknowledged}};
    // A mark two hours in, beyond the hour shown, which must draw nothing.
    std::vector<TAlarmMark> marks{{day + 120 * minute, TAlarmMarkKind::Raised}}; // beyond the view
    for (const auto& [x, kind] : shown)
        marks.push_back({x, kind});
    f.chart.SetAlarmMarks(marks);
    // A step mark beside them keeps its own colour.
    f.chart.SetStepMarks({{day + 20 * minute, 1}});
    f.layout();
    const QImage image = f.chart.toPixmap().toImage();
    const QRect area = f.chart.axisRect()->rect();

    QCOMPARE(TAlarmMarks::Color(TAlarmMarkKind::Raised), QColor(210, 0, 0));
    QCOMPARE(TAlarmMarks::Color(TAlarmMarkKind::Cleared), QColor(0, 170, 60));
    QCOMPARE(TAlarmMarks::Color(TAlarmMarkKind::Acknowledged), QColor(128, 128, 128));
    // The step marks' colour is included, so no alarm kind may share it.
    QList<QColor> colours{f.chart.StepMarks().Color()};
    for (TAlarmMarkKind kind : {TAlarmMarkKind::Raised, TAlarmMarkKind::Cleared, TAlarmMarkKind::Acknowledged}) {
        QVERIFY2(!colours.contains(TAlarmMarks::Color(kind)), "each kind of mark has a colour of its own");
        colours << TAlarmMarks::Color(kind);
    }

    auto columnOf = [&f](double x) {
        const TChartAxis& time = f.chart.BottomAxis();
        return int(std::floor(time.qcpAxis()->coordToPixel(time.toPlot(x))));
    };
    // The marks are drawn without antialiasing: their pixels have their colour exactly.
    auto count = [&](QColor colour, int left, int right, int top, int bottom) {
        int n = 0;
        for (int x = left; x <= right; ++x)
            for (int y = top; y <= bottom; ++y)
                n += image.pixelColor(x, y) == colour ? 1 : 0;
        return n;
    };
    const QCPAxis* timeAxis = f.chart.BottomAxis().qcpAxis();
    const int ticks = std::max(timeAxis->tickLengthIn(), timeAxis->subTickLengthIn());
    for (const auto& [x, kind] : shown) {
        const QColor colour = TAlarmMarks::Color(kind);
        const int column = columnOf(x);
        // A line from the top of the plot to its bottom (but where the axis draws its ticks).
        const int first = area.top() + 1;
        const int last = area.bottom() - ticks - 1;
        // The whole column from first to last has the kind's colour exactly.
        QVERIFY2(count(colour, column, column, first, last) == last - first + 1, qPrintable(colour.name()));
        // Its foot beside it at the plot's bottom.
        const int foot = area.bottom() - 3;
        // The foot shows within four columns on each side, in the plot's bottom four rows.
        QVERIFY2(count(colour, column - 4, column - 1, foot, area.bottom()) > 0, qPrintable(colour.name()));
        QVERIFY2(count(colour, column + 1, column + 4, foot, area.bottom()) > 0, qPrintable(colour.name()));
        // No other kind's colour in its column.
        for (const QColor& other : colours)
            if (other != colour)
                QCOMPARE(count(other, column, column, first, last), 0);
    }
    const int step = columnOf(day + 20 * minute);
    // All 40 pixels under the plot's top in the step mark's column keep its colour, so the alarm
    // marks do not cover it.
    QCOMPARE(count(f.chart.StepMarks().Color(), step, step, area.top() + 1, area.top() + 40), 40);
    // Nothing of theirs between the marks, nor outside the plot.
    for (const auto& [x, kind] : shown) {
        const QColor colour = TAlarmMarks::Color(kind);
        // 38 minutes is between the marks at 30 and 45.
        const int between = columnOf(day + 38 * minute);
        QCOMPARE(count(colour, between - 5, between + 5, area.top(), area.bottom()), 0);
        QCOMPARE(count(colour, 0, image.width() - 1, 0, area.top() - 1), 0);
        QCOMPARE(count(colour, 0, image.width() - 1, area.bottom() + 1, image.height() - 1), 0);
    }
}

QTEST_MAIN(TestChart)
#include "tst_chart.moc"
