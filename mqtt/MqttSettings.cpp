#include "mqtt/MqttSettings.h"

#include "core/IniFile.h"
#include "mqtt/MqttMessage.h"

namespace {
const QString kSection = QStringLiteral("MQTT");
} // namespace

QString TMqttSettings::BrokerName() const
{
    // An IPv6 address carries colons of its own.
    const QString host = Host.contains(u':') ? u'[' + Host + u']' : Host;
    return host + u':' + QString::number(Port);
}

TMqttSettings TMqttSettings::Read(const TIniFile& ini)
{
    TMqttSettings settings;
    settings.Host = ini.ReadString(kSection, QStringLiteral("Host"), {}).trimmed();
    const int32_t port = ini.ReadInteger(kSection, QStringLiteral("Port"), settings.Port);
    if (port >= 1 && port <= 65535)
        settings.Port = port;
    settings.Prefix = TopicPrefix(ini.ReadString(kSection, QStringLiteral("Prefix"), settings.Prefix));
    settings.User = ini.ReadString(kSection, QStringLiteral("User"), {});
    settings.Password = ini.ReadString(kSection, QStringLiteral("Password"), {});
    settings.Tls = ini.ReadBool(kSection, QStringLiteral("TLS"), false);
    settings.CAFile = ini.ReadString(kSection, QStringLiteral("CAFile"), {}).trimmed();
    return settings;
}
