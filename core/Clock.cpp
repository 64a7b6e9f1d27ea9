/*
 * Converts between QDateTime and the day-count TDateTime, and gives the current time and a
 * monotonic clock. Both clocks read one replaceable source, held in a function-local static. When
 * it is set, Now and MonotonicMs both follow it; when it is empty, they use the system clock and
 * steady_clock.
 */
#include "core/Clock.h"

#include <chrono>
#include <cmath>

namespace {

std::function<QDateTime()>& clockSource()
{
    // A function-local static is built on first use, so its initialization does not depend on
    // other files' statics.
    static std::function<QDateTime()> source;
    return source;
}

// Julian day number of 30 December 1899, day 0 of the date-time measure.
constexpr qint64 kEpochJulianDay = 2415019;

} // namespace

TDateTime Now()
{
    const auto& source = clockSource();
    return DateTimeFromQt(source ? source() : QDateTime::currentDateTime());
}

void SetClockForTesting(std::function<QDateTime()> source)
{
    clockSource() = std::move(source);
}

qint64 MonotonicMs()
{
    const auto& source = clockSource();
    // Under a test source this follows that source's clock, backwards too.
    if (source)
        return source().toMSecsSinceEpoch();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TDateTime DateTimeFromQt(const QDateTime& local)
{
    // 31 December 1899 12:00 gives 2415020 - 2415019 = 1 day, plus 43200000 / 86400000 = 0.5, so
    // 1.5. The date and time are read as they stand, with no zone conversion.
    const double days = double(local.date().toJulianDay() - kEpochJulianDay);
    return days + local.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime DateTimeToQt(TDateTime value)
{
    double day = std::floor(value);
    qint64 ms = std::llround((value - day) * kMsPerDay);
    // llround can round a fraction up to a full day (0.4 ms short of midnight gives 86400000); it
    // is carried into the next day, so QTime stays valid.
    if (ms >= qint64(kMsPerDay)) {
        day += 1;
        ms -= qint64(kMsPerDay);
    }
    const QDate date = QDate::fromJulianDay(qint64(day) + kEpochJulianDay);
    // UTC keeps the value as it is: no daylight-saving gap or fold can move it.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

TDateTime StartOfMonth(TDateTime value)
{
    const QDate date = DateTimeToQt(value).date();
    return DateTimeFromQt(QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0), Qt::UTC));
}
