#include "plot/ColumnBand.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

void TColumnBand::cover(const QVector<QPointF>& points, int penWidth, const QRect& clip)
{
    const int columns = std::max(clip.width(), 0);
    left_ = clip.left();
    spans_.assign(size_t(columns), Span{1, 0});
    bounds_ = QRect();
    if (columns == 0 || clip.height() <= 0 || penWidth < 1)
        return;

    // Half-pixel slices of x from a pen's width left of the clip to a pen's
    // width right of it: a pixel column's pen window starts and ends on a
    // slice boundary for any whole pen width.
    const double x0 = double(left_) - penWidth;
    const int slices = 2 * (columns + 2 * penWidth);
    const double xEnd = x0 + slices / 2.0;
    sliceLow_.assign(size_t(slices), kInf);
    sliceHigh_.assign(size_t(slices), -kInf);
    const auto note = [this](int slice, double ya, double yb) {
        double& low = sliceLow_[size_t(slice)];
        double& high = sliceHigh_[size_t(slice)];
        low = std::min({low, ya, yb});
        high = std::max({high, ya, yb});
    };

    for (qsizetype k = 1; k < points.size(); ++k) {
        QPointF p = points[k - 1];
        QPointF q = points[k];
        if (!finite(p) || !finite(q))
            continue;
        if (p.x() > q.x())
            std::swap(p, q);
        if (q.x() < x0 || p.x() >= xEnd)
            continue;
        const double dx = q.x() - p.x();
        if (dx == 0) {
            note(int(std::floor(2 * (p.x() - x0))), p.y(), q.y());
            continue;
        }
        // Weighted, not p + (q - p) * t: far-off values must not overflow.
        const auto yAt = [&](double x) {
            const double t = (x - p.x()) / dx;
            return p.y() * (1 - t) + q.y() * t;
        };
        const double a = std::max(p.x(), x0);
        const double b = std::min(q.x(), xEnd);
        const int first = int(std::floor(2 * (a - x0)));
        const int last = std::min(slices - 1, int(std::floor(2 * (b - x0))));
        for (int s = first; s <= last; ++s) {
            const double sa = std::max(a, x0 + s / 2.0);
            const double sb = std::min(b, x0 + (s + 1) / 2.0);
            note(s, yAt(sa), yAt(sb));
        }
    }

    // Column c (pixel left_ + c) takes the slices within half a pen of its
    // centre, and the rows whose centres are within half a pen of those.
    const double half = penWidth / 2.0;
    // Far beyond the clip every value clips alike; it keeps the rows in int.
    const double yMin = clip.top() - 2.0 * penWidth;
    const double yMax = clip.bottom() + 2.0 * penWidth;
    int boundsLeft = columns;
    int boundsRight = -1;
    int boundsTop = clip.bottom() + 1;
    int boundsBottom = clip.top() - 1;
    for (int c = 0; c < columns; ++c) {
        const int from = 2 * c + penWidth + 1;
        const int to = from + 2 * penWidth;
        double low = kInf;
        double high = -kInf;
        for (int s = from; s < to; ++s) {
            low = std::min(low, sliceLow_[size_t(s)]);
            high = std::max(high, sliceHigh_[size_t(s)]);
        }
        if (low > high)
            continue;
        low = std::clamp(low, yMin, yMax);
        high = std::clamp(high, yMin, yMax);
        const int top = std::max(clip.top(), int(std::ceil(low - half - 0.5)));
        const int bottom = std::min(clip.bottom(), int(std::floor(high + half - 0.5)));
        if (top > bottom)
            continue;
        spans_[size_t(c)] = Span{top, bottom};
        boundsLeft = std::min(boundsLeft, c);
        boundsRight = c;
        boundsTop = std::min(boundsTop, top);
        boundsBottom = std::max(boundsBottom, bottom);
    }
    if (boundsRight >= 0)
        bounds_ = QRect(QPoint(left_ + boundsLeft, boundsTop), QPoint(left_ + boundsRight, boundsBottom));
}

TColumnBand::Span TColumnBand::spanAt(int column) const
{
    const qsizetype c = qsizetype(column) - left_;
    if (c < 0 || c >= qsizetype(spans_.size()))
        return Span{1, 0};
    return spans_[size_t(c)];
}

void TColumnBand::render(QImage& image, QRgb colour) const
{
    if (bounds_.isEmpty())
        return;
    const int width = bounds_.width();
    const int height = bounds_.height();
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.width() < width || image.height() < height)
        image = QImage(std::max(width, image.width()), std::max(height, image.height()),
                       QImage::Format_ARGB32_Premultiplied);
    // Tops and bottoms apart, so the row loop is a plain compare and select
    // over two arrays, which the compiler vectorises.
    std::vector<int> tops(static_cast<size_t>(width));
    std::vector<int> bottoms(static_cast<size_t>(width));
    const Span* spans = spans_.data() + (bounds_.left() - left_);
    for (int c = 0; c < width; ++c) {
        tops[size_t(c)] = spans[c].top;
        bottoms[size_t(c)] = spans[c].bottom;
    }
    const int* top = tops.data();
    const int* bottom = bottoms.data();
    for (int r = 0; r < height; ++r) {
        const int row = bounds_.top() + r;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < width; ++c)
            out[c] = ((top[c] <= row) & (row <= bottom[c])) ? colour : 0;
    }
}
