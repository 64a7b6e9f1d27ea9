#pragma once

#include "core/Clock.h"
#include "app/MainForm.h"
#include "link/BathLink.h"
#include "record/Record.h"
#include "support/WindowParts.h"

#include <QDateTime>
#include <QStringList>

// The wall clock of a test: it stands still until the test moves it.
struct TestClock {
    QDateTime now;
    explicit TestClock(const QDateTime& start) : now(start)
    {
        SetClockForTesting([this] { return now; });
    }
    ~TestClock() { SetClockForTesting({}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    void advance(qint64 seconds) { now = now.addSecs(seconds); }
};

// Switches recording on or off through its button, as a user with a selected
// bath would.
inline void ClickRecord(TMainFrm& frm)
{
    Form::RecordBtn(frm)->setEnabled(true);
    Form::RecordBtn(frm)->click();
}

// One poll cycle's readings of the three series, stamped with the record clock.
inline void TakeCycle(TMainFrm& frm, double internal, double external, double power)
{
    frm.TakeReading(TSeries::Internal, internal);
    frm.TakeReading(TSeries::External, external);
    frm.TakeReading(TSeries::Power, power);
}

// The table's lines.
inline QStringList TableLines(const TMainFrm& frm)
{
    QStringList lines;
    for (qsizetype i = 0; i < frm.record().RecordLines.count(); ++i)
        lines << frm.record().RecordLines.line(i);
    return lines;
}

// Chooses the tracked series through the trace menu (0 = none).
inline void ChooseTracked(TMainFrm& frm, int series)
{
    for (QAction* item : frm.catchPopup()->actions())
        if (item->data().toInt() == series)
            item->trigger();
}
