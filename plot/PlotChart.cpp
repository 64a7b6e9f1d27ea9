/*
 * Builds the plot widget on QCustomPlot: TChartAxis wraps one axis and keeps its range in record
 * units, TLineSeries keeps a line's points in the graph's key-ordered container (and, once points
 * arrive out of time order, a copy in the order added), and TPlotChart ties them together. Each
 * change to a series goes through seriesChanged, which refits the automatic axes the series uses
 * and asks for a replot; a single-shot timer gathers such requests into one redraw. When a line
 * has far more points than pixels, getOptimizedLineData thins it to each column's extremes with
 * the series' min-max pyramid, and drawLinePlot paints that as a column band into an image the
 * chart shares among its series. The chart also turns presses into hit-tested clicks and draws
 * itself for printing, SVG and the clipboard.
 */
#include "plot/PlotChart.h"

#include "plot/AxisLabels.h"
#include "plot/AlarmMarks.h"
#include "plot/StepMarks.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPrinter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Infinite values become NaN, which the graph draws as a gap in the line.
double finiteOrNaN(double value)
{
    return std::isfinite(value) ? value : qQNaN();
}

// Projects p onto the segment and clamps the projection to its ends; a zero-length segment
// measures to a. Example: a (0,0), b (10,0), p (5,3) gives t 0.5, nearest (5,0), distance 3; p
// (-4,3) gives t -0.4, clamped to 0, distance 5.
double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

