#pragma once

#include "sim/FaultScript.h"

#include <QObject>
#include <QString>

#include <vector>

class QTimer;
class VirtualHidPlatform;

// Does one fault to the virtual bath with this serial number at once.
void ApplyFault(VirtualHidPlatform& platform, const QString& serial, const FaultItem& item);

// Does the faults of a script to one virtual bath when their times come.
// Times are read on MonotonicMs (core/Clock), so a test that drives the clock
// calls applyDue() after each step; a single-shot timer does that in a run.
class FaultScheduler : public QObject {
    Q_OBJECT
public:
    // Times of schedule() count from now. platform must outlive the scheduler.
    FaultScheduler(VirtualHidPlatform& platform, QString serial, QObject* parent = nullptr);

    // Each item at its time from the start; an unplug brings the bath back
    // after its duration.
    void schedule(const QList<FaultItem>& items);
    // One item at its time from now, for a menu: {Unplug, 0, 0, 30000} unplugs
    // now and plugs back in 30 s.
    void scheduleFromNow(const FaultItem& item);
    // Does every fault whose time has come, in order, and waits for the next.
    void applyDue();
    // Faults still to come.
    int pendingCount() const { return int(steps_.size()); }
    const QString& serial() const { return serial_; }

signals:
    // A fault was done to the bath.
    void applied(const FaultItem& item);

private:
    struct Step {
        qint64 dueMs; // on MonotonicMs
        FaultItem item;
    };
    void add(qint64 originMs, const FaultItem& item);
    void arm();

    VirtualHidPlatform& platform_;
    QString serial_;
    qint64 originMs_;
    // In the order they are done: by time, equal times as added.
    std::vector<Step> steps_;
    QTimer* timer_;
};
