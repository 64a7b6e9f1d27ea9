#pragma once

// The listening socket the web server is bound to. Qt HttpServer 6.4 reads a
// request head of any size and keeps a silent connection for ever; this
// server looks at every connection's bytes before the HTTP parser does and
// ends what would grow without bound: one connection too many, one that stays
// silent, one whose request head is too long.

#include <QTcpServer>

#include <QSet>

class QTcpSocket;

struct TConnectionLimits {
    int MaxConnections = 32;
    // Without a byte either way for this long, a connection is closed.
    int IdleMs = 30 * 1000;
    // A request head (request line and headers) longer than this closes the connection.
    qint64 MaxHeadBytes = 16 * 1024;
};

class TConnectionGuard : public QTcpServer {
    Q_OBJECT
public:
    // A client that has left this much unread gets no more: its connection
    // is closed rather than the answers piling up in memory.
    static constexpr qint64 kMaxWaitingBytes = 256 * 1024;

    explicit TConnectionGuard(TConnectionLimits limits = {}, QObject* parent = nullptr);

    const TConnectionLimits& Limits() const { return Limits_; }
    // The connections open now.
    int Connections() const { return int(Open_.size()); }
    // The bytes written to all connections that their clients have not taken yet.
    qint64 BytesWaiting() const;
    // Closed so far: over the limit, idle, with a request head too long.
    qint64 Refused() const { return Refused_; }
    qint64 IdleClosed() const { return IdleClosed_; }
    qint64 HeadTooLong() const { return HeadTooLong_; }

    // Whether socket holds more unread answers than a client may leave;
    // such a connection is closed.
    static bool Overfull(QTcpSocket& socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void Watch(QTcpSocket* socket);

    TConnectionLimits Limits_;
    QSet<QTcpSocket*> Open_;
    qint64 Refused_ = 0;
    qint64 IdleClosed_ = 0;
    qint64 HeadTooLong_ = 0;
};
