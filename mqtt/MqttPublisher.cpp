#include "mqtt/MqttPublisher.h"

#include "core/Clock.h"
#include "link/BathLink.h"
#include "mqtt/MqttMessage.h"

#include <QFileInfo>
#include <QMetaObject>

#include <mosquitto.h>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kKeepAliveSeconds = 30;
// How long one turn of the network loop may wait for the socket: the longest
// the thread takes to notice a new bath or a stop.
constexpr int kLoopSliceMs = 100;
// Readings handed to libmosquitto and not yet acknowledged; the rest wait in
// the publisher's own queue, where the bound applies.
constexpr int kInFlightWindow = 20;
// What stopping waits for at most: the queued readings, then "offline", then the goodbye.
constexpr milliseconds kStopDrainTime{1000};
constexpr milliseconds kStopOfflineTime{1000};
constexpr milliseconds kStopDisconnectTime{500};

// Twice the keep-alive: a connection that lives has answered by then.
constexpr std::chrono::seconds kAckStallTime{2 * kKeepAliveSeconds};
// A connection the broker dropped sooner than this after taking it counts as
// a failed attempt: the pause before the next one keeps growing.
constexpr std::chrono::seconds kSteadySession{10};

// A publisher is sent only the broker's answers: the connection's
// acknowledgement, one of a few bytes for each message, one for each ping.
// libmosquitto takes whatever a broker sends into memory, a packet of up to
// 256 MB at once, and offers no limit of its own; so the connection ends
// once the broker has sent more than its answers could be, with room for
// a TLS handshake and the records around each answer.
constexpr quint64 kReceiveAllowance = 64 * 1024;
constexpr quint64 kReceivePerMessage = 64;

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");

// What the kernel has received on a TCP socket so far; nothing when it cannot tell.
std::optional<quint64> BytesReceived(int socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (socket < 0 || ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return info.tcpi_bytes_received;
}

// libmosquitto's global state, set up once for the process and cleaned up at its end.
void UseLibrary()
{
    static const struct Library {
        Library() { mosquitto_lib_init(); }
        ~Library() { mosquitto_lib_cleanup(); }
    } library;
}

// libmosquitto's reason for a result; error is the errno that came with it.
QString FailureText(int rc, int error)
{
    if (rc == MOSQ_ERR_ERRNO)
        return qt_error_string(error);
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// libmosquitto holds a QoS 1 message after mosquitto_publish returned rc:
// only these results refuse it before it is queued.
bool Taken(int rc)
{
    switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_OVERSIZE_PACKET:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_NOT_SUPPORTED:
        return false;
    default:
        return true;
    }
}

QByteArray Topic(const QString& prefix, const QString& bath, const char* leaf)
{
    return (prefix + u'/' + bath + u'/').toUtf8() + leaf;
}

} // namespace

// The network side: libmosquitto's client, driven by a thread of its own, and
// the queue it shares with the GUI thread. The thread runs libmosquitto's
// loop itself rather than mosquitto_loop_start's: that one gives up for good
// after a TLS or name-lookup failure and tells nothing of an attempt that
// fails before the broker answers, while this one tries again after every
// failure and knows why it failed. Everything below "guarded by mutex"
// is touched under mutex only; the client itself is used by the network
// thread, except mosquitto_publish, which the GUI thread calls too (under mutex,
// so the readings keep their order).
struct TMqttPublisher::Network {
    struct Message {
        QByteArray topic;
        QByteArray payload;
        // An alarm event rather than a reading: dropped last.
        bool event = false;
    };

    Network(TMqttPublisher* owner, const TMqttSettings& settings);
    ~Network();

    // ---- GUI thread ----
    void Enqueue(Message message);
    void Stop();

    // ---- Network thread ----
    void Run();
    // Makes the client as new, with the callbacks: whatever libmosquitto held
    // for the connection before (messages, a packet half read) is gone.
    void ResetClient();
    // One connection, from the attempt to its end; true when it was steady:
    // the broker acknowledged what it was sent and kept the connection for
    // kSteadySession at least.
    bool Session(const QString& bath);
    // Ends a session the broker does not keep as it should: the client is
    // made anew, and the readings it held are told as not delivered.
    void Abandon(const QString& reason);
    // Whether the broker has sent more than a publisher is ever sent, with
    // how much it sent.
    std::optional<quint64> ReceivedTooMuch();
    // Ends an accepted connection in good order: with stop, what is queued
    // goes first; then "offline" for bath, then the goodbye.
    void Close(const QString& bath, bool stop);
    // Runs the network loop until done() holds (checked under mutex), the
    // connection ends or time runs out; true when done() held.
    bool LoopUntil(const std::function<bool()>& done, milliseconds time);
    // Empty when TLS is set up; otherwise why not.
    QString SetUpTls();
    void Fail(const QString& reason);

