/*
 * Maps each alarm kind, change and severity to a fixed lowercase name that does not depend on the
 * active language.
 */
#include "alarm/Alarm.h"

QString AlarmKindName(TAlarmKind kind)
{
    switch (kind) {
    case TAlarmKind::OutOfBand: return QStringLiteral("out-of-band");
    case TAlarmKind::BathAlarm: return QStringLiteral("bath-alarm");
    case TAlarmKind::BathOff: return QStringLiteral("bath-off");
    case TAlarmKind::NoReadings: return QStringLiteral("no-readings");
    case TAlarmKind::NoCommands: return QStringLiteral("no-commands");
    case TAlarmKind::ProgramFault: return QStringLiteral("program-fault");
    case TAlarmKind::RecordNotWritten: return QStringLiteral("record-not-written");
    case TAlarmKind::BrokerUnreachable: return QStringLiteral("broker-unreachable");
    }
    // Reached only by a value cast from outside the enumerators, since the switch names all eight
    // kinds; the name is then empty.
    return QString();
}

QString AlarmChangeName(TAlarmChange change)
{
    switch (change) {
    case TAlarmChange::Raised: return QStringLiteral("raised");
    case TAlarmChange::Cleared: return QStringLiteral("cleared");
    case TAlarmChange::Acknowledged: return QStringLiteral("acknowledged");
    }
    return QString();
}

QString AlarmSeverityName(TAlarmSeverity severity)
{
    // Any severity but Warning is named "alarm".
    return severity == TAlarmSeverity::Warning ? QStringLiteral("warning") : QStringLiteral("alarm");
}
