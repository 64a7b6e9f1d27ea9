// The sections of the settings file that only start-up reads and that no
// dialog checks: [MQTT] (the broker, its login, the topic prefix), [Stable]
// (the stability test) and [Alarm] (the alarms' band, delay, switches and
// command), from any bytes. Every value read is within its bounds; the prefix
// is a valid topic; the stability and alarm values the settings dialog writes
// back read as they were.

#include "FuzzSupport.h"

#include "alarm/AlarmSettings.h"
#include "core/IniFile.h"
#include "mqtt/MqttMessage.h"
#include "mqtt/MqttSettings.h"
#include "program/Stability.h"

#include <QFile>

#include <cmath>

namespace {

void checkMqtt(const TMqttSettings& settings, const QString& path)
{
    FUZZ_REQUIRE(settings.Port >= 1 && settings.Port <= 65535);
    FUZZ_REQUIRE(settings.Host == settings.Host.trimmed());
    FUZZ_REQUIRE(settings.CAFile == settings.CAFile.trimmed());
    FUZZ_REQUIRE(settings.Enabled() == !settings.Host.isEmpty());
    // Levels without wildcards, empty levels or control characters, which
    // libmosquitto refuses, and never empty.
    FUZZ_REQUIRE(!settings.Prefix.isEmpty());
    FUZZ_REQUIRE(TopicPrefix(settings.Prefix) == settings.Prefix);
    for (const QString& level : settings.Prefix.split(u'/')) {
        FUZZ_REQUIRE(!level.isEmpty());
        for (const QChar c : level)
            FUZZ_REQUIRE(c != u'+' && c != u'#' && c.category() != QChar::Other_Control);
    }
    FUZZ_REQUIRE(!settings.Enabled() || settings.BrokerName().endsWith(u':' + QString::number(settings.Port)));
    const QStringList notices = MqttCredentialNotices(settings, path);
    FUZZ_REQUIRE(notices.size() <= 2);
    FUZZ_REQUIRE(!settings.SendsPasswordInClear() || (!settings.Tls && !settings.Password.isEmpty()));
}

bool withinDegrees(double value)
{
    return std::isfinite(value) && value >= 0.001 && value <= 10.0;
}

void checkStable(const TStabilitySettings& settings, const QString& path)
{
    FUZZ_REQUIRE(settings.WindowMinutes >= 1 && settings.WindowMinutes <= 240);
    FUZZ_REQUIRE(withinDegrees(settings.Band) && withinDegrees(settings.Tolerance));
    FUZZ_REQUIRE(settings.Clamped() == settings);
    // What the settings dialog writes reads back to what it showed.
    TIniFile ini(path);
    settings.Write(ini);
    const TStabilitySettings reread = TStabilitySettings::Read(TIniFile(path));
    FUZZ_REQUIRE(reread.WindowMinutes == settings.WindowMinutes);
    FUZZ_REQUIRE(std::abs(reread.Band - settings.Band) <= 1e-11 * settings.Band);
    FUZZ_REQUIRE(std::abs(reread.Tolerance - settings.Tolerance) <= 1e-11 * settings.Tolerance);
}

void checkAlarm(const TAlarmSettings& settings, const QString& path)
{
    FUZZ_REQUIRE(std::isfinite(settings.Band) && settings.Band >= 0.1 && settings.Band <= 50.0);
    FUZZ_REQUIRE(std::isfinite(settings.DelayMinutes) && settings.DelayMinutes >= 0.0 &&
                 settings.DelayMinutes <= 240.0);
    // One line of the file, without the blanks the file drops.
    FUZZ_REQUIRE(settings.Command == settings.Command.trimmed());
    FUZZ_REQUIRE(!settings.Command.contains(u'\n') && !settings.Command.contains(u'\r'));
    FUZZ_REQUIRE(settings.Command.size() <= IniText::kMaxValueLength);
    FUZZ_REQUIRE(settings.Clamped() == settings);
    // What the settings dialog writes reads back to what it showed, the command included.
    TIniFile ini(path);
    settings.Write(ini);
    const TAlarmSettings reread = TAlarmSettings::Read(TIniFile(path));
    FUZZ_REQUIRE(std::abs(reread.Band - settings.Band) <= 1e-11 * settings.Band);
    FUZZ_REQUIRE(std::abs(reread.DelayMinutes - settings.DelayMinutes) <= 1e-11 * settings.DelayMinutes);
    FUZZ_REQUIRE(reread.Enabled == settings.Enabled);
    FUZZ_REQUIRE(reread.Command == settings.Command);
    FUZZ_REQUIRE(reread.Notify == settings.Notify);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzCoreApplication("fuzz_settings_sections");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFolder() + QStringLiteral("/Quintara.ini");
    {
        QFile file(path);
        FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_REQUIRE(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    const TIniFile ini(path);
    checkMqtt(TMqttSettings::Read(ini), path);
    checkStable(TStabilitySettings::Read(ini), path);
    checkAlarm(TAlarmSettings::Read(ini), path);
    return 0;
}