    // ---- Either thread, mutex held ----
    // Hands queued messages to libmosquitto while the connection takes more.
    void PumpLocked();
    // Drops the oldest reading of the queue, or, when it holds none and
    // events may go, its oldest event; false when nothing was dropped.
    bool DropOneLocked(bool eventsMayGo);
    void PublishStatusLocked(const QString& bath, const QByteArray& status, int* mid);
    // Hands the latest alarm list to libmosquitto, when connected and no
    // older one is still unacknowledged.
    void PublishAlarmListLocked();
    // What stopping waits for before "offline": nothing queued or unacknowledged.
    bool DrainedLocked() const;
    void TellDroppedLocked();
    // The first acknowledgement of a session: the broker is reachable.
    void TellReachableLocked();

    // ---- libmosquitto's callbacks, on the network thread ----
    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnPublish(mosquitto* client, void* self, int mid);
    static void OnLog(mosquitto* client, void* self, int level, const char* text);

    // Readings that libmosquitto held when a session was abandoned.
    void TellNotDelivered(qint64 count);

    TMqttPublisher* const owner;
    const TMqttSettings settings;
    mosquitto* client = nullptr;
    std::thread thread;

    // ---- guarded by mutex ----
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Message> queue;
    qsizetype capacity = kDefaultQueueCapacity;
    // Readings dropped from a full queue and not yet told.
    qint64 dropped = 0;
    // The same of alarm events.
    qint64 droppedEvents = 0;
    // Readings and events handed to libmosquitto and not acknowledged.
    int inFlight = 0;
    // The events among them, by message id, oldest first: kept so that a
    // session that is abandoned gives them back to the queue.
    std::deque<std::pair<int, Message>> eventsInFlight;
    // After a reconnection libmosquitto sends again what was in flight when
    // the connection broke; newer readings wait until those are through.
    bool draining = false;
    // When the broker last acknowledged a message, or the connection was made.
    Clock::time_point lastAck;
    bool connected = false;
    bool stopping = false;
    // The bath to publish for; empty for none.
    QString wanted;
    // Retained messages (the status, the alarm list) not yet acknowledged, by message id.
    std::set<int> retainedMids;
    int offlineMid = -1;
    bool offlineAcked = false;
    // The latest alarm list; whether it is still to be handed over on this
    // connection; the id of the one libmosquitto holds unacknowledged, -1 for none.
    QByteArray alarmList = QByteArrayLiteral("[]");
    bool alarmListWaiting = true;
    int alarmListMid = -1;
    int attempts = 0;
    bool outageTold = false;
    // The broker was reachable once: later it is told only after an outage.
    bool everReachable = false;
    milliseconds firstDelay{1000};
    milliseconds maxDelay{30000};
    // A connection that has not been accepted by then has failed.
    milliseconds connectTimeout{10000};
    milliseconds ackStallTime{kAckStallTime};
    // ---- of the session under way ----
    QString sessionBath;
    bool sessionAccepted = false;
    Clock::time_point acceptedAt;
    // The broker acknowledged a message of this session.
    bool sessionAcked = false;
    // Messages handed to libmosquitto in this session, those it sends again
    // included: each may bring an answer.
    qint64 sessionSent = 0;
    QString refusal;   // the broker's answer when it refused the connection
    QString lost;      // why the connection ended
    QString lastError; // libmosquitto's last error line (TLS details)
};

TMqttPublisher::Network::Network(TMqttPublisher* owner_, const TMqttSettings& settings_)
    : owner(owner_), settings(settings_)
{
    UseLibrary();
    client = mosquitto_new(nullptr, true, this);
    if (!client)
        return;
    ResetClient();
    thread = std::thread(&Network::Run, this);
}

TMqttPublisher::Network::~Network()
{
    Stop();
    if (client)
        mosquitto_destroy(client);
}

