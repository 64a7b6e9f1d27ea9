#pragma once

#include <QString>
#include <QStringList>

class TIniFile;

// Where the live readings go: section MQTT of the settings file. An empty host
// leaves publishing off.
struct TMqttSettings {
    QString Host;
    int Port = 1883;
    // The first topic levels; every topic is <prefix>/<bath>/...
    QString Prefix = QStringLiteral("quintara");
    QString User;
    QString Password;
    bool Tls = false;
    // The certificate authority that signed the broker's certificate; empty:
    // the system's authorities.
    QString CAFile;

    bool Enabled() const { return !Host.isEmpty(); }
    // host:port, as messages name the broker.
    QString BrokerName() const;

    // Missing keys keep the defaults; a port outside 1..65535 is the default one.
    static TMqttSettings Read(const TIniFile& ini);

    // Whether a connection sends the password in the clear to another
    // computer: a login with a password, without TLS, to a host that is not
    // this one.
    bool SendsPasswordInClear() const;
};

// Whether host names this computer: "localhost" (and names under it), an
// address of the loopback network, or this computer's own name.
bool IsLocalHost(const QString& host);

// What the user is told once at start about the broker's password, in the
// active language: that the settings file at iniPath, which holds it, can be
// read by other users (with the command that fixes it), and that it goes to
// the broker unencrypted. Empty when neither is so.
QStringList MqttCredentialNotices(const TMqttSettings& settings, const QString& iniPath);
