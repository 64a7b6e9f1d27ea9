// What serving the page and the metrics costs the recorder: quintara-record's
// logic (TRecorder on the virtual bath, in virtual time: 2 s a poll cycle)
// with --http on 127.0.0.1, and its clients on a thread of their own speaking
// HTTP/1.1 over real sockets, as a browser or Prometheus on the same machine
// would. Figures:
//   - from a poll cycle's end (the link's pollCycleFinished) until a client
//     that asks /api/now right then has the new reading, and until one that
//     asks /metrics has the new cycle's count (medians over the cycles);
//   - one answer each of /, /api/now, /metrics and /api/history?minutes=1440
//     with a full day in the ring (medians, on a kept-alive connection, and a
//     scrape on a new connection each time);
//   - resident memory before and after a day of poll cycles (43,200) with the
//     server on and, in another process, with it off: what the day's ring
//     costs per entry;
//   - a recorder starting again on that day's record, which with the server
//     on fills its ring from the file's tail first: the time and the memory.
// Each side runs in a fresh process; a day of cycles takes some seconds.
//
// Build in Release and run: scripts/bench.sh --web [--cycles N] [--requests N]

#include "cli/Recorder.h"
#include "core/Clock.h"
#include "link/BathLink.h"
#include "sim/VirtualHidPlatform.h"
#include "web/WebHistory.h"
#include "web/WebServer.h"
#include "web/WebState.h"

#include "BenchFigures.h"
#include "VirtualTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A day of poll cycles at 2 s: the ring full.
constexpr int kDayCycles = 86400 / 2;
constexpr int kDefaultCycles = 200;   // cycles timed to each of /api/now and /metrics
constexpr int kDefaultRequests = 200; // answers timed of each path
constexpr int kHistoryRequests = 50;  // of the day's history, which takes longer

using Figures = std::map<std::string, double>;

double NowNs()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// One HTTP/1.1 client connection of plain blocking sockets, so that what is
// timed is the server's part and the kernel's, not a client's event loop.
class THttpClient {
public:
    explicit THttpClient(quint16 port) : port_(port) {}
    ~THttpClient() { Close(); }
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    struct TAnswer {
        int status = 0;
        QByteArray body;
    };

    // GET target; the connection is kept for the next unless keep is false or
    // the server closed it. No answer: status 0.
    TAnswer Get(const QByteArray& target, bool keep = true)
    {
        TAnswer answer;
        if (fd_ < 0 && !Connect())
            return answer;
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                   (keep ? QByteArray() : QByteArray("Connection: close\r\n")) + "\r\n";
        if (::send(fd_, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
            Close();
            return answer;
        }
        QByteArray received;
        qsizetype headEnd = -1;
        qint64 length = -1;
        char buffer[64 * 1024];
        while (true) {
            if (headEnd < 0 && (headEnd = received.indexOf("\r\n\r\n")) >= 0)
                length = ContentLength(received.left(headEnd));
            if (headEnd >= 0 && received.size() - headEnd - 4 >= length)
                break;
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                Close();
                return answer;
            }
            received.append(buffer, got);
        }
        answer.status = received.mid(9, 3).toInt();
        answer.body = received.mid(headEnd + 4, length);
        if (!keep || received.left(headEnd).toLower().contains("connection: close"))
            Close();
        return answer;
    }

    // Connections opened so far.
    int Connections() const { return connections_; }

private:
    static qint64 ContentLength(const QByteArray& head)
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                return line.mid(colon + 1).trimmed().toLongLong();
        }
        return 0;
    }

    bool Connect()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        ++connections_;
        return true;
    }

    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    quint16 port_;
    int fd_ = -1;
    int connections_ = 0;
};

// A thread that runs one job at a time for the recorder's thread, which keeps
// its event loop turning meanwhile: the server answers there.
class TClientThread {
public:
    TClientThread() : thread_([this] { Run(); }) {}
    ~TClientThread()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    TClientThread(const TClientThread&) = delete;
    TClientThread& operator=(const TClientThread&) = delete;