void TMqttPublisher::Network::ResetClient()
{
    // The GUI thread hands libmosquitto nothing meanwhile: connected is false.
    mosquitto_reinitialise(client, nullptr, true, this);
    mosquitto_threaded_set(client, true);
    // Room for the window, the two status messages and the alarm list:
    // libmosquitto sends at once whatever it is handed, and holds nothing unsent.
    mosquitto_int_option(client, MOSQ_OPT_SEND_MAXIMUM, kInFlightWindow + 3);
    mosquitto_connect_callback_set(client, &Network::OnConnect);
    mosquitto_disconnect_callback_set(client, &Network::OnDisconnect);
    mosquitto_publish_callback_set(client, &Network::OnPublish);
    mosquitto_log_callback_set(client, &Network::OnLog);
}

void TMqttPublisher::Network::Stop()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void TMqttPublisher::Network::Enqueue(Message message)
{
    std::lock_guard lock(mutex);
    if (stopping || !client)
        return;
    bool taken = true;
    while (taken && queue.size() >= size_t(capacity)) {
        // A reading that finds the queue full of events is the one to go.
        if (!DropOneLocked(message.event)) {
            ++dropped;
            taken = false;
        }
    }
    if (taken)
        queue.push_back(std::move(message));
    PumpLocked();
    // A queue that overflows while connected is told at once.
    if (connected)
        TellDroppedLocked();
}

void TMqttPublisher::Network::PumpLocked()
{
    while (connected && !draining && inFlight < kInFlightWindow && !queue.empty()) {
        Message& message = queue.front();
        int mid = 0;
        const int rc = mosquitto_publish(client, &mid, message.topic.constData(), int(message.payload.size()),
                                         message.payload.constData(), 1, false);
        if (Taken(rc)) {
            // Even when sending failed: libmosquitto sends it again after the
            // next connection.
            ++sessionSent;
            if (inFlight++ == 0)
                lastAck = Clock::now(); // the wait for an acknowledgement begins
            if (message.event)
                eventsInFlight.emplace_back(mid, std::move(message));
        } else {
            ++(message.event ? droppedEvents : dropped); // it would never go out
        }
        queue.pop_front();
    }
}

bool TMqttPublisher::Network::DropOneLocked(bool eventsMayGo)
{
    // The oldest reading goes; an event only when no reading is left. An
    // event tells of a change once, and no later message says it again,
    // while the next reading says most of what a lost one did; and events
    // are few, so a queue of them alone is a long outage indeed.
    const auto reading = std::find_if(queue.begin(), queue.end(), [](const Message& m) { return !m.event; });
    if (reading != queue.end()) {
        queue.erase(reading);
        ++dropped;
        return true;
    }
    if (!eventsMayGo || queue.empty())
        return false;
    queue.pop_front();
    ++droppedEvents;
    return true;
}

void TMqttPublisher::Network::PublishAlarmListLocked()
{
    // An older list that libmosquitto holds goes again after a reconnection,
    // and would land after a newer one handed over now: the latest waits
    // for its acknowledgement.
    if (!connected || !alarmListWaiting || alarmListMid >= 0)
        return;
    int mid = 0;
    const QByteArray topic = Topic(settings.Prefix, sessionBath, "alarm");
    if (!Taken(mosquitto_publish(client, &mid, topic.constData(), int(alarmList.size()), alarmList.constData(), 1,
                                 true)))
        return; // still waiting: tried again at the next change or connection
    ++sessionSent;
    if (inFlight == 0 && retainedMids.empty())
        lastAck = Clock::now(); // the wait for an acknowledgement begins
    retainedMids.insert(mid);
    alarmListMid = mid;
    alarmListWaiting = false;
}

bool TMqttPublisher::Network::DrainedLocked() const
{
    return queue.empty() && inFlight == 0 && !alarmListWaiting && alarmListMid < 0;
}

void TMqttPublisher::Network::PublishStatusLocked(const QString& bath, const QByteArray& status, int* mid)
{
    int id = 0;
    const QByteArray topic = Topic(settings.Prefix, bath, "status");
    if (Taken(mosquitto_publish(client, &id, topic.constData(), int(status.size()), status.constData(), 1, true))) {
        ++sessionSent;
        retainedMids.insert(id);
        if (mid)
            *mid = id;
    }
}

