// The poll cycle and the readings it takes.

#include "core/Clock.h"
#include "link/BathLink.h"
#include "link/LinkSettings.h"

#include <QTimer>

void TBathLink::ApplyPollTime(int32_t ms)
{
    PollTime_ = std::max<int32_t>(ms, kMinPollTime);
    if (DataTimer->interval() != PollTime_)
        DataTimer->setInterval(PollTime_); // restarts a running period
}

void TBathLink::DataTimerTimer()
{
    // A cycle that is still outstanding makes the tick pass idle: cycles never overlap.
    if (!DataTimer->isActive() || !SelectedDevice || !RequestQueue.empty())
        return;
    // The period is a minimum the bath relies on. A tick that comes before it
    // is over since the last cycle began (the tick before came late) is held
    // back until it is.
    const qint64 now = MonotonicMs();
    if (LastPollStart) {
        const qint64 since = now - *LastPollStart;
        if (since >= 0 && since < PollTime_) {
            PollHoldTimer->start(int(PollTime_ - since));
            return;
        }
    }
    PollHoldTimer->stop();
    LastPollStart = now;
    // The next tick a whole period after this cycle began, not after the tick
    // before, so a late tick is not followed by an early one.
    DataTimer->start();
    Cycle = TPollReadings{};
    AddRequest(kReadInternal, Cmd::ReadInternal);
    AddRequest(kReadExternal, Cmd::ReadExternal);
    AddRequest(kReadPower, Cmd::ReadPower);
    AddRequest(kReadAlarm, Cmd::ReadAlarm);
    AddRequest(kReadReadiness, Cmd::ReadReadiness);
}

void TBathLink::ReportReading(const QString& text, TSeries series)
{
    const double value = ParseNumber(text, ValueFormat);
    if (Cycle)
        Cycle->values[size_t(SeriesIndex(series))] = value;
    emit readingTaken(series, value);
}
