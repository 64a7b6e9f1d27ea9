// The whole path of a long recording, on records of 30 days and more (43,200
// rows a day of T(int), T(ext) and power; 30 days are 1,296,000 rows, 43.7 MB
// of CSV):
//
//   bench_quintara [file]           every figure, in one table, on the 30-day
//                                   record (or the file named); makes the record
//                                   file first when it is missing
//   bench_quintara --days 90[,365]  the same on records of those lengths
//                                   (/tmp/quintara-<N>-days.csv, the 30-day rows
//                                   continued), side by side with 30 days
//   bench_quintara --soak [rows]    the virtual bath answering at once, polled
//                                   without waiting while recording, until that
//                                   many rows (default 1,296,000) are recorded;
//                                   exits non-zero on a lost request, a malformed
//                                   row or memory per row that grows
//
// Opening, saving, the parse floor and the plain read each run in a fresh
// process (the program starts itself again with --step), and the table shows
// medians: this VM makes the first touch of memory expensive, and a warm process
// would hide it.

#include "core/Clock.h"
#include "core/Formats.h"
#include "app/MainForm.h"
#include "link/BathLink.h"
#include "record/Record.h"
#include "link/Framing.h"
#include "link/Request.h"
#include "link/hid/DormantHidPlatform.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"
#include "plot/PlotChart.h"
#include "record/RecordFileReader.h"
#include "sim/VirtualHidPlatform.h"
#include "support/FakeHidPlatform.h"
#include "support/LinkParts.h"
#include "support/ScriptedDialogs.h"
#include "tests/support/WindowParts.h"

#include "BenchSupport.h"
#include "Soak.h"
#include "DaysRecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFreshRuns = 5;   // fresh processes per figure of opening and saving
constexpr int kIntakeRuns = 3;  // fresh processes for the intake figures
constexpr int kCycles = 3000;   // poll cycles timed per intake figure
constexpr int kWarmCycles = 300;

// Figures of one step in one process, by name; printed as "name value" lines.
using Figures = std::map<std::string, double>;

// ---- The floor: the file's bytes, and a bare parse of them ----