void TMqttPublisher::Network::TellDroppedLocked()
{
    const qint64 count = std::exchange(dropped, 0);
    if (count > 0)
        QMetaObject::invokeMethod(owner, [owner = owner, count] { emit owner->messagesDropped(count); },
                                  Qt::QueuedConnection);
    const qint64 events = std::exchange(droppedEvents, 0);
    if (events > 0)
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, events] {
                emit owner->eventsDropped(events, tr("%1 alarm events were not published to MQTT broker %2")
                                                      .arg(events)
                                                      .arg(owner->Settings_.BrokerName()));
            },
            Qt::QueuedConnection);
}

void TMqttPublisher::Network::TellReachableLocked()
{
    if (sessionAcked)
        return;
    sessionAcked = true;
    const bool again = outageTold;
    if (everReachable && !again)
        return;
    everReachable = true;
    outageTold = false;
    QMetaObject::invokeMethod(
        owner,
        [owner = owner, again] {
            emit owner->reachable();
            emit owner->reachableChanged(true);
            if (again)
                emit owner->reachableAgain(
                    tr("MQTT broker %1 is reachable again").arg(owner->Settings_.BrokerName()));
        },
        Qt::QueuedConnection);
}

void TMqttPublisher::Network::TellNotDelivered(qint64 count)
{
    if (count <= 0)
        return;
    QMetaObject::invokeMethod(
        owner,
        [owner = owner, count] {
            emit owner->notDelivered(count, tr("%1 readings were not delivered to MQTT broker %2")
                                                .arg(count)
                                                .arg(owner->Settings_.BrokerName()));
        },
        Qt::QueuedConnection);
}

void TMqttPublisher::Network::Fail(const QString& reason)
{
    std::lock_guard lock(mutex);
    if (outageTold)
        return;
    outageTold = true;
    QMetaObject::invokeMethod(
        owner,
        [owner = owner, reason] {
            emit owner->unreachable(
                tr("MQTT broker %1 cannot be reached: %2").arg(owner->Settings_.BrokerName(), reason));
            emit owner->reachableChanged(false);
        },
        Qt::QueuedConnection);
}

void TMqttPublisher::Network::Run()
{
    std::unique_lock lock(mutex);
    // Failed attempts in a row: each doubles the pause before the next.
    int failures = 0;
    while (!stopping) {
        if (wanted.isEmpty()) {
            changed.wait(lock, [this] { return stopping || !wanted.isEmpty(); });
            continue;
        }
        const QString bath = wanted;
        lock.unlock();
        const bool steady = Session(bath);
        lock.lock();
        failures = steady ? 0 : std::min(failures + 1, 16);
        // Another bath is connected at once; the same one again after a pause
        // that grows while the broker stays away.
        if (stopping || wanted != bath)
            continue;
        const milliseconds delay = std::min(firstDelay * (1 << std::max(failures - 1, 0)), maxDelay);
        changed.wait_for(lock, delay, [this, &bath] { return stopping || wanted != bath; });
    }
}

