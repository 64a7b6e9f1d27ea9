// The bath link on a real kernel: the real window on the Linux backend (udev and
// hidraw), and quintara-record beside it, against USB HID gadgets that the
// virtual bath answers through. It needs
// root, configfs and four dummy_hcd controllers, and it binds gadgets and writes
// udev rules: it runs inside the virtual machine of tests/kernel/run.sh and skips
// itself anywhere else.
//
// A scenario checks everything it can and then reports every check that failed,
// so one run tells all that a real kernel shows. Figures go to the results
// folder's "figures" file as "name<TAB>value unit".

#include "GadgetRig.h"

#include "core/Errors.h"
#include "core/FileLocks.h"
#include "core/Formats.h"
#include "link/BathLock.h"
#include "link/hid/HidDevice.h"
#include "link/hid/LinuxHidPlatform.h"
#include "record/RecordFileReader.h"
#include "support/LinkParts.h"
#include "support/WindowFixture.h"
#include "support/OtherUser.h"
#include "support/WindowParts.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Time budget for each wait on the guest: a selection, an enumeration or a drained link. It is
// also the base of the cycle waits, which add three periods per cycle. With four cycles that is
// 20000 + 4 × 2000 × 3 = 44000 ms.
constexpr int kSelectMs = 20000;   // TCG runs the guest some ten times slower than a machine
// The spacing check in account builds on this value. Cycles up to 2.5 periods (5000 ms) apart
// count as consecutive. Each such pair must be at least 2000 − 50 = 1950 ms apart.
constexpr int kPeriodMs = 2000;    // the poll period the window starts with
// The bath sees a cycle start when the guest gets round to it: on a shared host
// TCG's hiccups reach 20-30 ms. A coarse poll timer fires up to 5 % (100 ms)
// early; 50 ms tells the two apart.
constexpr double kSpacingSlackMs = 50;
// A write that blocks waits for the kernel's USB time-out (5 s); a window held
// for more than this is not responsive, whatever TCG's own hiccups.
constexpr double kResponsiveMs = 500;
// The udev rules the scenarios install or write go here. Every change is followed by "udevadm
// control --reload", and each file is removed again before its scenario ends.
const QString kRulesDir = QStringLiteral("/run/udev/rules.d");

// Brings a bath value to the two decimals the window shows, so the two can be compared as text.
// For example, "25" becomes "25.00" and "31.5" becomes "31.50". Bytes that do not parse come back
// as they are. A missing value (empty) fails to parse and so comes back empty, which then matches
// only an empty field.
QString Fixed2(const QByteArray& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? QString::number(number, 'f', 2) : QString::fromLatin1(value);
}

// Collects what failed instead of stopping at the first failure.
struct Checks {
    // The failed checks' descriptions, in the order they failed.
    QStringList failures;
    // A passing check records nothing. A failing one is logged at once and kept, so the scenario
    // goes on and its final QVERIFY2 reports every failure together.
    void operator()(bool ok, const QString& what)
    {
        if (ok)
            return;
        failures << what;
        qWarning("FAILED: %s", qPrintable(what));
    }
    // The single text that each scenario's last QVERIFY2 prints on failure.
    QString summary() const { return failures.join(QStringLiteral("; ")); }
};

// The window on the real Linux backend, settings and journal in a temporary folder.
struct Session {
    // Declared before the fixture: members are built in declaration order, so the fixture receives
    // a pointer to a platform that already exists. Because members are destroyed in reverse order,
    // the platform also outlives the fixture.
    LinuxHidPlatform platform;
    WindowFixture fixture{&platform};
    // Shows the window on every call. Each scenario calls this once, right after creating the
    // session.
    TMainFrm& window()
    {
        TMainFrm& w = fixture.window();
        w.show();
        return w;
    }
};

// Status panel 0 holds the selection caption, for example "Bath: KT-A", "Bath: KT-C (adapter)" or
// "Bath: not selected".
QString BathCaption(TMainFrm& w)
{
    return Form::StatusBar(w)->panelText(0);
}

// Triggers the first item of the bath menu whose text equals the caption exactly, which selects
// that bath. Returns false when no item matches, and the callers wrap it in QVERIFY.
bool SelectFromMenu(TMainFrm& w, const QString& caption)
{
    for (QAction* item : w.devPopup()->actions())
        if (item->text() == caption) {
            item->trigger();
            return true;
        }
    return false;
}

// The full rows among a record's lines (day;time; T(int); T(ext); Power) as their three values.
std::vector<QStringList> FullRows(const QStringList& lines)
{
    // Only the three values per row are kept, which is the same shape that AnsweredTriples
    // produces.
    std::vector<QStringList> rows;
    for (const QString& line : lines) {
        // Day and time are joined by ";" without a space, so splitting on "; " yields four fields
        // for a full row. For example, "D;T; 24.98; 25.10; 12.00" becomes ["D;T", "24.98",
        // "25.10", "12.00"], and the row kept is ["24.98", "25.10", "12.00"].
        const QStringList fields = line.split(QStringLiteral("; "));
        // Start markers begin with '>' and are skipped. So is any line with a different field
        // count, such as a row with missing readings.
        if (fields.size() == 4 && !fields[0].startsWith(u'>'))
            rows.push_back(fields.mid(1));
    }
    return rows;
}

// Takes the rows from the window's in-memory record rather than from a file. That lets a scenario
// check them while the window is still open.
std::vector<QStringList> RecordedRows(TMainFrm& w)
{
    QStringList lines;
    for (qsizetype i = 0; i < w.record().Lines().count(); ++i)
        lines << w.record().Lines().line(i);
    return FullRows(lines);
}

// What the baths answered to the reads of each cycle (internal, external, power), in time order.
std::vector<QStringList> AnsweredTriples(const std::vector<BathLog>& logs)
{
    // All baths' exchanges are merged and sorted by send time. This way, a switch between baths
    // interleaves their cycles as the window saw them.
    std::vector<BathExchange> all;
    for (const BathLog& log : logs)
        for (const BathExchange& exchange : log.exchanges())
            all.push_back(exchange);
    std::sort(all.begin(), all.end(), [](const BathExchange& a, const BathExchange& b) { return a.sent < b.sent; });
    std::vector<QStringList> triples;
    // A triple is three consecutive exchanges: internal temperature, external temperature, then
    // power. Only the power read needs an answer. An unanswered temperature read gives an empty
    // value, which Fixed2 keeps empty. The condition i + 2 < size also keeps the loop from running
    // on fewer than three exchanges.
    for (size_t i = 0; i + 2 < all.size(); ++i)
        if (all[i].parameter() == "dat.t.1" && all[i + 1].parameter() == "dat.t.2" &&
            all[i + 2].parameter() == "pid.1.pwr" && all[i + 2].answered)
            triples.push_back({Fixed2(all[i].value()), Fixed2(all[i + 1].value()), Fixed2(all[i + 2].value())});
    return triples;
}

// Every recorded row holds the three answers of one cycle, rows in the order of the cycles.
void CheckRows(Checks& check, const std::vector<QStringList>& rows, const std::vector<BathLog>& logs)
{
    // The rows must form an ordered subsequence of the triples: cycles may go unrecorded, but
    // never out of order or mixed. For example, with triples T0, T1, T2, the rows T0, T2 pass,
    // while T2, T0 fail at T0.
    const std::vector<QStringList> triples = AnsweredTriples(logs);
    // An empty record fails here. The loop below then has nothing to match.
    check(!rows.empty(), QStringLiteral("the record holds rows"));
    size_t at = 0;
    for (const QStringList& row : rows) {
        while (at < triples.size() && triples[at] != row)
            ++at;
        // No triple at or after the previous match equals this row. The first such row is reported
        // and the rest are left unchecked, so one fault gives one message.
        if (at == triples.size()) {
            check(false, QStringLiteral("the row %1 is no cycle's answers: a reading landed in a wrong field")
                             .arg(row.join(QStringLiteral("; "))));
            return;
        }
        ++at;
    }
}

