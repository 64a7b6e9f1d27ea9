#include "record/RecordPieces.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Finds the line ends (CR and LF) of a buffer in order. memchr finds them fast,
// and each is searched for once per occurrence, whichever of the two a file uses.
class TLineEndFinder {
public:
    TLineEndFinder(const char* begin, const char* end) : end_(end), lf_(find(begin, '\n')), cr_(find(begin, '\r')) {}
    // The first line end at or after from; end when there is none.
    const char* next(const char* from)
    {
        if (lf_ < from)
            lf_ = find(from, '\n');
        if (cr_ < from)
            cr_ = find(from, '\r');
        return std::min(lf_, cr_);
    }

private:
    const char* find(const char* from, char c) const
    {
        const auto* found = static_cast<const char*>(std::memchr(from, c, size_t(end_ - from)));
        return found ? found : end_;
    }

    const char* end_;
    const char* lf_;
    const char* cr_;
};

// The last CR or LF of [from, from + size); nullptr when there is none. A CR
// is looked for only after the last LF: that is a line's length at most, unless
// the text has no LF.
const char* lastLineEnd(const char* from, size_t size)
{
    const auto* const lf = static_cast<const char*>(memrchr(from, '\n', size));
    const char* const after = lf ? lf + 1 : from;
    const auto* const cr = static_cast<const char*>(memrchr(after, '\r', size_t(from + size - after)));
    return cr ? cr : lf;
}

// The CR and LF bytes of a stretch of text and the CR LF pairs among them: every
// one of them is a line end or part of one, and goes when the lines are cut.
struct TLineEndCount {
    qsizetype cr = 0;
    qsizetype lf = 0;
    qsizetype crlf = 0;
};

// Each line end is found by memchr, one search per occurrence: a record's lines
// are some 40 bytes long, and memchr skips them many bytes at a time.
TLineEndCount countLineEnds(const char* data, size_t size)
{
    TLineEndCount count;
    const char* const end = data + size;
    const auto next = [end](const char* from, char c) {
        return static_cast<const char*>(std::memchr(from, c, size_t(end - from)));
    };
    for (const char* lf = next(data, '\n'); lf; lf = next(lf + 1, '\n')) {
        ++count.lf;
        if (lf > data && lf[-1] == '\r')
            ++count.crlf;
    }
    for (const char* cr = next(data, '\r'); cr; cr = next(cr + 1, '\r'))
        ++count.cr;
    return count;
}

// Reads one piece: drops its line ends and moves its lines together, in place,
// noting where each starts in the table, and reads its rows into the series.
class TPieceReader {
public:
    TPieceReader(TPiece& piece, const TReadRules& rules, const TReadTargets& targets)
        : piece_(piece), rules_(rules), targets_(targets)
    {
        for (size_t s = 0; s < kRecordSeriesCount; ++s) {
            x_[s] = targets.x[s] ? targets.x[s] + piece.pointsAt : nullptr;
            y_[s] = targets.y[s] ? targets.y[s] + piece.pointsAt : nullptr;
        }
    }

