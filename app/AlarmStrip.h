#pragma once

#include "alarm/Alarm.h"

#include <QFrame>
#include <QList>

#include <vector>

class QLabel;
class QPushButton;

// The alarms listed above the window's pages: one row each with the time of the
// raise (the date too when it was not today), the bath, the kind's title and
// the text; a row that waits for an acknowledgement has its Acknowledge button,
// and the strip an "Acknowledge all" when more than one waits. It never takes
// the focus or blocks anything: the recording goes on while it is shown. Red
// while an alarm is listed, amber when only warnings are; hidden when nothing is.
// Rows are made once and reused, so a button may be pressed while the list it
// belongs to changes under it.
class TAlarmStrip : public QFrame {
    Q_OBJECT
public:
    explicit TAlarmStrip(QWidget* parent = nullptr);
    ~TAlarmStrip() override;

    // The engine's list (TAlarmEngine::Alarms()), oldest first. Called at each
    // change of it: the first list that shows an alarm cleared gives the time
    // shown for its clearing.
    void SetAlarms(const QList<TAlarm>& alarms);
    QList<TAlarm> Alarms() const;
    // Whether only warnings are listed (the strip is amber).
    bool WarningsOnly() const;

    static QColor AlarmColor() { return QColor(183, 28, 28); }
    static QColor WarningColor() { return QColor(255, 193, 7); }

signals:
    // A row's Acknowledge, for the alarm of that kind.
    void acknowledgeRequested(TAlarmKind kind);
    void acknowledgeAllRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Listed {
        TAlarm alarm;
        // When the strip first saw it cleared; 0 while it is active.
        TDateTime clearedAt = 0;
    };
    struct Row {
        QWidget* widget = nullptr;
        QLabel* text = nullptr;
        QPushButton* acknowledge = nullptr;
    };

    Row& row(int index);
    // Every text, colour and button from the list, in the active language.
    void showList();
    QString rowText(const Listed& listed, TDateTime now) const;

    QList<Listed> listed_;
    std::vector<Row> rows_;
    QPushButton* acknowledgeAll_ = nullptr;
};
