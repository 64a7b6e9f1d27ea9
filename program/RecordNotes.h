#pragma once

// What a record says besides its readings and the program's own steps, in the
// record's language: after each start marker the bath it is recorded from and
// the program that runs, the program's name when it starts, the bath when
// another is selected while recording, and each setpoint the bath takes.

#include "link/Request.h"
#include "program/ProgramRunner.h"
#include "record/RecordEvents.h"

#include <QObject>

#include <optional>

class TBathLink;
struct TBathInfo;
class TRecord;

class TRecordNotes : public QObject {
    Q_OBJECT
public:
    // link, record and runner must outlive it; runner may be null where no
    // program runs.
    TRecordNotes(TBathLink& link, TRecord& record, const TProgramRunner* runner, QObject* parent = nullptr);

    // Whether value is one a program's ramp writes on its way to its step's
    // target. A ramp writes one each poll cycle: a line for each would double
    // the record, and the step's line says the ramp already; the target it
    // ends at gets its line.
    [[nodiscard]] bool RampsThrough(double value) const;

private:
    void BathSelected(const std::optional<TBathInfo>& selected);
    void MarkerAdded();
    void RunnerStateChanged(TProgramRunner::State state);
    void SetpointAccepted(double value, RequestKind kind);
    void AddBathLine();
    void AddProgramLine();

    TBathLink& link_;
    TRecord& record_;
    const TProgramRunner* runner_;
    // The bath selected; none while none is.
    std::optional<TRecordedBath> bath_;
    TProgramRunner::State runnerState_ = TProgramRunner::State::Idle;
};
