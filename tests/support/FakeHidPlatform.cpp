/*
 * Implements a HID platform whose devices are scripted by the test. The platform keeps devices as
 * shared pointers. open() hands out a Connection that holds its own reference, so the device
 * outlives the platform while a connection is held. Each device has one mutex and one condition
 * variable, and every state change notifies it. Reads wait on it for input, an interrupt or
 * removal. Writes may wait on it for a release, removal or time-out. A Scripted device keeps one
 * queue that any node drains. A HidrawLike device copies each pushed input into the queue of every
 * node open at that moment.
 */
#include "support/FakeHidPlatform.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>

// One open node of a fake device. It keeps its device alive: a writer thread
// may still hold it after the test let go of the platform.
class FakeHidPlatform::Connection : public HidConnection {
public:
    // The node joins open_ under the lock, so a HidrawLike node gets only the reports pushed after
    // this point.
    explicit Connection(std::shared_ptr<Device> device) : device_(std::move(device))
    {
        std::lock_guard lock(device_->mutex_);
        ++device_->opens_;
        ++device_->openNow_;
        device_->open_.push_back(this);
    }

    // A reader that took a report and never came back still counts it as handled here. Leaving
    // open_ drops the node's own queue, so its unread reports are lost.
    ~Connection() override
    {
        std::lock_guard lock(device_->mutex_);
        if (lastWasReport_)
            ++device_->handled_;
        --device_->openNow_;
        std::erase(device_->open_, this);
    }

