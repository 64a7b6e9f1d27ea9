// The window's side of the bath link: the "Bath" menu, the bath's state in the
// status bar, the readings panel and the setpoint field.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/Dialogs.h"
#include "app/SettingsForm.h"
#include "core/Astr.h"
#include "link/BathLink.h"
#include "program/Stability.h"
#include "record/Record.h"

#include <QActionGroup>
#include <QMenu>

#include <algorithm>
#include <iterator>

namespace {

const QColor kNotReady(255, 0, 0);
const QColor kReady(0, 128, 0);
const QColor kUndetermined(0, 0, 0);

} // namespace

void TMainFrm::RebuildDevMenu()
{
    DevPopup->clear();
    delete DevGroup;
    DevGroup = new QActionGroup(DevPopup);
    DevGroup->setExclusive(true);
    int index = 0;
    const std::optional<TBathInfo> selected = Link->Selected();
    for (const TBathInfo& bath : Link->Baths()) {
        QAction* item = DevPopup->addAction(bath.Caption());
        item->setCheckable(true);
        item->setChecked(SameBath(bath, selected));
        item->setData(index++);
        DevGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { RunHandler([&] { DevPopupItemClick(item); }); });
    }
    CheckSelectedBath();
}

void TMainFrm::CheckSelectedBath()
{
    // The items stand in the order of the link's list.
    int index = 0;
    const std::optional<TBathInfo> selected = Link->Selected();
    for (const TBathInfo& bath : Link->Baths()) {
        if (index < DevPopup->actions().size()) {
            QAction* item = DevPopup->actions().at(index);
            item->setChecked(SameBath(bath, selected));
            const std::optional<qint64> holder = bath.Holder;
            // 0: held by a process out of this system's sight.
            const QString hint = !holder         ? QString()
                                 : *holder > 0 ? tr("In use by process %1").arg(*holder)
                                               : tr("In use by another process");
            item->setEnabled(!holder);
            item->setToolTip(hint.isEmpty() ? item->text() : hint);
            item->setStatusTip(hint);
        }
        ++index;
    }
}

void TMainFrm::DevPopupItemClick(QObject* Sender)
{
    auto* item = qobject_cast<QAction*>(Sender);
    if (!item)
        return;
    int index = item->data().toInt();
    const auto bathAt = [this](int at) -> std::optional<TBathInfo> {
        std::vector<TBathInfo> baths = Link->Baths();
        if (at < 0 || size_t(at) >= baths.size())
            return std::nullopt;
        return std::move(baths[size_t(at)]);
    };
    const std::optional<TBathInfo> chosen = bathAt(index);
    if (chosen && !SameBath(chosen, Link->Selected()) && chosen->Holder) {
        // Taken by another program since the menu opened: the link refuses it
        // and says by whom; nothing else is asked or stopped for it.
        Link->SelectBath(index);
        CheckSelectedBath();
        return;
    }
    if (ProgramActive() && !SameBath(chosen, Link->Selected())) {
        if (!AskStopProgram(tr("A program is running. Stop it and choose another bath?"))) {
            CheckSelectedBath();
            return;
        }
        // The list may have changed while the question stood.
        const std::vector<TBathInfo> baths = Link->Baths();
        const auto found = std::find_if(baths.begin(), baths.end(),
                                        [&chosen](const TBathInfo& bath) { return SameBath(bath, chosen); });
        if (!chosen || found == baths.end()) {
            CheckSelectedBath();
            return;
        }
        index = int(std::distance(baths.begin(), found));
    }
    item->setChecked(true);
    Link->SelectBath(index);
    // Refused (another program took it meanwhile): the check goes back.
    CheckSelectedBath();
}

void TMainFrm::ShowBathSelected()
{
    ui->StatusBar->setPanelText(kPanelBath, IdsText(Ids::BathPrefix) + Link->Selected()->Caption());
    ui->StatusBar->setPanelText(kPanelBathState, QString());
    ShowFollowing();
    ui->edConsole->Enable(true);
}

void TMainFrm::ShowBathNotSelected()
{
    ui->StatusBar->setPanelText(kPanelBath, IdsText(Ids::BathNotSelected));
    ui->StatusBar->setPanelText(kPanelBathState, QString());
    if (Record->IsRecording())
        RecordBtnClick();
    ui->RecordBtn->setEnabled(false);
    ui->edConsole->Enable(false);
    ui->stTemp->clear();
    ui->edSet->clear();
    ui->stAlarm->clear();
    LastAlarmField.reset();
}

void TMainFrm::ShowSetpoint(double value)
{
    ui->edSet->setText(FormatFixed2(value, Record->DisplayFormat()));
}

void TMainFrm::ShowReadiness(int readiness)
{
    const QColor colour = readiness == 0 ? kNotReady : readiness == 1 ? kReady : kUndetermined;
    QPalette palette = ui->stTemp->palette();
    if (palette.color(QPalette::Text) == colour)
        return;
    palette.setColor(QPalette::Text, colour);
    ui->stTemp->setPalette(palette);
}

void TMainFrm::ShowAlarm(const QString& field)
{
    LastAlarmField = field;
    ui->stAlarm->setText(AlarmCaption(field));
}

QString TMainFrm::AlarmCaption(const QString& field) const
{
    // One character per cause, the last one for the first cause; the cause
    // nearest the end wins.
    constexpr qsizetype kCauses = 6;
    const qsizetype examined = std::min(field.size(), kCauses);
    for (qsizetype distance = 0; distance < examined; ++distance) {
        if (field.at(field.size() - 1 - distance) == u'1')
            return IdsText(Ids::AlarmCause1, int(distance));
    }
    return IdsText(Ids::NoAlarm);
}

void TMainFrm::ShowStability()
{
    // Empty while no bath is selected: the monitor then has nothing to tell.
    ui->stStable->setText(StabilityText(Stability->State()));
}

bool TMainFrm::edSetKeyPress(QChar Key)
{
    const char16_t c = Key.unicode();
    // Backspace, and Ctrl+C, Ctrl+V, Ctrl+X so the clipboard keeps working.
    return (c >= u'0' && c <= u'9') || c == u',' || c == u'.' || c == u'-' || c == 8 || c == 3 || c == 22 ||
           c == 24;
}

void TMainFrm::ChangeSetBtnClick()
{
    Link->WriteSetpoint(ui->edSet->text());
}

void TMainFrm::ReadSetBtnClick()
{
    Link->ReadSetpoint();
}
