#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <optional>

class TBathLink;
class TIniFile;

// The three values of the stability test, from the settings file's section
// "Stable" (Window, Band, Tolerance).
struct TStabilitySettings {
    int WindowMinutes = 10;   // 1..240
    double Band = 0.05;       // °C, 0.001..10: max - min over the window
    double Tolerance = 0.10;  // °C, 0.001..10: |mean - setpoint|

    // A missing or unreadable value gives the default; one out of range is clamped.
    // Decimals are read with "." or ",".
    static TStabilitySettings Read(const TIniFile& ini);
    // Decimals written with ".".
    void Write(TIniFile& ini) const;
    // Brings every value into its range.
    [[nodiscard]] TStabilitySettings Clamped() const;

    bool operator==(const TStabilitySettings&) const = default;
};

// What the indicator says at one moment.
struct TStabilityState {
    enum class Kind {
        None,        // no bath selected, no setpoint read back or no reading yet: nothing shown
        Settling,    // the readings do not cover the window yet, or span more than the band
        OffSetpoint, // steady within the band, but the mean is off the setpoint
        Stable,
    };
    Kind kind = Kind::None;
    // Settling: the span (max - min) of the readings in the window, and the
    // minutes they cover. OffSetpoint: mean - setpoint. Stable: minutes since
    // the bath first became stable without a break.
    double value = 0.0;
    double minutes = 0.0;
    // The latest reading - the setpoint, for every kind but None.
    double distance = 0.0;
};

// The indicator's text in the active language; empty for Kind::None.
QString StabilityText(const TStabilityState& state);

// Watches the internal temperature (series 1) and the setpoint read back from
// the bath and tells whether the bath is stable: over the last window minutes
// the readings span at most the band and their mean is within the tolerance of
// the setpoint. Times come from MonotonicMs(), so tests run it in virtual time.
class TStabilityMonitor : public QObject {
    Q_OBJECT
public:
    // Follows the link's readings, setpoint and selection.
    explicit TStabilityMonitor(TBathLink& link, QObject* parent = nullptr);

    void SetSettings(const TStabilitySettings& settings);
    const TStabilitySettings& Settings() const { return settings_; }

    // The handlers the link's signals reach; tests feed them directly too.
    void AddReading(double value);
    void SetSetpoint(double value);
    // Forgets readings and setpoint (another bath, or none).
    void Reset();

    // The state now (MonotonicMs()).
    [[nodiscard]] TStabilityState State() const;
    [[nodiscard]] bool IsStable() const { return State().kind == TStabilityState::Kind::Stable; }

signals:
    // A reading, the setpoint, the selection or the settings changed.
    void changed();

private:
    struct Sample {
        qint64 ms;
        double value;
    };
    TBathLink& link_;
    TStabilitySettings settings_;
    std::deque<Sample> samples_;
    std::optional<double> setpoint_;
    // Since when the test has passed without a break.
    mutable std::optional<qint64> stableSince_;
};
