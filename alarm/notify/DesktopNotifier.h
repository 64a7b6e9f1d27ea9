#pragma once

#include "alarm/Alarm.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusPendingCall;

// Shows alarms as desktop notifications (org.freedesktop.Notifications on the
// session bus). A raise pops up a notification, critical for an alarm and normal
// for a warning; the alarm's clear and acknowledgement replace it. Every call is
// asynchronous: a slow or absent notification server never holds up the caller
// (the poll goes on). Without a bus or a server, unavailable() says so once;
// each later raise tries again quietly, and a call that gets through makes the
// next outage worth saying again.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    // On the session bus.
    explicit TDesktopNotifier(QObject* parent = nullptr);
    // On the given connection (tests give buses of their own).
    explicit TDesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TDesktopNotifier() override;

    // [Alarm] Notify. While off, events are dropped.
    void SetEnabled(bool on) { enabled_ = on; }
    [[nodiscard]] bool IsEnabled() const { return enabled_; }

    // One alarm event, as the engine's alarmChanged gives it.
    void Notify(const TAlarmEvent& event);

    // A call is still waiting for the server's answer.
    [[nodiscard]] bool HasPendingCalls() const { return pending_ > 0; }

signals:
    // Notifications cannot be shown (no session bus, no server, a failed call),
    // in the active language. Said once until a call gets through again.
    void unavailable(const QString& reason);

private:
    struct Message {
        QString icon;
        QString summary;
        QString body;
        uchar urgency = 1;
        int expireMs = -1;
        bool replaces = false;
    };
    // What is known of one alarm's notification, per bath and kind.
    struct Shown {
        // The id the server gave its last notification; 0 before the answer.
        uint id = 0;
        // A Notify call waits for the server's answer.
        bool waiting = false;
        // The latest change that came while waiting: it replaces the notification once its id is known.
        std::optional<Message> next;
    };

    Message MessageFor(const TAlarmEvent& event) const;
    void Send(const QString& key, const Message& message);
    // Calls handle with the answer to call, always later, never from inside the caller.
    void WhenAnswered(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> handle);
    void OnNotifyAnswered(const QString& key, const QDBusPendingCall& answer);
    void AskCapabilities();
    void SayUnavailable(const QString& why);

    QDBusConnection bus_;
    bool enabled_ = true;
    // unavailable() was emitted and nothing has got through since.
    bool saidUnavailable_ = false;
    // The server shows markup in the body (its capabilities); assumed until it answers.
    bool bodyMarkup_ = true;
    bool askedCapabilities_ = false;
    int pending_ = 0;
    QHash<QString, Shown> shown_;
};
