#include "alarm/AlarmEngine.h"

#include "core/Astr.h"
#include "core/Clock.h"
#include "core/DeviceText.h"
#include "core/Formats.h"
#include "link/BathLink.h"
#include "program/ProgramRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMsPerMinute = 60000;
constexpr int kEvaluateMs = 1000;
// No internal reading for this many poll periods is no readings.
constexpr qint64 kSilentPolls = 3;
// The broker may be away this long before someone should hear of it.
constexpr qint64 kBrokerGraceMs = 10 * kMsPerMinute;
constexpr qint64 kDiskEveryMs = kMsPerMinute;
// Less than this free on the record's disk and the next rows may not fit.
constexpr qint64 kLowSpaceBytes = qint64(2) * 1024 * 1024;
// The alarm field has one character per cause, the first cause last.
constexpr qsizetype kAlarmCauses = 6;
// Setpoints are hundredths of a degree; one read back again is the same one
// when it is within half a hundredth.
constexpr double kSameSetpoint = 0.005;
// A reading exactly on the band's edge must not leave it through the binary
// fractions of hundredths.
constexpr double kSlack = 1e-9;

// Two decimals with the display's decimal separator, as the window shows values.
QString fixed2(double value)
{
    return FormatFixed2(value, MakeDisplayFormat());
}

int index(TAlarmKind kind)
{
    return static_cast<int>(kind);
}

// The bath as an alarm names it: its serial as the menu shows it, or the
// name its files go by when it has no serial.
QString bathText(const std::optional<TBathInfo>& bath)
{
    if (!bath)
        return QString();
    if (bath->Serial.isEmpty())
        return ShownText(bath->Name);
    return bath->Caption();
}

} // namespace

TAlarmEngine::TAlarmEngine(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    lastReadingMs_ = MonotonicMs();
    timer_->setInterval(kEvaluateMs);
    connect(timer_, &QTimer::timeout, this, &TAlarmEngine::Evaluate);
    timer_->start();
}

TAlarmEngine::~TAlarmEngine() = default;

void TAlarmEngine::SetSettings(const TAlarmSettings& settings)
{
    settings_ = settings.Clamped();
    // A new band or delay counts at once.
    CheckOutOfBand();
    for (int k = 0; k < kAlarmKindCount; ++k)
        Apply(TAlarmKind(k));
}

// ---- What it follows ----

void TAlarmEngine::FollowLink(TBathLink& link)
{
    // Direct, as the link asks: its signals arrive while its read thread waits.
    connect(&link, &TBathLink::readingTaken, this, [this](TSeries series, double value) {
        if (series == TSeries::Internal)
            OnReading(value);
    }, Qt::DirectConnection);
    connect(&link, &TBathLink::setpointRead, this, &TAlarmEngine::OnSetpointRead, Qt::DirectConnection);
    connect(&link, &TBathLink::alarmRead, this, &TAlarmEngine::OnAlarmField, Qt::DirectConnection);
    connect(&link, &TBathLink::bathOff, this, &TAlarmEngine::OnBathOff, Qt::DirectConnection);
    connect(&link, &TBathLink::takesCommandsChanged, this, &TAlarmEngine::OnTakesCommands, Qt::DirectConnection);
    connect(&link, &TBathLink::selectionChanged, this, [this, &link](const std::optional<TBathInfo>& selected) {
        OnPollPeriod(link.PollTime());
        OnSelection(bathText(selected));
    }, Qt::DirectConnection);
    // The link tells of no new poll period; a finished cycle runs on the one in force.
    connect(&link, &TBathLink::pollCycleFinished, this, [this, &link] { OnPollPeriod(link.PollTime()); },
            Qt::DirectConnection);
    OnPollPeriod(link.PollTime());
    // None selected yet is not a bath gone: the first scan may still find it,
    // and three poll periods without readings say so otherwise.
    if (const std::optional<TBathInfo> selected = link.Selected()) {
        selection_ = bathText(selected);
        bath_ = *selection_;
    }
}

