#pragma once

// The texts the window, the recorder and the record show of alarms, in the
// active language or in a record's.

#include "alarm/Alarm.h"
#include "core/TextLanguage.h"

#include <QString>

// A short title per kind, for the window's alarm strip and the settings page:
// "Out of band", "Bath alarm", ...
QString AlarmKindTitle(TAlarmKind kind);
QString AlarmKindTitle(TAlarmKind kind, TTextLanguage language);

// The text of a record's event line for one change ("!dd/mm/yyyy hh:nn:ss " goes
// in front), in language: "Alarm: raised: <text>", "Alarm: cleared: <text>",
// "Alarm: acknowledged: <text>". The text is the alarm's own when it was
// raised in language, else its kind's title in language, so a record's lines
// keep to one language. The plot finds alarm marks by these prefixes.
QString AlarmEventLineText(const TAlarmEvent& event, TTextLanguage language);
