// The window's own events: closing, resizing, the pages, keys in its fields.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/ConsolePage.h"
#include "app/KeyFilter.h"
#include "record/Record.h"

#include <QCloseEvent>
#include <QKeyEvent>

void TMainFrm::FormResize()
{
    const int rest = ui->StatusBar->width() - 600;
    ui->StatusBar->setPanelWidth(kPanelNotices, rest > 0 ? rest : 5);
}

void TMainFrm::TabsChange()
{
    const bool plotPage = ui->Tabs->currentWidget() == ui->GraphTab;
    ui->CopyAction->setShortcut(plotPage ? QKeySequence(Qt::CTRL | Qt::Key_C) : QKeySequence());
    if (ui->Tabs->currentWidget() == ui->ConsoleTab)
        ui->edConsole->setFocus();
}

void TMainFrm::TabsChanging(bool& AllowChange)
{
    AllowChange = true;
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
    Record->RetireJournal();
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
        QChar typed;
        if (watched == ui->edSet && TypedCharacter(*key, typed) && !edSetKeyPress(typed))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
