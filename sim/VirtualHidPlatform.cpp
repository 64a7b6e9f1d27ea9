/*
 * Simulates a HID platform whose devices are virtual baths. Each Unit wraps one VirtualBath with
 * its own mutex and condition variable; the platform's mutex_ guards only the list of units, and
 * code needing both takes the platform lock first. open makes a VirtualConnection bound to the
 * unit's current generation; its write feeds the bath and queues the replies, each with a due
 * time, on every open node of that generation, and read takes them from its own node. unplug and
 * replug clear presence or bump the generation, which ends older connections and changes the
 * device id.
 */
#include "sim/VirtualHidPlatform.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <vector>

using Clock = std::chrono::steady_clock;

struct VirtualHidPlatform::Unit {
    // The clock is the platform's shared pointer, so a later setClock reaches units already added.
    Unit(const VirtualBathConfig& config, std::shared_ptr<std::function<double()>> clock_, uint32_t seed)
        : bath(config, seed), clock(std::move(clock_))
    {
    }

    // The id carries the generation: a replug turns "virtual:VB-0001:1" into "virtual:VB-0001:2",
    // so device info from before it no longer opens.
    QString id() const { return QStringLiteral("virtual:%1:%2").arg(bath.config().serial).arg(generation); }
    QString path() const { return QStringLiteral("/dev/virtual-bath/") + bath.config().serial; }

    std::mutex mutex;
    std::condition_variable changed;
    VirtualBath bath;
    std::shared_ptr<std::function<double()>> clock;
    bool present = true;
    // Raised by each replug; connections opened under an older value count as gone.
    int generation = 1;
    struct Pending {
        Clock::time_point due;
        QByteArray report;
    };
    // Like hidraw, every open node queues its own copy of each answer, and a node
    // opened later gets none of those before it; a queue holds at most 64.
    struct Node {
        // The generation the owning connection was opened on; write fills only nodes of the unit's
        // current one.
        int generation = 0;
        std::deque<Pending> inputs;
    };
    static constexpr size_t kMaxQueued = 64;
    // Each connection adds its node when made and removes it under the lock in its destructor, so
    // write only walks nodes of live connections.
    std::vector<Node*> nodes;
};

namespace {

// One open node of a virtual bath; it dies with the plug-in it was opened on.
class VirtualConnection : public HidConnection {
public:
    // Made under the unit's lock.
    VirtualConnection(std::shared_ptr<VirtualHidPlatform::Unit> unit, int generation)
        : unit_(std::move(unit)), generation_(generation)
    {
        node_.generation = generation;
        // From now on written replies reach this node; replies queued before are never copied in.
        unit_->nodes.push_back(&node_);
    }

    ~VirtualConnection() override
    {
        std::lock_guard lock(unit_->mutex);
        std::erase(unit_->nodes, &node_);
    }

    ReadResult read(uint8_t* buffer, size_t capacity, int timeoutMs) override
    {
        VirtualHidPlatform::Unit& unit = *unit_;
        std::unique_lock lock(unit.mutex);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // An interrupt is tested first and used up by the one read it ends, even a read that
            // starts after interrupt() was called.
            if (interrupted_) {
                interrupted_ = false;
                return {ReadStatus::Interrupted, 0, 0};
            }
            // After an unplug or replug the read fails with ENODEV before any queued report is
            // looked at.
            if (!alive())
                return {ReadStatus::Failed, 0, ENODEV};
            const Clock::time_point now = Clock::now();
            std::deque<VirtualHidPlatform::Unit::Pending>& inputs = node_.inputs;
            // Only the front report counts, and only once its due time has passed, which gives the
            // bath's reply delay; reports leave in the order written.
            if (!inputs.empty() && inputs.front().due <= now) {
                const QByteArray report = std::move(inputs.front().report);
                inputs.pop_front();
                // A buffer smaller than the report gets its first bytes, and the rest is lost.
                const size_t length = std::min(capacity, size_t(report.size()));
                std::memcpy(buffer, report.constData(), length);
                return {ReadStatus::Report, length, 0};
            }
            // A time-out of 0 or less checks once and returns TimedOut when nothing is due.
            if (now >= deadline)
                return {ReadStatus::TimedOut, 0, 0};
            // Sleeps until the deadline or the front report's due time, whichever comes first;
            // notify_all from write, interrupt, unplug or replug wakes it to check again.
            Clock::time_point wake = deadline;
            if (!inputs.empty())
                wake = std::min(wake, inputs.front().due);
            unit.changed.wait_until(lock, wake);
        }
    }

    void interrupt() override
    {
        std::lock_guard lock(unit_->mutex);
        interrupted_ = true;
        // The counter lets a waiting write see an interrupt without using up the flag that read
        // tests.
        ++interrupts_;
        unit_->changed.notify_all();
    }

