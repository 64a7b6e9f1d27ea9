#pragma once

#include <optional>

#include <cstdint>
#include <random>

// The physics of the virtual bath, simple but with what a temperature program
// meets on a real one:
// - heating at about 1 °C a minute;
// - cooling by losing heat to the room, at (temperature − ambient) divided by
//   kCoolingTimeConstantSeconds, so it slows as the bath nears the room, but
//   never slower than kCoolingFloorPerSecond (the bath still gets to a setpoint
//   at the room's temperature);
// - a chiller that runs for setpoints below ambient, as baths that switch their
//   compressor on by the setpoint do: with it the bath cools at a steady 1 °C a
//   minute, or faster while the room's own cooling is faster;
// - an overshoot after the heater ran at full power: the heat its element
//   stored goes into the bath once the setpoint is reached, up to about
//   kMaxOvershoot after a long run (less after a short one), which the
//   controller then takes back within a few minutes;
// - readings with noise of at most kNoise, which does not build up: a settled
//   bath reads within kNoise of its setpoint.
// The external sensor follows the bath with a lag, the heater power comes from a
// simple controller. Time is given by the caller (seconds on any scale), so
// tests can drive it.
class ThermalModel {
public:
    static constexpr double kRatePerSecond = 1.0 / 60; // heating, and the chiller: about 1 °C a minute
    static constexpr double kCoolingTimeConstantSeconds = 20 * 60;
    static constexpr double kCoolingFloorPerSecond = 0.2 / 60;
    static constexpr double kMaxOvershoot = 0.3;       // °C, after a long run at full power
    static constexpr double kExternalLagSeconds = 90;
    static constexpr double kReadyBand = 0.1;          // °C around the setpoint
    static constexpr double kNoise = 0.01;             // °C, at most, on a reading

    explicit ThermalModel(double ambient = 20.0, double setpoint = 25.0, uint32_t seed = 1);

    // Moves the model on to the given time; the first call only sets the clock,
    // and time that runs backwards is ignored.
    void advanceTo(double seconds);

    // What the internal sensor reads, noise included.
    double internal() const { return internal_; }
    double external() const { return external_; }
    double power() const { return power_; }
    double setpoint() const { return setpoint_; }
    double ambient() const { return ambient_; }
    void setSetpoint(double setpoint);
    // A broken heater: the bath runs away at this many °C a minute (downwards
    // when negative) and the controller has no say; 0 repairs it. Given the
    // time, a started model first runs on to it, so the change holds from then
    // on and not back to whenever the bath was last asked.
    void setDrift(double degreesPerMinute, std::optional<double> at = std::nullopt);
    double drift() const { return drift_; }
    // Within the ready band of the setpoint.
    bool ready() const;

private:
    void step(double seconds);
    // How fast the bath can cool at its temperature now, °C a second.
    double coolingRate() const;
    double temperature() const { return controlled_ + overshoot_; }

    double ambient_;
    double setpoint_;
    // The temperature the controller drives towards the setpoint.
    double controlled_;
    // Heat the heater's element holds after running at full power, as °C of the bath.
    double stored_ = 0;
    // Heat from the element not yet taken back by the controller, °C above controlled_.
    double overshoot_ = 0;
    double internal_;
    double external_;
    double power_ = 0;
    double drift_ = 0; // °C a second
    double now_ = 0;
    bool started_ = false;
    std::mt19937 random_;
};
