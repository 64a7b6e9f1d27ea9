// The main window's construction, start-up, closing and frame handlers.

#include "app/MainForm.h"

#include "alarm/AlarmEngine.h"
#include "alarm/AlarmSettings.h"

#include "app/ChartSettings.h"
#include "app/Dialogs.h"
#include "app/EventBoxes.h"
#include "app/Helper.h"
#include "app/KeyFilter.h"
#include "app/ProgramPage.h"
#include "app/SettingsForm.h"
#include "core/Astr.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/LanguageSettings.h"
#include "link/BathLink.h"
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

namespace {

QFont namedFont(const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

} // namespace

TMainFrm::TMainFrm(const TMainFrmSeams& seams, QWidget* parent)
    : QMainWindow(parent), Dlg(*seams.Dlg), IniFileName(seams.IniFileName),
      JournalFileName(seams.JournalFileName.isEmpty() ? DefaultJournalFileName() : seams.JournalFileName),
      DesktopNotifications(seams.DesktopNotifications)
{
    // Stage 1: the controls and components of the form. The object keeps the
    // name of the window instance: its placement lives in the section MainFrm.
    setObjectName(QStringLiteral("MainFrm"));
    setupUi(this);
    // The design placement (the form file gives only the size); the settings
    // file's placement replaces it in FormCreate.
    resize(MainFormConst::kDesignWidth, MainFormConst::kDesignHeight);
    move(MainFormConst::kDesignLeft, MainFormConst::kDesignTop);
    // The bath link and the record. The link's first scan runs once the event
    // loop runs, after the window's start-up.
    Link = new TBathLink(*seams.Platform, this);
    Link->setObjectName(QStringLiteral("BathLink"));
    ChartPoints = std::make_unique<TChartPoints>(*Chart);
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
            this, [this] { RunHandler([this] { OfferJournalRestore(); }); }, Qt::QueuedConnection);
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

void TMainFrm::createComponents()
{
    setWindowIcon(icon("quintara"));
    setFont(namedFont(QStringLiteral("Tahoma"), 12, false));

    DevPopup = new QMenu(this);
    DevPopup->setObjectName(QStringLiteral("DevPopup"));
    // A bath another program holds says which one in its hint.
    DevPopup->setToolTipsVisible(true);
    AdaptersBtn->setMenu(DevPopup);

    FramePopup = new QMenu(this);
    FramePopup->setObjectName(QStringLiteral("FramePopup"));
    FrameGroup = new QActionGroup(this);
    FrameGroup->setExclusive(true);
    for (QAction* item : {FramePopupItem, N151, N301, N11, N21}) {
        FrameGroup->addAction(item);
        FramePopup->addAction(item);
    }
    FramePopupItem->setChecked(true);

    CatchPopup = new QMenu(this);
    CatchPopup->setObjectName(QStringLiteral("CatchPopup"));

    // Tool bar: captions under 32 x 32 pictures.
    const std::pair<QToolButton*, const char*> toolButtons[] = {
        {OpenGraphBtn, "open"}, {SaveGraphBtn, "save"},         {PrintBtn, "print"},
        {CopyBtn, "copy"},      {SettingsBtn, "settings"},      {AdaptersBtn, "bath"}};
    for (const auto& [button, picture] : toolButtons) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setIcon(icon(picture));
    }
    OpenAction->setIcon(icon("open"));
    SaveAction->setIcon(icon("save"));
    PrintAction->setIcon(icon("print"));
    CopyAction->setIcon(icon("copy"));
    // The shortcuts work wherever the window has the focus, also while the
    // buttons are disabled during a recording.
    addActions({OpenAction, SaveAction, PrintAction, CopyAction});
    syncToolButtons();

