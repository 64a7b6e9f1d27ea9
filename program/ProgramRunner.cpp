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
constexpr int kTickMs = 1000;
// Polls without an internal reading before the program pauses; also how long a
// read of the setpoint may go unanswered before it is asked again.
constexpr int kSilentPolls = 3;

// To 0.01 °C, the resolution of a setpoint; never -0.
double Round2(double value)
{
    return std::round(value * 100.0) / 100.0 + 0.0;
}

bool SameSetpoint(double a, double b)
{
    return std::fabs(a - b) < 0.005;
}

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
    if (status >= 1 && status <= 6) {
        QString text = IdsText(language, Ids::StatusExplanation1, status - 1);
        while (!text.isEmpty() && (text.front() == u':' || text.front().isSpace()))
            text.remove(0, 1);
        return text;
    }
    return IdsText(language, Ids::InvalidRequestStatus) + u' ' + QString::number(status);
}

QString MinutesText(double minutes)
{
    return QLocale().toString(qint64(std::ceil(std::max(0.0, minutes) - 1e-9)));
}

QString TemperatureText(double value)
{
    return QLocale().toString(value, 'f', 2);
}

} // namespace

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
            Fail(Fault::None, 0, message);
        } catch (...) {
        }
    }
}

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
            [this](THidDevice* selected) { Guarded([&] { OnSelectionChanged(selected); }); });
    connect(&stability_, &TStabilityMonitor::changed, this, [this] { Guarded([&] { CheckStability(); }); });
}

TProgramRunner::~TProgramRunner() = default;

// ---- Commands ----

bool TProgramRunner::Run(const TProgram& program)
{
    if (Active() || !link_.Selected())
        return false;
    const qsizetype steps = qsizetype(program.Steps.size());
    if (steps < ProgramLimits::kMinSteps || steps > ProgramLimits::kMaxSteps)
        return false;
    if (!std::all_of(program.Steps.begin(), program.Steps.end(), StepIsValid))
        return false;

    program_ = program;
    bath_ = link_.Selected();
    fault_ = Fault::None;
    faultStatus_ = 0;
    faultMessage_.clear();
    failOnRefusal_ = false;
    // Writes still outstanding belong to whoever made them.
    pendingWrites_.clear();
    runSetpoint_ = bathSetpoint_;
    lastReadingMs_ = MonotonicMs();
    // Whoever hears of the new state may ask for the status at once: the first
    // step is under way before they hear of it.
    step_ = 0;
    phase_ = Phase::Approaching;
    SetState(State::Running);
    TickTimer->start();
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
    failOnRefusal_ = fault_ == Fault::WriteRefused;
    fault_ = Fault::None;
    faultStatus_ = 0;
    bath_ = link_.Selected();
    ++generation_;
    lastReadingMs_ = MonotonicMs();
    AddRecordLine(record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Resumed")));
    SetState(State::Running);

    switch (phase_) {
    case Phase::Approaching:
        // A ramp goes on from what the bath holds now; a jump writes again,
        // since its write may not have gone through.
        if (rampStarted_)
            approachFrom_ = lastWritten_;
        targetSent_ = false;
        rampStarted_ = false;
        lastWritten_.reset();
        if (Step().RampRate)
            AskSetpoint();
        else
            BeginApproach();
        break;
    case Phase::WaitingForStability:
        targetReadBack_ = bathSetpoint_.has_value();
        if (!targetReadBack_)
            AskSetpoint();
        CheckStability();
        break;
    case Phase::Holding:
        holdSinceMs_ = MonotonicMs();
        CheckHold();
        break;
    }
    if (state_ == State::Running)
        emit statusChanged();
    return true;
}

void TProgramRunner::Stop()
{
    if (!Active())
        return;
    ++generation_;
    pendingWrites_.clear();
    TickTimer->stop();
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
        const qint64 silentLimit = qint64(kSilentPolls) * link_.PollTime();
        if (now - lastReadingMs_ >= silentLimit) {
            PauseFor(Fault::NoReadings);
            return;
        }
        // A read of the setpoint that got no answer is asked again.
        const bool awaitingSetpoint =
            waitingSetpoint_ || (phase_ == Phase::WaitingForStability && !targetReadBack_);
        if (awaitingSetpoint && now - setpointAskedMs_ >= silentLimit) {
            setpointAskedMs_ = now;
            Post([this] { link_.ReadSetpoint(); });
        }
        CheckStability();
        CheckHold();
        if (state_ == State::Running)
            emit statusChanged();
    });
}

// ---- What the link and the stability monitor tell ----

void TProgramRunner::OnSetpointWritten(int status)
{
    // The writes still queued come after the one answered; while this
    // program's writes are all among them, the answer was to someone else's.
    const auto queued = std::count_if(link_.RequestQueue.begin(), link_.RequestQueue.end(),
                                      [](const Request& request) { return request.kind == kWriteSetpoint; });
    if (pendingWrites_.empty() || size_t(queued) >= pendingWrites_.size())
        return;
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
    if (phase_ == Phase::WaitingForStability)
        targetReadBack_ = true;
    const bool rampWaits = waitingSetpoint_ && phase_ == Phase::Approaching;
    waitingSetpoint_ = false;
    if (rampWaits)
        StartRamp(value);
}