QFont pixelFont(const QFont& base, int pixelSize, bool bold = false)
{
    QFont font(base);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

// ---------------------------------------------------------------- TChartAxis

TChartAxis::TChartAxis(TPlotChart& chart, QCPAxis* axis, Kind kind) : chart_(chart), axis_(axis), kind_(kind)
{
    // The date-time axis gets a ticker working in UTC; every other kind gets a value ticker with a
    // default number pattern.
    if (kind_ == Kind::DateTime) {
        timeTicker_.reset(new TRecordTimeTicker);
        timeTicker_->setDateTimeSpec(Qt::UTC);
        axis_->setTicker(timeTicker_);
    } else {
        valueTicker_.reset(new TValueTicker);
        axis_->setTicker(valueTicker_);
        SetValueFormat(QStringLiteral("#,##0.####"));
    }
    // The range is cached in record units together with the plot range it belongs to, so Minimum
    // and Maximum can give back the placed values themselves.
    min_ = fromPlot(axis_->range().lower);
    max_ = fromPlot(axis_->range().upper);
    placed_ = axis_->range();
}

bool TChartAxis::horizontal() const
{
    return axis_->orientation() == Qt::Horizontal;
}

double TChartAxis::toPlot(double value) const
{
    // Only the date-time axis converts between record time and plot keys; value axes use values as
    // they are.
    return kind_ == Kind::DateTime ? RecordTimeToPlotKey(value) : value;
}

double TChartAxis::fromPlot(double coordinate) const
{
    return kind_ == Kind::DateTime ? PlotKeyToRecordTime(coordinate) : coordinate;
}

double TChartAxis::Minimum() const
{
    // The cached value holds only while the axis still has the range placeRange gave it; after a
    // zoom or drag it is read back from the plot range.
    return axis_->range() == placed_ ? min_ : fromPlot(axis_->range().lower);
}

double TChartAxis::Maximum() const
{
    return axis_->range() == placed_ ? max_ : fromPlot(axis_->range().upper);
}

// Values that are not finite leave the axis as it is, and swapped limits are put in order.
void TChartAxis::placeRange(double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    if (lo > hi)
        std::swap(lo, hi);
    // Equal limits are widened to the current span, centred on the value: with 0..10 shown,
    // placing 5..5 gives 0..10; with no positive span the width is 1.
    if (lo == hi) {
        double span = Maximum() - Minimum();
        if (!(span > 0))
            span = 1;
        lo -= span / 2;
        hi += span / 2;
    }
    const QCPRange range(toPlot(lo), toPlot(hi));
    // Ranges QCustomPlot refuses are dropped without a change.
    if (!QCPRange::validRange(range))
        return;
    axis_->setRange(range);
    // Read back from the axis, so Minimum and Maximum compare against exactly what the axis holds.
    placed_ = axis_->range();
    min_ = lo;
    max_ = hi;
    chart_.requestReplot();
}

void TChartAxis::SetMinMax(double a, double b)
{
    // A manual range stops seriesChanged from refitting this axis.
    automatic_ = false;
    placeRange(a, b);
}

void TChartAxis::SetAutomatic(bool on)
{
    automatic_ = on;
    // Switching on refits at once; switching off keeps the range shown.
    if (on)
        chart_.fitAutomatic(*this);
}

void TChartAxis::SetIncrement(double increment)
{
    increment_ = increment;
    // The increment goes to whichever ticker the axis kind created.
    if (timeTicker_)
        timeTicker_->incrementDays = increment;
    else
        valueTicker_->increment = increment;
    chart_.requestReplot();
}

bool TChartAxis::Visible() const
{
    return axis_->visible();
}

void TChartAxis::SetVisible(bool visible)
{
    axis_->setVisible(visible);
    chart_.requestReplot();
}

void TChartAxis::SetValueFormat(const QString& pattern)
{
    valueFormat_ = pattern;
    if (valueTicker_)
        valueTicker_->pattern = TValuePattern::parse(pattern);
    chart_.requestReplot();
}

QString TChartAxis::DateTimeFormat() const
{
    return timeTicker_ ? timeTicker_->pattern : QString();
}

void TChartAxis::SetDateTimeFormat(const QString& pattern)
{
    // No replot when the pattern is unchanged or the axis has no time ticker.
    if (!timeTicker_ || timeTicker_->pattern == pattern)
        return;
    timeTicker_->pattern = pattern;
    chart_.requestReplot();
}

TDateTime TChartAxis::DayOrigin() const
{
    return timeTicker_ ? timeTicker_->origin : 0;
}

void TChartAxis::SetDayOrigin(TDateTime origin)
{
    if (!timeTicker_ || timeTicker_->origin == origin)
        return;
    timeTicker_->origin = origin;
    chart_.requestReplot();
}

// With checkLimits, the window moves only towards data that lies beyond it, and not at all when
// the axis has no data. Example: window 10..20, data 0..20, offset +5: the data's end is not past
// 20, so nothing moves; offset -5 moves it to 5..15.
void TChartAxis::Scroll(double offset, bool checkLimits)
{
    if (checkLimits) {
        double lo = 0;
        double hi = 0;
        if (!chart_.dataExtent(*this, lo, hi))
            return;
        if (offset > 0 && !(hi > Maximum()))
            return;
        if (offset < 0 && !(lo < Minimum()))
            return;
    }
    const double from = Minimum();
    const double to = Maximum();
    // Scrolling makes the axis manual, so new points do not pull it back.
    automatic_ = false;
    placeRange(from + offset, to + offset);
}

// --------------------------------------------------------------- TLineSeries

TLineSeries::TLineSeries(TPlotChart& chart, TChartAxis& horizontal, TChartAxis& vertical)
    : QCPGraph(horizontal.qcpAxis(), vertical.qcpAxis()), chart_(chart), horizontal_(&horizontal),
      vertical_(&vertical), minY_(kInf), maxY_(-kInf)
{
    // Adaptive sampling is what lets getOptimizedLineData thin the line.
    setAdaptiveSampling(true);
    setLineStyle(lsLine);
}

void TLineSeries::noteY(double y)
{
    // Only finite values count, so a NaN reading does not spoil the extremes.
    if (!std::isfinite(y))
        return;
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
}

void TLineSeries::changed()
{
    chart_.seriesChanged(this);
}

// While ownOrder_ is false the container holds every point in the order added, so its key order is
// the added order up to now and can be copied as such.
void TLineSeries::enterOwnOrder()
{
    // The container is in time order; from now on the order added lives here.
    ownOrder_ = true;
    const int n = mDataContainer->size();
    addedX_.resize(size_t(n));
    addedY_.resize(size_t(n));
    auto it = mDataContainer->constBegin();
    for (int i = 0; i < n; ++i, ++it) {
        addedX_[size_t(i)] = horizontal_->fromPlot(it->key);
        addedY_[size_t(i)] = it->value;
    }
}

void TLineSeries::AddXY(double x, double y)
{
    const double key = horizontal_->toPlot(x);
    // A point is in order when its key is finite and not below the last key; an equal key counts
    // as in order.
    const bool inOrder = std::isfinite(key)
                         && (mDataContainer->isEmpty() || !(key < (mDataContainer->constEnd() - 1)->key));
    if (!ownOrder_ && !inOrder)
        enterOwnOrder();
    if (ownOrder_) {
        addedX_.push_back(x);
        addedY_.push_back(y);
    }
    // A point whose x has no place on the axis stays only in the added lists, but its y still goes
    // into the extremes below.
    if (std::isfinite(key)) {
        mDataContainer->add(QCPGraphData(key, y));
        // The pyramid can only be appended to when the new point lands at the container's end; an
        // insertion shifts the indices, so the pyramid is rebuilt later. Example: keys 1, 2, 3
        // then 2.5 puts 2.5 before 3 and marks it stale.
        if (inOrder && !pyramidStale_)
            pyramid_.append(y);
        else
            pyramidStale_ = true;
    }
    noteY(y);
    changed();
}

void TLineSeries::AssignPoints(QVector<double> x, QVector<double> y)
{
    // The longer vector is cut to the shorter one's length.
    const qsizetype n = std::min(x.size(), y.size());
    x.resize(n);
    y.resize(n);
    ownOrder_ = false;
    addedX_ = {};
    addedY_ = {};
    minY_ = kInf;
    maxY_ = -kInf;
    for (double value : y)
        noteY(value);

    bool sorted = true;
    // Sorted means every x is finite and none is below the one before; x = {1, 2, NaN} is not
    // sorted, so all three points are kept in the added order and two are drawn.
    for (qsizetype i = 0; i < n && sorted; ++i)
        sorted = std::isfinite(x[i]) && (i == 0 || !(x[i] < x[i - 1]));
    if (!sorted) {
        ownOrder_ = true;
        addedX_.assign(x.cbegin(), x.cend());
        addedY_.assign(y.cbegin(), y.cend());
        // Only points with a place on the time axis are drawn.
        qsizetype kept = 0;
        // Compaction keeps the points' relative order; setData sorts them by key when sorted is
        // false.
        for (qsizetype i = 0; i < n; ++i) {
            if (std::isfinite(x[i])) {
                x[kept] = x[i];
                y[kept] = y[i];
                ++kept;
            }
        }
        x.resize(kept);
        y.resize(kept);
    }
    for (double& value : x)
        value = horizontal_->toPlot(value);
    setData(x, y, sorted);
    x = {};
    y = {};

    // Built now, as part of the loading: built at the first redraw of the
    // whole record, it would hold that redraw up.
    pyramidStale_ = true;
    ensurePyramid();
    changed();
}

void TLineSeries::Clear()
{
    mDataContainer->clear();
    ownOrder_ = false;
    addedX_ = {};
    addedY_ = {};
    minY_ = kInf;
    maxY_ = -kInf;
    pyramid_.clear();
    // An empty container and an empty pyramid match, so the pyramid counts as current.
    pyramidStale_ = false;
    changed();
}

int TLineSeries::Count() const
{
    // In own order the count includes points with no place on the time axis.
    return ownOrder_ ? int(addedX_.size()) : mDataContainer->size();
}

double TLineSeries::XValue(int index) const
{
    // An index out of range reads as 0.
    if (index < 0 || index >= Count())
        return 0;
    if (ownOrder_)
        return addedX_[size_t(index)];
    return horizontal_->fromPlot(mDataContainer->at(index)->key);
}

double TLineSeries::YValue(int index) const
{
    if (index < 0 || index >= Count())
        return 0;
    if (ownOrder_)
        return addedY_[size_t(index)];
    return mDataContainer->at(index)->value;
}

double TLineSeries::MinYValue() const
{
    return HasFiniteYValue() ? minY_ : 0;
}

double TLineSeries::MaxYValue() const
{
    return HasFiniteYValue() ? maxY_ : 0;
}

double TLineSeries::MinXValue() const
{
    // Taken from the container, so only points with a finite x count; no points gives 0.
    if (mDataContainer->isEmpty())
        return 0;
    return horizontal_->fromPlot(mDataContainer->constBegin()->key);
}

double TLineSeries::MaxXValue() const
{
    if (mDataContainer->isEmpty())
        return 0;
    return horizontal_->fromPlot((mDataContainer->constEnd() - 1)->key);
}

void TLineSeries::SetColor(const QColor& colour)
{
    QPen line = pen();
    line.setColor(colour);
    setPen(line);
    chart_.requestReplot();
}

void TLineSeries::SetWidth(int width)
{
    QPen line = pen();
    line.setWidth(width);
    setPen(line);
    chart_.requestReplot();
}

// Maps a container index to the added order by the first added point with the same key and value,
// NaN matching NaN; duplicates map to the first, and an unmatched point keeps its container index.
int TLineSeries::addedIndexOf(int containerIndex) const
{
    if (!ownOrder_)
        return containerIndex;
    const QCPGraphData& point = *mDataContainer->at(containerIndex);
    for (size_t i = 0; i < addedX_.size(); ++i) {
        if (horizontal_->toPlot(addedX_[i]) == point.key
            && (addedY_[i] == point.value || (std::isnan(addedY_[i]) && std::isnan(point.value))))
            return int(i);
    }
    return containerIndex;
}

int TLineSeries::HitTest(const QPointF& pixel, double tolerance, double* distance) const
{
    // Keys within tolerance pixels of the pointer along the key axis, which may be vertical, bound
    // the search.
    QCPAxis* keyAxis = mKeyAxis.data();
    QCPAxis* valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || mDataContainer->isEmpty() || !visible())
        return -1;
    const bool keyHorizontal = keyAxis->orientation() == Qt::Horizontal;
    const double along = keyHorizontal ? pixel.x() : pixel.y();
    double keyLo = keyAxis->pixelToCoord(along - tolerance);
    double keyHi = keyAxis->pixelToCoord(along + tolerance);
    if (keyLo > keyHi)
        std::swap(keyLo, keyHi);
    // One point more on each side: a segment may cross the pointer's column
    // with both ends outside it.
    const auto first = mDataContainer->constBegin();
    // The expanding search takes one point beyond each end of the key range.
    const auto from = mDataContainer->findBegin(keyLo, true);
    const auto to = mDataContainer->findEnd(keyHi, true);
    auto pixelOf = [&](const QCPGraphData& point) { return coordsToPixels(point.key, point.value); };

    // Points are tried first; only when no point lies within tolerance does the nearest segment
    // win, reported by the index of its first point.
    int best = -1;
    double bestDistance = kInf;
    for (auto it = from; it != to; ++it) {
        if (!std::isfinite(it->value))
            continue;
        const QPointF p = pixelOf(*it);
        const double d = std::hypot(p.x() - pixel.x(), p.y() - pixel.y());
        if (d <= tolerance && d < bestDistance) {
            bestDistance = d;
            best = int(it - first);
        }
    }
    if (best < 0) {
        for (auto it = from; it != to && it + 1 != to; ++it) {
            if (!std::isfinite(it->value) || !std::isfinite((it + 1)->value))
                continue;
            const double d = distanceToSegment(pixel, pixelOf(*it), pixelOf(*(it + 1)));
            if (d <= tolerance && d < bestDistance) {
                bestDistance = d;
                best = int(it - first);
            }
        }
    }
    if (best < 0)
        return -1;
    if (distance)
        *distance = bestDistance;
    // The answer is in the order the points were added, as XValue and YValue count them.
    return addedIndexOf(best);
}

