/*
 * Provides MQTT test fixtures: a real mosquitto process started from generated configuration, a
 * libmosquitto subscriber that records what it receives, a listening socket that never accepts,
 * and an in-process fake broker thread that speaks just enough MQTT to misbehave in a chosen way.
 * TestBroker::start writes the configuration once, plus a password file or certificates made by
 * command-line tools, then launches mosquitto and polls both ports until they accept.
 * TestSubscriber's callbacks run on libmosquitto's thread and share atomic counters and a
 * mutex-guarded message list with the test thread, which waits on them with QTest::qWaitFor.
 * FakeBroker serves one client at a time on its own thread and is woken for shutdown through a
 * pipe whose read end every poll also watches.
 */
#include "Broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// start checks that this fixed path exists before picking ports or writing files, so a missing
// package fails with a readable error_.
const QString kMosquitto = QStringLiteral("/usr/sbin/mosquitto");
// Bounds waitForStarted and the listen-polling loop in startOnce separately, so one start can take
// up to twice this.
constexpr int kStartTimeoutMs = 10000;

// A TCP socket on 127.0.0.1 at port (0: any free one); -1 on failure.
int BoundSocket(quint16 port)
{
    // SOCK_CLOEXEC keeps the descriptor out of mosquitto, openssl and the other children that
    // QProcess executes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel picks a free ephemeral port, which PortOf reads back.
    address.sin_port = htons(port);
    // Only bound, not listening: FreePort needs the number, and SilentPort and FakeBroker call
    // listen themselves.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the port the kernel gave the socket, converted to host order; returns 0 when getsockname
// fails, which every caller treats as no port.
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
    // A blocking connect probe: true only when a socket is in listen on the port; a refused
    // connection gives false, and the probe is closed at once either way.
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

// The function-local static runs mosquitto_lib_init once per process, even when several
// TestSubscribers are built; each constructor calls this before mosquitto_new.
void UseLibrary()
{
    // Never cleaned up: the publisher's library may still be in use at exit.
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
}

} // namespace

// The number is released again when fd closes, so another program can take it before mosquitto
// binds it; start's retry loop covers that case. Returns 0 when no socket could be bound.
quint16 FreePort()
{
    const int fd = BoundSocket(0);
    if (fd < 0)
        return 0;
    const quint16 port = PortOf(fd);
    ::close(fd);
    return port;
}

// A run counts as failed on a 30 s time-out, a crash or a non-zero exit code. error may be null;
// when set it gets the command line, the merged stdout and stderr, then QProcess's error string.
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
    // Merged channels, so the readAll calls in startOnce's failure messages carry mosquitto's log
    // from both streams.
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

TestBroker::~TestBroker()
{
    // Kills at once rather than calling stop(), so no persistence file is awaited; dir_, destroyed
    // after process_, then removes the folder.
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString TestBroker::caFile() const
{
    // This file exists only after a Tls broker has started; for the other kinds the path names
    // nothing.
    return dir_.filePath(QStringLiteral("ca.crt"));
}

QString TestBroker::otherCaFile() const
{
    return dir_.filePath(QStringLiteral("other-ca.crt"));
}

bool TestBroker::start()
{
    // mosquitto is always started by this absolute path, not through PATH.
    if (!QFile::exists(kMosquitto)) {
        error_ = kMosquitto + QStringLiteral(" is missing: install the test packages (scripts/deps.sh test)");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return false;
    }
    // After the first success the ports and files stay fixed, so a restart reuses the same ports
    // and the same persistence database in dir_. A restart is not retried: if another program took
    // a port meanwhile, start fails.
    if (filesWritten_)
        return startOnce();
    // Another program may take a port between picking and listening: pick again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Anonymous uses one listener for both roles; the other kinds need a second, distinct port
        // for the plain anonymous listener.
        port_ = FreePort();
        plainPort_ = kind_ == Kind::Anonymous ? port_ : FreePort();
        // FreePort can hand out the same number twice because the first was released: for a
        // Password broker, two equal ports discard this attempt with "no free port".
        if (!port_ || !plainPort_ || (kind_ != Kind::Anonymous && port_ == plainPort_)) {
            error_ = QStringLiteral("no free port");
            continue;
        }
        // A tool or file error from writeFiles is not retried: it returns at once with whatever
        // error_ it set.
        if (!writeFiles())
            return false;
        // If mosquitto ended or never listened, the next attempt rewrites the configuration with
        // new ports; certificates are kept, since makeCertificates skips when server.crt exists.
        if (startOnce()) {
            filesWritten_ = true;
            return true;
        }
    }
    // After three failed attempts error_ holds the reason of the last one.
    return false;
}

