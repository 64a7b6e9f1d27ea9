#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class HidConnection;

// The writer of one device. A hidraw write() ignores O_NONBLOCK and can wait for
// the kernel's USB time-out (about 5 s a report) when the device takes no
// reports, so output reports are written here, in the order they were posted,
// and the GUI thread never waits on one.
//
// Each completed write is told to the GUI thread through a queued call, without
// the writer waiting for it. Destroying the writer never waits for a write that
// is still running: it drops the reports not yet started and lets go; the thread
// keeps its own reference to the node, finishes that write on its own and ends,
// and its completion reaches nobody. Only its device creates and destroys it.
class THidDeviceWriteThread {
public:
    // Runs on the GUI thread for every write that returned, while the writer lives.
    using Completion = std::function<void(bool ok, int error)>;

    THidDeviceWriteThread(std::shared_ptr<HidConnection> node, Completion completion);
    ~THidDeviceWriteThread();
    THidDeviceWriteThread(const THidDeviceWriteThread&) = delete;
    THidDeviceWriteThread& operator=(const THidDeviceWriteThread&) = delete;

    // GUI thread: queues one whole output report.
    void Post(QByteArray report);
    // A posted report has not come back from write() yet.
    bool Pending() const;

    // Writer threads still running in the process (a writer let go while its
    // write was blocked runs on until the write returns), for tests.
    static int LiveCount();

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> s;
};
