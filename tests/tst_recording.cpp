// The window's recording: the Record/Stop and Clear buttons, what the chart
// and the readout show of a recording, and the table's view. What the record
// does with each reading is tested without a window in tst_record.

#include "record/RecordLines.h"
#include "app/RecordView.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clearButtonAmidTheIntake_data();
    void clearButtonAmidTheIntake();
    void axisAndReadoutCountDaysPastTheMonthsEnd();
    void recordButtonSwitchesLookAndToolButtons();
    void clearAsksAndEmptiesOnYesOnly();

    void viewFollowsTheEndOnlyWhenThere();
    void viewSelectsWithMouseShiftAndCtrlA();
    void ctrlCOnTablePageCopiesSelectedLines();

private:
    // A new window fixture and test clock are made for each test in init, so no state carries from
    // one test to the next.
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<TestClock> clock;
};

void TestRecording::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    // The clock is created before the window, and cleanup destroys the window before the clock.
    fixture = std::make_unique<WindowFixture>();
}

void TestRecording::cleanup()
{
    fixture.reset();
    clock.reset();
}

void TestRecording::clearButtonAmidTheIntake_data()
{
    // Steps: "rec" switches recording, "clear" clears (answering Yes), "+N"
    // moves the clock N seconds, "n:text" is a reading of series n.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QList<int>>("points"); // per series
    QTest::addColumn<bool>("modified");
    // The marker line that a recording started at the clock's initial time would begin with.
    const QString marker = QStringLiteral(">10/03/2024 12:00:00");

    // Without a marker the saved rows would read back as the previous version
    // and be lost; the emptied record gets one at the restarted clock.
    QTest::newRow("Clear while recording starts the table with a marker, so the rows read back")
        << QStringList{"rec", "1:25", "+7", "clear", "2:24", "3:10", "+1", "1:26"}
        << QStringList{">10/03/2024 12:00:07; 24.00; 10.00", "1;00:00:01; 26.00"} << QList<int>{1, 1, 1} << true;
    // Only the new marker follows the Clear, and a record holding nothing else does not count as
    // modified.
    QTest::newRow("Clear while recording, then nothing yet")
        << QStringList{"rec", "1:25", "clear"} << QStringList{marker} << QList<int>{0, 0, 0} << false;
    // Clearing after Stop leaves no marker, because no recording goes on.
    QTest::newRow("Clear while stopped empties the table")
        << QStringList{"rec", "1:25", "rec", "clear"} << QStringList{} << QList<int>{0, 0, 0} << false;
}

void TestRecording::clearButtonAmidTheIntake()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, table);
    QFETCH(QList<int>, points);
    QFETCH(bool, modified);
    TMainFrm& frm = fixture->window();
    for (const QString& step : steps) {
        if (step == QLatin1String("rec")) {
            ClickRecord(frm);
        } else if (step == QLatin1String("clear")) {
            // Yes is queued before the click; the final check on unexpectedCalls requires that the
            // dialogs saw only the calls that were planned.
            fixture->dialogs.yesNoAnswers.push_back(true);
            Form::ClearBtn(frm)->click();
        } else if (step.startsWith(QLatin1Char('+'))) {
            clock->advance(step.mid(1).toInt());
        } else {
            // In "n:text" the series number starts at 1, so "1:25" emits TSeries(0) with 25, taken
            // from index 2 onward.
            emit frm.link().readingTaken(TSeries(step.left(1).toInt() - 1), step.mid(2).toDouble());
        }
    }
    QCOMPARE(TableLines(frm), table);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(frm.chart()->Series(i)->Count(), points[i]);
    QCOMPARE(frm.record().IsModified(), modified);
    QVERIFY(fixture->dialogs.unexpectedCalls.isEmpty());
}