    ReadResult read(uint8_t* buffer, size_t capacity, int timeoutMs) override
    {
        Device& device = *device_;
        std::unique_lock lock(device.mutex_);
        // The reader is back: the report it took last has been handled.
        if (lastWasReport_) {
            ++device.handled_;
            lastWasReport_ = false;
        }
        std::deque<Device::Input>& queue = device.queueOf(*this);
        const auto ready = [&] { return interrupted_ || !device.present_ || !queue.empty(); };
        // wait_for with a predicate returns false only when nothing is ready at the deadline; with
        // timeoutMs 0 and no input it returns TimedOut at once.
        if (!device.changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return {ReadStatus::TimedOut, 0, 0};
        if (interrupted_) {
            interrupted_ = false;
            return {ReadStatus::Interrupted, 0, 0};
        }
        // hidraw hands out what a node had queued before it reports the device
        // gone; the scripted kind fails at once.
        if (!device.present_ && (device.kind_ == Scripted || queue.empty()))
            return {ReadStatus::Failed, 0, device.kind_ == Scripted ? ENODEV : EIO};
        Device::Input input = std::move(queue.front());
        queue.pop_front();
        // A pushed error is consumed once and does not set lastWasReport_, so it never counts as
        // handled.
        if (input.error)
            return {ReadStatus::Failed, 0, input.error};
        // A report longer than the buffer is cut: a 65-byte report read into 64 bytes copies and
        // returns 64.
        const size_t length = std::min(capacity, size_t(input.report.size()));
        std::memcpy(buffer, input.report.constData(), length);
        lastWasReport_ = true;
        return {ReadStatus::Report, length, 0};
    }

    void interrupt() override
    {
        std::lock_guard lock(device_->mutex_);
        interrupted_ = true;
        device_->changed_.notify_all();
    }

    bool write(const uint8_t* report, size_t length, size_t& written, int& error) override
    {
        Device& device = *device_;
        QByteArray bytes(reinterpret_cast<const char*>(report), qsizetype(length));
        std::function<void(const QByteArray&)> onWrite;
        {
            std::unique_lock lock(device.mutex_);
            written = 0;
            // The release count is snapshotted so that any releaseWrites() after this write began
            // wakes it, even if blockWrites() is called again before the writer wakes.
            if (device.present_ && device.blockWrites_) {
                ++device.blocked_;
                const uint64_t releases = device.releases_;
                const bool released =
                    device.changed_.wait_for(lock, std::chrono::milliseconds(device.blockTimeoutMs_),
                                             [&] { return !device.present_ || device.releases_ != releases; });
                --device.blocked_;
                // A wait that ended because the device went away falls through to ENODEV below,
                // not ETIMEDOUT.
                if (!released && device.present_) {
                    error = ETIMEDOUT;
                    return false;
                }
            }
            // Removal takes precedence over an error set by failWrites().
            error = !device.present_ ? ENODEV : device.writeError_;
            if (error)
                return false;
            device.writes_.push_back(bytes);
            written = length;
            // The callback is copied under the lock and called after it is released. It typically
            // calls pushInput(), which takes the same non-recursive mutex and would deadlock
            // otherwise.
            onWrite = device.onWrite_;
        }
        if (onWrite)
            onWrite(bytes);
        return true;
    }

private:
    friend class Device;
    std::shared_ptr<Device> device_;
    std::deque<Device::Input> own_; // HidrawLike: this node's queue; guarded by the device's lock
    bool interrupted_ = false;      // guarded by the device's lock
    bool lastWasReport_ = false;
};

FakeHidPlatform::Device::Device(Traits traits, Kind kind) : traits_(std::move(traits)), kind_(kind)
{
    if (traits_.path.isEmpty())
        traits_.path = QStringLiteral("/dev/fake-") + traits_.id;
    // Kept apart from traits_, so that setReadWrite() can change it while traits() stays as given.
    readWrite_ = traits_.readWrite;
}

// Callers hold mutex_; the reference points into a node or into the device's state guarded by it.
std::deque<FakeHidPlatform::Device::Input>& FakeHidPlatform::Device::queueOf(Connection& node)
{
    return kind_ == HidrawLike ? node.own_ : inputs_;
}

THidPnPInfo FakeHidPlatform::Device::pnp() const
{
    return THidPnPInfo{traits_.id, traits_.path};
}

bool FakeHidPlatform::Device::present() const
{
    std::lock_guard lock(mutex_);
    return present_;
}

std::vector<QByteArray> FakeHidPlatform::Device::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

QByteArray FakeHidPlatform::Device::lastWrite() const
{
    std::lock_guard lock(mutex_);
    return writes_.empty() ? QByteArray() : writes_.back();
}

void FakeHidPlatform::Device::clearWrites()
{
    std::lock_guard lock(mutex_);
    writes_.clear();
}

void FakeHidPlatform::Device::failWrites(int error)
{
    std::lock_guard lock(mutex_);
    writeError_ = error;
}

void FakeHidPlatform::Device::setOnWrite(std::function<void(const QByteArray& report)> onWrite)
{
    std::lock_guard lock(mutex_);
    onWrite_ = std::move(onWrite);
}

void FakeHidPlatform::Device::blockWrites(int timeoutMs)
{
    std::lock_guard lock(mutex_);
    blockWrites_ = true;
    blockTimeoutMs_ = timeoutMs;
}

void FakeHidPlatform::Device::releaseWrites()
{
    std::lock_guard lock(mutex_);
    blockWrites_ = false;
    ++releases_;
    changed_.notify_all();
}

int FakeHidPlatform::Device::blockedWrites() const
{
    std::lock_guard lock(mutex_);
    return blocked_;
}

void FakeHidPlatform::Device::setReadWrite(bool readWrite)
{
    std::lock_guard lock(mutex_);
    readWrite_ = readWrite;
}

void FakeHidPlatform::Device::holdOpensOnOtherThreads()
{
    std::lock_guard lock(mutex_);
    holdOpens_ = true;
    opensNotHeldOn_ = std::this_thread::get_id();
}

void FakeHidPlatform::Device::releaseOpens()
{
    std::lock_guard lock(mutex_);
    holdOpens_ = false;
    changed_.notify_all();
}

void FakeHidPlatform::Device::pushInput(const QByteArray& report)
{
    std::lock_guard lock(mutex_);
    // With no node open, a HidrawLike device drops the report.
    if (kind_ == HidrawLike) {
        for (Connection* node : open_)
            node->own_.push_back({report, 0});
    } else {
        inputs_.push_back({report, 0});
    }
    changed_.notify_all();
}

void FakeHidPlatform::Device::pushReadError(int error)
{
    std::lock_guard lock(mutex_);
    if (kind_ == HidrawLike) {
        for (Connection* node : open_)
            node->own_.push_back({QByteArray(), error});
    } else {
        inputs_.push_back({QByteArray(), error});
    }
    changed_.notify_all();
}

int FakeHidPlatform::Device::pending() const
{
    std::lock_guard lock(mutex_);
    if (kind_ == Scripted)
        return int(inputs_.size());
    size_t queued = 0;
    for (const Connection* node : open_)
        queued += node->own_.size();
    return int(queued);
}

int FakeHidPlatform::Device::handled() const
{
    std::lock_guard lock(mutex_);
    return handled_;
}

// Spins the event loop rather than sleeping, so that work the read thread queued for the GUI
// thread runs meanwhile.
bool FakeHidPlatform::Device::waitHandled(int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return handled() >= count; }, timeoutMs);
}

