// The window's side of temperature programs: the Program page in its tab, what
// a program that runs disables, and the questions before one is stopped.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/Dialogs.h"
#include "app/EventBoxes.h"
#include "app/ProgramPage.h"
#include "link/BathLink.h"
#include "program/ProgramFile.h"
#include "program/ProgramRunner.h"
#include "record/Record.h"

void TMainFrm::createProgramPage(TStabilityMonitor& stability, const QString& lastProgramPath)
{
    // Connected before the runner is made, so that a refusal is noted here
    // before the runner tells it.
    connect(Link, &TBathLink::setpointWritten, this, [this](int status) {
        if (ProgramActive() && status != 0 && status != 6)
            ProgramRefusal = TProgramRefusal{status, false};
        else
            ProgramRefusal.reset();
    }, Qt::DirectConnection);

    Runner = new TProgramRunner(*Link, *Record, stability, this);
    Runner->setObjectName(QStringLiteral("ProgramRunner"));
    connect(Runner, &TProgramRunner::stateChanged, this,
            [this] { RunReportHandler([this] { ShowProgramState(); }); }, Qt::DirectConnection);
    // Told mostly inside the link's handler: the box opens once that has
    // returned, and the program goes on (or stays paused) while it stands.
    connect(Runner, &TProgramRunner::faultRaised, this, [this](const QString& message) {
        if (ProgramRefusal)
            ProgramRefusal->Told = true;
        Boxes->Post(TEventBoxes::Group::Program, message);
    }, Qt::DirectConnection);

    ProgramPage = new TProgramPage(*Runner, Record->DisplayFormat(), Dlg,
                                   lastProgramPath.isEmpty() ? DefaultLastProgramFileName() : lastProgramPath,
                                   ui->ProgramTab);
    ui->programLayout->addWidget(ProgramPage);
    connect(ProgramPage, &TProgramPage::recordingWanted, this,
            [this] { RunHandler([this] { StartRecordingForProgram(); }); }, Qt::DirectConnection);
}

void TMainFrm::ShowLastProgram()
{
    // Nothing stops the start for it: the page stays empty, and panel 2 says why.
    const QString problem = ProgramPage->RestoreLastProgram();
    if (!problem.isEmpty())
        ui->StatusBar->setPanelText(kPanelNotices, problem);
}

bool TMainFrm::ProgramActive() const
{
    return Runner && Runner->Active();
}

void TMainFrm::ShowProgramState()
{
    const bool active = ProgramActive();
    // The program owns the setpoint.
    ui->ChangeSetBtn->setEnabled(!active);
    ui->ReadSetBtn->setEnabled(!active);
    ui->edSet->setEnabled(!active);
    // The record it writes into stays: no Clear, no Open (nor Ctrl+O). A
    // recording disables the Open button as well.
    ui->ClearBtn->setEnabled(!active);
    ui->OpenAction->setEnabled(!active);
    ui->OpenGraphBtn->setEnabled(!active && !Record->IsRecording());
}

void TMainFrm::StartRecordingForProgram()
{
    if (!Record->IsRecording() && Link->Selected() && ui->RecordBtn->isEnabled())
        RecordBtnClick();
}

bool TMainFrm::AskStopProgram(const QString& question)
{
    if (!ProgramActive())
        return true;
    if (!Dlg.askYesNo(this, question, Dialogs::Icon::Question))
        return false;
    // The box may have run while the program ended by itself.
    if (ProgramActive())
        Runner->Stop();
    return true;
}
