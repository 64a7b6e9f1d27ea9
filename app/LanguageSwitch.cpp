// Switching the interface between English and Russian.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/ProgramPage.h"
#include "app/SettingsForm.h"
#include "core/Astr.h"
#include "link/BathLink.h"
#include "plot/AxisMath.h"
#include "record/Record.h"

#include <QCoreApplication>

void TMainFrm::OnLangChange()
{
    // A standing notice still shown in panel 2 is shown again in the new
    // language; whatever else the panel holds is emptied below.
    const PanelNotice standing =
        ui->StatusBar->panelText(kPanelNotices) == PanelNoticeText(ShownNotice) ? ShownNotice : PanelNotice::None;

    // 1. The language, and every caption, hint and title of both windows, at once.
    LangDispatcher.SetActiveLanguage(English ? TLangDispatcher::kEnglish : TLangDispatcher::kRussian);
    ui->retranslateUi(this);
    syncToolButtons();
    if (SettingsFrm)
        SettingsFrm->Retranslate();
    if (ProgramPage)
        ProgramPage->Retranslate();
    // Captions that show state keep showing it, in the new language.
    ui->RecordBtn->setText(IdsText(Record->IsRecording() ? Ids::StopCaption : Ids::RecordCaption));
    ShowFollowing();
    ui->stYScale->setText(QLatin1String(ScaleStepLabel(ui->TrackBar->value())));

    // 2. The state texts.
    ui->stAlarm->setText(LastAlarmField ? AlarmCaption(*LastAlarmField) : QString());
    ShowStability();

    // 3.-5. The status bar.
    const std::optional<TBathInfo> selected = Link->Selected();
    ui->StatusBar->setPanelText(kPanelBath, selected ? IdsText(Ids::BathPrefix) + selected->Caption() : IdsText(Ids::BathNotSelected));
    // The alarms that hold stay named there, in the new language.
    AlarmPanelShown = AlarmPanelText();
    ui->StatusBar->setPanelText(kPanelBathState, AlarmPanelShown);
    ui->StatusBar->setPanelText(kPanelNotices, QString());
    ShownNotice = PanelNotice::None;
    if (standing != PanelNotice::None)
        ShowPanelNotice(standing);
    ui->StatusBar->setPanelText(kPanelLanguage, QLatin1String(MainFormConst::LangTags[English ? 1 : 0]));
    // What a screen reader calls the panels.
    ui->StatusBar->setPanelName(kPanelBath, QCoreApplication::translate("StatusBar", "Bath"));
    ui->StatusBar->setPanelName(kPanelBathState, QCoreApplication::translate("StatusBar", "Bath state"));
    ui->StatusBar->setPanelName(kPanelNotices, QCoreApplication::translate("StatusBar", "Errors"));
    ui->StatusBar->setPanelName(kPanelLanguage, QCoreApplication::translate("StatusBar", "Language"));

    // 6.-7. The chart's hint and the trace menu.
    ui->Chart->setToolTip(IdsText(Ids::ChartHint));
    BuildCatchPopup();
    // The page in a browser speaks the window's language.
    FollowLanguageOnWeb();
}

void TMainFrm::StatusBarMouseDown(Qt::MouseButton Button, int X)
{
    if (Button == Qt::LeftButton)
        ui->StatusBar->Tag = X;
}

void TMainFrm::StatusBarClick()
{
    if (ui->StatusBar->Tag >= ui->StatusBar->width() - 50)
        SwitchLanguage();
}

void TMainFrm::SwitchLanguage()
{
    English = !English;
    OnLangChange();
}
