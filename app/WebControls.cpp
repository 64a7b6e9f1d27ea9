// The page, the JSON and the metrics of the bath the window shows, served
// when the settings file's [HTTP] names a port; what the window tells of it.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/RecordFiles.h"
#include "core/IniFile.h"
#include "link/BathLink.h"
#include "mqtt/MqttPublisher.h"
#include "web/WebServer.h"
#include "web/WebState.h"

void TMainFrm::StartWebServer(const TIniFile& ini)
{
    if (WebServer)
        return;
    QString unusable;
    const THttpSettings settings = THttpSettings::Read(ini, &unusable);
    if (!unusable.isEmpty()) {
        WebServerFailure = unusable;
        ShowPanelNotice(PanelNotice::WebServerFailed);
        return;
    }
    if (!settings.Enabled())
        return;
    Web = new TWebState(this);
    Web->setObjectName(QStringLiteral("WebState"));
    FollowLanguageOnWeb();
    Web->Follow(*Link);
    Web->FollowAlarms(*Alarms);
    Web->FollowProgram(*Runner);
    connect(RecordFiles, &TRecordFiles::fileChanged, Web, &TWebState::SetRecordFile);
    // The broker's queue as the metrics tell it, once a poll cycle.
    connect(Link, &TBathLink::pollCycleFinished, Web, [this] {
        Web->SetMqttQueue(Mqtt ? std::optional<qint64>(Mqtt->Pending()) : std::nullopt);
    });
    WebServer = new TWebServer(*Web, settings, {}, this);
    WebServer->setObjectName(QStringLiteral("WebServer"));
    // Said where errors are said, like a broker that cannot be reached: the
    // window goes on without the page.
    if (const std::optional<QString> failure = WebServer->Start()) {
        WebServerFailure = *failure;
        ShowPanelNotice(PanelNotice::WebServerFailed);
    }
}

void TMainFrm::FollowLanguageOnWeb()
{
    if (Web)
        Web->SetLanguage(English ? TTextLanguage::English : TTextLanguage::Russian);
}
