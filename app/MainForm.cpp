// The main window's construction, start-up, closing and frame handlers.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "alarm/AlarmEngine.h"
#include "alarm/AlarmSettings.h"

#include "app/ConsolePage.h"
#include "app/RecordFiles.h"
#include "app/ChartSettings.h"
#include "app/Dialogs.h"
#include "app/EventBoxes.h"
#include "app/Helper.h"
#include "app/KeyFilter.h"
#include "app/ProgramPage.h"
#include "app/SettingsForm.h"
#include "app/TimeWindow.h"
#include "app/ValueAxis.h"
#include "core/Astr.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/LanguageSettings.h"
#include "link/BathLink.h"
#include "link/Console.h"
#include "link/LinkSettings.h"
#include "plot/ChartPoints.h"
#include "program/ProgramRunner.h"
#include "program/RecordNotes.h"
#include "program/Stability.h"
#include "record/Record.h"
#include "record/RecordEvents.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>

TMainFrm::TMainFrm(const TMainFrmSeams& seams, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainFrm>()), Dlg(*seams.Dlg), IniFileName(seams.IniFileName),
      JournalFileName(seams.JournalFileName.isEmpty() ? DefaultJournalFileName() : seams.JournalFileName),
      DesktopNotifications(seams.DesktopNotifications)
{
    // Stage 1: the controls and components of the form. The object keeps the
    // name of the window instance: its placement lives in the section MainFrm.
    setObjectName(QStringLiteral("MainFrm"));
    ui->setupUi(this);
    // The design placement (the form file gives only the size); the settings
    // file's placement replaces it in FormCreate.
    resize(MainFormConst::kDesignWidth, MainFormConst::kDesignHeight);
    move(MainFormConst::kDesignLeft, MainFormConst::kDesignTop);
    // The bath link and the record. The link's first scan runs once the event
    // loop runs, after the window's start-up.
    Link = new TBathLink(*seams.Platform, this);
    Link->setObjectName(QStringLiteral("BathLink"));
    ChartPoints = std::make_unique<TChartPoints>(*ui->Chart);
    Record = new TRecord(*ChartPoints, JournalFileName, this);
    Record->setObjectName(QStringLiteral("Record"));
    // Follows the link from its first reading on; the label under the alarm shows it.
    Stability = new TStabilityMonitor(*Link, this);
    Stability->setObjectName(QStringLiteral("Stability"));
    connect(Stability, &TStabilityMonitor::changed, this, [this] { RunReportHandler([this] { ShowStability(); }); },
            Qt::DirectConnection);
    // Before anything that reports: the link's first errors come with its first scan.
    Boxes = new TEventBoxes(Dlg, this);
    Boxes->setObjectName(QStringLiteral("EventBoxes"));
    connect(Boxes, &TEventBoxes::heldBackChanged, this, [this](int count) {
        if (count > 0)
            ShowPanelNotice(PanelNotice::BoxesHeldBack);
        else
            ClearPanelNotice(PanelNotice::BoxesHeldBack);
    });
    createComponents();
    createRecordFiles();
    connectHandlers();
    connectLink();
    connectRecord();
    createProgramPage(*Stability, seams.LastProgramFileName);
    Notes = new TRecordNotes(*Link, *Record, Runner, this);
    createAlarms();

    // Stage 3.
    FormCreate();
    ShowLastProgram();
    // Said once: without the udev daemon, baths plugged in later may not be usable.
    if (Link->HotPlugWithoutUdev())
        ShowPanelNotice(PanelNotice::HotPlugOff);

    SettingsFrm = new TSettingsFrm(this);

    if (Record->ClaimJournal()) {
        // Asked once the event loop runs, after the window's own start-up, so
        // the question stands over the window.
        QMetaObject::invokeMethod(
            this, [this] { RunHandler([this] { RecordFiles->OfferJournalRestore(); }); }, Qt::QueuedConnection);
    }
}

