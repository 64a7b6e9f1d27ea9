#include "link/hid/LinuxHidPlatform.h"

#include "link/hid/ReportDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>
#include <linux/hidraw.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

Q_LOGGING_CATEGORY(lcHid, "quintara.hid", QtWarningMsg)

namespace {

// ---- Ownership of file descriptors and udev objects ----

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

template <class T, T* (*Unref)(T*)>
struct UdevDeleter {
    void operator()(T* object) const { Unref(object); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter<udev, udev_unref>>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevDeleter<udev_monitor, udev_monitor_unref>>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter<udev_enumerate, udev_enumerate_unref>>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter<udev_device, udev_device_unref>>;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// ---- sysfs ----

std::optional<QByteArray> ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A sysfs attribute as text, without the line feed the kernel puts after it.
QString ReadAttribute(const QString& dir, const char* name)
{
    std::optional<QByteArray> value = ReadFile(dir + QLatin1Char('/') + QLatin1String(name));
    if (!value)
        return QString();
    if (value->endsWith('\n'))
        value->chop(1);
    return QString::fromUtf8(*value);
}

std::optional<uint16_t> ReadHexAttribute(const QString& dir, const char* name)
{
    bool ok = false;
    const uint value = ReadAttribute(dir, name).toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return uint16_t(value);
}

// The USB device above a HID device: the nearest folder upwards with an idVendor
// attribute (the USB interface between them has none). Empty without one.
QString UsbDeviceAbove(const QString& hidDevicePath)
{
    QDir dir(hidDevicePath);
    while (dir.cdUp() && !dir.isRoot()) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))))
            return dir.path();
        if (dir.path() == QLatin1String("/sys/devices"))
            break;
    }
    return QString();
}

constexpr uint16_t kBusUsb = 0x0003;

// What the HID device's uevent says of it: HID_ID=0003:0000046D:0000C52B (bus,
// vendor, product), HID_NAME (its product string) and HID_UNIQ (its serial).
struct HidUevent {
    std::optional<uint16_t> bus;
    bool idsRead = false;
    uint16_t vendor = 0;
    uint16_t product = 0;
    QString name;
    QString uniq;
};

HidUevent ReadHidUevent(const QString& hidDevicePath)
{
    HidUevent result;
    const std::optional<QByteArray> uevent = ReadFile(hidDevicePath + QStringLiteral("/uevent"));
    if (!uevent)
        return result;
    for (const QByteArray& line : uevent->split('\n')) {
        if (line.startsWith("HID_NAME=")) {
            result.name = QString::fromUtf8(line.mid(9));
        } else if (line.startsWith("HID_UNIQ=")) {
            result.uniq = QString::fromUtf8(line.mid(9));
        } else if (line.startsWith("HID_ID=")) {
            const QList<QByteArray> parts = line.mid(7).split(':');
            if (parts.size() != 3)
                continue;
            bool busOk = false;
            bool vendorOk = false;
            bool productOk = false;
            const uint bus = parts[0].toUInt(&busOk, 16);
            const uint vendor = parts[1].toUInt(&vendorOk, 16);
            const uint product = parts[2].toUInt(&productOk, 16);
            if (busOk && bus <= 0xFFFF)
                result.bus = uint16_t(bus);
            if (vendorOk && productOk) {
                result.idsRead = true;
                result.vendor = uint16_t(vendor);
                result.product = uint16_t(product);
            }
        }
    }
    return result;
}

