/*
 * Keeps the record table's lines as one UTF-8 buffer of text lines plus sorted runs of rows that
 * are written again from their points when asked for. stretchAt maps a line index to either its
 * run or its text line, and every reader (lineUtf8, forEach, joined, forEachBlock) goes through
 * it. Lines grow at the end through append, appendToLast and lastLineIsRow, or are replaced
 * wholesale by assign. Each run's textBefore counts the text lines above it, and all runs share
 * the one points_, which must outlive them.
 */
#include "record/RecordLines.h"

#include "core/ParallelPieces.h"
#include "record/RecordPoints.h"

#include <QThread>

TRecordLines::Stretch TRecordLines::stretchAt(qsizetype index) const
{
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                        [](qsizetype line, const Run& run) { return line < run.firstLine; });
    const qsizetype nextRun = after == runs_.end() ? count_ : after->firstLine;
    if (after == runs_.begin())
        return {nullptr, index, nextRun};
    const Run& run = *(after - 1);
    const qsizetype runEnd = run.firstLine + run.lines;
    if (index < runEnd)
        return {&run, 0, runEnd};
    return {nullptr, run.textBefore + (index - runEnd), nextRun};
}

QByteArrayView TRecordLines::textLine(qsizetype text) const
{
    const qsizetype begin = textStarts_[size_t(text)];
    // Only starts are stored, so the last text line runs to the end of the buffer.
    const qsizetype end = text + 1 < textLineCount() ? textStarts_[size_t(text) + 1] : text_.size();
    return QByteArrayView(text_.constData() + begin, end - begin);
}

namespace {

// The row of the points at index + offset, one in every series; its time is
// that of the first series' point, as the intake writes it.
void appendRowOf(QByteArray& out, const TRowFormat& format, const TRecordPoints& points,
                 const std::array<qsizetype, kSeriesCount>& index, qsizetype offset)
{
    std::array<double, kSeriesCount> values{};
    for (int s = 0; s < kSeriesCount; ++s)
        values[size_t(s)] = points.Y(TSeries(s), int(index[size_t(s)] + offset));
    AppendRowText(out, format, points.X(TSeries::Internal, int(index[0] + offset)), values);
}

} // namespace

void TRecordLines::writeRow(QByteArray& out, const Run& run, qsizetype index) const
{
    // The line's offset inside the run is added to each series' firstPoint to reach its points.
    appendRowOf(out, run.format, *points_, run.firstPoint, index - run.firstLine);
}

QByteArray TRecordLines::lineUtf8(qsizetype index) const
{
    // Out-of-range indices give an empty array rather than failing.
    if (index < 0 || index >= count_)
        return {};
    const Stretch stretch = stretchAt(index);
    if (!stretch.run)
        return textLine(stretch.text).toByteArray();
    QByteArray row;
    row.reserve(48);
    writeRow(row, *stretch.run, index);
    return row;
}

bool TRecordLines::lastLineIsWritten() const
{
    // Runs are in line order, so only the last run can end at count_.
    return !runs_.empty() && runs_.back().firstLine + runs_.back().lines == count_;
}

void TRecordLines::append(QByteArrayView utf8Line)
{
    textStarts_.push_back(text_.size());
    text_.append(utf8Line);
    ++count_;
    longest_ = std::max(longest_, utf8Line.size());
}

void TRecordLines::appendToLast(QByteArrayView utf8Text)
{
    if (count_ == 0)
        return;
    // When the last line is a run's row, it is written out as a new text line and the run shrinks
    // by one, dropped at zero. Otherwise the last line is already the tail of the buffer and the
    // text is simply appended.
    if (lastLineIsWritten()) {
        // A row that grows is a row no more: it becomes text.
        QByteArray row;
        writeRow(row, runs_.back(), count_ - 1);
        if (--runs_.back().lines == 0)
            runs_.pop_back();
        textStarts_.push_back(text_.size());
        text_.append(row);
    }
    text_.append(utf8Text);
    // Measured from the last text start, which is now the last line.
    longest_ = std::max(longest_, text_.size() - textStarts_.back());
}

void TRecordLines::clear()
{
    *this = TRecordLines();
}

void TRecordLines::assign(QByteArray buffer, std::vector<qsizetype> starts)
{
    // Clearing first resets runs_, points_ and longest_, so every line becomes a text line and
    // count_ equals the number of starts.
    clear();
    text_ = std::move(buffer);
    textStarts_ = std::move(starts);
    count_ = qsizetype(textStarts_.size());
    for (qsizetype i = 0; i < count_; ++i)
        longest_ = std::max(longest_, textLine(i).size());
}