void TProgramRunner::OnReading(TSeries series, double value)
{
    if (series == TSeries::Internal && std::isfinite(value))
        lastReadingMs_ = MonotonicMs();
}

void TProgramRunner::OnBathOff()
{
    if (state_ == State::Running)
        PauseFor(Fault::BathOff);
}

void TProgramRunner::OnPollCycle()
{
    if (state_ == State::Running && phase_ == Phase::Approaching && Step().RampRate)
        RampCycle();
}

void TProgramRunner::OnSelectionChanged(THidDevice* selected)
{
    // The link dropped its queue, and the new bath's setpoint is read anew.
    pendingWrites_.clear();
    bathSetpoint_.reset();
    if (state_ == State::Running && selected != bath_)
        PauseFor(Fault::BathGone);
}

void TProgramRunner::CheckStability()
{
    if (state_ != State::Running || phase_ != Phase::WaitingForStability)
        return;
    // Until the bath's setpoint is read back the monitor compares with the old one.
    if (targetReadBack_ && stability_.IsStable())
        StartHold();
}

// ---- The steps ----

const TProgramStep& TProgramRunner::Step() const
{
    return program_.Steps.at(size_t(step_));
}

void TProgramRunner::StartStep(int index)
{
    step_ = index;
    ++generation_;
    phase_ = Phase::Approaching;
    failOnRefusal_ = false;
    targetSent_ = false;
    lastWritten_.reset();
    waitingSetpoint_ = false;
    rampStarted_ = false;
    targetReadBack_ = false;
    holdElapsedMs_ = 0;
    holdSinceMs_.reset();
    approachFrom_ = index == 0 ? runSetpoint_ : std::optional(program_.Steps[size_t(index - 1)].Target);

    const TProgramStep& step = Step();
    const QString number = QString::number(index + 1);
    const QString count = QString::number(program_.Steps.size());
    const QString target = FormatFixed2(step.Target, record_.DisplayFormat);
    if (step.RampRate)
        AddRecordLine(record_
                          .EventText("TProgramRunner",
                                     QT_TRANSLATE_NOOP("TProgramRunner", "Step %1 of %2 ramp to %3 °C at %4 °C/min"))
                          .arg(number, count, target, FormatFixed2(*step.RampRate, record_.DisplayFormat)));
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
        targetSent_ = true;
        WriteValue(step.Target);
        return;
    }
    if (bathSetpoint_)
        StartRamp(*bathSetpoint_);
    else
        AskSetpoint();
}

void TProgramRunner::AskSetpoint()
{
    waitingSetpoint_ = true;
    setpointAskedMs_ = MonotonicMs();
    Post([this] { link_.ReadSetpoint(); });
}

void TProgramRunner::StartRamp(double from)
{
    const double target = Round2(Step().Target);
    rampFrom_ = Round2(from);
    rampStartMs_ = MonotonicMs();
    rampStarted_ = true;
    lastWritten_ = rampFrom_;
    if (step_ == 0 && !runSetpoint_)
        runSetpoint_ = rampFrom_;
    if (SameSetpoint(rampFrom_, target)) {
        // Nothing to ramp: the target is written so that the bath confirms it.
        targetSent_ = true;
        WriteValue(target);
    }
    emit statusChanged();
}

void TProgramRunner::RampCycle()
{
    if (!rampStarted_ || targetSent_)
        return;
    const double target = Round2(Step().Target);
    const double rate = *Step().RampRate;
    const double minutes = double(MonotonicMs() - rampStartMs_) / double(kMsPerMinute);
    const bool up = target > rampFrom_;
    double value = Round2(rampFrom_ + (up ? rate : -rate) * minutes);
    if (up ? value >= target : value <= target)
        value = target;
    if (lastWritten_ && SameSetpoint(value, *lastWritten_))
        return;
    if (SameSetpoint(value, target))
        targetSent_ = true;
    WriteValue(value);
}

void TProgramRunner::WriteValue(double value)
{
    lastWritten_ = value;
    Post([this, value] {
        if (link_.Selected() != bath_)
            return;
        pendingWrites_.push_back(value);
        link_.WriteSetpoint(QString::number(value, 'f', 2));
    });
}

void TProgramRunner::TargetWritten()
{
    if (Step().WaitStable) {
        phase_ = Phase::WaitingForStability;
        targetReadBack_ = false;
        setpointAskedMs_ = MonotonicMs();
        emit statusChanged();
        CheckStability();
        return;
    }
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
    if (double(HoldElapsedMs()) < Step().HoldMinutes * double(kMsPerMinute))
        return;
    if (step_ + 1 < int(program_.Steps.size()))
        StartStep(step_ + 1);
    else
        Finish();
}