    void read(const TLinesRead& linesRead)
    {
        char* const begin = targets_.text + piece_.begin;
        const char* const end = targets_.text + piece_.end;
        if (rules_.fileSeparator != rules_.separator)
            std::replace(begin, const_cast<char*>(end), rules_.fileSeparator, rules_.separator);
        const bool shortcut = rules_.readRows && rules_.shortcut;
        // Only for the lines the shortcut does not read.
        std::optional<TLineEndFinder> lineEnds;
        qsizetype* starts = targets_.lineStarts + piece_.firstLine;
        qsizetype line = piece_.firstLine;
        qsizetype told = line;
        char* write = begin;
        TWrittenRow row;
        for (const char* read = begin; read < end;) {
            const char* lineEnd = shortcut ? ReadWrittenRow(read, end, rules_.plain, row) : nullptr;
            const bool plain = lineEnd != nullptr;
            if (!plain) {
                if (!lineEnds)
                    lineEnds.emplace(read, end);
                lineEnd = lineEnds->next(read);
            }
            const size_t length = size_t(lineEnd - read);
            if (write != read)
                std::memmove(write, read, length);
            *starts++ = piece_.keptAt + (write - begin);
            // A last line without its line end may be a row a recorder is
            // still writing, or one a crash cut short: kept as text, read as
            // an unreadable row. (Only the text's last piece ends without one.)
            const bool cutShort = lineEnd == end && !rules_.previousVersion;
            if (plain && !cutShort)
                addRow(row, line);
            else if (rules_.readRows && !cutShort)
                readLine(std::string_view(write, length), line);
            write += length;
            read = PastLineEnd(lineEnd, end);
            if (++line % kProgressStep == 0) {
                linesRead(line, line - told);
                told = line;
            }
        }
        linesRead(line - 1, line - told);
    }

private:
    void add(size_t series, double x, double y)
    {
        qsizetype& count = piece_.points[series];
        x_[series][count] = x;
        y_[series][count] = y;
        ++count;
    }

    void addRow(const TWrittenRow& row, qsizetype line)
    {
        if (row.asWritten && rules_.keepRows)
            noteRow(line);
        const double x = rules_.timeBase + (row.day - 1) + row.time;
        for (int k = 0; k < row.valueCount; ++k)
            add(size_t(k), x, row.values[size_t(k)]);
        piece_.recordEmpty = false;
        piece_.lastTime = std::max(piece_.lastTime, x);
    }

    // Before its points are added.
    void noteRow(qsizetype line)
    {
        std::vector<TRowRun>& rows = piece_.rows;
        if (!rows.empty() && rows.back().firstLine + rows.back().lines == line)
            ++rows.back().lines;
        else
            rows.push_back({line, 1, piece_.points});
    }

    void readLine(std::string_view line, qsizetype index)
    {
        if (rules_.previousVersion) {
            readPreviousRow(line);
            return;
        }
        if (line.starts_with('!')) {
            piece_.stepLines.push_back({index, false, piece_.recordEmpty, piece_.lastTime});
            return;
        }
        // Later markers only separate recordings.
        if (line.find('>') != std::string_view::npos) {
            if (line.starts_with('>'))
                piece_.stepLines.push_back({index, true, piece_.recordEmpty, piece_.lastTime});
            return;
        }
        const int found = fields_.split(line, ';', kCurrentRowFields);
        if (found < 3)
            return;
        const std::optional<int> day = ParseDayNumber(fields_.field(0));
        const std::optional<double> time = ParseTimeOfDay(fields_.field(1), *rules_.format);
        if (!day || !time)
            return;
        const double x = rules_.timeBase + (*day - 1) + *time;
        for (int k = 2; k < found; ++k) {
            // An empty value before others: that series' reading went to the
            // row above, before an event line came between (TRecord::AddSample).
            if (fields_.field(k).empty() && k + 1 < found)
                continue;
            add(size_t(k - 2), x, ParseRecordValue(fields_.field(k), rules_.separator));
            piece_.recordEmpty = piece_.recordEmpty && k != 2;
            piece_.lastTime = std::max(piece_.lastTime, x);
        }
    }

    // Rows of a time of day and values, all within one day.
    void readPreviousRow(std::string_view line)
    {
        const int found = fields_.split(line, ';', kPreviousRowFields);
        if (found < 2)
            return;
        const std::optional<double> time = ParseTimeOfDay(fields_.field(0), *rules_.format);
        if (!time)
            return;
        const double x = rules_.timeBase + *time;
        for (int k = 1; k < found; ++k)
            add(size_t(k - 1), x, ParseRecordValue(fields_.field(k), rules_.separator));
    }

    TPiece& piece_;
    const TReadRules& rules_;
    const TReadTargets& targets_;
    std::array<double*, kRecordSeriesCount> x_{};
    std::array<double*, kRecordSeriesCount> y_{};
    TFieldSplitter fields_;
};

} // namespace