// Rebuilt when stale or when the sizes differ, from the container's values in key order.
void TLineSeries::ensurePyramid() const
{
    if (!pyramidStale_ && pyramid_.size() == size_t(mDataContainer->size()))
        return;
    const auto first = mDataContainer->constBegin();
    pyramid_.build(size_t(mDataContainer->size()), [first](size_t k) { return first[qsizetype(k)].value; });
    pyramidStale_ = false;
}

void TLineSeries::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                       const QCPGraphDataContainer::const_iterator& begin,
                                       const QCPGraphDataContainer::const_iterator& end) const
{
    if (!lineData)
        return;
    lineData->clear();
    QCPAxis* keyAxis = mKeyAxis.data();
    if (!keyAxis || begin == end)
        return;
    const auto first = mDataContainer->constBegin();
    const size_t b = size_t(begin - first);
    const size_t e = size_t(end - first);
    // The pixels the visible keys cover, from the first to the last point of [begin, end).
    const double pixelSpan =
        std::abs(keyAxis->coordToPixel((end - 1)->key) - keyAxis->coordToPixel(begin->key));

    auto push = [lineData](double key, double value) { lineData->append(QCPGraphData(key, finiteOrNaN(value))); };

    // Few points for the pixels: draw every one.
    decimated_ = mAdaptiveSampling && double(e - b) > 2 * pixelSpan + 8;
    if (!decimated_) {
        lineData->reserve(int(e - b));
        for (auto it = begin; it != end; ++it)
            push(it->key, it->value);
        return;
    }

    ensurePyramid();
    // Up to four points per column, with the column count capped so a huge span cannot reserve too
    // much.
    lineData->reserve(4 * (int(std::min(pixelSpan, 1e6)) + 4));
    // The key where the next pixel column starts, for increasing keys.
    const bool reversed = keyAxis->rangeReversed() != (keyAxis->orientation() == Qt::Vertical);
    auto byKey = [](const QCPGraphData& point, double key) { return point.key < key; };
    // The first point at or past key from point `from` on. A record's points
    // come at a steady pace, so the search starts where the keys of the first
    // and last point put it and widens from there before it halves: halving
    // all the points after `from` would touch memory all over a season of
    // points, a cache miss at each step, for every column.
    const double keySpan = (end - 1)->key - begin->key;
    // The record's pace in points per key unit, from the first and last visible point: 2,400
    // points over 30 days make 80 per day.
    const double pointsPerKey = keySpan > 0 ? double(e - 1 - b) / keySpan : 0;
    auto firstFrom = [&](size_t from, double key) {
        const double ahead = (key - first[qsizetype(from)].key) * pointsPerKey;
        // The guess is at least one point ahead, also when the pace gives nothing or NaN, and
        // never past e.
        const size_t guess = !(ahead >= 1) ? from + 1 : ahead >= double(e - from) ? e : from + size_t(ahead);
        // [lo, hi) holds the answer: before lo every key is smaller, from hi on none is.
        size_t lo = from;
        size_t hi = guess;
        // When the guess is still short of key the search gallops forward with doubling steps,
        // else it gallops back towards from, until the answer is bracketed for lower_bound.
        if (guess < e && first[qsizetype(guess)].key < key) {
            lo = guess;
            hi = e;
            for (size_t step = 1; guess + step < e; step *= 2) {
                if (!(first[qsizetype(guess + step)].key < key)) {
                    hi = guess + step;
                    break;
                }
                lo = guess + step;
            }
        } else {
            for (size_t step = 1; guess - from > step; step *= 2) {
                if (first[qsizetype(guess - step)].key < key) {
                    lo = guess - step;
                    break;
                }
                hi = guess - step;
            }
        }
        return size_t(std::lower_bound(first + qsizetype(lo), first + qsizetype(hi), key, byKey) - first);
    };
    size_t i = b;
    while (i < e) {
        const double column = std::floor(keyAxis->coordToPixel(first[qsizetype(i)].key));
        const double boundary = keyAxis->pixelToCoord(reversed ? column : column + 1.0);
        size_t j = firstFrom(i, boundary);
        // At least one point is consumed per column, so the walk always ends even if the boundary
        // key does not pass the current point.
        if (j <= i)
            j = i + 1;
        // A column of one or two points keeps them as they are.
        if (j - i <= 2) {
            for (size_t k = i; k < j; ++k)
                push(first[qsizetype(k)].key, first[qsizetype(k)].value);
        } else {
            // One column of many points: its extremes, as one vertical stroke,
            // in the direction the column runs so the line flows on.
            const auto extremes = pyramid_.query(i, j, [&](size_t k) { return first[qsizetype(k)].value; });
            const double k0 = first[qsizetype(i)].key;
            const double k1 = first[qsizetype(j - 1)].key;
            // A column with no finite value becomes one NaN at its middle, a break in the line.
            if (!extremes.valid()) {
                push(k0 + (k1 - k0) / 2, qQNaN());
            } else if (first[qsizetype(i)].value > first[qsizetype(j - 1)].value) {
                push(k0 + (k1 - k0) / 3, extremes.max);
                push(k0 + 2 * (k1 - k0) / 3, extremes.min);
            } else {
                push(k0 + (k1 - k0) / 3, extremes.min);
                push(k0 + 2 * (k1 - k0) / 3, extremes.max);
            }
        }
        i = j;
    }
}

