// The Linux backend: what it reads from sysfs (on a fake tree), its node
// connection (over a socket pair), its messages, its hot-plug source, the real
// enumeration where this machine has hidraw devices, and the udev rule it ships.

#include "link/hid/LinuxHidPlatform.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fnmatch.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

using ReadStatus = HidConnection::ReadStatus;

// Two report descriptors written into the fake tree. The rows expect the first to give unnumbered
// input reports of 65 bytes and the second numbered reports of 8 bytes.
const QByteArray kVendorDescriptor = QByteArray::fromHex("06 00 FF 09 01 A1 01 09 02 15 00 26 FF 00 75 08 95 40 81 02"
                                                         "09 03 15 00 26 FF 00 75 08 95 40 91 02 C0");
const QByteArray kNumberedDescriptor = QByteArray::fromHex("06 00 FF 09 01 A1 01 85 05 75 08 95 07 81 02 C0");

// A sysfs tree in a temporary folder, laid out as the kernel lays out a USB HID device.
class FakeSysfs {
public:
    // Makes any missing parent folders first, then writes. It returns false if the file cannot be
    // opened or the write is short. Paths are relative to the temporary folder.
    bool write(const QString& path, const QByteArray& bytes)
    {
        const QString full = dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // The link target is stored as given, so a relative target such as "../.." resolves from the
    // link's own folder.
    bool link(const QString& path, const QString& target)
    {
        const QString full = dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        return QFile::link(target, full);
    }
    // A hidraw device below hidDevice, with its "device" link; returns its sys path.
    QString hidraw(const QString& hidDevice, const QString& name)
    {
        // The "device" link sits in hidDevice/hidraw/<name>, so "../.." resolves back to the HID
        // device folder, which is where the reader looks for uevent and report_descriptor.
        const QString path = hidDevice + QStringLiteral("/hidraw/") + name;
        QDir().mkpath(dir.filePath(path));
        link(path + QStringLiteral("/device"), QStringLiteral("../.."));
        return dir.filePath(path);
    }
    // The tree is deleted when the FakeSysfs goes out of scope; callers check isValid() before
    // using it.
    QTemporaryDir dir;
};

} // namespace

class LinuxHidTest : public QObject {
    Q_OBJECT

private slots:
    void sysfsDescription_data();
    void sysfsDescription();
    void connectionPutsTheReportIdInFront_data();
    void connectionPutsTheReportIdInFront();
    void interruptWakesAWaitingRead();
    void hangUpIsDeviceGone();
    void aWriteTheNodeCannotTakeEndsAtAnInterrupt();
    void openErrorNamesPathReasonAndRule_data();
    void openErrorNamesPathReasonAndRule();
    void withoutAUdevDaemonTheKernelsEventsAreTaken_data();
    void withoutAUdevDaemonTheKernelsEventsAreTaken();
    void realHidrawDevicesAreListed();
    void udevRuleGivesTheUserTheMakersDevicesOnly();
};

// Each row names a layout that sysfsDescription builds and the fields it should produce. An empty
// string means the field must be empty, and 0 goes with rows that are unidentified or undescribed.
void LinuxHidTest::sysfsDescription_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("described");
    QTest::addColumn<bool>("identified");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("inputLength");
    QTest::addColumn<bool>("numbered");

    QTest::newRow("usb bath") << "usb" << true << true << "Orvelle" << "Kelmora thermostat" << "VB-0001" << 0x1209
                              << 65 << false;
    QTest::newRow("usb without serial") << "usb-no-serial" << true << true << "Orvelle" << "Kelmora thermostat" << ""
                                        << 0x1209 << 65 << false;
    QTest::newRow("numbered reports") << "usb-numbered" << true << true << "Orvelle" << "Kelmora thermostat"
                                      << "VB-0001" << 0x1209 << 8 << true;
    // Not USB: the HID device's own name and unique id, no manufacturer.
    QTest::newRow("no usb parent") << "virtual" << true << true << "" << "Remote" << "" << 0x046D << 65 << false;
    QTest::newRow("bluetooth behind a usb dongle") << "bluetooth-dongle" << true << true << "" << "MX Keys"
                                                   << "e4:aa:ec:01:02:03" << 0x046D << 65 << false;
    // There is a descriptor, but no ids in the uevent and no USB parent, so a description comes
    // back unidentified with every string empty.
    QTest::newRow("no ids anywhere") << "anonymous" << true << false << "" << "" << "" << 0 << 65 << false;
    // Without a report_descriptor file no description is returned at all, whatever the uevent
    // holds.
    QTest::newRow("no report descriptor") << "no-descriptor" << false << false << "" << "" << "" << 0 << 0 << false;
}

