#pragma once

// The last 24 hours of a bath's readings for the page's plot: one entry per
// poll cycle in a ring of fixed size, so that it never grows with the record.

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

inline constexpr int kHistorySeries = 3;
using THistoryValues = std::array<std::optional<double>, kHistorySeries>;

struct THistoryEntry {
    qint64 ms = 0; // since the epoch, UTC
    THistoryValues values;
};

class TWebHistory {
public:
    static constexpr qint64 kSpanMs = 24LL * 3600 * 1000;
    // A poll cycle takes at least 2 s: a day of them fits.
    static constexpr qsizetype kCapacity = qsizetype(kSpanMs / 2000) + 1;
    static constexpr int kMaxMinutes = int(kSpanMs / 60000);
    // A series sent to the page keeps at most this many points.
    static constexpr qsizetype kMaxPoints = 2000;

    // An entry older than the newest is taken as the clock set back: the
    // entries after it go, so that times only rise.
    void Append(qint64 ms, const THistoryValues& values);
    void Clear();

    [[nodiscard]] qsizetype Size() const { return size_; }
    // Entry index, oldest first.
    [[nodiscard]] THistoryEntry At(qsizetype index) const;

    // {"from":ms,"to":ms,"t_int":[[ms,value],...],"t_ext":[...],"power":[...]}
    // for the minutes (1..1440) up to endMs. Beyond kMaxPoints a series is cut
    // into kMaxPoints / 2 equal spans of time, each sending its lowest and
    // highest value in the order they came, so a spike survives; a value not
    // read is no point.
    [[nodiscard]] QByteArray Json(int minutes, qint64 endMs) const;

private:
    qsizetype Slot(qsizetype index) const { return (head_ + index) % qsizetype(times_.size()); }
    // The first index whose time is at least ms.
    qsizetype LowerBound(qint64 ms) const;
    void DropOldest();

    std::vector<qint64> times_;
    // Readings as float: two decimals of a bath's reading fit, and the ring is half as big.
    std::array<std::vector<float>, kHistorySeries> values_;
    qsizetype head_ = 0;
    qsizetype size_ = 0;
};
