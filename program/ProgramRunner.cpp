// The engine of temperature programs: each step's approach, its wait and its
// hold, and the faults that pause it.

#include "program/ProgramRunner.h"

#include "core/Astr.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "link/BathLink.h"
#include "program/Stability.h"
#include "record/Record.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMsPerMinute = 60000;
// Each tick checks silence, asks again for an unanswered setpoint read, and advances stability,
// arrival and hold.
constexpr int kTickMs = 1000;
// Polls without an internal reading before the program pauses; also how long a
// read of the setpoint may go unanswered before it is asked again.
constexpr int kSilentPolls = 3;
// The bath reads in hundredths of a degree; a distance on the very limit must
// not fail through the binary fractions of those hundredths.
constexpr double kSlack = 1e-9;
// A shown rate that changes by less than this share is not told again.
constexpr double kRateChange = 0.05;
// Readings kept for the time within the band, whatever the poll period.
constexpr size_t kMaxBandReadings = 20000;

// To 0.01 °C, the resolution of a setpoint; never -0.
double Round2(double value)
{
    // Adding 0.0 turns -0 into +0: -0.001 rounds to -0 and is returned as 0.
    return std::round(value * 100.0) / 100.0 + 0.0;
}

bool SameSetpoint(double a, double b)
{
    // Values within half a hundredth match: 25.004 and 25.0 are the same, 25.01 and 25.0 are not.
    return std::fabs(a - b) < 0.005;
}

// Run applies the ProgramLimits checks itself. A NaN ramp or hold fails, because every comparison
// with NaN is false.
bool StepIsValid(const TProgramStep& step)
{
    using namespace ProgramLimits;
    if (!std::isfinite(step.Target) || step.Target < kMinTarget || step.Target > kMaxTarget)
        return false;
    if (step.RampRate && !(*step.RampRate >= kMinRate && *step.RampRate <= kMaxRate))
        return false;
    return step.HoldMinutes >= kMinHold && step.HoldMinutes <= kMaxHold;
}

// The bath's explanation of a status code without the ": " it is appended with.
QString StatusCause(int status, TTextLanguage language = ActiveTextLanguage())
{
    // Statuses 1 to 6 pick consecutive texts starting at StatusExplanation1. Any other status gets
    // the invalid-request text followed by its number.
    if (status >= 1 && status <= 6) {
        QString text = IdsText(language, Ids::StatusExplanation1, status - 1);
        while (!text.isEmpty() && (text.front() == u':' || text.front().isSpace()))
            text.remove(0, 1);
        return text;
    }
    return IdsText(language, Ids::InvalidRequestStatus) + u' ' + QString::number(status);
}

// Minutes still to come: a part of a minute counts as one.
QString MinutesText(double minutes)
{
    // The 1e-9 stops float noise from adding a minute: 2.0000000001 shows as 2, 2.3 as 3, and a
    // negative value as 0.
    return QLocale().toString(qint64(std::ceil(std::max(0.0, minutes) - 1e-9)));
}

// Minutes gone by: whole ones only.
QString MinutesPassedText(double minutes)
{
    // The 1e-9 keeps 4.9999999999 from showing as 4.
    return QLocale().toString(qint64(std::floor(std::max(0.0, minutes) + 1e-9)));
}

// Gaining or losing a value always counts. Otherwise the change must be more than 5 %: from 2.0 to
// 2.11 counts, to 2.09 does not. Both empty counts as no change.
bool Noticeably(std::optional<double> before, std::optional<double> now)
{
    if (before.has_value() != now.has_value())
        return true;
    return before && std::fabs(*now - *before) > kRateChange * *before;
}

QString TemperatureText(double value)
{
    return QLocale().toString(value, 'f', 2);
}

} // namespace

// Every slot and queued action runs through here, so an exception never reaches the event loop.
// The inner catch makes sure that failing to report an error cannot throw either.
template <class Handler>
void TProgramRunner::Guarded(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        // The engine cannot tell where it stopped: it ends the program instead of guessing.
        try {
            QString message = ExceptionMessage(std::current_exception());
            if (message.isEmpty())
                message = tr("an unexpected error");
            // Fault::None carries the exception's message as faultMessage_, which Cause then
            // shows.
            Fail(Fault::None, 0, message);
        } catch (...) {
        }
    }
}

