// A program's step starts on the window's plot: marked as their lines are
// written into the record, drawn again when a saved record or a left journal
// is opened, and gone with the record when it is emptied or replaced. How
// the lines are written and read is tested without a window in tst_record and
// tst_recordfile.

#include "plot/AlarmMarks.h"
#include "plot/StepMarks.h"
#include "record/RecordEvents.h"
#include "support/RecordingHelpers.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The window's step marks as "ms:step": times in whole milliseconds, so a
// time read back from a file compares equal to the time recorded.
QStringList marksOf(const TMainFrm& frm)
{
    QStringList marks;
    const TStepMarks& steps = frm.chart()->StepMarks();
    for (int i = 0; i < steps.Count(); ++i)
        marks << QStringLiteral("%1:%2").arg(std::llround(steps.Mark(i).x * kMsPerDay)).arg(steps.Mark(i).step);
    return marks;
}

QString markAt(TDateTime x, int step)
{
    return QStringLiteral("%1:%2").arg(std::llround(x * kMsPerDay)).arg(step);
}

// The window's alarm marks as "ms:kind" (0 raised, 1 cleared, 2 acknowledged).
QStringList alarmMarksOf(const TMainFrm& frm)
{
    QStringList marks;
    const TAlarmMarks& alarms = frm.chart()->AlarmMarks();
    for (int i = 0; i < alarms.Count(); ++i)
        marks << markAt(alarms.Mark(i).x, int(alarms.Mark(i).kind));
    return marks;
}

// How many pixels of the plot's column at record time x have the marks'
// colour, in the chart as it is drawn now.
int markPixels(TPlotChart& chart, TDateTime x)
{
    chart.replot(QCustomPlot::rpImmediateRefresh);
    const QImage image = chart.toPixmap().toImage();
    const TChartAxis& time = chart.BottomAxis();
    const int column = int(std::floor(time.qcpAxis()->coordToPixel(time.toPlot(x))));
    const QRect area = chart.axisRect()->rect();
    if (column < area.left() || column > area.right())
        return 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        count += image.pixelColor(column, y) == chart.StepMarks().Color() ? 1 : 0;
    return count;
}

// A program as the engine records it: steps in English and in Russian, one
// between the readings of a poll cycle, and lines that start no step. Gives
// the marks it should leave.
QStringList recordAProgram(TMainFrm& frm, TestClock& clock)
{
    TRecord& record = frm.record();
    const QChar point = record.DisplayFormat().DecimalSeparator;
    QStringList marks;
    ClickRecord(frm);
    clock.advance(2);
    TakeCycle(frm, 20.5, 20.1, 0);
    marks << markAt(record.StampNow(), 1);
    record.AddEventLine(QStringLiteral("Step 1 of 3 ramp to 25%100 °C at 0%150 °C/min").arg(point));
    for (int i = 0; i < 5; ++i) {
        clock.advance(2);
        TakeCycle(frm, 21 + i, 20.2, 40);
    }
    clock.advance(2);
    emit frm.link().readingTaken(TSeries::Internal, 25);
    marks << markAt(record.StampNow(), 2);
    record.AddEventLine(QStringLiteral("Step 2 of 3 jump to 30%100 °C").arg(point));
    emit frm.link().readingTaken(TSeries::External, 20.3);
    emit frm.link().readingTaken(TSeries::Power, 80);
    clock.advance(2);
    record.AddEventLine(QStringLiteral("Paused no readings"));
    clock.advance(60);
    record.AddEventLine(QStringLiteral("Resumed"));
    marks << markAt(record.StampNow(), 3);
    record.AddEventLine(QStringLiteral("Шаг 3 из 3 переход на 20%100 °C").arg(point));
    clock.advance(2);
    TakeCycle(frm, 29.5, 20.4, 10);
    ClickRecord(frm);
    return marks;
}

} // namespace