void LinuxHidTest::sysfsDescription()
{
    QFETCH(QString, layout);
    QFETCH(bool, described);
    QFETCH(bool, identified);
    QFETCH(QString, manufacturer);
    QFETCH(QString, product);
    QFETCH(QString, serial);
    QFETCH(int, vendorId);
    QFETCH(int, inputLength);
    QFETCH(bool, numbered);

    FakeSysfs sys;
    QVERIFY(sys.dir.isValid());
    QString hidDevice;
    // The three "usb" layouts share one USB device folder with its ids and strings. They differ
    // only in whether a serial file exists and which descriptor is written.
    if (layout.startsWith(QLatin1String("usb"))) {
        const QString usb = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-2");
        sys.write(usb + "/idVendor", "1209\n");
        sys.write(usb + "/idProduct", "0001\n");
        sys.write(usb + "/bcdDevice", "0100\n");
        sys.write(usb + "/manufacturer", "Orvelle\n");
        sys.write(usb + "/product", "Kelmora thermostat\n");
        if (layout != QLatin1String("usb-no-serial"))
            sys.write(usb + "/serial", "VB-0001\n");
        // The interface between the USB device and the HID device has no idVendor.
        sys.write(usb + "/1-2:1.0/bInterfaceNumber", "00\n");
        hidDevice = usb + "/1-2:1.0/0003:1209:0001.0004";
        // HID_NAME differs from the USB product file, and the rows expect the product file's text,
        // so the USB device's strings take precedence over the uevent name.
        sys.write(hidDevice + "/uevent", "DRIVER=hid-generic\nHID_ID=0003:00001209:00000001\nHID_NAME=Orvelle\n");
        sys.write(hidDevice + "/report_descriptor",
                  layout == QLatin1String("usb-numbered") ? kNumberedDescriptor : kVendorDescriptor);
    } else if (layout == QLatin1String("bluetooth-dongle")) {
        // A Bluetooth keyboard reached through a USB Bluetooth adapter: the USB
        // device above it is the dongle, whose strings are not the keyboard's.
        const QString usb = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-3");
        // The row expects an empty manufacturer, HID_NAME as the product, HID_UNIQ as the serial
        // and vendor 0x046D from HID_ID. The reader must therefore ignore the adapter's ids and
        // strings even though they sit in a USB folder above.
        sys.write(usb + "/idVendor", "8087\n");
        sys.write(usb + "/idProduct", "0026\n");
        sys.write(usb + "/manufacturer", "Intel Corp.\n");
        sys.write(usb + "/product", "Bluetooth adapter\n");
        sys.write(usb + "/serial", "DONGLE-1\n");
        hidDevice = usb + "/1-3:1.0/bluetooth/hci0/hci0:256/0005:046D:B35B.0009";
        sys.write(hidDevice + "/uevent",
                  "DRIVER=hid-generic\nHID_ID=0005:0000046D:0000B35B\nHID_NAME=MX Keys\nHID_UNIQ=e4:aa:ec:01:02:03\n");
        sys.write(hidDevice + "/report_descriptor", kVendorDescriptor);
    } else {
        // No USB folder lies above this device. In the "virtual" row only the uevent supplies ids:
        // vendor 0x046D is read from the middle field of HID_ID, and HID_NAME becomes the product.
        hidDevice = QStringLiteral("devices/virtual/misc/uhid/0005:046D:B01A.0007");
        if (layout == QLatin1String("virtual"))
            sys.write(hidDevice + "/uevent", "HID_ID=0005:0000046D:0000B01A\nHID_NAME=Remote\n");
        else
            sys.write(hidDevice + "/uevent", "DRIVER=hid-generic\n");
        if (layout != QLatin1String("no-descriptor"))
            sys.write(hidDevice + "/report_descriptor", kVendorDescriptor);
    }
    // Every layout gets a hidraw4 node with its device link. The reader is given the hidraw
    // folder's full path, not the HID device's.
    const QString sysPath = sys.hidraw(hidDevice, QStringLiteral("hidraw4"));

    const std::optional<HidDeviceDescription> description = ReadHidrawDescription(sysPath);
    QCOMPARE(bool(description), described);
    if (!description)
        return;
    QCOMPARE(description->Identified, identified);
    QCOMPARE(description->Manufacturer, manufacturer);
    QCOMPARE(description->Product, product);
    QCOMPARE(description->Serial, serial);
    QCOMPARE(description->Attributes.VendorID, uint16_t(vendorId));
    QCOMPARE(description->Caps.InputReportByteLength, uint16_t(inputLength));
    QCOMPARE(description->Caps.NumberedReports, numbered);
    QVERIFY(!description->LanguageIds); // Linux gives none: the serial is taken as reported
}