std::vector<char> readBytes(const char* path)
{
    std::vector<char> bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return bytes;
    std::fseek(file, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// Rows cut at LF, fields at ";", numbers by std::from_chars into six arrays
// (x and y of three series). Gives the number of rows read.
size_t bareParse(const std::vector<char>& bytes)
{
    std::array<std::vector<double>, 6> columns;
    for (auto& column : columns)
        column.reserve(bytes.size() / 32);
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        if (*p != '>') {
            int day = 0, hours = 0, minutes = 0, seconds = 0;
            const char* q = std::from_chars(p, lineEnd, day).ptr + 1;
            q = std::from_chars(q, lineEnd, hours).ptr + 1;
            q = std::from_chars(q, lineEnd, minutes).ptr + 1;
            q = std::from_chars(q, lineEnd, seconds).ptr;
            const double x = day - 1 + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
            for (int k = 0; k < 3 && q < lineEnd && *q == ';'; ++k) {
                q += 2;
                double y = 0;
                q = std::from_chars(q, lineEnd, y).ptr;
                columns[size_t(2 * k)].push_back(x);
                columns[size_t(2 * k + 1)].push_back(y);
            }
        }
        p = lineEnd + 1;
    }
    return columns[0].size();
}

Figures stepRead(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const std::vector<char> bytes = readBytes(QFile::encodeName(path).constData());
    return {{"read_s", SecondsSince(timer)}, {"bytes", double(bytes.size())}};
}

Figures stepBare(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const size_t rows = bareParse(readBytes(QFile::encodeName(path).constData()));
    return {{"bare_s", SecondsSince(timer)}, {"bare_rows", double(rows)}};
}

// The file layer alone: read, decode, cut into lines, parse into the series.
Figures stepParse(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const TRecordFileContent content = ReadRecordFile(path, MakeDisplayFormat(QLocale()));
    return {{"parse_s", SecondsSince(timer)}, {"parse_rows", double(content.series[0].x.size())}};
}

// ---- Opening, redrawing, saving: the window's own actions ----

Figures stepWindow(const QString& path)
{
    DormantHidPlatform platform;
    BenchWindow w(platform);
    TMainFrm& frm = *w.frm;
    const double residentBefore = StatusKb("VmRSS");

    w.dialogs.fileAnswers.push_back(path);
    QElapsedTimer timer;
    timer.start();
    Form::OpenAction(frm)->trigger();
    PaintNow(frm);
    const double open = SecondsSince(timer);
    const int rows = frm.chart()->Series(0)->Count();
    const double residentOpen = StatusKb("VmRSS");

    Figures figures{{"open_s", open},
                    {"rows", double(rows)},
                    {"table_lines", double(frm.record().Lines().count())},
                    {"table_bytes", double(frm.record().Lines().memoryBytes())},
                    {"rss_open_mb", residentOpen / 1024},
                    {"bytes_per_row", rows > 0 ? (residentOpen - residentBefore) * 1024 / rows : 0}};

    const RedrawFigures redraw = MeasureRedraws(frm);
    figures["redraw_15min_ms"] = redraw.window15;
    figures["redraw_whole_ms"] = redraw.whole;
    figures["redraw_whole_first_ms"] = redraw.wholeFirst;
    figures["hwm_mb"] = StatusKb("VmHWM") / 1024;
    figures["rss_shown_mb"] = StatusKb("VmRSS") / 1024;

    const QString saved = w.dir.filePath(QStringLiteral("saved.csv"));
    w.dialogs.fileAnswers.push_back(saved);
    timer.start();
    Form::SaveAction(frm)->trigger();
    figures["save_s"] = SecondsSince(timer);
    // A record read and written by the program comes back byte for byte.
    figures["save_same"] = readBytes(QFile::encodeName(saved).constData()) ==
                                   readBytes(QFile::encodeName(path).constData())
                               ? 1
                               : 0;
    figures["boxes"] = double(w.dialogs.shown.size() - 2); // the two file dialogs
    return figures;
}

// Whole-record redraws alone, many of them (QUINTARA_REDRAWS, default 300),
// after the open: a run to profile ("perf record bench_quintara --step redraw
// FILE"); not part of the table.
Figures stepRedraw(const QString& path)
{
    DormantHidPlatform platform;
    BenchWindow w(platform);
    TMainFrm& frm = *w.frm;
    w.dialogs.fileAnswers.push_back(path);
    Form::OpenAction(frm)->trigger();
    PaintNow(frm);
    if (!Form::cbYAuto(frm)->isChecked())
        Form::cbYAuto(frm)->click();
    Form::cbXAuto(frm)->click();
    std::vector<double> ms;
    QElapsedTimer timer;
    const int redraws = qEnvironmentVariableIsSet("QUINTARA_REDRAWS") ? qEnvironmentVariableIntValue("QUINTARA_REDRAWS")
                                                                      : 10 * kRedraws;
    for (int i = 0; i < redraws; ++i) {
        timer.start();
        frm.chart()->replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(SecondsSince(timer) * 1000);
    }
    return {{"redraw_whole_ms", Median(ms)}, {"rows", double(frm.chart()->Series(0)->Count())}};
}

// Whole-record redraws of two records, each open in a window of its own, in
// turns of a few: the longer record's redraw over the 30-day one's under the
// same load, which separate processes cannot give to a millisecond.
Figures stepRedrawPair(const QString& shortPath, const QString& longPath)
{
    constexpr int kRounds = 40;
    constexpr int kPerTurn = 5;
    DormantHidPlatform platform;
    BenchWindow windows[2]{BenchWindow(platform), BenchWindow(platform)};
    const QString paths[2] = {shortPath, longPath};
    std::vector<double> ms[2];
    for (int k = 0; k < 2; ++k) {
        TMainFrm& frm = *windows[k].frm;
        windows[k].dialogs.fileAnswers.push_back(paths[k]);
        Form::OpenAction(frm)->trigger();
        PaintNow(frm);
        if (!Form::cbYAuto(frm)->isChecked())
            Form::cbYAuto(frm)->click();
        Form::cbXAuto(frm)->click();
        frm.chart()->replot(QCustomPlot::rpImmediateRefresh);
    }
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < kPerTurn; ++i) {
                timer.start();
                windows[k].frm->chart()->replot(QCustomPlot::rpImmediateRefresh);
                ms[k].push_back(SecondsSince(timer) * 1000);
            }
        }
    }
    return {{"redraw_pair_30_ms", Median(ms[0])},
            {"redraw_pair_ms", Median(ms[1])},
            {"redraw_pair_ratio", Median(ms[1]) / Median(ms[0])}};
}