    // Side buttons: captions under 24 x 24 pictures.
    const std::pair<QToolButton*, const char*> sideButtons[] = {
        {RecordBtn, "record"}, {ClearBtn, "clear"}, {CatchBtn, "trace"}, {FrameBtn, "frame"}};
    for (const auto& [button, picture] : sideButtons) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(24, 24));
        button->setIcon(icon(picture));
    }

    const QFont bigBold = namedFont(QStringLiteral("Tahoma"), 24, true);
    stTemp->setFont(bigBold);
    edSet->setFont(bigBold);
    stYScale->setFont(namedFont(QStringLiteral("Tahoma"), 12, true));
    Memo->setFont(namedFont(QStringLiteral("Courier New"), 13, true));
    Memo->setLines(&Record->RecordLines);
    edConsole->setFont(namedFont(QStringLiteral("Courier New"), 21, true));

    StatusBar->setPanelWidth(kPanelBath, 200);
    StatusBar->setPanelWidth(kPanelBathState, 350);
    StatusBar->setPanelWidth(kPanelLanguage, 50);
    StatusBar->setPanelPressable(kPanelLanguage, true); // the language tag
}

void TMainFrm::syncToolButtons()
{
    const std::pair<QToolButton*, QAction*> bound[] = {
        {OpenGraphBtn, OpenAction}, {SaveGraphBtn, SaveAction}, {PrintBtn, PrintAction}, {CopyBtn, CopyAction}};
    for (const auto& [button, action] : bound) {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
    }
}

