// Publishing the live readings on an MQTT broker, and what the window tells of it.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "core/IniFile.h"
#include "link/BathLink.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSettings.h"

#include <QCoreApplication>

namespace {

// The publisher's text of an outage, as it makes it in the language in use.
QString UnreachableText(const QString& broker, const QString& reason)
{
    return QCoreApplication::translate("TMqttPublisher", "MQTT broker %1 cannot be reached: %2").arg(broker, reason);
}

// The reason in a text that UnreachableText made in the language in use; none
// when the text does not read so.
std::optional<QString> UnreachableReason(const QString& text, const QString& broker)
{
    // A character of the private use area, which no reason holds, marks the place.
    const QChar mark(0xE000);
    const QString pattern = UnreachableText(broker, QString(mark));
    const qsizetype at = pattern.indexOf(mark);
    if (at < 0)
        return std::nullopt;
    const QStringView head = QStringView(pattern).left(at);
    const QStringView tail = QStringView(pattern).mid(at + 1);
    if (text.size() < head.size() + tail.size() || !text.startsWith(head) || !text.endsWith(tail))
        return std::nullopt;
    return text.mid(head.size(), text.size() - head.size() - tail.size());
}

} // namespace

void TMainFrm::StartMqtt(const TIniFile& ini)
{
    const TMqttSettings settings = TMqttSettings::Read(ini);
    if (Mqtt)
        return;
    // Said whether or not a broker is named: the password is there either way.
    if (!MqttCredentialNotices(settings, ini.FileName()).isEmpty()) {
        MqttCredentials = settings;
        ShowPanelNotice(PanelNotice::MqttCredentials);
    }
    if (!settings.Enabled())
        return;
    Mqtt = new TMqttPublisher(settings, this);
    Mqtt->setObjectName(QStringLiteral("MqttPublisher"));
    connect(Mqtt, &TMqttPublisher::unreachable, this,
            [this](const QString& text) { RunHandler([&] { ShowMqttUnreachable(text); }); });
    connect(Mqtt, &TMqttPublisher::reachable, this, [this] { RunHandler([this] { ShowMqttReachable(); }); });
    connect(Mqtt, &TMqttPublisher::messagesDropped, this,
            [this](qint64 count) { RunHandler([&] { ShowMqttDropped(count); }); });
    // Said as it happens, like the readings dropped.
    connect(Mqtt, &TMqttPublisher::notDelivered, this, [this](qint64, const QString& text) {
        RunHandler([&] { ui->StatusBar->setPanelText(kPanelNotices, text); });
    });
    connect(Mqtt, &TMqttPublisher::eventsDropped, this, [this](qint64, const QString& text) {
        RunHandler([&] { ui->StatusBar->setPanelText(kPanelNotices, text); });
    });
    Mqtt->Follow(*Link);
}

void TMainFrm::StopMqtt()
{
    if (Mqtt)
        Mqtt->Stop();
}

void TMainFrm::ShowMqttUnreachable(const QString& text)
{
    // The publisher made the text a moment ago, in the language in use now.
    MqttUnreachableText = text;
    MqttUnreachableReason = Mqtt ? UnreachableReason(text, Mqtt->Settings().BrokerName()) : std::nullopt;
    ShowPanelNotice(PanelNotice::MqttUnreachable);
}

QString TMainFrm::MqttUnreachableNotice() const
{
    if (Mqtt && MqttUnreachableReason)
        return UnreachableText(Mqtt->Settings().BrokerName(), *MqttUnreachableReason);
    return MqttUnreachableText;
}

void TMainFrm::ShowMqttReachable()
{
    ClearPanelNotice(PanelNotice::MqttUnreachable);
}

void TMainFrm::ShowMqttDropped(qint64 count)
{
    ui->StatusBar->setPanelText(kPanelNotices,
                            tr("Readings not published while the MQTT broker was away: %1").arg(count));
}
