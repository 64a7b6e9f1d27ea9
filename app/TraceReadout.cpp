// The tracked series and the click readout.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/ValueAxis.h"
#include "core/Astr.h"
#include "plot/PlotChart.h"
#include "record/Record.h"
#include "record/RecordTime.h"

#include <QActionGroup>
#include <QCursor>
#include <QMenu>

void TMainFrm::CatchBtnClick()
{
    // The menu that BuildCatchPopup fills opens at the mouse pointer, not at the button.
    CatchPopup->popup(QCursor::pos());
}

void TMainFrm::BuildCatchPopup()
{
    CatchPopup->clear(); // deletes the old items, which leave the group
    // The group is made once and outlives every rebuild, and because it is exclusive, checking one
    // item unchecks the one checked before.
    if (!CatchGroup) {
        CatchGroup = new QActionGroup(this);
        CatchGroup->setExclusive(true);
    }
    auto addItem = [this](const QString& caption, int tag) {
        QAction* item = CatchPopup->addAction(caption);
        item->setCheckable(true);
        item->setData(tag);
        CatchGroup->addAction(item);
        // The item is captured by pointer; when clear() deletes it, Qt drops this connection with
        // it.
        connect(item, &QAction::triggered, this, [this, item] { RunHandler([&] { CatchPopupItemClick(item); }); });
        return item;
    };
    // Tag 0 means no tracked series; a tracked series found below takes the check from it.
    addItem(IdsText(Ids::TraceNone), 0)->setChecked(true);
    for (int i = 0; i < ui->Chart->SeriesCount(); ++i) {
        // Only the first three series have titles, so a fourth series, or one with an empty title,
        // shows the no-title text.
        QString caption = i < 3 ? IdsText(Ids::SeriesTitle1, i) : QString();
        if (caption.isEmpty())
            caption = IdsText(Ids::TraceNoTitle);
        // Tag i + 1 follows the axis's encoding, so series index 1 gets tag 2.
        QAction* item = addItem(caption, i + 1);
        if (i + 1 == ValueAxis->catchSeries()) {
            item->setChecked(true);
            ui->CatchPnl->setText(caption);
        }
    }
}

void TMainFrm::ClearCatch()
{
    ValueAxis->Track(0);
    ui->CatchPnl->setText(IdsText(Ids::TraceNone));
}

void TMainFrm::CatchPopupItemClick(QAction* Sender)
{
    Sender->setChecked(true);
    ValueAxis->Track(Sender->data().toInt());
    // A tag of 0 leaves nothing tracked, so the panel says none and nothing is followed.
    if (ValueAxis->catchSeries() > 0) {
        ui->CatchPnl->setText(Sender->text());
        FollowLatest();
    } else {
        ui->CatchPnl->setText(IdsText(Ids::TraceNone));
    }
}

void TMainFrm::SeriesClick(TLineSeries* Sender, int ValueIndex, Qt::MouseButton Button)
{
    QString text;
    // Any other button, a null sender or an out-of-range index leaves text empty, which clears the
    // notices panel.
    if (Button == Qt::LeftButton && Sender && ValueIndex >= 0 && ValueIndex < Sender->Count()) {
        text = QStringLiteral("X = ")
               + FormatRecordTime(Sender->XValue(ValueIndex), Record->RecordOrigin(), kReadoutTimePattern,
                                  Record->DisplayFormat().TimeSeparator)
               + QStringLiteral(", Y = ") + FormatGeneral8(Sender->YValue(ValueIndex), Record->DisplayFormat());
    }
    ui->StatusBar->setPanelText(kPanelNotices, text);
}