// ---- Intake: one poll cycle through the protocol into the record ----

// The bath's answer to a request, as one direct input report's data.
QByteArray answerTo(int kind, long cycle)
{
    const double phase = double(cycle) * 0.001;
    QByteArray value;
    switch (kind) {
    case kReadInternal:
        value = QByteArray::number(25 + 10 * std::sin(phase), 'f', 2);
        break;
    case kReadExternal:
        value = QByteArray::number(24 + 9 * std::sin(phase - 0.2), 'f', 2);
        break;
    case kReadPower:
        value = QByteArray::number(50 + 40 * std::cos(phase), 'f', 1);
        break;
    case kReadSetpoint:
        value = "25.00";
        break;
    case kReadReadiness:
        value = "1";
        break;
    case kReadAlarm:
        value = "000000";
        break;
    default:
        break;
    }
    QByteArray data = ":00000000 0 " + value + '\r';
    data.append(QByteArray(64 - data.size(), '\0'));
    return data;
}

// A window with one bath, selected, whose answers the benchmark hands to the
// window's data handler as the read thread would, on the GUI thread. The wall
// clock (shared by the rigs of a step) moves on 2 s per cycle, as the default
// poll period has it.
struct IntakeRig {
    FakeHidPlatform fake;
    FakeHidPlatform::Device& bath;
    BenchWindow w;
    TMainFrm& frm;
    QDateTime& now;
    long cycle = 0;

    IntakeRig(QDateTime& clock, int number)
        : bath(fake.add({.id = QStringLiteral("bath-%1").arg(number), .serial = QStringLiteral("B-%1").arg(number)})),
          w(fake), frm(*w.frm), now(clock)
    {
        QElapsedTimer waited;
        waited.start();
        while (!frm.link().Selected() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The benchmark calls the poll handler itself; the timer only has to run.
        LinkTimer(frm.link(), "DataTimer")->setInterval(24 * 3600 * 1000);
        LinkTimer(frm.link(), "DataTimer")->start();
        answerAll();
    }

    bool ready() const { return frm.link().Selected() != std::nullopt; }

    void answerAll()
    {
        while (!frm.link().PendingRequests().empty()) {
            const QByteArray data = answerTo(frm.link().PendingRequests().front().kind, cycle);
            frm.link().HidControllerDeviceData(frm.link().SelectedHidDevice(), 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                        uint16_t(data.size()));
        }
    }

    void pollCycle()
    {
        now = now.addSecs(2);
        ++cycle;
        frm.link().DataTimerTimer();
        answerAll();
    }

    // Microseconds of each of that many cycles, added to us. The event loop
    // runs between cycles (the queued redraw among it), outside the timing.
    void cycleCost(int cycles, std::vector<double>& us)
    {
        QElapsedTimer timer;
        for (int i = 0; i < cycles; ++i) {
            timer.start();
            pollCycle();
            us.push_back(double(timer.nsecsElapsed()) / 1000);
            if (i % 64 == 0) {
                QApplication::processEvents();
                bath.clearWrites();
            }
        }
    }
};

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? std::nan("") : sum / double(values.size());
}