void TLineSeries::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    // A line drawn in full is stroked by QCPGraph itself.
    if (!decimated_) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    // An invisible pen draws nothing.
    if (painter->pen().style() == Qt::NoPen || painter->pen().color().alpha() == 0)
        return;
    if (drawBand(painter, lines))
        return;
    // A thinned line is a band of vertical strokes; smoothing its edges costs
    // a third of a month's redraw and shows nothing.
    painter->setAntialiasing(false);
    drawPolyline(painter, lines);
}

bool TLineSeries::drawBand(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    const QPaintEngine* engine = painter->paintEngine();
    const QPen pen = painter->pen();
    const QTransform toDevice = painter->deviceTransform();
    // Only raster painting onto the screen or a pixmap takes the band: vector output (printing,
    // SVG), other pen styles, rotation or shear, or no clip rectangle leave the line to be
    // stroked.
    if (!engine || engine->type() != QPaintEngine::Raster || painter->modes().testFlag(QCPPainter::pmVectorized)
        || pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern
        || toDevice.type() > QTransform::TxScale || !painter->hasClipping())
        return false;

    // In device pixels: the band is made pixel for pixel.
    const double scale = std::max(std::abs(toDevice.m11()), std::abs(toDevice.m22()));
    // A cosmetic or zero-width pen is at least one device pixel; any other is scaled by the larger
    // axis scale, so a pen 2 wide at scale 1.5 is 3 pixels.
    const double width = pen.isCosmetic() || pen.widthF() == 0 ? std::max(pen.widthF(), 1.0) : pen.widthF() * scale;
    const int penWidth = std::max(1, int(std::lround(width)));
    const QRect clip = toDevice.mapRect(painter->clipBoundingRect()).toAlignedRect();
    const QVector<QPointF>* points = &lines;
    if (!toDevice.isIdentity()) {
        // The band, its image and this point buffer belong to the chart and are reused by each
        // series in turn.
        QVector<QPointF>& mapped = chart_.bandPoints_;
        mapped.resize(lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            mapped[i] = toDevice.map(lines[i]);
        points = &mapped;
    }
    TColumnBand& band = chart_.band_;
    band.cover(*points, penWidth, clip);
    const QRect bounds = band.bounds();
    // Nothing covered within the clip still counts as drawn.
    if (bounds.isEmpty())
        return true;
    QImage& image = chart_.bandImage_;
    band.render(image, qPremultiply(pen.color().rgba()));

    // Placed with the device's own pixel ratio, so the picture lands pixel
    // for pixel whatever the painter's scale.
    const double ratio = painter->device()->devicePixelRatioF();
    image.setDevicePixelRatio(ratio);
    painter->save();
    painter->setWorldTransform(QTransform());
    // The image may be larger than the band from an earlier redraw, so only the bounds' part of it
    // is placed.
    painter->drawImage(QPointF(bounds.left() / ratio, bounds.top() / ratio), image,
                       QRectF(0, 0, bounds.width(), bounds.height()));
    painter->restore();
    return true;
}

// ---------------------------------------------------------------- TPlotChart

TPlotChart::TPlotChart(QWidget* parent) : QCustomPlot(parent)
{
    setBackground(Qt::white);
    // Changes asked for within kReplotDelayMs end in a single replot.
    replotTimer_.setSingleShot(true);
    replotTimer_.setInterval(kReplotDelayMs);
    connect(&replotTimer_, &QTimer::timeout, this, [this] { replot(); });
    // Any redraw shows the changes that were waiting for one.
    connect(this, &QCustomPlot::beforeReplot, &replotTimer_, &QTimer::stop);
    // Lines drawn segment by segment: a decimated month is a zigzag that the
    // raster engine strokes very slowly as one polyline.
    setPlottingHint(QCP::phFastPolylines, true);
    // Pixel-sized fonts scale with the painter, so print and copy keep the
    // proportions of the screen.
    const QFont labels = pixelFont(font(), 12);
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        axis->setTickLabelFont(labels);
        axis->setLabelFont(labels);
    }
    legend->setFont(labels);

    // Slot 0 is the bottom time axis, slots 1 to 3 the left, top and right value axes; only the
    // bottom and right ones are shown, and the right one draws the grid.
    axes_[0] = std::make_unique<TChartAxis>(*this, xAxis, TChartAxis::Kind::DateTime);
    axes_[1] = std::make_unique<TChartAxis>(*this, yAxis, TChartAxis::Kind::Value);
    axes_[2] = std::make_unique<TChartAxis>(*this, xAxis2, TChartAxis::Kind::Value);
    axes_[3] = std::make_unique<TChartAxis>(*this, yAxis2, TChartAxis::Kind::Value);
    xAxis->setVisible(true);
    yAxis->setVisible(false);
    xAxis2->setVisible(false);
    yAxis2->setVisible(true);
    yAxis->grid()->setVisible(false);
    yAxis2->grid()->setVisible(true);

    // Step marks over the grid, under the lines.
    const QString stepLayer = QStringLiteral("steps");
    addLayer(stepLayer, layer(QStringLiteral("main")), limBelow);
    stepMarks_ = std::make_unique<TStepMarks>(this, BottomAxis(), stepLayer);
    // Alarm marks over the step marks.
    const QString alarmLayer = QStringLiteral("alarms");
    // Placed below main after the step layer, so it lies between the two.
    addLayer(alarmLayer, layer(QStringLiteral("main")), limBelow);
    alarmMarks_ = std::make_unique<TAlarmMarks>(this, BottomAxis(), alarmLayer);

    // The rectangle zoom of QCustomPlot, on the axes the series use.
    setSelectionRectMode(QCP::srmZoom);
    selectionRect()->setPen(QPen(Qt::black));
    selectionRect()->setBrush(Qt::NoBrush);
    // Rectangle zoom works on the bottom and right axes, the ones processRectZoom makes manual.
    axisRect()->setRangeZoomAxes(xAxis, yAxis2);
    // Tracking lets mouseMoveEvent change the cursor while no button is held.
    setMouseTracking(true);
    // A click leaves the focus where it is; the window decides where it goes.
    setFocusPolicy(Qt::NoFocus);
}

