/*
 * Runs the window against a virtual bath that answers at once. Each poll cycle is driven by hand
 * on a virtual clock that moves 2 s per cycle, until the chart holds the asked number of rows.
 * Along the way it times the first and last 20,000 cycles and samples the resident size.
 * Afterwards it checks every row of the record, measures redraws, and saves and reopens the record
 * through the window's actions. It prints a table of figures and returns 1 when any check fails,
 * such as a lost request, a malformed row, a message box or memory per row that grows over the
 * run.
 */
#include "Soak.h"

#include "BenchSupport.h"

#include "core/Clock.h"
#include "core/Formats.h"
#include "app/MainForm.h"
#include "link/BathLink.h"
#include "record/Record.h"
#include "app/StatusBar.h"
#include "record/RecordFormat.h"
#include "sim/VirtualHidPlatform.h"
#include "tests/support/LinkParts.h"
#include "tests/support/WindowParts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kTimedCycles = 20000;  // cycles timed at the start and at the end
constexpr int kMemorySamples = 100;        // resident size taken this often over the run
// Memory per row may grow this much from the first quarter of the run to the
// last before the soak calls it growth: the allocator works in steps.
constexpr double kGrowthTolerance = 1.25;
// For example, 40 B per row in the first quarter allows up to 40 * 1.25 + 16 = 66 B in the last.
constexpr double kGrowthSlackBytes = 16;

// Every data row must read back: a day, a time and three values.
qsizetype countMalformedRows(const TMainFrm& frm, qsizetype& markers)
{
    const char separator = char(frm.record().DisplayFormat().DecimalSeparator.unicode());
    TFieldSplitter fields;
    qsizetype malformed = 0;
    markers = 0;
    for (qsizetype i = 0; i < frm.record().Lines().count(); ++i) {
        const QByteArray bytes = frm.record().Lines().lineUtf8(i);
        const std::string_view line(bytes.data(), size_t(bytes.size()));
        // Lines starting with '>' are markers: they are counted apart and not checked as rows.
        if (line.starts_with('>')) {
            ++markers;
            continue;
        }
        // A row is sound when it has exactly five fields: a day number, a time of day, then three
        // finite numbers in the record's decimal separator.
        bool sound = fields.split(line, ';') == 5 && ParseDayNumber(fields.field(0)) &&
                     ParseTimeOfDay(fields.field(1), frm.record().DisplayFormat());
        for (int k = 2; sound && k < 5; ++k)
            sound = std::isfinite(ParseNumber(fields.field(k), separator));
        if (!sound) {
            // Only the first five bad rows are printed, but all of them are counted.
            if (malformed < 5)
                std::printf("malformed row %lld: %.*s\n", static_cast<long long>(i), int(line.size()), line.data());
            ++malformed;
        }
    }
    return malformed;
}

// Resident growth in bytes per row between two samples.
double growthPerRow(const std::vector<std::pair<qsizetype, double>>& samples, size_t from, size_t to)
{
    const qsizetype rows = samples[to].first - samples[from].first;
    // Samples are in kB, hence the * 1024 for bytes; when no rows lie between the samples the
    // result is 0 rather than a division by zero.
    return rows > 0 ? (samples[to].second - samples[from].second) * 1024 / double(rows) : 0;
}

} // namespace

