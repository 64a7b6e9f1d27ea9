#pragma once

#include "core/Series.h"
#include "link/BathInfo.h"
#include "program/BathRates.h"
#include "program/Program.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QTimer;
class TBathLink;
class TRecord;
class TStabilityMonitor;

// Runs a temperature program on the selected bath: writes each step's target
// (at once, or as a ramp of intermediate setpoints, at most one per poll
// cycle), waits until the bath is at the target, or stable there when the step
// asks for it, holds, and moves on. Every setpoint goes through the link's
// write-and-read-back path. A fault pauses the program and says why; it never
// guesses. Times come from MonotonicMs(), so tests run it in virtual time: they
// move the clock and call Tick(), or let the link's signals arrive.
//
// The bath is at a temperature when its internal reading is within the
// stability tolerance of it: the stability test's own measure of "at the
// setpoint" (the band is a span of readings, not a distance).
class TProgramRunner : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Paused, Finished, Failed };
    // Approaching: the setpoint goes to the target (a jump, or a ramp's
    // setpoints) and the bath follows until it is there.
    enum class Phase { Approaching, WaitingForStability, Holding };
    enum class Fault { None, User, WriteRefused, BathOff, BathGone, NoReadings };
    Q_ENUM(State)
    Q_ENUM(Phase)
    Q_ENUM(Fault)

    // link, record and stability must outlive the runner.
    TProgramRunner(TBathLink& link, TRecord& record, TStabilityMonitor& stability, QObject* parent = nullptr);
    ~TProgramRunner() override;

    // Starts the program at its first step on the selected bath. False, and
    // nothing changes, when no bath is selected, the program has no step or a
    // step outside ProgramLimits, or a program is running or paused.
    bool Run(const TProgram& program);
    // The user's pause; Resume continues the same step with the hold it had left.
    void Pause();
    // Continues a paused program; a ramp goes on from the setpoint the bath
    // holds, or from where the bath is when it is not at that setpoint. False,
    // and still paused, when no bath is selected.
    bool Resume();
    // Ends a running or paused program; the setpoint stays where it is.
    void Stop();
    // Checks what the clock decides: the end of a hold, stability reached, no
    // reading for three poll periods. A timer calls it every second. (A ramp's
    // next setpoint is due with each finished poll cycle.)
    void Tick();

    State state() const { return state_; }
    // True while running or paused: the program owns the setpoint.
    bool Active() const { return state_ == State::Running || state_ == State::Paused; }
    const TProgram& program() const { return program_; }
    // The step under way (0-based), or the last one once finished or failed; -1 when idle.
    int StepIndex() const { return step_; }
    Phase phase() const { return phase_; }
    // Running, and the step under way still ramps its setpoint towards the target.
    bool Ramping() const;
    Fault fault() const { return fault_; }
    // Why the program paused or failed, in the active language.
    QString Cause() const;

    // The status line, in the active language: "Step %1 of %2: ...", "Paused: %1", "Finished".
    [[nodiscard]] QString StatusText() const;
    // What is left of the program, in minutes: each approach at the slower of
    // its ramp and the rate the bath has shown (Rates()), from where the bath
    // is now for the step under way; a wait for stability as its approach and
    // the stability window, less the time the bath has already stayed within
    // the band; holds as given. Stands still while paused.
    [[nodiscard]] double ExpectedRemainingMinutes() const;
    // The whole program's expected length, in minutes, for a progress of
    // (total - remaining) / total: the running time so far plus what is left,
    // made longer when an estimate grew so that the progress never falls back.
    [[nodiscard]] double ExpectedTotalMinutes() const;
    // Minutes the program has been running, pauses left out.
    [[nodiscard]] double ElapsedMinutes() const;
    // What program would take on the selected bath if it ran now, in minutes.
    [[nodiscard]] double ExpectedMinutesOf(const TProgram& program) const;
    // The heating and cooling rates the selected bath has shown.
    const TBathRates& Rates() const { return rates_; }

    QTimer* TickTimer = nullptr;

signals:
    void stateChanged(TProgramRunner::State state);
    void stepStarted(int index);
    // The status line or the progress moved.
    void statusChanged();
    // A fault paused the program (or failed it): a message naming the step and the cause.
    void faultRaised(const QString& message);
    // The rates the bath has shown changed noticeably, or were forgotten.
    void ratesChanged();