TPlotChart::~TPlotChart() = default;

TLineSeries* TPlotChart::Series(int index) const
{
    // An index out of range gives nullptr.
    return index >= 0 && index < SeriesCount() ? series_[size_t(index)] : nullptr;
}

TLineSeries* TPlotChart::AddSeries(TChartAxis& horizontal, TChartAxis& vertical)
{
    auto* series = new TLineSeries(*this, horizontal, vertical); // the plot owns it
    // Series keep the order they were added in, which is the index Series uses.
    series_.push_back(series);
    return series;
}

// An axis may be horizontal for some series and vertical for others, so x and y extents are
// joined; false when no series on it has data.
bool TPlotChart::dataExtent(const TChartAxis& axis, double& lo, double& hi) const
{
    lo = kInf;
    hi = -kInf;
    for (const TLineSeries* series : series_) {
        if (&series->HorizAxis() == &axis && series->data()->size() > 0) {
            lo = std::min(lo, series->MinXValue());
            hi = std::max(hi, series->MaxXValue());
        }
        if (&series->VertAxis() == &axis && series->HasFiniteYValue()) {
            lo = std::min(lo, series->MinYValue());
            hi = std::max(hi, series->MaxYValue());
        }
    }
    return lo <= hi;
}

double TPlotChart::MaxXValue(const TChartAxis& axis) const
{
    double result = -kInf;
    for (const TLineSeries* series : series_)
        if (&series->HorizAxis() == &axis && series->data()->size() > 0)
            result = std::max(result, series->MaxXValue());
    // 0 when no series on the axis has a point.
    return std::isfinite(result) ? result : 0;
}

