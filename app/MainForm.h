#pragma once

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Series.h"
#include "app/Language.h"
#include "mqtt/MqttSettings.h"
#include "record/Record.h"

#include <QMainWindow>
#include <QPrinter>
#include <QString>

#include <memory>
#include <optional>

class Dialogs;
class HidPlatform;
class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class TAlarmCommand;
class TAlarmEngine;
class TAlarmStrip;
class TBathLink;
class TDesktopNotifier;
struct TAlarmEvent;
struct TAlarmSettings;
struct TBathInfo;
class TChartPoints;
class TEventBoxes;
class TLineSeries;
class TRecord;
class TRecordFiles;
struct TLinkError;
class TIniFile;
struct TChartSettings;
class TMqttPublisher;
class TWebServer;
class TWebState;
class TProgramPage;
class TProgramRunner;
class TRecordNotes;
class TSettingsFrm;
class TStabilityMonitor;
class TTimeWindow;
class TValueAxis;
struct TRecordMarks;
class TPlotChart;

namespace Ui {
class TMainFrm;
}

// What the main window is given from outside: the HID platform (real hardware or
// the virtual bath), the dialog seam, and the paths of the settings file and of
// the recording journal.
struct TMainFrmSeams {
    HidPlatform* Platform = nullptr; // not owned; must outlive the window
    Dialogs* Dlg = nullptr;          // not owned; must outlive the window
    QString IniFileName;
    // The journal of older versions, offered once at start-up; the journals
    // of the baths live in the folder "journals" beside it (BathJournalPath).
    QString JournalFileName; // empty: DefaultJournalFileName(), in the user's data folder
    QString LastProgramFileName; // empty: DefaultLastProgramFileName(), in the user's data folder
    // Whether alarms may reach the desktop's notification service ([Alarm]
    // Notify decides within that); off for a window without a desktop.
    bool DesktopNotifications = true;
};

