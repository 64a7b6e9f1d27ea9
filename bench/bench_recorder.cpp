// The recorder's cost against the length of its record: quintara-record's
// logic (TRecorder on the virtual bath, in virtual time: 2 s a poll cycle)
// going on with a 365-day record (15.8 M rows) beside one starting a new
// record, for the same number of poll cycles, each run in a fresh process,
// the two taking turns, and once more both in one process taking turns cycle
// by cycle. Each process stays on one core (see StayOnOneCore). Figures: the time from the process's start (and from the
// recorder's) to the first row written, resident memory, CPU time per poll
// cycle, and the bytes the recorder wrote into its file per row against
// what the file grew by (the rows' own text and the start marker).
//
// Build in Release and run: scripts/bench.sh --recorder [--cycles N] [--runs N]
// The 365-day record is /tmp/quintara-365-days.csv (made when missing, as
// bench_quintara --days 365 makes it); each run's rows are cut off it again.

#include "cli/Recorder.h"
#include "core/Clock.h"
#include "link/BathLink.h"
#include "sim/VirtualHidPlatform.h"

#include "BenchFigures.h"
#include "VirtualTime.h"
#include "DaysRecord.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kDefaultCycles = 5000;
constexpr int kDefaultRuns = 15;
constexpr int kRecordDays = 365;

using Figures = std::map<std::string, double>;

// A recorder of one virtual bath into output, and what it said.
struct BenchRecorder {
    BenchRecorder(VirtualHidPlatform& platform, const QString& serial, const QString& output, const QString& folder)
    {
        platform.addBath(VirtualBathConfig{.serial = serial, .replyDelayMs = 0});
        TRecorderConfig config;
        config.Bath = serial;
        config.Output = output;
        config.LockFolder = folder + QStringLiteral("/locks");
        config.JournalFileName = folder + QStringLiteral("/recording.journal");
        recorder = std::make_unique<TRecorder>(platform, config);
        QObject::connect(recorder.get(), &TRecorder::message, [this](const QString& text) { said += text + u'\n'; });
    }
    // Started, its bath selected and its first row written.
    bool start()
    {
        QElapsedTimer opening;
        opening.start();
        const std::optional<int> refused = recorder->Start();
        startMs = double(opening.nsecsElapsed()) / 1e6;
        if (refused) {
            std::fprintf(stderr, "the recorder did not start: %s", qPrintable(said));
            return false;
        }
        if (!Spin([&] { return recorder->output().RowsWritten() >= 1; })) {
            std::fprintf(stderr, "no first row: %s", qPrintable(said));
            return false;
        }
        return true;
    }
    // Its poll cycles come from cycle() from now on.
    bool takeOverCycles()
    {
        if (!Spin([&] { return recorder->link().PendingRequests().empty(); }))
            return false;
        recorder->link().findChild<QTimer*>(QStringLiteral("DataTimer"))->start(3600 * 1000);
        return true;
    }
    // One poll cycle, answered.
    bool cycle()
    {
        recorder->link().DataTimerTimer();
        if (!Spin([&] { return recorder->link().PendingRequests().empty(); })) {
            std::fprintf(stderr, "a cycle got no answer\n");
            return false;
        }
        return true;
    }

    std::unique_ptr<TRecorder> recorder;
    QString said;
    // How long Start() took: opening the file and reading its head and tail.
    double startMs = 0;
};

// One run: the recorder on output for cycles poll cycles; prints "name value" lines.
int RunChild(const QString& output, int cycles)
{
    const qint64 sizeAtStart = QFileInfo(output).size();
    SetClockForTesting([] { return gNow; });
    QTemporaryDir dir;
    VirtualHidPlatform platform;
    platform.setClock([] { return double(gVirtualMs.load()) / 1000.0; });
    BenchRecorder bench(platform, QStringLiteral("VB-BENCH"), output, dir.path());

    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!bench.start())
        return 1;
    const double firstRowMs = double(sinceStart.nsecsElapsed()) / 1e6;
    const double firstRowClockNs = ClockNs(CLOCK_MONOTONIC);
    TRecorder& recorder = *bench.recorder;
    if (!bench.takeOverCycles())
        return 1;

    const double cpuBefore = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        MoveClock(recorder.link().PollTime());
        if (!bench.cycle())
            return 1;
    }
    const double cpuNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    const double rssKb = StatusKb("VmRSS");
    const double hwmKb = StatusKb("VmHWM");
    recorder.Finish(0);
    // Every write() of the record's bytes, as the appender made it. (The
    // process's wchar would count the event loop's wake-ups too.)
    const double written = double(recorder.output().BytesWritten());
    const qint64 grown = QFileInfo(output).size() - sizeAtStart;
    if (!bench.said.isEmpty()) {
        std::fprintf(stderr, "the recorder said: %s", qPrintable(bench.said));
        return 1;
    }
    const double rows = double(recorder.output().RowsWritten());
    std::printf("start_ms %.9g\n", bench.startMs);
    std::printf("first_row_ms %.9g\nfirst_row_clock_ns %.17g\nrss_kb %.9g\nhwm_kb %.9g\ncpu_us_per_cycle %.9g\n"
                "rows %.9g\nbytes_written %.9g\nbytes_of_lines %.9g\n",
                firstRowMs, firstRowClockNs, rssKb, hwmKb, cpuNs / 1e3 / cycles, rows, written, double(grown));
    return 0;
}

