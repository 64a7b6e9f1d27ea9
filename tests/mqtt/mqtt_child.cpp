// A test tool, not a test: publishes for one bath on the broker at
// 127.0.0.1:<port> and prints "reachable" once connected, until it is killed.
// Usage: mqtt_child <port> <bath> <prefix>

#include "mqtt/MqttPublisher.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: mqtt_child <port> <bath> <prefix>\n", stderr);
        return 2;
    }
    TMqttSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = args.at(1).toInt();
    settings.Prefix = args.at(3);
    TMqttPublisher publisher(settings);
    QObject::connect(&publisher, &TMqttPublisher::reachable, [] {
        std::fputs("reachable\n", stdout);
        std::fflush(stdout);
    });
    publisher.SetBath(args.at(2));
    return app.exec();
}