void TestRecording::axisAndReadoutCountDaysPastTheMonthsEnd()
{
    // Starting on 31 January means that advancing 31 days and 5 seconds crosses February into
    // March.
    clock->now = QDateTime(QDate(2024, 1, 31), QTime(23, 0));
    TMainFrm& frm = fixture->window();
    frm.show();
    ClickRecord(frm);
    emit frm.link().readingTaken(TSeries::Internal, 25);
    clock->advance(31 * 86400 + 5); // into March; the record is 31 days old
    emit frm.link().readingTaken(TSeries::Internal, 26);
    // Stop and Record again a day later: the count goes on.
    ClickRecord(frm);
    clock->advance(86400);
    ClickRecord(frm);
    emit frm.link().readingTaken(TSeries::Internal, 27);

    // The time axis counts the days as the table does (32 and on).
    QCOMPARE(frm.chart()->BottomAxis().DateTimeFormat(), QStringLiteral(" d h:nn:ss"));
    // This axis window runs from 31.9 to 32.1 days after the origin; days are shown counting from
    // 1, so every tick label must read day 32 or day 33.
    frm.chart()->BottomAxis().SetMinMax(frm.record().RecordOrigin() + 31.9, frm.record().RecordOrigin() + 32.1);
    frm.chart()->replot(QCustomPlot::rpImmediateRefresh);
    const QVector<QString> labels = frm.chart()->xAxis->tickVectorLabels();
    QVERIFY(!labels.isEmpty());
    for (const QString& label : labels)
        QVERIFY2(label.startsWith(QLatin1String(" 32 ")) || label.startsWith(QLatin1String(" 33 ")),
                 qPrintable(label));

    // And so does the readout.
    frm.SeriesClick(frm.chart()->Series(0), 1, Qt::LeftButton);
    // Point 1 of series 0 is the reading taken 31 days and 5 seconds after the origin, which shows
    // as day 32 at 0:00:05.
    QCOMPARE(Form::StatusBar(frm)->panelText(2), QStringLiteral("X = 32 0:00:05, Y = 26"));
}

void TestRecording::recordButtonSwitchesLookAndToolButtons()
{
    TMainFrm& frm = fixture->window();
    // Both icons are rendered to 24 px images, so the button's icon can be compared pixel by
    // pixel.
    const QImage recordPicture = QIcon(QStringLiteral(":/icons/record.svg")).pixmap(24).toImage();
    const QImage stopPicture = QIcon(QStringLiteral(":/icons/stop.svg")).pixmap(24).toImage();
    ClickRecord(frm);
    QVERIFY(frm.record().IsRecording());
    QCOMPARE(Form::RecordBtn(frm)->text(), QStringLiteral("Stop"));
    QCOMPARE(Form::RecordBtn(frm)->icon().pixmap(24).toImage(), stopPicture);
    // While recording, the chart's open and save buttons are disabled.
    QVERIFY(!Form::OpenGraphBtn(frm)->isEnabled());
    QVERIFY(!Form::SaveGraphBtn(frm)->isEnabled());
    QVERIFY(Form::OpenAction(frm)->isEnabled()); // Ctrl+O and Ctrl+S still work
    QVERIFY(Form::SaveAction(frm)->isEnabled());

    ClickRecord(frm);
    QVERIFY(!frm.record().IsRecording());
    QCOMPARE(Form::RecordBtn(frm)->text(), QStringLiteral("Record"));
    QCOMPARE(Form::RecordBtn(frm)->icon().pixmap(24).toImage(), recordPicture);
    QVERIFY(Form::OpenGraphBtn(frm)->isEnabled());
    QVERIFY(Form::SaveGraphBtn(frm)->isEnabled());
}

