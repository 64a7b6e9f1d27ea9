#pragma once

#include "core/Clock.h"
#include "app/MainForm.h"
#include "link/BathLink.h"
#include "record/Record.h"
#include "record/RecordFileReader.h"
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

// One poll cycle's readings of the three series as the link tells them: the
// record takes them, stamped with its clock, and the window shows them.
inline void TakeCycle(TMainFrm& frm, double internal, double external, double power)
{
    emit frm.link().readingTaken(TSeries::Internal, internal);
    emit frm.link().readingTaken(TSeries::External, external);
    emit frm.link().readingTaken(TSeries::Power, power);
}

// Opens an empty record whose day 1 is origin, as opening a file of that
// month does.
inline void OpenRecordFrom(TRecord& record, TDateTime origin)
{
    TRecordFileContent content;
    content.timeBase = origin;
    record.Replace(std::move(content));
}

// The table's lines.
inline QStringList TableLines(const TMainFrm& frm)
{
    QStringList lines;
    for (qsizetype i = 0; i < frm.record().Lines().count(); ++i)
        lines << frm.record().Lines().line(i);
    return lines;
}

// Chooses the tracked series through the trace menu (0 = none).
inline void ChooseTracked(TMainFrm& frm, int series)
{
    for (QAction* item : frm.catchPopup()->actions())
        if (item->data().toInt() == series)
            item->trigger();
}
