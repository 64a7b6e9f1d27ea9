// The poll cycle as the command-line recorder runs it (a bath link feeding a
// recording record, no window), with publishing on MQTT off and on:
//
//   bench_mqtt
//
// prints the median and mean microseconds of one cycle for each way the broker
// can be, their ratio to publishing off, the slowest cycles, and how long the
// publisher's own slot took within a cycle:
//   1   no publisher;                 1b  a publisher without a host (off);
//   2   a mosquitto broker of its own on 127.0.0.1, each message counted by a
//       subscriber;
//   3a  a port where nothing listens (connection refused);
//   3b  a port that takes connections and never answers, so that each attempt
//       lasts until the connect time-out.
// In 3a and 3b the publisher tries again after short delays, so that attempts
// run on the network thread throughout the timed cycles. Exits non-zero when a
// case did not run as it should (a reading not recorded, or not passed on by
// the broker, or a connection where none can be).
//
// The bath is a scripted one whose answers the benchmark hands to the link on
// this thread, as the read thread would; the clock moves on 2 s a cycle, the
// default poll period. The cases take turns over a few rounds, each with a
// fresh link, record and publisher, so that a load that comes and goes on the
// machine falls on each alike. The event loop runs between batches of cycles,
// outside the timing: there the publisher's queued signals, the writers'
// completions and the record's journal run, and the network thread gets time.

#include "BenchFigures.h"
#include "Broker.h"

#include "core/Clock.h"
#include "link/BathLink.h"
#include "link/hid/HidDevice.h"
#include "mqtt/MqttPublisher.h"
#include "record/Record.h"
#include "record/RecordPoints.h"
#include "support/FakeHidPlatform.h"
#include "support/LinkFixture.h"
#include "support/LinkParts.h"
#include "support/RecordFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {

constexpr int kRounds = 10;
constexpr int kWarmCycles = 100;  // per case and round, not timed
constexpr int kTimedCycles = 300; // per case and round
constexpr int kBatch = 25;        // cycles between two turns of the event loop
constexpr int kPauseMs = 10;      // each turn of the event loop
constexpr int kWaitMs = 10000;    // for the bath, the broker, the subscriber
// Retrying while the broker cannot be reached: often, so that attempts fall
// among the timed cycles.
constexpr int kRetryFirstMs = 20;
constexpr int kRetryMaxMs = 100;
constexpr int kConnectTimeoutMs = 100;
const QString kPrefix = QStringLiteral("quintara-bench");

enum class Broker {
    None,    // no publisher
    NoHost,  // a publisher whose settings have no host
    Live,    // mosquitto
    Refused, // nothing listens
    Silent,  // listens, never answers
};

struct Case {
    Case(const char* name_, Broker broker_) : name(name_), broker(broker_) {}

    const char* name;
    Broker broker;
    std::vector<double> us;     // every timed cycle
    std::vector<double> slotUs; // the publisher's part of each, in its slot
    int attempts = 0;           // connections begun, over the rounds
    qsizetype queued = 0;       // readings waiting at the end of a round, at most
    bool connected = false;     // was ever connected
    QString told;               // what the publisher told of the broker last
    bool sound = true;          // every round ran and recorded every cycle
    QString failure;            // why not
};

double Mean(const std::vector<double>& values)
{
    return values.empty() ? std::nan("") : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

QString MachineLine()
{
    QString cpu = QStringLiteral("?");
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly))
        for (const QByteArray& line : cpuinfo.readAll().split('\n'))
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
    double totalKb = 0;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray first = meminfo.readLine(); // MemTotal:  N kB
        totalKb = first.mid(first.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble();
    }
    return QStringLiteral("%1 cores (nproc), %2, %3 GiB RAM, Linux %4")
        .arg(QThread::idealThreadCount())
        .arg(cpu)
        .arg(totalKb / 1024 / 1024, 0, 'f', 1)
        .arg(QSysInfo::kernelVersion());
}