void TRecordLines::assign(QByteArray buffer, std::vector<qsizetype> starts, const std::vector<TRowRun>& stretches,
                          const TRowFormat& format, const TRecordPoints& points)
{
    const qsizetype count = qsizetype(starts.size());
    bool apart = true;
    qsizetype next = 0;
    std::vector<TRowRun> rows;
    for (const TRowRun& run : stretches) {
        // apart stays true only when every stretch is non-empty, in order, not overlapping and
        // within the lines. Any failure leaves all lines as text.
        apart = apart && run.firstLine >= next && run.lines > 0 && run.firstLine + run.lines <= count;
        next = run.firstLine + run.lines;
        // A lone row between other lines costs more as a stretch than as text.
        if (run.lines > 1)
            rows.push_back(run);
    }
    assign(std::move(buffer), std::move(starts));
    if (rows.empty() || !apart)
        return;

    // The text of the other lines moves together, into a buffer of its own
    // size: the rows' text goes with the buffer it was read into.
    QByteArray all = std::move(text_);
    std::vector<qsizetype> allStarts = std::move(textStarts_);
    const auto lineBytes = [&](qsizetype i) {
        const qsizetype end = i + 1 < count ? allStarts[size_t(i) + 1] : all.size();
        return QByteArrayView(all.constData() + allStarts[size_t(i)], end - allStarts[size_t(i)]);
    };
    // Subtracting the rows' lines and bytes lets the new buffer and starts be reserved at their
    // exact sizes.
    qsizetype textLines = count;
    qsizetype textBytes = all.size();
    for (const TRowRun& run : rows) {
        textLines -= run.lines;
        const qsizetype end = run.firstLine + run.lines;
        textBytes -= (end < count ? allStarts[size_t(end)] : all.size()) - allStarts[size_t(run.firstLine)];
    }
    text_ = QByteArray();
    text_.reserve(textBytes);
    textStarts_ = {};
    textStarts_.reserve(size_t(textLines));
    runs_.reserve(rows.size());
    qsizetype line = 0;
    const auto keepTextUpTo = [&](qsizetype end) {
        for (; line < end; ++line) {
            textStarts_.push_back(text_.size());
            text_.append(lineBytes(line));
        }
    };
    for (const TRowRun& run : rows) {
        keepTextUpTo(run.firstLine);
        Run kept;
        static_cast<TRowRun&>(kept) = run;
        kept.format = format;
        kept.textBefore = textLineCount();
        runs_.push_back(kept);
        line = run.firstLine + run.lines;
    }
    keepTextUpTo(count);
    // points_ is set only when some rows are kept as runs.
    points_ = &points;
}

void TRecordLines::lastLineIsRow(const std::array<qsizetype, kSeriesCount>& pointIndex, const TRowFormat& format,
                                 const TRecordPoints& points)
{
    // All runs share one points_, so rows of a different points object stay text.
    if (count_ == 0 || lastLineIsWritten() || (points_ && points_ != &points))
        return;
    QByteArray row;
    row.reserve(48);
    appendRowOf(row, format, points, pointIndex, 0);
    // The line becomes a row only if the regenerated text matches it byte for byte.
    if (textLine(textLineCount() - 1) != QByteArrayView(row))
        return;

    text_.truncate(textStarts_.back());
    textStarts_.pop_back();
    points_ = &points;
    const qsizetype line = count_ - 1;
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // The last run is extended only if it ends right above this line, uses the same format,
        // and every series' next point is this row's.
        bool follows = last.firstLine + last.lines == line && last.format == format;
        for (size_t s = 0; s < kSeriesCount; ++s)
            follows = follows && last.firstPoint[s] + last.lines == pointIndex[s];
        if (follows) {
            ++last.lines;
            return;
        }
    }
    Run run;
    run.firstLine = line;
    run.lines = 1;
    run.firstPoint = pointIndex;
    run.format = format;
    run.textBefore = textLineCount();
    runs_.push_back(run);
}

QByteArray TRecordLines::joined(QByteArrayView lineEnd, qsizetype first, qsizetype last) const
{
    QByteArray result;
    // Every line gets lineEnd, the last one included.
    forEach(first, last, [&](QByteArrayView line) {
        result.append(line);
        result.append(lineEnd);
    });
    return result;
}

void TRecordLines::forEachBlock(const std::function<void(QByteArray&, QByteArrayView)>& addLine,
                                const std::function<void(const QByteArray&)>& take) const
{
    constexpr qsizetype kBlockLines = 32768;
    const qsizetype blockCount = (count_ + kBlockLines - 1) / kBlockLines;
    const auto make = [&](qsizetype block) {
        QByteArray text;
        text.reserve(kBlockLines * 48);
        forEach(block * kBlockLines, std::min(count_, (block + 1) * kBlockLines) - 1,
                [&](QByteArrayView line) { addLine(text, line); });
        return text;
    };
    // Two blocks are not worth a thread; a few blocks at most wait to be taken.
    TParallelPieces::Options options;
    // One block fewer than the count, at least 1: 3 blocks get 2 threads, and 1 or 2 blocks get 1.
    options.threads = int(std::clamp<qsizetype>(blockCount - 1, 1, QThread::idealThreadCount()));
    options.ahead = 2 * qsizetype(options.threads);
    TParallelPieces::Run<QByteArray>(blockCount, make, [&](qsizetype, const QByteArray& text) { take(text); },
                                     options);
}

qsizetype TRecordLines::memoryBytes() const
{
    // Capacities count the reserved but unused room as well.
    return text_.capacity() + qsizetype(textStarts_.capacity() * sizeof(qsizetype))
           + qsizetype(runs_.capacity() * sizeof(Run));
}