// Builds the failure text for account. It lists each command sent right after an identical command
// that was already answered, together with the gap. For example, an answer at 10.200 s followed by
// a resend at 10.450 s gives "… sent again 0.250 s later".
QString ResentList(const BathLog& log, double from, double to = std::numeric_limits<double>::infinity())
{
    QStringList resent;
    const std::vector<BathExchange> all = log.exchanges(from, to);
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].command == all[i - 1].command && all[i - 1].answered && *all[i - 1].answered <= all[i].sent)
            resent << QStringLiteral("%1 (answered, then sent again %2 s later)")
                          .arg(QString::fromLatin1(all[i].command))
                          .arg(all[i].sent - *all[i - 1].answered, 0, 'f', 3);
    return resent.join(QStringLiteral(", "));
}

// How late a 50 ms timer on the window's thread fires: how long the event loop was held.
class LatenessProbe {
public:
    // The callback runs on every tick after the lateness is measured. One scenario uses it to
    // sample status panel 2 while the window may be held.
    explicit LatenessProbe(std::function<void()> onTick = {}) : onTick_(std::move(onTick))
    {
        // A precise timer is used because a coarse timer may fire early or late by itself, which
        // the lateness figure would mistake for a held event loop.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Lateness is the gap between two ticks minus the 50 ms interval. Ticks at 0 and 180
            // ms mean the loop was held 130 ms. The first tick only sets last_, since there is no
            // gap yet.
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0)
                worstMs_ = std::max(worstMs_, double(now - last_) / 1e6 - kIntervalMs);
            last_ = now;
            if (onTick_)
                onTick_();
        });
        // The clock starts before the timer, so every tick reads a running clock.
        clock_.start();
        timer_.start();
    }
    // The largest lateness seen since construction, in ms. It stays 0 if fewer than two ticks
    // came.
    double worstMs() const { return worstMs_; }

private:
    static constexpr int kIntervalMs = 50;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    double worstMs_ = 0;
    std::function<void()> onTick_;
};

// Truncates or creates the file. Returns true only when the file opened and the whole text was
// written; an empty text leaves an empty file.
bool WriteFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Waits up to 30 s for udev's event queue to empty, so permissions and tags are in place before
// the next step. The exit code is not looked at.
void UdevadmSettle()
{
    RunTool(QStringLiteral("udevadm"), {QStringLiteral("settle"), QStringLiteral("--timeout=30")});
}

// Waits for n poll cycles of a bath that began after `from`, the last one answered.
bool WaitAnsweredCycles(const GadgetBath& bath, int n, double from)
{
    // Counts answered alarm-status reads, which end each cycle, in the bath's log. This serves
    // scenarios with no window link to inspect, such as those driving the recorder. The log file
    // is reread on every poll. With n = 2 the limit is 20000 + 2 × 2000 × 3 = 32000 ms.
    return QTest::qWaitFor(
        [&] {
            int cycles = 0;
            for (const BathExchange& exchange : bath.log().exchanges(from))
                cycles += exchange.parameter() == "alm.status" && exchange.answered ? 1 : 0;
            return cycles >= n;
        },
        kSelectMs + n * kPeriodMs * 3);
}

// The lines of a record file as the window reads it; empty, with the reason in error, when it cannot be read.
QStringList RecordFileLines(const QString& path, QString* error)
{
    // Reads the file the way the window does, with the display format.
    QStringList lines;
    try {
        // If reading throws, the content never exists, so the result is empty rather than partial.
        // Only EAppError is caught: any other exception goes on to the scenario, and error is
        // written only on this path.
        const TRecordFileContent content = ReadRecordFile(path, MakeDisplayFormat());
        for (qsizetype i = 0; i < content.lineCount(); ++i)
            lines << QString::fromUtf8(content.line(i));
    } catch (const EAppError& failure) {
        *error = failure.message();
    }
    return lines;
}

// The wall-clock time of a start marker line; invalid when it is none.
QDateTime MarkerTime(const QString& marker)
{
    // The start marker is "'>' + date and time" in the display format. The marker's first
    // character is dropped, and the rest is parsed with the configured separators. With '.' and
    // ':' the pattern becomes "dd.MM.yyyy HH:mm:ss". Text that does not fit gives an invalid
    // QDateTime.
    const TFormatSettings format = MakeDisplayFormat();
    const QString pattern = QStringLiteral("dd%1MM%1yyyy HH%2mm%2ss").arg(format.DateSeparator, format.TimeSeparator);
    return QDateTime::fromString(marker.mid(1), pattern);
}

// quintara-record as a process, its settings file, data and configuration in a
// temporary folder of its own; its bath locks in the test's lock folder, where
// the window's are.
class RecorderProcess {
public:
    // Each recorder gets its own temporary home for data, configuration and runtime. Journals,
    // settings and runtime files therefore never mix between recorders or with the window. The
    // lock folder is passed on, so both sides contend for the same bath locks.
    RecorderProcess()
    {
        // mkpath on the three folders under the temporary directory. journalPath relies on "data"
        // being the XDG data home.
        for (const char* folder : {"data", "config", "runtime"})
            QDir(dir_.path()).mkpath(QLatin1String(folder));
        // Leaves the runtime folder with owner permissions only. The XDG base directory rules
        // require this of XDG_RUNTIME_DIR.
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An empty settings file, which every start passes with --settings.
        WriteFile(settingsPath(), QByteArray());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QUINTARA_LOCK_DIR"), qEnvironmentVariable("QUINTARA_LOCK_DIR"));
        process_.setProcessEnvironment(environment);
    }
    // A recorder still running when the scenario ends, for example after a failed QVERIFY, is
    // killed and given up to 5 s to exit.
    ~RecorderProcess()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString settingsPath() const { return path(QStringLiteral("Quintara.ini")); }
    // Where the recorder keeps its journal for a bath, under the XDG data home set above. One
    // scenario checks that it is gone after a normal end.
    QString journalPath(const QString& bathName) const
    {
        return path(QStringLiteral("data/Orvelle/Quintara/journals/%1.journal").arg(bathName));
    }

    // The arguments are taken by value, so --settings can be appended without touching the
    // caller's list.
    void start(QStringList arguments)
    {
        arguments << QStringLiteral("--settings") << settingsPath();
        process_.start(QStringLiteral(QUINTARA_RECORD_BINARY), arguments);
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    void terminate() { process_.terminate(); }
    // Polls with the event loop running, so the test's timers and notifiers keep working. Returns
    // false if the recorder is still running after kSelectMs.
    bool waitForEnd()
    {
        return QTest::qWaitFor([this] { return !running(); }, kSelectMs);
    }
    // Runs it to its end (the event loop goes on meanwhile); its exit code.
    int run(const QStringList& arguments)
    {
        start(arguments);
        // A recorder that does not end within kSelectMs gives -1, like a crash.
        return waitForEnd() ? exitCode() : -1;
    }
    // -1 while it runs, after a crash, or when it did not start.
    int exitCode() const
    {
        // The exit code is trusted only after a normal exit of a process that started. A crash, a
        // failed start or a still-running process gives -1.
        return !running() && process_.error() != QProcess::FailedToStart && process_.exitStatus() == QProcess::NormalExit
                   ? process_.exitCode()
                   : -1;
    }
    // What it has printed so far.
    QString out()
    {
        // readAll drains the channel, so the output is accumulated. Every call returns all output
        // so far, and repeated calls can be compared with the whole text.
        out_ += process_.readAllStandardOutput();
        return QString::fromLocal8Bit(out_);
    }
    QString err()
    {
        err_ += process_.readAllStandardError();
        return QString::fromLocal8Bit(err_);
    }

private:
    // The folder is created on construction and removed with the object. dir_ is declared before
    // process_, so it exists before the constructor sets the environment.
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/kernel-recorder-XXXXXX")};
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

} // namespace

class TestKernelHid : public QObject {
    Q_OBJECT

private:
    // The four gadgets are created once in initTestCase and shared by every scenario. cleanup
    // unplugs them after each scenario, so every scenario starts with nothing plugged in.
    std::unique_ptr<UsbGadget> bathA_;
    std::unique_ptr<UsbGadget> bathB_;
    std::unique_ptr<UsbGadget> adapter_;
    std::unique_ptr<UsbGadget> foreign_;
    // Folder of the figures file and the bath logs, taken from QUINTARA_KERNEL_RESULTS or else the
    // temporary folder.
    QDir results_;
    // These accumulate across all scenarios through account. cleanupTestCase turns them into
    // figures.
    int resentTotal_ = 0;
    std::optional<double> closestSpacingMs_;
    std::vector<double> answerTimesMs_;