bool TestBroker::startOnce()
{
    // The same QProcess is reused for every start, which needs it to be in the NotRunning state
    // here.
    process_.start(kMosquitto, {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
    // This fails only when the program cannot be executed at all; a bad configuration shows up in
    // the loop below as an early exit.
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        error_ = process_.errorString();
        return false;
    }
    // Exit is checked before the ports each round, so a broker that quits on a bad configuration
    // or a taken port is reported with its own log instead of waiting out the deadline.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning()) {
            error_ = QStringLiteral("mosquitto ended: ") + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
        // Both ports must accept; for Anonymous the same port is probed twice.
        if (Listens(port_) && Listens(plainPort_))
            return true;
        // qWait keeps the Qt event loop running between probes, about a thousand probes at most
        // before the deadline.
        QTest::qWait(10);
    }
    error_ = QStringLiteral("mosquitto does not listen: ") + QString::fromLocal8Bit(process_.readAll());
    // A started broker that never listened is killed so the retry can start the QProcess again.
    process_.kill();
    process_.waitForFinished(5000);
    return false;
}

bool TestBroker::stop()
{
    // Stopping a broker that is not running counts as success.
    if (!isRunning())
        return true;
    // On Unix terminate sends SIGTERM.
    process_.terminate();
    // It writes its persistence file first, forced to disk: slow while the disk is busy.
    if (process_.waitForFinished(30000))
        return true;
    // After 30 s without an exit it is killed; false tells the test that stop was not clean,
    // although the process is gone by then.
    process_.kill();
    process_.waitForFinished(5000);
    return false;
}