class TestStepMarks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stepStartsAreMarkedAsTheyAreWritten();
    void savedRecordOpensWithItsMarks();
    void emptiedOrReplacedRecordTakesItsMarks_data();
    void emptiedOrReplacedRecordTakesItsMarks();
    void restoredJournalBringsItsMarks();
    void alarmChangesAreMarkedAndOpenedAgain();

private:
    std::unique_ptr<TestClock> clock;
    QTemporaryDir dir;
};

void TestStepMarks::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
}

void TestStepMarks::cleanup()
{
    clock.reset();
}

void TestStepMarks::stepStartsAreMarkedAsTheyAreWritten()
{
    WindowFixture f;
    TMainFrm& frm = f.window();
    frm.resize(1000, 700);
    const QStringList marks = recordAProgram(frm, *clock);
    QCOMPARE(marksOf(frm), marks);
    QCOMPARE(TableLines(frm).filter(QRegularExpression(QStringLiteral("^!"))).size(), 5);

    // Each is drawn across the plot; a time without one has no line.
    const TStepMarks& steps = frm.chart()->StepMarks();
    const int plotHeight = frm.chart()->axisRect()->rect().height();
    for (int i = 0; i < steps.Count(); ++i)
        QVERIFY2(markPixels(*frm.chart(), steps.Mark(i).x) > plotHeight / 2, qPrintable(marks[i]));
    QCOMPARE(markPixels(*frm.chart(), (steps.Mark(0).x + steps.Mark(1).x) / 2), 0);
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestStepMarks::savedRecordOpensWithItsMarks()
{
    const QString path = dir.filePath(QStringLiteral("program.csv"));
    QStringList marks;
    {
        WindowFixture f;
        TMainFrm& frm = f.window();
        marks = recordAProgram(frm, *clock);
        f.dialogs.fileAnswers = {path};
        Form::SaveGraphBtn(frm)->click();
        QVERIFY(!frm.record().IsModified());
    }

    clock->advance(30 * 86400);
    WindowFixture g;
    TMainFrm& frm = g.window();
    frm.resize(1000, 700);
    g.dialogs.fileAnswers = {path};
    Form::OpenGraphBtn(frm)->click();
    QVERIFY(g.dialogs.unexpectedCalls.isEmpty());
    QCOMPARE(marksOf(frm), marks);
    // The last one is in the window's view of the opened record.
    const TStepMarks& steps = frm.chart()->StepMarks();
    QVERIFY(markPixels(*frm.chart(), steps.Mark(2).x) > frm.chart()->axisRect()->rect().height() / 2);
}

void TestStepMarks::emptiedOrReplacedRecordTakesItsMarks_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Clear while recording") << "clear";
    QTest::newRow("another file opened") << "open";
}

