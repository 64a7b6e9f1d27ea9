#include "alarm/AlarmText.h"

#include <QCoreApplication>

QString AlarmKindTitle(TAlarmKind kind)
{
    switch (kind) {
    case TAlarmKind::OutOfBand: return QCoreApplication::translate("Alarm", "Out of band");
    case TAlarmKind::BathAlarm: return QCoreApplication::translate("Alarm", "Bath alarm");
    case TAlarmKind::BathOff: return QCoreApplication::translate("Alarm", "Bath off");
    case TAlarmKind::NoReadings: return QCoreApplication::translate("Alarm", "No readings");
    case TAlarmKind::NoCommands: return QCoreApplication::translate("Alarm", "Not taking commands");
    case TAlarmKind::ProgramFault: return QCoreApplication::translate("Alarm", "Program fault");
    case TAlarmKind::RecordNotWritten: return QCoreApplication::translate("Alarm", "Record not written");
    case TAlarmKind::BrokerUnreachable: return QCoreApplication::translate("Alarm", "Broker unreachable");
    }
    return QString();
}

QString AlarmEventLineText(const TAlarmEvent& event)
{
    // A record line is one line: a reason the system gave over several lines
    // would otherwise start lines that are no rows.
    const QString text = event.alarm.text.simplified();
    switch (event.change) {
    case TAlarmChange::Raised:
        return QCoreApplication::translate("Alarm", "Alarm: raised: %1").arg(text);
    case TAlarmChange::Cleared:
        return QCoreApplication::translate("Alarm", "Alarm: cleared: %1").arg(text);
    case TAlarmChange::Acknowledged:
        return QCoreApplication::translate("Alarm", "Alarm: acknowledged: %1").arg(text);
    }
    return QString();
}
