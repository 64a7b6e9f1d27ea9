#pragma once

#include "alarm/Alarm.h"
#include "mqtt/MqttSettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class TBathLink;
struct TBathInfo;
struct TPollReadings;

// Publishes the readings of the selected bath on an MQTT broker, one message
// per poll cycle on <prefix>/<bath>/reading (QoS 1), and the bath's presence,
// retained, on <prefix>/<bath>/status: "online" after each connection,
// "offline" when publishing stops or the bath goes, and the same as the last
// will for any other end. The alarms go there too: the list of them, retained,
// on <prefix>/<bath>/alarm, and each raise, clear and acknowledgement on
// <prefix>/<bath>/event (QoS 1). Nothing is ever read from the broker.
//
// The network runs on a thread of its own: the GUI thread only puts a message
// into a bounded queue, or hands it to libmosquitto's, and never waits for the
// broker. While the broker cannot be reached the queue keeps the newest
// readings (the oldest go first, and how many went is told once the broker is
// back) and the alarm events among them, which go only when no reading is
// left to go; the alarm list waits as its latest state alone. Connecting is
// tried again after growing delays.
//
// A broker is held to what a publisher needs of it: a connection that it
// drops soon after taking it counts as a failed attempt; one where it
// acknowledges nothing for a minute, or sends more than its answers, is ended
// and the client made anew, so that libmosquitto holds nothing of it (the
// readings it held are told as not delivered).
//
// The signals are delivered on the thread the publisher lives on.
class TMqttPublisher : public QObject {
    Q_OBJECT
public:
    // One day of readings at the shortest poll period (2 s).
    static constexpr qsizetype kDefaultQueueCapacity = 43200;

    // Publishing is off, and every call does nothing, when settings has no host.
    explicit TMqttPublisher(TMqttSettings settings, QObject* parent = nullptr);
    // Stops, as Stop does.
    ~TMqttPublisher() override;

    // Publishes what link reads from the bath it selects (the selected one
    // now included). link must outlive the publisher, or be followed no more
    // once it is gone.
    void Follow(TBathLink& link);

    // ---- What a link tells (Follow connects them) ----
    // The bath to publish for; none: nothing is published.
    void SelectBath(const std::optional<TBathInfo>& bath);
    // The same, by its topic level (TopicSerial); empty for none.
    void SetBath(const QString& topicSerial);
    void TakeSetpoint(double value);
    // Queues the reading message of one poll cycle, timed now.
    void PublishCycle(const TPollReadings& readings);

    // ---- What the alarm engine tells ----
    // The listed alarms (TAlarmEngine::Alarms), retained on the alarm topic
    // of the bath published for. Only the latest list is kept: it goes at
    // once when connected, else when the broker is next reached. Each
    // connection publishes it again, "[]" before the first call, so that a
    // list retained by an earlier run never stands.
    void PublishAlarms(const QList<TAlarm>& alarms);
    // Queues the message of one raise, clear or acknowledgement, in order with
    // the readings, on the event topic of the bath published for (of the last
    // one when none is selected now; of the first one selected, when it comes
    // before any).
    void PublishEvent(const TAlarmEvent& event);

    // Publishes what is queued and "offline", waiting a few seconds at most
    // for the broker to take them, and disconnects. Nothing is published after.
    void Stop();

    const TMqttSettings& Settings() const { return Settings_; }
    // The topic level of the bath published for; empty for none.
    QString Bath() const { return Bath_; }
    QString ReadingTopic() const;
    QString StatusTopic() const;
    QString AlarmTopic() const;
    QString EventTopic() const;

    // ---- Tuning and state, for tests ----
    void SetQueueCapacity(qsizetype capacity);
    // The delay before connecting again after a failure, doubling up to maxMs.
    void SetReconnectDelays(int firstMs, int maxMs);
    // How long a connection may take before it counts as failed.
    void SetConnectTimeout(int ms);
    // How long the broker may leave what it was sent unacknowledged before
    // the connection is ended (default a minute).
    void SetAckStallTime(int ms);
    // Readings and alarm events queued or sent and not yet acknowledged by the broker.
    qsizetype Pending() const;
    bool IsConnected() const;
    // Connections begun, successful or not.
    int ConnectAttempts() const;

signals:
    // The broker cannot be reached: once per outage, text ready for the status bar.
    void unreachable(const QString& text);
    // The broker acknowledged what it was sent: the first time, and each
    // time after an outage was told.
    void reachable();
    // The same after an outage was told, text ready for the user.
    void reachableAgain(const QString& text);
    // With reachable (true) and unreachable (false): the broker's state, for
    // TAlarmEngine::BrokerReachable.
    void reachableChanged(bool reachable);
    // A connection was ended with count readings that libmosquitto held and
    // the broker never acknowledged; text ready for the user.
    void notDelivered(qint64 count, const QString& text);
    // The queue was full while the broker was away: count readings were lost.
    void messagesDropped(qint64 count);
    // count alarm events were lost: the queue was full of events alone, or
    // libmosquitto refused them; text ready for the user.
    void eventsDropped(qint64 count, const QString& text);

private:
    struct Network;

    TMqttSettings Settings_;
    QString Bath_;
    // The bath last published for: the events raised while none is selected
    // concern it.
    QString LastBath_;
    // Events raised before any bath was selected, waiting for the first.
    QList<QByteArray> Unplaced_;
    std::optional<double> Setpoint_;
    std::unique_ptr<Network> Net_;
};