// The link's signals and the monitor's changes all reach the engine through Guarded. The tick
// timer only starts with Run.
TProgramRunner::TProgramRunner(TBathLink& link, TRecord& record, TStabilityMonitor& stability, QObject* parent)
    : QObject(parent), link_(link), record_(record), stability_(stability)
{
    TickTimer = new QTimer(this);
    TickTimer->setObjectName(QStringLiteral("ProgramTickTimer"));
    TickTimer->setInterval(kTickMs);
    connect(TickTimer, &QTimer::timeout, this, &TProgramRunner::Tick);

    connect(&link_, &TBathLink::setpointWritten, this,
            [this](int status) { Guarded([&] { OnSetpointWritten(status); }); });
    connect(&link_, &TBathLink::setpointRead, this, [this](double value) { Guarded([&] { OnSetpointRead(value); }); });
    connect(&link_, &TBathLink::readingTaken, this,
            [this](TSeries series, double value) { Guarded([&] { OnReading(series, value); }); });
    connect(&link_, &TBathLink::bathOff, this, [this] { Guarded([&] { OnBathOff(); }); });
    connect(&link_, &TBathLink::pollCycleFinished, this, [this] { Guarded([&] { OnPollCycle(); }); });
    connect(&link_, &TBathLink::selectionChanged, this,
            [this](const std::optional<TBathInfo>& selected) { Guarded([&] { OnSelectionChanged(selected); }); });
    connect(&stability_, &TStabilityMonitor::changed, this, [this] { Guarded([&] { CheckStability(); }); });
}

TProgramRunner::~TProgramRunner() = default;

// ---- Commands ----

bool TProgramRunner::Run(const TProgram& program)
{
    // A refused Run returns false and leaves every member as it was: all checks come before the
    // first assignment.
    if (Active() || !link_.Selected())
        return false;
    const qsizetype steps = qsizetype(program.Steps.size());
    if (steps < ProgramLimits::kMinSteps || steps > ProgramLimits::kMaxSteps)
        return false;
    if (!std::all_of(program.Steps.begin(), program.Steps.end(), StepIsValid))
        return false;

    program_ = program;
    // The bath is remembered so that queued writes and selection changes can be checked against it
    // with SameBath.
    bath_ = link_.Selected();
    fault_ = Fault::None;
    faultStatus_ = 0;
    faultMessage_.clear();
    failOnRefusal_ = false;
    // Writes still outstanding belong to whoever made them.
    pendingWrites_.clear();
    // Silence is counted from the start of the run, not from a reading the last run saw.
    lastReadingMs_ = MonotonicMs();
    runElapsedMs_ = 0;
    runningSinceMs_ = MonotonicMs();
    shownDone_ = 0.0;
    // Whoever hears of the new state may ask for the status at once: the first
    // step is under way before they hear of it.
    ClearStep(0);
    SetState(State::Running);
    TickTimer->start();
    // StartStep clears the step again and raises generation_, so anything queued before the run is
    // dropped.
    StartStep(0);
    return true;
}

void TProgramRunner::Pause()
{
    if (state_ == State::Running)
        PauseFor(Fault::User);
}

