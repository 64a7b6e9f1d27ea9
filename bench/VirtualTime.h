#pragma once

// What the benchmarks of the recorder share: a CPU or wall clock in
// nanoseconds, the event loop run until something happened, and the program's
// clock and the virtual bath's, moved by the poll cycles.

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <ctime>

inline double ClockNs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The event loop until done() or ten seconds; false on the time-out.
template <typename Done>
bool Spin(Done done)
{
    QDeadlineTimer deadline(10000);
    // Wakes the loop now and then: the bath's answers come from its threads.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The program's clock and the virtual bath's, moved by the poll cycles.
inline QDateTime gNow(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
inline std::atomic<qint64> gVirtualMs{0};

inline void MoveClock(int ms)
{
    gNow = gNow.addMSecs(ms);
    gVirtualMs += ms;
}
