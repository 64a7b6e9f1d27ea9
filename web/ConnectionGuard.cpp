#include "web/ConnectionGuard.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Counts the bytes of request heads as they arrive: from the start of a
// request up to the empty line that ends its head (CRLF or a bare LF, as the
// parser takes both).
class THeadCounter {
public:
    // Takes bytes; false once the head being read is longer than limit.
    bool Take(QByteArrayView bytes, qint64 limit)
    {
        for (const char c : bytes) {
            ++Bytes_;
            if (c == '\n') {
                if (LineEmpty_ && HeadHasText_) {
                    // A new head starts after this one; what follows a head
                    // of GET or HEAD is the next request.
                    Bytes_ = 0;
                    HeadHasText_ = false;
                }
                LineEmpty_ = true;
            } else if (c != '\r') {
                LineEmpty_ = false;
                HeadHasText_ = true;
            }
            if (Bytes_ > limit)
                return false;
        }
        return true;
    }

private:
    qint64 Bytes_ = 0;
    bool LineEmpty_ = true;
    // Empty lines alone never make a head.
    bool HeadHasText_ = false;
};

} // namespace

TConnectionGuard::TConnectionGuard(TConnectionLimits limits, QObject* parent)
    : QTcpServer(parent), Limits_(limits)
{
}

qint64 TConnectionGuard::BytesWaiting() const
{
    qint64 bytes = 0;
    for (const QTcpSocket* socket : Open_)
        bytes += socket->bytesToWrite();
    return bytes;
}

bool TConnectionGuard::Overfull(QTcpSocket& socket)
{
    return socket.bytesToWrite() > kMaxWaitingBytes;
}

void TConnectionGuard::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (Open_.size() >= Limits_.MaxConnections) {
        ++Refused_;
        socket->abort();
        socket->deleteLater();
        return;
    }
    Watch(socket);
    addPendingConnection(socket);
    emit newConnection();
}

void TConnectionGuard::Watch(QTcpSocket* socket)
{
    Open_.insert(socket);
    const auto forget = [this, socket] { Open_.remove(socket); };
    connect(socket, &QAbstractSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
    // The read buffer holds at most a head and a little more: the head's
    // limit is met before a client can fill memory.
    socket->setReadBufferSize(Limits_.MaxHeadBytes + 16 * 1024);

    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(Limits_.IdleMs);
    connect(idle, &QTimer::timeout, socket, [this, socket] {
        ++IdleClosed_;
        socket->abort();
    });
    idle->start();
    connect(socket, &QIODevice::bytesWritten, idle, qOverload<>(&QTimer::start));

    // Connected before the server takes the socket, so this sees each byte
    // before the HTTP parser reads it.
    auto counter = std::make_shared<THeadCounter>();
    connect(socket, &QIODevice::readyRead, this, [this, socket, idle, counter] {
        if (!socket->isOpen())
            return;
        idle->start();
        const QByteArray fresh = socket->peek(socket->bytesAvailable());
        if (counter->Take(fresh, Limits_.MaxHeadBytes))
            return;
        ++HeadTooLong_;
        // The parser must not see these bytes: its slot, later on the same
        // signal, is cut off first.
        disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
        socket->abort();
    });
}