double TPlotChart::MinXValue(const TChartAxis& axis) const
{
    double result = kInf;
    for (const TLineSeries* series : series_)
        if (&series->HorizAxis() == &axis && series->data()->size() > 0)
            result = std::min(result, series->MinXValue());
    return std::isfinite(result) ? result : 0;
}

void TPlotChart::fitAutomatic(TChartAxis& axis)
{
    double lo = 0;
    double hi = 0;
    if (dataExtent(axis, lo, hi))
        axis.placeRange(lo, hi);
}

void TPlotChart::seriesChanged(TLineSeries* series)
{
    // The extremes are kept per series, so a refit costs nothing per point.
    for (auto& axis : axes_)
        if (axis->Automatic() && (&series->HorizAxis() == axis.get() || &series->VertAxis() == axis.get()))
            fitAutomatic(*axis);
    requestReplot();
}

void TPlotChart::AddStepMark(const TStepMark& mark)
{
    stepMarks_->Add(mark);
    requestReplot();
}

void TPlotChart::SetStepMarks(std::vector<TStepMark> marks)
{
    stepMarks_->Assign(std::move(marks));
    requestReplot();
}

void TPlotChart::ClearStepMarks()
{
    stepMarks_->Clear();
    requestReplot();
}

void TPlotChart::AddAlarmMark(const TAlarmMark& mark)
{
    alarmMarks_->Add(mark);
    requestReplot();
}

