#pragma once

// The recorder without a window: one bath, polled and recorded into a record
// file that the window opens, saved every few minutes and at the end, with
// the bath waited for while it is away and the readings published on an
// MQTT broker when one is set.

#include "core/Clock.h"
#include "mqtt/MqttSettings.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class HidPlatform;
class QTimer;
class TBathLink;
class THidDevice;
class TMqttPublisher;
class TRecord;
class TVectorPoints;
struct TPollReadings;

struct TRecorderConfig {
    // The serial of the bath to record; none: the first bath no other program
    // has selected, and when there is none at start the recorder ends.
    std::optional<QString> Bath;
    QString Output;
    int PollMs = 2000;
    qint64 SaveEveryMs = 10 * 60 * 1000;
    std::optional<qint64> DurationMs;
    // The product pattern and where it came from (usb/pname).
    QString ProductPattern;
    QString ProductPatternSource;
    TMqttSettings Mqtt;
    // Where the journals of baths live (BathJournalPath); empty: none kept.
    QString JournalFileName;
    // Where the bath locks live; empty: DefaultBathLockFolder().
    QString LockFolder;
};

// What the status line shows.
struct TRecorderStatus {
    // The bath's serial, known once it was found.
    QString Bath;
    // Waiting for the bath (not attached, or unplugged).
    bool Waiting = true;
    QDateTime Time;
    std::optional<double> Internal;
    std::optional<double> External;
    std::optional<double> Power;
    std::optional<double> Setpoint;
    qsizetype Rows = 0;
    std::optional<QDateTime> LastSave;
};

class TRecorder : public QObject {
    Q_OBJECT
public:
    // platform must outlive the recorder.
    TRecorder(HidPlatform& platform, TRecorderConfig config, QObject* parent = nullptr);
    ~TRecorder() override;

    // Reads a record already at the output (it is continued) and makes sure
    // the output can be written. Nothing when the recorder runs; otherwise the
    // exit code, the reason told through message. Baths are looked for once
    // the event loop runs.
    std::optional<int> Start();
    // Saves the record and ends: finished(code), once. A save that fails ends
    // with RecorderExit::CannotWriteOutput and keeps the journal.
    void Finish(int code);

    // Saves now; false, with the reason told, when it fails.
    bool Save();

    const TRecorderStatus& Status() const { return Status_; }
    TBathLink& link() const { return *Link_; }
    TRecord& record() const { return *Record_; }
    TMqttPublisher* publisher() const { return Mqtt_; }
    const TRecorderConfig& config() const { return Config_; }
    bool IsFinished() const { return Finished_; }

signals:
    // A line for the user (stderr): errors, and what happens to the bath.
    void message(const QString& text);
    void statusChanged(const TRecorderStatus& status);
    void finished(int exitCode);

private:
    void LookForBath();
    void FirstScanDone();
    void BathSelected(THidDevice* device);
    void BathGone();
    // A journal of the bath left by a run that did not end normally is saved
    // as a record beside the output.
    void SaveLeftJournal(const QString& journalPath, const QString& bath);
    void TakeCycle(const TPollReadings& readings);
    void ReportSaveFailure(const QString& reason);

    TRecorderConfig Config_;
    std::unique_ptr<TVectorPoints> Points_;
    TRecord* Record_ = nullptr;
    TBathLink* Link_ = nullptr;
    TMqttPublisher* Mqtt_ = nullptr;
    QTimer* SaveTimer_ = nullptr;
    QTimer* DurationTimer_ = nullptr;
    QDeadlineTimer DurationEnd_;
    QTimer* SetpointTimer_ = nullptr;
    QTimer* LookAgainTimer_ = nullptr;
    TRecorderStatus Status_;
    // The serial once a bath was recorded: only that bath is recorded after.
    std::optional<QString> Wanted_;
    bool Started_ = false;
    bool FirstScanDone_ = false;
    // The holder of the wanted bath last told of.
    std::optional<qint64> HolderTold_;
    bool EverSelected_ = false;
    bool WaitingTold_ = false;
    bool Finished_ = false;
    // A failed save is told once until a save succeeds again.
    bool SaveFailureTold_ = false;
};