void TestStepMarks::emptiedOrReplacedRecordTakesItsMarks()
{
    QFETCH(QString, how);
    WindowFixture f;
    TMainFrm& frm = f.window();
    ClickRecord(frm);
    clock->advance(2);
    TakeCycle(frm, 25, 24, 10);
    frm.record().AddEventLine(QStringLiteral("Step 1 of 2 jump to 30 °C"));
    frm.record().AddEventLine(QStringLiteral("Alarm: raised: The bath is off"));
    QCOMPARE(frm.chart()->StepMarks().Count(), 1);
    QCOMPARE(frm.chart()->AlarmMarks().Count(), 1);

    if (how == QLatin1String("clear")) {
        f.dialogs.yesNoAnswers = {true};
        Form::ClearBtn(frm)->click();
        QCOMPARE(frm.chart()->StepMarks().Count(), 0);
        QCOMPARE(frm.chart()->AlarmMarks().Count(), 0);
        // The recording goes on, and so does the marking.
        clock->advance(2);
        frm.record().AddEventLine(QStringLiteral("Step 2 of 2 jump to 20 °C"));
        QCOMPARE(marksOf(frm), QStringList{markAt(frm.record().StampNow(), 2)});
    } else {
        ClickRecord(frm);
        f.dialogs.yesNoAnswers = {true}; // the record is not saved: opened all the same
        f.dialogs.fileAnswers = {TestDataPath(QStringLiteral("record_march.csv"))};
        Form::OpenGraphBtn(frm)->click();
        QVERIFY(TableLines(frm).size() > 1);
        QCOMPARE(frm.chart()->StepMarks().Count(), 0);
        QCOMPARE(frm.chart()->AlarmMarks().Count(), 0);
    }
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestStepMarks::restoredJournalBringsItsMarks()
{
    // A run that ends without closing, as a crash does, leaves its journal.
    QStringList marks;
    QByteArray journal;
    {
        WindowFixture crashed;
        TMainFrm& frm = crashed.window();
        marks = recordAProgram(frm, *clock);
        crashed.frm.reset();
        QFile file(crashed.journalPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        journal = file.readAll();
    }

    WindowFixture f;
    QFile file(f.journalPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(journal), journal.size());
    file.close();
    f.dialogs.yesNoAnswers = {true};
    TMainFrm& frm = f.window();
    QTRY_COMPARE(f.dialogs.texts("question").size(), 1);
    QCOMPARE(marksOf(frm), marks);
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

// An alarm's changes as the window writes them into the record, in either
// language: marked as they are written, and again when the saved file is opened.
void TestStepMarks::alarmChangesAreMarkedAndOpenedAgain()
{
    const QString path = dir.filePath(QStringLiteral("alarms.csv"));
    QStringList marks;
    {
        WindowFixture f;
        TMainFrm& frm = f.window();
        frm.resize(1000, 700);
        TRecord& record = frm.record();
        ClickRecord(frm);
        clock->advance(2);
        TakeCycle(frm, 25, 24, 10);
        marks << markAt(record.StampNow(), 0);
        record.AddEventLine(QStringLiteral("Alarm: raised: The bath is off"));
        clock->advance(2);
        TakeCycle(frm, 25.1, 24, 10);
        record.AddEventLine(QStringLiteral("Step 1 of 2 jump to 30 °C"));
        clock->advance(30);
        marks << markAt(record.StampNow(), 2);
        record.AddEventLine(QStringLiteral("Тревога: подтверждена: Термостат выключен"));
        clock->advance(2);
        TakeCycle(frm, 25.2, 24, 10);
        marks << markAt(record.StampNow(), 1);
        record.AddEventLine(QStringLiteral("Alarm: cleared: The bath is off"));
        record.AddEventLine(QStringLiteral("Alarm: muted: The bath is off"));
        clock->advance(2);
        TakeCycle(frm, 25.3, 24, 10);
        ClickRecord(frm);
        QCOMPARE(alarmMarksOf(frm), marks);
        QCOMPARE(frm.chart()->StepMarks().Count(), 1);

        // The raise is drawn in its colour across the plot.
        frm.chart()->replot(QCustomPlot::rpImmediateRefresh);
        const QImage image = frm.chart()->toPixmap().toImage();
        const TChartAxis& time = frm.chart()->BottomAxis();
        const int column =
            int(std::floor(time.qcpAxis()->coordToPixel(time.toPlot(frm.chart()->AlarmMarks().Mark(0).x))));
        const QRect area = frm.chart()->axisRect()->rect();
        int red = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            red += image.pixelColor(column, y) == TAlarmMarks::Color(TAlarmMarkKind::Raised) ? 1 : 0;
        QVERIFY2(red > area.height() / 2, qPrintable(QString::number(red)));

        f.dialogs.fileAnswers = {path};
        Form::SaveGraphBtn(frm)->click();
        QVERIFY(!frm.record().IsModified());
        QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
    }

    clock->advance(30 * 86400);
    WindowFixture g;
    TMainFrm& frm = g.window();
    g.dialogs.fileAnswers = {path};
    Form::OpenGraphBtn(frm)->click();
    QVERIFY(g.dialogs.unexpectedCalls.isEmpty());
    QCOMPARE(alarmMarksOf(frm), marks);
    QCOMPARE(frm.chart()->StepMarks().Count(), 1);
}

QTEST_MAIN(TestStepMarks)
#include "tst_stepmarks.moc"
