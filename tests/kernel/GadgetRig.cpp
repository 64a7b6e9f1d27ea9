/*
 * Drives a USB HID gadget through configfs, runs the gadget bath program on its node and reads
 * back that program's event log, so kernel tests can put a bath in front of the host's hidraw
 * stack. UsbGadget::create builds the gadget's folders and attributes, plug binds it to a UDC and
 * waits for the gadget node, and the destructor unbinds and removes the tree child-first.
 * GadgetBath starts the program under chrt, waits for its greeting, and steers it through standard
 * input, waiting for each "ok" line. BathLog parses the log into timed events and pairs commands
 * with answers in order, which the queries for resends, poll cycles and last values build on.
 */
#include "GadgetRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <ctime>

namespace {

// Each gadget is a folder named after identity_.name below this root; path() builds every
// attribute path on it.
const QString kGadgetRoot = QStringLiteral("/sys/kernel/config/usb_gadget");
const QString kFunction = QStringLiteral("functions/hid.bath");
// The bath's reports: vendor page 0xFF00, 64 bytes in, 64 bytes out, no report ids.
const QByteArray kReportDescriptor = QByteArray::fromHex("0600ff0901a101"   // usage page, usage, collection
                                                         "150026ff00750895400901" "8102" // 64 input bytes
                                                         "95400901" "9102"  // 64 output bytes
                                                         "c0");
// How long plug() waits for the gadget node and start() waits for the program's first line.
constexpr int kNodeWaitMs = 15000;

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // False also on a short write or a failed flush, so a rejected attribute value makes the
    // caller fail.
    return file.write(text) == text.size() && file.flush();
}

// Empty both for an unreadable file and an empty one; isPlugged() relies on an empty UDC meaning
// unbound.
QByteArray ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

// The value after KEY= in a sysfs uevent file.
QString UeventValue(const QString& ueventPath, const QByteArray& key)
{
    // The first matching line wins; with key "DEVNAME", the line "DEVNAME=hidg0" gives "hidg0",
    // and an absent key gives an empty string.
    for (const QByteArray& line : ReadText(ueventPath).split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return QString();
}

} // namespace

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray RunTool(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll();
}

// ---- UsbGadget ----

UsbGadget::~UsbGadget()
{
    if (!created_)
        return;
    // The function link has to go before the folders, and each folder only empties once its
    // children are gone, hence this order; rmdir failures are ignored.
    unplug();
    QFile::remove(path(QStringLiteral("configs/c.1/hid.bath")));
    QDir dir;
    for (const char* folder : {"configs/c.1/strings/0x409", "configs/c.1", "functions/hid.bath", "strings/0x409"})
        dir.rmdir(path(QLatin1String(folder)));
    dir.rmdir(path());
}