void TProgramRunner::Finish()
{
    ++generation_;
    TickTimer->stop();
    AddRecordLine(record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Finished")));
    SetState(State::Finished);
    emit statusChanged();
}

void TProgramRunner::PauseFor(Fault fault, int status)
{
    if (holdSinceMs_) {
        holdElapsedMs_ = HoldElapsedMs();
        holdSinceMs_.reset();
    }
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
    if (fault != Fault::User)
        emit faultRaised(tr("The program paused at step %1 of %2: %3")
                             .arg(QString::number(step_ + 1), QString::number(program_.Steps.size()), Cause()));
}

void TProgramRunner::Fail(Fault fault, int status, const QString& message)
{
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
    fault_ = fault;
    faultStatus_ = status;
    faultMessage_ = message;
    AddRecordLine(
        record_.EventText("TProgramRunner", QT_TRANSLATE_NOOP("TProgramRunner", "Failed %1")).arg(RecordCause()));
    SetState(State::Failed);
    emit statusChanged();
    const QString step = QString::number(std::max(step_, 0) + 1);
    emit faultRaised(tr("The program failed at step %1 of %2: %3")
                         .arg(step, QString::number(program_.Steps.size()), Cause()));
}

void TProgramRunner::SetState(State state)
{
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
        if (step.RampRate)
            return tr("Step %1 of %2: ramping to %3 °C at %4 °C/min, %5 min to go")
                .arg(number, count, target, TemperatureText(*step.RampRate), MinutesText(RampMinutesLeft()));
        return tr("Step %1 of %2: setting %3 °C").arg(number, count, target);
    case Phase::WaitingForStability:
        return tr("Step %1 of %2: waiting until stable at %3 °C").arg(number, count, target);
    case Phase::Holding:
        return tr("Step %1 of %2: holding %3 °C, %4 min left")
            .arg(number, count, target,
                 MinutesText(step.HoldMinutes - double(HoldElapsedMs()) / double(kMsPerMinute)));
    }
    return QString();
}

// ---- Times ----

qint64 TProgramRunner::HoldElapsedMs() const
{
    return holdElapsedMs_ + (holdSinceMs_ ? MonotonicMs() - *holdSinceMs_ : 0);
}

double TProgramRunner::RampMinutesLeft() const
{
    const TProgramStep& step = Step();
    if (!step.RampRate || targetSent_)
        return 0.0;
    if (!rampStarted_)
        return approachFrom_ ? std::fabs(step.Target - *approachFrom_) / *step.RampRate : 0.0;
    const double planned = std::fabs(step.Target - rampFrom_) / *step.RampRate;
    // A pause stops the clock of the ramp as it does the hold's.
    const qint64 now = state_ == State::Paused ? pausedAtMs_ : MonotonicMs();
    const double elapsed = double(now - rampStartMs_) / double(kMsPerMinute);
    return std::max(0.0, planned - elapsed);
}

// A step's ramp from a setpoint (none: unknown, counted as zero) and its hold.
double TProgramRunner::StepMinutes(int index, std::optional<double> from) const
{
    const TProgramStep& step = program_.Steps.at(size_t(index));
    double minutes = step.HoldMinutes;
    if (step.RampRate && from)
        minutes += std::fabs(step.Target - *from) / *step.RampRate;
    return minutes;
}

double TProgramRunner::ExpectedTotalMinutes() const
{
    double total = 0.0;
    std::optional<double> from = runSetpoint_;
    for (int i = 0; i < int(program_.Steps.size()); ++i) {
        total += StepMinutes(i, from);
        from = program_.Steps[size_t(i)].Target;
    }
    return total;
}

double TProgramRunner::ExpectedMinutesOf(const TProgram& program) const
{
    double total = 0.0;
    std::optional<double> from = bathSetpoint_;
    for (const TProgramStep& step : program.Steps) {
        total += step.HoldMinutes;
        if (step.RampRate && from)
            total += std::fabs(step.Target - *from) / *step.RampRate;
        from = step.Target;
    }
    return total;
}

double TProgramRunner::ExpectedRemainingMinutes() const
{
    if (!Active())
        return 0.0;
    const TProgramStep& step = Step();
    double remaining = 0.0;
    switch (phase_) {
    case Phase::Approaching:
        remaining = RampMinutesLeft() + step.HoldMinutes;
        break;
    case Phase::WaitingForStability:
        remaining = step.HoldMinutes;
        break;
    case Phase::Holding:
        remaining = std::max(0.0, step.HoldMinutes - double(HoldElapsedMs()) / double(kMsPerMinute));
        break;
    }
    for (int i = step_ + 1; i < int(program_.Steps.size()); ++i)
        remaining += StepMinutes(i, program_.Steps[size_t(i - 1)].Target);
    return remaining;
}

void TProgramRunner::Post(std::function<void()> action)
{
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation, action = std::move(action)] {
            Guarded([&] {
                if (generation == generation_ && state_ == State::Running)
                    action();
            });
        },
        Qt::QueuedConnection);
}
