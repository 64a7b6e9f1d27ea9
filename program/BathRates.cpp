#include "program/BathRates.h"

#include "core/Clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Readings are kept this long (at least kMinSamples of them, so that a long
// poll period still gives a rate), and never more than kMaxSamples.
constexpr qint64 kKeepMs = 15 * 60000;
constexpr size_t kMaxSamples = 1000;
// The inner quarters may lie off the line through the outer ones by this share of the change.
constexpr double kOffLine = 0.15;
constexpr double kMsPerMinute = 60000.0;

double Median(std::vector<double>& values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

void TBathRates::AddReading(double value)
{
    if (!std::isfinite(value))
        return;
    const qint64 now = MonotonicMs();
    // A clock set back leaves no span to measure over.
    if (!samples_.empty() && now < samples_.back().ms)
        samples_.clear();
    samples_.push_back({now, value});
    while (samples_.size() > kMaxSamples)
        samples_.pop_front();
    while (samples_.size() > size_t(kMinSamples) && samples_.front().ms < now - kKeepMs)
        samples_.pop_front();
    Measure();
}

void TBathRates::Reset()
{
    samples_.clear();
    heating_.reset();
    cooling_.reset();
}

void TBathRates::Measure()
{
    // The newest readings that cover the span and are enough of them.
    const qint64 newest = samples_.back().ms;
    std::optional<size_t> first;
    for (size_t i = samples_.size(); i-- > 0;) {
        if (samples_.size() - i >= size_t(kMinSamples) && newest - samples_[i].ms >= kFitMs) {
            first = i;
            break;
        }
    }
    if (!first)
        return;

    const size_t count = samples_.size() - *first;
    std::array<double, 4> value{};
    std::array<double, 4> time{};
    std::vector<double> values;
    std::vector<double> times;
    for (size_t q = 0; q < value.size(); ++q) {
        const size_t begin = *first + count * q / value.size();
        const size_t end = *first + count * (q + 1) / value.size();
        values.clear();
        times.clear();
        for (size_t i = begin; i < end; ++i) {
            values.push_back(samples_[i].value);
            times.push_back(double(samples_[i].ms));
        }
        value[q] = Median(values);
        time[q] = Median(times);
    }

    const double change = value[3] - value[0];
    const double span = time[3] - time[0];
    if (std::fabs(change) < kMinChange || span <= 0)
        return;
    for (size_t q = 1; q <= 2; ++q) {
        const double onLine = value[0] + change * (time[q] - time[0]) / span;
        if (std::fabs(value[q] - onLine) > kOffLine * std::fabs(change))
            return;
    }
    const double rate = std::fabs(change) / (span / kMsPerMinute);
    std::optional<double>& shown = change > 0 ? heating_ : cooling_;
    if (!shown || rate > *shown)
        shown = rate;
}

std::optional<double> TBathRates::Shown(bool up) const
{
    return up ? heating_ : cooling_;
}

double TBathRates::Expected(double from, double to) const
{
    return Shown(to > from).value_or(kDefaultRate);
}

double TBathRates::MinutesBetween(double from, double to) const
{
    return std::fabs(to - from) / Expected(from, to);
}
