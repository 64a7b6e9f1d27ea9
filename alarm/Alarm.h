#pragma once

// An alarm: something about a bath that needs a person. The engine
// (alarm/AlarmEngine.h) raises, clears and acknowledges them; the window, the
// desktop notifier, the MQTT publisher, the alarm command and the record all
// take these values.

#include "core/Clock.h"

#include <QList>
#include <QString>

enum class TAlarmKind {
    OutOfBand,        // the temperature left the setpoint's band for longer than the delay
    BathAlarm,        // a cause in the bath's own alarm field
    BathOff,          // the bath answered that it is switched off
    NoReadings,       // unplugged, deselected, or no internal reading for three poll periods
    NoCommands,       // the bath does not take commands
    ProgramFault,     // a program paused on a fault, or failed
    RecordNotWritten, // a save, journal or append failure, or too little free space
    BrokerUnreachable // the MQTT broker away for longer than ten minutes
};
inline constexpr int kAlarmKindCount = 8;

enum class TAlarmSeverity { Warning, Alarm };

enum class TAlarmChange { Raised, Cleared, Acknowledged };

struct TAlarm {
    TAlarmKind kind = TAlarmKind::OutOfBand;
    TAlarmSeverity severity = TAlarmSeverity::Alarm;
    // The bath it concerns, as shown (ShownText of its serial or caption).
    QString bath;
    // What happened, in the active language when it was raised.
    QString text;
    // Wall clock (Now()) of the raise.
    TDateTime raisedAt = 0;
    // Someone acknowledged it (in the window).
    bool acknowledged = false;
    // Its condition still holds; false once cleared while it waits for an acknowledgement.
    bool active = true;

    friend bool operator==(const TAlarm&, const TAlarm&) = default;
};

struct TAlarmEvent {
    TAlarmChange change = TAlarmChange::Raised;
    TAlarm alarm;
    // Wall clock (Now()) of the change.
    TDateTime at = 0;
};

// A stable, language-free name of a kind, for MQTT, the command's environment
// and the settings file's switches: "out-of-band", "bath-alarm", "bath-off",
// "no-readings", "no-commands", "program-fault", "record-not-written",
// "broker-unreachable".
QString AlarmKindName(TAlarmKind kind);
// "raised", "cleared", "acknowledged".
QString AlarmChangeName(TAlarmChange change);
// "warning", "alarm".
QString AlarmSeverityName(TAlarmSeverity severity);
