#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>

// How fast this bath has heated and cooled lately, measured from its internal
// temperature: the expected time of a jump or a wait, and the warning on a
// ramp faster than the bath can follow, come from here. Times come from
// MonotonicMs(), so tests feed readings in virtual time.
//
// A rate is measured over the newest readings that cover kFitMs (at least
// kMinSamples of them), split into four quarters: the slope between the
// medians of the outer quarters, counted only when the two inner ones lie on
// that line and the bath moved by kMinChange at least. Medians make one wild
// reading harmless, the line test leaves out a step in the readings and a
// start or end of heating inside the window (they would understate what the
// bath can do), the least change leaves out a steady bath's noise. What is
// shown is the steepest rate measured each way since the last Reset.
class TBathRates {
public:
    // Until the bath has shown a rate: 1 °C/min.
    static constexpr double kDefaultRate = 1.0;
    // The least span of readings that a rate is measured over, and the fewest readings.
    static constexpr qint64 kFitMs = 3 * 60000;
    static constexpr int kMinSamples = 12;
    // °C: less than this over the span is a bath standing still.
    static constexpr double kMinChange = 0.2;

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
    // The readings held: the last quarter of an hour's, and never more than a thousand.
    [[nodiscard]] size_t Held() const { return samples_.size(); }

private:
    struct Sample {
        qint64 ms;
        double value;
    };
    void Measure();

    std::deque<Sample> samples_;
    std::optional<double> heating_;
    std::optional<double> cooling_;
};
