#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class Dialogs;

// The boxes for what happens by itself — the link's errors, a program's
// faults, alarms, exceptions of their handlers. A box opens only once the
// report's handling has returned, and it does not block: the link, the poll
// cycle, recording and a running program go on while it stands. While a box of
// a group stands, further reports of the group open no box of their own: they
// are counted until it is closed.
class TEventBoxes : public QObject {
    Q_OBJECT
public:
    enum class Group { Link, Program, Alarm, Exception };
    static constexpr int kGroupCount = 4;

    // parent is the window the boxes stand over; dialogs must outlive this.
    TEventBoxes(Dialogs& dialogs, QWidget* parent);

    // The box for text, opened from the event loop; counted instead while one
    // of the group stands or is about to open.
    void Post(Group group, const QString& text);
    [[nodiscard]] bool Standing(Group group) const { return State_[size_t(group)].standing; }
    // The reports held back while their group's box stands, of all groups.
    [[nodiscard]] int HeldBack() const;

signals:
    // HeldBack() changed: a report was held back, or a box closed.
    void heldBackChanged(int count);

private:
    void Open(Group group, const QString& text);
    void Closed(Group group);

    struct GroupState {
        bool standing = false; // posted or open
        int heldBack = 0;
    };
    Dialogs& Dlg_;
    QPointer<QWidget> Window_;
    std::array<GroupState, kGroupCount> State_{};
};