QString UsbGadget::path(const QString& relative) const
{
    const QString base = kGadgetRoot + QLatin1Char('/') + identity_.name;
    // With name "g1" and relative "UDC" this gives /sys/kernel/config/usb_gadget/g1/UDC; an empty
    // relative gives the gadget's own folder.
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

QString UsbGadget::create()
{
    QDir dir;
    if (!dir.mkpath(path(QStringLiteral("strings/0x409"))) || !dir.mkpath(path(QStringLiteral("configs/c.1/strings/0x409"))) ||
        !dir.mkpath(path(kFunction)))
        return QStringLiteral("cannot make the gadget %1 in configfs").arg(path());
    // Set as soon as the folders exist, so a later failure in create() still lets the destructor
    // remove them.
    created_ = true;
    const struct {
        const char* file;
        QByteArray value;
    } settings[] = {
        // pid.codes' test ids: the program goes by the strings alone.
        {"idVendor", "0x1209"},
        {"idProduct", "0x0001"},
        {"bcdDevice", "0x0100"},
        {"bcdUSB", "0x0200"},
        {"strings/0x409/manufacturer", identity_.manufacturer.toUtf8()},
        {"strings/0x409/product", identity_.product.toUtf8()},
        {"strings/0x409/serialnumber", identity_.serial.toUtf8()},
        {"configs/c.1/strings/0x409/configuration", "bath"},
        {"configs/c.1/MaxPower", "100"},
        {"functions/hid.bath/protocol", "0"},
        {"functions/hid.bath/subclass", "0"},
        {"functions/hid.bath/report_length", "64"},
        {"functions/hid.bath/report_desc", kReportDescriptor},
    };
    for (const auto& setting : settings)
        if (!WriteText(path(QLatin1String(setting.file)), setting.value))
            return QStringLiteral("cannot write %1").arg(path(QLatin1String(setting.file)));
    // Linked only when absent, so create() on a gadget left from before does not fail on the
    // existing link.
    if (!QFileInfo::exists(path(QStringLiteral("configs/c.1/hid.bath"))) &&
        !QFile::link(path(kFunction), path(QStringLiteral("configs/c.1/hid.bath"))))
        return QStringLiteral("cannot link the HID function into %1").arg(path());
    return QString();
}

bool UsbGadget::plug()
{
    // Writing the controller's name to UDC binds the gadget; a failed write means no wait at all.
    if (!WriteText(path(QStringLiteral("UDC")), identity_.udc.toUtf8()))
        return false;
    // Plugged for the bath once its node is there; for the host once it has enumerated.
    return QTest::qWaitFor([this] { return !gadgetNode().isEmpty() && QFileInfo::exists(gadgetNode()); },
                           kNodeWaitMs);
}

bool UsbGadget::unplug()
{
    if (!isPlugged())
        return true;
    // Writing a bare newline to UDC unbinds the gadget.
    return WriteText(path(QStringLiteral("UDC")), "\n");
}

bool UsbGadget::isPlugged() const
{
    return !ReadText(path(QStringLiteral("UDC"))).isEmpty();
}

QString UsbGadget::gadgetNode() const
{
    // The function's dev attribute holds major:minor; the node's name is in its uevent.
    const QByteArray numbers = ReadText(path(kFunction + QStringLiteral("/dev")));
    // Empty while unbound even when the dev attribute still holds numbers.
    if (numbers.isEmpty() || !isPlugged())
        return QString();
    // Numbers "240:0" lead to /sys/dev/char/240:0/uevent; a DEVNAME of hidg0 there gives
    // /dev/hidg0.
    const QString name =
        UeventValue(QStringLiteral("/sys/dev/char/%1/uevent").arg(QString::fromLatin1(numbers)), "DEVNAME");
    return name.isEmpty() ? QString() : QStringLiteral("/dev/") + name;
}

QString UsbGadget::hidrawSysPath() const
{
    // dummy_udc.N is the gadget side of dummy_hcd.N; the host enumerates below the latter.
    const QString controller = QStringLiteral("/dummy_hcd.%1/").arg(identity_.udc.section(QLatin1Char('.'), -1));
    // With udc "dummy_udc.1" the controller is "/dummy_hcd.1/"; the slashes keep dummy_hcd.10 from
    // matching.
    const QDir classDir(QStringLiteral("/sys/class/hidraw"));
    for (const QString& entry : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString canonical = QFileInfo(classDir.filePath(entry)).canonicalFilePath();
        // The first hidraw entry whose resolved path lies below that controller is taken, in
        // whatever order the listing gives.
        if (canonical.contains(controller))
            return canonical;
    }
    return QString();
}

QString UsbGadget::hidrawNode() const
{
    const QString sysPath = hidrawSysPath();
    if (sysPath.isEmpty())
        return QString();
    const QString name = UeventValue(sysPath + QStringLiteral("/uevent"), "DEVNAME");
    return name.isEmpty() ? QString() : QStringLiteral("/dev/") + name;
}

// ---- BathLog ----

QByteArray BathExchange::parameter() const
{
    // The second whitespace-separated field after collapsing runs of spaces; empty with fewer than
    // two fields.
    const QList<QByteArray> fields = command.simplified().split(' ');
    return fields.size() > 1 ? fields[1] : QByteArray();
}

QByteArray BathExchange::value() const
{
    const QList<QByteArray> fields = answer.simplified().split(' ');
    // The third field, only when the second is exactly "0": "X 0 25.00" gives "25.00", "X 1 25.00"
    // gives nothing.
    return fields.size() > 2 && fields[1] == "0" ? fields[2] : QByteArray();
}

BathLog BathLog::read(const QString& path)
{
    BathLog log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        // Lines without a space or without a numeric time, such as the empty piece after the last
        // newline, are skipped.
        if (space < 0)
            continue;
        BathEvent event;
        bool ok = false;
        event.time = line.left(space).toDouble(&ok);
        if (!ok)
            continue;
        const QByteArray rest = line.mid(space + 1);
        const qsizetype next = rest.indexOf(' ');
        // "12.5 answer X 0 25" becomes time 12.5, kind "answer", text "X 0 25"; "12.5 setup" has
        // an empty text.
        event.kind = next < 0 ? rest : rest.left(next);
        event.text = next < 0 ? QByteArray() : rest.mid(next + 1);
        log.events.push_back(event);
    }
    return log;
}