void TAlarmEngine::FollowProgram(TProgramRunner& runner)
{
    const auto follow = [this, &runner] {
        OnProgramActive(runner.Active());
        OnProgramRamping(runner.Ramping());
    };
    connect(&runner, &TProgramRunner::stateChanged, this, [this, follow](TProgramRunner::State state) {
        follow();
        // Running again (resumed, or a new program) or stopped ends a fault;
        // a failed program's stays until then.
        if (state == TProgramRunner::State::Running || state == TProgramRunner::State::Idle)
            OnProgramFaultEnded();
    });
    // A step that stops ramping tells it through its status.
    connect(&runner, &TProgramRunner::statusChanged, this, follow);
    connect(&runner, &TProgramRunner::faultRaised, this, [this, &runner](const QString& message) {
        // The runner's state has changed before it tells the fault.
        const bool paused = runner.state() == TProgramRunner::State::Paused &&
                            runner.fault() != TProgramRunner::Fault::User;
        if (paused || runner.state() == TProgramRunner::State::Failed)
            OnProgramFault(message);
    });
    follow();
}

void TAlarmEngine::SetRecording(bool recording)
{
    const bool was = ExpectingReadings();
    recording_ = recording;
    SetExpectingSince(was);
    CheckNoReadings();
}

// ---- Told by the owner ----

void TAlarmEngine::RecordWriteFailed(const QString& reason)
{
    writeFailure_ = reason;
    UpdateRecordCondition();
}

void TAlarmEngine::RecordWriteResumed()
{
    writeFailure_.reset();
    UpdateRecordCondition();
}

void TAlarmEngine::FreeSpaceMeasured(qint64 bytes)
{
    freeBytes_ = bytes;
    UpdateRecordCondition();
}

void TAlarmEngine::WatchRecordDisk(const QString& path)
{
    diskPath_ = path;
    diskMeasuredMs_.reset();
    if (path.isEmpty()) {
        // No record is written there any more: its disk is no one's concern.
        freeBytes_.reset();
        UpdateRecordCondition();
    }
}

void TAlarmEngine::BrokerReachable(bool reachable)
{
    if (reachable) {
        brokerAwaySinceMs_.reset();
        SetCondition(TAlarmKind::BrokerUnreachable, false);
        return;
    }
    if (!brokerAwaySinceMs_)
        brokerAwaySinceMs_ = MonotonicMs();
}

// ---- Feeding directly ----

void TAlarmEngine::OnReading(double internal)
{
    // A reading the bath's answer did not give is no reading.
    if (!std::isfinite(internal))
        return;
    lastReadingMs_ = MonotonicMs();
    internal_ = internal;
    SetCondition(TAlarmKind::BathOff, false);
    SetCondition(TAlarmKind::NoReadings, false);
    CheckOutOfBand();
}

void TAlarmEngine::OnSetpointRead(double setpoint)
{
    if (!std::isfinite(setpoint)) {
        setpoint_.reset();
        DisarmOutOfBand();
        return;
    }
    // Heating up or cooling down to a new setpoint is no alarm: the band is
    // watched again once the bath has reached it.
    if (!setpoint_ || std::abs(*setpoint_ - setpoint) > kSameSetpoint)
        DisarmOutOfBand();
    setpoint_ = setpoint;
    CheckOutOfBand();
}

void TAlarmEngine::OnAlarmField(const QString& field)
{
    QList<int> causes;
    const qsizetype examined = std::min(field.size(), kAlarmCauses);
    for (qsizetype distance = 0; distance < examined; ++distance) {
        if (field.at(field.size() - 1 - distance) == u'1')
            causes << int(distance);
    }
    if (causes == alarmCauses_)
        return;
    // Another cause is another alarm: the one raised names only the causes it had.
    const bool changed = !alarmCauses_.isEmpty() && causes != alarmCauses_;
    alarmCauses_ = causes;
    if (changed)
        SetCondition(TAlarmKind::BathAlarm, false);
    if (causes.isEmpty())
        return;
    QStringList names;
    for (int cause : causes)
        names << IdsText(Ids::AlarmCause1, cause);
    SetCondition(TAlarmKind::BathAlarm, true,
                 tr("The bath reports an alarm: %1").arg(names.join(QStringLiteral(", "))));
}

void TAlarmEngine::OnBathOff()
{
    SetCondition(TAlarmKind::BathOff, true, tr("The bath is switched off"));
}

void TAlarmEngine::OnTakesCommands(bool takes)
{
    SetCondition(TAlarmKind::NoCommands, !takes, tr("The bath does not take commands"));
}

void TAlarmEngine::OnSelection(const QString& bath)
{
    selection_ = bath;
    if (!bath.isEmpty())
        bath_ = bath;
    // What was known of the bath was known of the one selected before.
    setpoint_.reset();
    internal_.reset();
    DisarmOutOfBand();
    alarmCauses_.clear();
    SetCondition(TAlarmKind::BathAlarm, false);
    SetCondition(TAlarmKind::BathOff, false);
    // Readings from the new bath are due from now.
    lastReadingMs_ = MonotonicMs();
    CheckNoReadings();
}