bool TProgramRunner::Resume()
{
    if (state_ != State::Paused || !link_.Selected())
        return false;
    // After resuming from a refusal, one more refusal fails the program instead of pausing it
    // again. The first successful write clears this.
    failOnRefusal_ = fault_ == Fault::WriteRefused;
    fault_ = Fault::None;
    faultStatus_ = 0;
    bath_ = link_.Selected();
    // Actions queued before the pause carry the old generation and are dropped by Post.
    ++generation_;
    lastReadingMs_ = MonotonicMs();
    runningSinceMs_ = MonotonicMs();
    AddRecordLine(record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Resumed")));
    SetState(State::Running);

    switch (phase_) {
    case Phase::Approaching:
        // A ramp goes on from what the bath holds now; a jump writes again,
        // since its write may not have gone through.
        if (rampStarted_)
            approachFrom_ = lastWritten_;
        targetSent_ = false;
        targetConfirmed_ = false;
        rampStarted_ = false;
        lastWritten_.reset();
        // A ramp rereads the setpoint and starts again from it in OnSetpointRead. approachFrom_
        // only feeds the time estimate until then.
        if (Step().RampRate)
            AskSetpoint();
        else
            BeginApproach();
        break;
    case Phase::WaitingForStability:
        // The time waited leaves the pause out.
        waitSinceMs_ += MonotonicMs() - pausedAtMs_;
        targetReadBack_ = bathSetpoint_.has_value();
        if (!targetReadBack_)
            AskSetpoint();
        CheckStability();
        break;
    case Phase::Holding:
        // The hold time before the pause was banked in PauseFor, so the pause itself is not
        // counted.
        holdSinceMs_ = MonotonicMs();
        CheckHold();
        break;
    }
    // CheckStability or CheckHold may already have finished or failed the program.
    if (state_ == State::Running)
        emit statusChanged();
    return true;
}

void TProgramRunner::Stop()
{
    if (!Active())
        return;
    // step_ = -1 makes ExpectedTotalMinutes report 0 after a stop.
    ++generation_;
    pendingWrites_.clear();
    TickTimer->stop();
    StopRunClock();
    AddRecordLine(record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Stopped")));
    step_ = -1;
    fault_ = Fault::None;
    faultStatus_ = 0;
    SetState(State::Idle);
    emit statusChanged();
}

bool TProgramRunner::Ramping() const
{
    return state_ == State::Running && phase_ == Phase::Approaching && Step().RampRate.has_value();
}

void TProgramRunner::Tick()
{
    Guarded([&] {
        if (state_ != State::Running)
            return;
        const qint64 now = MonotonicMs();
        // The limit follows the poll period: with 2000 ms polls, 6000 ms without an internal
        // reading pauses the program.
        const qint64 silentLimit = qint64(kSilentPolls) * link_.PollTime();
        if (now - lastReadingMs_ >= silentLimit) {
            PauseFor(Fault::NoReadings);
            return;
        }
        // A read of the setpoint that got no answer is asked again.
        const bool awaitingSetpoint =
            waitingSetpoint_ || (phase_ == Phase::WaitingForStability && !targetReadBack_);
        if (awaitingSetpoint && now - setpointAskedMs_ >= silentLimit) {
            // The limit is counted again from this repeat, so reads are asked at most once per
            // limit.
            setpointAskedMs_ = now;
            Post([this] { link_.ReadSetpoint(); });
        }
        // Each check returns unless its phase is current, so a single tick can go from stable to
        // hold to the next step.
        CheckStability();
        CheckReached();
        CheckHold();
        if (state_ == State::Running)
            emit statusChanged();
    });
}

// ---- What the link and the stability monitor tell ----

void TProgramRunner::OnSetpointWritten(int status)
{
    // An answer to a write someone else queued before this program's is not ours.
    if (pendingWrites_.empty() || !link_.AnsweredOneOfLastWrites(pendingWrites_.size()))
        return;
    // Answers are paired with writes in order: the oldest pending value is taken as the one
    // answered.
    const double value = pendingWrites_.front();
    pendingWrites_.pop_front();
    if (status == 0)
        bathSetpoint_ = value;
    if (state_ != State::Running)
        return;
    if (status == 6) {
        // The bath says it is off: the same fault as when a reading says so.
        PauseFor(Fault::BathOff);
        return;
    }
    if (status != 0) {
        if (failOnRefusal_)
            Fail(Fault::WriteRefused, status);
        else
            PauseFor(Fault::WriteRefused, status);
        return;
    }
    failOnRefusal_ = false;
    // Only the write of the target itself moves the approach on; the intermediate values of a ramp
    // do not.
    if (phase_ == Phase::Approaching && targetSent_ && SameSetpoint(value, Step().Target))
        TargetWritten();
}

void TProgramRunner::OnSetpointRead(double value)
{
    if (!std::isfinite(value))
        return;
    bathSetpoint_ = value;
    if (state_ != State::Running)
        return;
    // With the setpoint read back, CheckStability may now accept stability.
    if (phase_ == Phase::WaitingForStability)
        targetReadBack_ = true;
    // Only a read that AskSetpoint asked for during the approach starts the ramp. The flag is
    // cleared first, so a second answer starts nothing.
    const bool rampWaits = waitingSetpoint_ && phase_ == Phase::Approaching;
    waitingSetpoint_ = false;
    if (rampWaits)
        StartRamp(value);
}

void TProgramRunner::OnReading(TSeries series, double value)
{
    // Other series do not reset the silence timer.
    if (series != TSeries::Internal || !std::isfinite(value))
        return;
    lastReadingMs_ = MonotonicMs();
    lastInternal_ = value;
    rates_.AddReading(value);
    AddBandReading(value);
    TellRates();
    CheckReached();
}

void TProgramRunner::OnBathOff()
{
    if (state_ == State::Running)
        PauseFor(Fault::BathOff);
}

void TProgramRunner::OnPollCycle()
{
    // Ramp writes follow the link's poll cycles rather than the tick, so at most one value is
    // written per cycle.
    if (state_ == State::Running && phase_ == Phase::Approaching && Step().RampRate)
        RampCycle();
}

void TProgramRunner::OnSelectionChanged(const std::optional<TBathInfo>& selected)
{
    // The link dropped its queue, and the new bath's setpoint is read anew;
    // what the old one showed says nothing about it.
    pendingWrites_.clear();
    bathSetpoint_.reset();
    lastInternal_.reset();
    bandReadings_.clear();
    bandSinceMs_.reset();
    rates_.Reset();
    TellRates();
    // Choosing the same bath again keeps the program running, but with its readings and rates
    // measured anew.
    if (state_ == State::Running && !SameBath(selected, bath_))
        PauseFor(Fault::BathGone);
}

void TProgramRunner::CheckStability()
{
    if (state_ != State::Running || phase_ != Phase::WaitingForStability)
        return;
    // Until the bath's setpoint is read back the monitor compares with the old one.
    if (!targetReadBack_ || !stability_.IsStable())
        return;
    // Not "Step N of M" at the start: a record's reader takes that for a step start.
    const char* line = QT_TRANSLATE_NOOP("TProgramRunner", "Stable at %1 °C: hold of step %2 of %3 begins");
    AddRecordLine(record_.EventText("TProgramRunner", line)
                      .arg(FormatFixed2(Step().Target, record_.DisplayFormat()), QString::number(step_ + 1),
                           QString::number(program_.Steps.size())));
    StartHold();
}

// ---- The steps ----

const TProgramStep& TProgramRunner::Step() const
{
    return program_.Steps.at(size_t(step_));
}

void TProgramRunner::ClearStep(int index)
{
    step_ = index;
    phase_ = Phase::Approaching;
    failOnRefusal_ = false;
    targetSent_ = false;
    targetConfirmed_ = false;
    lastWritten_.reset();
    waitingSetpoint_ = false;
    rampStarted_ = false;
    targetReadBack_ = false;
    holdElapsedMs_ = 0;
    holdSinceMs_.reset();
    // The first step starts where the bath heads (its setpoint), a later one
    // where the step before left it.
    approachFrom_ = index == 0 ? bathSetpoint_ : std::optional(program_.Steps[size_t(index - 1)].Target);
    // BeginApproach or StartRamp sets the direction.
    approachUp_ = false;
}

void TProgramRunner::StartStep(int index)
{
    ClearStep(index);
    // Writes queued for the step before are dropped.
    ++generation_;

    const TProgramStep& step = Step();
    const QString number = QString::number(index + 1);
    const QString count = QString::number(program_.Steps.size());
    const QString target = FormatFixed2(step.Target, record_.DisplayFormat());
    if (step.RampRate)
        AddRecordLine(record_
                          .EventText("TProgramRunner",
                                     QT_TRANSLATE_NOOP("TProgramRunner", "Step %1 of %2 ramp to %3 °C at %4 °C/min"))
                          .arg(number, count, target, FormatFixed2(*step.RampRate, record_.DisplayFormat())));
    else
        AddRecordLine(
            record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Step %1 of %2 jump to %3 °C"))
                .arg(number, count, target));
    emit stepStarted(index);
    emit statusChanged();
    BeginApproach();
}

void TProgramRunner::BeginApproach()
{
    const TProgramStep& step = Step();
    if (!step.RampRate) {
        // The direction comes from the newest internal reading, else the start of the approach,
        // else nothing (not up). Example: at 20 °C with target 37 it is up, and Reached then waits
        // for 37 minus the tolerance.
        approachUp_ = step.Target > lastInternal_.value_or(approachFrom_.value_or(step.Target));
        targetSent_ = true;
        WriteValue(step.Target);
        return;
    }
    // A ramp needs the setpoint it starts from, and asks for it when it is unknown.
    if (bathSetpoint_)
        StartRamp(*bathSetpoint_);
    else
        AskSetpoint();
}

void TProgramRunner::AskSetpoint()
{
    waitingSetpoint_ = true;
    // Tick asks again once silentLimit has passed since this time.
    setpointAskedMs_ = MonotonicMs();
    Post([this] { link_.ReadSetpoint(); });
}

void TProgramRunner::StartRamp(double setpoint)
{
    const double target = Round2(Step().Target);
    // A bath far from its setpoint ramps from where it is actually measured.
    rampFrom_ = Round2(RampStartFrom(setpoint));
    rampStartMs_ = MonotonicMs();
    rampStarted_ = true;
    approachUp_ = target > rampFrom_;
    // The bath holds its setpoint until the first write.
    lastWritten_ = Round2(setpoint);
    // A ramp of zero length writes the target at once, so the approach still ends through
    // OnSetpointWritten.
    if (SameSetpoint(rampFrom_, target)) {
        // Nothing to ramp: the target is written so that the bath confirms it.
        targetSent_ = true;
        WriteValue(target);
    }
    emit statusChanged();
}

void TProgramRunner::RampCycle()
{
    // Nothing is written before the start is known, or after the target has been sent.
    if (!rampStarted_ || targetSent_)
        return;
    const double target = Round2(Step().Target);
    const double rate = *Step().RampRate;
    const double minutes = double(MonotonicMs() - rampStartMs_) / double(kMsPerMinute);
    const bool up = target > rampFrom_;
    // Example: from 20.00 at 0.5 °C/min, 3 minutes in gives 21.50. Past the target the value is
    // clamped to it.
    double value = Round2(rampFrom_ + (up ? rate : -rate) * minutes);
    if (up ? value >= target : value <= target)
        value = target;
    // At slow rates many cycles round to the same hundredth (at 0.1 °C/min one hundredth per 6 s),
    // and those are not written twice.
    if (lastWritten_ && SameSetpoint(value, *lastWritten_))
        return;
    // Writing the target ends the ramp: RampCycle does nothing more and the estimates stop
    // counting ramp time.
    if (SameSetpoint(value, target))
        targetSent_ = true;
    WriteValue(value);
}

void TProgramRunner::WriteValue(double value)
{
    // lastWritten_ is set at once, while the write itself runs later and only if the generation
    // and the bath are still the same.
    lastWritten_ = value;
    Post([this, value] {
        if (!SameBath(link_.Selected(), bath_))
            return;
        // The value is queued just before the write so that OnSetpointWritten can pair it with the
        // answer.
        pendingWrites_.push_back(value);
        link_.WriteSetpoint(QString::number(value, 'f', 2));
    });
}

void TProgramRunner::TargetWritten()
{
    if (Step().WaitStable) {
        phase_ = Phase::WaitingForStability;
        // No read is asked here: Tick asks for the first read back once silentLimit has passed
        // since this moment.
        targetReadBack_ = false;
        setpointAskedMs_ = MonotonicMs();
        waitSinceMs_ = MonotonicMs();
        emit statusChanged();
        CheckStability();
        return;
    }
    // The hold is time at the target: it begins once the bath is there.
    targetConfirmed_ = true;
    emit statusChanged();
    CheckReached();
}

void TProgramRunner::CheckReached()
{
    // Arrival is tested only after the bath has confirmed the target, and only against an actual
    // reading.
    if (state_ != State::Running || phase_ != Phase::Approaching || !targetConfirmed_ || !lastInternal_)
        return;
    if (Reached(*lastInternal_))
        StartHold();
}

void TProgramRunner::StartHold()
{
    phase_ = Phase::Holding;
    holdElapsedMs_ = 0;
    holdSinceMs_ = MonotonicMs();
    emit statusChanged();
    CheckHold();
}

void TProgramRunner::CheckHold()
{
    if (state_ != State::Running || phase_ != Phase::Holding)
        return;
    // A hold of 0 minutes goes on to the next step, or finishes, within this same call.
    if (double(HoldElapsedMs()) < Step().HoldMinutes * double(kMsPerMinute))
        return;
    if (step_ + 1 < int(program_.Steps.size()))
        StartStep(step_ + 1);
    else
        Finish();
}

void TProgramRunner::Finish()
{
    // Queued writes are dropped, so nothing reaches the bath after the finish.
    ++generation_;
    TickTimer->stop();
    StopRunClock();
    AddRecordLine(record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Finished")));
    SetState(State::Finished);
    emit statusChanged();
}

void TProgramRunner::PauseFor(Fault fault, int status)
{
    // What is left stands still while paused: as it was when the pause came.
    pausedRemaining_ = ExpectedRemainingMinutes();
    StopRunClock();
    // Hold time gained so far is banked, and Resume restarts holdSinceMs_.
    if (holdSinceMs_) {
        holdElapsedMs_ = HoldElapsedMs();
        holdSinceMs_.reset();
    }
    // Anything queued before the pause is dropped.
    ++generation_;
    pausedAtMs_ = MonotonicMs();
    // Answers to what was written before the pause are no longer this program's concern.
    pendingWrites_.clear();
    waitingSetpoint_ = false;
    fault_ = fault;
    faultStatus_ = status;
    faultMessage_.clear();
    AddRecordLine(
        record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Paused %1")).arg(RecordCause()));
    SetState(State::Paused);
    emit statusChanged();
    // A pause by the user raises no fault message.
    if (fault != Fault::User)
        emit faultRaised(tr("The program paused at step %1 of %2: %3")
                             .arg(QString::number(step_ + 1), QString::number(program_.Steps.size()), Cause()));
}

void TProgramRunner::Fail(Fault fault, int status, const QString& message)
{
    // Fail only acts on an active program, so a second error during a failure is ignored.
    if (!Active())
        return;
    ++generation_;
    pendingWrites_.clear();
    waitingSetpoint_ = false;
    if (holdSinceMs_) {
        holdElapsedMs_ = HoldElapsedMs();
        holdSinceMs_.reset();
    }
    TickTimer->stop();
    StopRunClock();
    fault_ = fault;
    faultStatus_ = status;
    faultMessage_ = message;
    AddRecordLine(
        record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Failed %1")).arg(RecordCause()));
    SetState(State::Failed);
    emit statusChanged();
    // A step_ below 0 is reported as step 1.
    const QString step = QString::number(std::max(step_, 0) + 1);
    emit faultRaised(tr("The program failed at step %1 of %2: %3")
                         .arg(step, QString::number(program_.Steps.size()), Cause()));
}

void TProgramRunner::SetState(State state)
{
    // stateChanged is emitted only on a real change.
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

// ---- Texts ----

QString TProgramRunner::CauseFor(Fault fault, int status) const
{
    switch (fault) {
    case Fault::None:
        // Fault::None is the failure from an exception, whose message Fail stored.
        return faultMessage_;
    case Fault::User:
        return tr("paused by the user");
    case Fault::WriteRefused:
        return StatusCause(status);
    case Fault::BathOff:
        return tr("the bath is off");
    case Fault::BathGone:
        return tr("the bath was unplugged");
    case Fault::NoReadings:
        return tr("no readings");
    }
    return QString();
}

QString TProgramRunner::Cause() const
{
    // Outside a pause or failure there is no cause, even if fault_ is still set.
    if (state_ != State::Paused && state_ != State::Failed)
        return QString();
    return CauseFor(fault_, faultStatus_);
}

QString TProgramRunner::RecordCause() const
{
    // In the record's language, which need not be the one shown.
    const auto text = [this](const char* source) { return record_.EventText("TProgramRunner", source); };
    QString cause;
    switch (fault_) {
    case Fault::None:
        cause = faultMessage_;
        break;
    case Fault::User:
        cause = text(QT_TRANSLATE_NOOP("TProgramRunner", "paused by the user"));
        break;
    case Fault::WriteRefused:
        cause = StatusCause(faultStatus_, record_.EventLanguage());
        break;
    case Fault::BathOff:
        cause = text(QT_TRANSLATE_NOOP("TProgramRunner", "the bath is off"));
        break;
    case Fault::BathGone:
        cause = text(QT_TRANSLATE_NOOP("TProgramRunner", "the bath was unplugged"));
        break;
    case Fault::NoReadings:
        cause = text(QT_TRANSLATE_NOOP("TProgramRunner", "no readings"));
        break;
    }
    // The first line of a record file that is not a marker tells its decimal
    // separator; a "." or "," in a cause must not be taken for it.
    cause.remove(u'.');
    cause.remove(u',');
    return cause;
}

void TProgramRunner::AddRecordLine(const QString& text)
{
    record_.AddEventLine(text);
}

QString TProgramRunner::StatusText() const
{
    switch (state_) {
    case State::Idle:
        return QString();
    case State::Paused:
        return tr("Paused: %1").arg(Cause());
    case State::Finished:
        return tr("Finished");
    case State::Failed:
        return tr("Failed: %1").arg(Cause());
    case State::Running:
        break;
    }
    const TProgramStep& step = Step();
    const QString number = QString::number(step_ + 1);
    const QString count = QString::number(program_.Steps.size());
    const QString target = TemperatureText(step.Target);
    switch (phase_) {
    case Phase::Approaching:
        // Once the target is confirmed, the text tells the distance left and the minutes expected
        // at the bath's measured rate.
        if (targetConfirmed_) {
            if (!lastInternal_)
                return tr("Step %1 of %2: approaching %3 °C").arg(number, count, target);
            return tr("Step %1 of %2: approaching %3 °C, %4 °C to go, about %5 min")
                .arg(number, count, target, TemperatureText(std::fabs(step.Target - *lastInternal_)),
                     MinutesText(ApproachMinutesLeft()));
        }
        if (step.RampRate) {
            const QString rate = TemperatureText(*step.RampRate);
            const QString left = MinutesText(ApproachMinutesLeft());
            // The lag is shown only when it is more than the tolerance.
            if (const std::optional<double> behind = BehindRamp())
                return tr("Step %1 of %2: ramping to %3 °C at %4 °C/min, %5 min to go, the bath is %6 °C behind")
                    .arg(number, count, target, rate, left, TemperatureText(*behind));
            return tr("Step %1 of %2: ramping to %3 °C at %4 °C/min, %5 min to go")
                .arg(number, count, target, rate, left);
        }
        return tr("Step %1 of %2: setting %3 °C").arg(number, count, target);
    case Phase::WaitingForStability:
        if (!lastInternal_)
            return tr("Step %1 of %2: waiting until stable at %3 °C").arg(number, count, target);
        return tr("Step %1 of %2: waiting until stable at %3 °C, %4 °C to go, waited %5 min, %6 min within the band")
            .arg(number, count, target, TemperatureText(std::fabs(step.Target - *lastInternal_)),
                 MinutesPassedText(double(MonotonicMs() - waitSinceMs_) / double(kMsPerMinute)),
                 MinutesPassedText(WithinBandMinutes()));
    case Phase::Holding:
        return tr("Step %1 of %2: holding %3 °C, %4 min left")
            .arg(number, count, target,
                 MinutesText(step.HoldMinutes - double(HoldElapsedMs()) / double(kMsPerMinute)));
    }
    return QString();
}

// ---- Where the bath is ----

double TProgramRunner::Tolerance() const
{
    // The same tolerance decides arrival, where a ramp starts from and how far behind a ramp the
    // bath is.
    return stability_.Settings().Tolerance;
}

double TProgramRunner::RampStartFrom(double setpoint) const
{
    // Example with tolerance 0.1: setpoint 50 and internal 30 give 30, internal 49.95 gives 50.
    if (lastInternal_ && std::fabs(*lastInternal_ - setpoint) > Tolerance() + kSlack)
        return *lastInternal_;
    return setpoint;
}

bool TProgramRunner::Reached(double internal) const
{
    const double target = Step().Target;
    // Example with target 37 and tolerance 0.1: going up, any reading of 36.9 or more counts;
    // going down, any reading of 37.1 or less. An overshoot counts as reached.
    return approachUp_ ? internal >= target - Tolerance() - kSlack : internal <= target + Tolerance() + kSlack;
}

std::optional<double> TProgramRunner::BehindRamp() const
{
    if (!rampStarted_ || !lastInternal_)
        return std::nullopt;
    // Where the ramp's setpoint is now, not yet rounded to a write.
    const double target = Step().Target;
    const double minutes = double(MonotonicMs() - rampStartMs_) / double(kMsPerMinute);
    // The distance travelled never exceeds the whole ramp, so after the end the ramp's setpoint
    // stays at the target.
    const double travelled = std::min(std::fabs(target - rampFrom_), *Step().RampRate * minutes);
    const double setpoint = rampFrom_ + (approachUp_ ? travelled : -travelled);
    // The result is positive when the bath lags behind the ramp, whichever way it goes.
    const double behind = approachUp_ ? setpoint - *lastInternal_ : *lastInternal_ - setpoint;
    if (behind > Tolerance() + kSlack)
        return behind;
    return std::nullopt;
}

void TProgramRunner::AddBandReading(double value)
{
    const qint64 now = MonotonicMs();
    // A time earlier than the newest one kept restarts the list.
    if (!bandReadings_.empty() && now < bandReadings_.back().first)
        bandReadings_.clear();
    bandReadings_.emplace_back(now, value);
    // Of the readings before the window only the newest is kept: it tells
    // that the readings cover the window.
    const qint64 start = now - qint64(stability_.Settings().WindowMinutes) * kMsPerMinute;
    // Drops the oldest reading while the next one is already at or before the window start, and
    // whenever more than kMaxBandReadings are kept.
    while (bandReadings_.size() >= 2 && (bandReadings_[1].first <= start || bandReadings_.size() > kMaxBandReadings))
        bandReadings_.pop_front();
    // The newest readings that span no more than the band: since when.
    const double band = stability_.Settings().Band;
    double low = value;
    double high = value;
    qint64 since = now;
    // Walks from the newest reading back, widening the range until it exceeds the band. Example,
    // band 0.1, newest first 37.00, 37.04, 37.20: the spread reaches 0.2 at 37.20, so since is the
    // time of 37.04.
    for (auto it = bandReadings_.rbegin(); it != bandReadings_.rend(); ++it) {
        low = std::min(low, it->second);
        high = std::max(high, it->second);
        if (high - low > band + kSlack)
            break;
        since = it->first;
    }
    bandSinceMs_ = since;
}

double TProgramRunner::WithinBandMinutes() const
{
    if (!bandSinceMs_)
        return 0.0;
    // The time is capped at the stability window, since the estimates never wait longer than that.
    return std::clamp(double(MonotonicMs() - *bandSinceMs_) / double(kMsPerMinute), 0.0, WindowMinutes());
}

void TProgramRunner::TellRates()
{
    const std::optional<double> heating = rates_.Shown(true);
    const std::optional<double> cooling = rates_.Shown(false);
    // The told values are what observers last heard, so many small drifts can add up to one
    // signal.
    if (!Noticeably(toldHeating_, heating) && !Noticeably(toldCooling_, cooling))
        return;
    toldHeating_ = heating;
    toldCooling_ = cooling;
    emit ratesChanged();
}

// ---- Times ----

qint64 TProgramRunner::HoldElapsedMs() const
{
    // Banked time plus the running part, if a hold is being timed.
    return holdElapsedMs_ + (holdSinceMs_ ? MonotonicMs() - *holdSinceMs_ : 0);
}

qint64 TProgramRunner::RunElapsedMs() const
{
    return runElapsedMs_ + (runningSinceMs_ ? MonotonicMs() - *runningSinceMs_ : 0);
}

void TProgramRunner::StopRunClock()
{
    // Banks the running time and stops the clock; RunElapsedMs then stands still until
    // runningSinceMs_ is set again.
    runElapsedMs_ = RunElapsedMs();
    runningSinceMs_.reset();
}

double TProgramRunner::WindowMinutes() const
{
    return double(stability_.Settings().WindowMinutes);
}

double TProgramRunner::RampMinutesLeft() const
{
    const TProgramStep& step = Step();
    // A jump, or a ramp whose target has been sent, has no ramp time left.
    if (!step.RampRate || targetSent_)
        return 0.0;
    if (!rampStarted_) {
        // Before the ramp starts, the whole distance from its expected start is counted.
        const std::optional<double> from = bathSetpoint_ ? std::optional(RampStartFrom(*bathSetpoint_)) : approachFrom_;
        return from ? std::fabs(step.Target - *from) / *step.RampRate : 0.0;
    }
    const double planned = std::fabs(step.Target - rampFrom_) / *step.RampRate;
    // A pause stops the clock of the ramp as it does the hold's.
    const qint64 now = state_ == State::Paused ? pausedAtMs_ : MonotonicMs();
    const double elapsed = double(now - rampStartMs_) / double(kMsPerMinute);
    return std::max(0.0, planned - elapsed);
}

double TProgramRunner::ApproachMinutesLeft() const
{
    const TProgramStep& step = Step();
    const std::optional<double> bathAt = lastInternal_ ? lastInternal_ : approachFrom_;
    const double bath = bathAt ? rates_.MinutesBetween(*bathAt, step.Target) : 0.0;
    // The bath cannot follow a ramp faster than it moves. Example: 10 °C at 2 °C/min takes 5 min,
    // but at a measured 1 °C/min it takes 10, so 10 is given.
    if (step.RampRate && !targetSent_)
        return std::max(RampMinutesLeft(), bath);
    return bath;
}

double TProgramRunner::CurrentStepMinutesLeft() const
{
    const TProgramStep& step = Step();
    switch (phase_) {
    case Phase::Approaching:
        // A step that waits for stability adds one whole window.
        return ApproachMinutesLeft() + (step.WaitStable ? WindowMinutes() : 0.0) + step.HoldMinutes;
    case Phase::WaitingForStability: {
        double approach = 0.0;
        double window = WindowMinutes();
        if (lastInternal_) {
            // Outside the tolerance, the approach time and a full window are added; inside it,
            // only what is left of the window after the time already within the band.
            if (std::fabs(step.Target - *lastInternal_) > Tolerance() + kSlack)
                approach = rates_.MinutesBetween(*lastInternal_, step.Target);
            else
                window = std::max(0.0, window - WithinBandMinutes());
        }
        return approach + window + step.HoldMinutes;
    }
    case Phase::Holding:
        return std::max(0.0, step.HoldMinutes - double(HoldElapsedMs()) / double(kMsPerMinute));
    }
    return 0.0;
}

double TProgramRunner::StepMinutes(const TProgramStep& step, std::optional<double> bathAt,
                                   std::optional<double> rampFrom) const
{
    // A step's approach is the larger of the bath's expected time and the ramp's own time.
    double approach = bathAt ? rates_.MinutesBetween(*bathAt, step.Target) : 0.0;
    if (step.RampRate && rampFrom)
        approach = std::max(approach, std::fabs(step.Target - *rampFrom) / *step.RampRate);
    return approach + (step.WaitStable ? WindowMinutes() : 0.0) + step.HoldMinutes;
}

double TProgramRunner::ElapsedMinutes() const
{
    return double(RunElapsedMs()) / double(kMsPerMinute);
}

double TProgramRunner::ExpectedRemainingMinutes() const
{
    if (!Active())
        return 0.0;
    // While paused, the estimate stays frozen at the value PauseFor saved.
    if (state_ == State::Paused)
        return pausedRemaining_;
    double remaining = CurrentStepMinutesLeft();
    for (int i = step_ + 1; i < int(program_.Steps.size()); ++i) {
        // Each later step is estimated from the target of the step before it.
        const double from = program_.Steps[size_t(i - 1)].Target;
        remaining += StepMinutes(program_.Steps[size_t(i)], from, from);
    }
    return remaining;
}

double TProgramRunner::ExpectedTotalMinutes() const
{
    const double elapsed = ElapsedMinutes();
    const double remaining = ExpectedRemainingMinutes();
    if (!Active() || remaining <= 0.0)
        return step_ < 0 ? 0.0 : elapsed;
    // An estimate that grew (a bath slower than expected, a wait that began
    // again) holds the progress where it was instead of moving it back.
    shownDone_ = std::max(shownDone_, elapsed / (elapsed + remaining));
    return remaining / (1.0 - shownDone_);
}

double TProgramRunner::ExpectedMinutesOf(const TProgram& program) const
{
    double total = 0.0;
    // A program not yet run is estimated from the bath's reading, else from its setpoint. Each
    // step after the first starts from the target before it.
    std::optional<double> bathAt = lastInternal_ ? lastInternal_ : bathSetpoint_;
    std::optional<double> rampFrom = bathSetpoint_ ? std::optional(RampStartFrom(*bathSetpoint_)) : bathAt;
    for (const TProgramStep& step : program.Steps) {
        total += StepMinutes(step, bathAt, rampFrom);
        bathAt = step.Target;
        rampFrom = step.Target;
    }
    return total;
}

void TProgramRunner::Post(std::function<void()> action)
{
    // The generation is taken when the action is queued; any later step, pause, stop or finish
    // raises it.
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation, action = std::move(action)] {
            Guarded([&] {
                // The action runs after the current handler returns, and only if nothing has moved
                // the program on and it is still running.
                if (generation == generation_ && state_ == State::Running)
                    action();
            });
        },
        Qt::QueuedConnection);
}