TMainFrm::~TMainFrm()
{
    // The alarms follow the runner, the link and the record.
    delete Alarms;
    Alarms = nullptr;
    // The page, the runner and the notes hold on to the link and the record: they go first.
    delete Notes;
    Notes = nullptr;
    delete ProgramPage;
    ProgramPage = nullptr;
    delete Runner;
    Runner = nullptr;
    // End all device reading, and with it every signal to the window, before
    // the controls go.
    delete Link;
    Link = nullptr;
    delete Record;
    Record = nullptr;
}

TPlotChart* TMainFrm::chart() const
{
    return ui->Chart;
}

void TMainFrm::connectHandlers()
{
    auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, [this, handler](auto&&...) { RunHandler([&] { (this->*handler)(); }); });
    };

    connect(ui->OpenGraphBtn, &QToolButton::clicked, ui->OpenAction, &QAction::trigger);
    connect(ui->SaveGraphBtn, &QToolButton::clicked, ui->SaveAction, &QAction::trigger);
    connect(ui->PrintBtn, &QToolButton::clicked, ui->PrintAction, &QAction::trigger);
    connect(ui->CopyBtn, &QToolButton::clicked, ui->CopyAction, &QAction::trigger);
    connect(ui->OpenAction, &QAction::triggered, this, [this] { RunHandler([this] { OpenActionExecute(); }); });
    connect(ui->SaveAction, &QAction::triggered, this, [this] { RunHandler([this] { SaveActionExecute(); }); });
    on(ui->PrintAction, &QAction::triggered, &TMainFrm::PrintActionExecute);
    on(ui->CopyAction, &QAction::triggered, &TMainFrm::CopyActionExecute);

    on(ui->SettingsBtn, &QToolButton::clicked, &TMainFrm::SettingsBtnClick);
    on(ui->ChangeSetBtn, &QPushButton::clicked, &TMainFrm::ChangeSetBtnClick);
    on(ui->ReadSetBtn, &QPushButton::clicked, &TMainFrm::ReadSetBtnClick);
    on(ui->RecordBtn, &QToolButton::clicked, &TMainFrm::RecordBtnClick);
    on(ui->ClearBtn, &QToolButton::clicked, &TMainFrm::ClearBtnClick);
    on(ui->StopFollowBtn, &QToolButton::clicked, &TMainFrm::StopFollowBtnClick);
    on(ui->FrameBtn, &QToolButton::clicked, &TMainFrm::FrameBtnClick);
    on(ui->CatchBtn, &QToolButton::clicked, &TMainFrm::CatchBtnClick);
    on(ui->TrackBar, &QSlider::valueChanged, &TMainFrm::TrackBarChange);
    on(ui->cbYAuto, &QCheckBox::clicked, &TMainFrm::cbYAutoClick);
    on(ui->cbXAuto, &QCheckBox::clicked, &TMainFrm::cbXAutoClick);
    on(ui->ScrollBar, &QScrollBar::valueChanged, &TMainFrm::ScrollBarChange);
    on(ui->Tabs, &QTabWidget::currentChanged, &TMainFrm::TabsChange);
    on(ui->StatusBar, &TStatusBar::clicked, &TMainFrm::StatusBarClick);
    connect(ui->StatusBar, &TStatusBar::mouseDown, this, [this](Qt::MouseButton button, int x) {
        RunHandler([&] { StatusBarMouseDown(button, x); });
    });
    connect(ui->StatusBar, &TStatusBar::panelPressed, this, [this](int panel) {
        if (panel == kPanelLanguage)
            RunHandler([this] { SwitchLanguage(); });
    });
    connect(TimeWindow->frameGroup(), &QActionGroup::triggered, this,
            [this](QAction* item) { RunHandler([&] { FramePopupItemClick(item); }); });

    connect(ui->edConsole, &TConsolePage::entered, this,
            [this](const TConsoleEntry& entry) { RunHandler([&] { Link->RunConsoleEntry(entry); }); });
    ui->edSet->installEventFilter(this);
}

