#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QVector>

#include <vector>

// The pixels a line covers, column by column, and their picture.
//
// A thinned line of a long record is a band of vertical strokes, one per
// pixel column, each as tall as the readings spread in that column. The
// raster engine strokes a wide pen row by row, so the strokes cost as many
// rows as they are tall: a 90-day record, whose columns each span half a
// sine, drew twice as long as a 30-day one with the same 2,400 points. Here
// the covered rows of every column are worked out first, and the picture is
// made row by row over the band's bounding box, whatever the strokes' heights.
//
// The pen is taken as a square of its width: a pixel is covered when the line
// passes within half the width of the pixel's centre, across and along. For
// the vertical strokes and level joins of a thinned line that is what the
// raster engine paints with a square-capped pen; a sloping segment comes out
// up to a pixel thicker.
class TColumnBand {
public:
    // The covered rows of one column, top to bottom inclusive; empty when
    // top > bottom.
    struct Span {
        int top;
        int bottom;
        bool empty() const { return top > bottom; }
    };

    // Covers the polyline points (device pixels; a point that is not finite
    // breaks the line, as when it is stroked) with a pen penWidth pixels wide,
    // within clip.
    void cover(const QVector<QPointF>& points, int penWidth, const QRect& clip);

    // The first column, and a span for every column of the clip from there.
    int left() const { return left_; }
    const std::vector<Span>& spans() const { return spans_; }
    Span spanAt(int column) const;
    // The smallest rectangle holding every covered pixel; empty when none is.
    QRect bounds() const { return bounds_; }

    // The band over bounds() in one premultiplied colour on transparent
    // pixels, into image (kept by the caller, so a redraw reuses its memory).
    void render(QImage& image, QRgb colour) const;

private:
    int left_ = 0;
    std::vector<Span> spans_;
    QRect bounds_;
    // Lowest and highest y of the line in each half-pixel slice of x.
    std::vector<double> sliceLow_;
    std::vector<double> sliceHigh_;
};
