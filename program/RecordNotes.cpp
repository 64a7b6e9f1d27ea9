#include "program/RecordNotes.h"

#include "link/BathLink.h"
#include "record/Record.h"

#include <cmath>

TRecordNotes::TRecordNotes(TBathLink& link, TRecord& record, const TProgramRunner* runner, QObject* parent)
    : QObject(parent), link_(link), record_(record), runner_(runner)
{
    BathSelected(link_.Selected());
    // Direct: the lines go in while the link hands over the answer, in its order.
    connect(&link_, &TBathLink::selectionChanged, this,
            [this](const std::optional<TBathInfo>& selected) { BathSelected(selected); },
            Qt::DirectConnection);
    connect(&link_, &TBathLink::setpointAccepted, this, &TRecordNotes::SetpointAccepted, Qt::DirectConnection);
    connect(&record_, &TRecord::startMarkerAdded, this, &TRecordNotes::MarkerAdded, Qt::DirectConnection);
    if (runner_) {
        runnerState_ = runner_->state();
        connect(runner_, &TProgramRunner::stateChanged, this, &TRecordNotes::RunnerStateChanged,
                Qt::DirectConnection);
    }
}

bool TRecordNotes::RampsThrough(double value) const
{
    if (!runner_ || !runner_->Active() || runner_->StepIndex() < 0)
        return false;
    const TProgramStep& step = runner_->program().Steps.at(size_t(runner_->StepIndex()));
    // Setpoints are written to 0.01 °C.
    return step.RampRate.has_value() && std::fabs(value - step.Target) >= 0.005;
}

void TRecordNotes::BathSelected(const std::optional<TBathInfo>& selected)
{
    const std::optional<TRecordedBath> before = bath_;
    bath_.reset();
    if (selected)
        bath_ = TRecordedBath{selected->Serial, selected->Product, selected->Adapter};
    // The rows that follow come from another bath: the record says which.
    if (before && bath_ && *before != *bath_ && record_.IsRecording())
        AddBathLine();
}

void TRecordNotes::MarkerAdded()
{
    AddBathLine();
    if (runner_ && runner_->Active())
        AddProgramLine();
}

void TRecordNotes::RunnerStateChanged(TProgramRunner::State state)
{
    const TProgramRunner::State before = runnerState_;
    runnerState_ = state;
    // A resume goes on with the program the record has named.
    if (state == TProgramRunner::State::Running && before != TProgramRunner::State::Paused)
        AddProgramLine();
}

void TRecordNotes::SetpointAccepted(double value, RequestKind kind)
{
    // A console command is the user's, whatever the program does.
    if (kind == kWriteSetpoint && RampsThrough(value))
        return;
    record_.AddEventLine(SetpointEventText(record_.EventLanguage(), value, record_.DisplayFormat()));
}

void TRecordNotes::AddBathLine()
{
    if (bath_)
        record_.AddEventLine(BathEventText(record_.EventLanguage(), *bath_));
}

void TRecordNotes::AddProgramLine()
{
    const QString text = ProgramEventText(record_.EventLanguage(), runner_->program().Name);
    if (!text.isEmpty())
        record_.AddEventLine(text);
}
