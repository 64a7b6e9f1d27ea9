#pragma once

// The recorder without a window: one bath, polled and recorded into a record
// file that the window opens. The record lives in the file: each poll cycle's
// row is appended to it and forced to disk every few seconds, so a crash costs
// one sync interval at most and a record of a year costs what a new one does.
// The bath is waited for while it is away, and the readings are published on
// an MQTT broker when one is set.

#include "alarm/AlarmSettings.h"
#include "core/Clock.h"
#include "mqtt/MqttSettings.h"
#include "record/RecordFileWriter.h"
#include "web/HttpSettings.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class HidPlatform;
class QTimer;
class TAlarmCommand;
class TAlarmEngine;
struct TAlarmEvent;
class TBathLink;
struct TBathInfo;
class TMqttPublisher;
struct TPollReadings;
class TWebServer;
class TWebState;

struct TRecorderConfig {
    // The serial of the bath to record; none: the first bath no other program
    // has selected, and when there is none at start the recorder ends.
    std::optional<QString> Bath;
    QString Output;
    int PollMs = 2000;
    // The longest time a written row waits before it is forced to disk.
    qint64 SyncEveryMs = 10 * 1000;
    std::optional<qint64> DurationMs;
    // The product pattern and where it came from (usb/pname).
    QString ProductPattern;
    QString ProductPatternSource;
    TMqttSettings Mqtt;
    // The page and the metrics served; off unless --http is given.
    THttpSettings Http;
    // [Alarm]: the conditions and the command run at each raise and clear.
    TAlarmSettings Alarms;
    // Why the command the settings file names is not run (others may change
    // the file); none when it may run.
    std::optional<QString> AlarmCommandRefusal;
    // Where the journals of baths live (BathJournalPath): a journal that a
    // window or an earlier version left for the bath is saved beside the
    // output. Empty: none looked for.
    QString JournalFileName;
    // Where the bath locks live; empty: DefaultBathLockFolder().
    QString LockFolder;
    // The rows that wait while they cannot be written.
    qsizetype MaxWaitingRows = TRecordAppender::kDefaultWaitingRows;
};

// What the status line and the service manager's status show.
struct TRecorderStatus {
    // The MQTT broker's state; NotSet when no broker is set.
    enum class Broker { NotSet, Connecting, Connected, Unreachable };

    // The bath's serial, known once it was found.
    QString Bath;
    // The name of the record file written, without its folder.
    QString Output;
    // Waiting for the bath (not attached, or unplugged).
    bool Waiting = true;
    // Since when the selected bath has not finished a poll cycle, once that
    // is longer than three poll periods.
    std::optional<QDateTime> SilentSince;
    QDateTime Time;
    std::optional<double> Internal;
    std::optional<double> External;
    std::optional<double> Power;
    std::optional<double> Setpoint;
    // The last poll cycle's readiness: 0 not ready, 1 ready, else undetermined.
    std::optional<int> Readiness;
    // Rows recorded by this run (a record that is continued is not counted
    // through: only its head and tail are read).
    qsizetype Rows = 0;
    // When the rows written last reached the disk.
    std::optional<QDateTime> LastSave;
    // Rows that wait for room on the disk, and rows lost.
    qsizetype RowsWaiting = 0;
    qint64 RowsLost = 0;
    // The titles of the alarms that hold, oldest first.
    QStringList Alarms;
    Broker BrokerState = Broker::NotSet;
    // The port the page is served on; none when it is not.
    std::optional<quint16> HttpPort;
};

class TRecorder : public QObject {
    Q_OBJECT
public:
    // platform must outlive the recorder.
    TRecorder(HidPlatform& platform, TRecorderConfig config, QObject* parent = nullptr);
    ~TRecorder() override;

    // Opens the record file (a record there is continued, after a start
    // marker; a file that is not the recorder's to write is refused and left
    // as it was). Nothing when the recorder runs; otherwise the exit code, the
    // reason told through message. Baths are looked for once the event loop runs.
    std::optional<int> Start();
    // Writes what waits, forces it to disk and ends: finished(code), once.
    // Rows that could not be written make the code RecorderExit::RowsLost.
    void Finish(int code);