void TPlotChart::SetAlarmMarks(std::vector<TAlarmMark> marks)
{
    alarmMarks_->Assign(std::move(marks));
    requestReplot();
}

void TPlotChart::ClearAlarmMarks()
{
    alarmMarks_->Clear();
    requestReplot();
}

bool TPlotChart::LegendVisible() const
{
    return legend->visible();
}

void TPlotChart::SetLegendVisible(bool visible)
{
    legend->setVisible(visible);
    requestReplot();
}

void TPlotChart::requestReplot()
{
    // A running timer is not restarted, so a stream of changes still redraws within one delay of
    // the first.
    if (!replotTimer_.isActive())
        replotTimer_.start();
}

TPlotChart::Hit TPlotChart::hitAt(const QPointF& pixel) const
{
    Hit best;
    double bestDistance = kInf;
    // From the last series added, replacing only on a strictly smaller distance, so on a tie the
    // later series wins; no hit leaves the series null.
    for (auto it = series_.rbegin(); it != series_.rend(); ++it) {
        double distance = kInf;
        const int index = (*it)->HitTest(pixel, selectionTolerance(), &distance);
        if (index >= 0 && distance < bestDistance) {
            bestDistance = distance;
            best.series = *it;
            best.index = index;
        }
    }
    return best;
}

void TPlotChart::mousePressEvent(QMouseEvent* event)
{
    pressPos_ = event->pos();
    pressButton_ = event->button();
    // The hit is taken at press time, so the click reports what was under the pointer when it
    // started.
    pressHit_ = hitAt(event->position());
    // Only the left button draws the zoom rectangle.
    if (event->button() == Qt::LeftButton)
        QCustomPlot::mousePressEvent(event);
    else
        event->accept();
}

