#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>

// How fast this bath has heated and cooled lately, measured from its internal
// temperature: the expected time of a jump or a wait, and the warning on a
// ramp faster than the bath can follow, come from here. Times come from
// MonotonicMs(), so tests feed readings in virtual time.
class TBathRates {
public:
    // Until the bath has shown a rate: 1 °C/min.
    static constexpr double kDefaultRate = 1.0;

    // An internal temperature read now (MonotonicMs()); not finite: ignored.
    void AddReading(double value);
    // Another bath, or none: what was measured no longer holds.
    void Reset();

    // The fastest rate, °C/min, at which the bath has lately heated (up) or
    // cooled (!up); none until it has shown one.
    [[nodiscard]] std::optional<double> Shown(bool up) const;
    // The rate to expect going from one temperature to another: the one shown
    // that way, else kDefaultRate.
    [[nodiscard]] double Expected(double from, double to) const;
    // Minutes to go from one temperature to another at the expected rate.
    [[nodiscard]] double MinutesBetween(double from, double to) const;

private:
    struct Sample {
        qint64 ms;
        double value;
    };
    std::deque<Sample> samples_;
    std::optional<double> heating_;
    std::optional<double> cooling_;
};
