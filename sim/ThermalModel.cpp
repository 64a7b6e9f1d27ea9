#include "sim/ThermalModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Longest step of the integration, so a long pause between polls stays smooth.
constexpr double kMaxStepSeconds = 1.0;
// Controller: the power that holds a temperature, plus a share of the error.
constexpr double kHoldingPowerPerDegree = 0.5; // % per °C above ambient
constexpr double kPowerPerDegreeOfError = 50;  // % per °C below the setpoint
// Closer to the setpoint than this the controller throttles the heater, so the
// small steps of a ramp written setpoint by setpoint store no heat.
constexpr double kProportionalBand = 0.1; // °C
// How fast the heater's element takes up heat at full power, and how fast that
// heat goes into the bath and the controller takes it back once it stops:
// the overshoot peaks this long after the setpoint is reached.
constexpr double kChargeSeconds = 60;
constexpr double kOvershootSeconds = 20;
// The stored heat whose overshoot peaks at kMaxOvershoot: heat passed on and
// taken back at the same pace peaks at 1/e of it.
constexpr double kFullCharge = ThermalModel::kMaxOvershoot * std::numbers::e;
// Where a runaway bath stops: its sensor's range.
constexpr double kDriftFloor = -60;
constexpr double kDriftCeiling = 250;
} // namespace

ThermalModel::ThermalModel(double ambient, double setpoint, uint32_t seed)
    : ambient_(ambient), setpoint_(setpoint), controlled_(ambient), internal_(ambient), external_(ambient),
      random_(seed)
{
}

void ThermalModel::setSetpoint(double setpoint)
{
    setpoint_ = setpoint;
}

void ThermalModel::setDrift(double degreesPerMinute, std::optional<double> at)
{
    if (at && started_)
        advanceTo(*at);
    drift_ = degreesPerMinute / 60;
}

bool ThermalModel::ready() const
{
    return std::abs(internal_ - setpoint_) <= kReadyBand;
}

void ThermalModel::advanceTo(double seconds)
{
    if (!started_) {
        started_ = true;
        now_ = seconds;
        step(0);
        return;
    }
    if (seconds <= now_)
        return;
    while (seconds > now_) {
        const double dt = std::min(kMaxStepSeconds, seconds - now_);
        step(dt);
        now_ += dt;
    }
    // Noise on the reading, not on the bath, so it does not add up over time.
    std::uniform_real_distribution<double> noise(-kNoise, kNoise);
    internal_ = temperature() + noise(random_);
}

double ThermalModel::coolingRate() const
{
    const double toRoom = std::max(kCoolingFloorPerSecond, (controlled_ - ambient_) / kCoolingTimeConstantSeconds);
    const bool chiller = setpoint_ < ambient_;
    return chiller ? std::max(toRoom, kRatePerSecond) : toRoom;
}

void ThermalModel::step(double dt)
{
    if (drift_ != 0) {
        // Kept within what a bath's sensor can show, so a long demo stays readable.
        controlled_ = std::clamp(controlled_ + drift_ * dt, kDriftFloor, kDriftCeiling);
        overshoot_ -= overshoot_ * std::min(1.0, dt / kOvershootSeconds);
        external_ += (temperature() - external_) * std::min(1.0, dt / kExternalLagSeconds);
        power_ = drift_ > 0 ? 100.0 : 0.0;
        return;
    }
    const double error = setpoint_ - controlled_;
    const bool fullPower = error > kProportionalBand;
    if (error >= 0)
        controlled_ += std::min(error, kRatePerSecond * dt);
    else
        controlled_ -= std::min(-error, coolingRate() * dt);

    const double share = std::min(1.0, dt / kOvershootSeconds);
    if (fullPower) {
        stored_ += (kFullCharge - stored_) * std::min(1.0, dt / kChargeSeconds);
    } else {
        const double released = stored_ * share;
        stored_ -= released;
        overshoot_ += released;
    }
    overshoot_ -= overshoot_ * share;

    // The outer sensor lags behind the bath.
    external_ += (temperature() - external_) * std::min(1.0, dt / kExternalLagSeconds);
    const double holding = std::max(0.0, (setpoint_ - ambient_) * kHoldingPowerPerDegree);
    power_ = std::clamp(holding + kPowerPerDegreeOfError * (setpoint_ - temperature()), 0.0, 100.0);
}