// A port of 127.0.0.1 bound and never listened on: a connection to it is
// refused, and no other program can take it while it is held.
class RefusingPort {
public:
    RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (socket_ >= 0)
            ::close(socket_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return port_; }

private:
    int socket_ = -1;
    quint16 port_ = 0;
};

TMqttSettings BrokerAt(quint16 port)
{
    TMqttSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = port;
    settings.Prefix = kPrefix;
    return settings;
}

// One bath on a scripted platform, selected by a link whose readings a record
// records, and the publisher that follows the link (none for Broker::None).
struct RecorderRig {
    TestWallClock& clock;
    QTemporaryDir dir;
    FakeHidPlatform fake;
    FakeHidPlatform::Device& bath;
    TBathLink link;
    TVectorPoints points;
    TRecord record;
    std::unique_ptr<TMqttPublisher> publisher;
    QStringList errors;
    QString unreachable; // what the publisher told last
    // Stamps around the publisher's slot: connected before and after it.
    QElapsedTimer stamps;
    qint64 slotStartNs = 0;
    qint64 slotNs = 0;

    RecorderRig(TestWallClock& clock_, const std::optional<TMqttSettings>& settings)
        : clock(clock_), bath(fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-0001")})),
          link(fake), record(points, dir.filePath(QStringLiteral("recording.journal")))
    {
        QObject::connect(&link, &TBathLink::readingTaken, &record, &TRecord::TakeReading);
        QObject::connect(&link, &TBathLink::errorRaised, [this](const TLinkError& error) { errors << error.Text(); });
        QObject::connect(&link, &TBathLink::exceptionRaised, [this](const QString& text) { errors << text; });
        stamps.start();
        QObject::connect(&link, &TBathLink::pollCycleFinished, [this] { slotStartNs = stamps.nsecsElapsed(); });
        if (settings) {
            publisher = std::make_unique<TMqttPublisher>(*settings);
            publisher->SetReconnectDelays(kRetryFirstMs, kRetryMaxMs);
            publisher->SetConnectTimeout(kConnectTimeoutMs);
            QObject::connect(publisher.get(), &TMqttPublisher::unreachable,
                             [this](const QString& text) { unreachable = text; });
            publisher->Follow(link);
        }
        QObject::connect(&link, &TBathLink::pollCycleFinished,
                         [this] { slotNs = stamps.nsecsElapsed() - slotStartNs; });
        if (!QTest::qWaitFor([this] { return link.Selected() != std::nullopt; }, kWaitMs))
            return;
        // The benchmark runs the poll handler itself; the timer only has to run.
        LinkTimer(link, "DataTimer")->setInterval(24 * 3600 * 1000);
        LinkTimer(link, "DataTimer")->start();
        answerAll();
        record.StartRecording();
    }

    bool ready() const { return link.Selected() != std::nullopt && errors.isEmpty(); }

    // Hands the link the bath's answer to each outstanding request, as the read
    // thread would: on this thread, directly.
    void answerAll()
    {
        while (!link.PendingRequests().empty()) {
            const QByteArray line = BathAnswer(link.PendingRequests().front().command);
            if (line.isEmpty()) {
                errors << QStringLiteral("no answer to ") + QString::fromLatin1(link.PendingRequests().front().command);
                link.DropRequests();
                return;
            }
            const QByteArray data = DirectReportData(line);
            link.HidControllerDeviceData(link.SelectedHidDevice(), 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                         uint16_t(data.size()));
        }
    }

    void pollCycle()
    {
        clock.advance(2);
        link.DataTimerTimer();
        answerAll();
    }

    // Runs cycles in batches, the event loop turning between them; appends the
    // microseconds of each cycle to us, and of the publisher's slot in it to
    // slotUs, when given.
    void run(int cycles, std::vector<double>* us, std::vector<double>* slotUs)
    {
        QElapsedTimer timer;
        for (int done = 0; done < cycles;) {
            const int batch = std::min(kBatch, cycles - done);
            for (int i = 0; i < batch; ++i) {
                timer.start();
                pollCycle();
                const qint64 ns = timer.nsecsElapsed();
                if (us)
                    us->push_back(double(ns) / 1000);
                if (slotUs)
                    slotUs->push_back(double(slotNs) / 1000);
            }
            done += batch;
            QTest::qWait(kPauseMs);
            bath.clearWrites();
        }
    }
};

// One round of one case: a fresh rig, warmed up, then timed. liveCycles counts
// the cycles published to the live broker.
void RunCase(Case& c, TestWallClock& clock, quint16 livePort, quint16 refusedPort, quint16 silentPort,
             qint64& liveCycles)
{
    std::optional<TMqttSettings> settings;
    switch (c.broker) {
    case Broker::None:
        break;
    case Broker::NoHost:
        settings = TMqttSettings{};
        break;
    case Broker::Live:
        settings = BrokerAt(livePort);
        break;
    case Broker::Refused:
        settings = BrokerAt(refusedPort);
        break;
    case Broker::Silent:
        settings = BrokerAt(silentPort);
        break;
    }
    RecorderRig rig(clock, settings);
    if (!rig.ready()) {
        c.sound = false;
        c.failure = QStringLiteral("the bath was not selected: ") + rig.errors.join(QStringLiteral("; "));
        return;
    }
    TMqttPublisher* publisher = rig.publisher.get();
    rig.run(kWarmCycles, nullptr, nullptr);
    // Timed once the publisher is where the case wants it: connected, or
    // trying to.
    if (c.broker == Broker::Live && !QTest::qWaitFor([&] { return publisher->IsConnected(); }, kWaitMs)) {
        c.sound = false;
        c.failure = QStringLiteral("the publisher did not connect to the broker");
    }
    if ((c.broker == Broker::Refused || c.broker == Broker::Silent) &&
        !QTest::qWaitFor([&] { return publisher->ConnectAttempts() > 0; }, kWaitMs)) {
        c.sound = false;
        c.failure = QStringLiteral("the publisher made no attempt to connect");
    }
    rig.run(kTimedCycles, &c.us, &c.slotUs);

    if (publisher) {
        c.attempts += publisher->ConnectAttempts();
        c.connected = c.connected || publisher->IsConnected();
        if (!rig.unreachable.isEmpty())
            c.told = rig.unreachable;
        if (c.broker == Broker::Live) {
            liveCycles += kWarmCycles + kTimedCycles;
            if (!QTest::qWaitFor([&] { return publisher->Pending() == 0; }, kWaitMs)) {
                c.sound = false;
                c.failure = QStringLiteral("readings were still waiting for the broker");
            }
        }
        c.queued = std::max(c.queued, publisher->Pending());
    }
    const int rows = rig.points.Count(TSeries::Internal);
    if (rows != kWarmCycles + kTimedCycles || !rig.errors.isEmpty()) {
        c.sound = false;
        c.failure = QStringLiteral("%1 rows recorded of %2 %3")
                        .arg(rows)
                        .arg(kWarmCycles + kTimedCycles)
                        .arg(rig.errors.join(QStringLiteral("; ")));
    }
}

void Row(const Case& c, const Case& base)
{
    const double median = Median(c.us);
    const double mean = Mean(c.us);
    std::printf("| %-50s | %9.1f | %9.1f | %6.2f x | %6.2f x | %9.1f | %9.1f | %9.1f |\n", c.name, median, mean,
                median / Median(base.us), mean / Mean(base.us), Quantile(c.us, 0.99), Quantile(c.us, 1),
                Median(c.slotUs));
}

int Run()
{
    std::printf("machine: %s\n", qPrintable(MachineLine()));
    std::fflush(stdout);

    TestBroker broker;
    const bool brokerUp = broker.start();
    if (!brokerUp)
        std::printf("no broker: %s\n", qPrintable(broker.error()));
    TestSubscriber subscriber(broker.plainPort());
    const bool subscribed = brokerUp && subscriber.subscribe(kPrefix + QStringLiteral("/+/reading"));
    const SilentPort silent;
    const RefusingPort refusing;
    if (!silent.port() || !refusing.port()) {
        std::printf("FAILED: no port of 127.0.0.1 to stand for an unreachable broker\n");
        return 1;
    }

    std::vector<Case> cases;
    cases.emplace_back("1. publishing off: no publisher", Broker::None);
    cases.emplace_back("1b. publishing off: a publisher without a host", Broker::NoHost);
    if (brokerUp)
        cases.emplace_back("2. mosquitto on 127.0.0.1", Broker::Live);
    cases.emplace_back("3a. nothing listens (connection refused)", Broker::Refused);
    cases.emplace_back("3b. listens, never answers (connect time-out)", Broker::Silent);
    for (Case& c : cases)
        c.us.reserve(size_t(kRounds * kTimedCycles));

    TestWallClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 15, 0)));
    qint64 liveCycles = 0;
    QElapsedTimer total;
    total.start();
    for (int round = 0; round < kRounds; ++round)
        // Each round begins with another case, so none is always first.
        for (size_t k = 0; k < cases.size(); ++k)
            RunCase(cases[(size_t(round) + k) % cases.size()], clock, broker.port(), refusing.port(), silent.port(),
                    liveCycles);

    // The broker passes on every reading it took: the subscriber counts them.
    qsizetype received = 0;
    if (subscribed) {
        // Short of some, it waits the whole time: the count below tells.
        (void)QTest::qWaitFor([&] { return subscriber.messages().size() >= liveCycles; }, kWaitMs);
        received = subscriber.messages().size();
    }

    std::printf("\npoll cycle of a recording bath link, %d cycles per case (%d rounds of %d, after %d untimed)\n\n",
                kRounds * kTimedCycles, kRounds, kTimedCycles, kWarmCycles);
    std::printf("| %-50s | %9s | %9s | %8s | %8s | %9s | %9s | %9s |\n", "publishing", "median us", "mean us",
                "median", "mean", "p99 us", "max us", "slot us");
    const std::string dashes(11, '-');
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(52, '-').c_str(), dashes.c_str(), dashes.c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(), dashes.c_str(), dashes.c_str(),
                dashes.c_str());
    for (const Case& c : cases)
        Row(c, cases.front());
    std::printf("\nmedian, mean: the ratio to case 1; p99, max: the 99th percentile and the slowest cycle;\n"
                "slot us: the median time of the publisher's slot within a cycle (the readings made into\n"
                "a message and queued), part of the cycle's time\n\n");

    bool sound = true;
    for (const Case& c : cases) {
        switch (c.broker) {
        case Broker::Live:
            std::printf("case 2: the broker passed on %lld of %lld readings to a subscriber\n",
                        static_cast<long long>(received), static_cast<long long>(liveCycles));
            if (received != liveCycles || !subscribed) {
                std::printf("FAILED: %s\n", subscribed ? "readings went missing" : "the subscriber could not subscribe");
                sound = false;
            }
            break;
        case Broker::Refused:
        case Broker::Silent:
            std::printf("case %s: %d connection attempts while it ran (retry after %d..%d ms, connect "
                        "time-out %d ms), none accepted; readings queued at the end of a round: %lld\n",
                        c.broker == Broker::Refused ? "3a" : "3b", c.attempts, kRetryFirstMs, kRetryMaxMs,
                        kConnectTimeoutMs, static_cast<long long>(c.queued));
            std::printf("  told: %s\n", qPrintable(c.told));
            if (c.connected) {
                std::printf("FAILED: the publisher connected where no broker is\n");
                sound = false;
            }
            break;
        default:
            break;
        }
        if (!c.sound) {
            std::printf("FAILED: %s: %s\n", c.name, qPrintable(c.failure));
            sound = false;
        }
    }
    if (!brokerUp) {
        std::printf("FAILED: case 2 did not run: mosquitto did not start\n");
        sound = false;
    }
    std::printf("whole run: %.1f s\n", double(total.elapsed()) / 1000);
    return sound ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return Run();
}
