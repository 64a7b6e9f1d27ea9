#pragma once

#include "alarm/Alarm.h"

#include <QString>

#include <array>

class TIniFile;

// The settings file's section "Alarm": the band and delay of the out-of-band
// condition, one switch per condition, the command run at each raise and clear,
// and whether desktop notifications are sent.
//   Band=1.0            °C, 0.1..50 (decimals with "." or ",")
//   Delay=5             minutes, 0..240
//   OutOfBand=1 BathAlarm=1 BathOff=1 NoReadings=1 NoCommands=1 ProgramFault=1
//   RecordNotWritten=1 BrokerUnreachable=1
//   Command=            a program's path and arguments, run without a shell
//   Notify=1
// Bad values follow the rules of [Stable]: a missing or unreadable value gives
// the default (the file keeps it as it is), one out of range is clamped.
struct TAlarmSettings {
    double Band = 1.0;
    double DelayMinutes = 5.0;
    std::array<bool, kAlarmKindCount> Enabled{true, true, true, true, true, true, true, true};
    QString Command;
    bool Notify = true;

    static TAlarmSettings Read(const TIniFile& ini);
    void Write(TIniFile& ini) const;
    [[nodiscard]] TAlarmSettings Clamped() const;
    [[nodiscard]] bool IsEnabled(TAlarmKind kind) const { return Enabled[static_cast<int>(kind)]; }

    bool operator==(const TAlarmSettings&) const = default;
};

// The key of a condition's switch in [Alarm]: "OutOfBand", "BathAlarm", ...
QString AlarmSwitchKey(TAlarmKind kind);
