#pragma once

#include <QString>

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
};