    // Hands job over; Done() is true once it has run.
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
            done_ = false;
        }
        wake_.notify_one();
    }
    bool Done() const { return done_.load(); }
    // Runs job there and turns the event loop until it has run.
    bool RunThere(std::function<void()> job)
    {
        Post(std::move(job));
        return Spin([this] { return Done(); });
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return quit_ || job_; });
            if (quit_)
                return;
            std::function<void()> job = std::move(job_);
            job_ = nullptr;
            lock.unlock();
            job();
            done_ = true;
            // The recorder's thread may be waiting for events: one wakes it.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    std::atomic<bool> done_{true};
    bool quit_ = false;
    std::thread thread_;
};

// quintara-record's logic on one virtual bath, its cycles driven from here.
struct TBenchRecorder {
    TBenchRecorder(VirtualHidPlatform& platform, const QString& output, const QString& folder, bool serve)
    {
        platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-WEB"), .replyDelayMs = 0});
        TRecorderConfig config;
        config.Bath = QStringLiteral("VB-WEB");
        config.Output = output;
        config.LockFolder = folder + QStringLiteral("/locks");
        config.JournalFileName = folder + QStringLiteral("/recording.journal");
        if (serve)
            config.Http.Port = 0; // 127.0.0.1, a port the system chooses
        recorder = std::make_unique<TRecorder>(platform, config);
        QObject::connect(recorder.get(), &TRecorder::message, [this](const QString& text) { said += text + u'\n'; });
    }
    // Started, its bath selected, its first row written, and its poll cycles
    // left to cycle().
    bool start()
    {
        if (const std::optional<int> refused = recorder->Start()) {
            std::fprintf(stderr, "the recorder did not start: %s", qPrintable(said));
            return false;
        }
        const auto started = [&] {
            return recorder->output().RowsWritten() >= 1 && recorder->link().PendingRequests().empty();
        };
        if (!Spin(started)) {
            std::fprintf(stderr, "no first row: %s", qPrintable(said));
            return false;
        }
        recorder->link().findChild<QTimer*>(QStringLiteral("DataTimer"))->start(3600 * 1000);
        return true;
    }
    // One poll cycle, answered.
    bool cycle()
    {
        MoveClock(recorder->link().PollTime());
        recorder->link().DataTimerTimer();
        if (!Spin([&] { return recorder->link().PendingRequests().empty(); })) {
            std::fprintf(stderr, "a cycle got no answer\n");
            return false;
        }
        return true;
    }

    std::unique_ptr<TRecorder> recorder;
    QString said;
};

// The line of the metrics that names the poll cycles.
QByteArray CyclesLine(const QByteArray& metrics)
{
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith("quintara_poll_cycles_total{"))
            return line;
    return {};
}

// The time the reading of /api/now was taken at.
QByteArray TimeField(const QByteArray& json)
{
    return json.left(json.indexOf(','));
}