void LinuxHidTest::connectionPutsTheReportIdInFront_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("read");
    // With unnumbered reports the connection puts a zero report ID before the bytes read, so 3
    // bytes sent read back as 4. With numbered reports the first byte already is the ID and passes
    // through unchanged.
    QTest::newRow("unnumbered") << false << QByteArray("abc") << QByteArray("\0abc", 4);
    QTest::newRow("numbered") << true << QByteArray("\x05xyz") << QByteArray("\x05xyz");
    // A report longer than the buffer is cut to it, never written past it.
    QTest::newRow("too long") << false << QByteArray("123456789") << QByteArray("\0" "1234567", 8);
}

void LinuxHidTest::connectionPutsTheReportIdInFront()
{
    QFETCH(bool, numbered);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, read);
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so each send arrives as one report, as a hidraw
    // read would deliver it.
    QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    std::shared_ptr<HidConnection> connection = MakeHidrawConnection(ends[0], numbered);
    QVERIFY(connection);
    QCOMPARE(::send(ends[1], sent.constData(), size_t(sent.size()), 0), ssize_t(sent.size()));
    // Four guard bytes past the 8 the read may use are filled with 0xEE. If buffer[8] is still
    // 0xEE afterwards, nothing was written past the length given.
    uint8_t buffer[8 + 4];
    std::fill(std::begin(buffer), std::end(buffer), uint8_t(0xEE));
    const HidConnection::ReadResult result = connection->read(buffer, 8, 1000);
    QCOMPARE(result.Status, ReadStatus::Report);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), qsizetype(result.Length)), read);
    QCOMPARE(buffer[8], uint8_t(0xEE));
    ::close(ends[1]);
}

