#pragma once

// A poll cycle's readings as JSON, as the MQTT publisher and the web page
// tell them: one text for both, so a client reads either alike.

#include "core/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct TPollReadings;

// The UTC moment of a local wall-clock date-time.
QDateTime UtcFromLocal(TDateTime local);

// A JSON number: the shortest text that reads back as the same double; null
// for none, NaN or infinite.
QByteArray JsonNumber(std::optional<double> value);

// A JSON string, quoted and escaped.
QByteArray JsonString(const QString& text);

// The message of one poll cycle:
// {"time":"2026-12-11T14:03:22.000Z","t_int":25.01,"t_ext":24.87,"power":12.5,
//  "setpoint":25,"ready":true,"alarm":"000000"}
// A value not read, NaN or infinite is null; ready is true for 1, false for 0,
// null otherwise. utc is written with milliseconds.
QByteArray ReadingJson(const QDateTime& utc, const TPollReadings& readings, std::optional<double> setpoint);
