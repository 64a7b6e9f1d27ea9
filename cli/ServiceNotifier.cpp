/*
 * Keeps the service manager informed about the recorder through sd_notify, and does nothing unless
 * NOTIFY_SOCKET is set. Follow hooks the recorder's signals: ready sends a STATUS line and then
 * READY=1, each status change builds a STATUS text, and finished sends the last status and
 * STOPPING=1. A STATUS line goes at once when the state key changes. Otherwise it goes at most
 * once per kStatusEveryMs, and a single-shot timer carries the newest text. When the manager asks
 * for a watchdog, a timer pings at half its interval.
 */
#include "cli/ServiceNotifier.h"

#include "cli/Recorder.h"
#include "cli/StatusLine.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

#include <systemd/sd-daemon.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TServiceNotifier", text);
}

// STATUS= lines that only count on go at most this often.
constexpr int kStatusEveryMs = 5000;

// What a change of state is: the STATUS= line then goes at once.
QString StateOf(const TRecorderStatus& status)
{
    // The key leaves out the row count and the readings, so a new row alone is throttled. A bath
    // found or lost, silence, rows waiting or a new lost count goes out at once.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(status.Bath)
        .arg(status.Waiting)
        .arg(status.SilentSince.has_value())
        .arg(status.RowsWaiting > 0)
        .arg(status.RowsLost);
}

} // namespace

QString ServiceStatusText(const TRecorderStatus& status)
{
    QString text;
    if (status.Waiting)
        text = WaitingText(status);
    else if (status.SilentSince)
        text = tr("Bath %1 does not answer since %2")
                   .arg(status.Bath, status.SilentSince->toString(QStringLiteral("HH:mm:ss")));
    else
        text = tr("Recording bath %1").arg(status.Bath);
    text += QStringLiteral(": ") + tr("%1 rows, %2").arg(status.Rows).arg(SavedText(status));
    if (status.RowsWaiting > 0)
        text += QStringLiteral("; ") + tr("%1 rows wait for room on the disk").arg(status.RowsWaiting);
    if (status.RowsLost > 0)
        text += QStringLiteral("; ") + tr("%1 rows lost").arg(status.RowsLost);
    if (!status.Alarms.isEmpty())
        text += QStringLiteral("; ") + tr("ALARM %1").arg(status.Alarms.join(QStringLiteral(", ")));
    return text;
}

TServiceNotifier::TServiceNotifier(QObject* parent) : QObject(parent)
{
    active_ = qEnvironmentVariableIsSet("NOTIFY_SOCKET");
    if (!active_)
        return;
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // The interval comes in microseconds, and dividing by 2000 gives half of it in
        // milliseconds: 30000000 µs gives 15000 ms.
        watchdogMs_ = int(std::clamp<uint64_t>(usec / 2000, 1, uint64_t(std::numeric_limits<int>::max())));
        watchdog_ = new QTimer(this);
        watchdog_->setInterval(*watchdogMs_);
        // From the event loop: a loop that hangs stops the pings, and the
        // manager restarts the recorder.
        connect(watchdog_, &QTimer::timeout, this, [this] { Send("WATCHDOG=1"); });
        watchdog_->start();
    }
    statusLater_ = new QTimer(this);
    statusLater_->setSingleShot(true);
    connect(statusLater_, &QTimer::timeout, this, &TServiceNotifier::SendStatus);
}

void TServiceNotifier::Follow(TRecorder& recorder)
{
    if (!active_)
        return;
    // All copies of the lambda share this key. It starts empty, so the first status counts as a
    // change.
    auto state = std::make_shared<QString>();
    connect(&recorder, &TRecorder::ready, this, [this, &recorder] {
        Status(ServiceStatusText(recorder.Status()), true);
        Ready();
    });
    connect(&recorder, &TRecorder::statusChanged, this, [this, state](const TRecorderStatus& status) {
        const QString now = StateOf(status);
        const bool changed = now != *state;
        *state = now;
        Status(ServiceStatusText(status), changed);
    });
    connect(&recorder, &TRecorder::finished, this, [this] { Stopping(); });
}

void TServiceNotifier::Ready()
{
    Send("READY=1");
}

void TServiceNotifier::Stopping()
{
    // The newest throttled text is sent before STOPPING=1, so it is not lost with the pending
    // timer.
    SendStatus();
    Send("STOPPING=1");
}

void TServiceNotifier::Status(const QString& text, bool changeOfState)
{
    if (!active_)
        return;
    status_ = text;
    // Suppose a STATUS went 2000 ms ago and the state has not changed: the timer is armed for 3000
    // ms. status_ keeps the newest text, so that text is the one sent.
    if (changeOfState || !sinceStatus_.isValid() || sinceStatus_.elapsed() >= kStatusEveryMs)
        SendStatus();
    else if (!statusLater_->isActive())
        statusLater_->start(int(kStatusEveryMs - sinceStatus_.elapsed()));
}

void TServiceNotifier::SendStatus()
{
    statusLater_->stop();
    // Identical text is not sent again and does not restart the five-second window.
    if (status_ == sent_)
        return;
    sent_ = status_;
    sinceStatus_.start();
    Send("STATUS=" + status_.toUtf8());
}

void TServiceNotifier::Send(const QByteArray& state)
{
    if (active_)
        sd_notify(0, state.constData());
}