// The program's one window. It shows what the bath link and the record tell,
// and turns the user's clicks into their calls; its own handlers keep the names
// of the form's events. Each group of handlers lives in its own .cpp in app/.
class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(const TMainFrmSeams& seams, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // What the window wires together, for tests that look behind it.
    TBathLink& link() const { return *Link; }
    TRecord& record() const { return *Record; }
    TStabilityMonitor& stability() const { return *Stability; }
    TProgramRunner& runner() const { return *Runner; }
    TProgramPage& programPage() const { return *ProgramPage; }
    // The plot: what benchmarks and tests measure the window by.
    TPlotChart* chart() const;
    // The time axis and the value axis as the user moved them.
    const TTimeWindow& timeWindow() const { return *TimeWindow; }
    const TValueAxis& valueAxis() const { return *ValueAxis; }
    // The publisher of the live readings; none when the settings file names no broker.
    TMqttPublisher* mqttPublisher() const { return Mqtt; }

    // ---- Startup and lifecycle (MainForm.cpp) ----
    void FormCreate();
    // Asked before the window closes; false keeps it open (a failed save).
    bool FormCloseQuery();
    void FormClose();
    void FormResize();
    void TabsChange();
    void TabsChanging(bool& AllowChange);
    // Runs a handler; an exception that escapes it is shown in the exception box.
    template <class Handler>
    void RunHandler(Handler&& handler);
    // The same for a handler of what the link, the record or a program
    // reports: the exception box opens after the report's handling.
    template <class Handler>
    void RunReportHandler(Handler&& handler);
    void ShowException(std::exception_ptr error);
    void PostException(std::exception_ptr error);
    // The link's error box, opened after the link's handling; left out for a
    // write the program made that the program's own box has told already.
    void ShowError(const TLinkError& error);
    // The boxes of the link's errors, the program's faults and alarms.
    TEventBoxes& eventBoxes() const { return *Boxes; }

    // Notices that stand in status panel 2 while their state lasts; a language
    // switch shows a standing one again in the new language.
    enum class PanelNotice {
        None, HotPlugOff, NotTakingCommands, MqttUnreachable, MqttCredentials, BoxesHeldBack, WebServerFailed
    };
    QString PanelNoticeText(PanelNotice notice) const;
    void ShowPanelNotice(PanelNotice notice);
    // Empties panel 2 if it still shows this notice.
    void ClearPanelNotice(PanelNotice notice);

    // ---- Alarms (AlarmControls.cpp) ----
    TAlarmEngine& alarms() const { return *Alarms; }
    TAlarmStrip& alarmStrip() const { return *AlarmStripWidget; }
    TDesktopNotifier& desktopNotifier() const { return *Notifier; }
    TAlarmCommand& alarmCommand() const { return *AlarmCmd; }
    // The settings of [Alarm] in force: the engine's conditions, the command,
    // desktop notifications.
    void ApplyAlarmSettings(const TAlarmSettings& settings);
    // The same for [Alarm] as the settings file has it: its command is not run,
    // and panel 2 says why, when users other than this one may change the file.
    void ApplyAlarmSettingsFromFile(TAlarmSettings settings);
    // One raise, clear or acknowledgement: its event line while recording, a
    // beep for a raise, the desktop notification and the alarm command.
    void AlarmChanged(const TAlarmEvent& event);
    // The listed alarms in the strip, the ones that hold in the "Bath state" panel.
    void ShowAlarms();
    // "Alarm: Bath off, No readings" for the alarms that hold; empty when none.
    QString AlarmPanelText() const;
    // Free space is watched where the record's journal lives.
    void WatchJournalDisk();

    // ---- Live readings over MQTT (MqttControls.cpp) ----
    // At start: publishing begins when the settings file names a broker. A
    // password that other users can read, or that goes out unencrypted, is
    // said in panel 2.
    void StartMqtt(const TIniFile& ini);
    // At close: what is queued goes out, then "offline".
    void StopMqtt();
    // ---- The page, JSON and metrics of [HTTP] (WebControls.cpp) ----
    // Serves them when a port is set; a server that cannot start is a notice in panel 2.
    void StartWebServer(const TIniFile& ini);
    TWebServer* webServer() const { return WebServer; }
    void FollowLanguageOnWeb();
    // The publisher's text, in the active language (panel 2 while the outage lasts).
    void ShowMqttUnreachable(const QString& text);
    // The notice of the outage shown last, in the active language.
    QString MqttUnreachableNotice() const;
    void ShowMqttReachable();
    // Readings lost to a full queue while the broker was away: said once.
    void ShowMqttDropped(qint64 count);

    // ---- Settings dialog (SettingsForm.cpp) ----
    void SettingsBtnClick();
    TSettingsFrm& settingsForm() const { return *SettingsFrm; }

    // ---- Language switching (LanguageSwitch.cpp) ----
    void OnLangChange();
    void StatusBarMouseDown(Qt::MouseButton Button, int X);
    void StatusBarClick();
    // The other language: the click on the language tag, or its press action
    // from a screen reader.
    void SwitchLanguage();
    bool english() const { return English; }
    int activeLanguage() const { return LangDispatcher.ActiveLanguage(); }

    // ---- The bath: menu, readings, setpoint (BathControls.cpp) ----
    void DevPopupItemClick(QObject* Sender);
    void RebuildDevMenu();
    // The menu's check follows the link's selection; a bath another program
    // holds is disabled, its hint naming the process (asked anew each time).
    void CheckSelectedBath();
    void ShowBathSelected();
    void ShowBathNotSelected();
    void ShowSetpoint(double value);
    void ShowReadiness(int readiness);
    void ShowAlarm(const QString& field);
    // The stability indicator under the alarm, in the active language.
    void ShowStability();
    // The text stAlarm shows for an alarm field, in the active language.
    QString AlarmCaption(const QString& field) const;
    // The key filter of edSet: true when the character may be typed.
    static bool edSetKeyPress(QChar Key);
    void ChangeSetBtnClick();
    void ReadSetBtnClick();
    QMenu* devPopup() const { return DevPopup; }

    // ---- Recording (RecordControls.cpp) ----
    // A reading from the bath, shown (the record takes it from the link itself).
    void ShowReading(TSeries series, double value);
    void SampleAdded();
    void RecordBtnClick();
    void ClearBtnClick();
    // While the record follows a recorder's file the record is the file's:
    // no recording here, and the button that stops following shows.
    void ShowFollowing();
    void StopFollowBtnClick();

    // ---- Temperature programs (ProgramControls.cpp) ----
    // True while a program runs or is paused: it owns the setpoint.
    bool ProgramActive() const;
    // What a program that runs disables, and gives back once it ends.
    void ShowProgramState();
    // Run on the Program page with recording wanted: starts it as the Record button does.
    void StartRecordingForProgram();
    // At start: the program shown when the window last closed.
    void ShowLastProgram();
    // A running program is stopped only when the user says so; true when none
    // runs any longer.
    bool AskStopProgram(const QString& question);

    // ---- Record files and the journal's offers (RecordFileActions.cpp, TRecordFiles) ----
    // True when the record was written; false when the dialog was cancelled.
    // A failed write raises an EAppError with the file layer's message.
    bool SaveActionExecute();
    void OpenActionExecute();
    TRecordFiles& recordFiles() const { return *RecordFiles; }

    // ---- Plot series and value axis (ValueAxisControls.cpp) ----
    void TrackBarChange();
    void cbYAutoClick();
    void ChartClick();

    // ---- Time window and scrolling (TimeWindowControls.cpp) ----
    void FrameBtnClick();
    void FramePopupItemClick(QAction* Sender);
    void cbXAutoClick();
    void ScrollBarChange();

    // ---- Trace readout (TraceReadout.cpp) ----
    void CatchBtnClick();
    void BuildCatchPopup();
    void ClearCatch();
    void CatchPopupItemClick(QAction* Sender);
    void SeriesClick(TLineSeries* Sender, int ValueIndex, Qt::MouseButton Button);
    QMenu* catchPopup() const { return CatchPopup; }

    // ---- Print and clipboard copy (PrintCopy.cpp) ----
    void PrintActionExecute();
    void CopyActionExecute();
    // The printer of the Print action; it keeps the user's choices between
    // prints. A test may put a printer of its own in place.
    std::unique_ptr<QPrinter>& printer() { return Printer; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createComponents();
    // Saving, opening and the journal's offers; after the record and the form.
    void createRecordFiles();
    void connectHandlers();
    void connectLink();
    void connectRecord();
    // The runner and the Program page; after the link, the record and the
    // stability monitor exist.
    void createProgramPage(TStabilityMonitor& stability, const QString& lastProgramPath);
    // The alarm engine, its strip above the pages, the notifier and the
    // command; after the runner.
    void createAlarms();
    // The alarm list and events on the broker, and the broker's outages to the engine.
    void ConnectAlarmsToMqtt();
    // Copies caption, hint and picture of each action to its tool button. The
    // buttons are not bound to the actions, so that enabling an action never
    // re-enables a button the record state disabled.
    void syncToolButtons();
    void CreatePlotSeries();
    // The newest data kept in sight: the tracked series on the value axis,
    // the time window moving on.
    void FollowLatest();
    // The table and the plot of an emptied record, the time window and the
    // value axis back at their start.
    void ClearRecordView();
    // A record replaced by a file or a journal: its marks on the plot, the
    // axes and the trace menu start over from it.
    void ShowReplacedRecord(const TRecordMarks& marks);

    // The generated form: its controls are the window's own.
    std::unique_ptr<Ui::TMainFrm> ui;

    // ---- Seams ----
    Dialogs& Dlg;
    const QString IniFileName;
    const QString JournalFileName;

    // ---- What the window wires ----
    TBathLink* Link = nullptr;
    std::unique_ptr<TChartPoints> ChartPoints;
    TRecord* Record = nullptr;
    TStabilityMonitor* Stability = nullptr;
    TLangDispatcher LangDispatcher;
    TSettingsFrm* SettingsFrm = nullptr;
    TProgramRunner* Runner = nullptr;
    TProgramPage* ProgramPage = nullptr;
    // The record's lines of the bath, the program and the setpoints.
    TRecordNotes* Notes = nullptr;
    TMqttPublisher* Mqtt = nullptr;
    TWebState* Web = nullptr;
    TWebServer* WebServer = nullptr;
    // Why the web server does not serve, as told when it would not start.
    QString WebServerFailure;
    TAlarmEngine* Alarms = nullptr;
    TAlarmStrip* AlarmStripWidget = nullptr;
    TDesktopNotifier* Notifier = nullptr;
    TAlarmCommand* AlarmCmd = nullptr;
    // Saving, opening, the journal's failures and offers.
    TRecordFiles* RecordFiles = nullptr;
    // The text the "Bath state" panel got from the alarms last.
    QString AlarmPanelShown;
    // [Alarm] is written back at close only when the dialog changed it: a
    // value the file holds that could not be used stays as it is.
    bool AlarmSettingsChanged = false;
    const bool DesktopNotifications;
    // The publisher's text of the last outage, and why the broker could not be
    // reached as that text told it: the notice is made anew around the reason
    // in the language in use. Without a reason the text stays as it came.
    QString MqttUnreachableText;
    std::optional<QString> MqttUnreachableReason;
    // The settings whose password the start-up notice is about; none when it
    // found nothing to say.
    std::optional<TMqttSettings> MqttCredentials;
    // A setpoint write refused while a program runs, and whether the
    // program has told it already: the link's own box for the same refusal
    // is then left out.
    struct TProgramRefusal {
        int Status = 0;
        bool Told = false;
    };
    std::optional<TProgramRefusal> ProgramRefusal;
    TEventBoxes* Boxes = nullptr;

    // ---- Menus made in code (Qt Designer forms hold no free menus) ----
    QMenu* DevPopup = nullptr;
    QActionGroup* DevGroup = nullptr;
    QMenu* CatchPopup = nullptr;
    QActionGroup* CatchGroup = nullptr;
    std::unique_ptr<QPrinter> Printer;

    // ---- What the window shows ----
    PanelNotice ShownNotice = PanelNotice::None;
    QString ShownNoticeText;
    // The alarm field last shown; none while no bath is selected.
    std::optional<QString> LastAlarmField;
    bool English = true;

    // ---- The axes as the user moved them ----
    std::unique_ptr<TTimeWindow> TimeWindow;
    std::unique_ptr<TValueAxis> ValueAxis;
};

template <class Handler>
void TMainFrm::RunHandler(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

template <class Handler>
void TMainFrm::RunReportHandler(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        PostException(std::current_exception());
    }
}

// The window's placement at its first start (the settings file's replaces it).
namespace MainFormConst {
inline constexpr const char* const LangTags[2] = {" ENG", "  RUS"};
inline constexpr int kDesignWidth = 970;
inline constexpr int kDesignHeight = 629;
inline constexpr int kDesignLeft = 240;
inline constexpr int kDesignTop = 328;
} // namespace MainFormConst