void TestRecording::clearAsksAndEmptiesOnYesOnly()
{
    TMainFrm& frm = fixture->window();
    ClickRecord(frm);
    TakeCycle(frm, 25, 24, 10);
    // The first answer is No, so the record keeps its marker and row and stays modified.
    fixture->dialogs.yesNoAnswers = {false};
    Form::ClearBtn(frm)->click();
    QCOMPARE(fixture->dialogs.shownNow().back().text, QStringLiteral("All measured data will be deleted. Proceed?"));
    QCOMPARE(fixture->dialogs.shown.back().icon, Dialogs::Icon::Warning);
    // Two lines: the marker and the single row.
    QCOMPARE(frm.record().Lines().count(), 2);
    QVERIFY(frm.record().IsModified());

    fixture->dialogs.yesNoAnswers = {true};
    Form::ClearBtn(frm)->click();
    QCOMPARE(TableLines(frm), QStringList{">10/03/2024 12:00:00"}); // the recording's new start
    for (int i = 0; i < 3; ++i)
        QCOMPARE(frm.chart()->Series(i)->Count(), 0);
    QVERIFY(!frm.record().IsModified());
    QVERIFY(frm.record().IsRecording()); // goes on into the emptied record
}

void TestRecording::viewFollowsTheEndOnlyWhenThere()
{
    TMainFrm& frm = fixture->window();
    // A fixed size keeps the table much shorter than 200 rows plus the marker, which gives the
    // scrollbar a range.
    frm.resize(970, 629);
    frm.show();
    Form::Tabs(frm)->setCurrentWidget(Form::ValTab(frm));
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QScrollBar* bar = Form::Memo(frm)->verticalScrollBar();
    ClickRecord(frm);
    for (int i = 0; i < 200; ++i) {
        clock->advance(2);
        TakeCycle(frm, 25 + i * 0.01, 24, 10);
    }
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum()); // the newest row is in sight
    // The last visible line is the record's last line.
    QCOMPARE(Form::Memo(frm)->firstVisibleLine() + Form::Memo(frm)->visibleLineCount(), frm.record().Lines().count());

    bar->setValue(10); // the user looks back
    TakeCycle(frm, 30, 24, 10);
    // A new row does not pull the view back to the end.
    QCOMPARE(bar->value(), 10);
    // The scrollbar's maximum is the line count minus the visible lines, so it moves one step per
    // line.
    QCOMPARE(bar->maximum(), int(frm.record().Lines().count() - Form::Memo(frm)->visibleLineCount()));
}

void TestRecording::viewSelectsWithMouseShiftAndCtrlA()
{
    TRecordLines lines;
    for (int i = 0; i < 100; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    TRecordView view;
    view.resize(300, 200);
    view.setLines(&lines);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int height = view.fontMetrics().lineSpacing();
    // Points at the middle of a row, measured from the top of the viewport with rows one
    // lineSpacing tall.
    auto rowPoint = [&](int row) { return QPoint(10, row * height + height / 2); };

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowPoint(2));
    QCOMPARE(view.selectedText(), QStringLiteral("line 2\n"));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(4));
    QCOMPARE(view.selectedText(), QStringLiteral("line 2\nline 3\nline 4\n"));
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    // Shift+Down moves the end of the selection from 4 to 5.
    QCOMPARE(view.selectionLast(), qsizetype(5));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.selectionFirst(), qsizetype(0));
    QCOMPARE(view.selectionLast(), qsizetype(99));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(lines.joined("\n")));

    lines.clear();
    // Once the lines are cleared, linesReset must drop any selection.
    view.linesReset();
    QVERIFY(!view.hasSelection());
    QCOMPARE(view.selectedText(), QString());
}

void TestRecording::ctrlCOnTablePageCopiesSelectedLines()
{
    TMainFrm& frm = fixture->window();
    frm.show();
    frm.activateWindow();
    // The window must be active for the key click to act as a shortcut.
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    ClickRecord(frm);
    TakeCycle(frm, 25, 24, 10);
    Form::Tabs(frm)->setCurrentWidget(Form::ValTab(frm));
    Form::Memo(frm)->setFocus();
    Form::Memo(frm)->selectLines(1, 1);
    // The clipboard is cleared first, so text left over from an earlier copy cannot pass the
    // check.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Form::Memo(frm), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(data->text(), QStringLiteral("1;00:00:00; 25.00; 24.00; 10.00\n"));
    QVERIFY(!data->hasFormat(QStringLiteral("image/svg+xml"))); // not the chart
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
