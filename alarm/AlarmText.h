#pragma once

// The texts the window, the recorder and the record show of alarms, in the
// active language.

#include "alarm/Alarm.h"

#include <QString>

// A short title per kind, for the window's alarm strip and the settings page:
// "Out of band", "Bath alarm", ...
QString AlarmKindTitle(TAlarmKind kind);

// The text of a record's event line for one change ("!dd/mm/yyyy hh:nn:ss " goes
// in front): "Alarm: raised: <text>", "Alarm: cleared: <text>",
// "Alarm: acknowledged: <text>". The plot finds alarm marks by these prefixes.
QString AlarmEventLineText(const TAlarmEvent& event);
