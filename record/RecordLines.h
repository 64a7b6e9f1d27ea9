#pragma once

#include "core/Series.h"
#include "record/RowText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

class TRecordPoints;

// A stretch of consecutive table lines that are rows of all three series as
// the intake writes them: line firstLine + k is the row of point
// firstPoint[s] + k of every series s.
struct TRowRun {
    qsizetype firstLine = 0;
    qsizetype lines = 0;
    std::array<qsizetype, kSeriesCount> firstPoint{};
};

// The lines of the record table, kept compactly. A season of recording is
// millions of lines: most are rows whose text comes back byte for byte from
// their points (TRowRun), and those are written again when they are asked for;
// the other lines keep their text in one UTF-8 buffer with the offset where
// each starts. A text document would need ten times the memory and seconds to
// lay the lines out. Appending a line or extending the last one costs O(1)
// (amortised); finding a line costs a search among the stretches of rows.
class TRecordLines {
public:
    qsizetype count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }

    // The line's text without its line end.
    QByteArray lineUtf8(qsizetype index) const;
    QString line(qsizetype index) const { return QString::fromUtf8(lineUtf8(index)); }
    // Length of the longest line in bytes (for the horizontal scroll range).
    qsizetype longestLine() const { return longest_; }

    void append(QByteArrayView utf8Line);
    void append(const QString& line) { append(QByteArrayView(line.toUtf8())); }
    // The last line followed by text; nothing when there is no line.
    void appendToLast(QByteArrayView utf8Text);
    void appendToLast(const QString& text) { appendToLast(QByteArrayView(text.toUtf8())); }
    void clear();

    // Replaces all lines at once: buffer holds the lines back to back, without
    // line ends, and starts[i] is where line i begins (ascending).
    void assign(QByteArray buffer, std::vector<qsizetype> starts);
    // The same, the stretches of rows (in line order, apart) kept as their
    // points, which written with format give their text; a stretch of one row
    // keeps its text. points must outlive the lines or their next clear or assign.
    void assign(QByteArray buffer, std::vector<qsizetype> starts, const std::vector<TRowRun>& stretches,
                const TRowFormat& format, const TRecordPoints& points);
    // The last line is the row of the points at pointIndex, one in every
    // series, written with format: it is kept as those points from now on if
    // they give its text back byte for byte, and stays text otherwise.
    void lastLineIsRow(const std::array<qsizetype, kSeriesCount>& pointIndex, const TRowFormat& format,
                       const TRecordPoints& points);

    // Lines first .. last (-1: to the end), each followed by lineEnd, as one
    // buffer (for saving and copying).
    QByteArray joined(QByteArrayView lineEnd, qsizetype first = 0, qsizetype last = -1) const;
    // Calls visit(QByteArrayView) with lines first .. last (-1: to the end) in
    // order; each view is valid during its call only.
    template <class Visit>
    void forEach(qsizetype first, qsizetype last, Visit&& visit) const;

    // Gives take every line, added to a block by addLine, in blocks of lines
    // in order, on the calling thread. Most rows of a long record are written
    // again from their points, so the blocks of a long one are made on every
    // core while take has the ones before them; a few blocks at most wait.
    // An exception of take or of making a block is raised here, once every
    // thread has stopped.
    void forEachBlock(const std::function<void(QByteArray& block, QByteArrayView line)>& addLine,
                      const std::function<void(const QByteArray& block)>& take) const;

    // Bytes held, for the memory figures.
    qsizetype memoryBytes() const;
    // How many lines keep their text; the others are rows written again.
    qsizetype textLineCount() const { return qsizetype(textStarts_.size()); }

private:
    struct Run : TRowRun {
        TRowFormat format;
        qsizetype textBefore = 0; // text lines above the run
    };
    // The lines from index on that are kept alike: the run they are in, or
    // the text line index is and where that text stretch ends.
    struct Stretch {
        const Run* run = nullptr;
        qsizetype text = 0; // the text line of index when run is null
        qsizetype end = 0;  // one past the stretch's last line
    };
    Stretch stretchAt(qsizetype index) const;
    QByteArrayView textLine(qsizetype text) const;
    void writeRow(QByteArray& out, const Run& run, qsizetype index) const;
    bool lastLineIsWritten() const;

    qsizetype count_ = 0;
    QByteArray text_;
    std::vector<qsizetype> textStarts_;
    std::vector<Run> runs_;
    const TRecordPoints* points_ = nullptr;
    qsizetype longest_ = 0;
};

template <class Visit>
void TRecordLines::forEach(qsizetype first, qsizetype last, Visit&& visit) const
{
    if (last < 0 || last >= count_)
        last = count_ - 1;
    first = std::max<qsizetype>(first, 0);
    QByteArray row;
    for (qsizetype index = first; index <= last;) {
        const Stretch stretch = stretchAt(index);
        const qsizetype end = std::min(stretch.end, last + 1);
        if (stretch.run) {
            for (; index < end; ++index) {
                row.resize(0);
                writeRow(row, *stretch.run, index);
                visit(QByteArrayView(row));
            }
        } else {
            for (qsizetype text = stretch.text; index < end; ++index, ++text)
                visit(textLine(text));
        }
    }
}
