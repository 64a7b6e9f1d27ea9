#include "program/BathRates.h"

#include "core/Clock.h"

#include <cmath>

void TBathRates::AddReading(double value)
{
    if (!std::isfinite(value))
        return;
    samples_.push_back({MonotonicMs(), value});
}

void TBathRates::Reset()
{
    samples_.clear();
    heating_.reset();
    cooling_.reset();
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