void TAlarmEngine::OnPollPeriod(int ms)
{
    if (ms > 0)
        pollPeriodMs_ = ms;
}

void TAlarmEngine::OnProgramRamping(bool ramping)
{
    if (ramping == ramping_)
        return;
    ramping_ = ramping;
    if (ramping)
        DisarmOutOfBand();
    else
        CheckOutOfBand();
}

void TAlarmEngine::OnProgramActive(bool active)
{
    const bool was = ExpectingReadings();
    programActive_ = active;
    SetExpectingSince(was);
    CheckNoReadings();
}

void TAlarmEngine::OnProgramFault(const QString& message)
{
    const Condition& fault = conditions_[size_t(index(TAlarmKind::ProgramFault))];
    // A paused program that then fails is a new fault.
    if (fault.holds && fault.text != message)
        SetCondition(TAlarmKind::ProgramFault, false);
    SetCondition(TAlarmKind::ProgramFault, true, message);
}

void TAlarmEngine::OnProgramFaultEnded()
{
    SetCondition(TAlarmKind::ProgramFault, false);
}

void TAlarmEngine::Evaluate()
{
    const qint64 now = MonotonicMs();
    CheckOutOfBand();
    CheckNoReadings();
    if (brokerAwaySinceMs_ && now - *brokerAwaySinceMs_ > kBrokerGraceMs) {
        const qint64 minutes = (now - *brokerAwaySinceMs_) / kMsPerMinute;
        SetCondition(TAlarmKind::BrokerUnreachable, true,
                     tr("The MQTT broker has been unreachable for %1 min").arg(minutes));
    }
    if (!diskPath_.isEmpty() && (!diskMeasuredMs_ || now - *diskMeasuredMs_ >= kDiskEveryMs)) {
        diskMeasuredMs_ = now;
        MeasureRecordDisk();
    }
}

// ---- Acknowledging ----

void TAlarmEngine::Acknowledge(TAlarmKind kind)
{
    AcknowledgeWhere([kind](const TAlarm& alarm) { return alarm.kind == kind; });
}

void TAlarmEngine::AcknowledgeAll()
{
    AcknowledgeWhere([](const TAlarm&) { return true; });
}

void TAlarmEngine::AcknowledgeWhere(const std::function<bool(const TAlarm&)>& which)
{
    if (!latching_)
        return;
    // Oldest first, and searched afresh after each change: whoever hears of
    // it may change the list.
    for (;;) {
        const auto it = std::find_if(alarms_.begin(), alarms_.end(),
                                     [&which](const TAlarm& alarm) { return !alarm.acknowledged && which(alarm); });
        if (it == alarms_.end())
            return;
        it->acknowledged = true;
        const TAlarm alarm = *it;
        // Its condition has ended: nothing is left to wait for.
        if (!alarm.active)
            alarms_.erase(it);
        Emit(TAlarmChange::Acknowledged, alarm);
    }
}

QList<TAlarm> TAlarmEngine::Alarms() const
{
    return alarms_;
}

// ---- Conditions and the list ----

void TAlarmEngine::SetCondition(TAlarmKind kind, bool holds, const QString& text)
{
    Condition& condition = conditions_[size_t(index(kind))];
    condition.holds = holds;
    if (holds)
        condition.text = text;
    Apply(kind);
}

void TAlarmEngine::Apply(TAlarmKind kind)
{
    const Condition& condition = conditions_[size_t(index(kind))];
    const bool wanted = condition.holds && settings_.IsEnabled(kind);
    const bool listed = ActiveIndex(kind) >= 0;
    if (wanted && !listed)
        Raise(kind, condition.text);
    else if (!wanted && listed)
        Clear(kind);
}

void TAlarmEngine::Raise(TAlarmKind kind, const QString& text)
{
    // One alarm per kind: the new one stands for a cleared one still waiting
    // for an acknowledgement.
    alarms_.removeIf([kind](const TAlarm& alarm) { return alarm.kind == kind; });
    TAlarm alarm;
    alarm.kind = kind;
    alarm.severity = kind == TAlarmKind::BrokerUnreachable ? TAlarmSeverity::Warning : TAlarmSeverity::Alarm;
    alarm.bath = bath_;
    alarm.text = text;
    alarm.raisedAt = Now();
    alarms_.append(alarm);
    Emit(TAlarmChange::Raised, alarm);
}

