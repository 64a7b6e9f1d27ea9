#pragma once

#include "sim/BathResponder.h"
#include "sim/ThermalModel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// How one virtual bath presents itself.
struct VirtualBathConfig {
    QString serial = QStringLiteral("VB-0001");
    // Reached through a USB adapter: adapter framing, answers only after the set-up report.
    bool adapter = false;
    QString vendor = QStringLiteral("Orvelle");
    // Empty: "Kelmora thermostat", or "USB-RS adapter" for an adapter.
    QString product = QString();
    // Time from a command to its answer; 0 answers at once (for benchmarks).
    int replyDelayMs = 5;
};

// Switches that make the bath misbehave, for tests and the demo; any of them
// may change while the bath runs.
struct VirtualBathFaults {
    bool noReply = false;   // commands are taken, never answered
    int forcedStatus = 0;   // every answer carries this status (0: none)
    bool off = false;       // switched off: status 6 for everything
    bool splitReply = false;  // each answer comes in two reports
    bool partialLine = false; // answers never end their line
    int alarmCause = 0;       // 1-6: that cause stands in the alarm field; 0: none
    // Output reports are not taken: a write waits, as on a stalled USB
    // endpoint, until this is cleared or the USB time-out runs out.
    bool writesHang = false;
    // A broken heater: the bath runs away at this many °C a minute (downwards
    // when negative), whatever its setpoint; 0: the heater works.
    double heaterDrift = 0;
};

// One bath behind its USB framing, without threads: output reports in, input
// reports out. Reports have 64 data bytes after the report id (length 65).
class VirtualBath {
public:
    static constexpr int kReportLength = 65;
    static constexpr int kMaxCommandLength = 256;

    explicit VirtualBath(VirtualBathConfig config, uint32_t seed = 1);

    const VirtualBathConfig& config() const { return config_; }
    QString product() const;
    ThermalModel& model() { return model_; }
    // now: the model's time of the change, when known.
    void setFaults(const VirtualBathFaults& faults, std::optional<double> now = std::nullopt);
    const VirtualBathFaults& faults() const { return faults_; }

    // One output report (report id first) as the program wrote it; the input
    // reports (report id first) the bath answers with, now being `now` seconds.
    std::vector<QByteArray> receive(const QByteArray& report, double now);

    // Told of what the bath takes in, as receive() meets it: the adapter's
    // set-up report, or one command line without its terminator. For logs.
    enum class Heard { SetUp, Command };
    void setListener(std::function<void(Heard, const QByteArray& line)> listener) { listener_ = std::move(listener); }

private:
    void takeCommandBytes(const char* bytes, int count, double now, std::vector<QByteArray>& replies);
    void frameReply(const QByteArray& bytes, std::vector<QByteArray>& replies) const;

    VirtualBathConfig config_;
    VirtualBathFaults faults_;
    ThermalModel model_;
    BathResponder responder_;
    QByteArray command_;
    bool setUp_ = false;
    std::function<void(Heard, const QByteArray&)> listener_;
};