void TMainFrm::connectHandlers()
{
    auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, [this, handler](auto&&...) { RunHandler([&] { (this->*handler)(); }); });
    };

    connect(OpenGraphBtn, &QToolButton::clicked, OpenAction, &QAction::trigger);
    connect(SaveGraphBtn, &QToolButton::clicked, SaveAction, &QAction::trigger);
    connect(PrintBtn, &QToolButton::clicked, PrintAction, &QAction::trigger);
    connect(CopyBtn, &QToolButton::clicked, CopyAction, &QAction::trigger);
    connect(OpenAction, &QAction::triggered, this, [this] { RunHandler([this] { OpenActionExecute(); }); });
    connect(SaveAction, &QAction::triggered, this, [this] { RunHandler([this] { SaveActionExecute(); }); });
    on(PrintAction, &QAction::triggered, &TMainFrm::PrintActionExecute);
    on(CopyAction, &QAction::triggered, &TMainFrm::CopyActionExecute);

    on(SettingsBtn, &QToolButton::clicked, &TMainFrm::SettingsBtnClick);
    on(ChangeSetBtn, &QPushButton::clicked, &TMainFrm::ChangeSetBtnClick);
    on(ReadSetBtn, &QPushButton::clicked, &TMainFrm::ReadSetBtnClick);
    on(RecordBtn, &QToolButton::clicked, &TMainFrm::RecordBtnClick);
    on(ClearBtn, &QToolButton::clicked, &TMainFrm::ClearBtnClick);
    on(FrameBtn, &QToolButton::clicked, &TMainFrm::FrameBtnClick);
    on(CatchBtn, &QToolButton::clicked, &TMainFrm::CatchBtnClick);
    on(TrackBar, &QSlider::valueChanged, &TMainFrm::TrackBarChange);
    on(cbYAuto, &QCheckBox::clicked, &TMainFrm::cbYAutoClick);
    on(cbXAuto, &QCheckBox::clicked, &TMainFrm::cbXAutoClick);
    on(ScrollBar, &QScrollBar::valueChanged, &TMainFrm::ScrollBarChange);
    on(Tabs, &QTabWidget::currentChanged, &TMainFrm::TabsChange);
    on(StatusBar, &TStatusBar::clicked, &TMainFrm::StatusBarClick);
    connect(StatusBar, &TStatusBar::mouseDown, this, [this](Qt::MouseButton button, int x) {
        RunHandler([&] { StatusBarMouseDown(button, x); });
    });
    connect(StatusBar, &TStatusBar::panelPressed, this, [this](int panel) {
        if (panel == kPanelLanguage)
            RunHandler([this] { SwitchLanguage(); });
    });
    connect(FrameGroup, &QActionGroup::triggered, this,
            [this](QAction* item) { RunHandler([&] { FramePopupItemClick(item); }); });

    edConsole->installEventFilter(this);
    edSet->installEventFilter(this);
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
    show(&TBathLink::readingTaken, &TMainFrm::TakeReading);
    show(&TBathLink::setpointRead, &TMainFrm::ShowSetpoint);
    show(&TBathLink::readinessRead, &TMainFrm::ShowReadiness);
    show(&TBathLink::alarmRead, &TMainFrm::ShowAlarm);
    show(&TBathLink::consoleReplied, &TMainFrm::ShowConsoleReply);
    show(&TBathLink::consoleTimedOut, &TMainFrm::ConsoleTimedOut);
    show(&TBathLink::errorRaised, &TMainFrm::ShowError);
    show(&TBathLink::bathsChanged, &TMainFrm::RebuildDevMenu);
    connect(Link, &TBathLink::exceptionRaised, this,
            [this](const QString& message) { Boxes->Post(TEventBoxes::Group::Exception, message); },
            Qt::DirectConnection);
    // Every answer of a bath that is off says so; while an alarm holds (the
    // bath-off one among them) the panel keeps naming the alarms instead.
    connect(Link, &TBathLink::bathOff, this, [this] {
        const QString alarms = Alarms ? AlarmPanelText() : QString();
        StatusBar->setPanelText(kPanelBathState,
                                alarms.isEmpty() ? TLinkError::Of(TLinkErrorKind::BathOff).Text() : alarms);
    }, Qt::DirectConnection);
    connect(Link, &TBathLink::deviceDataError, this, [this] {
        StatusBar->setPanelText(kPanelNotices, TLinkError::Of(TLinkErrorKind::DeviceDataError).Text());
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
                ChooseBathJournal(*selected);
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
    connect(Record, &TRecord::linesAppended, Memo, &TRecordView::linesAppended, Qt::DirectConnection);
    connect(Record, &TRecord::linesReset, Memo, &TRecordView::linesReset, Qt::DirectConnection);
    connect(Record, &TRecord::sampleAdded, this, [this] { RunReportHandler([this] { SampleAdded(); }); },
            Qt::DirectConnection);
    connect(Record, &TRecord::newRecordStarted, this, [this] { RunReportHandler([this] { WindowForNewRecord(); }); },
            Qt::DirectConnection);
    connect(Record, &TRecord::journalFailed, this, &TMainFrm::ReportJournalFailure, Qt::DirectConnection);
    connect(Record, &TRecord::journalResumed, this, &TMainFrm::ClearJournalFailure, Qt::DirectConnection);
    // A program's step starts and the alarms' changes are marked on the plot
    // as they are written; an emptied or replaced record takes its marks with it.
    connect(Record, &TRecord::eventLineAdded, Chart, [this](TDateTime x, const QString& text) {
        if (const std::optional<int> step = StepStartNumber(text))
            Chart->AddStepMark({x, *step});
        else if (const std::optional<TAlarmMarkKind> alarm = AlarmMarkKind(text))
            Chart->AddAlarmMark({x, *alarm});
    }, Qt::DirectConnection);
    connect(Record, &TRecord::linesReset, Chart, &TPlotChart::ClearStepMarks, Qt::DirectConnection);
    connect(Record, &TRecord::linesReset, Chart, &TPlotChart::ClearAlarmMarks, Qt::DirectConnection);
}

void TMainFrm::FormCreate()
{
    ShowBathNotSelected();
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

    CreatePlotSeries();
    Chart->setToolTip(IdsText(Ids::ChartHint));
    const TChartSettings chart = TChartSettings::Read(ini);
    InitValueAxis(chart);
    InitTimeWindow(chart);
    ScrollPos = ScrollBar->value();

    ClearCatch();
    BuildCatchPopup();

    InitConsole();
}

bool TMainFrm::FormCloseQuery()
{
    if (!AskStopProgram(tr("A program is running. Stop it and close?")))
        return false;
    if (!Record->Modified)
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
    TChartSettings{.MaxY = int32_t(MaxY + 0.5), .RAxis = TrackBar->value(), .Frame = FrameIndex}.Write(ini);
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

void TMainFrm::FormResize()
{
    const int rest = StatusBar->width() - 600;
    StatusBar->setPanelWidth(kPanelNotices, rest > 0 ? rest : 5);
}

void TMainFrm::TabsChange()
{
    const bool plotPage = Tabs->currentWidget() == GraphTab;
    CopyAction->setShortcut(plotPage ? QKeySequence(Qt::CTRL | Qt::Key_C) : QKeySequence());
    if (Tabs->currentWidget() == ConsoleTab)
        edConsole->setFocus();
}

void TMainFrm::TabsChanging(bool& AllowChange)
{
    AllowChange = true;
}

void TMainFrm::ShowException(std::exception_ptr error)
{
    Dlg.showException(this, ExceptionMessage(error));
}

void TMainFrm::PostException(std::exception_ptr error)
{
    Boxes->Post(TEventBoxes::Group::Exception, ExceptionMessage(error));
}

void TMainFrm::ShowError(const TLinkError& error)
{
    // A write the program made and the bath refused: the program's box has
    // named the step and the cause already.
    const bool toldByProgram = ProgramRefusal && ProgramRefusal->Told && error.Kind == TLinkErrorKind::StatusError &&
                               error.Request == kWriteSetpoint && error.Status == ProgramRefusal->Status;
    ProgramRefusal.reset();
    if (toldByProgram)
        return;
    Boxes->Post(TEventBoxes::Group::Link, error.Text());
}

QString TMainFrm::PanelNoticeText(PanelNotice notice) const
{
    switch (notice) {
    case PanelNotice::HotPlugOff:
        return QCoreApplication::translate("Selection", "Hot-plug is off: no udev daemon");
    case PanelNotice::NotTakingCommands:
        return TLinkError::Of(TLinkErrorKind::NotTakingCommands).Text();
    case PanelNotice::BoxesHeldBack:
        return tr("More errors while the box is open: %1").arg(Boxes->HeldBack());
    case PanelNotice::MqttUnreachable:
        return MqttUnreachableNotice();
    case PanelNotice::MqttCredentials:
        return MqttCredentials ? MqttCredentialNotices(*MqttCredentials, IniFileName).join(u' ') : QString();
    case PanelNotice::None:
        break;
    }
    return QString();
}

void TMainFrm::ShowPanelNotice(PanelNotice notice)
{
    ShownNotice = notice;
    ShownNoticeText = PanelNoticeText(notice);
    StatusBar->setPanelText(kPanelNotices, ShownNoticeText);
}

void TMainFrm::ClearPanelNotice(PanelNotice notice)
{
    if (ShownNotice != notice)
        return;
    // Something else written there since (the trace readout) stays. Its text
    // as shown: a count in it may have changed since.
    if (StatusBar->panelText(kPanelNotices) == ShownNoticeText)
        StatusBar->setPanelText(kPanelNotices, QString());
    ShownNotice = PanelNotice::None;
}

void TMainFrm::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // The user has decided about the record: a journal is left behind only by
    // a run that did not end normally. Readings handed over while the window
    // goes away start none.
    Record->Journal.retire();
    // A failed settings write is shown; the window closes all the same.
    RunHandler([this] { FormClose(); });
    event->accept();
}

void TMainFrm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    RunHandler([this] { FormResize(); });
}

void TMainFrm::changeEvent(QEvent* event)
{
    // The language switch retranslates the window itself, at once; the posted
    // LanguageChange that Qt sends afterwards would overwrite its later steps.
    if (event->type() == QEvent::LanguageChange)
        return;
    QMainWindow::changeEvent(event);
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == edConsole) {
            bool cancel = false;
            RunHandler([&] { cancel = edConsoleKeyDown(key); });
            return cancel;
        }
        QChar typed;
        if (watched == edSet && TypedCharacter(*key, typed) && !edSetKeyPress(typed))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
