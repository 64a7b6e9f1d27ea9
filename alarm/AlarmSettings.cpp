#include "alarm/AlarmSettings.h"

#include "core/IniFile.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kMinBand = 0.1;
constexpr double kMaxBand = 50.0;
constexpr double kMinDelay = 0.0;
constexpr double kMaxDelay = 240.0;

QString section()
{
    return QStringLiteral("Alarm");
}

double clamped(double value, double low, double high, double def)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : def;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

} // namespace

QString AlarmSwitchKey(TAlarmKind kind)
{
    switch (kind) {
    case TAlarmKind::OutOfBand: return QStringLiteral("OutOfBand");
    case TAlarmKind::BathAlarm: return QStringLiteral("BathAlarm");
    case TAlarmKind::BathOff: return QStringLiteral("BathOff");
    case TAlarmKind::NoReadings: return QStringLiteral("NoReadings");
    case TAlarmKind::NoCommands: return QStringLiteral("NoCommands");
    case TAlarmKind::ProgramFault: return QStringLiteral("ProgramFault");
    case TAlarmKind::RecordNotWritten: return QStringLiteral("RecordNotWritten");
    case TAlarmKind::BrokerUnreachable: return QStringLiteral("BrokerUnreachable");
    }
    return QString();
}

TAlarmSettings TAlarmSettings::Read(const TIniFile& ini)
{
    const TAlarmSettings defaults;
    TAlarmSettings settings;
    settings.Band = ini.ReadDecimal(section(), QStringLiteral("Band")).value_or(defaults.Band);
    settings.DelayMinutes = ini.ReadDecimal(section(), QStringLiteral("Delay")).value_or(defaults.DelayMinutes);
    for (int k = 0; k < kAlarmKindCount; ++k) {
        // ReadBool gives the default for a value that is no integer.
        const size_t i = size_t(k);
        settings.Enabled[i] = ini.ReadBool(section(), AlarmSwitchKey(TAlarmKind(k)), defaults.Enabled[i]);
    }
    settings.Command = ini.ReadString(section(), QStringLiteral("Command"), defaults.Command);
    settings.Notify = ini.ReadBool(section(), QStringLiteral("Notify"), defaults.Notify);
    return settings.Clamped();
}

void TAlarmSettings::Write(TIniFile& ini) const
{
    const TAlarmSettings settings = Clamped();
    // QString::number writes "." whatever the locale.
    ini.WriteString(section(), QStringLiteral("Band"), QString::number(settings.Band, 'g', 12));
    ini.WriteString(section(), QStringLiteral("Delay"), QString::number(settings.DelayMinutes, 'g', 12));
    for (int k = 0; k < kAlarmKindCount; ++k)
        ini.WriteBool(section(), AlarmSwitchKey(TAlarmKind(k)), settings.Enabled[size_t(k)]);
    // The file drops one pair of quotes around a value: a command that begins
    // and ends with the same quote ("/opt/my tools/page" "on call") gets a
    // pair of its own so that it reads back whole.
    QString command = settings.Command;
    if (command.size() >= 2 && isQuote(command.front()) && command.back() == command.front())
        command = u'"' + command + u'"';
    ini.WriteString(section(), QStringLiteral("Command"), command);
    ini.WriteBool(section(), QStringLiteral("Notify"), settings.Notify);
}

TAlarmSettings TAlarmSettings::Clamped() const
{
    const TAlarmSettings defaults;
    TAlarmSettings settings = *this;
    settings.Band = clamped(Band, kMinBand, kMaxBand, defaults.Band);
    settings.DelayMinutes = clamped(DelayMinutes, kMinDelay, kMaxDelay, defaults.DelayMinutes);
    // The command is one line of the settings file, without the blanks around
    // it that the file drops, and no longer than a value the file holds.
    QString command = Command;
    for (QChar& c : command) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    command = command.trimmed();
    if (command.size() > IniText::kMaxValueLength) {
        command.truncate(IniText::kMaxValueLength);
        if (command.back().isHighSurrogate())
            command.chop(1);
        command = command.trimmed();
    }
    settings.Command = command;
    return settings;
}