void TMainFrm::connectLink()
{
    // Direct connections: a report is handled while the read thread waits.
    // Nothing here waits for the user: a box opens after the link's handling
    // (Boxes), so polling, recording and a running program go on while it stands.
    const auto show = [this](auto signal, auto handler) {
        connect(Link, signal, this, [this, handler](auto&&... args) {
            RunReportHandler([&] { (this->*handler)(args...); });
        }, Qt::DirectConnection);
    };
    show(&TBathLink::readingTaken, &TMainFrm::ShowReading);
    // The record takes each reading straight from the link, recorded while recording.
    connect(Link, &TBathLink::readingTaken, Record, [this](TSeries series, double value) {
        RunReportHandler([&] { Record->TakeReading(series, value); });
    }, Qt::DirectConnection);
    show(&TBathLink::setpointRead, &TMainFrm::ShowSetpoint);
    show(&TBathLink::readinessRead, &TMainFrm::ShowReadiness);
    show(&TBathLink::alarmRead, &TMainFrm::ShowAlarm);
    connect(Link, &TBathLink::consoleReplied, this, [this](const QString& reply) {
        RunReportHandler([&] { ui->edConsole->ShowReply(reply); });
    }, Qt::DirectConnection);
    connect(Link, &TBathLink::consoleTimedOut, this, [this] { RunReportHandler([this] { ui->edConsole->TimedOut(); }); },
            Qt::DirectConnection);
    show(&TBathLink::errorRaised, &TMainFrm::ShowError);
    show(&TBathLink::bathsChanged, &TMainFrm::RebuildDevMenu);
    connect(Link, &TBathLink::exceptionRaised, this,
            [this](const QString& message) { Boxes->Post(TEventBoxes::Group::Exception, message); },
            Qt::DirectConnection);
    // Every answer of a bath that is off says so; while an alarm holds (the
    // bath-off one among them) the panel keeps naming the alarms instead.
    connect(Link, &TBathLink::bathOff, this, [this] {
        const QString alarms = Alarms ? AlarmPanelText() : QString();
        ui->StatusBar->setPanelText(kPanelBathState,
                                alarms.isEmpty() ? TLinkError::Of(TLinkErrorKind::BathOff).Text() : alarms);
    }, Qt::DirectConnection);
    connect(Link, &TBathLink::deviceDataError, this, [this] {
        ui->StatusBar->setPanelText(kPanelNotices, TLinkError::Of(TLinkErrorKind::DeviceDataError).Text());
    }, Qt::DirectConnection);
    connect(Link, &TBathLink::takesCommandsChanged, this, [this](bool takes) {
        if (takes)
            ClearPanelNotice(PanelNotice::NotTakingCommands);
        else
            ShowPanelNotice(PanelNotice::NotTakingCommands);
    }, Qt::DirectConnection);
    connect(Link, &TBathLink::selectionChanged, this, [this](const std::optional<TBathInfo>& selected) {
        RunReportHandler([&] {
            CheckSelectedBath();
            if (selected) {
                ShowBathSelected();
                RecordFiles->ChooseBathJournal(*selected);
                WatchJournalDisk();
            } else {
                ShowBathNotSelected();
            }
        });
    }, Qt::DirectConnection);
    // Another program may have taken or let go of a bath since the menu was built.
    connect(DevPopup, &QMenu::aboutToShow, this, [this] { RunHandler([this] { CheckSelectedBath(); }); });
}

