/*
 * Keeps a day of poll entries in a ring: times_ and one float vector per series share slot
 * indices, with logical index 0 at head_. Append first removes entries newer than the incoming
 * time and entries more than a day older than it. It then grows the vectors until kCapacity, after
 * which each new entry reuses the oldest slot. Because times only rise, LowerBound can
 * binary-search logical indices, and Json uses it to pick the window it sends whole or thinned.
 */
#include "web/WebHistory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// NaN marks a value not read; At leaves it unset and Json sends no point for it.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
const char* const kSeriesNames[kHistorySeries] = {"t_int", "t_ext", "power"};

// first says whether this is the array's opening point, which has no leading comma.
void AppendPoint(QByteArray& json, bool& first, qint64 ms, float value)
{
    char buffer[32];
    json += first ? "[" : ",[";
    first = false;
    json += QByteArray::number(ms);
    json += ',';
    // The shortest text that reads back as the same float: "25.03", not 25.030000686645508.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    json.append(buffer, result.ptr - buffer);
    json += ']';
}

} // namespace

void TWebHistory::Append(qint64 ms, const THistoryValues& values)
{
    // A clock set back drops the newer entries: with times 10, 20, 30 and ms 25, only 10 and 20
    // stay.
    while (size_ > 0 && times_[size_t(Slot(size_ - 1))] > ms)
        --size_;
    while (size_ > 0 && times_[size_t(Slot(0))] < ms - kSpanMs)
        DropOldest();
    // A full ring drops its oldest, so the new entry below takes that freed slot.
    if (size_ == kCapacity)
        DropOldest();
    // The vectors are full but below capacity: rotating puts the oldest at slot 0, so push_back
    // adds the slot right after the newest.
    if (size_ == qsizetype(times_.size())) {
        // Grows to its capacity as entries come, then stays: the oldest first again.
        std::rotate(times_.begin(), times_.begin() + head_, times_.end());
        for (auto& series : values_)
            std::rotate(series.begin(), series.begin() + head_, series.end());
        head_ = 0;
        // Doubling, but never past the capacity: a full day holds no spare room.
        if (times_.size() == times_.capacity()) {
            // For example, 600 entries reserve 1024 slots, while 30000 entries reserve 43201
            // (kCapacity) rather than 60000.
            const size_t room = size_t(std::min<qsizetype>(std::max<qsizetype>(2 * size_, 1024), kCapacity));
            times_.reserve(room);
            for (auto& series : values_)
                series.reserve(room);
        }
        times_.push_back(0);
        for (auto& series : values_)
            series.push_back(kNone);
    }
    const size_t slot = size_t(Slot(size_));
    times_[slot] = ms;
    for (int s = 0; s < kHistorySeries; ++s) {
        const std::optional<double>& value = values[size_t(s)];
        values_[size_t(s)][slot] = value && std::isfinite(*value) ? float(*value) : kNone;
    }
    ++size_;
}

void TWebHistory::Clear()
{
    times_ = {};
    for (auto& series : values_)
        series = {};
    head_ = 0;
    size_ = 0;
}

THistoryEntry TWebHistory::At(qsizetype index) const
{
    const size_t slot = size_t(Slot(index));
    THistoryEntry entry;
    entry.ms = times_[slot];
    for (int s = 0; s < kHistorySeries; ++s) {
        const float value = values_[size_t(s)][slot];
        if (!std::isnan(value))
            entry.values[size_t(s)] = value;
    }
    return entry;
}

void TWebHistory::DropOldest()
{
    // The wrap is at the vectors' size, which is below kCapacity while the ring still grows.
    head_ = (head_ + 1) % qsizetype(times_.size());
    --size_;
    // An empty ring starts again at slot 0.
    if (size_ == 0)
        head_ = 0;
}

// The search runs over logical indices, so it relies on Append keeping times rising.
qsizetype TWebHistory::LowerBound(qint64 ms) const
{
    qsizetype low = 0;
    qsizetype high = size_;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (times_[size_t(Slot(middle))] < ms)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

QByteArray TWebHistory::Json(int minutes, qint64 endMs) const
{
    minutes = std::clamp(minutes, 1, kMaxMinutes);
    const qint64 fromMs = endMs - qint64(minutes) * 60000;
    const qsizetype first = LowerBound(fromMs);
    // endMs + 1 keeps an entry stamped exactly at endMs.
    const qsizetype end = LowerBound(endMs + 1);
    const qsizetype count = std::max<qsizetype>(0, end - first);

    QByteArray json;
    json.reserve(64 + std::min(count, kMaxPoints) * kHistorySeries * 24);
    json += "{\"from\":" + QByteArray::number(fromMs) + ",\"to\":" + QByteArray::number(endMs);
    for (int s = 0; s < kHistorySeries; ++s) {
        const std::vector<float>& series = values_[size_t(s)];
        json += ",\"";
        json += kSeriesNames[s];
        json += "\":[";
        bool firstPoint = true;
        if (count <= kMaxPoints) {
            for (qsizetype i = first; i < end; ++i) {
                const size_t slot = size_t(Slot(i));
                if (!std::isnan(series[slot]))
                    AppendPoint(json, firstPoint, times_[slot], series[slot]);
            }
        } else {
            // 1000 buckets: for 60 minutes, each covers 3.6 s of the window.
            const qint64 buckets = kMaxPoints / 2;
            const qint64 span = endMs - fromMs;
            qsizetype i = first;
            for (qint64 bucket = 0; bucket < buckets && i < end; ++bucket) {
                const qint64 bucketEnd = fromMs + span * (bucket + 1) / buckets;
                qsizetype lowest = -1;
                qsizetype highest = -1;
                // The last bucket takes every remaining entry, including any left over by the
                // integer bucket ends.
                for (; i < end && (times_[size_t(Slot(i))] < bucketEnd || bucket == buckets - 1); ++i) {
                    const float value = series[size_t(Slot(i))];
                    if (std::isnan(value))
                        continue;
                    if (lowest < 0 || value < series[size_t(Slot(lowest))])
                        lowest = i;
                    if (highest < 0 || value > series[size_t(Slot(highest))])
                        highest = i;
                }
                // A bucket with no read value sends no point.
                if (lowest < 0)
                    continue;
                // Whichever of the lowest and highest came first is sent first, so the points stay
                // in time order.
                const qsizetype early = std::min(lowest, highest);
                const qsizetype late = std::max(lowest, highest);
                AppendPoint(json, firstPoint, times_[size_t(Slot(early))], series[size_t(Slot(early))]);
                if (late != early)
                    AppendPoint(json, firstPoint, times_[size_t(Slot(late))], series[size_t(Slot(late))]);
            }
        }
        json += ']';
    }
    json += '}';
    return json;
}