// The report descriptor through the node, for a kernel without the sysfs file.
std::optional<QByteArray> ReadDescriptorFromNode(const QString& devNode)
{
    UniqueFd fd(::open(QFile::encodeName(devNode).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    int size = 0;
    if (::ioctl(fd.get(), HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return std::nullopt;
    hidraw_report_descriptor descriptor{};
    descriptor.size = uint32_t(size);
    if (::ioctl(fd.get(), HIDIOCGRDESC, &descriptor) < 0)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(descriptor.value), size);
}

// The HID device a hidraw device belongs to (the target of its "device" link).
QString HidDeviceOf(const QString& sysPath)
{
    return QFileInfo(sysPath + QStringLiteral("/device")).canonicalFilePath();
}

HidDeviceDescription Describe(const QString& hidDevice, const QByteArray& descriptor)
{
    HidDeviceDescription description;
    description.Caps =
        ParseReportDescriptor(reinterpret_cast<const uint8_t*>(descriptor.constData()), size_t(descriptor.size()));
    const HidUevent uevent = ReadHidUevent(hidDevice);
    description.Identified = uevent.idsRead;
    description.Attributes.VendorID = uevent.vendor;
    description.Attributes.ProductID = uevent.product;

    // A Bluetooth (or I2C, or uhid) device can sit below a USB device, such as
    // its dongle, whose strings are not its own: those count for USB HID only.
    if (uevent.bus && *uevent.bus != kBusUsb) {
        description.Product = uevent.name;
        description.Serial = uevent.uniq;
        return description;
    }
    const QString usb = UsbDeviceAbove(hidDevice);
    if (!usb.isEmpty()) {
        description.Manufacturer = ReadAttribute(usb, "manufacturer");
        description.Product = ReadAttribute(usb, "product");
        description.Serial = ReadAttribute(usb, "serial");
        const std::optional<uint16_t> vendor = ReadHexAttribute(usb, "idVendor");
        const std::optional<uint16_t> product = ReadHexAttribute(usb, "idProduct");
        if (vendor && product) {
            description.Attributes.VendorID = *vendor;
            description.Attributes.ProductID = *product;
            description.Identified = true;
        }
        if (const std::optional<uint16_t> version = ReadHexAttribute(usb, "bcdDevice"))
            description.Attributes.VersionNumber = *version;
    }
    return description;
}

// ---- The node ----

// As long as the kernel waits for a USB output report before it gives up.
constexpr int kWriteWaitMs = 5000;

class HidrawConnection : public HidConnection {
public:
    HidrawConnection(UniqueFd node, UniqueFd wake, bool numbered)
        : node_(std::move(node)), wake_(std::move(wake)), numbered_(numbered)
    {
    }

    ReadResult read(uint8_t* buffer, size_t capacity, int timeoutMs) override
    {
        pollfd fds[2] = {{node_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0)
            return errno == EINTR ? ReadResult{ReadStatus::TimedOut, 0, 0} : ReadResult{ReadStatus::Failed, 0, errno};
        if (ready == 0)
            return {ReadStatus::TimedOut, 0, 0};
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(wake_.get(), &count, sizeof count);
            return {ReadStatus::Interrupted, 0, 0};
        }
        // Reports still queued are read before a hang-up is believed.
        if (fds[0].revents & POLLIN) {
            // hidraw leaves the report-id byte out for devices that do not
            // number their reports; put a 0 there, so every report reads id first.
            const size_t offset = numbered_ ? 0 : 1;
            if (capacity <= offset)
                return {ReadStatus::Failed, 0, EINVAL};
            const ssize_t count = ::read(node_.get(), buffer + offset, capacity - offset);
            if (count > 0) {
                if (!numbered_)
                    buffer[0] = 0;
                return {ReadStatus::Report, size_t(count) + offset, 0};
            }
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                return {ReadStatus::TimedOut, 0, 0};
            return {ReadStatus::Failed, 0, count < 0 ? errno : ENODEV};
        }
        // The device is gone (the node reports a hang-up or an error).
        return {ReadStatus::Failed, 0, ENODEV};
    }

    void interrupt() override
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    }

    bool write(const uint8_t* report, size_t length, size_t& written, int& error) override
    {
        written = 0;
        error = 0;
        for (;;) {
            const ssize_t count = ::write(node_.get(), report, length);
            if (count >= 0) {
                written = size_t(count);
                return written == length;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN) {
                error = errno;
                return false;
            }
            // hidraw ignores O_NONBLOCK for writes; a node that does not (a socket
            // in the tests) is waited for, but no longer than the kernel's own USB
            // time-out, and not past interrupt().
            pollfd fds[2] = {{node_.get(), POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, kWriteWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                error = ETIMEDOUT;
                return false;
            }
            if (ready < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
                error = ENODEV;
                return false;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t wakes = 0;
                [[maybe_unused]] const ssize_t drained = ::read(wake_.get(), &wakes, sizeof wakes);
                error = ECANCELED;
                return false;
            }
        }
    }

private:
    UniqueFd node_;
    UniqueFd wake_;
    bool numbered_;
};

} // namespace

// ---- Free functions ----

std::optional<HidDeviceDescription> ReadHidrawDescription(const QString& sysPath)
{
    const QString hidDevice = HidDeviceOf(sysPath);
    if (hidDevice.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> descriptor = ReadFile(hidDevice + QStringLiteral("/report_descriptor"));
    if (!descriptor || descriptor->isEmpty())
        return std::nullopt;
    return Describe(hidDevice, *descriptor);
}

std::shared_ptr<HidConnection> MakeHidrawConnection(int fd, bool numberedReports)
{
    UniqueFd node(fd);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!node || !wake)
        return nullptr;
    return std::make_shared<HidrawConnection>(std::move(node), std::move(wake), numberedReports);
}

QString HidOpenErrorMessage(const QString& path, int error)
{
    QString message = QStringLiteral("Cannot open %1 for reading and writing: %2.").arg(path, SystemReason(error));
    if (error == EACCES || error == EPERM)
        message += QStringLiteral(" Install the udev rule 70-quintara.rules (see \"Using a real bath\" in the "
                                  "README), then run \"sudo udevadm trigger\" or plug the bath in again.");
    return message;
}

// ---- The platform ----

struct LinuxHidPlatform::Private {
    UdevPtr udev;
    UdevMonitorPtr monitor;
    QSocketNotifier* notifier = nullptr;
    HotPlug hotPlug = HotPlug::Off;

    // Without a udev daemon: the kernel's events come before a node can be used
    // (and whatever applies access rights instead of udev has not run yet), so
    // they are passed on in a few steps over some seconds.
    QTimer* settle = nullptr;
    size_t settleStep = 0;
    QSet<QString> settleNodes;

    // What the last scan learned of each device, by sys path: a device that
    // vanishes during a later scan is still described consistently. Read
    // threads ask for the numbering when they open a node.
    std::mutex mutex;
    struct Known {
        QString devNode;
        std::optional<HidDeviceDescription> description;
    };
    std::map<QString, Known> known;

    std::optional<HidDeviceDescription> describePath(const QString& sysPath, const QString& devNode)
    {
        std::optional<HidDeviceDescription> description = ReadHidrawDescription(sysPath);
        if (description || devNode.isEmpty())
            return description;
        // Older kernels have no report_descriptor file; the node can tell, where it may be opened.
        const QString hidDevice = HidDeviceOf(sysPath);
        const std::optional<QByteArray> bytes = ReadDescriptorFromNode(devNode);
        if (!bytes || hidDevice.isEmpty())
            return std::nullopt;
        return Describe(hidDevice, *bytes);
    }
};

LinuxHidPlatform::LinuxHidPlatform(QObject* parent) : LinuxHidPlatform(QStringLiteral("/run/udev"), parent) {}

LinuxHidPlatform::LinuxHidPlatform(const QString& udevRunDir, QObject* parent) : HidPlatform(parent), d(new Private)
{
    d->udev.reset(udev_new());
    if (!d->udev) {
        qCWarning(lcHid, "udev is not available (%s): no HID device can be found.", std::strerror(errno));
        return;
    }
    // The "udev" source, not "kernel": its events come after udev applied the
    // access rules, so a bath that arrives can be opened at once. Without the
    // daemon (containers, some remote set-ups) that source stays silent; the
    // kernel's own events are all there is.
    const bool daemon = QFileInfo::exists(udevRunDir + QStringLiteral("/control"));
    d->monitor.reset(udev_monitor_new_from_netlink(d->udev.get(), daemon ? "udev" : "kernel"));
    if (!d->monitor || udev_monitor_filter_add_match_subsystem_devtype(d->monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(d->monitor.get()) < 0) {
        qCWarning(lcHid, "udev monitor is not available: baths plugged in later are not noticed.");
        d->monitor.reset();
        return;
    }
    d->hotPlug = daemon ? HotPlug::Full : HotPlug::WithoutUdev;
    if (!daemon)
        qCWarning(lcHid, "No udev daemon (no %s): hot-plug follows the kernel's events.",
                  qPrintable(udevRunDir + QStringLiteral("/control")));
    d->notifier = new QSocketNotifier(udev_monitor_get_fd(d->monitor.get()), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &LinuxHidPlatform::receiveEvents);
    d->settle = new QTimer(this);
    d->settle->setSingleShot(true);
    connect(d->settle, &QTimer::timeout, this, &LinuxHidPlatform::settleStep);
}

LinuxHidPlatform::~LinuxHidPlatform()
{
    delete d->notifier;
}

HidPlatform::HotPlug LinuxHidPlatform::hotPlug() const
{
    return d->hotPlug;
}

namespace {
// After a kernel event: a rebuild soon, then access checks of its node for a few seconds.
constexpr int kSettleStepsMs[] = {200, 800, 1500, 2500};
} // namespace

void LinuxHidPlatform::receiveEvents()
{
    // Every pending event is taken; one rebuild covers them all. A "change" of a
    // node (udevadm trigger) changes no device, but perhaps its access rights.
    bool any = false;
    QStringList changed;
    while (UdevDevicePtr device{udev_monitor_receive_device(d->monitor.get())}) {
        const char* action = udev_device_get_action(device.get());
        const char* sysPath = udev_device_get_syspath(device.get());
        const QString node = sysPath ? QString::fromLocal8Bit(sysPath) : QString();
        const bool change = action && std::strcmp(action, "change") == 0;
        if (d->hotPlug == HotPlug::WithoutUdev) {
            if (!node.isEmpty() && !(action && std::strcmp(action, "remove") == 0))
                d->settleNodes.insert(node);
            any = true;
        } else if (change && !node.isEmpty()) {
            changed << node;
        } else {
            any = true;
        }
    }
    if (d->hotPlug == HotPlug::WithoutUdev) {
        if (any) {
            d->settleStep = 0;
            d->settle->start(kSettleStepsMs[0]);
        }
        return;
    }
    if (any)
        Q_EMIT devicesChanged();
    for (const QString& node : changed)
        Q_EMIT deviceNodeChanged(node);
}

void LinuxHidPlatform::settleStep()
{
    Q_EMIT devicesChanged();
    for (const QString& node : QStringList(d->settleNodes.begin(), d->settleNodes.end()))
        Q_EMIT deviceNodeChanged(node);
    if (++d->settleStep < std::size(kSettleStepsMs))
        d->settle->start(kSettleStepsMs[d->settleStep]);
    else
        d->settleNodes.clear();
}

bool LinuxHidPlatform::isAvailable() const
{
    return d->udev != nullptr;
}

std::vector<THidPnPInfo> LinuxHidPlatform::enumerate()
{
    std::vector<THidPnPInfo> present;
    if (!d->udev)
        return present;
    UdevEnumeratePtr enumerate(udev_enumerate_new(d->udev.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return present;

    std::map<QString, Private::Known> known;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        const char* sysPath = udev_list_entry_get_name(entry);
        UdevDevicePtr device(udev_device_new_from_syspath(d->udev.get(), sysPath));
        if (!device)
            continue; // gone since the list was made
        const char* devNode = udev_device_get_devnode(device.get());
        if (!devNode)
            continue;
        const QString path = QString::fromLocal8Bit(sysPath);
        const QString node = QString::fromLocal8Bit(devNode);
        std::optional<HidDeviceDescription> description = d->describePath(path, node);
        // A device unplugged while this scan runs is not present; one that is
        // present but cannot be described is listed, and its creation says so.
        if (!description && !QFileInfo::exists(path))
            continue;
        known[path] = Private::Known{node, std::move(description)};
        present.push_back(THidPnPInfo{path, node});
    }
    std::lock_guard lock(d->mutex);
    d->known = std::move(known);
    return present;
}

std::optional<HidDeviceDescription> LinuxHidPlatform::describe(const THidPnPInfo& device)
{
    {
        std::lock_guard lock(d->mutex);
        const auto at = d->known.find(device.DeviceID);
        if (at != d->known.end())
            return at->second.description;
    }
    return d->describePath(device.DeviceID, device.DevicePath);
}

std::shared_ptr<HidConnection> LinuxHidPlatform::open(const THidPnPInfo& device, int& error)
{
    bool numbered = false;
    {
        std::lock_guard lock(d->mutex);
        const auto at = d->known.find(device.DeviceID);
        if (at != d->known.end() && at->second.description)
            numbered = at->second.description->Caps.NumberedReports;
    }
    const int fd = ::open(QFile::encodeName(device.DevicePath).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // Most nodes (keyboards, mice) are not ours to open: not worth a warning.
        qCDebug(lcHid).noquote() << HidOpenErrorMessage(device.DevicePath, error);
        return nullptr;
    }
    std::shared_ptr<HidConnection> connection = MakeHidrawConnection(fd, numbered);
    error = connection ? 0 : errno;
    return connection;
}