// One process: the recorder, serving or not, through a day of cycles; when
// serving, its clients' timings after that. Prints "name value" lines.
int RunChild(bool serve, const QString& output, int cycles, int requests)
{
    SetClockForTesting([] { return gNow; });
    QTemporaryDir dir;
    VirtualHidPlatform platform;
    platform.setClock([] { return double(gVirtualMs.load()) / 1000.0; });
    TBenchRecorder bench(platform, output, dir.path(), serve);
    if (!bench.start())
        return 1;
    TRecorder& recorder = *bench.recorder;

    const double rssBefore = StatusKb("VmRSS");
    std::printf("anon_before_kb %.9g\nfile_before_kb %.9g\n", StatusKb("RssAnon"), StatusKb("RssFile"));
    const double cpuBefore = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer filling;
    filling.start();
    for (int cycle = 0; cycle < kDayCycles; ++cycle)
        if (!bench.cycle())
            return 1;
    const double fillS = SecondsSince(filling);
    const double cpuUs = (ClockNs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore) / 1e3 / kDayCycles;
    const double rssAfter = StatusKb("VmRSS");
    std::printf("anon_after_kb %.9g\nfile_after_kb %.9g\n", StatusKb("RssAnon"), StatusKb("RssFile"));
    std::printf("rss_before_kb %.9g\nrss_after_kb %.9g\nhwm_kb %.9g\ncpu_us_per_cycle %.9g\nfill_s %.9g\n", rssBefore,
                rssAfter, StatusKb("VmHWM"), cpuUs, fillS);
    if (!serve) {
        recorder.Finish(0);
        return bench.said.isEmpty() ? 0 : (std::fprintf(stderr, "the recorder said: %s", qPrintable(bench.said)), 1);
    }

    const TWebState& state = *recorder.webState();
    std::printf("ring_entries %lld\n", static_cast<long long>(state.History().Size()));
    const quint16 port = recorder.webServer()->Port();
    TClientThread client;
    THttpClient http(port);
    THttpClient::TAnswer answer;

    // From a poll cycle's end to a client that asks right then, by turns
    // /api/now and /metrics, each on a connection kept open.
    const QByteArray targets[2] = {"/api/now", "/metrics"};
    std::vector<double> toNowUs;
    std::vector<double> toMetricsUs;
    int turn = 0;
    bool asked = false;
    double cycleEndNs = 0;
    double seenNs = 0;
    const auto ask = [&](const TPollReadings&) {
        cycleEndNs = NowNs();
        asked = true;
        client.Post([&] {
            answer = http.Get(targets[turn]);
            seenNs = NowNs();
        });
    };
    const QMetaObject::Connection asking = QObject::connect(&recorder.link(), &TBathLink::pollCycleFinished, ask);
    for (int cycle = 0; cycle < 2 * cycles; ++cycle) {
        turn = cycle % 2;
        asked = false;
        if (!bench.cycle() || !Spin([&] { return asked && client.Done(); }))
            return 1;
        // What the state holds now, the client must have seen.
        const bool seen = turn == 0 ? TimeField(answer.body) == TimeField(state.NowJson())
                                    : CyclesLine(answer.body) == CyclesLine(state.MetricsText());
        if (answer.status != 200 || !seen) {
            std::fprintf(stderr, "%s did not show the cycle's reading: %d %s\n", targets[turn].constData(),
                         answer.status, answer.body.left(200).constData());
            return 1;
        }
        (turn == 0 ? toNowUs : toMetricsUs).push_back((seenNs - cycleEndNs) / 1e3);
    }
    QObject::disconnect(asking);
    std::printf("cycle_to_now_us %.9g\ncycle_to_now_p90_us %.9g\n"
                "cycle_to_metrics_us %.9g\ncycle_to_metrics_p90_us %.9g\n",
                Median(toNowUs), Quantile(toNowUs, 0.9), Median(toMetricsUs), Quantile(toMetricsUs, 0.9));

    // Each answer alone, between cycles, the ring full.
    struct TTimed {
        const char* name;
        QByteArray target;
        int count;
        bool keep;
    };
    const TTimed timed[] = {
        {"page", "/", requests, true},
        {"now", "/api/now", requests, true},
        {"metrics", "/metrics", requests, true},
        {"metrics_new_connection", "/metrics", requests, false},
        {"history_day", "/api/history?minutes=1440", kHistoryRequests, true},
    };
    for (const TTimed& each : timed) {
        std::vector<double> us;
        qsizetype bytes = 0;
        bool sound = true;
        const bool ran = client.RunThere([&] {
            for (int i = 0; i < each.count; ++i) {
                const double before = NowNs();
                const THttpClient::TAnswer got = http.Get(each.target, each.keep);
                us.push_back((NowNs() - before) / 1e3);
                sound = sound && got.status == 200 && !got.body.isEmpty();
                bytes = got.body.size();
            }
        });
        if (!ran || !sound) {
            std::fprintf(stderr, "%s was not answered\n", each.target.constData());
            return 1;
        }
        std::printf("%s_us %.9g\n%s_p90_us %.9g\n%s_bytes %lld\n", each.name, Median(us), each.name,
                    Quantile(us, 0.9), each.name, static_cast<long long>(bytes));
    }
    // The points a series of the day's history sends.
    const QByteArray day = state.HistoryJson(TWebHistory::kMaxMinutes);
    std::printf("history_day_points %lld\n", static_cast<long long>(day.count("],[") / kHistorySeries + 1));
    std::printf("connections %d\nrss_served_kb %.9g\n", http.Connections(), StatusKb("VmRSS"));

    recorder.Finish(0);
    if (!bench.said.isEmpty()) {
        // The recorder tells where it serves; anything else is a fault.
        const QStringList lines = bench.said.split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() != 1 || !lines[0].contains(QStringLiteral("http://"))) {
            std::fprintf(stderr, "the recorder said: %s", qPrintable(bench.said));
            return 1;
        }
    }
    return 0;
}

