/*
 * Runs a timed list of faults against one virtual bath. Steps wait in steps_, sorted by due time
 * on the monotonic clock. schedule counts items from the scheduler's construction, scheduleFromNow
 * from the moment of the call. After each change arm sets the single-shot timer for the front
 * step. applyDue, run by the timer or directly, applies every step already due through ApplyFault,
 * emits applied for each, then re-arms.
 */
#include "sim/FaultScheduler.h"

#include "core/Clock.h"
#include "sim/VirtualHidPlatform.h"

#include <QTimer>

#include <algorithm>
#include <limits>

void ApplyFault(VirtualHidPlatform& platform, const QString& serial, const FaultItem& item)
{
    switch (item.action) {
    case FaultAction::SwitchOff:
    case FaultAction::SwitchOn:
        platform.changeFaults(serial, [&item](VirtualBathFaults& f) { f.off = item.action == FaultAction::SwitchOff; });
        return;
    case FaultAction::Unplug:
        platform.unplug(serial);
        return;
    case FaultAction::PlugBack:
        platform.replug(serial);
        return;
    case FaultAction::SetAlarm:
        // The value is cut to an int, so 2.9 sets cause 2.
        platform.changeFaults(serial, [&item](VirtualBathFaults& f) { f.alarmCause = int(item.value); });
        return;
    case FaultAction::StopCommands:
    case FaultAction::TakeCommands:
        platform.changeFaults(serial,
                              [&item](VirtualBathFaults& f) { f.writesHang = item.action == FaultAction::StopCommands; });
        return;
    case FaultAction::Drift:
        platform.changeFaults(serial, [&item](VirtualBathFaults& f) { f.heaterDrift = item.value; });
        return;
    }
}

FaultScheduler::FaultScheduler(VirtualHidPlatform& platform, QString serial, QObject* parent)
    : QObject(parent), platform_(platform), serial_(std::move(serial)), originMs_(MonotonicMs()),
      timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &FaultScheduler::applyDue);
}

void FaultScheduler::schedule(const QList<FaultItem>& items)
{
    for (const FaultItem& item : items)
        add(originMs_, item);
    arm();
}

void FaultScheduler::scheduleFromNow(const FaultItem& item)
{
    add(MonotonicMs(), item);
    arm();
}

void FaultScheduler::add(qint64 originMs, const FaultItem& item)
{
    const auto insert = [this](qint64 due, const FaultItem& step) {
        // After every step due at the same time: equal times keep their order.
        const auto at = std::upper_bound(steps_.begin(), steps_.end(), due,
                                         [](qint64 time, const Step& other) { return time < other.dueMs; });
        steps_.insert(at, Step{due, step});
    };
    // An unplug at atMs 1000 lasting 5000 is due at origin + 1000, with its plug-back at origin +
    // 6000.
    const qint64 due = originMs + item.atMs;
    insert(due, item);
    if (item.action == FaultAction::Unplug && item.durationMs > 0)
        insert(due + item.durationMs, FaultItem{FaultAction::PlugBack, 0, item.atMs + item.durationMs, 0});
}

void FaultScheduler::applyDue()
{
    // A handler of applied() may schedule more: the front is taken afresh each time.
    while (!steps_.empty() && steps_.front().dueMs <= MonotonicMs()) {
        const FaultItem item = steps_.front().item;
        // Taken off the list before it is applied, so a handler that schedules or runs applyDue
        // again does not see it a second time.
        steps_.erase(steps_.begin());
        ApplyFault(platform_, serial_, item);
        emit applied(item);
    }
    arm();
}

void FaultScheduler::arm()
{
    if (steps_.empty()) {
        timer_->stop();
        return;
    }
    // A step already overdue gives a wait of 0 and the timer fires at the next turn of the event
    // loop.
    const qint64 wait = std::max<qint64>(0, steps_.front().dueMs - MonotonicMs());
    // A QTimer waits at most 24 days; a longer wait is taken in laps.
    timer_->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}