// The poll cycle at the start of a record and after the record in the file:
// two windows, one recording from nothing and one recording on after the
// opened record, take turns in blocks of cycles, so a load that comes and goes
// on the machine falls on both alike.
Figures stepIntake(const QString& path)
{
    constexpr int kBlock = 100;
    QDateTime now(QDate(2024, 3, 5), QTime(10, 15, 0));
    SetClockForTesting([&now] { return now; });
    struct ClockBack {
        ~ClockBack() { SetClockForTesting({}); }
    } clockBack;
    IntakeRig start(now, 1);
    IntakeRig full(now, 2);
    if (!start.ready() || !full.ready())
        return {{"intake_failed", 1}};

    full.w.dialogs.fileAnswers.push_back(path);
    Form::OpenAction(full.frm)->trigger();
    PaintNow(full.frm);
    const double rowsBefore = full.frm.chart()->Series(0)->Count();
    Form::RecordBtn(start.frm)->click();
    Form::RecordBtn(full.frm)->click();
    std::vector<double> warm;
    start.cycleCost(kWarmCycles, warm);
    full.cycleCost(kWarmCycles, warm);

    std::vector<double> startUs;
    std::vector<double> fullUs;
    for (int done = 0; done < kCycles; done += kBlock) {
        start.cycleCost(kBlock, startUs);
        full.cycleCost(kBlock, fullUs);
    }
    return {{"intake_start_us", Median(startUs)},
            {"intake_start_mean_us", Mean(startUs)},
            {"intake_full_us", Median(fullUs)},
            {"intake_full_mean_us", Mean(fullUs)},
            {"intake_rows_before", rowsBefore},
            {"intake_rows_after", double(full.frm.chart()->Series(0)->Count())}};
}

// Opening on a system whose decimal separator is the comma: every separator of
// the file is swapped first.
Figures stepOpenComma(const QString& path)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DormantHidPlatform platform;
    BenchWindow w(platform);
    w.dialogs.fileAnswers.push_back(path);
    QElapsedTimer timer;
    timer.start();
    Form::OpenAction(*w.frm)->trigger();
    PaintNow(*w.frm);
    return {{"open_comma_s", SecondsSince(timer)}, {"open_comma_rows", double(w.frm->chart()->Series(0)->Count())}};
}

// ---- Input reports from the read thread to the GUI thread ----

