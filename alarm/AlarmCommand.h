#pragma once

#include "alarm/Alarm.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <deque>

class QProcess;
class QTimer;

// Runs [Alarm] Command at each raise and clear of an alarm (not at an
// acknowledgement): the program and its arguments as QProcess::splitCommand
// reads them (double quotes keep spaces in an argument), without a shell, stdin closed, with the alarm in its environment
// on top of ours:
//   QUINTARA_BATH      the bath, as shown
//   QUINTARA_ALARM     the kind (AlarmKindName: "out-of-band", ...)
//   QUINTARA_STATE     "raised" or "cleared"
//   QUINTARA_SEVERITY  "warning" or "alarm"
//   QUINTARA_TEXT      what happened, in the active language
//   QUINTARA_TIME      the event's local time, ISO 8601 with the offset from UTC
// Runs go one at a time in the order of the events, so that a clear never
// overtakes its raise at the receiving end (a pager, a relay, a script that
// keeps state); each run ends within the time-out (killed with every process
// it started), so a hanging program only delays the ones after it. Events that
// come meanwhile wait in a queue.
class TAlarmCommand : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 30000;
    // Events waiting beyond this many mean the program cannot keep up: the oldest is dropped.
    static constexpr int kMaxWaiting = 1000;

    explicit TAlarmCommand(QObject* parent = nullptr);
    // A run still going is killed.
    ~TAlarmCommand() override;

    // The program and its arguments; empty: nothing runs. Events already
    // waiting keep the command of their time.
    void SetCommand(const QString& command);
    [[nodiscard]] const QString& Command() const { return command_; }
    // How long a run may take before it is killed.
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

    // One alarm event, as the engine's alarmChanged gives it.
    void Run(const TAlarmEvent& event);

    // A run is going or waiting.
    [[nodiscard]] bool IsBusy() const { return process_ != nullptr || !waiting_.empty(); }

signals:
    // A run failed (could not start, ended with an error code, crashed, was
    // killed after the time-out), or events were dropped, in the active
    // language. Said once; again only after a run has succeeded.
    void failed(const QString& text);

private:
    struct Job {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
    };

    void StartNext();
    void Finished(const QString& failure);
    void ReadErrorOutput();
    QString ErrorOutputLine() const;
    void KillRun();
    void Fail(const QString& text);

    QString command_;
    int timeoutMs_ = kDefaultTimeoutMs;
    std::deque<Job> waiting_;
    QProcess* process_ = nullptr;
    QTimer* timeout_ = nullptr;
    QString running_;
    bool timedOut_ = false;
    // The end of what the running program wrote to its standard error, for the failure's text.
    QByteArray errorOutput_;
    bool saidFailure_ = false;
};