bool TMqttPublisher::Network::Session(const QString& bath)
{
    {
        std::lock_guard lock(mutex);
        ++attempts;
        sessionBath = bath;
        sessionAccepted = false;
        sessionAcked = false;
        // What libmosquitto still holds goes out again on this connection.
        sessionSent = inFlight;
        refusal.clear();
        lost.clear();
        lastError.clear();
        offlineMid = -1;
        offlineAcked = false;
    }
    const QByteArray will = Topic(settings.Prefix, bath, "status");
    mosquitto_will_set(client, will.constData(), int(kOffline.size()), kOffline.constData(), 1, true);
    const QByteArray user = settings.User.toUtf8();
    const QByteArray password = settings.Password.toUtf8();
    mosquitto_username_pw_set(client, user.isEmpty() ? nullptr : user.constData(),
                              user.isEmpty() || password.isEmpty() ? nullptr : password.constData());
    if (settings.Tls) {
        const QString failure = SetUpTls();
        if (!failure.isEmpty()) {
            Fail(failure);
            return false;
        }
    }

    // Connecting does not wait for the broker: the loop below does.
    const QByteArray host = settings.Host.toUtf8();
    int rc = mosquitto_connect_async(client, host.constData(), settings.Port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        Fail(FailureText(rc, errno));
        return false;
    }
    Clock::time_point deadline;
    {
        std::lock_guard lock(mutex);
        deadline = Clock::now() + connectTimeout;
    }
    bool stop = false;
    for (;;) {
        bool timedOut = false;
        bool stalled = false;
        int stallSeconds = 0;
        {
            std::lock_guard lock(mutex);
            stop = stopping;
            if (stop || wanted != bath)
                break;
            timedOut = !sessionAccepted && Clock::now() > deadline;
            // A broker that took messages and never acknowledged them for
            // this long will not: libmosquitto would hold them for good.
            stalled = connected && (inFlight > 0 || !retainedMids.empty()) && Clock::now() - lastAck > ackStallTime;
            stallSeconds = int(std::chrono::duration_cast<std::chrono::seconds>(ackStallTime).count());
        }
        if (timedOut) {
            mosquitto_disconnect(client);
            Fail(qt_error_string(ETIMEDOUT));
            return false;
        }
        if (stalled) {
            Abandon(tr("nothing was acknowledged for %1 s").arg(stallSeconds));
            return false;
        }
        if (const std::optional<quint64> received = ReceivedTooMuch()) {
            Abandon(tr("it sent %1 bytes, more than a publisher is ever sent").arg(*received));
            return false;
        }
        rc = mosquitto_loop(client, kLoopSliceMs, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        const int error = errno;
        QString reason;
        {
            std::lock_guard lock(mutex);
            connected = false;
            // A broker that acknowledged something was reached: the next
            // attempt tells whether it is away. One that never did, or
            // dropped the connection soon, is tried again after a growing pause.
            if (sessionAccepted && sessionAcked)
                return Clock::now() - acceptedAt >= kSteadySession;
            reason = !refusal.isEmpty() ? refusal : !lost.isEmpty() ? lost : FailureText(rc, error);
            if (rc == MOSQ_ERR_TLS && !lastError.isEmpty())
                reason += QStringLiteral(" (") + lastError + u')';
        }
        Fail(reason);
        return false;
    }
    Close(bath, stop);
    std::lock_guard lock(mutex);
    return sessionAccepted && sessionAcked;
}

void TMqttPublisher::Network::Abandon(const QString& reason)
{
    qint64 held = 0;
    {
        std::lock_guard lock(mutex);
        connected = false;
        held = std::exchange(inFlight, 0);
        draining = false;
        retainedMids.clear();
        alarmListMid = -1;
        alarmListWaiting = true;
        // The events it held go back to the front of the queue, in their
        // order, for the next connection; only the readings are lost.
        held -= qint64(eventsInFlight.size());
        for (auto event = eventsInFlight.rbegin(); event != eventsInFlight.rend(); ++event)
            queue.push_front(std::move(event->second));
        eventsInFlight.clear();
        while (queue.size() > size_t(capacity))
            DropOneLocked(true);
    }
    ResetClient();
    // The outage first: the loss is what stays in the window's panel.
    Fail(reason);
    TellNotDelivered(held);
}

std::optional<quint64> TMqttPublisher::Network::ReceivedTooMuch()
{
    const std::optional<quint64> received = BytesReceived(mosquitto_socket(client));
    if (!received)
        return std::nullopt;
    quint64 answers = 0;
    {
        std::lock_guard lock(mutex);
        const auto since = sessionAccepted ? Clock::now() - acceptedAt : Clock::duration::zero();
        // The pings: one per keep-alive at most.
        const quint64 pings = quint64(std::chrono::duration_cast<std::chrono::seconds>(since).count()) /
                                  kKeepAliveSeconds + 1;
        answers = quint64(sessionSent) + pings;
    }
    if (*received <= kReceiveAllowance + kReceivePerMessage * answers)
        return std::nullopt;
    return received;
}

QString TMqttPublisher::Network::SetUpTls()
{
    if (!settings.CAFile.isEmpty()) {
        const QFileInfo file(settings.CAFile);
        if (!file.isFile() || !file.isReadable())
            return settings.CAFile + QStringLiteral(": ") + qt_error_string(file.exists() ? EACCES : ENOENT);
    }
    const QByteArray caFile = settings.CAFile.toLocal8Bit();
    // Without a CA file the system's authorities vouch for the broker.
    const int rc = caFile.isEmpty() ? mosquitto_tls_set(client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                                    : mosquitto_tls_set(client, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
        return FailureText(rc, errno);
    return {};
}

void TMqttPublisher::Network::Close(const QString& bath, bool stop)
{
    {
        std::lock_guard lock(mutex);
        if (!connected)
            return;
    }
    if (stop)
        LoopUntil([this] { return DrainedLocked(); }, kStopDrainTime);
    bool sent = false;
    {
        std::lock_guard lock(mutex);
        if (connected) {
            PublishStatusLocked(bath, kOffline, &offlineMid);
            sent = true;
        }
    }
    if (sent)
        LoopUntil([this] { return offlineAcked; }, kStopOfflineTime);
    mosquitto_disconnect(client);
    LoopUntil([this] { return !connected; }, kStopDisconnectTime);
    std::lock_guard lock(mutex);
    connected = false;
}

bool TMqttPublisher::Network::LoopUntil(const std::function<bool()>& done, milliseconds time)
{
    const Clock::time_point deadline = Clock::now() + time;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (done())
                return true;
            if (!connected)
                return false;
        }
        if (Clock::now() > deadline || mosquitto_loop(client, kLoopSliceMs / 2, 1) != MOSQ_ERR_SUCCESS)
            return false;
    }
}

void TMqttPublisher::Network::OnConnect(mosquitto*, void* self, int rc)
{
    auto* net = static_cast<Network*>(self);
    std::lock_guard lock(net->mutex);
    if (rc != 0) {
        net->refusal = QString::fromUtf8(mosquitto_connack_string(rc));
        return;
    }
    net->connected = true;
    net->sessionAccepted = true;
    net->acceptedAt = Clock::now();
    net->lastAck = Clock::now();
    net->draining = net->inFlight > 0;
    // Reachable once the broker acknowledges something: one that accepts
    // and then drops the connection at once is still away.
    net->PublishStatusLocked(net->sessionBath, kOnline, nullptr);
    // Each connection, the first included, publishes the latest list: a
    // broker that lost its retained messages, or holds one of an earlier
    // run, gets it.
    net->alarmListWaiting = true;
    net->PublishAlarmListLocked();
    net->TellDroppedLocked();
    net->PumpLocked();
}

void TMqttPublisher::Network::OnDisconnect(mosquitto*, void* self, int rc)
{
    const int error = errno;
    auto* net = static_cast<Network*>(self);
    {
        std::lock_guard lock(net->mutex);
        net->connected = false;
        if (rc != MOSQ_ERR_SUCCESS && net->lost.isEmpty())
            net->lost = FailureText(rc, error);
    }
    net->changed.notify_all();
}

void TMqttPublisher::Network::OnPublish(mosquitto*, void* self, int mid)
{
    auto* net = static_cast<Network*>(self);
    {
        std::lock_guard lock(net->mutex);
        net->lastAck = Clock::now();
        net->TellReachableLocked();
        if (net->retainedMids.erase(mid)) {
            if (mid == net->offlineMid)
                net->offlineAcked = true;
            if (mid == net->alarmListMid) {
                net->alarmListMid = -1;
                net->PublishAlarmListLocked();
            }
        } else {
            auto& events = net->eventsInFlight;
            const auto event =
                std::find_if(events.begin(), events.end(), [mid](const auto& sent) { return sent.first == mid; });
            if (event != events.end())
                events.erase(event);
            if (net->inFlight > 0 && --net->inFlight == 0)
                net->draining = false;
        }
        net->PumpLocked();
    }
    net->changed.notify_all();
}

void TMqttPublisher::Network::OnLog(mosquitto*, void* self, int level, const char* text)
{
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto* net = static_cast<Network*>(self);
    std::lock_guard lock(net->mutex);
    net->lastError = QString::fromUtf8(text);
}

// ---- TMqttPublisher ----

TMqttPublisher::TMqttPublisher(TMqttSettings settings, QObject* parent)
    : QObject(parent), Settings_(std::move(settings))
{
    Settings_.Prefix = TopicPrefix(Settings_.Prefix);
    if (Settings_.Enabled())
        Net_ = std::make_unique<Network>(this, Settings_);
}

TMqttPublisher::~TMqttPublisher()
{
    Stop();
}

void TMqttPublisher::Follow(TBathLink& link)
{
    connect(&link, &TBathLink::selectionChanged, this,
            [this](const std::optional<TBathInfo>& bath) { SelectBath(bath); });
    connect(&link, &TBathLink::setpointRead, this, &TMqttPublisher::TakeSetpoint);
    connect(&link, &TBathLink::pollCycleFinished, this, &TMqttPublisher::PublishCycle);
    SelectBath(link.Selected());
}

void TMqttPublisher::SelectBath(const std::optional<TBathInfo>& bath)
{
    SetBath(bath ? TopicSerial(bath->Serial, bath->Node) : QString());
}

void TMqttPublisher::SetBath(const QString& topicSerial)
{
    if (!Net_ || topicSerial == Bath_)
        return;
    Bath_ = topicSerial;
    if (!topicSerial.isEmpty()) {
        LastBath_ = topicSerial;
        for (QByteArray& payload : Unplaced_)
            Net_->Enqueue({Topic(Settings_.Prefix, Bath_, "event"), std::move(payload), true});
        Unplaced_.clear();
    }
    // The setpoint of another bath says nothing of this one.
    Setpoint_.reset();
    {
        std::lock_guard lock(Net_->mutex);
        Net_->wanted = topicSerial;
    }
    Net_->changed.notify_all();
}

void TMqttPublisher::TakeSetpoint(double value)
{
    Setpoint_ = value;
}

void TMqttPublisher::PublishCycle(const TPollReadings& readings)
{
    if (!Net_ || Bath_.isEmpty())
        return;
    Net_->Enqueue({Topic(Settings_.Prefix, Bath_, "reading"), ReadingJson(UtcFromLocal(Now()), readings, Setpoint_)});
}

void TMqttPublisher::PublishAlarms(const QList<TAlarm>& alarms)
{
    if (!Net_)
        return;
    const QByteArray list = AlarmListJson(alarms);
    std::lock_guard lock(Net_->mutex);
    if (Net_->stopping)
        return;
    Net_->alarmList = list;
    Net_->alarmListWaiting = true;
    Net_->PublishAlarmListLocked();
}

void TMqttPublisher::PublishEvent(const TAlarmEvent& event)
{
    if (!Net_)
        return;
    QByteArray payload = AlarmEventJson(event);
    if (LastBath_.isEmpty()) {
        Unplaced_ << payload;
        return;
    }
    Net_->Enqueue({Topic(Settings_.Prefix, LastBath_, "event"), std::move(payload), true});
}

void TMqttPublisher::Stop()
{
    if (Net_)
        Net_->Stop();
}

QString TMqttPublisher::ReadingTopic() const
{
    return Bath_.isEmpty() ? QString() : QString::fromUtf8(Topic(Settings_.Prefix, Bath_, "reading"));
}

QString TMqttPublisher::StatusTopic() const
{
    return Bath_.isEmpty() ? QString() : QString::fromUtf8(Topic(Settings_.Prefix, Bath_, "status"));
}

QString TMqttPublisher::AlarmTopic() const
{
    return Bath_.isEmpty() ? QString() : QString::fromUtf8(Topic(Settings_.Prefix, Bath_, "alarm"));
}

QString TMqttPublisher::EventTopic() const
{
    return LastBath_.isEmpty() ? QString() : QString::fromUtf8(Topic(Settings_.Prefix, LastBath_, "event"));
}

void TMqttPublisher::SetQueueCapacity(qsizetype capacity)
{
    if (!Net_)
        return;
    std::lock_guard lock(Net_->mutex);
    Net_->capacity = std::max<qsizetype>(capacity, 1);
    while (Net_->queue.size() > size_t(Net_->capacity))
        Net_->DropOneLocked(true);
}

void TMqttPublisher::SetReconnectDelays(int firstMs, int maxMs)
{
    if (!Net_)
        return;
    std::lock_guard lock(Net_->mutex);
    Net_->firstDelay = milliseconds(std::max(firstMs, 1));
    Net_->maxDelay = std::max(Net_->firstDelay, milliseconds(maxMs));
}

void TMqttPublisher::SetAckStallTime(int ms)
{
    if (!Net_)
        return;
    std::lock_guard lock(Net_->mutex);
    Net_->ackStallTime = milliseconds(std::max(ms, 1));
}

void TMqttPublisher::SetConnectTimeout(int ms)
{
    if (!Net_)
        return;
    std::lock_guard lock(Net_->mutex);
    Net_->connectTimeout = milliseconds(std::max(ms, 1));
}

qsizetype TMqttPublisher::Pending() const
{
    if (!Net_)
        return 0;
    std::lock_guard lock(Net_->mutex);
    return Unplaced_.size() + qsizetype(Net_->queue.size()) + Net_->inFlight;
}

bool TMqttPublisher::IsConnected() const
{
    if (!Net_)
        return false;
    std::lock_guard lock(Net_->mutex);
    return Net_->connected;
}

int TMqttPublisher::ConnectAttempts() const
{
    if (!Net_)
        return 0;
    std::lock_guard lock(Net_->mutex);
    return Net_->attempts;
}