void TMainFrm::connectRecord()
{
    connect(Record, &TRecord::linesAppended, ui->Memo, &TRecordView::linesAppended, Qt::DirectConnection);
    connect(Record, &TRecord::linesReset, ui->Memo, &TRecordView::linesReset, Qt::DirectConnection);
    connect(Record, &TRecord::sampleAdded, this, [this] { RunReportHandler([this] { SampleAdded(); }); },
            Qt::DirectConnection);
    connect(Record, &TRecord::newRecordStarted, this, [this] { RunReportHandler([this] { TimeWindow->ForNewRecord(); }); },
            Qt::DirectConnection);
    // A program's step starts and the alarms' changes are marked on the plot
    // as they are written; an emptied or replaced record takes its marks with it.
    connect(Record, &TRecord::eventLineAdded, ui->Chart, [this](TDateTime x, const QString& text) {
        if (const std::optional<int> step = StepStartNumber(text))
            ui->Chart->AddStepMark({x, *step});
        else if (const std::optional<TAlarmMarkKind> alarm = AlarmMarkKind(text))
            ui->Chart->AddAlarmMark({x, *alarm});
    }, Qt::DirectConnection);
    // Those of lines read on from a followed file, as they arrive.
    connect(Record, &TRecord::marksAppended, ui->Chart, [this](const TRecordMarks& marks) {
        for (const TStepMark& step : marks.steps)
            ui->Chart->AddStepMark(step);
        for (const TAlarmMark& alarm : marks.alarms)
            ui->Chart->AddAlarmMark(alarm);
    }, Qt::DirectConnection);
    connect(Record, &TRecord::linesReset, ui->Chart, &TPlotChart::ClearStepMarks, Qt::DirectConnection);
    connect(Record, &TRecord::linesReset, ui->Chart, &TPlotChart::ClearAlarmMarks, Qt::DirectConnection);
    // An opened or restored record: its marks, the axes and the trace menu start over from it.
    connect(Record, &TRecord::replaced, this, [this](const TRecordMarks& marks) {
        RunReportHandler([&] { ShowReplacedRecord(marks); });
    }, Qt::DirectConnection);
}

void TMainFrm::FormCreate()
{
    ShowBathNotSelected();
    ShowFollowing();
    LoadFormPlacement(*this, IniFileName);

    const TIniFile ini(IniFileName);

    English = TLanguageSettings::Read(ini).English;
    OnLangChange();

    const TLinkSettings link = TLinkSettings::Read(ini);
    Link->ApplyPollTime(link.PollTime);
    Stability->SetSettings(TStabilitySettings::Read(ini));
    ApplyAlarmSettingsFromFile(TAlarmSettings::Read(ini));
    WatchJournalDisk();
    Link->SetProductPattern(link.ProductPattern, link.PatternSource);
    StartMqtt(ini);
    ConnectAlarmsToMqtt();
    StartWebServer(ini);

    CreatePlotSeries();
    ui->Chart->setToolTip(IdsText(Ids::ChartHint));
    const TChartSettings chart = TChartSettings::Read(ini);
    ValueAxis->Init(chart);
    TimeWindow->Init(chart);

    ClearCatch();
    BuildCatchPopup();

    ui->edConsole->Init();
}

bool TMainFrm::FormCloseQuery()
{
    if (!AskStopProgram(tr("A program is running. Stop it and close?")))
        return false;
    if (!Record->IsModified())
        return true;
    if (!Dlg.askYesNo(this, IdsText(Ids::SaveChangesQuestion), Dialogs::Icon::Question))
        return true;
    try {
        SaveActionExecute(); // a cancelled dialog closes without saving
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
    return true;
}

void TMainFrm::FormClose()
{
    // First, so that a settings write that fails does not keep "offline" back.
    StopMqtt();
    SaveFormPlacement(*this, IniFileName);
    TIniFile ini(IniFileName);
    TLanguageSettings{.English = English}.Write(ini);
    TChartSettings{.MaxY = int32_t(ValueAxis->maxY() + 0.5), .RAxis = ui->TrackBar->value(),
                   .Frame = TimeWindow->frameIndex()}
        .Write(ini);
    TLinkSettings link;
    link.PollTime = Link->PollTime();
    link.Write(ini);
    Stability->Settings().Write(ini);
    if (AlarmSettingsChanged)
        Alarms->Settings().Write(ini);
    // Not being able to keep the last program does not hold the window open.
    if (ProgramPage)
        ProgramPage->KeepLastProgram();
}
