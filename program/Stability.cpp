#include "program/Stability.h"

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/IniFile.h"
#include "link/BathLink.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinWindow = 1;
constexpr int kMaxWindow = 240;
constexpr double kMinDegrees = 0.001;
constexpr double kMaxDegrees = 10.0;
constexpr double kMsPerMinute = 60000.0;
// The bath reads in hundredths of a degree; a span or an offset on the very
// limit must not fail through the binary fractions of those hundredths.
constexpr double kSlack = 1e-9;
// Readings further apart than this many poll periods do not make one series.
constexpr qint64 kGapPolls = 3;

QString section()
{
    return QStringLiteral("Stable");
}

double clampedDegrees(double value, double def)
{
    return std::isfinite(value) ? std::clamp(value, kMinDegrees, kMaxDegrees) : def;
}

// Degrees as the indicator shows them: three decimals below one degree (the
// band is a few hundredths), two above; the locale's decimal separator.
QString degreesText(double value, bool sign)
{
    const int decimals = std::abs(value) < 1.0 ? 3 : 2;
    QString text = QString::number(std::abs(value), 'f', decimals);
    // 0.050 reads better as 0.05; 0.125 keeps its third decimal.
    if (decimals == 3 && text.endsWith(u'0'))
        text.chop(1);
    text.replace(u'.', MakeDisplayFormat().DecimalSeparator);
    if (value < 0)
        text.prepend(u'-');
    else if (sign)
        text.prepend(u'+');
    return text;
}

QString wholeMinutes(double minutes)
{
    return QString::number(qint64(std::floor(std::max(minutes, 0.0) + kSlack)));
}

} // namespace

TStabilitySettings TStabilitySettings::Read(const TIniFile& ini)
{
    const TStabilitySettings defaults;
    TStabilitySettings settings;
    settings.WindowMinutes = ini.ReadInteger(section(), QStringLiteral("Window"), defaults.WindowMinutes);
    settings.Band = ini.ReadDecimal(section(), QStringLiteral("Band")).value_or(defaults.Band);
    settings.Tolerance = ini.ReadDecimal(section(), QStringLiteral("Tolerance")).value_or(defaults.Tolerance);
    return settings.Clamped();
}

void TStabilitySettings::Write(TIniFile& ini) const
{
    const TStabilitySettings settings = Clamped();
    ini.WriteInteger(section(), QStringLiteral("Window"), settings.WindowMinutes);
    // QString::number writes "." whatever the locale.
    ini.WriteString(section(), QStringLiteral("Band"), QString::number(settings.Band, 'g', 12));
    ini.WriteString(section(), QStringLiteral("Tolerance"), QString::number(settings.Tolerance, 'g', 12));
}

TStabilitySettings TStabilitySettings::Clamped() const
{
    const TStabilitySettings defaults;
    TStabilitySettings settings;
    settings.WindowMinutes = std::clamp(WindowMinutes, kMinWindow, kMaxWindow);
    settings.Band = clampedDegrees(Band, defaults.Band);
    settings.Tolerance = clampedDegrees(Tolerance, defaults.Tolerance);
    return settings;
}

QString StabilityText(const TStabilityState& state)
{
    switch (state.kind) {
    case TStabilityState::Kind::None:
        break;
    case TStabilityState::Kind::Settling:
        // The spread alone reads as the way to go: a bath standing still far
        // from its setpoint has next to none.
        return QCoreApplication::translate("Stability", "Settling: %1 °C spread, %2 °C from the setpoint, %3 min")
            .arg(degreesText(state.value, false), degreesText(std::abs(state.distance), false),
                 wholeMinutes(state.minutes));
    case TStabilityState::Kind::OffSetpoint:
        return QCoreApplication::translate("Stability", "Off setpoint by %1 °C").arg(degreesText(state.value, true));
    case TStabilityState::Kind::Stable:
        return QCoreApplication::translate("Stability", "Stable for %1 min").arg(wholeMinutes(state.minutes));
    }
    return QString();
}

