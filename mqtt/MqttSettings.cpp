/*
 * Reads section MQTT of the settings file into TMqttSettings and judges what a broker login
 * exposes. IsLocalHost decides whether a host is this computer. SendsPasswordInClear joins that
 * with TLS and the login. MqttCredentialNotices turns that, and the settings file's permissions,
 * into translated messages for the user, naming the broker by BrokerName.
 */
#include "mqtt/MqttSettings.h"

#include "core/IniFile.h"
#include "core/SettingsPrivacy.h"
#include "mqtt/MqttMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

#include <algorithm>
#include <iterator>

#include <arpa/inet.h>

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
    // Trimmed, so a host of spaces alone leaves publishing off, because Enabled only tests for
    // emptiness.
    settings.Host = ini.ReadString(kSection, QStringLiteral("Host"), {}).trimmed();
    const int32_t port = ini.ReadInteger(kSection, QStringLiteral("Port"), settings.Port);
    // Any other value, such as 0 or 70000, keeps the default 1883.
    if (port >= 1 && port <= 65535)
        settings.Port = port;
    settings.Prefix = TopicPrefix(ini.ReadString(kSection, QStringLiteral("Prefix"), settings.Prefix));
    settings.User = ini.ReadString(kSection, QStringLiteral("User"), {});
    settings.Password = ini.ReadString(kSection, QStringLiteral("Password"), {});
    settings.Tls = ini.ReadBool(kSection, QStringLiteral("TLS"), false);
    settings.CAFile = ini.ReadString(kSection, QStringLiteral("CAFile"), {}).trimmed();
    return settings;
}

bool TMqttSettings::SendsPasswordInClear() const
{
    // libmosquitto sends a password only with a user name.
    return Enabled() && !Tls && !User.isEmpty() && !Password.isEmpty() && !IsLocalHost(Host);
}

bool IsLocalHost(const QString& host)
{
    // Brackets and one trailing dot are stripped so that "[::1]" and "localhost." compare as their
    // bare forms.
    QString name = host.trimmed().toLower();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QString self = QSysInfo::machineHostName().toLower();
    if (!self.isEmpty() && name == self)
        return true;
    const QByteArray text = name.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
        if (std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(loopback.s6_addr)))
            return true;
        // An IPv4 address written as IPv6 (::ffff:127.0.0.1).
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::equal(std::begin(mapped), std::end(mapped), v6.s6_addr) && v6.s6_addr[12] == 127;
    }
    // A name that is no literal address and not this computer, such as "broker.lan", is treated as
    // remote.
    return false;
}

QStringList MqttCredentialNotices(const TMqttSettings& settings, const QString& iniPath)
{
    QStringList notices;
    // Warned about only when there is a password to expose.
    if (!settings.Password.isEmpty() && OthersMayRead(iniPath)) {
        notices << QCoreApplication::translate(
                       "TMqttSettings", "The settings file %1 holds the MQTT password and other users can read it: run %2")
                       .arg(QDir::toNativeSeparators(iniPath), PrivateFileCommand(iniPath));
    }
    if (settings.SendsPasswordInClear()) {
        notices << QCoreApplication::translate(
                       "TMqttSettings",
                       "The MQTT password goes to %1 unencrypted: set TLS=1 in section [MQTT] of the settings file")
                       .arg(settings.BrokerName());
    }
    // Empty when neither warning applies.
    return notices;
}
