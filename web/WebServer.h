#pragma once

// The web server of one bath: the page, its files, the reading now, the
// history and the metrics of a TWebState, and the record as saved. Built on
// Qt HttpServer (a technology preview in Qt 6.4), which stays inside this
// class. It answers GET and HEAD only and changes nothing: whatever a client
// sends, the bath is never written to.

#include "web/ConnectionGuard.h"
#include "web/HttpSettings.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;
class TWebState;

class TWebServer : public QObject {
    Q_OBJECT
public:
    // state must outlive the server.
    TWebServer(const TWebState& state, THttpSettings settings, TConnectionLimits limits = {},
               QObject* parent = nullptr);
    ~TWebServer() override;

    // Listens: nothing when it serves, otherwise why not, in the active
    // language (the address is in use, the token file may not be used).
    [[nodiscard]] std::optional<QString> Start();
    bool IsListening() const;
    // The port it listens on (the one the system chose for port 0).
    quint16 Port() const;
    // ADDRESS:PORT as messages show it.
    QString Endpoint() const;
    const THttpSettings& Settings() const { return Settings_; }
    // What the connections are doing; none before Start.
    const TConnectionGuard* Guard() const { return Guard_; }

    // A record file is sent in pieces of this size, the next once the client
    // has taken most of the last.
    static constexpr qint64 kFileChunkBytes = 64 * 1024;

private:
    class THttp;
    void Answer(const QHttpServerRequest& request, QTcpSocket& socket);
    bool Authorized(const QHttpServerRequest& request) const;
    void SendRecord(const QHttpServerRequest& request, QTcpSocket& socket);

    const TWebState& State_;
    THttpSettings Settings_;
    TConnectionLimits Limits_;
    QByteArray TokenHash_;
    THttp* Http_ = nullptr;
    TConnectionGuard* Guard_ = nullptr;
};