// Both recorders in one process, taking turns cycle by cycle, so that the
// machine's load, which moves a figure of one process by a factor of two on
// a shared machine, falls on both alike: the median CPU time of a cycle of each.
int RunTurns(const QString& fresh, const QString& year, int cycles)
{
    SetClockForTesting([] { return gNow; });
    QTemporaryDir dir;
    VirtualHidPlatform platform;
    platform.setClock([] { return double(gVirtualMs.load()) / 1000.0; });
    BenchRecorder a(platform, QStringLiteral("VB-NEW"), fresh, dir.path());
    BenchRecorder b(platform, QStringLiteral("VB-YEAR"), year, dir.path());
    if (!a.start() || !b.start() || !a.takeOverCycles() || !b.takeOverCycles())
        return 1;
    std::vector<double> usA;
    std::vector<double> usB;
    std::vector<double> mainA;
    std::vector<double> mainB;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        MoveClock(a.recorder->link().PollTime());
        for (auto [bench, us, main] : {std::tuple{&a, &usA, &mainA}, std::tuple{&b, &usB, &mainB}}) {
            const double before = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
            const double mainBefore = ClockNs(CLOCK_THREAD_CPUTIME_ID);
            if (!bench->cycle())
                return 1;
            us->push_back((ClockNs(CLOCK_PROCESS_CPUTIME_ID) - before) / 1e3);
            main->push_back((ClockNs(CLOCK_THREAD_CPUTIME_ID) - mainBefore) / 1e3);
        }
    }
    a.recorder->Finish(0);
    b.recorder->Finish(0);
    if (!a.said.isEmpty() || !b.said.isEmpty()) {
        std::fprintf(stderr, "the recorders said: %s%s", qPrintable(a.said), qPrintable(b.said));
        return 1;
    }
    std::printf("turns_cpu_us_new %.9g\nturns_cpu_us_year %.9g\nturns_main_us_new %.9g\nturns_main_us_year %.9g\n",
                Median(usA), Median(usB), Median(mainA), Median(mainB));
    return 0;
}

// One fresh process on output; the time from its launch to its first row.
bool RunOnce(const QString& output, int cycles, Figures& figures)
{
    QProcess child;
    const double launched = ClockNs(CLOCK_MONOTONIC);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), output, QString::number(cycles)});
    child.waitForFinished(-1);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "a run on %s failed:\n%s\n", qPrintable(output), child.readAllStandardError().constData());
        return false;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    figures["launch_to_first_row_ms"] = (figures["first_row_clock_ns"] - launched) / 1e6;
    return true;
}

void Row(const char* what, double fresh, double year, const char* unit, const char* target, int decimals = 3)
{
    std::printf("| %-46s | %12.*f %-3s | %12.*f %-3s | %7.3f x | %-10s |\n", what, decimals, fresh, unit, decimals, year,
                unit, year / fresh, target);
}

