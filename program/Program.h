#pragma once

#include <QString>

#include <optional>
#include <vector>

// One step of a temperature program: how the bath gets to the target, whether
// it waits until the bath is stable there, and how long it holds it.
struct TProgramStep {
    // °C, two decimals.
    double Target = 20.0;
    // °C/min; none: the target is written at once (a jump).
    std::optional<double> RampRate;
    bool WaitStable = false;
    // Minutes, counted from when the target is written or reached (or, with
    // WaitStable, from when the bath is first stable after that).
    double HoldMinutes = 0.0;

    bool operator==(const TProgramStep&) const = default;
};

struct TProgram {
    QString Name;
    std::vector<TProgramStep> Steps;

    bool operator==(const TProgram&) const = default;
};

// What a program may hold; the editor, the file reader and the engine share them.
namespace ProgramLimits {
inline constexpr int kMinSteps = 1;
inline constexpr int kMaxSteps = 99;
inline constexpr double kMinRate = 0.01;
inline constexpr double kMaxRate = 100.0;
inline constexpr double kMinHold = 0.0;
inline constexpr double kMaxHold = 100000.0;
// Beyond these no bath goes; a bath refuses what it cannot take itself.
inline constexpr double kMinTarget = -273.15;
inline constexpr double kMaxTarget = 1000.0;
} // namespace ProgramLimits
