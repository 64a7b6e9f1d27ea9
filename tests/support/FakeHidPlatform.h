#pragma once

#include "link/hid/HidPlatform.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A HID platform whose devices the test scripts:
//
//     FakeHidPlatform fake;
//     FakeHidPlatform::Device& bath = fake.add({.id = "bath-1", .vendor = "Orvelle",
//                                               .product = "Kelmora thermostat", .serial = "B1"});
//     fake.plug({.id = "kbd", .readWrite = false});   // present + devicesChanged
//     bath.pushInput(QByteArray("\x00:00000000 0 25.00\r", 20));
//     QVERIFY(bath.waitHandled(1));
//     bath.writes();                                  // every output report, in order
//     fake.unplug(bath);                              // gone + devicesChanged
//
// It comes in two kinds. Scripted keeps one queue of input reports per device,
// which whatever node reads next takes: a report pushed before the reader opened
// its node is still delivered. HidrawLike behaves as the kernel's hidraw does:
//
//     FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
//
// - every open node has its own queue and gets every report; a report that
//   arrives while no node is open is lost, and closing a node loses its queue;
// - a device that goes away lets each node read what it had queued, then its
//   reads fail with EIO; writes fail with ENODEV.
//
// Writes can be made to block, as a hidraw write does while the device takes no
// reports, and a device can answer from inside the write (setOnWrite), so its
// answer reaches exactly the nodes open at that moment.
//
// Reads and writes happen on a device's reader and writer threads: the queues,
// the written reports and the counters are guarded by the device's own lock. A
// node keeps its device alive, so a writer still blocked when the test ends
// finishes safely (the platform's destruction releases every blocked write).
class FakeHidPlatform : public HidPlatform {
public:
    enum Kind { Scripted, HidrawLike };

    struct Traits {
        QString id = {};   // identity; a new id stands for a re-plugged device
        QString path = {}; // open path; "/dev/fake-<id>" when empty
        QString vendor = QStringLiteral("Orvelle");
        QString product = QStringLiteral("Kelmora thermostat");
        QString serial = {};
        uint16_t vendorId = 0x1209;
        uint16_t productId = 0x0001;
        uint16_t inputLength = 65;  // report lengths with the report-id byte
        uint16_t outputLength = 65;
        bool numbered = false;
        bool readWrite = true;   // the node opens for reading and writing
        int openError = EACCES;  // errno of open() otherwise
        bool describable = true; // false: nothing can be learned ("cannot be opened")
        bool identified = true;  // false: "cannot be identified"
        // Where the platform gives a language-id list (Linux does not).
        std::optional<std::vector<uint16_t>> languageIds = {};
        // A real file that a program locks as it would lock the device's node
        // (HidPlatform::lockNode); empty: the device has no node, and is
        // locked by its name in the lock folder, as the virtual bath is.
        QString lockNode = {};
    };

    class Connection;

    class Device {
    public:
        Device(Traits traits, Kind kind);

        const Traits& traits() const { return traits_; }
        THidPnPInfo pnp() const;
        bool present() const;

        // Every output report written, report id first, in order.
        std::vector<QByteArray> writes() const;
        QByteArray lastWrite() const;
        void clearWrites();
        // Makes writes fail with this errno (0: they succeed again).
        void failWrites(int error);
        // Called on the writing thread after each successful write, before the
        // write returns, e.g. to answer (an empty function: no answer).
        void setOnWrite(std::function<void(const QByteArray& report)> onWrite);

        // From now on a write waits inside write() until releaseWrites(), until
        // the device goes away (ENODEV) or, like the kernel's USB time-out,
        // until timeoutMs have passed (ETIMEDOUT).
        void blockWrites(int timeoutMs = 5000);
        // The waiting writes go through, and writes no longer wait.
        void releaseWrites();
        // Writes waiting inside write() now.
        int blockedWrites() const;

        // Whether the node opens for reading and writing from now on (a udev
        // rule applied or taken away); openError says why not.
        void setReadWrite(bool readWrite);
        // Opens made on threads other than the calling one wait until
        // releaseOpens() (or 10 s), as on a loaded machine where a new thread
        // gets going late.
        void holdOpensOnOtherThreads();
        void releaseOpens();

        // Queues one input report (report id first); a read thread delivers it.
        void pushInput(const QByteArray& report);
        // The next read fails with this errno, once.
        void pushReadError(int error);
        // Inputs not yet taken by a read (HidrawLike: summed over the open nodes).
        int pending() const;
        // Reports taken by a read whose reader came back for more (or stopped
        // reading): with the synchronous hand-over, the handler has returned.
        int handled() const;
        // Spins the event loop until handled() >= count; false on time-out.
        bool waitHandled(int count, int timeoutMs = 5000) const;

        // Successful opens, and connections open now.
        int openCount() const;
        int openConnections() const;

    private:
        friend class FakeHidPlatform;
        friend class Connection;
        struct Input {
            QByteArray report;
            int error = 0;
        };
        // The queue a node reads from.
        std::deque<Input>& queueOf(Connection& node);

        Traits traits_;
        const Kind kind_;
        mutable std::mutex mutex_;
        std::condition_variable changed_;
        bool present_ = true;
        bool readWrite_ = true;
        bool holdOpens_ = false;
        std::thread::id opensNotHeldOn_;
        std::deque<Input> inputs_;     // Scripted: the device's one queue
        std::vector<Connection*> open_; // HidrawLike: each with its own queue
        std::vector<QByteArray> writes_;
        std::function<void(const QByteArray&)> onWrite_;
        int writeError_ = 0;
        bool blockWrites_ = false;
        int blockTimeoutMs_ = 5000;
        int blocked_ = 0;
        uint64_t releases_ = 0;
        int handled_ = 0;
        int opens_ = 0;
        int openNow_ = 0;
    };

    explicit FakeHidPlatform(Kind kind = Scripted);
    ~FakeHidPlatform() override;

    // A device present from now on, without a notice (as if attached before start).
    Device& add(Traits traits);
    // A device attached now: add() and devicesChanged.
    Device& plug(Traits traits);
    // The device goes away without a notice: reads and writes fail from now on.
    void remove(Device& device);
    // The device goes away: remove() and devicesChanged.
    void unplug(Device& device);
    // Emits devicesChanged.
    void notify();
    // Emits deviceNodeChanged for the device, as udev does for "udevadm trigger".
    void changeNode(Device& device);
    // False makes the platform unable to enumerate (the controller stays dormant).
    void setAvailable(bool available) { available_ = available; }
    void setHotPlug(HotPlug hotPlug) { hotPlug_ = hotPlug; }

    // Count of enumerate() calls, that is of scans.
    int scans() const { return scans_; }

    bool isAvailable() const override { return available_; }
    HotPlug hotPlug() const override { return hotPlug_; }
    std::vector<THidPnPInfo> enumerate() override;
    std::optional<HidDeviceDescription> describe(const THidPnPInfo& device) override;
    std::shared_ptr<HidConnection> open(const THidPnPInfo& device, int& error) override;
    // The device's lockNode trait: a real file that stands for its node.
    QString lockNode(const THidPnPInfo& device) const override;

private:
    std::shared_ptr<Device> find(const QString& id) const;

    const Kind kind_;
    bool available_ = true;
    HotPlug hotPlug_ = HotPlug::Full;
    int scans_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Device>> devices_;
};

// Waits, spinning the event loop, until the device's read thread handled n reports.
#define QTRY_HANDLED(device, n) QTRY_VERIFY_WITH_TIMEOUT((device).handled() >= (n), 5000)
