#pragma once

// A plain HTTP/1.1 GET to a server of this process on 127.0.0.1, for tests
// that look at what the web server answers without a browser. The caller's
// program links Qt Network.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

// GET path from 127.0.0.1:port: the whole answer as it came, once the server
// closed or it was whole (its head and Content-Length bytes), or after 5 s.
inline QByteArray HttpGet(quint16 port, const QByteArray& path)
{
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QIODevice::readyRead, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, port);
    client.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // What came is judged by the caller, also when it came short.
    (void)QTest::qWaitFor([&] {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype length = received.indexOf("Content-Length: ");
        return length >= 0
               && received.size() - end - 4
                      >= received.mid(length + 16, received.indexOf('\r', length) - length - 16).toLongLong();
    }, 5000);
    return received;
}

// The status of GET path from 127.0.0.1:port; 0 when no head came.
inline int HttpStatusOf(quint16 port, const QByteArray& path)
{
    const QByteArray answer = HttpGet(port, path);
    return answer.contains("\r\n\r\n") ? answer.mid(9, 3).toInt() : 0;
}