int FakeHidPlatform::Device::openCount() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

int FakeHidPlatform::Device::openConnections() const
{
    std::lock_guard lock(mutex_);
    return openNow_;
}

FakeHidPlatform::FakeHidPlatform(Kind kind) : kind_(kind) {}

// Takes the platform lock and then each device's lock, the same order find() uses, so the two
// cannot deadlock.
FakeHidPlatform::~FakeHidPlatform()
{
    // Writers still blocked in a write end now, as they would on unplug.
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
        remove(*device);
}

// Emits nothing; a window already scanning sees the device only at its next enumerate().
FakeHidPlatform::Device& FakeHidPlatform::add(Traits traits)
{
    std::lock_guard lock(mutex_);
    devices_.push_back(std::make_shared<Device>(std::move(traits), kind_));
    return *devices_.back();
}

FakeHidPlatform::Device& FakeHidPlatform::plug(Traits traits)
{
    Device& device = add(std::move(traits));
    notify();
    return device;
}

void FakeHidPlatform::remove(Device& device)
{
    std::lock_guard lock(device.mutex_);
    device.present_ = false;
    device.changed_.notify_all();
}

void FakeHidPlatform::unplug(Device& device)
{
    remove(device);
    notify();
}

void FakeHidPlatform::notify()
{
    Q_EMIT devicesChanged();
}

void FakeHidPlatform::changeNode(Device& device)
{
    Q_EMIT deviceNodeChanged(device.traits().id);
}

// Removed devices are skipped, so open() and describe() for a device that is gone yield ENOENT and
// nullopt; with duplicate ids, the first present device wins.
std::shared_ptr<FakeHidPlatform::Device> FakeHidPlatform::find(const QString& id) const
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
        if (device->traits().id == id && device->present())
            return device;
    return nullptr;
}

std::vector<THidPnPInfo> FakeHidPlatform::enumerate()
{
    // Every call counts as a scan, including one that finds no device.
    ++scans_;
    std::vector<THidPnPInfo> present;
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
        if (device->present())
            present.push_back(device->pnp());
    return present;
}

std::optional<HidDeviceDescription> FakeHidPlatform::describe(const THidPnPInfo& info)
{
    const std::shared_ptr<Device> device = find(info.DeviceID);
    if (!device || !device->traits().describable)
        return std::nullopt;
    const Traits& traits = device->traits();
    HidDeviceDescription description;
    description.Identified = traits.identified;
    description.Attributes.VendorID = traits.vendorId;
    description.Attributes.ProductID = traits.productId;
    description.Caps.InputReportByteLength = traits.inputLength;
    description.Caps.OutputReportByteLength = traits.outputLength;
    description.Caps.NumberedReports = traits.numbered;
    description.Manufacturer = traits.vendor;
    description.Product = traits.product;
    description.Serial = traits.serial;
    description.LanguageIds = traits.languageIds;
    return description;
}

std::shared_ptr<HidConnection> FakeHidPlatform::open(const THidPnPInfo& info, int& error)
{
    const std::shared_ptr<Device> device = find(info.DeviceID);
    if (!device) {
        error = ENOENT;
        return nullptr;
    }
    {
        std::unique_lock lock(device->mutex_);
        // Only threads other than the one that called holdOpensOnOtherThreads() wait, for at most
        // 10 s; after that the open goes on whether or not it was released.
        if (device->holdOpens_ && std::this_thread::get_id() != device->opensNotHeldOn_)
            device->changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !device->holdOpens_; });
        // A refused open returns the trait's errno, with no connection and no count in opens_.
        if (!device->readWrite_) {
            error = device->traits_.openError;
            return nullptr;
        }
    }
    // The device lock is released before this point, because the Connection constructor takes the
    // same non-recursive mutex.
    error = 0;
    return std::make_shared<Connection>(device);
}

// Matches removed devices too, returning the first device with this id.
QString FakeHidPlatform::lockNode(const THidPnPInfo& info) const
{
    // Also once the device is gone, as a node's path is known after the node went.
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
        if (device->traits().id == info.DeviceID)
            return device->traits().lockNode;
    return QString();
}
