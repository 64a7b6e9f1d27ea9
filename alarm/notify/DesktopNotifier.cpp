#include "alarm/notify/DesktopNotifier.h"

#include "alarm/AlarmText.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The critical urgency level of the notification protocol (normal is 1,
// what a Message starts with).
constexpr uchar kUrgencyCritical = 2;

// One notification per alarm: the same bath and kind is the same alarm.
QString KeyOf(const TAlarm& alarm)
{
    return alarm.bath + u'\n' + AlarmKindName(alarm.kind);
}

QDBusMessage Call(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent) : TDesktopNotifier(QDBusConnection::sessionBus(), parent) {}

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::Notify(const TAlarmEvent& event)
{
    if (!enabled_)
        return;
    const QString key = KeyOf(event.alarm);
    Shown& shown = shown_[key];
    const Message message = MessageFor(event);
    // A clear or an acknowledgement only replaces what was shown: without a
    // notification of the alarm (the server was away, notifications were off
    // at its raise) there is nothing to say it of.
    if (message.replaces && shown.id == 0 && !shown.waiting)
        return;
    if (shown.waiting) {
        // Its id comes with the answer; only the latest state is worth showing then.
        shown.next = message;
        return;
    }
    Send(key, message);
}

TDesktopNotifier::Message TDesktopNotifier::MessageFor(const TAlarmEvent& event) const
{
    const TAlarm& alarm = event.alarm;
    Message message;
    QString title = AlarmKindTitle(alarm.kind);
    switch (event.change) {
    case TAlarmChange::Raised:
        if (alarm.severity == TAlarmSeverity::Alarm) {
            message.icon = QStringLiteral("dialog-error");
            message.urgency = kUrgencyCritical;
            // A critical notification stays until someone closes it.
            message.expireMs = 0;
        } else {
            message.icon = QStringLiteral("dialog-warning");
        }
        break;
    case TAlarmChange::Cleared:
        title = tr("%1 — cleared").arg(title);
        message.icon = QStringLiteral("dialog-information");
        message.replaces = true;
        break;
    case TAlarmChange::Acknowledged:
        title = tr("%1 — acknowledged").arg(title);
        message.icon = QStringLiteral("dialog-information");
        message.replaces = true;
        break;
    }
    message.summary = alarm.bath.isEmpty() ? title : tr("%1: %2").arg(alarm.bath, title);
    // A server that shows markup would take "<" and "&" in the text for tags.
    message.body = bodyMarkup_ ? alarm.text.toHtmlEscaped() : alarm.text;
    return message;
}

void TDesktopNotifier::Send(const QString& key, const Message& message)
{
    AskCapabilities();
    Shown& shown = shown_[key];
    QDBusMessage call = Call(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(message.urgency)}};
    call << QStringLiteral("Quintara") << (message.replaces ? shown.id : 0u) << message.icon << message.summary
         << message.body << QStringList() << hints << message.expireMs;
    if (!message.replaces)
        shown.id = 0;
    shown.waiting = true;
    WhenAnswered(bus_.asyncCall(call), [this, key](const QDBusPendingCall& answer) { OnNotifyAnswered(key, answer); });
}

void TDesktopNotifier::WhenAnswered(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> handle)
{
    ++pending_;
    auto done = [this, handle = std::move(handle)](const QDBusPendingCall& answer) {
        --pending_;
        handle(answer);
    };
    // Without a connection the call fails at once and no watcher would hear of it;
    // it is still answered later, as a call that went out would be.
    if (call.isFinished()) {
        QMetaObject::invokeMethod(this, [call, done] { done(call); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        done(*finished);
    });
}

void TDesktopNotifier::OnNotifyAnswered(const QString& key, const QDBusPendingCall& answer)
{
    const QDBusPendingReply<uint> reply = answer;
    Shown& shown = shown_[key];
    shown.waiting = false;
    if (reply.isError()) {
        // What came meanwhile would replace a notification that is not there.
        shown.next.reset();
        const QDBusError error = reply.error();
        if (!bus_.isConnected())
            SayUnavailable(tr("there is no session bus"));
        else if (error.type() == QDBusError::ServiceUnknown)
            SayUnavailable(tr("no notification server runs on the session bus"));
        else
            SayUnavailable(error.message().isEmpty() ? error.name() : error.message());
        return;
    }
    saidUnavailable_ = false;
    shown.id = reply.value();
    if (shown.next) {
        const Message next = *shown.next;
        shown.next.reset();
        Send(key, next);
    }
}

void TDesktopNotifier::AskCapabilities()
{
    if (askedCapabilities_)
        return;
    askedCapabilities_ = true;
    WhenAnswered(bus_.asyncCall(Call(QStringLiteral("GetCapabilities"))), [this](const QDBusPendingCall& answer) {
        const QDBusPendingReply<QStringList> reply = answer;
        if (reply.isError()) {
            // Asked again with the next notification; the failure itself is said by Notify's answer.
            askedCapabilities_ = false;
            return;
        }
        bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    });
}

void TDesktopNotifier::SayUnavailable(const QString& why)
{
    if (saidUnavailable_)
        return;
    saidUnavailable_ = true;
    emit unavailable(tr("Desktop notifications are not available: %1").arg(why));
}