std::vector<BathExchange> BathLog::exchanges(double from, double to) const
{
    std::vector<BathExchange> all;
    size_t unanswered = 0; // the oldest exchange without an answer
    for (const BathEvent& event : events) {
        // Filtering comes before pairing, so an answer whose command fell before from is given to
        // the oldest unanswered command in range.
        if (event.time < from || event.time > to)
            continue;
        if (event.kind == "command") {
            all.push_back(BathExchange{event.time, event.text, std::nullopt, QByteArray()});
        } else if (event.kind == "answer" || event.kind == "cut") {
            // Answers pair with commands first in, first out; a cut half counts as that command's
            // answer.
            while (unanswered < all.size() && all[unanswered].answered)
                ++unanswered;
            if (unanswered < all.size()) {
                all[unanswered].answered = event.time;
                all[unanswered].answer = event.text;
            }
        } else if (event.kind == "node") {
            // Answers on their way are gone with the node.
            unanswered = all.size();
        }
    }
    return all;
}

int BathLog::answeredResent(double from, double to) const
{
    const std::vector<BathExchange> all = exchanges(from, to);
    int resent = 0;
    // Counts a command equal to the one before it and sent at or after that one's answer: sent
    // 1.0, answered 1.2, repeated at 1.5 counts; repeated at 1.1 does not.
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].command == all[i - 1].command && all[i - 1].answered && *all[i - 1].answered <= all[i].sent)
            ++resent;
    return resent;
}

std::vector<double> BathLog::cycleStarts(double from, double to) const
{
    const std::vector<BathExchange> all = exchanges(from, to);
    std::vector<double> starts;
    // A cycle is four consecutive exchanges with these parameters in this order; it starts at the
    // first one's send time.
    for (size_t i = 0; i + 3 < all.size(); ++i)
        if (all[i].parameter() == "dat.t.1" && all[i + 1].parameter() == "dat.t.2" &&
            all[i + 2].parameter() == "pid.1.pwr" && all[i + 3].parameter() == "alm.status")
            starts.push_back(all[i].sent);
    return starts;
}

bool BathLog::has(const QByteArray& kind, const QByteArray& text, double from) const
{
    // Exact text, with no upper time bound.
    for (const BathEvent& event : events)
        if (event.time >= from && event.kind == kind && event.text == text)
            return true;
    return false;
}

int BathLog::count(const QByteArray& kind, const QByteArray& textStart, double from) const
{
    int n = 0;
    // Unlike has(), the text only needs to begin with textStart.
    for (const BathEvent& event : events)
        if (event.time >= from && event.kind == kind && event.text.startsWith(textStart))
            ++n;
    return n;
}

QByteArray BathLog::lastValue(const QByteArray& parameter, double from, double to) const
{
    QByteArray value;
    for (const BathExchange& exchange : exchanges(from, to))
        if (exchange.parameter() == parameter && exchange.command.endsWith(" rd") && exchange.answered)
            value = exchange.value();
    return value;
}

// ---- GadgetBath ----

GadgetBath::GadgetBath(const UsbGadget& gadget, const QString& logPath, const QStringList& options)
    : gadget_(gadget), logPath_(logPath), options_(options)
{
    // Error output goes straight to the test's own; standard output is kept for the greeting and
    // the "ok" lines.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

GadgetBath::~GadgetBath()
{
    // A bath still running is stopped when its GadgetBath goes away.
    stop();
}

bool GadgetBath::start()
{
    const QString node = gadget_.gadgetNode();
    if (node.isEmpty()) {
        error_ = QStringLiteral("%1 is not plugged in").arg(gadget_.identity().name);
        return false;
    }
    // A real bath answers on its own hardware whatever the host is busy with; on
    // the guest's one CPU only a real-time priority lets the bath answer at once.
    QStringList arguments{QStringLiteral("--fifo"), QStringLiteral("50"), QStringLiteral(QUINTARA_GADGET_BATH), node,
                          QStringLiteral("--serial"), gadget_.identity().serial, QStringLiteral("--log"), logPath_};
    // Extra options follow the fixed ones, after the node.
    arguments += options_;
    process_.start(QStringLiteral("chrt"), arguments);
    // Ends on the first line or on exit; an exited program or any line other than the greeting
    // fails, with that line, possibly empty, in error_.
    const bool answering = QTest::qWaitFor(
        [this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, kNodeWaitMs);
    const QByteArray greeting = process_.readLine();
    if (!answering || !greeting.startsWith("answering on")) {
        error_ = QStringLiteral("the gadget bath on %1 did not start: %2").arg(node, QString::fromLocal8Bit(greeting));
        return false;
    }
    return true;
}

void GadgetBath::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // SIGTERM first; SIGKILL only if the program has not ended 5 s later.
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(5000);
}

bool GadgetBath::send(const QByteArray& line)
{
    // Other lines are read and dropped until "ok <line>" arrives; the program prints that only for
    // commands it knows, so an unknown one returns false after 5 s.
    process_.write(line + '\n');
    const QByteArray acknowledged = "ok " + line;
    return QTest::qWaitFor(
        [&] {
            while (process_.canReadLine())
                if (process_.readLine().trimmed() == acknowledged)
                    return true;
            return false;
        },
        5000);
}