// The order of lines matters: with per_listener_settings true, the settings after each listener
// line apply to that listener, so the first listener gets the kind's login or TLS settings and the
// second gets only allow_anonymous.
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
    // port_ is the first listener, the one the publisher under test connects to.
    conf << QStringLiteral("listener %1 127.0.0.1").arg(port_);
    switch (kind_) {
    case Kind::Anonymous:
        conf << QStringLiteral("allow_anonymous true");
        break;
    case Kind::Password: {
        const QString passwords = dir_.filePath(QStringLiteral("passwords"));
        // Removed first so each start writes the file fresh, with only kUser in it.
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
    // Only Password and Tls brokers have a distinct plainPort_; an Anonymous broker's single
    // listener already allows anonymous clients.
    if (plainPort_ != port_)
        conf << QStringLiteral("listener %1 127.0.0.1").arg(plainPort_) << QStringLiteral("allow_anonymous true");

    QFile file(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = file.errorString();
        return false;
    }
    // Lines joined with newlines, the last one ending with a newline too; the QFile closes the
    // file when it goes out of scope.
    file.write((conf.join(u'\n') + u'\n').toUtf8());
    return true;
}

bool TestBroker::makeCertificates()
{
    // Once server.crt exists the whole set is reused, so restarts and retries keep one authority
    // and caFile stays valid for clients already configured with it.
    if (QFile::exists(dir_.filePath(QStringLiteral("server.crt"))))
        return true;
    const QString openssl = QStringLiteral("openssl");
    // Key options shared by every request: a P-256 EC key, written unencrypted (-nodes) so
    // mosquitto can read it without a passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const auto path = [this](const char* name) { return dir_.filePath(QString::fromLatin1(name)); };
    // A self-signed authority certificate (req -x509) and its key, valid for two days, with the
    // given common name.
    const auto makeCa = [&](const char* key, const char* certificate, const char* name) {
        return RunTool(openssl,
                       QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                           QStringList{QStringLiteral("-keyout"), path(key), QStringLiteral("-out"), path(certificate),
                                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                       QStringLiteral("/CN=") + QString::fromLatin1(name)},
                       &error_);
    };
    // The second authority signs nothing; otherCaFile hands it out as a trust anchor that does not
    // match the server.
    if (!makeCa("ca.key", "ca.crt", "Quintara test authority") ||
        !makeCa("other-ca.key", "other-ca.crt", "Another test authority"))
        return false;

    QFile extensions(path("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extensions.close();
    // Two openssl steps: a new key plus a signing request, then the request signed with ca.key;
    // -CAcreateserial writes the serial file the signing needs.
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
    // The library is initialised before the first mosquitto_new of the process.
    UseLibrary();
    const QByteArray id = persistentId.toUtf8();
    // An empty id lets libmosquitto choose one with a clean session; a given id asks for a kept
    // session (clean_session false). this becomes the self pointer every callback below receives.
    client_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), id.isEmpty(), this);
    mosquitto_message_callback_set(client_, &TestSubscriber::onMessage);
    mosquitto_subscribe_callback_set(client_, &TestSubscriber::onSubscribe);
    mosquitto_publish_callback_set(client_, &TestSubscriber::onPublish);
    // A fixed one-second reconnect delay without exponential backoff, so the loop thread
    // reconnects soon after a broker restart.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
}

TestSubscriber::~TestSubscriber()
{
    // Disconnecting first lets the loop thread finish, so loop_stop without force returns; the
    // client is destroyed in every case.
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
    // 30 s keep-alive.
    if (mosquitto_connect(client_, "127.0.0.1", port_, 30) != MOSQ_ERR_SUCCESS)
        return false;
    // loop_start begins libmosquitto's network thread, on which all callbacks run from now on. If
    // it fails, connected_ stays false and the next call connects again.
    connected_ = mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
    return connected_;
}

bool TestSubscriber::subscribe(const QString& pattern)
{
    if (!connect())
        return false;
    // Snapshot of the SUBACK count: success means at least one more acknowledgement arrived within
    // 10 s, while qWaitFor keeps the Qt event loop running.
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
    // QoS 1, not retained: onPublish fires when the broker's PUBACK arrives, which is what the
    // wait below counts.
    if (mosquitto_publish(client_, nullptr, name.constData(), int(payload.size()), payload.constData(), 1, false) !=
        MOSQ_ERR_SUCCESS)
        return false;
    return QTest::qWaitFor([&] { return published_ > before; }, 10000);
}

QList<TestSubscriber::Message> TestSubscriber::messages() const
{
    // Returns a copy made under the lock, so callers iterate a snapshot while onMessage keeps
    // appending.
    std::lock_guard lock(mutex_);
    return messages_;
}

QList<QByteArray> TestSubscriber::payloads(const QString& topic) const
{
    QList<QByteArray> result;
    // Exact topic comparison; a wildcard pattern matches nothing here.
    for (const Message& message : messages())
        if (message.topic == topic)
            result << message.payload;
    return result;
}

// Runs on libmosquitto's thread. QByteArray(pointer, length) copies the payload, so nothing refers
// to the library's message after the callback returns.
void TestSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* subscriber = static_cast<TestSubscriber*>(self);
    std::lock_guard lock(subscriber->mutex_);
    subscriber->messages_.append({QString::fromUtf8(message->topic),
                                  QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                                  message->retain, message->qos, std::chrono::steady_clock::now()});
}

void TestSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*)
{
    // Counts SUBACKs; the granted QoS values are not checked.
    ++static_cast<TestSubscriber*>(self)->subscribed_;
}

void TestSubscriber::onPublish(mosquitto*, void* self, int)
{
    // Counts acknowledged publishes, read by publish() on the test thread.
    ++static_cast<TestSubscriber*>(self)->published_;
}

// ---- SilentPort ----

