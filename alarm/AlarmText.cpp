/*
 * Turns alarm kinds and events into display text. One table of untranslated source titles feeds
 * both the title in the active language and the title in a chosen language. The event line builder
 * picks between the alarm's own text and that title, then wraps it in a prefix for the change.
 */
#include "alarm/AlarmText.h"

#include <QCoreApplication>

namespace {

// QT_TRANSLATE_NOOP only marks each literal for extraction under the context "Alarm" and returns
// it unchanged. Translation happens in the callers, so one source serves both overloads.
const char* KindTitleSource(TAlarmKind kind)
{
    switch (kind) {
    case TAlarmKind::OutOfBand: return QT_TRANSLATE_NOOP("Alarm", "Out of band");
    case TAlarmKind::BathAlarm: return QT_TRANSLATE_NOOP("Alarm", "Bath alarm");
    case TAlarmKind::BathOff: return QT_TRANSLATE_NOOP("Alarm", "Bath off");
    case TAlarmKind::NoReadings: return QT_TRANSLATE_NOOP("Alarm", "No readings");
    case TAlarmKind::NoCommands: return QT_TRANSLATE_NOOP("Alarm", "Not taking commands");
    case TAlarmKind::ProgramFault: return QT_TRANSLATE_NOOP("Alarm", "Program fault");
    case TAlarmKind::RecordNotWritten: return QT_TRANSLATE_NOOP("Alarm", "Record not written");
    case TAlarmKind::BrokerUnreachable: return QT_TRANSLATE_NOOP("Alarm", "Broker unreachable");
    }
    return "";
}

} // namespace

QString AlarmKindTitle(TAlarmKind kind)
{
    return QCoreApplication::translate("Alarm", KindTitleSource(kind));
}

QString AlarmKindTitle(TAlarmKind kind, TTextLanguage language)
{
    // TextIn looks the same source up in the given language instead of the installed one, under
    // the same context.
    return TextIn(language, "Alarm", KindTitleSource(kind));
}

QString AlarmEventLineText(const TAlarmEvent& event, TTextLanguage language)
{
    // A record line is one line: a reason the system gave over several lines
    // would otherwise start lines that are no rows.
    QString text = event.alarm.text.simplified();
    // An alarm's text is in the language active when it was raised.
    if (text.isEmpty() || TextLanguageOf(text) != language)
        text = AlarmKindTitle(event.alarm.kind, language);
    // Each prefix is looked up in the requested language too, e.g. a raise of an out-of-band alarm
    // whose text came in another language gives "Alarm: raised: Out of band" in English.
    switch (event.change) {
    case TAlarmChange::Raised:
        return TextIn(language, "Alarm", QT_TRANSLATE_NOOP("Alarm", "Alarm: raised: %1")).arg(text);
    case TAlarmChange::Cleared:
        return TextIn(language, "Alarm", QT_TRANSLATE_NOOP("Alarm", "Alarm: cleared: %1")).arg(text);
    case TAlarmChange::Acknowledged:
        return TextIn(language, "Alarm", QT_TRANSLATE_NOOP("Alarm", "Alarm: acknowledged: %1")).arg(text);
    }
    return QString();
}
