#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

struct mosquitto;

// A port of 127.0.0.1 that nothing listens on at the moment it is picked.
quint16 FreePort();

// Runs a command-line tool to its end; false, with its output in error, when
// it failed.
bool RunTool(const QString& program, const QStringList& arguments, QString* error);

// A mosquitto broker of the test's own on 127.0.0.1, with its configuration,
// database and certificates in a temporary folder. It keeps its ports across
// a stop and a start, and its database too (persistence on): a subscriber with
// a persistent session gets what was published while it was away.
class TestBroker {
public:
    enum class Kind {
        Anonymous, // anyone may connect
        Password,  // only kUser with kPassword (a password file made by mosquitto_passwd)
        Tls,       // TLS on port(), with a certificate signed by caFile()
    };
    static constexpr const char* kUser = "reader";
    static constexpr const char* kPassword = "s3cret";

    explicit TestBroker(Kind kind = Kind::Anonymous);
    ~TestBroker();
    TestBroker(const TestBroker&) = delete;
    TestBroker& operator=(const TestBroker&) = delete;

    // Starts the broker and waits until it listens; the first start picks the
    // ports and writes the files. False, with error() telling why, on failure.
    [[nodiscard]] bool start();
    // Ends the broker as a service stop does (SIGTERM) and waits for its end.
    [[nodiscard]] bool stop();
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    // The port the publisher connects to (TLS for Kind::Tls).
    quint16 port() const { return port_; }
    // A plain port without login, for the tests' subscribers.
    quint16 plainPort() const { return plainPort_; }
    // The authority that signed the broker's certificate, and one that did not.
    QString caFile() const;
    QString otherCaFile() const;
    QString error() const { return error_; }

private:
    bool writeFiles();
    bool makeCertificates();
    bool startOnce();

    const Kind kind_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    quint16 plainPort_ = 0;
    bool filesWritten_ = false;
    QString error_;
};

// A libmosquitto client on a broker's plain port that records every message
// it gets, on libmosquitto's own thread.
class TestSubscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
        int qos = 0;
        // When it came, for the tests that tell how long delivery took.
        std::chrono::steady_clock::time_point at;
    };

    // With persistentId the broker keeps its session (and subscriptions)
    // while it is away and across a restart of the broker.
    explicit TestSubscriber(quint16 port, const QString& persistentId = {});
    ~TestSubscriber();
    TestSubscriber(const TestSubscriber&) = delete;
    TestSubscriber& operator=(const TestSubscriber&) = delete;

    // Connects when not connected yet and subscribes with QoS 1; false when
    // the broker did not acknowledge in time.
    [[nodiscard]] bool subscribe(const QString& pattern);
    // Publishes with QoS 1 and waits until the broker has it.
    [[nodiscard]] bool publish(const QString& topic, const QByteArray& payload);

    QList<Message> messages() const;
    // The payloads that came on topic, in order.
    QList<QByteArray> payloads(const QString& topic) const;

private:
    static void onMessage(mosquitto* client, void* self, const struct mosquitto_message* message);
    static void onSubscribe(mosquitto* client, void* self, int mid, int count, const int* granted);
    static void onPublish(mosquitto* client, void* self, int mid);
    bool connect();

    const quint16 port_;
    mosquitto* client_ = nullptr;
    bool connected_ = false;
    std::atomic<int> subscribed_ = 0;
    std::atomic<int> published_ = 0;
    mutable std::mutex mutex_;
    QList<Message> messages_;
};

// A port that takes connections into its backlog and never answers: a broker
// that has hung.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    quint16 port() const { return port_; }
    // Someone has connected: a connection waits in the backlog.
    bool called() const;

private:
    int socket_ = -1;
    quint16 port_ = 0;
};

// A broker that misbehaves, written here rather than configured, since no
// broker does these on purpose: it accepts every connection (CONNACK), then
// does what its kind says, one connection at a time. It answers pings, so a
// client's keep-alive never ends a connection.
class FakeBroker {
public:
    enum class Kind {
        NeverAcknowledges, // reads every message and acknowledges none
        DropsAtOnce,       // closes the connection right after accepting it
        SendsGarbage,      // sends bytes that are no MQTT packet
        SendsOversized,    // announces a 200 MB packet and sends it as a network would, piece by piece
    };
    static constexpr qint64 kOversizedBytes = 200 * 1024 * 1024;

    explicit FakeBroker(Kind kind);
    ~FakeBroker();
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;

    quint16 port() const { return port_; }
    // When each connection was accepted, from the first.
    std::vector<std::chrono::steady_clock::time_point> connections() const;
    // The PUBLISH packets each connection brought.
    std::vector<int> publishes() const;
    // The payloads of the messages on a ".../reading" topic, per connection.
    std::vector<QList<QByteArray>> readings() const;
    // The bytes of the oversized packet the client's side took before it
    // closed the connection; -1 while it has not closed it.
    qint64 oversizedTaken() const;

private:
    void run();
    void serve(int client);

    const Kind kind_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> connections_;
    std::vector<int> publishes_;
    std::vector<QList<QByteArray>> readings_;
    qint64 oversizedTaken_ = -1;
};

// The resident memory of this process (VmRSS), in bytes; 0 when unknown.
qint64 ResidentBytes();