    // Appends one line "name<TAB>value unit" and logs it. Seconds get two decimals and every other
    // unit none; for example, 1.234 s becomes "1.23 s". If the file does not open, only the log
    // line remains.
    void figure(const QString& name, double value, const QString& unit)
    {
        const QString line = QStringLiteral("%1\t%2 %3").arg(name).arg(value, 0, 'f', unit == u"s" ? 2 : 0).arg(unit);
        qInfo("figure: %s", qPrintable(line));
        QFile file(results_.filePath(QStringLiteral("figures")));
        if (file.open(QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }

    // One log per scenario step in the results folder, for example "bath-adapter.log" for the
    // adapter scenario.
    QString logPath(const QString& name) const { return results_.filePath(QStringLiteral("bath-%1.log").arg(name)); }

    // Plugs a gadget in and waits until the host has its hidraw node and udev is done with it.
    bool plug(UsbGadget& gadget)
    {
        // Plugs the gadget in, then waits until the host has enumerated its hidraw node.
        if (!gadget.plug())
            return false;
        const bool enumerated = QTest::qWaitFor([&] { return !gadget.hidrawNode().isEmpty(); }, kSelectMs);
        // udev is settled even after a timed-out enumeration, so the next step never races udev's
        // handling of the node. The result still reports whether the node appeared.
        UdevadmSettle();
        return enumerated;
    }

    // Counts the resends, the cycle spacing and (for a bath that answers at once)
    // the answer times of one bath's log within a window.
    void account(Checks& check, const BathLog& log, double from, double to = std::numeric_limits<double>::infinity(),
                 bool answersAtOnce = true)
    {
        // Answer times are collected only for a bath that answers at once. The switching
        // scenario's deliberately delayed bath passes false so it does not skew the median.
        for (const BathExchange& exchange : log.exchanges(from, to))
            if (exchange.answered && answersAtOnce)
                answerTimesMs_.push_back((*exchange.answered - exchange.sent) * 1000);
        // Every scenario's resends are added to the total behind the "answered requests resent"
        // figure. Each nonzero count also fails the check, with the list of resends.
        const int resent = log.answeredResent(from, to);
        resentTotal_ += resent;
        check(resent == 0, QStringLiteral("answered requests sent again: %1").arg(ResentList(log, from, to)));
        // Cycle starts are read from the bath's log in the window [from, to].
        const std::vector<double> starts = log.cycleStarts(from, to);
        for (size_t i = 1; i < starts.size(); ++i) {
            // For example, starts at 10.000 and 11.980 s are 1980 ms apart and pass. Starts 1900
            // ms apart fail. A gap of 6000 ms exceeds 2.5 periods and is skipped.
            const double spacingMs = (starts[i] - starts[i - 1]) * 1000;
            // Cycles with a selection between them are not consecutive.
            if (spacingMs > 2.5 * kPeriodMs)
                continue;
            // The closest spacing over all scenarios, reported as a figure at the end.
            closestSpacingMs_ = std::min(closestSpacingMs_.value_or(spacingMs), spacingMs);
            check(spacingMs >= kPeriodMs - kSpacingSlackMs,
                  QStringLiteral("two poll cycles %1 ms apart with a period of %2 ms").arg(spacingMs, 0, 'f', 1).arg(kPeriodMs));
        }
    }

    // The fields show what the bath answered last.
    void checkFields(Checks& check, TMainFrm& w, const BathLog& log, double from)
    {
        // The bath's last answers since from, normalised like the fields. A parameter the bath
        // never answered gives an empty string, so the field must then be empty.
        const QString setpoint = Fixed2(log.lastValue("set.val", from));
        const QString internal = Fixed2(log.lastValue("dat.t.1", from));
        check(Form::edSet(w)->text() == setpoint,
              QStringLiteral("edSet shows %1 where the bath's setpoint is %2").arg(Form::edSet(w)->text(), setpoint));
        check(Form::stTemp(w)->text() == internal,
              QStringLiteral("stTemp shows %1 where the bath's temperature is %2").arg(Form::stTemp(w)->text(), internal));
        // The alarm field is checked only if the bath answered an alarm-status read in the window.
        if (!log.lastValue("alm.status", from).isEmpty())
            check(Form::stAlarm(w)->text() == QStringLiteral("no alarm"),
                  QStringLiteral("stAlarm shows \"%1\" where the bath has no alarm").arg(Form::stAlarm(w)->text()));
    }

    // Waits for n poll cycles of a bath that began after `from`, and for the last one's end.
    bool waitCycles(TMainFrm& w, const GadgetBath& bath, int n, double from)
    {
        // The first wait counts alarm-status commands, which end each cycle, sent since from. The
        // second waits until the link has nothing pending, so the last cycle's answers have
        // arrived. The log and the fields are then final for that cycle.
        return QTest::qWaitFor([&] { return bath.log().count("command", ":00000000 alm.status rd", from) >= n; },
                               kSelectMs + n * kPeriodMs * 3) &&
               QTest::qWaitFor([&] { return w.link().PendingRequests().empty(); }, kSelectMs);
    }

private slots:
    void initTestCase()
    {
        // QUINTARA_KERNEL_GUEST marks the virtual machine. Elsewhere the whole test skips before
        // touching configfs or udev.
        if (qEnvironmentVariableIsEmpty("QUINTARA_KERNEL_GUEST"))
            QSKIP("binds USB gadgets and rewrites udev rules: runs only in the virtual machine of tests/kernel/run.sh");
        // Controllers are numbered from 0, so the presence of dummy_udc.3 stands for the four that
        // the four gadgets bind to.
        if (geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/sys/kernel/config/usb_gadget")) ||
            !QFileInfo::exists(QStringLiteral("/sys/class/udc/dummy_udc.3")))
            QSKIP("needs root, configfs with libcomposite, and dummy_hcd with four controllers");
        results_ = QDir(qEnvironmentVariable("QUINTARA_KERNEL_RESULTS", QDir::tempPath()));

        // The two baths, KT-A and KT-B, share maker and product. KT-C presents itself as the
        // adapter and is spoken to with the bath's --adapter framing.
        const QString maker = QStringLiteral("Orvelle");
        bathA_ = std::make_unique<UsbGadget>(GadgetIdentity{QStringLiteral("bath-a"), QStringLiteral("dummy_udc.0"), maker,
                                                        QStringLiteral("Kelmora thermostat"), QStringLiteral("KT-A")});
        bathB_ = std::make_unique<UsbGadget>(GadgetIdentity{QStringLiteral("bath-b"), QStringLiteral("dummy_udc.1"), maker,
                                                        QStringLiteral("Kelmora thermostat"), QStringLiteral("KT-B")});
        adapter_ = std::make_unique<UsbGadget>(GadgetIdentity{QStringLiteral("bath-c"), QStringLiteral("dummy_udc.2"), maker,
                                                          QStringLiteral("USB-RS adapter"), QStringLiteral("KT-C")});
        // Another maker's device with the very product string of a bath.
        foreign_ = std::make_unique<UsbGadget>(GadgetIdentity{QStringLiteral("other-maker"), QStringLiteral("dummy_udc.3"),
                                                          QStringLiteral("Acme Instruments"),
                                                          QStringLiteral("Kelmora thermostat"), QStringLiteral("AC-1")});
        // create() returns an error text, empty on success. A failure in initTestCase ends the
        // whole test case.
        for (UsbGadget* gadget : {bathA_.get(), bathB_.get(), adapter_.get(), foreign_.get()}) {
            const QString error = gadget->create();
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    void cleanup()
    {
        // The null check covers a run where initTestCase skipped before creating the gadgets.
        // QtTest still calls cleanup after each test function.
        for (UsbGadget* gadget : {bathA_.get(), bathB_.get(), adapter_.get(), foreign_.get()})
            if (gadget)
                gadget->unplug();
        // Waits for every hidraw device to be gone, counting entries of any kind. If some remain,
        // it only warns, so a lingering node shows in the output without failing the scenario that
        // just passed.
        const bool gone = QTest::qWaitFor(
            [] { return QDir(QStringLiteral("/sys/class/hidraw")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); },
            kSelectMs);
        if (!gone)
            qWarning("a hidraw device is still there after every gadget was unplugged");
        // Lets udev finish the removals before the next scenario plugs anything in.
        UdevadmSettle();
    }

    void cleanupTestCase()
    {
        // The gadgets are null if initTestCase skipped, and then there are no figures to write.
        if (!bathA_)
            return;
        figure(QStringLiteral("answered requests resent"), resentTotal_, QStringLiteral("requests"));
        if (closestSpacingMs_)
            figure(QStringLiteral("closest poll-cycle spacing"), *closestSpacingMs_, QStringLiteral("ms"));
        if (!answerTimesMs_.empty()) {
            // The answer times are sorted to pick percentiles by index. With 40 samples the median
            // is element 20 and the 95th percentile is element 40 × 95 / 100 = 38.
            std::sort(answerTimesMs_.begin(), answerTimesMs_.end());
            figure(QStringLiteral("the bath's answer time, median"), answerTimesMs_[answerTimesMs_.size() / 2],
                   QStringLiteral("ms"));
            figure(QStringLiteral("the bath's answer time, 95th percentile"),
                   answerTimesMs_[answerTimesMs_.size() * 95 / 100], QStringLiteral("ms"));
        }
        // The gadgets are released only after the figures are written.
        bathA_.reset();
        bathB_.reset();
        adapter_.reset();
        foreign_.reset();
    }

    void aBathPresentAtStartIsSelectedAndPolled()
    {
        // The bath is plugged in and answering before the window exists, so selection must come
        // from the window's first scan.
        QVERIFY(plug(*bathA_));
        GadgetBath bath(*bathA_, logPath(QStringLiteral("present-at-start")));
        QVERIFY2(bath.start(), qPrintable(bath.error()));
        // The selection time is measured from just before the window is built to the first
        // setpoint shown.
        const double started = MonotonicSeconds();
        Session session;
        TMainFrm& w = session.window();
        Checks check;

        QTRY_COMPARE_WITH_TIMEOUT(BathCaption(w), QStringLiteral("Bath: KT-A"), kSelectMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Form::edSet(w)->text().isEmpty(), kSelectMs);
        figure(QStringLiteral("time to select a bath present at start"), MonotonicSeconds() - started, QStringLiteral("s"));

        // The record button starts recording. The rows recorded over the next four cycles are
        // checked against what the bath answered.
        Form::RecordBtn(w)->click();
        QVERIFY(w.record().IsRecording());
        const double recording = MonotonicSeconds();
        QVERIFY(waitCycles(w, bath, 4, recording));
        // Stopping the data timer means no new cycle starts. Once the pending requests drain, the
        // log, the fields and the record are final and can be compared.
        LinkTimer(w.link(), "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);

        const BathLog log = bath.log();
        checkFields(check, w, log, started);
        // The window's rows are matched against this bath's answered triples.
        CheckRows(check, RecordedRows(w), {log});
        account(check, log, started);
        // No box may have been shown. The failure text lists the error boxes.
        check(session.fixture.dialogs.shownNow().empty(),
              QStringLiteral("boxes shown: %1").arg(session.fixture.dialogs.texts(QStringLiteral("error")).join(u'|')));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void theFirstAnswerAfterASelectionIsNeverLost()
    {
        // Each new window selects the bath afresh: its first request is the setpoint read.
        constexpr int kSelections = 6;
        QVERIFY(plug(*bathA_));
        GadgetBath bath(*bathA_, logPath(QStringLiteral("selections")));
        QVERIFY2(bath.start(), qPrintable(bath.error()));
        Checks check;
        int lost = 0;
        for (int round = 0; round < kSelections; ++round) {
            // Each round's window is [from, to], so account and the resend count see only that
            // round's requests.
            const double from = MonotonicSeconds();
            {
                // The session's block closes the window at its end. Each round's window therefore
                // selects the bath afresh, and the next one starts from nothing.
                Session session;
                TMainFrm& w = session.window();
                QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
                QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);
            }
            const double to = MonotonicSeconds();
            // More than one setpoint read in a round means the first answer was lost and the
            // window asked again. The count is a figure, and account checks the same round for
            // resends.
            if (bath.log().count("command", ":00000000 set.val rd", from) > 1)
                ++lost;
            account(check, bath.log(), from, to);
        }
        figure(QStringLiteral("first answers lost after a selection"), lost, QStringLiteral("of %1").arg(kSelections));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void setpointAndConsole()
    {
        QVERIFY(plug(*bathA_));
        GadgetBath bath(*bathA_, logPath(QStringLiteral("setpoint-console")));
        QVERIFY2(bath.start(), qPrintable(bath.error()));
        // All later log checks and account in this scenario use this start time.
        const double started = MonotonicSeconds();
        Session session;
        TMainFrm& w = session.window();
        Checks check;
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);

        // Read asks again.
        const double read = MonotonicSeconds();
        // The field is cleared first, so the wait below passes only when a fresh answer fills it
        // again.
        Form::edSet(w)->clear();
        Form::ReadSetBtn(w)->click();
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
        check(bath.log().count("command", ":00000000 set.val rd", read) >= 1, QStringLiteral("Read asked the bath"));

        // Apply writes the setpoint and reads it back.
        Form::edSet(w)->clear();
        // Typed as "31.5". The window shows it back as "31.50" only after it has written the value
        // and read it back.
        QTest::keyClicks(Form::edSet(w), QStringLiteral("31.5"));
        Form::ChangeSetBtn(w)->click();
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("31.50"), kSelectMs);
        // The bath acknowledged a write ("0" after the address) and received the exact write
        // command since the start.
        check(bath.log().has("answer", ":00000000 0", started) &&
                  bath.log().count("command", ":00000000 set.val wr 31.5", started) >= 1,
              QStringLiteral("the bath took the setpoint"));

        // A console line and the bath's reply under it.
        Form::Tabs(w)->setCurrentWidget(Form::ConsoleTab(w));
        // A console line is typed and sent with Return.
        QTest::keyClicks(Form::edConsole(w), QStringLiteral(":00000000 alm.status rd"));
        QTest::keyClick(Form::edConsole(w), Qt::Key_Return);
        // The console must show the bath's reply on its own line, followed by a new prompt line
        // starting with '>'.
        QTRY_VERIFY_WITH_TIMEOUT(Form::edConsole(w)->toPlainText().contains(QStringLiteral("\n:00000000 0 000000\n>")), kSelectMs);

        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);
        account(check, bath.log(), started);
        check(session.fixture.dialogs.shownNow().empty(),
              QStringLiteral("boxes shown: %1").arg(session.fixture.dialogs.texts(QStringLiteral("error")).join(u'|')));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void aBathBehindTheAdapter()
    {
        QVERIFY(plug(*adapter_));
        // The bath runs in adapter mode, so it expects a set-up report and framed lines instead of
        // direct HID reports.
        GadgetBath bath(*adapter_, logPath(QStringLiteral("adapter")), {QStringLiteral("--adapter")});
        QVERIFY2(bath.start(), qPrintable(bath.error()));
        const double started = MonotonicSeconds();
        Session session;
        TMainFrm& w = session.window();
        Checks check;

        // The caption marks a bath reached through the adapter.
        QTRY_COMPARE_WITH_TIMEOUT(BathCaption(w), QStringLiteral("Bath: KT-C (adapter)"), kSelectMs);
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
        QVERIFY(waitCycles(w, bath, 1, started));
        LinkTimer(w.link(), "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);

        // The set-up report goes first, once; without it the adapter passes nothing on.
        const BathLog log = bath.log();
        // The first setup or command event in the log must be the set-up report. This shows that
        // the window sent it before any command.
        const auto first = std::find_if(log.events.begin(), log.events.end(),
                                        [](const BathEvent& e) { return e.kind == "setup" || e.kind == "command"; });
        check(first != log.events.end() && first->kind == "setup", QStringLiteral("the set-up report came first"));
        // The set-up report must have been sent once.
        check(log.count("setup", "") == 1, QStringLiteral("%1 set-up reports").arg(log.count("setup", "")));
        checkFields(check, w, log, started);
        account(check, log, started);
        check(session.fixture.dialogs.shownNow().empty(), QStringLiteral("boxes shown"));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void unplugInTheMiddleOfAnAnswerAndReplug()
    {
        // Behind the adapter a line may span reports, so half an answer can be in the window.
        const QStringList adapter{QStringLiteral("--adapter")};
        QVERIFY(plug(*adapter_));
        auto bath = std::make_unique<GadgetBath>(*adapter_, logPath(QStringLiteral("unplug")), adapter);
        QVERIFY2(bath->start(), qPrintable(bath->error()));
        const double started = MonotonicSeconds();
        Session session;
        TMainFrm& w = session.window();
        Checks check;
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
        QVERIFY(waitCycles(w, *bath, 1, started));
        // Recording is started, so the scenario can check that an unplug stops it.
        Form::RecordBtn(w)->click();

        // Half of the next answer reaches the window, then the cable is pulled.
        QVERIFY(bath->send("cut"));
        QTRY_VERIFY_WITH_TIMEOUT(bath->log().count("cut", ":0000") == 1, kSelectMs * 2);
        QTRY_VERIFY_WITH_TIMEOUT(!w.link().PartialLine().isEmpty(), kSelectMs);
        // Held open across the replug, so the kernel gives the bath a new node name.
        const QString oldNode = adapter_->hidrawNode();
        const int held = ::open(QFile::encodeName(oldNode).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const double unplugged = MonotonicSeconds();
        QVERIFY(adapter_->unplug());
        // The window must notice the unplug by itself and drop the selection.
        QTRY_VERIFY_WITH_TIMEOUT(!w.link().Selected(), kSelectMs);
        figure(QStringLiteral("time to deselect after unplug"), MonotonicSeconds() - unplugged, QStringLiteral("s"));
        check(BathCaption(w) == QStringLiteral("Bath: not selected"), BathCaption(w));
        check(Form::stTemp(w)->text().isEmpty() && Form::edSet(w)->text().isEmpty() && Form::stAlarm(w)->text().isEmpty(),
              QStringLiteral("the fields are empty after unplug"));
        check(!w.record().IsRecording(), QStringLiteral("the recording stopped"));
        // The first bath's log is taken before its process goes away with the reset.
        const BathLog before = bath->log();
        bath.reset();

        const double replugged = MonotonicSeconds();
        // Plugged directly, not through plug(), so the measured recovery time includes the host's
        // enumeration as the window experiences it.
        QVERIFY(adapter_->plug());
        bath = std::make_unique<GadgetBath>(*adapter_, logPath(QStringLiteral("replug")), adapter);
        QVERIFY2(bath->start(), qPrintable(bath->error()));
        QTRY_COMPARE_WITH_TIMEOUT(BathCaption(w), QStringLiteral("Bath: KT-C (adapter)"), kSelectMs);
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
        figure(QStringLiteral("time to recover after replug"), MonotonicSeconds() - replugged, QStringLiteral("s"));
        const QString newNode = w.link().Selected()->Node;
        qInfo("node before the unplug %s, after the replug %s", qPrintable(oldNode), qPrintable(newNode));
        // The old descriptor is closed only after the new node name has been compared.
        check(newNode != oldNode, QStringLiteral("the replugged bath has a new node name"));
        ::close(held);

        QVERIFY(waitCycles(w, *bath, 1, replugged));
        LinkTimer(w.link(), "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);
        const BathLog after = bath->log();
        checkFields(check, w, after, replugged);
        // The menu must hold only the replugged bath, with no entry left over for the old node.
        check(w.devPopup()->actions().size() == 1, QStringLiteral("one bath in the menu"));
        // Each bath process's log is accounted over its own span: before the unplug and after the
        // replug.
        account(check, before, started);
        account(check, after, replugged);
        check(session.fixture.dialogs.shownNow().empty(),
              QStringLiteral("boxes shown: %1").arg(session.fixture.dialogs.texts(QStringLiteral("error")).join(u'|')));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void switchingBathsInTheMiddleOfACycle()
    {
        QVERIFY(plug(*bathA_));
        QVERIFY(plug(*bathB_));
        // A answers late, so that a switch away from it leaves its answer on the way.
        GadgetBath bathA(*bathA_, logPath(QStringLiteral("switch-a")), {QStringLiteral("--delay-ms"), QStringLiteral("300")});
        GadgetBath bathB(*bathB_, logPath(QStringLiteral("switch-b")), {QStringLiteral("--setpoint"), QStringLiteral("31")});
        QVERIFY2(bathA.start(), qPrintable(bathA.error()));
        QVERIFY2(bathB.start(), qPrintable(bathB.error()));
        const double started = MonotonicSeconds();
        QStringList shownWrong; // outlives the window, which may still change a field as it goes
        Session session;
        TMainFrm& w = session.window();
        Checks check;
        // Both baths must be in the menu. The window may have selected either one first, so KT-A
        // is chosen explicitly when needed.
        QTRY_COMPARE_WITH_TIMEOUT(w.devPopup()->actions().size(), 2, kSelectMs);
        if (BathCaption(w) != QStringLiteral("Bath: KT-A"))
            QVERIFY(SelectFromMenu(w, QStringLiteral("KT-A")));
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);

        // What edSet and stTemp show, with the bath selected at the time.
        const auto watch = [&](const char* field, QLineEdit* edit, std::function<bool(const QString&, const QString&)> fits) {
            // Every non-empty text a field takes is checked against the bath named in the caption
            // at that moment. Mismatches are collected and not checked at once, because the window
            // may change a field while it is being torn down.
            QObject::connect(edit, &QLineEdit::textChanged, edit, [&, field, fits](const QString& text) {
                if (!text.isEmpty() && !fits(BathCaption(w), text))
                    shownWrong << QStringLiteral("%1 showed %2 with \"%3\"").arg(QLatin1String(field), text, BathCaption(w));
            });
        };
        watch("edSet", Form::edSet(w), [](const QString& caption, const QString& text) {
            // KT-A's setpoint is 25.00 and KT-B's is 31.00, and the caption's last letter tells
            // which bath is selected.
            return text == (caption.endsWith(u'A') ? QStringLiteral("25.00") : QStringLiteral("31.00"));
        });
        watch("stTemp", Form::stTemp(w), [&](const QString& caption, const QString& text) {
            // A temperature fits if the selected bath answered that exact internal temperature at
            // any point since the start.
            const BathLog log = (caption.endsWith(u'A') ? bathA : bathB).log();
            for (const BathExchange& exchange : log.exchanges(started))
                if (exchange.parameter() == "dat.t.1" && Fixed2(exchange.value()) == text)
                    return true;
            return false;
        });
        Form::RecordBtn(w)->click();

        // At the next tick, right after the cycle's first request went out, the user picks the other bath.
        const auto switchAtNextTick = [&](const QString& to) {
            bool switched = false;
            QMetaObject::Connection tick = QObject::connect(LinkTimer(w.link(), "DataTimer"), &QTimer::timeout, &w, [&] {
                if (!switched && !w.link().PendingRequests().empty())
                    switched = SelectFromMenu(w, to);
            });
            const bool done = QTest::qWaitFor([&] { return switched; }, kPeriodMs * 3);
            QObject::disconnect(tick);
            return done;
        };
        QVERIFY(switchAtNextTick(QStringLiteral("KT-B")));
        QTRY_COMPARE_WITH_TIMEOUT(BathCaption(w), QStringLiteral("Bath: KT-B"), kSelectMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);
        // Only KT-A's cycles after the switch back count for the final fields and the two-cycle
        // wait.
        const double back = MonotonicSeconds();
        QVERIFY(switchAtNextTick(QStringLiteral("KT-A")));
        QTRY_COMPARE_WITH_TIMEOUT(BathCaption(w), QStringLiteral("Bath: KT-A"), kSelectMs);
        QVERIFY(waitCycles(w, bathA, 2, back));
        LinkTimer(w.link(), "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);

        check(shownWrong.isEmpty(), shownWrong.join(QStringLiteral(", ")));
        checkFields(check, w, bathA.log(), back);
        // The recorded rows may come from either bath, so both logs supply triples.
        CheckRows(check, RecordedRows(w), {bathA.log(), bathB.log()});
        // KT-A answers late by design, so its answer times are left out of the figures.
        account(check, bathA.log(), started, std::numeric_limits<double>::infinity(), false);
        account(check, bathB.log(), started);
        check(session.fixture.dialogs.shownNow().empty(),
              QStringLiteral("boxes shown: %1").arg(session.fixture.dialogs.texts(QStringLiteral("error")).join(u'|')));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void startWithNoBathThenPlugOneIn()
    {
        // Another maker's device with a bath's product string is there from the start.
        QVERIFY(plug(*foreign_));
        Session session;
        TMainFrm& w = session.window();
        Checks check;
        // Fixed one-second pause so the first scan has run before the "not selected" caption is
        // taken as final.
        QTest::qWait(1000); // the first scan runs once the loop does
        QCOMPARE(BathCaption(w), QStringLiteral("Bath: not selected"));
        QVERIFY(w.devPopup()->actions().isEmpty());

        // The bath answers from the moment the cable is in, as a real one does.
        const double plugged = MonotonicSeconds();
        // Plugged in directly, with the bath started right after, so the selection time is
        // measured from the cable going in.
        QVERIFY(bathA_->plug());
        GadgetBath bath(*bathA_, logPath(QStringLiteral("plugged-later")));
        QVERIFY2(bath.start(), qPrintable(bath.error()));
        QTRY_COMPARE_WITH_TIMEOUT(BathCaption(w), QStringLiteral("Bath: KT-A"), kSelectMs);
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
        figure(QStringLiteral("time to select a bath plugged in"), MonotonicSeconds() - plugged, QStringLiteral("s"));
        QVERIFY(waitCycles(w, bath, 1, plugged));
        LinkTimer(w.link(), "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);

        checkFields(check, w, bath.log(), plugged);
        // Only the bath is in the menu. The other maker's device still is not.
        check(w.devPopup()->actions().size() == 1, QStringLiteral("only the bath in the menu"));
        account(check, bath.log(), plugged);
        check(session.fixture.dialogs.shownNow().empty(), QStringLiteral("boxes shown"));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void aBathThatStopsReadingLeavesTheWindowResponsive()
    {
        QVERIFY(plug(*bathA_));
        GadgetBath bath(*bathA_, logPath(QStringLiteral("stops-reading")));
        QVERIFY2(bath.start(), qPrintable(bath.error()));
        const double started = MonotonicSeconds();
        Session session;
        TMainFrm& w = session.window();
        Checks check;
        QTRY_COMPARE_WITH_TIMEOUT(Form::edSet(w)->text(), QStringLiteral("25.00"), kSelectMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);

        // The baseline lateness while polling normally, for comparison with the figure taken while
        // the bath takes nothing.
        double polling = 0;
        {
            LatenessProbe probe;
            QVERIFY(waitCycles(w, bath, 2, MonotonicSeconds()));
            polling = probe.worstMs();
        }
        figure(QStringLiteral("event-loop lateness while polling"), polling, QStringLiteral("ms"));

        // The bath takes no more reports: the kernel's queue fills, then writes wait for the USB time-out.
        QStringList panel2;
        const double stopped = MonotonicSeconds();
        double blocked = 0;
        {
            // Besides measuring lateness, the probe records every distinct non-empty text that
            // status panel 2 takes during the 15 s.
            LatenessProbe probe([&] {
                const QString text = Form::StatusBar(w)->panelText(2);
                if (!text.isEmpty() && !panel2.contains(text))
                    panel2 << text;
            });
            // After "stop" the bath reads no more reports.
            QVERIFY(bath.send("stop"));
            // 15 s covers about three of the kernel's 5 s USB write time-outs, so the window goes
            // through blocked writes several times.
            QTest::qWait(15000);
            blocked = probe.worstMs();
        }
        figure(QStringLiteral("event-loop lateness while the bath takes no reports"), blocked, QStringLiteral("ms"));
        // A window held for kResponsiveMs or more counts as unresponsive.
        check(blocked < kResponsiveMs,
              QStringLiteral("the window was held %1 ms while the bath took no reports").arg(blocked, 0, 'f', 0));
        // The window must have told the user, in panel 2, that the bath does not take commands.
        check(panel2.contains(QStringLiteral("The bath does not take commands")),
              QStringLiteral("status panel 2 said: %1").arg(panel2.join(u'|')));

        // Reading again, the bath catches up and the polling goes on.
        const double resumed = MonotonicSeconds();
        // With "read" the bath takes the queued reports again.
        QVERIFY(bath.send("read"));
        QVERIFY(waitCycles(w, bath, 2, resumed));
        LinkTimer(w.link(), "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);
        checkFields(check, w, bath.log(), started);
        // Panel 2 must be empty again once the bath answers.
        check(Form::StatusBar(w)->panelText(2).isEmpty(), QStringLiteral("status panel 2 still says %1").arg(Form::StatusBar(w)->panelText(2)));
        // Requests that waited in the kernel while the bath did not read reach it only now, after their resends.
        account(check, bath.log(), started, stopped);
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void theUdevRuleTagsOnlyTheMakersBaths()
    {
        // The packaged rule replaces any previous copy. It is removed again right after tagging,
        // before the assertions, so a failed check does not leave it in place.
        const QString installed = kRulesDir + QStringLiteral("/70-quintara.rules");
        QDir().mkpath(kRulesDir);
        QFile::remove(installed);
        QVERIFY(QFile::copy(QStringLiteral(QUINTARA_SOURCE_DIR "/packaging/70-quintara.rules"), installed));
        RunTool(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")});
        QVERIFY(plug(*bathA_));
        QVERIFY(plug(*foreign_));
        // udevadm test simulates an add event for the node's sys path and prints the resulting
        // properties. The TAGS and CURRENT_TAGS lines are kept.
        const auto tags = [](const UsbGadget& gadget) {
            const QByteArray out = RunTool(QStringLiteral("udevadm"),
                                           {QStringLiteral("test"), QStringLiteral("--action=add"), gadget.hidrawSysPath()});
            QByteArrayList found;
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith("TAGS=") || line.startsWith("CURRENT_TAGS="))
                    found << line;
            return found.join(' ');
        };
        const QByteArray bathTags = tags(*bathA_);
        const QByteArray foreignTags = tags(*foreign_);
        QFile::remove(installed);
        RunTool(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")});
        qInfo("bath: %s; other maker: %s", bathTags.constData(), foreignTags.constData());
        // Tags are listed between colons, so ":uaccess:" matches the uaccess tag as a whole.
        QVERIFY2(bathTags.contains(":uaccess:"), bathTags.constData());
        QVERIFY2(!foreignTags.contains("uaccess"), foreignTags.constData());
    }

    void accessComesWithTheRuleWithoutReplugging()
    {
        // A rule that takes access away, as a machine without the program's rule has it.
        const QString rule = kRulesDir + QStringLiteral("/99-quintara-kernel-test.rules");
        // Matches hidraw nodes whose USB ancestors report the baths' manufacturer. The other
        // maker's device is not touched.
        const QByteArray match = "SUBSYSTEM==\"hidraw\", ATTRS{manufacturer}==\"Orvelle\", ";
        QDir().mkpath(kRulesDir);
        QVERIFY(WriteFile(rule, match + "OWNER=\"root\", GROUP=\"root\", MODE=\"0600\"\n"));
        RunTool(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")});
        QVERIFY(plug(*bathA_));
        GadgetBath bath(*bathA_, logPath(QStringLiteral("access")));
        QVERIFY2(bath.start(), qPrintable(bath.error()));
        struct stat node {};
        QVERIFY(::stat(QFile::encodeName(bathA_->hidrawNode()).constData(), &node) == 0);
        // Only the permission bits are compared: root alone may read and write.
        QCOMPARE(node.st_mode & 0777, 0600u);

        // The window as a user who is not root, at home in a fresh folder.
        const group* plugdev = getgrnam("plugdev");
        QVERIFY(plugdev);
        QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kernel-user-XXXXXX"));
        // The home folder is handed over to the id the child runs as, since the window writes its
        // settings and journal there.
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534) == 0);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        child.setProcessEnvironment(environment);
        // The child's stderr goes to the test's own output. Stdout stays captured for the lines
        // the child prints.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // From a copy that user can reach: the build folder may lie in /root, closed to others.
        const TOtherUserProgram window(QStringLiteral(QUINTARA_KERNEL_WINDOW_CHILD));
        QVERIFY2(!window.path().isEmpty(), qPrintable(window.error()));
        // setpriv drops to that user and group and adds plugdev as the only supplementary group.
        // The window can reach the node only through the group permission.
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--groups=%1").arg(plugdev->gr_gid), window.path(),
                                                home.path()});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QStringList said;
        // Reads every complete line the child has printed so far into said, then searches all
        // lines since the start for one with the given beginning. An earlier line therefore still
        // counts later.
        const auto heard = [&](const QString& start) {
            while (child.canReadLine())
                said << QString::fromUtf8(child.readLine().trimmed());
            for (const QString& line : said)
                if (line.startsWith(start))
                    return true;
            return false;
        };
        // The child must select KT-A and then report that the bath cannot be used.
        QTRY_VERIFY2_WITH_TIMEOUT(heard(QStringLiteral("panel Bath: KT-A")), qPrintable(said.join(u'|')), kSelectMs);
        QTRY_VERIFY2_WITH_TIMEOUT(heard(QStringLiteral("error The bath ")), qPrintable(said.join(u'|')), kSelectMs);
        const QString message = said.filter(QStringLiteral("error ")).join(u'|');
        qInfo("no access: %s", qPrintable(message));
        Checks check;
        check(message.contains(QStringLiteral("cannot be opened for reading and writing")),
              QStringLiteral("the no-access message: %1").arg(message));
        // Without access, no setpoint may ever appear.
        check(!heard(QStringLiteral("setpoint ")), QStringLiteral("a setpoint without access"));

        // The program's own rule replaces it: it gives the plugdev group access, and a
        // trigger applies it to the node that is there.
        QFile::remove(rule);
        const QString installed = kRulesDir + QStringLiteral("/70-quintara.rules");
        QFile::remove(installed);
        QVERIFY(QFile::copy(QStringLiteral(QUINTARA_SOURCE_DIR "/packaging/70-quintara.rules"), installed));
        RunTool(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")});
        const double triggered = MonotonicSeconds();
        // A change event re-applies the rules to the hidraw node that is already there, without
        // replugging.
        RunTool(QStringLiteral("udevadm"), {QStringLiteral("trigger"), QStringLiteral("--action=change"),
                                            QStringLiteral("--subsystem-match=hidraw")});
        UdevadmSettle();
        QVERIFY(::stat(QFile::encodeName(bathA_->hidrawNode()).constData(), &node) == 0);
        // The packaged rule gives read and write to owner and group, with the group plugdev.
        QCOMPARE(node.st_mode & 0777, 0660u);
        QCOMPARE(node.st_gid, plugdev->gr_gid);
        // The window, left running, must open the bath by itself once access is granted. The first
        // shown setpoint proves it.
        const bool works = QTest::qWaitFor([&] { return heard(QStringLiteral("setpoint 25.00")); }, kSelectMs);
        if (works)
            figure(QStringLiteral("time to work after udevadm trigger"), MonotonicSeconds() - triggered, QStringLiteral("s"));
        check(works, QStringLiteral("the bath works after udevadm trigger, without replugging (the window said: %1)")
                         .arg(said.join(u'|')));

        // The child quits when its standard input closes. It is killed if it has not ended within
        // 10 s.
        child.closeWriteChannel();
        if (!child.waitForFinished(10000))
            child.kill();
        child.waitForFinished(5000);
        // The packaged rule is removed and udev reloaded, so later scenarios run without it.
        QFile::remove(installed);
        RunTool(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")});
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void theRecorderListsTheBathsAndKeepsOffTheWindowsBath()
    {
        QVERIFY(plug(*bathA_));
        QVERIFY(plug(*adapter_));
        QVERIFY(plug(*foreign_));
        GadgetBath bathA(*bathA_, logPath(QStringLiteral("list-a")));
        GadgetBath bathC(*adapter_, logPath(QStringLiteral("list-c")), {QStringLiteral("--adapter")});
        QVERIFY2(bathA.start(), qPrintable(bathA.error()));
        QVERIFY2(bathC.start(), qPrintable(bathC.error()));
        Checks check;
        // One expected --list line, tab-separated: serial, product, framing, node, "can open", and
        // who holds the bath.
        const auto listed = [](const UsbGadget& gadget, const QString& framing, const QString& holder) {
            return QStringList{gadget.identity().serial, gadget.identity().product, framing, gadget.hidrawNode(),
                               QStringLiteral("can open"), holder}
                .join(u'\t');
        };
        const auto checkList = [&](const QString& when, const QString& holderA, const QString& holderC) {
            // A fresh recorder for each listing, with its own folders.
            RecorderProcess recorder;
            const int code = recorder.run({QStringLiteral("--list")});
            QStringList lines = recorder.out().split(u'\n', Qt::SkipEmptyParts);
            // Sorted, so the listing's order does not matter. The expected lines begin with the
            // serials KT-A and KT-C, which are already in sorted order.
            lines.sort();
            const QStringList due{listed(*bathA_, QStringLiteral("direct"), holderA),
                                  listed(*adapter_, QStringLiteral("adapter"), holderC)};
            check(code == 0, QStringLiteral("--list %1 ended with %2: %3").arg(when).arg(code).arg(recorder.err()));
            check(lines == due, QStringLiteral("--list %1 printed [%2] where [%3] was due")
                                    .arg(when, lines.join(QStringLiteral(" | ")), due.join(QStringLiteral(" | "))));
            // The other maker's device must not be listed, under any line.
            check(!recorder.out().contains(foreign_->identity().serial),
                  QStringLiteral("--list %1 lists the other maker's device").arg(when));
            check(recorder.err().isEmpty(), QStringLiteral("--list %1 said on stderr: %2").arg(when, recorder.err()));
        };
        // With no window open, both baths are free.
        checkList(QStringLiteral("with no window"), QStringLiteral("free"), QStringLiteral("free"));

        // The window takes KT-A; the adapter's bath, if it had it first, is free again.
        const double opened = MonotonicSeconds();
        Session session;
        TMainFrm& w = session.window();
        QTRY_COMPARE_WITH_TIMEOUT(w.devPopup()->actions().size(), 2, kSelectMs);
        if (BathCaption(w) != QStringLiteral("Bath: KT-A"))
            QVERIFY(SelectFromMenu(w, QStringLiteral("KT-A")));
        QTRY_COMPARE_WITH_TIMEOUT(BathCaption(w), QStringLiteral("Bath: KT-A"), kSelectMs);
        // One cycle of KT-A is awaited, so the window holds the bath before the recorders look.
        QVERIFY(waitCycles(w, bathA, 1, MonotonicSeconds()));
        const double held = MonotonicSeconds();
        // The window runs in the test's own process, so the test's pid is the expected holder.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        checkList(QStringLiteral("while the window has KT-A"), QStringLiteral("selected by process %1").arg(pid),
                  QStringLiteral("free"));

        // The kernel holds the lock: a flock() on the bath's own hidraw node,
        // shown in /proc/locks with the window's process; another program's
        // flock() on the node is refused; the adapter's node is nobody's.
        check(LockHolder(bathA_->hidrawNode()) == std::optional<qint64>(QCoreApplication::applicationPid()),
              QStringLiteral("/proc/locks names %1 as the holder of %2, not the window")
                  .arg(LockHolder(bathA_->hidrawNode()).value_or(-1))
                  .arg(bathA_->hidrawNode()));
        // The adapter's node must have no lock holder at all.
        check(!LockHolder(adapter_->hidrawNode()), QStringLiteral("the adapter's node is held"));
        TFlock another;
        // A second flock on the window's node must come back as in use.
        check(another.take(bathA_->hidrawNode(), false) == TFlock::Outcome::InUse,
              QStringLiteral("another flock() on the window's node was not refused"));
        another.release();

        RecorderProcess refused;
        const int code = refused.run({QStringLiteral("--bath"), QStringLiteral("KT-A"), QStringLiteral("--out"),
                                      refused.path(QStringLiteral("held.csv"))});
        // A recorder aimed at the window's bath must end with exit code 3 and name the holding
        // process.
        check(code == 3, QStringLiteral("a recorder for the window's bath ended with %1, not 3").arg(code));
        const QString inUse = QStringLiteral("The bath KT-A is in use by another Quintara (process %1)").arg(pid);
        check(refused.err().contains(inUse), QStringLiteral("the refused recorder said: %1").arg(refused.err()));

        // The window polls on as before (its cycle ends with the readiness read):
        // neither recorder sent the bath anything.
        QVERIFY(waitCycles(w, bathA, 1, MonotonicSeconds()));
        LinkTimer(w.link(), "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.link().PendingRequests().empty(), kSelectMs);
        const BathLog log = bathA.log();
        QStringList strays;
        // Only the window's poll-cycle reads may reach the bath after the recorders ran. Anything
        // else would come from a recorder.
        for (const BathExchange& exchange : log.exchanges(held))
            if (!QByteArrayList{"dat.t.1", "dat.t.2", "pid.1.pwr", "alm.status", "isrdy"}.contains(exchange.parameter()))
                strays << QString::fromLatin1(exchange.command);
        check(strays.isEmpty(), QStringLiteral("requests besides the window's poll cycles: %1").arg(strays.join(u'|')));
        checkFields(check, w, log, opened);
        account(check, log, held);
        check(session.fixture.dialogs.shownNow().empty(),
              QStringLiteral("boxes shown: %1").arg(session.fixture.dialogs.texts(QStringLiteral("error")).join(u'|')));
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }

    void theRecorderGoesOnInTheSameRecordAfterAReplug()
    {
        // How long the bath stays unplugged between the two halves of the record.
        constexpr int kAwayMs = 3000;
        QVERIFY(plug(*bathA_));
        auto bath = std::make_unique<GadgetBath>(*bathA_, logPath(QStringLiteral("recorder-before")));
        QVERIFY2(bath->start(), qPrintable(bath->error()));
        Checks check;
        RecorderProcess recorder;
        const QString output = recorder.path(QStringLiteral("run.csv"));
        const double started = MonotonicSeconds();
        // --save-every 0.05 makes the recorder write often, so rows are on disk during the gap.
        recorder.start({QStringLiteral("--bath"), QStringLiteral("KT-A"), QStringLiteral("--out"), output,
                        QStringLiteral("--save-every"), QStringLiteral("0.05")});
        QVERIFY2(WaitAnsweredCycles(*bath, 2, started), qPrintable(recorder.err()));

        // Pulled between two cycles, away a few seconds.
        const QDateTime pulledAt = QDateTime::currentDateTime();
        const double pulled = MonotonicSeconds();
        QVERIFY(bathA_->unplug());
        // Each stderr line is awaited in turn. Its timing becomes a figure, and a missing line
        // becomes a failed check, not an abort.
        const QString gone = QStringLiteral("quintara-record: Bath KT-A was unplugged: waiting for it to come back");
        if (QTest::qWaitFor([&] { return recorder.err().contains(gone); }, kSelectMs))
            figure(QStringLiteral("recorder: time to tell an unplug"), MonotonicSeconds() - pulled, QStringLiteral("s"));
        else
            check(false, QStringLiteral("no word of the unplug; stderr: %1").arg(recorder.err()));
        // A bath gone while recording is an alarm within two poll periods of the pull.
        const QString raised =
            QStringLiteral("quintara-record: Bath KT-A: Alarm: raised: The bath was unplugged or deselected");
        // The alarm must come within 2 × 2000 = 4000 ms of the pull.
        if (QTest::qWaitFor([&] { return recorder.err().contains(raised); }, 2 * kPeriodMs))
            figure(QStringLiteral("recorder: time to raise no readings after an unplug"), MonotonicSeconds() - pulled,
                   QStringLiteral("s"));
        else
            check(false, QStringLiteral("no alarm within two poll periods; stderr: %1").arg(recorder.err()));
        // The first bath process's log is kept before its process goes away.
        const BathLog before = bath->log();
        bath.reset();
        QTest::qWait(kAwayMs);
        // The recorder must still be running while the bath is away.
        QVERIFY2(recorder.running(), qPrintable(recorder.err()));
        // What was recorded is on disk while the bath is away.
        QString error;
        // At least two rows must already be readable from the file while the bath is away.
        const size_t savedRows = FullRows(RecordFileLines(output, &error)).size();
        check(error.isEmpty() && savedRows >= 2,
              QStringLiteral("the record file holds %1 rows while the bath is away %2").arg(savedRows).arg(error));

        // Wall-clock time of the replug, compared with the second start marker below.
        const QDateTime backAt = QDateTime::currentDateTime();
        const double replugged = MonotonicSeconds();
        QVERIFY(bathA_->plug());
        bath = std::make_unique<GadgetBath>(*bathA_, logPath(QStringLiteral("recorder-after")));
        QVERIFY2(bath->start(), qPrintable(bath->error()));
        const QString back = QStringLiteral("quintara-record: Bath KT-A is back: recording goes on");
        if (QTest::qWaitFor([&] { return recorder.err().contains(back); }, kSelectMs))
            figure(QStringLiteral("recorder: time to go on after a replug"), MonotonicSeconds() - replugged,
                   QStringLiteral("s"));
        else
            check(false, QStringLiteral("no word of the return; stderr: %1").arg(recorder.err()));
        QVERIFY2(WaitAnsweredCycles(*bath, 2, replugged), qPrintable(recorder.err()));
        const QString cleared =
            QStringLiteral("quintara-record: Bath KT-A: Alarm: cleared: The bath was unplugged or deselected");
        // The alarm raised at the unplug must be cleared once the bath is answering again.
        check(QTest::qWaitFor([&] { return recorder.err().contains(cleared); }, kSelectMs),
              QStringLiteral("the alarm is not cleared after the replug; stderr: %1").arg(recorder.err()));
        // SIGTERM must end the recorder normally, with exit code 0.
        recorder.terminate();
        QVERIFY(recorder.waitForEnd());
        const BathLog after = bath->log();
        check(recorder.exitCode() == 0, QStringLiteral("SIGTERM: exit %1").arg(recorder.exitCode()));
        // Stderr must hold exactly these four lines in this order, nothing more.
        check(recorder.err().split(u'\n', Qt::SkipEmptyParts) == QStringList{gone, raised, back, cleared},
              QStringLiteral("stderr: %1").arg(recorder.err()));
        // The recorder's stdout is a pipe, not a terminal, and it must stay silent.
        check(recorder.out().isEmpty(), QStringLiteral("stdout, not a terminal: %1").arg(recorder.out()));
        check(!QFileInfo::exists(recorder.journalPath(QStringLiteral("KT-A"))),
              QStringLiteral("the journal is left after a normal end"));

        // One record: a start marker, the rows before the gap, a start marker after it, the rows after.
        const QStringList lines = RecordFileLines(output, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QList<qsizetype> markers;
        QStringList markerLines;
        // Marker positions are kept as indexes. Their 1-based line numbers go into the failure
        // message.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(u'>')) {
                markers << i;
                markerLines << QString::number(i + 1);
            }
        qInfo("the record: %s", qPrintable(lines.join(QStringLiteral(" | "))));
        // Exactly two start markers: one on the first line, and one where recording resumed after
        // the gap.
        QVERIFY2(markers.size() == 2 && markers[0] == 0,
                 qPrintable(QStringLiteral("start markers at lines %1 of %2").arg(markerLines.join(u',')).arg(lines.size())));
        // The rows before the second marker belong to the first part, and those from it on belong
        // to the second.
        const size_t rowsBefore = FullRows(lines.mid(0, markers[1])).size();
        const size_t rowsAfter = FullRows(lines.mid(markers[1])).size();
        check(rowsBefore >= 2 && rowsAfter >= 2,
              QStringLiteral("%1 rows before the gap, %2 after it").arg(rowsBefore).arg(rowsAfter));
        // Every row saved during the gap must still be in the final file.
        check(rowsBefore >= savedRows, QStringLiteral("rows saved during the gap are gone"));
        const QDateTime firstStart = MarkerTime(lines[markers[0]]);
        const QDateTime secondStart = MarkerTime(lines[markers[1]]);
        // Markers carry whole seconds, so both sides are compared in whole seconds since the
        // epoch.
        const auto seconds = [](const QDateTime& t) { return t.toSecsSinceEpoch(); };
        check(firstStart.isValid() && seconds(firstStart) <= seconds(pulledAt),
              QStringLiteral("the first start marker %1, the unplug at %2").arg(lines[markers[0]], pulledAt.toString()));
        check(secondStart.isValid() && seconds(secondStart) >= seconds(backAt),
              QStringLiteral("the second start marker %1, the replug at %2").arg(lines[markers[1]], backAt.toString()));
        // All rows of the file must match the answered triples of both bath processes, in order.
        CheckRows(check, FullRows(lines), {before, after});
        account(check, before, started);
        account(check, after, replugged);
        QVERIFY2(check.failures.isEmpty(), qPrintable(check.summary()));
    }
};

// QtTest runs initTestCase first, then each test slot in declaration order with cleanup after
// each, and cleanupTestCase last.
QTEST_MAIN(TestKernelHid)
#include "tst_kernel_hid.moc"