int RunSoak(qsizetype rows)
{
    QElapsedTimer runTime;
    runTime.start();

    // Virtual time: 2 s per cycle, for the record's clock and the bath's model.
    double seconds = 0;
    const QDateTime start(QDate(2024, 3, 5), QTime(10, 15, 0));
    // The program's clock reads the start plus the virtual seconds, so it moves only when the loop
    // adds to them.
    SetClockForTesting([&] { return start.addMSecs(qint64(seconds * 1000)); });
    VirtualHidPlatform platform;
    platform.setClock([&] { return seconds; });
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-SOAK"), .replyDelayMs = 0});

    BenchWindow w(platform);
    TMainFrm& frm = *w.frm;
    QElapsedTimer waited;
    waited.start();
    // Waits up to 10 s of wall time for the window to select the bath.
    while (!frm.link().Selected() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!frm.link().Selected()) {
        std::printf("FAILED: the virtual bath was not selected\n");
        return 1;
    }
    // The soak calls the poll handler itself; the timer only has to run.
    LinkTimer(frm.link(), "DataTimer")->setInterval(24 * 3600 * 1000);
    LinkTimer(frm.link(), "DataTimer")->start();
    // A request unanswered for the whole time-out is a request lost: the bath
    // answers at once.
    long timeouts = 0;
    QObject::connect(LinkTimer(frm.link(), "Timeout"), &QTimer::timeout, [&] { ++timeouts; });
    const auto waitForQueue = [&] {
        // Returns once every request is answered or a time-out has fired; a time-out also ends the
        // main loop.
        while (!frm.link().PendingRequests().empty() && timeouts == 0)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    waitForQueue();

    long replots = 0;
    QObject::connect(frm.chart(), &QCustomPlot::afterReplot, [&] { ++replots; });
    Form::RecordBtn(frm)->click();
    std::vector<double> firstUs;
    std::vector<double> lastUs(size_t(kTimedCycles), 0);
    firstUs.reserve(size_t(kTimedCycles));
    std::vector<std::pair<qsizetype, double>> memory;
    memory.reserve(kMemorySamples + 2);
    // For example, 1,296,000 rows take a sample every 12,960 cycles, while fewer than 100 rows
    // take one every cycle.
    const qsizetype sampleEvery = std::max<qsizetype>(1, rows / kMemorySamples);

    QElapsedTimer cycleTimer;
    qsizetype cycles = 0;
    // Rows are counted as points of the first series.
    const auto recorded = [&] { return qsizetype(frm.chart()->Series(0)->Count()); };
    while (recorded() < rows && timeouts == 0) {
        seconds += 2;
        cycleTimer.start();
        frm.link().DataTimerTimer();
        waitForQueue();
        const double us = double(cycleTimer.nsecsElapsed()) / 1000;
        if (cycles < kTimedCycles)
            firstUs.push_back(us);
        // lastUs is a ring: each cycle overwrites slot cycles % 20,000, so at the end it holds the
        // latest 20,000 timings out of order, which does not affect the median.
        lastUs[size_t(cycles % kTimedCycles)] = us;
        ++cycles;
        if (cycles % sampleEvery == 0) {
            memory.emplace_back(recorded(), StatusKb("VmRSS"));
            // Progress is printed on every tenth sample.
            if (memory.size() % 10 == 0) {
                std::printf("  %lld rows, %.0f s, %.0f MB resident\n", static_cast<long long>(recorded()),
                            double(runTime.elapsed()) / 1000, memory.back().second / 1024);
                std::fflush(stdout);
            }
        }
    }
    const double soakSeconds = double(runTime.elapsed()) / 1000;

    qsizetype markers = 0;
    const qsizetype malformed = countMalformedRows(frm, markers);
    const qsizetype tableRows = frm.record().Lines().count() - markers;
    // Measured after the counts and before recording stops.
    const RedrawFigures redraw = MeasureRedraws(frm);
    const double resident = StatusKb("VmRSS") / 1024;
    const double peak = StatusKb("VmHWM") / 1024;
    const size_t boxes = w.dialogs.shown.size();
    // Panels 1 and 2 must both be empty at the end.
    const bool statusClear = Form::StatusBar(frm)->panelText(1).isEmpty() && Form::StatusBar(frm)->panelText(2).isEmpty();
    bool seriesComplete = true;
    for (int s = 0; s < frm.chart()->SeriesCount(); ++s)
        seriesComplete = seriesComplete && frm.chart()->Series(s)->Count() == tableRows;

    // The month to a file and back through the window's actions, recording
    // stopped first (in this warm process: the fresh-process figures are the
    // benchmark's).
    Form::RecordBtn(frm)->click();
    const QString file = w.dir.filePath(QStringLiteral("soak.csv"));
    QElapsedTimer fileTimer;
    // The scripted dialogs answer the save dialog with this file, and the open dialog below with
    // the same file.
    w.dialogs.fileAnswers.push_back(file);
    fileTimer.start();
    Form::SaveAction(frm)->trigger();
    const double saveSeconds = SecondsSince(fileTimer);
    w.dialogs.fileAnswers.push_back(file);
    fileTimer.start();
    Form::OpenAction(frm)->trigger();
    PaintNow(frm);
    const double openSeconds = SecondsSince(fileTimer);
    // Read back means the same number of lines, the marker included, and a point per row in every
    // series.
    bool readBack = frm.record().Lines().count() == tableRows + markers;
    for (int s = 0; s < frm.chart()->SeriesCount(); ++s)
        readBack = readBack && frm.chart()->Series(s)->Count() == tableRows;

    // Memory per row over the first and the last quarter of the run (the very
    // start left out: the first rows also warm caches and fonts up).
    double firstGrowth = 0;
    double lastGrowth = 0;
    if (memory.size() >= 8) {
        const size_t n = memory.size();
        // With n = 100 samples, the first quarter runs from sample 3 to 25 and the last from 74 to
        // 99.
        firstGrowth = growthPerRow(memory, n / 50 + 1, n / 4);
        lastGrowth = growthPerRow(memory, n - 1 - n / 4, n - 1);
    }
    // With fewer than 20,000 cycles, only the filled slots go into the median.
    std::vector<double> tail(lastUs.begin(), lastUs.begin() + std::min<qsizetype>(cycles, kTimedCycles));
    const double firstMedian = Median(firstUs);
    const double lastMedian = Median(tail);

    std::printf("\nsoak: %lld poll cycles, virtual bath answering at once, %.0f s of wall time\n",
                static_cast<long long>(cycles), soakSeconds);
    std::printf("| %-52s | %12s |\n", "figure", "value");
    std::printf("|%s|%s|\n", std::string(54, '-').c_str(), std::string(14, '-').c_str());
    const auto line = [](const char* what, double value, const char* unit) {
        // Values of 100 or more print without decimals, smaller ones with three.
        std::printf("| %-52s | %8.*f %-3s |\n", what, value >= 100 ? 0 : 3, value, unit);
    };
    line("rows recorded (table rows)", double(tableRows), "");
    line("soak run time", soakSeconds, "s");
    line("first 20,000 poll cycles (median, with hand-over)", firstMedian, "us");
    line("last 20,000 poll cycles (median)", lastMedian, "us");
    line("poll cycle, last / first", lastMedian / firstMedian, "x");
    // Taking the max with 1 keeps the division defined when no cycle ran.
    line("poll cycle, whole run (mean, redraws included)", soakSeconds * 1e6 / double(std::max<qsizetype>(cycles, 1)),
         "us");
    line("redraw, whole record, 1200 x 600", redraw.whole, "ms");
    line("  the first one after the soak", redraw.wholeFirst, "ms");
    line("redraw, 15-minute window at the end", redraw.window15, "ms");
    line("save through the save action", saveSeconds, "s");
    line("open of the saved month, until painted", openSeconds, "s");
    line("resident (VmRSS) at the end", resident, "MB");
    line("peak resident (VmHWM)", peak, "MB");
    line("resident growth per row, first quarter", firstGrowth, "B");
    line("resident growth per row, last quarter", lastGrowth, "B");
    line("chart redraws per cycle", double(replots) / double(cycles), "");
    line("requests lost (time-outs)", double(timeouts), "");
    line("malformed rows", double(malformed), "");
    line("message boxes shown", double(boxes), "");

    bool failed = false;
    const auto fail = [&failed](const char* why) {
        std::printf("FAILED: %s\n", why);
        failed = true;
    };
    if (timeouts > 0)
        fail("a request was lost (the time-out ran out)");
    if (malformed > 0)
        fail("malformed rows in the table");
    // There must be exactly one start marker and one table row per asked row; a row more or fewer
    // also fails.
    if (markers != 1 || tableRows != rows)
        fail("the table does not hold one start marker and a row per cycle");
    if (!seriesComplete)
        fail("a series does not hold a point per row");
    if (boxes > 0)
        fail("a message box was shown");
    if (!readBack)
        fail("the saved month did not open with every row and point");
    if (!statusClear)
        fail("the status bar reports a bath or device error");
    if (lastGrowth > firstGrowth * kGrowthTolerance + kGrowthSlackBytes)
        fail("memory per row grows over the run");
    // Clears the virtual clock set at the start of the run.
    SetClockForTesting({});
    return failed ? 1 : 0;
}