private:
    template <class Handler>
    void Guarded(Handler&& handler);
    // Runs action from the event loop, unless the program moved on meanwhile
    // (paused, stopped, another step). A request made inside a handler of the
    // link's report would go out twice: the link sends the head of its queue
    // again once the handler returns.
    void Post(std::function<void()> action);

    // ---- What the link and the stability monitor tell ----
    void OnSetpointWritten(int status);
    void OnSetpointRead(double value);
    void OnReading(TSeries series, double value);
    void OnBathOff();
    void OnPollCycle();
    void OnSelectionChanged(const std::optional<TBathInfo>& selected);
    void CheckStability();

    // ---- The steps ----
    const TProgramStep& Step() const;
    // Forgets what the step before did: index is the step about to start.
    void ClearStep(int index);
    void StartStep(int index);
    void BeginApproach();
    void AskSetpoint();
    void StartRamp(double from);
    void RampCycle();
    void WriteValue(double value);
    void TargetWritten();
    // Starts the hold once the bath is at a target whose write was confirmed.
    void CheckReached();
    void StartHold();
    void CheckHold();
    void Finish();
    void PauseFor(Fault fault, int status = 0);
    // Ends the program for good: a write refused again, or an error the engine cannot go on after (message).
    void Fail(Fault fault, int status, const QString& message = QString());
    void SetState(State state);

    // ---- Texts ----
    QString CauseFor(Fault fault, int status) const;
    // The cause as a record line holds it: without "." and ",".
    QString RecordCause() const;
    QString StepCaption() const;
    void AddRecordLine(const QString& text);

    // ---- Where the bath is ----
    [[nodiscard]] double Tolerance() const;
    // Where a ramp starts when the bath holds setpoint: there, or where the
    // bath is when it is not at that setpoint.
    [[nodiscard]] double RampStartFrom(double setpoint) const;
    // The bath is at the step's target, or past it coming from where it was.
    [[nodiscard]] bool Reached(double internal) const;
    // How far the bath lags behind the ramp's setpoint, when by more than the tolerance.
    [[nodiscard]] std::optional<double> BehindRamp() const;
    void AddBandReading(double value);
    // Minutes the readings have stayed within the band, up to the stability window.
    [[nodiscard]] double WithinBandMinutes() const;
    void TellRates();

    // ---- Times ----
    qint64 HoldElapsedMs() const;
    qint64 RunElapsedMs() const;
    void StopRunClock();
    double RampMinutesLeft() const;
    // The approach of the step under way: its ramp, and the bath's way to the target.
    double ApproachMinutesLeft() const;
    double CurrentStepMinutesLeft() const;
    // A step with the bath at bathAt and the ramp starting at rampFrom (none: unknown, counted as zero).
    double StepMinutes(const TProgramStep& step, std::optional<double> bathAt, std::optional<double> rampFrom) const;
    double WindowMinutes() const;

    TBathLink& link_;
    TRecord& record_;
    TStabilityMonitor& stability_;

    TProgram program_;
    TBathRates rates_;
    State state_ = State::Idle;
    int step_ = -1;
    Phase phase_ = Phase::Approaching;
    Fault fault_ = Fault::None;
    // The status code of a refused write; the message of an error that failed the program.
    int faultStatus_ = 0;
    QString faultMessage_;
    // The bath the program runs on.
    std::optional<TBathInfo> bath_;
    // Moves on with every pause, resume, stop and step: what was posted before is void.
    quint64 generation_ = 0;

    // The setpoint the bath holds, as last read back or confirmed written.
    std::optional<double> bathSetpoint_;
    // The bath's latest internal reading.
    std::optional<double> lastInternal_;
    // This program's setpoint writes whose answers are still to come, oldest first.
    std::deque<double> pendingWrites_;
    // The refusal of a write right after resuming from a refused write fails the program.
    bool failOnRefusal_ = false;
    qint64 lastReadingMs_ = 0;
    // The internal readings of the last stability window (and the newest before
    // it), and since when they have stayed within the band.
    std::deque<std::pair<qint64, double>> bandReadings_;
    std::optional<qint64> bandSinceMs_;
    // The rates as ratesChanged last told them.
    std::optional<double> toldHeating_;
    std::optional<double> toldCooling_;
    // Running time: before the last pause, and since when it runs again.
    qint64 runElapsedMs_ = 0;
    std::optional<qint64> runningSinceMs_;
    double pausedRemaining_ = 0.0;
    // The largest share of the program the progress has shown.
    mutable double shownDone_ = 0.0;

    // ---- The step under way ----
    bool targetSent_ = false;
    std::optional<double> lastWritten_;
    bool waitingSetpoint_ = false;
    qint64 setpointAskedMs_ = 0;
    // Where the approach starts as far as known, for the time it takes when no reading tells.
    std::optional<double> approachFrom_;
    // The approach goes up: the bath has reached the target once it is within
    // the tolerance below it, or above it.
    bool approachUp_ = false;
    // The target's write was confirmed; the bath is on its way there.
    bool targetConfirmed_ = false;
    bool rampStarted_ = false;
    double rampFrom_ = 0.0;
    qint64 rampStartMs_ = 0;
    // Waiting for stability: the bath's setpoint has been read back since the target was written.
    bool targetReadBack_ = false;
    qint64 waitSinceMs_ = 0;
    qint64 pausedAtMs_ = 0;
    qint64 holdElapsedMs_ = 0;
    std::optional<qint64> holdSinceMs_;
};