SilentPort::SilentPort() : socket_(BoundSocket(0))
{
    // Listens with a backlog of 8 and never accepts; port_ stays 0 when the socket or listen
    // failed.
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
    // poll with time-out 0 only looks and never waits.
    return socket_ >= 0 && ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN);
}

// ---- FakeBroker ----

namespace {

// Waits until fd is ready for events or stop is readable; false on stop,
// time-out or error.
bool WaitFor(int fd, short events, int stop, int timeoutMs)
{
    // stop is the read end of the wake pipe: the FakeBroker destructor writes a byte to it so any
    // wait in progress ends at once.
    pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    // A readable stop counts as stop even when fd is ready too. POLLHUP and POLLERR count as ready
    // so the caller's recv or send sees the end or the error and fails.
    return ready > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (events | POLLHUP | POLLERR));
}

// Reads exactly size bytes; false on end, error or stop.
bool ReadAll(int fd, char* data, size_t size, int stop)
{
    // Loops over short reads; each wait for more data may last up to 30 s.
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, stop, 30000))
            return false;
        const ssize_t got = ::recv(fd, data, size, 0);
        // 0 means the peer closed the connection, negative a receive error.
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

bool SendAll(int fd, const char* data, size_t size, int stop)
{
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT, stop, 30000))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the test process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// One MQTT packet: its first byte and its body; false on end or a malformed length.
bool ReadPacket(int fd, int stop, quint8* command, QByteArray* body)
{
    // Fixed header: the command byte, then the remaining length in 7-bit groups, least significant
    // first, bit 128 meaning another byte follows. E.g. bytes C8 01 give 72 + (1 << 7) = 200.
    char byte = 0;
    if (!ReadAll(fd, &byte, 1, stop))
        return false;
    *command = quint8(byte);
    quint32 length = 0;
    for (int shift = 0;; shift += 7) {
        // Shift 28 would mean a fifth length byte; MQTT allows at most four, so such a packet is
        // rejected.
        if (shift > 21 || !ReadAll(fd, &byte, 1, stop))
            return false;
        length |= quint32(quint8(byte) & 127) << shift;
        if (!(quint8(byte) & 128))
            break;
    }
    // Sized to the announced length before reading, up to about 256 MB with four length bytes.
    body->resize(qsizetype(length));
    return ReadAll(fd, body->data(), length, stop);
}

} // namespace