// Spins the event loop until done() or the time is up; false on time-out.
template <class Done>
bool spin(Done done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Round trips through the virtual bath answering at once, the throughput of
// the synchronous hand-over, and how fast a stop wakes a waiting reader.
Figures stepHandover(const QString&)
{
    constexpr int kRoundTrips = 2000;
    constexpr int kBurst = 5000;
    constexpr int kInFlight = 32;
    constexpr int kStops = 50;
    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-BENCH"), .replyDelayMs = 0});
    THidDeviceController controller(platform);
    THidDevice* bath = nullptr;
    controller.SetOnArrival([&](THidDevice* device) { controller.CheckOutByProductName(bath, device->ProductName()); });
    if (!spin([&] { return bath != nullptr; }))
        return {{"handover_failed", 1}};

    long lines = 0;
    bath->SetOnData([&](THidDevice*, uint8_t, const uint8_t* data, uint16_t size) {
        lines += std::count(data, data + size, uint8_t('\r'));
    });
    const uint32_t length = bath->Caps().OutputReportByteLength;
    std::vector<uint8_t> report(length);
    Framing::BuildReport(report.data(), length, Cmd::ReadInternal, 0, false);
    uint32_t written = 0;

    std::vector<double> us;
    QElapsedTimer timer;
    for (int i = 0; i < kRoundTrips; ++i) {
        const long before = lines;
        timer.start();
        bath->WriteFile(report.data(), length, written);
        if (!spin([&] { return lines > before; }))
            return {{"handover_failed", 1}};
        us.push_back(double(timer.nsecsElapsed()) / 1000);
    }

    // The burst keeps a window of requests in flight: like hidraw, the node
    // queues at most 64 answers and drops the ones beyond.
    const long burstStart = lines;
    timer.start();
    for (int sent = 0; sent < kBurst;) {
        for (; sent < kBurst && sent - (lines - burstStart) < kInFlight; ++sent)
            bath->WriteFile(report.data(), length, written);
        if (!spin([&] { return sent - (lines - burstStart) < kInFlight / 2 || lines - burstStart >= kBurst; }))
            return {{"handover_failed", 1}};
    }
    if (!spin([&] { return lines - burstStart >= kBurst; }))
        return {{"handover_failed", 1}};
    const double burstSeconds = SecondsSince(timer);

    std::vector<double> stopMs;
    const THidDataEvent handler = bath->OnData();
    for (int i = 0; i < kStops; ++i) {
        bath->SetOnData(handler);
        spin([] { return false; }, 20); // the reader settles into its wait
        timer.start();
        bath->SetOnData(nullptr);
        stopMs.push_back(SecondsSince(timer) * 1000);
    }
    const double slice = bath->ThreadSleepTime();
    controller.CheckIn(bath);
    return {{"roundtrip_us", Median(us)},
            {"burst_reports_per_s", kBurst / burstSeconds},
            {"stop_ms", Median(stopMs)},
            {"reader_slice_ms", slice}};
}

// ---- Running steps in fresh processes ----

int runStep(const QString& step, const QString& path, const QString& partner)
{
    Figures figures;
    if (step == QLatin1String("read"))
        figures = stepRead(path);
    else if (step == QLatin1String("bare"))
        figures = stepBare(path);
    else if (step == QLatin1String("parse"))
        figures = stepParse(path);
    else if (step == QLatin1String("window"))
        figures = stepWindow(path);
    else if (step == QLatin1String("open-comma"))
        figures = stepOpenComma(path);
    else if (step == QLatin1String("handover"))
        figures = stepHandover(path);
    else if (step == QLatin1String("redraw"))
        figures = stepRedraw(path);
    else if (step == QLatin1String("redraw-pair"))
        figures = stepRedrawPair(partner, path);
    else if (step == QLatin1String("intake"))
        figures = stepIntake(path);
    else
        return 2;
    for (const auto& [name, value] : figures)
        std::printf("%s %.9g\n", name.c_str(), value);
    return 0;
}

// Medians of every figure the steps print, over fresh processes, one set for
// each record file. The steps and the files take turns, so a load that comes
// and goes on the machine falls on each alike (the open is compared with the
// bare parse, the long record with the short one). A partner file goes to
// every step after its own.
std::vector<Figures> freshMedians(const QStringList& steps, const QStringList& paths, int runs,
                                  const QString& partner = {})
{
    std::vector<std::map<std::string, std::vector<double>>> all(size_t(paths.size()));
    for (int run = 0; run < runs; ++run) {
        for (qsizetype p = 0; p < paths.size(); ++p) {
            for (const QString& step : steps) {
                QProcess child;
                QStringList arguments{QStringLiteral("--step"), step, paths[p]};
                if (!partner.isEmpty())
                    arguments << partner;
                child.start(QCoreApplication::applicationFilePath(), arguments);
                child.waitForFinished(-1);
                // The offscreen platform's warnings are noise unless the step failed.
                if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                    std::fprintf(stderr, "step %s on %s, run %d failed:\n%s\n", qPrintable(step),
                                 qPrintable(paths[p]), run + 1, child.readAllStandardError().constData());
                    continue;
                }
                for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                    const QList<QByteArray> parts = line.split(' ');
                    if (parts.size() == 2)
                        all[size_t(p)][parts[0].toStdString()].push_back(parts[1].toDouble());
                }
            }
        }
    }
    std::vector<Figures> result(all.size());
    for (size_t p = 0; p < all.size(); ++p)
        for (auto& [name, values] : all[p])
            result[p][name] = Median(values);
    return result;
}

QString machineLine()
{
    QString cpu = QStringLiteral("?");
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    double memKb = 0;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray first = meminfo.readLine();
        memKb = first.mid(first.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble();
    }
    return QStringLiteral("%1 cores (nproc), %2, %3 GiB RAM")
        .arg(QThread::idealThreadCount())
        .arg(cpu)
        .arg(memKb / 1024 / 1024, 0, 'f', 1);
}


// One record length measured: its file and the figures of its steps.
struct Column {
    int days = kThirtyDays;
    QString path;
    Figures fresh;
    Figures intake;
    Figures pair;     // redraws side by side with the first column's record
    Figures handover; // measured once, in the first column

    double at(const char* name) const
    {
        for (const Figures* figures : {&fresh, &intake, &pair, &handover}) {
            const auto found = figures->find(name);
            if (found != figures->end())
                return found->second;
        }
        return std::nan("");
    }
};

