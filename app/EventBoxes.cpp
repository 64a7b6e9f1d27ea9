#include "app/EventBoxes.h"

#include "app/Dialogs.h"

#include <QTimer>

TEventBoxes::TEventBoxes(Dialogs& dialogs, QWidget* parent) : QObject(parent), Dlg_(dialogs), Window_(parent) {}

void TEventBoxes::Post(Group group, const QString& text)
{
    GroupState& state = State_[size_t(group)];
    if (state.standing) {
        ++state.heldBack;
        emit heldBackChanged(HeldBack());
        return;
    }
    state.standing = true;
    // Not here: this runs inside the handling of the report, which must end
    // before anything waits for the user.
    QTimer::singleShot(0, this, [this, group, text] { Open(group, text); });
}

int TEventBoxes::HeldBack() const
{
    int count = 0;
    for (const GroupState& state : State_)
        count += state.heldBack;
    return count;
}

void TEventBoxes::Open(Group group, const QString& text)
{
    // Told once the box is closed; a box that outlives this (the window
    // going) tells nobody.
    auto closed = [self = QPointer<TEventBoxes>(this), group] {
        if (self)
            self->Closed(group);
    };
    if (group == Group::Exception)
        Dlg_.openException(Window_, text, closed);
    else
        Dlg_.openError(Window_, text, closed);
}

void TEventBoxes::Closed(Group group)
{
    GroupState& state = State_[size_t(group)];
    const bool counted = state.heldBack > 0;
    state = GroupState{};
    if (counted)
        emit heldBackChanged(HeldBack());
}
