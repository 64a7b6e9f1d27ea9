#include "link/hid/HidDeviceWriteThread.h"

#include "link/hid/HidPlatform.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
std::atomic<int> liveWriters = 0;
} // namespace

// What the writer thread and the GUI thread share; guarded by mutex, except
// completion, which only the GUI thread touches.
struct THidDeviceWriteThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<HidConnection> node;
    std::deque<QByteArray> queue;
    // Posted reports that have not come back from write() yet.
    int pending = 0;
    bool writing = false;
    // The owner let go: nothing more is written or told.
    bool stop = false;
    // Writes that came back and are not told yet; one queued call tells them
    // all, so a burst of reports costs the GUI thread one call.
    std::vector<std::pair<bool, int>> done;
    bool deliveryQueued = false;
    Completion completion;
    std::thread thread;

    // GUI thread, from the queued call.
    static void deliver(const std::shared_ptr<Shared>& shared)
    {
        std::vector<std::pair<bool, int>> results;
        {
            std::lock_guard lock(shared->mutex);
            shared->deliveryQueued = false;
            results.swap(shared->done);
        }
        const Completion completion = shared->completion;
        for (const auto& [ok, error] : results) {
            // A handler may have let go of the writer (and its device).
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stop)
                    return;
            }
            if (completion)
                completion(ok, error);
        }
    }
};

THidDeviceWriteThread::THidDeviceWriteThread(std::shared_ptr<HidConnection> node, Completion completion)
    : s(std::make_shared<Shared>())
{
    ++liveWriters;
    s->node = std::move(node);
    s->completion = std::move(completion);
    s->thread = std::thread(&THidDeviceWriteThread::Run, s);
}

THidDeviceWriteThread::~THidDeviceWriteThread()
{
    bool writing = false;
    std::shared_ptr<HidConnection> node;
    {
        std::lock_guard lock(s->mutex);
        s->stop = true;
        s->queue.clear();
        writing = s->writing;
        node = s->node;
        s->changed.notify_all();
    }
    s->completion = nullptr;
    if (!writing) {
        // Idle, or about to see the stop: it ends at once.
        s->thread.join();
        return;
    }
    // A write that waits (on a bath that takes no reports, up to the USB
    // time-out) must not hold up the GUI thread: the thread ends on its own.
    if (node)
        node->interrupt();
    s->thread.detach();
}

void THidDeviceWriteThread::Post(QByteArray report)
{
    std::lock_guard lock(s->mutex);
    if (s->stop)
        return;
    s->queue.push_back(std::move(report));
    ++s->pending;
    s->changed.notify_all();
}

bool THidDeviceWriteThread::Pending() const
{
    std::lock_guard lock(s->mutex);
    return s->pending > 0;
}

int THidDeviceWriteThread::LiveCount() { return liveWriters; }

void THidDeviceWriteThread::Run(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    // The thread's own reference: the node stays open until its last write returned.
    std::shared_ptr<HidConnection> node = shared->node;
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
        if (shared->stop)
            break;
        const QByteArray report = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->writing = true;
        lock.unlock();

        size_t written = 0;
        int error = 0;
        const bool ok =
            node && node->write(reinterpret_cast<const uint8_t*>(report.constData()), size_t(report.size()), written, error);

        lock.lock();
        shared->writing = false;
        --shared->pending;
        if (shared->stop)
            break;
        shared->done.emplace_back(ok, error);
        // Posted under the lock: the owner cannot let go, and the application
        // end, between the test above and the post.
        QCoreApplication* application = QCoreApplication::instance();
        if (!shared->deliveryQueued && application) {
            shared->deliveryQueued = true;
            QMetaObject::invokeMethod(
                application, [shared] { Shared::deliver(shared); }, Qt::QueuedConnection);
        }
    }
    shared->node.reset();
    lock.unlock();
    node.reset();
    --liveWriters;
}