// One line of the table: a figure for each record length.
void row(const char* what, const std::vector<double>& values, const char* unit, const char* target = "")
{
    std::printf("| %-52s |", what);
    for (double value : values) {
        if (std::isnan(value))
            std::printf(" %16s |", "");
        else
            std::printf(" %10.*f %-5s |", value >= 100 || value == std::floor(value) ? 0 : 3, value, unit);
    }
    std::printf(" %-22s |\n", target);
}

template <class Figure>
void row(const char* what, const std::vector<Column>& columns, Figure figure, const char* unit,
         const char* target = "")
{
    std::vector<double> values;
    for (const Column& column : columns)
        values.push_back(figure(column));
    row(what, values, unit, target);
}

void row(const char* what, const std::vector<Column>& columns, const char* name, const char* unit,
         const char* target = "")
{
    row(what, columns, [name](const Column& column) { return column.at(name); }, unit, target);
}

// The record lengths of "--days 30,90": the 30-day record is always among
// them, first, as the yardstick the longer ones are compared with.
std::vector<int> parseDays(const QString& list)
{
    std::vector<int> days{kThirtyDays};
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = item.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 3660)
            return {};
        if (std::find(days.begin(), days.end(), n) == days.end())
            days.push_back(n);
    }
    std::sort(days.begin(), days.end());
    return days;
}