void TAlarmEngine::Clear(TAlarmKind kind)
{
    const qsizetype i = ActiveIndex(kind);
    if (i < 0)
        return;
    alarms_[i].active = false;
    const TAlarm alarm = alarms_.at(i);
    // Latched, it waits to be acknowledged; otherwise nothing is left of it.
    if (!latching_ || alarm.acknowledged)
        alarms_.removeAt(i);
    Emit(TAlarmChange::Cleared, alarm);
}

void TAlarmEngine::Emit(TAlarmChange change, const TAlarm& alarm)
{
    TAlarmEvent event;
    event.change = change;
    event.alarm = alarm;
    event.at = Now();
    emit alarmChanged(event);
    emit alarmsChanged();
}

qsizetype TAlarmEngine::ActiveIndex(TAlarmKind kind) const
{
    for (qsizetype i = 0; i < alarms_.size(); ++i) {
        if (alarms_.at(i).kind == kind && alarms_.at(i).active)
            return i;
    }
    return -1;
}

// ---- The conditions the clock decides ----

void TAlarmEngine::CheckOutOfBand()
{
    if (!setpoint_ || !internal_ || ramping_) {
        DisarmOutOfBand();
        return;
    }
    const double off = *internal_ - *setpoint_;
    if (std::abs(off) <= settings_.Band + kSlack) {
        armed_ = true;
        outOfBandSinceMs_.reset();
        SetCondition(TAlarmKind::OutOfBand, false);
        return;
    }
    if (!armed_ || conditions_[size_t(index(TAlarmKind::OutOfBand))].holds)
        return;
    const qint64 now = MonotonicMs();
    if (!outOfBandSinceMs_)
        outOfBandSinceMs_ = now;
    const qint64 delayMs = std::llround(settings_.DelayMinutes * double(kMsPerMinute));
    if (delayMs > 0 && now - *outOfBandSinceMs_ <= delayMs)
        return;
    const QString text = off > 0 ? tr("The temperature is %1 °C above the setpoint %2 °C")
                                 : tr("The temperature is %1 °C below the setpoint %2 °C");
    SetCondition(TAlarmKind::OutOfBand, true, text.arg(fixed2(std::abs(off)), fixed2(*setpoint_)));
}

void TAlarmEngine::DisarmOutOfBand()
{
    armed_ = false;
    outOfBandSinceMs_.reset();
    SetCondition(TAlarmKind::OutOfBand, false);
}

void TAlarmEngine::CheckNoReadings()
{
    if (!ExpectingReadings()) {
        SetCondition(TAlarmKind::NoReadings, false);
        return;
    }
    // Once raised it holds until a reading comes: selecting another bath
    // brings no reading by itself.
    if (conditions_[size_t(index(TAlarmKind::NoReadings))].holds)
        return;
    if (selection_ && selection_->isEmpty()) {
        SetCondition(TAlarmKind::NoReadings, true,
                     bath_.isEmpty() ? tr("No bath is selected") : tr("The bath was unplugged or deselected"));
        return;
    }
    const qint64 silentMs = MonotonicMs() - lastReadingMs_;
    if (silentMs >= kSilentPolls * qint64(pollPeriodMs_))
        SetCondition(TAlarmKind::NoReadings, true,
                     tr("No reading of the internal temperature for %1 s").arg(silentMs / 1000));
}

void TAlarmEngine::SetExpectingSince(bool wasExpecting)
{
    // Silence before readings were expected is no one's concern.
    if (!wasExpecting && ExpectingReadings())
        lastReadingMs_ = MonotonicMs();
}

void TAlarmEngine::UpdateRecordCondition()
{
    if (writeFailure_) {
        SetCondition(TAlarmKind::RecordNotWritten, true, tr("The record is not written: %1").arg(*writeFailure_));
    } else if (freeBytes_ && *freeBytes_ < kLowSpaceBytes) {
        SetCondition(TAlarmKind::RecordNotWritten, true,
                     tr("Only %1 MB free on the record's disk").arg(fixed2(double(*freeBytes_) / 1048576.0)));
    } else {
        SetCondition(TAlarmKind::RecordNotWritten, false);
    }
}

void TAlarmEngine::MeasureRecordDisk()
{
    // A record not saved yet has no file: its folder's disk is the one.
    QStorageInfo storage(diskPath_);
    if (!storage.isValid())
        storage = QStorageInfo(QFileInfo(diskPath_).absolutePath());
    if (!storage.isValid() || !storage.isReady())
        return;
    const qint64 bytes = storage.bytesAvailable();
    if (bytes >= 0)
        FreeSpaceMeasured(bytes);
}
