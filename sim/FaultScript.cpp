/*
 * Turns a fault script, a comma-separated list of action[=value]@time[+duration] items, into
 * FaultItems, and turns an item back into a phrase for a log. ParseFaultScript splits the script
 * at commas and hands each trimmed item to ParseItem, which looks its action up in kActions,
 * checks the value with ParseValue and both times with ParseTime. Each helper returns its result
 * together with a message, and the first message stops the whole parse: the result then holds that
 * message, with the item's number and column, and no items. Every message passes through Tr, so it
 * shows in the active language.
 */
#include "sim/FaultScript.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace {

QString Tr(const char* text)
{
    // All messages share the one translation context "FaultScript", so their translations are
    // looked up under that name.
    return QCoreApplication::translate("FaultScript", text);
}

struct ActionName {
    const char* name;
    FaultAction action;
    // Whether the action needs =VALUE; ParseItem rejects a value on an action without it and a
    // missing value on one with it.
    bool takesValue;
};

// PlugBack is no item of its own: an unplug's duration brings it.
constexpr ActionName kActions[] = {
    {"off", FaultAction::SwitchOff, false},      {"on", FaultAction::SwitchOn, false},
    {"unplug", FaultAction::Unplug, false},      {"alarm", FaultAction::SetAlarm, true},
    {"nocommands", FaultAction::StopCommands, false}, {"commands", FaultAction::TakeCommands, false},
    {"drift", FaultAction::Drift, true},
};

QString KnownActions()
{
    // Names come out in kActions order, for the message about an unknown action.
    QStringList names;
    for (const ActionName& known : kActions)
        names << QLatin1String(known.name);
    return names.join(QLatin1String(", "));
}

// A time as the script writes it, in milliseconds; the reason it is not one otherwise.
struct TimeValue {
    qint64 ms = 0;
    QString error;
};

TimeValue ParseTime(const QString& text)
{
    // Digits with an optional decimal part, then letters only: "2.5s" gives 2.5 and "s", while
    // "1e3s" or "10 s" do not match.
    static const QRegularExpression number(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)([a-z]*)$"));
    // Tested before the pattern, which would also reject a minus, so that a negative time gets its
    // own message.
    if (text.startsWith(u'-'))
        return {0, Tr("a time cannot be negative: \"%1\"").arg(text)};
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return {0, Tr("\"%1\" is not a time such as 1500ms, 10s or 2min").arg(text)};
    const QString unit = match.captured(2);
    double factor = 0;
    if (unit == QLatin1String("ms"))
        factor = 1;
    else if (unit == QLatin1String("s"))
        factor = 1000;
    else if (unit == QLatin1String("min"))
        factor = 60 * 1000;
    else if (unit.isEmpty())
        return {0, Tr("the time \"%1\" needs a unit: ms, s or min").arg(text)};
    else
        return {0, Tr("unknown unit \"%1\" in \"%2\": use ms, s or min").arg(unit, text)};
    // Example: "2.5s" gives 2.5 × 1000 = 2500 ms, and "1.5min" gives 1.5 × 60000 = 90000 ms.
    const double ms = match.captured(1).toDouble() * factor;
    // The limit is inclusive: "10080min" is exactly 604800000 ms and passes.
    if (!(ms <= double(kMaxFaultTimeMs)))
        return {0, Tr("\"%1\" is too long: at most 7 days (10080min)").arg(text)};
    // Rounded to the nearest millisecond, halves away from zero: "0.4ms" becomes 0 and "0.5ms"
    // becomes 1.
    return {qint64(std::llround(ms)), QString()};
}

// The value after "=", checked for its action; the reason it is not one otherwise.
struct ActionValue {
    double value = 0;
    QString error;
};

ActionValue ParseValue(FaultAction action, const QString& text)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression rate(QStringLiteral("^[+-]?[0-9]+(?:\\.[0-9]+)?$"));
    if (action == FaultAction::SetAlarm) {
        bool ok = false;
        const int cause = text.toInt(&ok);
        // The pattern keeps out signs, blanks and decimals, the ok flag a number too large for an
        // int, and the bound causes above 6: "3" passes, while "+3", "3.0" and "7" fail.
        if (!ok || !wholeNumber.match(text).hasMatch() || cause > kMaxAlarmCause)
            return {0, Tr("the alarm cause must be a whole number from 0 to 6, not \"%1\"").arg(text)};
        return {double(cause), QString()};
    }
    const double value = text.toDouble();
    // A drift may carry a sign and a decimal part, as "-2.5"; the pattern decides the form, and
    // the size may reach 100 exactly.
    if (!rate.match(text).hasMatch() || !(std::abs(value) <= kMaxDriftRate))
        return {0, Tr("the drift must be a rate in °C a minute from -100 to 100, not \"%1\"").arg(text)};
    return {value, QString()};
}