// On any failure port_ stays 0 and no thread starts; tests check port() before using the fake.
FakeBroker::FakeBroker(Kind kind) : kind_(kind), listener_(BoundSocket(0))
{
    if (listener_ < 0 || ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    port_ = PortOf(listener_);
    thread_ = std::thread(&FakeBroker::run, this);
}

FakeBroker::~FakeBroker()
{
    // stopping_ is set before the wake byte, so a loop that sees the byte or checks the flag ends;
    // the pipe also ends every WaitFor in progress with false.
    stopping_ = true;
    if (wake_[1] >= 0)
        (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    // Closed only after join, so the thread never polls a descriptor that is already closed.
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

// Each accessor returns a copy taken under mutex_, since run's thread keeps appending.
std::vector<std::chrono::steady_clock::time_point> FakeBroker::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<int> FakeBroker::publishes() const
{
    std::lock_guard lock(mutex_);
    return publishes_;
}

std::vector<QList<QByteArray>> FakeBroker::readings() const
{
    std::lock_guard lock(mutex_);
    return readings_;
}

qint64 FakeBroker::oversizedTaken() const
{
    std::lock_guard lock(mutex_);
    return oversizedTaken_;
}

// One client at a time: the next accept happens only after serve returns. The three vectors grow
// together per connection, so index i in each refers to connection i, and serve updates their
// back().
void FakeBroker::run()
{
    while (!stopping_) {
        // Waits forever for a client; a wake byte or poll error ends the thread.
        if (!WaitFor(listener_, POLLIN, wake_[0], -1))
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is ignored and the loop waits again.
        if (client < 0)
            continue;
        {
            std::lock_guard lock(mutex_);
            connections_.push_back(std::chrono::steady_clock::now());
            publishes_.push_back(0);
            readings_.emplace_back();
        }
        serve(client);
        ::close(client);
    }
}

void FakeBroker::serve(int client)
{
    quint8 command = 0;
    QByteArray body;
    // The first packet must be of type CONNECT; anything else closes the connection without
    // CONNACK. Its contents are not checked.
    if (!ReadPacket(client, wake_[0], &command, &body) || (command & 0xF0) != 0x10)
        return; // no CONNECT
    // CONNACK: type 2, remaining length 2, no session present, return code 0 (accepted).
    static const char connack[] = {0x20, 0x02, 0x00, 0x00};
    if (!SendAll(client, connack, sizeof connack, wake_[0]))
        return;
    switch (kind_) {
    // Returning makes run close the socket right after CONNACK.
    case Kind::DropsAtOnce:
        return;
    case Kind::SendsGarbage: {
        static const char garbage[] = "\xFF\xFF\xFF\xFF\xFF\xFF this is no MQTT packet";
        // The send result is ignored; the connection then falls through to the reading loop below.
        SendAll(client, garbage, sizeof garbage - 1, wake_[0]);
        break; // then read until the client goes
    }
    case Kind::SendsOversized: {
        // PUBLISH, QoS 0, its remaining length in four bytes, then the body
        // in pieces with a pause between them, as it comes over a network.
        char header[5] = {0x30};
        quint32 length = quint32(kOversizedBytes);
        for (int i = 1; i <= 4; ++i) {
            header[i] = char((length & 127) | (i < 4 ? 128 : 0));
            length >>= 7;
        }
        if (!SendAll(client, header, sizeof header, wake_[0]))
            return;
        // The body is 64 KiB pieces of 'x'; only its size matters, never its content.
        const QByteArray piece(64 * 1024, 'x');
        qint64 sent = 0;
        while (sent < kOversizedBytes && !stopping_) {
            // The kernel takes some megabytes in its buffers even from a
            // client that reads nothing; what is sent past them was read.
            const ssize_t n = ::send(client, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A stop byte, a time-out or a poll error ends the sending; a hang-up counts as
                // ready and ends it at the next send.
                if (!WaitFor(client, POLLOUT, wake_[0], 30000))
                    break;
            } else {
                break; // the client closed the connection
            }
        }
        std::lock_guard lock(mutex_);
        // Only the first connection's count is kept; later connections never overwrite it.
        if (oversizedTaken_ < 0)
            oversizedTaken_ = sent;
        return;
    }
    // Falls through to the loop below, which reads PUBLISH packets and never sends a PUBACK.
    case Kind::NeverAcknowledges:
        break;
    }
    // Reads what the client sends until it goes, counting its messages;
    // pings are answered.
    while (ReadPacket(client, wake_[0], &command, &body)) {
        // PUBLISH is type 3; its QoS sits in bits 1–2 of the command byte.
        if ((command & 0xF0) == 0x30) {
            // The topic's length and text, the packet id above QoS 0, the payload.
            const int topicLength = body.size() >= 2 ? (quint8(body[0]) << 8 | quint8(body[1])) : 0;
            const QByteArray topic = body.mid(2, topicLength);
            const int payloadAt = 2 + topicLength + ((command >> 1) & 3 ? 2 : 0);
            std::lock_guard lock(mutex_);
            // Every PUBLISH counts, whatever its topic or QoS.
            ++publishes_.back();
            if (topic.endsWith("/reading"))
                readings_.back() << body.mid(payloadAt);
        } else if ((command & 0xF0) == 0xC0) {
            // PINGREQ (0xC0) is answered with PINGRESP (0xD0, length 0).
            static const char pingresp[] = {char(0xD0), 0x00};
            if (!SendAll(client, pingresp, sizeof pingresp, wake_[0]))
                return;
        } else if ((command & 0xF0) == 0xE0) {
            // Any other packet type, SUBSCRIBE for one, is read and ignored.
            return; // DISCONNECT
        }
    }
}

// Reads the Linux /proc file; e.g. "VmRSS:   5120 kB" gives 5120 × 1024 = 5242880. A missing file
// or line gives 0.
qint64 ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}
