// What the window tells in boxes and in status panel 2: exceptions, the link's
// errors, and the notices that stand while their state lasts.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/Dialogs.h"
#include "app/EventBoxes.h"
#include "core/Errors.h"
#include "link/BathLink.h"
#include "link/LinkError.h"
#include "link/Request.h"

#include <QCoreApplication>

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
    case PanelNotice::WebServerFailed:
        return WebServerFailure;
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
    ui->StatusBar->setPanelText(kPanelNotices, ShownNoticeText);
}

void TMainFrm::ClearPanelNotice(PanelNotice notice)
{
    if (ShownNotice != notice)
        return;
    // Something else written there since (the trace readout) stays. Its text
    // as shown: a count in it may have changed since.
    if (ui->StatusBar->panelText(kPanelNotices) == ShownNoticeText)
        ui->StatusBar->setPanelText(kPanelNotices, QString());
    ShownNotice = PanelNotice::None;
}
