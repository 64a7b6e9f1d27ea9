#pragma once

#include "core/Clock.h"
#include "link/ReadingJson.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct TAlarm;
struct TAlarmEvent;
struct TPollReadings;

// The topic level that names a bath: its USB serial number with what MQTT
// reserves in a level ('/', '+', '#') written as '_', and control characters
// and what else MQTT refuses escaped as the program shows them ("\x1b"); a
// bath without a serial is named by the last part of its device path.
QString TopicSerial(const QString& serial, const QString& devicePath);

// The prefix of the topics as the settings give it: its levels kept, empty
// levels and wildcards taken out; nothing left is the default, "quintara".
QString TopicPrefix(const QString& prefix);

// The message of one poll cycle: ReadingJson (link/ReadingJson.h).

// A local wall-clock date-time in ISO 8601 with the offset the local time
// zone had then: "2026-12-11T14:03:22.000+03:00".
QString LocalIsoTime(TDateTime local);

// The retained alarm list: the listed alarms, oldest first, "[]" for none:
// [{"acknowledged":false,"active":true,"kind":"out-of-band","severity":"alarm",
//   "text":"...","time":"2026-12-11T14:03:22.000+03:00"}]
// time is that of the raise.
QByteArray AlarmListJson(const QList<TAlarm>& alarms);

// The message of one raise, clear or acknowledgement:
// {"change":"cleared","kind":"bath-off","raised":"...","severity":"alarm","text":"...","time":"..."}
// time is that of the change, raised that of the raise.
QByteArray AlarmEventJson(const TAlarmEvent& event);