// A recorder that starts again on the day's record: its page's ring is
// filled from the file's tail. The time Start() takes, to the first row, and
// the memory then.
int RunRestart(bool serve, const QString& output)
{
    // Just after the record's last row.
    MoveClock((kDayCycles + 2) * 2000);
    SetClockForTesting([] { return gNow; });
    QTemporaryDir dir;
    VirtualHidPlatform platform;
    platform.setClock([] { return double(gVirtualMs.load()) / 1000.0; });
    TBenchRecorder bench(platform, output, dir.path(), serve);
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (const std::optional<int> refused = bench.recorder->Start()) {
        std::fprintf(stderr, "the recorder did not start again: %s", qPrintable(bench.said));
        return 1;
    }
    const double startMs = double(sinceStart.nsecsElapsed()) / 1e6;
    if (!Spin([&] { return bench.recorder->output().RowsWritten() >= 1; })) {
        std::fprintf(stderr, "no first row after starting again: %s", qPrintable(bench.said));
        return 1;
    }
    const double firstRowMs = double(sinceStart.nsecsElapsed()) / 1e6;
    std::printf("restart_start_ms %.9g\nrestart_first_row_ms %.9g\nrestart_rss_kb %.9g\nrestart_hwm_kb %.9g\n", startMs,
                firstRowMs, StatusKb("VmRSS"), StatusKb("VmHWM"));
    if (serve)
        std::printf("restart_ring_entries %lld\n",
                    static_cast<long long>(bench.recorder->webState()->History().Size()));
    bench.recorder->Finish(0);
    return 0;
}

bool RunProcess(const QStringList& arguments, Figures& figures)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "the run %s failed\n", qPrintable(arguments.join(u' ')));
        return false;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    return true;
}

void Row(const char* what, double value, const char* unit, const char* note = "", int decimals = 1)
{
    std::printf("| %-54s | %12.*f %-3s | %-34s |\n", what, decimals, value, unit, note);
}

void Rule()
{
    std::printf("|%s|%s|%s|\n", std::string(56, '-').c_str(), std::string(18, '-').c_str(),
                std::string(36, '-').c_str());
}