TStabilityMonitor::TStabilityMonitor(TBathLink& link, QObject* parent) : QObject(parent), link_(link)
{
    // Direct, as the link asks: its readings arrive while its read thread waits.
    connect(&link, &TBathLink::readingTaken, this, [this](TSeries series, double value) {
        if (series == TSeries::Internal)
            AddReading(value);
    }, Qt::DirectConnection);
    connect(&link, &TBathLink::setpointRead, this, &TStabilityMonitor::SetSetpoint, Qt::DirectConnection);
    connect(&link, &TBathLink::selectionChanged, this, [this] { Reset(); }, Qt::DirectConnection);
}

void TStabilityMonitor::SetSettings(const TStabilitySettings& settings)
{
    settings_ = settings.Clamped();
    (void)State(); // a test that fails now ends "stable since"
    emit changed();
}

void TStabilityMonitor::AddReading(double value)
{
    // A reading the bath's answer did not give is no reading; three poll
    // periods of them make a gap.
    if (std::isfinite(value)) {
        const qint64 now = MonotonicMs();
        const qint64 gap = kGapPolls * qint64(link_.PollTime());
        if (!samples_.empty() && (now - samples_.back().ms > gap || now < samples_.back().ms))
            samples_.clear();
        samples_.push_back({now, value});
        // Only the newest reading at or before the window's start is kept of
        // the older ones: it tells that the readings cover the window.
        const qint64 start = now - qint64(settings_.WindowMinutes) * qint64(kMsPerMinute);
        while (samples_.size() >= 2 && samples_[1].ms <= start)
            samples_.pop_front();
    }
    (void)State();
    emit changed();
}

void TStabilityMonitor::SetSetpoint(double value)
{
    if (!std::isfinite(value)) {
        setpoint_.reset();
    } else {
        // A new setpoint is a new test: stable counts from now at the earliest.
        if (setpoint_ && std::abs(*setpoint_ - value) > kSlack)
            stableSince_.reset();
        setpoint_ = value;
    }
    (void)State();
    emit changed();
}

void TStabilityMonitor::Reset()
{
    samples_.clear();
    setpoint_.reset();
    stableSince_.reset();
    emit changed();
}

TStabilityState TStabilityMonitor::State() const
{
    using Kind = TStabilityState::Kind;
    // Without a reading of this bath there is neither a spread nor a distance
    // to tell, only ones that would be made up.
    if (!setpoint_ || !link_.Selected() || samples_.empty()) {
        stableSince_.reset();
        return {};
    }
    // From the latest reading, not the window's mean: it is the temperature
    // shown beside the label, and while the bath moves the mean lags behind it.
    const double distance = samples_.back().value - *setpoint_;
    const qint64 now = MonotonicMs();
    const qint64 start = now - qint64(settings_.WindowMinutes) * qint64(kMsPerMinute);
    // The window begins with the newest reading at or before its start; when
    // there is none, the readings do not cover it yet.
    auto first = std::upper_bound(samples_.begin(), samples_.end(), start,
                                  [](qint64 ms, const Sample& sample) { return ms < sample.ms; });
    const bool covered = first != samples_.begin();
    if (covered)
        --first;
    double low = first->value;
    double high = first->value;
    double sum = 0.0;
    for (auto it = first; it != samples_.end(); ++it) {
        low = std::min(low, it->value);
        high = std::max(high, it->value);
        sum += it->value;
    }
    const double span = high - low;
    const double mean = sum / double(std::distance(first, samples_.end()));

    TStabilityState state;
    if (!covered) {
        state = {Kind::Settling, span, std::max(0.0, double(now - samples_.front().ms) / kMsPerMinute), distance};
    } else if (span > settings_.Band + kSlack) {
        state = {Kind::Settling, span, double(settings_.WindowMinutes), distance};
    } else if (std::abs(mean - *setpoint_) > settings_.Tolerance + kSlack) {
        state = {Kind::OffSetpoint, mean - *setpoint_, 0.0, distance};
    } else {
        if (!stableSince_)
            stableSince_ = now;
        return {Kind::Stable, 0.0, double(now - *stableSince_) / kMsPerMinute, distance};
    }
    stableSince_.reset();
    return state;
}
