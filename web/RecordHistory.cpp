#include "web/RecordHistory.h"

#include "link/ReadingJson.h"
#include "record/RecordFileReader.h"
#include "record/RecordFormat.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr qint64 kHeadBytes = 64 * 1024;
// The tail is read in steps: 512 KB holds some four hours of rows at a 2-s poll.
constexpr qint64 kFirstTailBytes = 512 * 1024;

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

struct TRow {
    TDateTime x = 0;
    THistoryValues values;
};

// The rows of a stretch of the file on one record clock: after a start
// marker, or (marker none) above the first marker read.
struct TSegment {
    std::optional<TDateTime> markerWall;
    // The record time the clock went on from: the last row's time before
    // the marker; none when that row was not read.
    std::optional<TDateTime> timeBase;
    std::vector<TRow> rows;
};

// The segments of bytes, which begin at a line start and end with a line end.
std::vector<TSegment> Segments(std::string_view bytes, bool atStart, TDateTime origin, char separator,
                               const TFormatSettings& format)
{
    std::vector<TSegment> segments(1);
    std::optional<TDateTime> lastX;
    TFieldSplitter fields;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(at, end - at);
        at = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
        if (line.starts_with('>')) {
            TSegment segment;
            segment.markerWall = StartMarkerTime(line, format);
            // A record without rows yet starts its clock at its origin.
            segment.timeBase = lastX ? lastX : (atStart ? std::optional<TDateTime>(origin) : std::nullopt);
            segments.push_back(std::move(segment));
            continue;
        }
        // Event lines, and a torn line that a ">" ended: no rows.
        if (line.empty() || line.starts_with('!') || line.find('>') != std::string_view::npos)
            continue;
        if (fields.split(line, ';', 2 + kHistorySeries) < 3)
            continue;
        const std::optional<int> day = ParseDayNumber(Trimmed(fields.field(0)));
        const std::optional<double> time = ParseTimeOfDay(Trimmed(fields.field(1)), format);
        if (!day || !time)
            continue;
        TRow row;
        row.x = origin + (*day - 1) + *time;
        for (int s = 0; s < kHistorySeries; ++s) {
            const std::string_view field = Trimmed(fields.field(2 + s));
            if (field.empty())
                continue;
            const double value = ParseRecordValue(field, separator);
            if (std::isfinite(value))
                row.values[size_t(s)] = value;
        }
        lastX = std::max(lastX.value_or(row.x), row.x);
        segments.back().rows.push_back(row);
    }
    return segments;
}

qint64 UtcMs(TDateTime wall)
{
    return UtcFromLocal(wall).toMSecsSinceEpoch();
}

} // namespace

TRecordHistory ReadRecordHistory(const QString& path, qint64 spanMs, const TFormatSettings& format)
{
    TRecordHistory result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const qint64 size = file.size();
    const QByteArray head = file.read(std::min(size, kHeadBytes));
    result.bytesRead = head.size();
    const TRecordHead read = ReadRecordHead(head, true, format);
    if (read.kind != TRecordHead::Kind::Record)
        return result;
    const char separator = read.decimalSeparator.value_or('.');

    const qint64 limit = std::min(size, kMaxRecordTailBytes);
    const double spanDays = double(spanMs) / kMsPerDay;
    qint64 take = std::min(size, kFirstTailBytes);
    QByteArray tail;
    for (;; take = std::min(limit, take + std::max(kFirstTailBytes, take / 4))) {
        // Only the bytes in front of those read already.
        const qint64 from = size - take;
        if (!file.seek(from))
            return result;
        const QByteArray more = file.read(take - tail.size());
        if (more.size() != take - tail.size())
            return result;
        result.bytesRead += more.size();
        tail.prepend(more);
        const bool atStart = from == 0;
        const bool canReadMore = !atStart && take < limit;

        std::string_view bytes(tail.constData(), size_t(tail.size()));
        if (atStart && bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        if (!atStart) {
            // The first line may be cut.
            const size_t end = bytes.find_first_of("\r\n");
            bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end);
        }
        // A last line without its line end may be cut in a value.
        const size_t lastEnd = bytes.find_last_of("\r\n");
        bytes = lastEnd == std::string_view::npos ? std::string_view() : bytes.substr(0, lastEnd + 1);

        std::vector<TSegment> segments = Segments(bytes, atStart, read.origin, separator, format);
        // A marker whose clock is not known from what was read: its first row
        // was taken about when the marker was written.
        for (TSegment& segment : segments)
            if (segment.markerWall && !segment.timeBase && !segment.rows.empty())
                segment.timeBase = segment.rows.front().x;

        const TSegment* last = nullptr;
        for (auto it = segments.rbegin(); it != segments.rend() && !last; ++it)
            if (!it->rows.empty())
                last = &*it;
        if (!last) {
            if (canReadMore)
                continue;
            return result;
        }

        // The rows above the first marker read (all of them, without one) have
        // no clock yet: more is read while they may lie in the span.
        const TSegment& above = segments.front();
        TDateTime lastWall = 0;
        if (last->markerWall && last->timeBase) {
            lastWall = *last->markerWall + (last->rows.back().x - *last->timeBase);
        } else if (&above == last) {
            // No marker above the last rows within reach: the file was last
            // written when its last row was.
            lastWall = DateTimeFromQt(QFileInfo(file).lastModified());
        } else {
            return result; // an unreadable marker
        }
        const qint64 cutoffMs = UtcMs(lastWall) - spanMs;
        if (canReadMore && !atStart) {
            if (&above == last) {
                if (above.rows.back().x - above.rows.front().x < spanDays)
                    continue;
            } else if (!segments[1].markerWall || UtcMs(*segments[1].markerWall) > cutoffMs) {
                continue;
            }
        }

        for (const TSegment& segment : segments) {
            for (const TRow& row : segment.rows) {
                TDateTime wall = 0;
                if (segment.markerWall && segment.timeBase)
                    wall = *segment.markerWall + (row.x - *segment.timeBase);
                else if (&segment == last)
                    wall = lastWall - (last->rows.back().x - row.x);
                else
                    continue; // its clock is beyond what was read
                const qint64 ms = UtcMs(wall);
                if (ms < cutoffMs)
                    continue;
                if (!result.entries.empty() && ms < result.entries.back().ms)
                    continue;
                result.entries.push_back({ms, row.values});
            }
        }
        return result;
    }
}
