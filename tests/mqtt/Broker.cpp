#include "Broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kMosquitto = QStringLiteral("/usr/sbin/mosquitto");
constexpr int kStartTimeoutMs = 10000;

// A TCP socket on 127.0.0.1 at port (0: any free one); -1 on failure.
int BoundSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Something accepts connections on the port.
bool Listens(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool listens = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

void UseLibrary()
{
    // Never cleaned up: the publisher's library may still be in use at exit.
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
}

} // namespace

quint16 FreePort()
{
    const int fd = BoundSocket(0);
    if (fd < 0)
        return 0;
    const quint16 port = PortOf(fd);
    ::close(fd);
    return port;
}

bool RunTool(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok && error)
        *error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
                 QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return ok;
}

// ---- TestBroker ----

TestBroker::TestBroker(Kind kind) : kind_(kind)
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

TestBroker::~TestBroker()
{
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString TestBroker::caFile() const
{
    return dir_.filePath(QStringLiteral("ca.crt"));
}

QString TestBroker::otherCaFile() const
{
    return dir_.filePath(QStringLiteral("other-ca.crt"));
}

bool TestBroker::start()
{
    if (!QFile::exists(kMosquitto)) {
        error_ = kMosquitto + QStringLiteral(" is missing: install the test packages (scripts/deps.sh test)");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return false;
    }
    if (filesWritten_)
        return startOnce();
    // Another program may take a port between picking and listening: pick again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreePort();
        plainPort_ = kind_ == Kind::Anonymous ? port_ : FreePort();
        if (!port_ || !plainPort_ || (kind_ != Kind::Anonymous && port_ == plainPort_)) {
            error_ = QStringLiteral("no free port");
            continue;
        }
        if (!writeFiles())
            return false;
        if (startOnce()) {
            filesWritten_ = true;
            return true;
        }
    }
    return false;
}