    bool write(const uint8_t* report, size_t length, size_t& written, int& error) override
    {
        VirtualHidPlatform::Unit& unit = *unit_;
        std::unique_lock lock(unit.mutex);
        written = 0;
        if (unit.bath.faults().writesHang) {
            // A bath that takes no reports: the write waits as on a stalled
            // endpoint, and goes through once the bath takes reports again.
            const unsigned interrupts = interrupts_;
            // Waits up to kWriteTimeoutMs until the switch is cleared, the unit goes away or
            // interrupt() is called; withBath's notify_all wakes it when the faults change.
            unit.changed.wait_for(lock, std::chrono::milliseconds(VirtualHidPlatform::kWriteTimeoutMs), [&] {
                return !unit.bath.faults().writesHang || !alive() || interrupts_ != interrupts;
            });
            // An interrupt wins over a time-out; if the unit went away meanwhile, the ENODEV test
            // below answers instead.
            if (alive() && interrupts_ != interrupts) {
                error = EINTR;
                return false;
            }
            if (alive() && unit.bath.faults().writesHang) {
                error = ETIMEDOUT;
                return false;
            }
        }
        if (!alive()) {
            error = ENODEV;
            return false;
        }
        error = 0;
        // The bath is given the platform clock's seconds, while due times use the steady clock
        // plus replyDelayMs.
        const double now = (*unit.clock)();
        const std::vector<QByteArray> replies =
            unit.bath.receive(QByteArray(reinterpret_cast<const char*>(report), qsizetype(length)), now);
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(unit.bath.config().replyDelayMs);
        for (VirtualHidPlatform::Unit::Node* node : unit.nodes) {
            // Nodes from an older plug-in get nothing; each current node gets its own copy, and
            // once a node holds 64 queued reports further replies are dropped for it.
            if (node->generation != unit.generation)
                continue;
            for (const QByteArray& reply : replies)
                if (node->inputs.size() < VirtualHidPlatform::Unit::kMaxQueued)
                    node->inputs.push_back({due, reply});
        }
        // Reads are woken only when something was queued; a write that adds to a half line wakes
        // none.
        if (!replies.empty())
            unit.changed.notify_all();
        // The whole report counts as written even when the bath took nothing from it, as before an
        // adapter's set-up.
        written = length;
        return true;
    }

private:
    bool alive() const { return unit_->present && unit_->generation == generation_; }

    std::shared_ptr<VirtualHidPlatform::Unit> unit_;
    int generation_;
    VirtualHidPlatform::Unit::Node node_; // guarded by the unit's lock
    bool interrupted_ = false; // guarded by the unit's lock
    // Counts interrupt() calls, so a write that waits hears of one; guarded by the unit's lock.
    unsigned interrupts_ = 0;
};

double SteadySeconds()
{
    // Seconds since the steady clock's epoch; the model's first advanceTo only sets its start, so
    // the epoch itself does not matter.
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

} // namespace

VirtualHidPlatform::VirtualHidPlatform(QObject* parent)
    : HidPlatform(parent), clock_(std::make_shared<std::function<double()>>(&SteadySeconds))
{
}

VirtualHidPlatform::~VirtualHidPlatform() = default;

// Replaces the function inside the shared pointer rather than the pointer, so every unit sees the
// new clock at its next call.
void VirtualHidPlatform::setClock(std::function<double()> clock)
{
    *clock_ = std::move(clock);
}

void VirtualHidPlatform::addBath(const VirtualBathConfig& config)
{
    std::lock_guard lock(mutex_);
    // The seed is the unit's position plus one, so baths added in the same order get the same
    // noise on every run, each with a seed of its own.
    units_.push_back(std::make_shared<Unit>(config, clock_, uint32_t(units_.size() + 1)));
}

void VirtualHidPlatform::plugBath(const VirtualBathConfig& config)
{
    // addBath alone emits nothing; plugging announces the new device through devicesChanged.
    addBath(config);
    Q_EMIT devicesChanged();
}

void VirtualHidPlatform::unplug(const QString& serial)
{
    if (std::shared_ptr<Unit> unit = findSerial(serial)) {
        std::lock_guard lock(unit->mutex);
        // Queued replies are dropped and each waiting read and hanging write is woken to find the
        // unit gone; devicesChanged is emitted even for an unknown serial.
        unit->present = false;
        for (Unit::Node* node : unit->nodes)
            node->inputs.clear();
        unit->changed.notify_all();
    }
    Q_EMIT devicesChanged();
}