void TPlotChart::mouseMoveEvent(QMouseEvent* event)
{
    // The cursor follows the series under the pointer only while no button is held.
    if (event->buttons() == Qt::NoButton) {
        const Hit hit = hitAt(event->position());
        const Qt::CursorShape shape = hit.series ? hit.series->Cursor() : Qt::ArrowCursor;
        if (cursor().shape() != shape)
            setCursor(shape);
    }
    QCustomPlot::mouseMoveEvent(event);
}

void TPlotChart::mouseReleaseEvent(QMouseEvent* event)
{
    // A click is a release of the pressed button within 3 pixels, Manhattan distance, of the
    // press.
    const bool click =
        event->button() == pressButton_ && (event->pos() - pressPos_).manhattanLength() <= 3;
    if (event->button() == Qt::LeftButton)
        QCustomPlot::mouseReleaseEvent(event);
    else
        event->accept();
    pressButton_ = Qt::NoButton;
    if (!click)
        return;
    const Hit hit = pressHit_;
    pressHit_ = {};
    if (hit.series)
        emit hit.series->clicked(hit.series, hit.index, event->button(), event->modifiers(), event->pos());
    emit clicked();
}

void TPlotChart::processRectZoom(QRect rect, QMouseEvent* event)
{
    QCustomPlot::processRectZoom(rect, event);
    // A zoomed axis is manual until the program places it again.
    for (auto& axis : axes_) {
        // Only the bottom and right axes are zoomed, so only they turn manual.
        if (axis->qcpAxis() == xAxis || axis->qcpAxis() == yAxis2)
            axis->automatic_ = false;
    }
}

void TPlotChart::paintEvent(QPaintEvent* event)
{
    QCustomPlot::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::gray);
    // A grey frame over the plot, one pixel in from the right and bottom edges so it lies inside
    // the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The chart's longer side takes 70% of the page's, with 15% on each side, and the other side keeps
// the aspect ratio, centred. Example: page 1000x700, chart 800x400 gives width 700, height 350, at
// (150, 175); a chart of no size gives an empty rectangle.
QRectF LandscapePrintRect(const QSizeF& page, const QSizeF& chart)
{
    if (chart.width() <= 0 || chart.height() <= 0)
        return {};
    if (chart.width() > chart.height()) {
        const double width = 0.7 * page.width();
        const double height = width * chart.height() / chart.width();
        return {0.15 * page.width(), (page.height() - height) / 2, width, height};
    }
    const double height = 0.7 * page.height();
    const double width = height * chart.width() / chart.height();
    return {(page.width() - width) / 2, 0.15 * page.height(), width, height};
}

QRectF TPlotChart::PrintLandscape(QPrinter& printer)
{
    const QPageLayout::Orientation before = printer.pageLayout().orientation();
    // Set before begin, since the page is opened with the layout it has then; the caller's
    // orientation is restored afterwards.
    printer.setPageOrientation(QPageLayout::Landscape);
    QRectF target;
    QCPPainter painter;
    if (painter.begin(&printer)) {
        target = LandscapePrintRect(QSizeF(printer.width(), printer.height()), QSizeF(size()));
        if (!target.isEmpty()) {
            // Vectorized painting also keeps drawBand from pasting thinned lines as pixels.
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            painter.translate(target.topLeft());
            // The widget's own size is scaled into the target, so the chart is laid out as on
            // screen.
            painter.scale(target.width() / width(), target.height() / height());
            toPainter(&painter, width(), height());
        }
        painter.end();
    }
    printer.setPageOrientation(before);
    // Empty when the printer could not be opened or the chart has no size.
    return target;
}

QByteArray TPlotChart::VectorPicture()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size());
    generator.setViewBox(QRect(QPoint(0, 0), size()));
    generator.setTitle(QStringLiteral("Quintara plot"));
    QCPPainter painter;
    if (painter.begin(&generator)) {
        // Vectorized, so thinned lines are stroked rather than pasted as a raster band.
        painter.setMode(QCPPainter::pmVectorized);
        toPainter(&painter, width(), height());
        painter.end();
    }
    return buffer.data();
}

void TPlotChart::CopyToClipboard()
{
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/svg+xml"), VectorPicture());
    // For programs that take no SVG.
    mime->setImageData(toPixmap().toImage());
    // The clipboard takes ownership of the mime data.
    QGuiApplication::clipboard()->setMimeData(mime);
}