void LinuxHidTest::interruptWakesAWaitingRead()
{
    int ends[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    std::shared_ptr<HidConnection> connection = MakeHidrawConnection(ends[0], false);
    uint8_t buffer[8];
    // With nothing queued, a 10 ms read times out; this shows a read would otherwise block.
    QCOMPARE(connection->read(buffer, sizeof buffer, 10).Status, ReadStatus::TimedOut);
    ReadStatus status = ReadStatus::TimedOut;
    // The reader waits up to a minute, so only interrupt() from this thread can end it promptly.
    std::thread reader([&] { status = connection->read(buffer, sizeof buffer, 60000).Status; });
    // Gives the reader time to enter its wait, so the interrupt tests waking a blocked read.
    QTest::qSleep(20);
    connection->interrupt();
    reader.join(); // a lost wake-up would hang here for a minute
    QCOMPARE(status, ReadStatus::Interrupted);
    // Used up: the connection reads again.
    ::send(ends[1], "r", 1, 0);
    QCOMPARE(connection->read(buffer, sizeof buffer, 1000).Status, ReadStatus::Report);

    size_t written = 0;
    int error = 0;
    // The leading 0 is the report ID for unnumbered reports. The peer expects both bytes, so the
    // write sends the buffer with its ID byte included.
    const uint8_t report[] = {0, 'w'};
    QVERIFY(connection->write(report, sizeof report, written, error));
    QCOMPARE(written, sizeof report);
    char received[4] = {};
    QCOMPARE(::recv(ends[1], received, sizeof received, MSG_DONTWAIT), ssize_t(2));
    ::close(ends[1]);
}

void LinuxHidTest::hangUpIsDeviceGone()
{
    int ends[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    std::shared_ptr<HidConnection> connection = MakeHidrawConnection(ends[0], false);
    ::send(ends[1], "q", 1, 0);
    ::close(ends[1]);
    uint8_t buffer[8];
    // A report still queued is delivered before the hang-up counts.
    QCOMPARE(connection->read(buffer, sizeof buffer, 1000).Status, ReadStatus::Report);
    const HidConnection::ReadResult gone = connection->read(buffer, sizeof buffer, 1000);
    // After the hang-up a read fails with ENODEV, the same result as an unplugged device, rather
    // than timing out.
    QCOMPARE(gone.Status, ReadStatus::Failed);
    QCOMPARE(gone.Error, ENODEV);
    size_t written = 0;
    int error = 0;
    // A write to the closed peer fails and sets some non-zero error; the exact code is not
    // checked.
    QVERIFY(!connection->write(buffer, 1, written, error));
    QVERIFY(error != 0);
}

void LinuxHidTest::aWriteTheNodeCannotTakeEndsAtAnInterrupt()
{
    // A node that is full (nobody reads the other end) makes a non-blocking
    // write wait; the wait ends at interrupt(), it never runs on for good.
    int ends[2];
    // SOCK_NONBLOCK lets the fill loop stop at EAGAIN instead of blocking. The connection then
    // receives a socket that is already full.
    QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    const char filler[64] = {};
    // Sends 64-byte packets until the buffer is full. Checking errno for EAGAIN confirms the loop
    // stopped because the buffer was full and not for another error.
    while (::send(ends[0], filler, sizeof filler, 0) > 0) {
    }
    QCOMPARE(errno, EAGAIN);
    std::shared_ptr<HidConnection> connection = MakeHidrawConnection(ends[0], false);
    // Atomic because the main thread reads it while the writer thread may be setting it.
    std::atomic<bool> returned = false;
    bool ok = true;
    int error = 0;
    std::thread writer([&] {
        size_t written = 0;
        const uint8_t report[] = {0, 'w'};
        ok = connection->write(report, sizeof report, written, error);
        returned = true;
    });
    // After 50 ms the write still has not returned, which shows it waits on the full node instead
    // of failing at once.
    QTest::qSleep(50);
    QVERIFY(!returned);
    connection->interrupt();
    writer.join();
    QVERIFY(!ok);
    // A write ended by interrupt() reports ECANCELED, which tells it apart from a device failure.
    QCOMPARE(error, ECANCELED);
    ::close(ends[1]);
}

void LinuxHidTest::openErrorNamesPathReasonAndRule_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("pointsToRule");
    // Only a permission error points the user to the udev rule; a missing node does not.
    QTest::newRow("permission") << int(EACCES) << true;
    QTest::newRow("gone") << int(ENOENT) << false;
}

void LinuxHidTest::openErrorNamesPathReasonAndRule()
{
    QFETCH(int, error);
    QFETCH(bool, pointsToRule);
    // The message must contain the node path and the system's text for the errno. For EACCES it
    // must also name the rules file and the command to apply it.
    const QString message = HidOpenErrorMessage(QStringLiteral("/dev/hidraw3"), error);
    QVERIFY2(message.contains(QLatin1String("/dev/hidraw3")), qPrintable(message));
    QVERIFY2(message.contains(QString::fromLocal8Bit(strerror(error))), qPrintable(message));
    QCOMPARE(message.contains(QLatin1String("70-quintara.rules")), pointsToRule);
    // Applying the rule is enough; a replug is the other way.
    QCOMPARE(message.contains(QLatin1String("then run \"sudo udevadm trigger\" or plug the bath in again.")),
             pointsToRule);
}

void LinuxHidTest::withoutAUdevDaemonTheKernelsEventsAreTaken_data()
{
    QTest::addColumn<bool>("daemon");
    QTest::addColumn<HidPlatform::HotPlug>("hotPlug");
    QTest::newRow("udev daemon runs") << true << HidPlatform::HotPlug::Full;
    QTest::newRow("no udev daemon") << false << HidPlatform::HotPlug::WithoutUdev;
}

void LinuxHidTest::withoutAUdevDaemonTheKernelsEventsAreTaken()
{
    QFETCH(bool, daemon);
    QFETCH(HidPlatform::HotPlug, hotPlug);
    // The daemon's run-time folder, with its control socket when it runs.
    QTemporaryDir run;
    QVERIFY(run.isValid());
    if (daemon) {
        // An empty file is created; the test expects the platform to check only that "control"
        // exists in the folder it is given.
        QFile control(run.filePath(QStringLiteral("control")));
        QVERIFY(control.open(QIODevice::WriteOnly));
    }
    LinuxHidPlatform platform(run.path());
    // Skips rather than fails where udev or a uevent socket is missing, so the mode is compared
    // only where the platform can pick between full hot-plug and the kernel's events.
    if (!platform.isAvailable())
        QSKIP("udev is not available on this machine");
    if (platform.hotPlug() == HidPlatform::HotPlug::Off)
        QSKIP("this machine gives no uevent socket");
    QCOMPARE(platform.hotPlug(), hotPlug);
}

void LinuxHidTest::realHidrawDevicesAreListed()
{
    LinuxHidPlatform platform;
    if (!platform.isAvailable())
        QSKIP("udev is not available on this machine");
    // Uses the machine's real devices. Each entry must carry a /sys/ path as its ID and a /dev/
    // node as its path.
    const std::vector<THidPnPInfo> devices = platform.enumerate();
    if (devices.empty())
        QSKIP("this machine has no hidraw device; reading and writing a real bath needs one");
    for (const THidPnPInfo& device : devices) {
        QVERIFY2(device.DeviceID.startsWith(QLatin1String("/sys/")), qPrintable(device.DeviceID));
        QVERIFY2(device.DevicePath.startsWith(QLatin1String("/dev/")), qPrintable(device.DevicePath));
        // Never aborts for a node that is not ours to open.
        int error = 0;
        // Opening may fail, for example on nodes this user may not open. Either a connection comes
        // back or the error is set; both missing fails.
        std::shared_ptr<HidConnection> connection = platform.open(device, error);
        QVERIFY(connection || error != 0);
        // The result is discarded; the call only has to return normally for every real device.
        platform.describe(device);
    }
}

void LinuxHidTest::udevRuleGivesTheUserTheMakersDevicesOnly()
{
    // The rules file is found relative to the test source folder, in packaging/ one level up.
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../packaging/70-quintara.rules"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList rules;
    // Blank lines and lines starting with '#' are dropped, so exactly one rule line must remain.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1Char('#')))
            rules << line;
    QCOMPARE(rules.size(), 1);
    const QString rule = rules.first();
    QVERIFY(rule.contains(QLatin1String("SUBSYSTEM==\"hidraw\"")));
    QVERIFY(rule.contains(QLatin1String("TAG+=\"uaccess\"")));
    // The seat's user, and the plugdev group for recording without a session;
    // never the world.
    QVERIFY(rule.contains(QLatin1String("GROUP=\"plugdev\"")));
    // Captures the last digit of a 3- or 4-digit octal mode, which is the permission for others;
    // MODE="0660" captures "0". A rule without a MODE fails the match.
    const QRegularExpression mode(QStringLiteral("MODE=\"0?[0-7][0-7]([0-7])\""));
    const QRegularExpressionMatch modeMatch = mode.match(rule);
    QVERIFY(modeMatch.hasMatch());
    QVERIFY2(modeMatch.captured(1) == QLatin1String("0"), "others get no access");

    const QString key = QStringLiteral("ATTRS{manufacturer}==\"");
    const qsizetype start = rule.indexOf(key);
    QVERIFY(start >= 0);
    // The glob runs from just after the opening quote to the next quote, so
    // ATTRS{manufacturer}=="X" gives X.
    const qsizetype end = rule.indexOf(QLatin1Char('"'), start + key.size());
    const QByteArray glob = rule.mid(start + key.size(), end - start - key.size()).toUtf8();
    // fnmatch with flags 0 is case-sensitive, so the glob itself must accept every case mix of the
    // maker's name. It must also reject a longer name, a shorter prefix, another maker and an
    // empty string.
    for (const char* name : {"Orvelle", "ORVELLE", "orvelle", "oRvElLe"})
        QVERIFY2(fnmatch(glob.constData(), name, 0) == 0, name);
    for (const char* name : {"Orvelle Labs", "Orvel", "Logitech", ""})
        QVERIFY2(fnmatch(glob.constData(), name, 0) != 0, name);
}

// Runs with a core application object and no GUI, since no widget is created.
QTEST_GUILESS_MAIN(LinuxHidTest)
#include "tst_linuxhid.moc"
