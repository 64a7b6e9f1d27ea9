#pragma once

#include "alarm/Alarm.h"
#include "alarm/AlarmSettings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QTimer;
class TBathLink;
class TProgramRunner;
class TRecord;

// Decides when a bath needs a person. It follows the link (readings, setpoint
// read back, alarm field, bath off, commands taken, selection), a program
// runner (ramping, paused by a fault, failed) and what the owner tells it
// (record write failures, free space, the broker), and keeps the list of alarms:
// each raised with its time, bath, kind, severity and text; latched until
// acknowledged (when latching is on, as in the window) and cleared when its
// condition ends; an acknowledged alarm whose condition still holds stays listed.
// Times come from MonotonicMs() and Now(), so tests run it in virtual time:
// they move the clock and call Evaluate(). A timer calls Evaluate() every second.
class TAlarmEngine : public QObject {
    Q_OBJECT
public:
    explicit TAlarmEngine(QObject* parent = nullptr);
    ~TAlarmEngine() override;

    void SetSettings(const TAlarmSettings& settings);
    const TAlarmSettings& Settings() const { return settings_; }
    // On in the window (alarms wait for Acknowledge); off in the recorder
    // (an alarm leaves the list when it clears).
    void SetLatching(bool on) { latching_ = on; }

    // ---- What it follows ----
    // Connects the link's signals (direct connections).
    void FollowLink(TBathLink& link);
    // Connects a runner's signals.
    void FollowProgram(TProgramRunner& runner);
    // Whether readings are expected: while recording (no readings is only an alarm then,
    // or while a program runs).
    void SetRecording(bool recording);

    // ---- Told by the owner ----
    // A save, journal or append failure (reason in the active language), or its end.
    void RecordWriteFailed(const QString& reason);
    void RecordWriteResumed();
    // Bytes free on the record's disk; below 2 MB raises record-not-written.
    void FreeSpaceMeasured(qint64 bytes);
    // The broker connected (true) or went away (false).
    void BrokerReachable(bool reachable);
    // Measures the free space on the disk that holds path once a minute (in
    // Evaluate); an empty path stops it.
    void WatchRecordDisk(const QString& path);

    // ---- Feeding directly (tests, and the handlers the link's signals reach) ----
    void OnReading(double internal);
    void OnSetpointRead(double setpoint);
    void OnAlarmField(const QString& field);
    void OnBathOff();
    void OnTakesCommands(bool takes);
    // The bath now selected, as shown; empty when none.
    void OnSelection(const QString& bath);
    void OnPollPeriod(int ms);
    void OnProgramRamping(bool ramping);
    // A program is running or paused: readings are expected, as while recording.
    void OnProgramActive(bool active);
    // A program paused on a fault or failed (message in the active language); cleared when
    // it runs again, is stopped or finishes.
    void OnProgramFault(const QString& message);
    void OnProgramFaultEnded();

    // Checks what the clock decides (delays, no readings).
    void Evaluate();

    // Acknowledges every listed alarm of kind (the window's Acknowledge).
    void Acknowledge(TAlarmKind kind);
    void AcknowledgeAll();

    // The listed alarms, oldest first: active ones and, with latching, cleared
    // ones that wait for an acknowledgement.
    [[nodiscard]] QList<TAlarm> Alarms() const;

signals:
    // One raise, clear or acknowledgement.
    void alarmChanged(const TAlarmEvent& event);
    // The list changed (after every alarmChanged).
    void alarmsChanged();

private:
    // A condition as the inputs make it, whether or not its switch is on.
    struct Condition {
        bool holds = false;
        QString text;
    };

    // Sets a condition and raises or clears its alarm as the settings let it.
    void SetCondition(TAlarmKind kind, bool holds, const QString& text = QString());
    void Apply(TAlarmKind kind);
    void Raise(TAlarmKind kind, const QString& text);
    void Clear(TAlarmKind kind);
    void Emit(TAlarmChange change, const TAlarm& alarm);
    void AcknowledgeWhere(const std::function<bool(const TAlarm&)>& which);
    // The listed alarm of kind that still holds; -1 when none.
    qsizetype ActiveIndex(TAlarmKind kind) const;

    void CheckOutOfBand();
    void DisarmOutOfBand();
    void CheckNoReadings();
    void SetExpectingSince(bool wasExpecting);
    [[nodiscard]] bool ExpectingReadings() const { return recording_ || programActive_; }
    void UpdateRecordCondition();
    void MeasureRecordDisk();

    TAlarmSettings settings_;
    bool latching_ = true;
    QTimer* timer_ = nullptr;
    std::array<Condition, kAlarmKindCount> conditions_;
    QList<TAlarm> alarms_;

    // ---- The bath ----
    // The selection as last told; none before it was told at all.
    std::optional<QString> selection_;
    // The last bath selected: the one an alarm names, the unplugged one too.
    QString bath_;
    std::optional<double> setpoint_;
    std::optional<double> internal_;
    // Out of band is watched only once the bath has been within the band since
    // the setpoint last changed, and not while a program ramps.
    bool armed_ = false;
    bool ramping_ = false;
    std::optional<qint64> outOfBandSinceMs_;
    // The causes set in the bath's alarm field as last read: 0 for the first
    // (the field's last character).
    QList<int> alarmCauses_;

    // ---- Readings expected ----
    bool recording_ = false;
    bool programActive_ = false;
    int pollPeriodMs_ = 2000;
    qint64 lastReadingMs_ = 0;

    // ---- The record ----
    std::optional<QString> writeFailure_;
    std::optional<qint64> freeBytes_;
    QString diskPath_;
    std::optional<qint64> diskMeasuredMs_;

    // ---- The broker ----
    std::optional<qint64> brokerAwaySinceMs_;
};
