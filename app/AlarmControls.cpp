// The window's side of alarms: the engine that follows the bath, the program
// and the record; the strip above the pages where a person acknowledges them;
// and where each raise and clear goes (the record, a beep, the desktop, the
// alarm command, the MQTT broker).

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "alarm/AlarmCommand.h"
#include "alarm/AlarmEngine.h"
#include "alarm/AlarmText.h"
#include "alarm/notify/DesktopNotifier.h"
#include "app/AlarmStrip.h"
#include "app/RecordFiles.h"
#include "app/StatusBar.h"
#include "core/IniFile.h"
#include "core/SettingsPrivacy.h"
#include "mqtt/MqttPublisher.h"
#include "program/ProgramRunner.h"
#include "record/Record.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFileInfo>

void TMainFrm::createAlarms()
{
    Alarms = new TAlarmEngine(this);
    Alarms->setObjectName(QStringLiteral("AlarmEngine"));
    // Each alarm waits in the strip until a person has seen it.
    Alarms->SetLatching(true);
    Alarms->FollowLink(*Link);
    Alarms->FollowProgram(*Runner);
    connect(Record, &TRecord::recordingChanged, Alarms, &TAlarmEngine::SetRecording, Qt::DirectConnection);
    // The record's failed save or journal, or their end: a person must know
    // even when nobody sits at the screen.
    connect(RecordFiles, &TRecordFiles::writeFailureChanged, Alarms, [this] {
        if (const std::optional<QString> failure = RecordFiles->WriteFailure())
            Alarms->RecordWriteFailed(*failure);
        else
            Alarms->RecordWriteResumed();
    }, Qt::DirectConnection);
    // Direct: an alarm raised inside the link's report reaches its record line
    // at once; what may take long (the desktop, the command) is asynchronous.
    connect(Alarms, &TAlarmEngine::alarmChanged, this,
            [this](const TAlarmEvent& event) { RunReportHandler([&] { AlarmChanged(event); }); }, Qt::DirectConnection);
    connect(Alarms, &TAlarmEngine::alarmsChanged, this, [this] { RunReportHandler([this] { ShowAlarms(); }); },
            Qt::DirectConnection);

    // Above the pages, where it is seen whichever page is open.
    AlarmStripWidget = new TAlarmStrip(ui->Tabs->parentWidget());
    if (const int at = ui->bodyLayout->indexOf(ui->Tabs); at >= 0) {
        ui->bodyLayout->removeWidget(ui->Tabs);
        auto* pages = new QVBoxLayout;
        pages->setContentsMargins(0, 0, 0, 0);
        pages->setSpacing(2);
        pages->addWidget(AlarmStripWidget);
        pages->addWidget(ui->Tabs, 1);
        ui->bodyLayout->insertLayout(at, pages, 1);
    }
    connect(AlarmStripWidget, &TAlarmStrip::acknowledgeRequested, this,
            [this](TAlarmKind kind) { RunHandler([&] { Alarms->Acknowledge(kind); }); });
    connect(AlarmStripWidget, &TAlarmStrip::acknowledgeAllRequested, this,
            [this] { RunHandler([this] { Alarms->AcknowledgeAll(); }); });

    Notifier = new TDesktopNotifier(this);
    Notifier->setObjectName(QStringLiteral("DesktopNotifier"));
    // Said once; the alarms still reach the strip and everything else.
    connect(Notifier, &TDesktopNotifier::unavailable, this,
            [this](const QString& text) { ui->StatusBar->setPanelText(kPanelNotices, text); });
    AlarmCmd = new TAlarmCommand(this);
    AlarmCmd->setObjectName(QStringLiteral("AlarmCommand"));
    connect(AlarmCmd, &TAlarmCommand::failed, this,
            [this](const QString& text) { ui->StatusBar->setPanelText(kPanelNotices, text); });
}

void TMainFrm::ConnectAlarmsToMqtt()
{
    if (!Mqtt)
        return;
    connect(Mqtt, &TMqttPublisher::reachableChanged, Alarms, &TAlarmEngine::BrokerReachable);
    connect(Alarms, &TAlarmEngine::alarmChanged, Mqtt, &TMqttPublisher::PublishEvent, Qt::DirectConnection);
    connect(Alarms, &TAlarmEngine::alarmsChanged, Mqtt, [this] { Mqtt->PublishAlarms(Alarms->Alarms()); },
            Qt::DirectConnection);
    Mqtt->PublishAlarms(Alarms->Alarms());
}

void TMainFrm::ApplyAlarmSettingsFromFile(TAlarmSettings settings)
{
    // A command runs with the user's rights: never one that others could have put there.
    if (!settings.Command.isEmpty()) {
        if (const std::optional<TSettingsChangeableByOthers> refusal = SettingsChangeableByOthers(IniFileName)) {
            settings.Command.clear();
            ui->StatusBar->setPanelText(kPanelNotices, refusal->text());
        }
    }
    ApplyAlarmSettings(settings);
}

void TMainFrm::ApplyAlarmSettings(const TAlarmSettings& settings)
{
    Alarms->SetSettings(settings);
    AlarmCmd->SetCommand(settings.Command);
    Notifier->SetEnabled(settings.Notify && DesktopNotifications);
}

void TMainFrm::WatchJournalDisk()
{
    // The record reaches the disk through its journal while it records.
    Alarms->WatchRecordDisk(QFileInfo(Record->Journal().path()).absolutePath());
}

void TMainFrm::AlarmChanged(const TAlarmEvent& event)
{
    // Written only while recording, like every event line; the plot marks it.
    Record->AddEventLine(AlarmEventLineText(event, Record->EventLanguage()));
    if (event.change == TAlarmChange::Raised)
        QApplication::beep();
    Notifier->Notify(event);
    AlarmCmd->Run(event);
}

QString TMainFrm::AlarmPanelText() const
{
    // In the strip's words: the panel and the strip are read together.
    QStringList titles;
    for (const TAlarm& alarm : Alarms->Alarms()) {
        if (alarm.active)
            titles << AlarmKindTitle(alarm.kind);
    }
    if (titles.isEmpty())
        return QString();
    return QCoreApplication::translate("Alarm", "Alarm: %1").arg(titles.join(QStringLiteral(", ")));
}

void TMainFrm::ShowAlarms()
{
    AlarmStripWidget->SetAlarms(Alarms->Alarms());
    // The "Bath state" panel names what holds; once nothing does, it is
    // emptied only if it still shows the alarms.
    const QString text = AlarmPanelText();
    if (!text.isEmpty())
        ui->StatusBar->setPanelText(kPanelBathState, text);
    else if (!AlarmPanelShown.isEmpty() && ui->StatusBar->panelText(kPanelBathState) == AlarmPanelShown)
        ui->StatusBar->setPanelText(kPanelBathState, QString());
    AlarmPanelShown = text;
}
