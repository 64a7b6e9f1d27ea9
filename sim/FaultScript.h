#pragma once

#include <QList>
#include <QString>

// What can be done to a virtual bath while it runs, for demos and tests.
enum class FaultAction {
    SwitchOff,    // off: every request answered with status 6
    SwitchOn,     // on
    Unplug,       // unplug: the device goes away
    PlugBack,     // comes back as a newly plugged device (after an unplug's duration)
    SetAlarm,     // alarm=N: cause N in the alarm field; alarm=0 clears it
    StopCommands, // nocommands: writes hang
    TakeCommands, // commands
    Drift         // drift=RATE: a broken heater, °C a minute; drift=0 repairs it
};

// One item of a fault script: what, with which value, when.
struct FaultItem {
    FaultAction action = FaultAction::SwitchOff;
    // The cause for SetAlarm, the rate for Drift; 0 for the others.
    double value = 0;
    // Milliseconds from the start of the run.
    qint64 atMs = 0;
    // Unplug: how long the bath stays away.
    qint64 durationMs = 0;

    friend bool operator==(const FaultItem&, const FaultItem&) = default;
};

// The limits of a script: times and durations up to a week, alarm causes 0-6,
// drift rates up to 100 °C a minute either way.
inline constexpr qint64 kMaxFaultTimeMs = 7LL * 24 * 3600 * 1000;
inline constexpr int kMaxAlarmCause = 6;
inline constexpr double kMaxDriftRate = 100;
// How long an unplug lasts when the script gives no duration.
inline constexpr qint64 kDefaultUnplugMs = 30 * 1000;

struct FaultScriptResult {
    QList<FaultItem> items;
    // Empty when the script is good; else names the bad item and its position.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Reads a script of comma-separated items action[=value]@time[+duration]:
//   off@10s, on@20s, unplug@30s+10s, alarm=3@45s, nocommands@1min,
//   commands@90s, drift=5@50s
// Times count from the start of the run, in ms, s or min (1500ms, 2.5s,
// 2min). A blank script has no items. Items keep the script's order.
FaultScriptResult ParseFaultScript(const QString& script);

// What an item does, for a log line: "switched off", "unplugged for 10 s", …
// in the active language.
QString FaultActionText(const FaultItem& item);