// One item; the reason it is bad otherwise.
std::optional<FaultItem> ParseItem(const QString& item, QString& error)
{
    // Split at the first @: the left side is the action and its value, the right side the time and
    // any duration, so a second @ ends up in the time and fails there.
    const qsizetype at = item.indexOf(u'@');
    if (at < 0) {
        error = Tr("no time: write ACTION@TIME, for example off@10s");
        return std::nullopt;
    }
    const QString head = item.left(at).trimmed();
    const QString when = item.mid(at + 1).trimmed();
    // "alarm=3" gives the name "alarm" and the value text "3"; "alarm=" gives an empty value text,
    // which ParseValue rejects.
    const qsizetype equals = head.indexOf(u'=');
    const QString name = (equals < 0 ? head : head.left(equals)).trimmed();
    const std::optional<QString> valueText =
        equals < 0 ? std::nullopt : std::optional<QString>(head.mid(equals + 1).trimmed());

    const ActionName* known = nullptr;
    // Names must match exactly, case included, so "Off" is unknown.
    for (const ActionName& candidate : kActions)
        if (name == QLatin1String(candidate.name))
            known = &candidate;
    if (!known) {
        error = Tr("unknown action \"%1\"; the actions are %2").arg(name, KnownActions());
        return std::nullopt;
    }

    FaultItem parsed;
    parsed.action = known->action;
    if (known->takesValue && !valueText) {
        error = Tr("%1 needs a value: %1=VALUE@TIME").arg(name);
        return std::nullopt;
    }
    if (!known->takesValue && valueText) {
        error = Tr("%1 takes no value").arg(name);
        return std::nullopt;
    }
    if (valueText) {
        const ActionValue value = ParseValue(known->action, *valueText);
        if (!value.error.isEmpty()) {
            error = value.error;
            return std::nullopt;
        }
        parsed.value = value.value;
    }

    // A + in the time part splits off the duration: "30s+10s" gives atMs 30000 and durationMs
    // 10000.
    const qsizetype plus = when.indexOf(u'+');
    const TimeValue time = ParseTime((plus < 0 ? when : when.left(plus)).trimmed());
    if (!time.error.isEmpty()) {
        error = time.error;
        return std::nullopt;
    }
    parsed.atMs = time.ms;
    if (plus >= 0) {
        if (known->action != FaultAction::Unplug) {
            error = Tr("only unplug takes a duration (+TIME)");
            return std::nullopt;
        }
        const TimeValue duration = ParseTime(when.mid(plus + 1).trimmed());
        if (!duration.error.isEmpty()) {
            error = duration.error;
            return std::nullopt;
        }
        // ParseTime accepts zero, so "0s" and rounded-down durations such as "0.4ms" are caught
        // here.
        if (duration.ms <= 0) {
            error = Tr("an unplug must last longer than 0");
            return std::nullopt;
        }
        parsed.durationMs = duration.ms;
    } else if (known->action == FaultAction::Unplug) {
        parsed.durationMs = kDefaultUnplugMs;
    }
    return parsed;
}

} // namespace

FaultScriptResult ParseFaultScript(const QString& script)
{
    FaultScriptResult result;
    // A blank script is good and has no items; a script of commas alone is not, as its first item
    // is empty.
    if (script.trimmed().isEmpty())
        return result;
    qsizetype position = 0; // of the item's first character in the script
    const QStringList items = script.split(u',');
    for (qsizetype index = 0; index < items.size(); ++index) {
        const QString& raw = items.at(index);
        const QString item = raw.trimmed();
        // The column is 1-based and points at the item's first non-blank character: in "off@10s,
        // bogus@1s" the second item follows 8 characters of the first item and its comma, skips
        // one blank, and gets 8 + 1 + 1 = 10.
        const qsizetype column = position + 1 + (item.isEmpty() ? 0 : raw.indexOf(item.at(0)));
        // Adds the raw item and its comma, so later columns stay right when items carry blanks.
        position += raw.size() + 1;
        if (item.isEmpty()) {
            result.error = Tr("item %1 (at character %2) is empty").arg(index + 1).arg(column);
            // A failed parse hands back no items, even when earlier items were good.
            result.items.clear();
            return result;
        }
        QString why;
        const std::optional<FaultItem> parsed = ParseItem(item, why);
        if (!parsed) {
            // All four values go into one multi-argument arg() call, which fills the placeholders
            // in one pass, so a %1 typed inside the item is not replaced again.
            result.error = Tr("item %1 \"%2\" (at character %3): %4")
                               .arg(QString::number(index + 1), item, QString::number(column), why);
            result.items.clear();
            return result;
        }
        result.items.append(*parsed);
    }
    return result;
}

QString FaultActionText(const FaultItem& item)
{
    switch (item.action) {
    case FaultAction::SwitchOff:
        return Tr("switched off");
    case FaultAction::SwitchOn:
        return Tr("switched on");
    case FaultAction::Unplug:
        // Milliseconds shown as seconds: durationMs 2500 gives "unplugged for 2.5 s".
        return Tr("unplugged for %1 s").arg(double(item.durationMs) / 1000);
    case FaultAction::PlugBack:
        return Tr("plugged back in");
    case FaultAction::SetAlarm:
        return item.value == 0 ? Tr("alarm cause cleared") : Tr("alarm cause %1 set").arg(int(item.value));
    case FaultAction::StopCommands:
        return Tr("stops taking commands");
    case FaultAction::TakeCommands:
        return Tr("takes commands again");
    case FaultAction::Drift:
        return item.value == 0 ? Tr("heater repaired")
                               : Tr("heater broken: the temperature drifts at %1 °C a minute").arg(item.value);
    }
    // Reached only for a value outside the enum's listed members, which gets an empty text.
    return QString();
}