void VirtualHidPlatform::replug(const QString& serial)
{
    if (std::shared_ptr<Unit> unit = findSerial(serial)) {
        std::lock_guard lock(unit->mutex);
        // The new generation leaves each open connection dead; the device comes back under a new
        // id and must be opened again.
        ++unit->generation;
        unit->present = true;
        for (Unit::Node* node : unit->nodes)
            node->inputs.clear();
        unit->changed.notify_all();
    }
    Q_EMIT devicesChanged();
}

void VirtualHidPlatform::setFaults(const QString& serial, const VirtualBathFaults& faults)
{
    // The time is read before the unit is locked and passed on, so the model runs on to it before
    // its drift changes.
    const double now = (*clock_)();
    withBath(serial, [&faults, now](VirtualBath& bath) { bath.setFaults(faults, now); });
}

void VirtualHidPlatform::changeFaults(const QString& serial, const std::function<void(VirtualBathFaults&)>& change)
{
    const double now = (*clock_)();
    withBath(serial, [&change, now](VirtualBath& bath) {
        // Reads, changes and stores the switches under one lock, so two changes cannot lose each
        // other's edits.
        VirtualBathFaults faults = bath.faults();
        change(faults);
        bath.setFaults(faults, now);
    });
}

std::optional<VirtualBathFaults> VirtualHidPlatform::faults(const QString& serial) const
{
    if (std::shared_ptr<Unit> unit = findSerial(serial)) {
        std::lock_guard lock(unit->mutex);
        return unit->bath.faults();
    }
    return std::nullopt;
}

bool VirtualHidPlatform::isPresent(const QString& serial) const
{
    if (std::shared_ptr<Unit> unit = findSerial(serial)) {
        std::lock_guard lock(unit->mutex);
        return unit->present;
    }
    return false;
}

void VirtualHidPlatform::withBath(const QString& serial, const std::function<void(VirtualBath&)>& f)
{
    if (std::shared_ptr<Unit> unit = findSerial(serial)) {
        std::lock_guard lock(unit->mutex);
        f(unit->bath);
        // Wakes a write waiting on writesHang, so clearing that switch lets it through at once.
        unit->changed.notify_all();
    }
}

std::shared_ptr<VirtualHidPlatform::Unit> VirtualHidPlatform::findSerial(const QString& serial) const
{
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Unit>& unit : units_)
        if (unit->bath.config().serial == serial)
            return unit;
    return nullptr;
}

std::shared_ptr<VirtualHidPlatform::Unit> VirtualHidPlatform::find(const QString& id) const
{
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Unit>& unit : units_) {
        // Platform lock, then each unit's, as in enumerate; only a present unit whose id,
        // generation included, matches is found.
        std::lock_guard unitLock(unit->mutex);
        if (unit->present && unit->id() == id)
            return unit;
    }
    return nullptr;
}

std::vector<THidPnPInfo> VirtualHidPlatform::enumerate()
{
    std::vector<THidPnPInfo> present;
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Unit>& unit : units_) {
        std::lock_guard unitLock(unit->mutex);
        if (unit->present)
            present.push_back(THidPnPInfo{unit->id(), unit->path()});
    }
    return present;
}

std::optional<HidDeviceDescription> VirtualHidPlatform::describe(const THidPnPInfo& device)
{
    // An unknown or out-of-date id describes nothing.
    const std::shared_ptr<Unit> unit = find(device.DeviceID);
    if (!unit)
        return std::nullopt;
    std::lock_guard lock(unit->mutex);
    HidDeviceDescription description;
    description.Identified = true;
    // pid.codes' test ids: a simulated device claims no real maker's.
    description.Attributes.VendorID = 0x1209;
    description.Attributes.ProductID = 0x0001;
    // 0xFF00 is the first vendor-defined usage page of the HID usage tables; both report lengths
    // include the report id.
    description.Caps.UsagePage = 0xFF00;
    description.Caps.Usage = 0x01;
    description.Caps.InputReportByteLength = VirtualBath::kReportLength;
    description.Caps.OutputReportByteLength = VirtualBath::kReportLength;
    description.Manufacturer = unit->bath.config().vendor;
    description.Product = unit->bath.product();
    description.Serial = unit->bath.config().serial;
    return description;
}

std::shared_ptr<HidConnection> VirtualHidPlatform::open(const THidPnPInfo& device, int& error)
{
    const std::shared_ptr<Unit> unit = find(device.DeviceID);
    // ENOENT when the id is unknown, unplugged or from an earlier generation.
    if (!unit) {
        error = ENOENT;
        return nullptr;
    }
    error = 0;
    // The connection adds its node to the unit, which its constructor needs done under this lock.
    std::lock_guard lock(unit->mutex);
    return std::make_shared<VirtualConnection>(unit, unit->generation);
}