int RunAll(int cycles, int runs)
{
    const QString year = PrepareDaysRecordFile(DaysRecordPath(kRecordDays), kRecordDays, runs);
    const qint64 yearSize = QFileInfo(year).size();
    QTemporaryDir dir;
    std::map<std::string, std::vector<double>> fresh;
    std::map<std::string, std::vector<double>> continued;
    for (int run = 0; run < runs; ++run) {
        // A new record, in a file of its own each run.
        Figures figures;
        const QString output = dir.filePath(QStringLiteral("new-%1.csv").arg(run));
        if (!RunOnce(output, cycles, figures))
            return 1;
        for (const auto& [name, value] : figures)
            fresh[name].push_back(value);
        // The year, its rows of this run cut off again afterwards.
        figures.clear();
        const bool ran = RunOnce(year, cycles, figures);
        if (::truncate(QFile::encodeName(year).constData(), off_t(yearSize)) != 0 || !ran)
            return 1;
        for (const auto& [name, value] : figures)
            continued[name].push_back(value);
        // Both in one process, taking turns.
        QProcess turns;
        turns.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--turns"), dir.filePath(QStringLiteral("turns-%1.csv").arg(run)), year,
                     QString::number(cycles)});
        turns.waitForFinished(-1);
        const bool turned = turns.exitStatus() == QProcess::NormalExit && turns.exitCode() == 0;
        if (::truncate(QFile::encodeName(year).constData(), off_t(yearSize)) != 0 || !turned) {
            std::fprintf(stderr, "the run taking turns failed:\n%s\n", turns.readAllStandardError().constData());
            return 1;
        }
        for (const QByteArray& line : turns.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2)
                continue;
            QByteArray name = parts[0];
            const bool ofYear = name.endsWith("_year");
            name.chop(ofYear ? 5 : 4);
            (ofYear ? continued : fresh)[name.toStdString()].push_back(parts[1].toDouble());
        }
        std::fprintf(stderr, "run %d of %d\n", run + 1, runs);
    }
    Figures a;
    Figures b;
    for (auto& [name, values] : fresh)
        a[name] = Median(values);
    for (auto& [name, values] : continued)
        b[name] = Median(values);

    std::printf("\nquintara-record's logic, %d poll cycles on the virtual bath in virtual time; medians of %d fresh "
                "processes each, taking turns\n%s (%.0f MB, %d rows) continued beside a new record\n\n",
                cycles, runs, qPrintable(year), double(yearSize) / 1e6, kRecordDays * kRowsPerDay);
    std::printf("| %-46s | %16s | %16s | %9s | %-10s |\n", "figure (medians)", "new record", "365-day record",
                "365 / new", "target");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(18, '-').c_str(),
                std::string(18, '-').c_str(), std::string(11, '-').c_str(), std::string(12, '-').c_str());
    Row("from the process's start to the first row", a["launch_to_first_row_ms"], b["launch_to_first_row_ms"], "ms",
        "<= 1.1 x");
    Row("from the recorder's start to the first row", a["first_row_ms"], b["first_row_ms"], "ms", "<= 1.1 x");
    Row("  of it, opening the file (TRecorder::Start)", a["start_ms"], b["start_ms"], "ms", "");
    Row("resident (VmRSS) after the cycles", a["rss_kb"] / 1024, b["rss_kb"] / 1024, "MB", "<= 1.1 x", 1);
    Row("peak resident (VmHWM)", a["hwm_kb"] / 1024, b["hwm_kb"] / 1024, "MB", "<= 1.1 x", 1);
    Row("CPU time per poll cycle, taking turns", a["turns_cpu_us"], b["turns_cpu_us"], "us", "<= 1.1 x");
    Row("  of it, the recorder's thread", a["turns_main_us"], b["turns_main_us"], "us", "");
    Row("  each alone in a process", a["cpu_us_per_cycle"], b["cpu_us_per_cycle"], "us", "");
    Row("bytes written per row", a["bytes_written"] / a["rows"], b["bytes_written"] / b["rows"], "B", "", 1);
    Row("bytes written / what the file grew by", a["bytes_written"] / a["bytes_of_lines"],
        b["bytes_written"] / b["bytes_of_lines"], "", "<= 1.1", 3);
    std::printf("\nrows written per run: %.0f (new), %.0f (365 days)\n", a["rows"], b["rows"]);

    bool sound = true;
    for (const char* figure : {"launch_to_first_row_ms", "first_row_ms", "rss_kb", "hwm_kb", "turns_cpu_us"}) {
        if (b[figure] > 1.1 * a[figure]) {
            std::printf("ABOVE TARGET: %s of the 365-day record is %.3f x the new record's\n", figure,
                        b[figure] / a[figure]);
            sound = false;
        }
    }
    for (const Figures* figures : {&a, &b}) {
        if ((*figures).at("bytes_written") > 1.1 * (*figures).at("bytes_of_lines")) {
            std::printf("ABOVE TARGET: bytes written are %.3f x what the file grew by\n",
                        (*figures).at("bytes_written") / (*figures).at("bytes_of_lines"));
            sound = false;
        }
    }
    return sound ? 0 : 1;
}

} // namespace

// Keeps this process and the threads it starts on the core it runs on. The
// virtual bath hands each answer over between threads, and on a virtual
// machine a hand-over across cores costs some four times one within a core;
// where the scheduler puts the threads is chance, and it moved a cycle's
// figure between 60 and 280 us from run to run, recorder to recorder.
void StayOnOneCore()
{
    const int core = ::sched_getcpu();
    if (core < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

int main(int argc, char** argv)
{
    const bool child = argc > 1 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--turns") == 0);
    if (child)
        StayOnOneCore();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--child"))
        return RunChild(args[2], args[3].toInt());
    if (args.size() == 5 && args[1] == QLatin1String("--turns"))
        return RunTurns(args[2], args[3], args[4].toInt());
    int cycles = kDefaultCycles;
    int runs = kDefaultRuns;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--cycles"))
            cycles = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
    }
    if (args.size() % 2 == 0) {
        std::fprintf(stderr, "usage: bench_recorder [--cycles N] [--runs N]\n");
        return 2;
    }
    return RunAll(cycles, runs);
}
