#pragma once

// What systemd learns of a recorder started as a service of Type=notify:
// READY=1 once it records or waits for its bath, WATCHDOG=1 from a timer of
// the event loop at half of WATCHDOG_USEC (the process is alive and its loop
// turns; a bath that stops answering does not stop it), a short STATUS= line
// (bath, rows, last sync) and STOPPING=1 at the end. Told through libsystemd's
// sd_notify; without NOTIFY_SOCKET in the environment nothing is sent and no
// timer runs.

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;
class TRecorder;
struct TRecorderStatus;

class TServiceNotifier : public QObject {
    Q_OBJECT
public:
    explicit TServiceNotifier(QObject* parent = nullptr);

    // Whether a service manager listens (NOTIFY_SOCKET is set).
    bool Active() const { return active_; }
    // The watchdog's interval (half of WATCHDOG_USEC), when it asks for one.
    std::optional<int> WatchdogIntervalMs() const { return watchdogMs_; }

    // Tells the manager what recorder does, from now on until it finishes.
    void Follow(TRecorder& recorder);

    void Ready();
    void Stopping();
    // A new STATUS= line. One that tells a change of state (waiting,
    // recording, silent, rows waiting or lost) goes at once; the rows and
    // the last sync, which change every poll cycle, at most every few seconds.
    void Status(const QString& text, bool changeOfState);

private:
    void Send(const QByteArray& state);
    void SendStatus();

    bool active_ = false;
    std::optional<int> watchdogMs_;
    QTimer* watchdog_ = nullptr;
    QTimer* statusLater_ = nullptr;
    QElapsedTimer sinceStatus_;
    QString status_;
    QString sent_;
};

// The STATUS= line of a recorder: "Recording bath KT-1234: 1234 rows, saved 14:03:20".
QString ServiceStatusText(const TRecorderStatus& status);