// The open line must end within the bytes it has room for, and the last line
// end there leaves the fewest bytes to look at: a few looks per limit's length
// of text, not one per line.
bool HoldsTooLongLine(const char* data, size_t size, qsizetype& openLine)
{
    const char* at = data;
    const char* const end = data + size;
    while (at < end) {
        const size_t room = size_t(kMaxRecordLineLength - openLine);
        const size_t window = std::min(room + 1, size_t(end - at));
        const char* const lineEnd = lastLineEnd(at, window);
        if (!lineEnd) {
            if (window > room)
                return true;
            openLine += qsizetype(window);
            return false;
        }
        openLine = 0;
        at = lineEnd + 1;
    }
    return false;
}

// The end of the line that starts at p: its CR or LF, or end.
const char* LineEndFrom(const char* p, const char* end)
{
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// Past the line end at p (both bytes of a CR LF); p when it is end.
const char* PastLineEnd(const char* p, const char* end)
{
    if (p == end)
        return p;
    return *p == '\r' && p + 1 < end && p[1] == '\n' ? p + 2 : p + 1;
}

namespace {

// Where the piece that starts at begin ends: past the first line end at or after
// begin + size - 1, so that a piece is at least one line, however long it is.
qsizetype pieceEnd(const QByteArray& text, qsizetype begin, qsizetype size)
{
    const qsizetype from = begin + size - 1;
    if (from >= text.size())
        return text.size();
    const char* const end = text.constData() + text.size();
    return PastLineEnd(LineEndFrom(text.constData() + from, end), end) - text.constData();
}

} // namespace

std::vector<TPiece> CutIntoPieces(const QByteArray& text, qsizetype size)
{
    std::vector<TPiece> pieces;
    pieces.reserve(size_t(text.size() / size) + 1);
    for (qsizetype begin = 0; begin < text.size();) {
        TPiece& piece = pieces.emplace_back();
        piece.begin = begin;
        piece.end = pieceEnd(text, begin, size);
        begin = piece.end;
    }
    return pieces;
}

void CountPiece(TPiece& piece, const char* text)
{
    const char* const begin = text + piece.begin;
    const size_t size = size_t(piece.end - piece.begin);
    qsizetype openLine = 0;
    piece.tooLong = HoldsTooLongLine(begin, size, openLine);
    const TLineEndCount ends = countLineEnds(begin, size);
    const char last = begin[size - 1];
    // A line end at the very end starts no other line.
    piece.lines = ends.cr + ends.lf - ends.crlf + (last == '\r' || last == '\n' ? 0 : 1);
    piece.kept = qsizetype(size) - ends.cr - ends.lf;
    // A piece ends at a line end, which no UTF-8 sequence holds.
    piece.undecodable = !QByteArrayView(begin, qsizetype(size)).isValidUtf8();
    piece.arabicLeadByte = std::memchr(begin, 0xD9, size) != nullptr;
}

void ReadPiece(TPiece& piece, const TReadRules& rules, const TReadTargets& targets, const TLinesRead& linesRead)
{
    TPieceReader(piece, rules, targets).read(linesRead);
}

void JoinPiece(TPiece& piece, const TReadTargets& targets, std::array<qsizetype, kRecordSeriesCount>& points)
{
    for (TRowRun& rows : piece.rows)
        for (size_t s = 0; s < kRecordSeriesCount; ++s)
            rows.firstPoint[s] += points[s];
    if (piece.keptAt != piece.begin)
        std::memmove(targets.text + piece.keptAt, targets.text + piece.begin, size_t(piece.kept));
    for (size_t s = 0; s < kRecordSeriesCount; ++s) {
        const qsizetype count = piece.points[s];
        if (count > 0 && points[s] != piece.pointsAt) {
            std::memmove(targets.x[s] + points[s], targets.x[s] + piece.pointsAt, size_t(count) * sizeof(double));
            std::memmove(targets.y[s] + points[s], targets.y[s] + piece.pointsAt, size_t(count) * sizeof(double));
        }
        points[s] += count;
    }
}
