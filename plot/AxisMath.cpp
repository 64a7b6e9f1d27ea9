/*
 * Plain axis arithmetic for the charts. A twelve-entry scale table maps slider positions to a
 * label and a divisor that narrows symmetric value limits. Other helpers recentre the value range,
 * map scroll-bar moves to time offsets, choose time label patterns and give the five frame
 * lengths, in days. Positions and indices out of range are clamped or replaced, so table lookups
 * stay in bounds.
 */
#include "plot/AxisMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<const char*, kScaleStepCount> kScaleLabels = {
    "1000", "200", "50", "10", "2", "0.5", "0.1", "0.02", "0.005", "0.001", "0.0001", "0.00001"};
constexpr std::array<int, kScaleStepCount> kScaleDivisors = {
    1, 5, 20, 100, 500, 2000, 10000, 50000, 200000, 1000000, 10000000, 100000000};
constexpr std::array<double, 5> kFrameLengths = {5.0 / 1440, 15.0 / 1440, 30.0 / 1440, 1.0 / 24, 1.0 / 12};

size_t scaleStep(int position)
{
    // Out-of-range positions stick to the ends: -3 gives 0, and 20 gives 11.
    return size_t(std::clamp(position, 0, kScaleStepCount - 1));
}

} // namespace

const char* ScaleStepLabel(int position)
{
    return kScaleLabels[scaleStep(position)];
}

int ScaleStepDivisor(int position)
{
    return kScaleDivisors[scaleStep(position)];
}

TAxisLimits ScaleStepLimits(double maxY, int position)
{
    const double divisor = ScaleStepDivisor(position);
    // With maxY 100 at position 2, the divisor is 20, so the limits are -5..5.
    return {-maxY / divisor, maxY / divisor};
}

std::optional<TAxisLimits> RecentredLimits(double value, double min, double max)
{
    // Nothing changes for NaN, infinity, or a value still within min..max.
    if (!std::isfinite(value) || !(value > max || value < min))
        return std::nullopt;
    const double span = max - min;
    // The span is kept and centred on the value: 12 with limits 0..10 gives 7..17.
    return TAxisLimits{value - span / 2, value + span / 2};
}

double ReanchoredViewMax(double maxTime, double viewMax, double frameSpan)
{
    // The view's end stays put while the latest time is before it. Otherwise it moves to a
    // sixtieth of the frame past the latest time.
    return maxTime < viewMax ? viewMax : maxTime + frameSpan / 60;
}

double ScrollTravelSpan(double minTime, double maxTime, double frameSpan)
{
    const double span = std::fabs(maxTime - minTime);
    // A zero, infinite or NaN span falls back to the frame span, so the scroll offset stays
    // finite.
    return span > 0 && std::isfinite(span) ? span : frameSpan;
}

double ScrollOffset(int position, int lastPosition, double travelSpan, int barMinimum, int barMaximum)
{
    const int travel = barMaximum - barMinimum;
    if (travel <= 0)
        return 0;
    // A move of 50 on a bar of 0..1000 over a 2-day span scrolls by 0.1 day.
    return double(position - lastPosition) * travelSpan / travel;
}

const char* TimeLabelPattern(double minTime, double maxTime)
{
    // Records longer than a day get the day-prefixed pattern.
    return std::fabs(maxTime - minTime) > 1.0 ? " d h:nn:ss" : "h:nn:ss";
}

int ValidFrameIndex(int stored)
{
    // A stored index outside 0..4 falls back to 1, the 15-minute frame.
    return stored >= 0 && stored <= 4 ? stored : 1;
}

double FrameLength(int index)
{
    return kFrameLengths[size_t(ValidFrameIndex(index))];
}