int runAll(const std::vector<Column>& plan)
{
    std::vector<Column> columns = plan;
    QStringList paths;
    for (Column& column : columns)
        paths << PrepareDaysRecordFile(column.path, column.days, kFreshRuns);
    std::printf("machine: %s\n", qPrintable(machineLine()));
    std::fflush(stdout);

    const std::vector<Figures> fresh =
        freshMedians({QStringLiteral("read"), QStringLiteral("bare"), QStringLiteral("parse"),
                      QStringLiteral("window"), QStringLiteral("open-comma")},
                     paths, kFreshRuns);
    const std::vector<Figures> handover = freshMedians({QStringLiteral("handover")}, paths.mid(0, 1), 1);
    const std::vector<Figures> intake = freshMedians({QStringLiteral("intake")}, paths, kIntakeRuns);
    const std::vector<Figures> pairs =
        freshMedians({QStringLiteral("redraw-pair")}, paths.mid(1), kFreshRuns, paths.value(0));
    for (size_t c = 0; c < columns.size(); ++c) {
        columns[c].fresh = fresh[c];
        columns[c].intake = intake[c];
        if (c > 0)
            columns[c].pair = pairs[c - 1];
    }
    columns[0].handover = handover[0];

    // Figures of a longer record over the same figure of the first (30 days).
    const auto overFirst = [&columns](const char* name) {
        return [&columns, name](const Column& column) { return column.at(name) / columns[0].at(name); };
    };
    const auto perRow = [](const char* name) {
        return [name](const Column& column) { return column.at(name) / column.at("rows"); };
    };

    std::printf("\n| %-52s |", "figure (medians)");
    for (const Column& column : columns)
        std::printf(" %16s |", qPrintable(QStringLiteral("%1 days").arg(column.days)));
    std::printf(" %-22s |\n|%s|", "target", std::string(54, '-').c_str());
    for (size_t c = 0; c < columns.size(); ++c)
        std::printf("%s|", std::string(18, '-').c_str());
    std::printf("%s|\n", std::string(24, '-').c_str());

    row("rows in the record", columns, "rows", "rows");
    row("file size", columns, [](const Column& c) { return c.at("bytes") / 1e6; }, "MB");
    row("read the file's bytes (fread)", columns, "read_s", "s");
    row("bare std::from_chars parse into six arrays", columns, "bare_s", "s");
    row("ReadRecordFile alone: read, decode, lines, parse", columns, "parse_s", "s");
    row("open: read, parse, series, table, window painted", columns, "open_s", "s", "< 1 s");
    row("open / bare parse", columns, [](const Column& c) { return c.at("open_s") / c.at("bare_s"); }, "x",
        "< 2 x");
    row("open on a comma system (separators swapped)", columns, "open_comma_s", "s", "< 1 s");
    row("save", columns, "save_s", "s", "< 1 s");
    row("redraw, whole record, 1200 x 600", columns, "redraw_whole_ms", "ms", "< 16 ms; 30 days < 8");
    if (columns.size() > 1) {
        row("  this length / 30 days, same run", columns, overFirst("redraw_whole_ms"), "x", "<= 1.2 x");
        row("  two windows redrawing in turns: this length", columns, "redraw_pair_ms", "ms");
        row("  two windows redrawing in turns: 30 days", columns, "redraw_pair_30_ms", "ms");
        row("  two windows redrawing in turns: this / 30 days", columns, "redraw_pair_ratio", "x", "<= 1.2 x");
    }
    row("  the first one after opening", columns, "redraw_whole_first_ms", "ms");
    row("redraw, 15-minute window at the end, 1200 x 600", columns, "redraw_15min_ms", "ms", "< 16 ms");
    row("poll cycle at the start of a record (median)", columns, "intake_start_us", "us");
    row("poll cycle after the record's rows (median)", columns, "intake_full_us", "us");
    row("poll cycle, after the record's rows / at the start", columns,
        [](const Column& c) { return c.at("intake_full_us") / c.at("intake_start_us"); }, "x", "<= 1.2 x");
    row("poll cycle at the start of a record (mean)", columns, "intake_start_mean_us", "us");
    row("poll cycle after the record's rows (mean)", columns, "intake_full_mean_us", "us");
    row("input report round trip, virtual bath (median)", columns, "roundtrip_us", "us");
    row("input report hand-over, burst", columns, "burst_reports_per_s", "/s");
    row("stop of a waiting reader (median)", columns, "stop_ms", "ms");
    row("  the reader's wait slice it need not wait out", columns, "reader_slice_ms", "ms");
    row("resident (VmRSS), record open and shown", columns, "rss_shown_mb", "MB", "90 days < 250 MB");
    row("peak resident (VmHWM), open + redraws", columns, "hwm_mb", "MB");
    row("resident bytes per row (open, before/after)", columns, "bytes_per_row", "B", "<= 60 B");
    row("  table lines: kept text and row stretches, per row", columns, perRow("table_bytes"), "B");

    bool sound = true;
    for (const Column& column : columns) {
        const double rows = column.at("rows");
        if (!(column.at("save_same") == 1 && column.at("boxes") == 0 && rows > 0 &&
              rows == column.at("bare_rows") && rows == column.at("parse_rows") &&
              rows == column.at("open_comma_rows"))) {
            std::printf("\nFAILED: the %d-day record did not open and save back unchanged\n", column.days);
            sound = false;
        }
        if (column.at("intake_rows_before") != rows ||
            column.at("intake_rows_after") != rows + kWarmCycles + kCycles) {
            std::printf("\nFAILED: the %d-day intake run did not record after the opened record\n", column.days);
            sound = false;
        }
    }
    return sound ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("--step"))
        return runStep(args[2], args[3], args.value(4));
    if (args.size() >= 2 && args[1] == QLatin1String("--soak"))
        return RunSoak(args.size() > 2 ? args[2].toLongLong() : kThirtyDayRows);

    std::vector<int> days{kThirtyDays};
    if (args.size() >= 2 && args[1] == QLatin1String("--days")) {
        days = parseDays(args.value(2));
        if (days.empty()) {
            std::fprintf(stderr, "--days takes record lengths in days, e.g. --days 30,90\n");
            return 2;
        }
        args.remove(1, std::min<qsizetype>(2, args.size() - 1));
    }
    if (args.size() > 2 || (args.size() == 2 && days.size() > 1)) {
        std::fprintf(stderr, "usage: bench_quintara [--days N[,N...]] | [record file]\n");
        return 2;
    }
    std::vector<Column> plan;
    for (int n : days) {
        Column column;
        column.days = n;
        column.path = DaysRecordPath(n);
        plan.push_back(column);
    }
    if (args.size() == 2)
        plan[0].path = args[1];
    return runAll(plan);
}
