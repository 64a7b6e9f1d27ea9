// The window's looks as the form cannot give them: pictures, fonts, the menus
// made in code, the panels of the status bar.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/ConsolePage.h"
#include "app/TimeWindow.h"
#include "app/ValueAxis.h"
#include "link/BathLink.h"
#include "record/Record.h"

#include <QMenu>

namespace {

// Sizes are set in pixels rather than points, so the text keeps its pixel size whatever the
// screen's resolution.
QFont namedFont(const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Pictures come from the Qt resource system as SVG files; for example icon("open") loads
// ":/icons/open.svg".
QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

} // namespace

// Reads ui, Record and Link, so all three must exist before it runs. It builds the popup menus and
// the time and value axes over the chart, and gives widgets the pictures and fonts the form does
// not hold.
void TMainFrm::createComponents()
{
    setWindowIcon(icon("quintara"));
    setFont(namedFont(QStringLiteral("Tahoma"), 12, false));

    // Parented to the window, so Qt deletes the menu with it.
    DevPopup = new QMenu(this);
    DevPopup->setObjectName(QStringLiteral("DevPopup"));
    // A bath another program holds says which one in its hint.
    DevPopup->setToolTipsVisible(true);
    ui->AdaptersBtn->setMenu(DevPopup);

    // Takes the chart, the record, the scroll bar, the X auto check box and the frame menu items,
    // plus the window itself.
    TimeWindow = std::make_unique<TTimeWindow>(
        *ui->Chart, *Record,
        TTimeWindow::TControls{ui->ScrollBar, ui->cbXAuto, {ui->FramePopupItem, ui->N151, ui->N301, ui->N11, ui->N21}},
        *this);
    // Drives the track bar, the scale label and the Y auto check box, and is handed FollowLatest
    // as its callback.
    ValueAxis = std::make_unique<TValueAxis>(*ui->Chart, TValueAxis::TControls{ui->TrackBar, ui->stYScale, ui->cbYAuto},
                                             [this] { FollowLatest(); });

    CatchPopup = new QMenu(this);
    CatchPopup->setObjectName(QStringLiteral("CatchPopup"));

    // Tool bar: captions under 32 x 32 pictures.
    const std::pair<QToolButton*, const char*> toolButtons[] = {
        {ui->OpenGraphBtn, "open"}, {ui->SaveGraphBtn, "save"},         {ui->PrintBtn, "print"},
        {ui->CopyBtn, "copy"},      {ui->SettingsBtn, "settings"},      {ui->AdaptersBtn, "bath"},
        {ui->StopFollowBtn, "stop"}};
    for (const auto& [button, picture] : toolButtons) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setIcon(icon(picture));
    }
    ui->OpenAction->setIcon(icon("open"));
    ui->SaveAction->setIcon(icon("save"));
    ui->PrintAction->setIcon(icon("print"));
    ui->CopyAction->setIcon(icon("copy"));
    // The shortcuts work wherever the window has the focus, also while the
    // buttons are disabled during a recording.
    addActions({ui->OpenAction, ui->SaveAction, ui->PrintAction, ui->CopyAction});
    // Comes after the actions have their pictures and texts, since the buttons take their captions
    // and hints from them.
    syncToolButtons();

    // Side buttons: captions under 24 x 24 pictures.
    const std::pair<QToolButton*, const char*> sideButtons[] = {
        {ui->RecordBtn, "record"}, {ui->ClearBtn, "clear"}, {ui->CatchBtn, "trace"}, {ui->FrameBtn, "frame"}};
    for (const auto& [button, picture] : sideButtons) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(24, 24));
        button->setIcon(icon(picture));
    }

    const QFont bigBold = namedFont(QStringLiteral("Tahoma"), 24, true);
    ui->stTemp->setFont(bigBold);
    ui->edSet->setFont(bigBold);
    ui->stYScale->setFont(namedFont(QStringLiteral("Tahoma"), 12, true));
    ui->Memo->setFont(namedFont(QStringLiteral("Courier New"), 13, true));
    // The memo and the console get addresses of the record's lines and the link's history, not
    // values.
    ui->Memo->setLines(&Record->Lines());
    ui->edConsole->setFont(namedFont(QStringLiteral("Courier New"), 21, true));
    ui->edConsole->SetHistory(&Link->ConsoleHistory());

    // The fixed panels add up to 600 pixels (200 + 350 + 50). FormResize gives the notices panel
    // the status bar's width less those 600, so at 1000 pixels it gets 400, and below 600 it gets
    // 5.
    ui->StatusBar->setPanelWidth(kPanelBath, 200);
    ui->StatusBar->setPanelWidth(kPanelBathState, 350);
    ui->StatusBar->setPanelWidth(kPanelLanguage, 50);
    ui->StatusBar->setPanelPressable(kPanelLanguage, true); // the language tag
}

// The buttons are not bound to the actions: they show the actions' texts and hints only as of the
// last call here.
void TMainFrm::syncToolButtons()
{
    const std::pair<QToolButton*, QAction*> bound[] = {
        {ui->OpenGraphBtn, ui->OpenAction}, {ui->SaveGraphBtn, ui->SaveAction}, {ui->PrintBtn, ui->PrintAction}, {ui->CopyBtn, ui->CopyAction}};
    for (const auto& [button, action] : bound) {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
    }
}