    // Writes what waits and forces it to disk now; false, with the reason
    // told, when it fails.
    bool Sync();

    const TRecorderStatus& Status() const { return Status_; }
    TBathLink& link() const { return *Link_; }
    const TRecordAppender& output() const { return *Output_; }
    TMqttPublisher* publisher() const { return Mqtt_; }
    // The web server and what it shows; none without --http.
    TWebServer* webServer() const { return WebServer_; }
    TWebState* webState() const { return Web_; }
    TAlarmEngine& alarms() const { return *Alarms_; }
    const TRecorderConfig& config() const { return Config_; }
    const TFormatSettings& DisplayFormat() const { return Display_; }
    bool IsFinished() const { return Finished_; }

signals:
    // A line for the user (stderr): errors, and what happens to the bath.
    void message(const QString& text);
    void statusChanged(const TRecorderStatus& status);
    // Recording, or waiting for the bath: the service has started.
    void ready();
    void finished(int exitCode);

private:
    void LookForBath();
    void FirstScanDone();
    void BathSelected(const TBathInfo& bath);
    void BathGone();
    // A journal of the bath left by a window or an earlier version that did
    // not end normally is saved as a record beside the output, once.
    void SaveLeftJournal(const QString& journalPath, const QString& bath);
    void TakeCycle(const TPollReadings& readings);
    void TellReady();
    // Writes what waits into the file the output names: a file that was
    // replaced or moved is let go, and recording goes on in a new one.
    void WriteRows();
    void FollowOutput();
    void CheckAnswers();
    void UpdateCounts();
    // A raise or clear: said on stderr, written into the record, run by the command.
    void AlarmChanged(const TAlarmEvent& event);
    // The record's writes that failed, or their end, to the alarm engine.
    void TellRecordWrites();
    // Adds the event lines that wait (alarms, setpoints) into the record, unless a row is being made.
    void AddAlarmLines();
    // The web page's state, filled from the record's tail, and its server:
    // nothing when they run, else the exit code, the reason told.
    std::optional<int> StartWebServer();

    TRecorderConfig Config_;
    TFormatSettings Display_;
    std::unique_ptr<TRecordAppender> Output_;
    TBathLink* Link_ = nullptr;
    TMqttPublisher* Mqtt_ = nullptr;
    TWebState* Web_ = nullptr;
    TWebServer* WebServer_ = nullptr;
    TAlarmEngine* Alarms_ = nullptr;
    TAlarmCommand* AlarmCmd_ = nullptr;
    QTimer* SyncTimer_ = nullptr;
    QTimer* DurationTimer_ = nullptr;
    QDeadlineTimer DurationEnd_;
    QTimer* SetpointTimer_ = nullptr;
    QTimer* LookAgainTimer_ = nullptr;
    QTimer* AnswerTimer_ = nullptr;
    TRecorderStatus Status_;
    // The serial once a bath was recorded: only that bath is recorded after.
    std::optional<QString> Wanted_;
    bool Started_ = false;
    bool FirstScanDone_ = false;
    bool ReadyTold_ = false;
    // The holder of the wanted bath last told of.
    std::optional<qint64> HolderTold_;
    bool EverSelected_ = false;
    bool WaitingTold_ = false;
    bool Finished_ = false;
    // When the selected bath last finished a poll cycle (MonotonicMs).
    qint64 LastAnswerMs_ = 0;
    // A failure is told once until writing or syncing succeeds again.
    bool WriteFailureTold_ = false;
    qint64 RowsWrittenAtFailure_ = 0;
    bool DropTold_ = false;
    bool SyncFailureTold_ = false;
    bool NoNewFileTold_ = false;
    // Why no file could be made for the rows after the output was replaced.
    int NoFileError_ = 0;
    // The last write's system error, and why the last sync failed while it does.
    int LastWriteError_ = 0;
    std::optional<QString> SyncFailure_;
    // A row of the poll cycle is being made: an alarm's line waits for its end.
    bool RowOpen_ = false;
    // The record's event lines not added yet (alarms, setpoints): when, and the text.
    QList<std::pair<TDateTime, QString>> AlarmLines_;
    bool WritingRows_ = false;
};