int RunAll(int cycles, int requests)
{
    QTemporaryDir dir;
    const QString offRecord = dir.filePath(QStringLiteral("off.csv"));
    const QString onRecord = dir.filePath(QStringLiteral("on.csv"));
    const QStringList counts{QString::number(cycles), QString::number(requests)};
    Figures off;
    Figures on;
    if (!RunProcess(QStringList{QStringLiteral("--child"), QStringLiteral("off"), offRecord} + counts, off) ||
        !RunProcess(QStringList{QStringLiteral("--child"), QStringLiteral("on"), onRecord} + counts, on) ||
        !RunProcess({QStringLiteral("--restart"), QStringLiteral("off"), offRecord}, off) ||
        !RunProcess({QStringLiteral("--restart"), QStringLiteral("on"), onRecord}, on))
        return 1;
    const auto note = [](const char* format, double value) {
        static char text[64];
        std::snprintf(text, sizeof text, format, value);
        return text;
    };

    const auto note2 = [](const char* format, double a, double b) {
        static char text[64];
        std::snprintf(text, sizeof text, format, a, b);
        return text;
    };

    std::printf("\nquintara-record's logic, --http on 127.0.0.1, on the virtual bath in virtual time (2 s a cycle);\n"
                "clients on a thread of their own over real sockets, HTTP/1.1 kept alive unless said\n\n");
    std::printf("| %-54s | %16s | %-34s |\n", "figure", "value", "");
    Rule();
    Row("poll cycle's end to /api/now showing it (median)", on["cycle_to_now_us"], "us",
        note("p90 %.1f us", on["cycle_to_now_p90_us"]));
    Row("poll cycle's end to /metrics showing it (median)", on["cycle_to_metrics_us"], "us",
        note("p90 %.1f us", on["cycle_to_metrics_p90_us"]));
    Rule();
    Row("GET / (the page, median)", on["page_us"], "us", note("%.0f bytes", on["page_bytes"]));
    Row("GET /api/now (median)", on["now_us"], "us", note("%.0f bytes", on["now_bytes"]));
    Row("GET /metrics, one scrape (median)", on["metrics_us"], "us", note("%.0f bytes", on["metrics_bytes"]));
    Row("  on a new connection each time", on["metrics_new_connection_us"], "us",
        note("p90 %.1f us", on["metrics_new_connection_p90_us"]));
    Row("GET /api/history?minutes=1440, ring full (median)", on["history_day_us"] / 1000, "ms",
        note("%.0f bytes", on["history_day_bytes"]), 2);
    Row("  entries in the ring / points sent per series", on["ring_entries"], "",
        note("%.0f points", on["history_day_points"]), 0);
    Rule();
    // Resident memory is the heap and stacks (RssAnon) and the pages of the
    // program and its libraries that were touched (RssFile): the day's ring
    // is of the first kind, the server's code of the second.
    for (const auto& [side, figures] : {std::pair{"off", &off}, std::pair{"on", &on}}) {
        Figures& f = *figures;
        char what[64];
        std::snprintf(what, sizeof what, "resident (VmRSS) before the day, server %s", side);
        Row(what, f["rss_before_kb"] / 1024, "MB",
            note2("heap %.2f MB, files %.2f MB", f["anon_before_kb"] / 1024, f["file_before_kb"] / 1024), 2);
        std::snprintf(what, sizeof what, "resident after a day of cycles, server %s", side);
        Row(what, f["rss_after_kb"] / 1024, "MB",
            note2("grew %.0f kB, heap %.0f kB", f["rss_after_kb"] - f["rss_before_kb"],
                  f["anon_after_kb"] - f["anon_before_kb"]),
            2);
    }
    const double dayHeapKb =
        (on["anon_after_kb"] - on["anon_before_kb"]) - (off["anon_after_kb"] - off["anon_before_kb"]);
    Row("  the day's ring: heap grown, on - off", dayHeapKb, "kB",
        note("%.1f B per entry", dayHeapKb * 1024 / kDayCycles), 0);
    Row("  server on - off, after the day", (on["rss_after_kb"] - off["rss_after_kb"]) / 1024, "MB",
        note2("heap %.2f MB, files %.2f MB", (on["anon_after_kb"] - off["anon_after_kb"]) / 1024,
              (on["file_after_kb"] - off["file_after_kb"]) / 1024),
        2);
    Row("  server on, after the timed requests", on["rss_served_kb"] / 1024, "MB",
        note("peak (VmHWM) %.2f MB", on["hwm_kb"] / 1024), 2);
    Rule();
    Row("starting again on the day's record, server off", off["restart_start_ms"], "ms",
        note("first row after %.1f ms", off["restart_first_row_ms"]), 2);
    Row("starting again on the day's record, server on", on["restart_start_ms"], "ms",
        note("first row after %.1f ms", on["restart_first_row_ms"]), 2);
    Row("  entries in the ring, read from the file's tail", on["restart_ring_entries"], "", "", 0);
    Row("  resident then, server off / on", off["restart_rss_kb"] / 1024, "MB",
        note("%.2f MB", on["restart_rss_kb"] / 1024), 2);
    Row("  peak resident (VmHWM), server off / on", off["restart_hwm_kb"] / 1024, "MB",
        note("%.2f MB", on["restart_hwm_kb"] / 1024), 2);
    Rule();
    Row("CPU time per poll cycle, server off (no client)", off["cpu_us_per_cycle"], "us",
        note("day filled in %.1f s", off["fill_s"]));
    Row("CPU time per poll cycle, server on (no client)", on["cpu_us_per_cycle"], "us",
        note("day filled in %.1f s", on["fill_s"]));
    std::printf("\n%d cycles timed to each of /api/now and /metrics; %d answers of each path, %d of the day's "
                "history; %.0f connections.\n"
                "The page asks /api/now once a poll period, so it shows a cycle within one period "
                "and the time above.\n",
                cycles, requests, kHistoryRequests, on["connections"]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("--child"))
        return RunChild(args[2] == QLatin1String("on"), args[3], args[4].toInt(), args[5].toInt());
    if (args.size() == 4 && args[1] == QLatin1String("--restart"))
        return RunRestart(args[2] == QLatin1String("on"), args[3]);
    int cycles = kDefaultCycles;
    int requests = kDefaultRequests;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--cycles"))
            cycles = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--requests"))
            requests = std::max(1, args[i + 1].toInt());
    }
    if (args.size() % 2 == 0) {
        std::fprintf(stderr, "usage: bench_web [--cycles N] [--requests N]\n");
        return 2;
    }
    return RunAll(cycles, requests);
}