bool TestBroker::startOnce()
{
    process_.start(kMosquitto, {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        error_ = process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning()) {
            error_ = QStringLiteral("mosquitto ended: ") + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
        if (Listens(port_) && Listens(plainPort_))
            return true;
        QTest::qWait(10);
    }
    error_ = QStringLiteral("mosquitto does not listen: ") + QString::fromLocal8Bit(process_.readAll());
    process_.kill();
    process_.waitForFinished(5000);
    return false;
}

bool TestBroker::stop()
{
    if (!isRunning())
        return true;
    process_.terminate();
    if (process_.waitForFinished(10000))
        return true;
    process_.kill();
    process_.waitForFinished(5000);
    return false;
}

bool TestBroker::writeFiles()
{
    const QString dir = dir_.path();
    QStringList conf{
        QStringLiteral("persistence true"),
        QStringLiteral("persistence_location %1/").arg(dir),
        QStringLiteral("per_listener_settings true"),
    };
    // As root mosquitto would change to its own user, who cannot read this folder.
    if (::geteuid() == 0)
        conf << QStringLiteral("user root");
    conf << QStringLiteral("listener %1 127.0.0.1").arg(port_);
    switch (kind_) {
    case Kind::Anonymous:
        conf << QStringLiteral("allow_anonymous true");
        break;
    case Kind::Password: {
        const QString passwords = dir_.filePath(QStringLiteral("passwords"));
        QFile::remove(passwords);
        if (!RunTool(QStringLiteral("mosquitto_passwd"),
                     {QStringLiteral("-c"), QStringLiteral("-b"), passwords, QString::fromLatin1(kUser),
                      QString::fromLatin1(kPassword)},
                     &error_))
            return false;
        conf << QStringLiteral("allow_anonymous false") << QStringLiteral("password_file ") + passwords;
        break;
    }
    case Kind::Tls:
        if (!makeCertificates())
            return false;
        conf << QStringLiteral("allow_anonymous true")
             << QStringLiteral("certfile ") + dir_.filePath(QStringLiteral("server.crt"))
             << QStringLiteral("keyfile ") + dir_.filePath(QStringLiteral("server.key"));
        break;
    }
    if (plainPort_ != port_)
        conf << QStringLiteral("listener %1 127.0.0.1").arg(plainPort_) << QStringLiteral("allow_anonymous true");

    QFile file(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = file.errorString();
        return false;
    }
    file.write((conf.join(u'\n') + u'\n').toUtf8());
    return true;
}

bool TestBroker::makeCertificates()
{
    if (QFile::exists(dir_.filePath(QStringLiteral("server.crt"))))
        return true;
    const QString openssl = QStringLiteral("openssl");
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const auto path = [this](const char* name) { return dir_.filePath(QString::fromLatin1(name)); };
    const auto makeCa = [&](const char* key, const char* certificate, const char* name) {
        return RunTool(openssl,
                       QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                           QStringList{QStringLiteral("-keyout"), path(key), QStringLiteral("-out"), path(certificate),
                                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                       QStringLiteral("/CN=") + QString::fromLatin1(name)},
                       &error_);
    };
    if (!makeCa("ca.key", "ca.crt", "Quintara test authority") ||
        !makeCa("other-ca.key", "other-ca.crt", "Another test authority"))
        return false;

    QFile extensions(path("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extensions.close();
    return RunTool(openssl,
                   QStringList{QStringLiteral("req")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"),
                                   path("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                   &error_) &&
           RunTool(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                    QStringLiteral("-CA"), path("ca.crt"), QStringLiteral("-CAkey"), path("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path("server.crt"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), path("server.ext")},
                   &error_);
}

// ---- TestSubscriber ----

TestSubscriber::TestSubscriber(quint16 port, const QString& persistentId) : port_(port)
{
    UseLibrary();
    const QByteArray id = persistentId.toUtf8();
    client_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), id.isEmpty(), this);
    mosquitto_message_callback_set(client_, &TestSubscriber::onMessage);
    mosquitto_subscribe_callback_set(client_, &TestSubscriber::onSubscribe);
    mosquitto_publish_callback_set(client_, &TestSubscriber::onPublish);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
}

TestSubscriber::~TestSubscriber()
{
    if (connected_) {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
    }
    mosquitto_destroy(client_);
}

bool TestSubscriber::connect()
{
    if (connected_)
        return true;
    if (mosquitto_connect(client_, "127.0.0.1", port_, 30) != MOSQ_ERR_SUCCESS)
        return false;
    connected_ = mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
    return connected_;
}

bool TestSubscriber::subscribe(const QString& pattern)
{
    if (!connect())
        return false;
    const int before = subscribed_;
    const QByteArray topic = pattern.toUtf8();
    if (mosquitto_subscribe(client_, nullptr, topic.constData(), 1) != MOSQ_ERR_SUCCESS)
        return false;
    return QTest::qWaitFor([&] { return subscribed_ > before; }, 10000);
}

bool TestSubscriber::publish(const QString& topic, const QByteArray& payload)
{
    if (!connect())
        return false;
    const int before = published_;
    const QByteArray name = topic.toUtf8();
    if (mosquitto_publish(client_, nullptr, name.constData(), int(payload.size()), payload.constData(), 1, false) !=
        MOSQ_ERR_SUCCESS)
        return false;
    return QTest::qWaitFor([&] { return published_ > before; }, 10000);
}

QList<TestSubscriber::Message> TestSubscriber::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

QList<QByteArray> TestSubscriber::payloads(const QString& topic) const
{
    QList<QByteArray> result;
    for (const Message& message : messages())
        if (message.topic == topic)
            result << message.payload;
    return result;
}

void TestSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* subscriber = static_cast<TestSubscriber*>(self);
    std::lock_guard lock(subscriber->mutex_);
    subscriber->messages_.append({QString::fromUtf8(message->topic),
                                  QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                                  message->retain});
}

void TestSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*)
{
    ++static_cast<TestSubscriber*>(self)->subscribed_;
}

void TestSubscriber::onPublish(mosquitto*, void* self, int)
{
    ++static_cast<TestSubscriber*>(self)->published_;
}

// ---- SilentPort ----

SilentPort::SilentPort() : socket_(BoundSocket(0))
{
    if (socket_ >= 0 && ::listen(socket_, 8) == 0)
        port_ = PortOf(socket_);
}

SilentPort::~SilentPort()
{
    if (socket_ >= 0)
        ::close(socket_);
}

bool SilentPort::called() const
{
    // A connection waiting in the backlog makes the listening socket readable.
    pollfd waiting{socket_, POLLIN, 0};
    return socket_ >= 0 && ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN);
}
