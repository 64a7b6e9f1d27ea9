// A temperature program end to end: typed on the Program page, run against
// the virtual bath through the window in virtual time until it finishes, its
// steps in the record, and the record saved and opened again in a point and a
// comma locale.

#include "app/ProgramPage.h"
#include "app/StatusBar.h"
#include "plot/StepMarks.h"
#include "program/ProgramRunner.h"
#include "program/Stability.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LinkParts.h"
#include "support/ProgramPageHelpers.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>

namespace {

// The program's clock and the virtual bath's: both move only when a poll
// cycle says so.
QDateTime testNow;
const QDateTime kStart(QDate(2025, 9, 1), QTime(8, 0));
// Read by the bath on the threads that deliver its answers.
std::atomic<qint64> virtualMs{0};

// A short stability window, so that the wait ends within minutes of the bath
// settling; the band is wider than the bath's noise.
const QString kIni = QStringLiteral("[Stable]\r\nWindow=1\r\nBand=0.1\r\nTolerance=0.1\r\n");

// One poll cycle a poll period later, and what the runner's timer would
// check; everything the answers set off is handled before it returns.
bool pollOnce(TMainFrm& w)
{
    // The answers come from the bath's threads at once: waiting for them
    // without qWaitFor's pauses keeps a run of hundreds of cycles short.
    const auto settled = [&] {
        QElapsedTimer waited;
        waited.start();
        while (!w.link().PendingRequests().empty()) {
            if (waited.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        return true;
    };
    if (!settled())
        return false;
    testNow = testNow.addMSecs(w.link().PollTime());
    virtualMs = kStart.msecsTo(testNow);
    w.link().DataTimerTimer();
    if (!settled())
        return false;
    w.runner().Tick();
    // The runner's writes are posted; they and their answers come in now.
    QCoreApplication::processEvents();
    return settled();
}

struct PointsState {
    std::array<QVector<double>, 3> x;
    std::array<QVector<double>, 3> y;
    bool operator==(const PointsState&) const = default;
};

PointsState pointsOf(TMainFrm& w)
{
    PointsState state;
    for (int s = 0; s < 3; ++s) {
        const TLineSeries& series = *w.chart()->Series(s);
        for (int i = 0; i < series.Count(); ++i) {
            // Whole milliseconds and hundredths: what the file keeps.
            state.x[size_t(s)] << std::round(series.XValue(i) * kMsPerDay);
            state.y[size_t(s)] << std::round(series.YValue(i) * 100);
        }
    }
    return state;
}

QList<int> stepMarksOf(TMainFrm& w)
{
    QList<int> steps;
    for (int i = 0; i < w.chart()->StepMarks().Count(); ++i)
        steps << w.chart()->StepMarks().Mark(i).step;
    return steps;
}

} // namespace

class TestProgramEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testNow = kStart;
        virtualMs = 0;
        SetClockForTesting([] { return testNow; });
    }
    void cleanup() { SetClockForTesting({}); }

    void threeStepsToTheEndAndTheRecordBack_data();
    void threeStepsToTheEndAndTheRecordBack();
    void aStandingErrorBoxHoldsNothing_data();
    void aStandingErrorBoxHoldsNothing();
    void screenshots();
};

void TestProgramEndToEnd::threeStepsToTheEndAndTheRecordBack_data()
{
    QTest::addColumn<char>("separator");
    QTest::addColumn<QStringList>("steps"); // the event texts, in order
    // The bath after the start marker; the setpoints the bath took: a ramp's
    // end and each jump's target, not the ramp's steps on the way.
    QTest::newRow("point") << '.'
                           << QStringList{"Bath VB-0001 Kelmora thermostat connected directly",
                                          "Step 1 of 3 ramp to 23.00 °C at 2.00 °C/min",
                                          "Setpoint 23.00 °C",
                                          "Step 2 of 3 jump to 27.00 °C",
                                          "Setpoint 27.00 °C",
                                          "Stable at 27.00 °C: hold of step 2 of 3 begins",
                                          "Step 3 of 3 jump to 27.00 °C",
                                          "Setpoint 27.00 °C",
                                          "Finished"};
    QTest::newRow("comma") << ','
                           << QStringList{"Bath VB-0001 Kelmora thermostat connected directly",
                                          "Step 1 of 3 ramp to 23,00 °C at 2,00 °C/min",
                                          "Setpoint 23,00 °C",
                                          "Step 2 of 3 jump to 27,00 °C",
                                          "Setpoint 27,00 °C",
                                          "Stable at 27,00 °C: hold of step 2 of 3 begins",
                                          "Step 3 of 3 jump to 27,00 °C",
                                          "Setpoint 27,00 °C",
                                          "Finished"};
}

void TestProgramEndToEnd::threeStepsToTheEndAndTheRecordBack()
{
    QFETCH(char, separator);
    QFETCH(QStringList, steps);
    const TFormatSettings format = MakeDisplayFormat(QLocale(separator == ',' ? QLocale::German : QLocale::English));
    const QString decimals = separator == ',' ? QStringLiteral(",") : QStringLiteral(".");
    QTemporaryDir dir;
    const QString recordPath = dir.filePath(QStringLiteral("program run.csv"));

    QStringList savedLines;
    PointsState savedPoints;
    {
        VirtualHidPlatform platform;
        platform.setClock([] { return double(virtualMs.load()) / 1000.0; });
        platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001"), .replyDelayMs = 0});
        WindowFixture f(&platform, kIni);
        TMainFrm& w = f.window();
        w.record().SetDisplayFormat(format);
        QTRY_VERIFY(w.link().Selected());
        QTRY_VERIFY(w.link().PendingRequests().empty());
        LinkTimer(w.link(), "DataTimer")->start(3600 * 1000); // the cycles come from the test
        QCOMPARE(w.stability().Settings().WindowMinutes, 1);

        // Typed as a user does: a ramp from where the bath stands (the room's
        // 20 °C, on its way to its setpoint of 25 °C) up to 23 °C, a jump up
        // that waits until the bath is stable, and a hold there.
        TProgramPage& page = ShowProgramPage(w);
        for (int i = 0; i < 3; ++i)
            page.AddBtn->click();
        const int target = TProgramTableModel::ColTarget;
        const int rate = TProgramTableModel::ColRamp;
        const int hold = TProgramTableModel::ColHold;
        QVERIFY(TypeIntoCell(page, 0, target, QStringLiteral("23")));
        QVERIFY(TypeIntoCell(page, 0, rate, QStringLiteral("2") + decimals + QStringLiteral("0")));
        QVERIFY(TypeIntoCell(page, 0, hold, QStringLiteral("1")));
        QVERIFY(TypeIntoCell(page, 1, target, QStringLiteral("27")));
        ToggleWait(page, 1);
        QVERIFY(TypeIntoCell(page, 1, hold, QStringLiteral("1") + decimals + QStringLiteral("5")));
        QVERIFY(TypeIntoCell(page, 2, target, QStringLiteral("27")));
        QVERIFY(TypeIntoCell(page, 2, hold, QStringLiteral("2")));
        const TProgram program{QString(), {RampStep(23, 2, 1), JumpStep(27, 1.5, true), JumpStep(27, 2)}};
        QCOMPARE(page.ShownProgram(), std::optional(program));

        f.dialogs.yesNoAnswers = {true};
        page.RunBtn->click();
        QCOMPARE(f.dialogs.shown.size(), size_t(1));
        QCOMPARE(f.dialogs.shown.front().kind, QStringLiteral("question"));
        QVERIFY(f.dialogs.yesNoAnswers.empty());
        f.dialogs.clear(); // no other box on the way
        QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
        QVERIFY(w.record().IsRecording());

        // Poll until it ends, noting what the page shows on the way.
        QList<int> stepsShown;
        bool sawWaiting = false;
        bool sawRampSetpoint = false;
        int lastProgress = 0;
        bool progressWentBack = false;
        for (int cycle = 0; cycle < 60 * 30 && w.runner().Active(); ++cycle) {
            QVERIFY(pollOnce(w));
            const int current = page.model().currentStep();
            if (current >= 0 && (stepsShown.isEmpty() || stepsShown.back() != current))
                stepsShown << current;
            sawWaiting |= page.StatusLine->text().contains(QStringLiteral("waiting until stable"));
            const double setpoint = Form::edSet(w)->text().replace(u',', u'.').toDouble();
            sawRampSetpoint |= setpoint > 20.005 && setpoint < 22.995 && w.runner().StepIndex() == 0;
            progressWentBack |= page.Progress->value() < lastProgress;
            lastProgress = page.Progress->value();
            if (!f.dialogs.shownNow().empty())
                QFAIL(qPrintable(f.dialogs.shownNow().front().text));
        }
        QCOMPARE(w.runner().state(), TProgramRunner::State::Finished);
        QCOMPARE(stepsShown, (QList<int>{0, 1, 2}));
        QVERIFY(sawWaiting);
        QVERIFY(sawRampSetpoint); // the ramp wrote setpoints from the bath's 20 °C up to 23 °C
        QVERIFY(!progressWentBack);
        QCOMPARE(page.Progress->value(), page.Progress->maximum());
        QCOMPARE(page.StatusLine->text(), QStringLiteral("Finished"));
        QCOMPARE(Form::edSet(w)->text(), QStringLiteral("27") + decimals + QStringLiteral("00"));
        QVERIFY(Form::edSet(w)->isEnabled());
        // The bath held the last setpoint and was stable there for the hold.
        QVERIFY(w.stability().IsStable());

        // The record: the event lines in order, between the readings.
        QCOMPARE(EventTexts(w), steps);
        const QStringList lines = TableLines(w);
        QVERIFY(lines.at(0).startsWith(u'>'));
        // The bath's line follows the marker; it holds no "." or "," a
        // reader might take for the file's decimal separator.
        QVERIFY2(lines.at(1).startsWith(u'!') && lines.at(1).endsWith(steps.front()), qPrintable(lines.at(1)));
        QVERIFY(!lines.at(1).section(u' ', 2).contains(u'.') && !lines.at(1).section(u' ', 2).contains(u','));
        QVERIFY2(lines.at(2).startsWith(u'!') && lines.at(2).endsWith(steps.at(1)), qPrintable(lines.at(2)));
        QVERIFY(lines.size() > 100);
        QCOMPARE(stepMarksOf(w), (QList<int>{1, 2, 3}));

        Form::RecordBtn(w)->click();
        f.dialogs.fileAnswers = {recordPath};
        Form::SaveGraphBtn(w)->click();
        QVERIFY(!w.record().IsModified());
        savedLines = lines;
        savedPoints = pointsOf(w);
        QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
    }

    // Opened again, in the locale it was written in and in the other one.
    for (const char opening : {separator, separator == ',' ? '.' : ','}) {
        WindowFixture g;
        TMainFrm& w = g.window();
        w.record().SetDisplayFormat(MakeDisplayFormat(QLocale(opening == ',' ? QLocale::German : QLocale::English)));
        g.dialogs.fileAnswers = {recordPath};
        Form::OpenGraphBtn(w)->click();
        QVERIFY(g.dialogs.texts(QStringLiteral("error")).isEmpty());
        QVERIFY(g.dialogs.texts(QStringLiteral("exception")).isEmpty());
        QCOMPARE(pointsOf(w), savedPoints);
        // The numbers of the lines are shown with the table's separator.
        QStringList shownSteps = steps;
        shownSteps.replaceInStrings(QString(QChar(separator)), QString(QChar(opening)));
        QCOMPARE(EventTexts(w), shownSteps);
        QCOMPARE(stepMarksOf(w), (QList<int>{1, 2, 3}));
        if (opening == separator)
            QCOMPARE(TableLines(w), savedLines);
        else
            QCOMPARE(TableLines(w).size(), savedLines.size());
    }
}

void TestProgramEndToEnd::aStandingErrorBoxHoldsNothing_data()
{
    QTest::addColumn<bool>("program");
    QTest::newRow("recording") << false;
    QTest::newRow("recording while a program runs") << true;
}

void TestProgramEndToEnd::aStandingErrorBoxHoldsNothing()
{
    // The bath refuses a setpoint; its error box is left standing for five
    // poll periods. Nothing waits for it: every cycle is recorded on time,
    // and a running program goes on ramping.
    QFETCH(bool, program);
    const QString refusal = QStringLiteral("Invalid request. Status code5: value out of range");
    VirtualHidPlatform platform;
    platform.setClock([] { return double(virtualMs.load()) / 1000.0; });
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001"), .replyDelayMs = 0});
    WindowFixture f(&platform, kIni);
    TMainFrm& w = f.window();
    QTRY_VERIFY(w.link().Selected());
    QTRY_VERIFY(w.link().PendingRequests().empty());
    LinkTimer(w.link(), "DataTimer")->start(3600 * 1000); // the cycles come from the test
    f.dialogs.keepOpen = true;

    TProgramPage& page = ShowProgramPage(w);
    if (program) {
        page.ShowProgram(TProgram{QString(), {RampStep(15, 1, 60)}});
        f.dialogs.yesNoAnswers = {true};
        page.RunBtn->click();
        QCOMPARE(f.dialogs.shown.size(), size_t(1));
        QCOMPARE(f.dialogs.shown.front().kind, QStringLiteral("question"));
        QVERIFY(f.dialogs.yesNoAnswers.empty());
        f.dialogs.clear(); // the boxes that follow are the refusals'
        QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
    } else {
        Form::RecordBtn(w)->click();
    }
    QVERIFY(w.record().IsRecording());
    QVERIFY(pollOnce(w));

    // 300 °C is beyond the bath. The program owns the setpoint field while
    // it runs: then the write comes from elsewhere, as the console's would.
    if (program) {
        w.link().WriteSetpoint(QStringLiteral("300"));
    } else {
        Form::edSet(w)->setText(QStringLiteral("300"));
        Form::ChangeSetBtn(w)->click();
    }
    QTRY_COMPARE(f.dialogs.texts(QStringLiteral("error")), QStringList{refusal});
    QVERIFY(!f.dialogs.shown.front().blocking);
    QCOMPARE(f.dialogs.openBoxes(), 1);

    const TLineSeries& internal = *w.chart()->Series(0);
    const int samples = internal.Count();
    const int lines = TableLines(w).size();
    const QString setpoint = Form::edSet(w)->text();
    for (int cycle = 0; cycle < 5; ++cycle)
        QVERIFY(pollOnce(w));
    QCOMPARE(f.dialogs.openBoxes(), 1);
    QCOMPARE(internal.Count(), samples + 5);
    QCOMPARE(TableLines(w).size(), lines + 5);
    // One poll period apart: no gap.
    for (int i = samples; i < internal.Count(); ++i)
        QCOMPARE(std::round((internal.XValue(i) - internal.XValue(i - 1)) * kMsPerDay), double(w.link().PollTime()));
    if (program) {
        QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
        QVERIFY2(Form::edSet(w)->text() != setpoint, qPrintable(setpoint)); // the ramp wrote on
    }

    // Refused again while the box stands: counted, not another box.
    w.link().WriteSetpoint(QStringLiteral("300"));
    w.link().WriteSetpoint(QStringLiteral("300"));
    QTRY_COMPARE(Form::StatusBar(w)->panelText(kPanelNotices), QStringLiteral("More errors while the box is open: 2"));
    QTRY_VERIFY(w.link().PendingRequests().empty());
    QCoreApplication::processEvents();
    QCOMPARE(f.dialogs.shown.size(), size_t(1));
    w.SwitchLanguage();
    QCOMPARE(Form::StatusBar(w)->panelText(kPanelNotices), QStringLiteral("Ещё ошибок, пока открыто окно сообщения: 2"));
    w.SwitchLanguage();
    QCOMPARE(Form::StatusBar(w)->panelText(kPanelNotices), QStringLiteral("More errors while the box is open: 2"));

    // Closed: the count goes; the next refusal has a box of its own.
    f.dialogs.closeOpenBoxes();
    QVERIFY(Form::StatusBar(w)->panelText(kPanelNotices).isEmpty());
    w.link().WriteSetpoint(QStringLiteral("300"));
    QTRY_COMPARE(f.dialogs.texts(QStringLiteral("error")), (QStringList{refusal, refusal}));
    QVERIFY(Form::StatusBar(w)->panelText(kPanelNotices).isEmpty());
    f.dialogs.closeOpenBoxes();
    if (program)
        QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

// With QUINTARA_SHOTS=<folder>: the Program page and the status bar in both
// languages, for the README, while a program's second step ramps faster than
// the bath has shown it can heat.
void TestProgramEndToEnd::screenshots()
{
    const QString folder = qEnvironmentVariable("QUINTARA_SHOTS");
    if (folder.isEmpty())
        QSKIP("QUINTARA_SHOTS=<folder> takes the pictures of the Program page and the status bar");
    QVERIFY(QDir().mkpath(folder));
    for (const auto& [language, suffix] : {std::pair{"[App]\r\nEn=1\r\n", ""}, std::pair{"[App]\r\nEn=0\r\n", "-ru"}}) {
        init();
        VirtualHidPlatform platform;
        platform.setClock([] { return double(virtualMs.load()) / 1000.0; });
        platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-0001"), .replyDelayMs = 0});
        WindowFixture f(&platform, QLatin1String(language) + QStringLiteral("[Stable]\r\nWindow=2\r\nBand=0.1\r\nTolerance=0.1\r\n"));
        TMainFrm& w = f.window();
        w.resize(1100, 720);
        QTRY_VERIFY(w.link().Selected());
        QTRY_VERIFY(w.link().PendingRequests().empty());
        LinkTimer(w.link(), "DataTimer")->start(3600 * 1000);
        TProgramPage& page = ShowProgramPage(w);
        page.ShowProgram(TProgram{QStringLiteral("Buffer series"),
                                  {JumpStep(30, 3), RampStep(40, 3, 10, true), JumpStep(25, 5)}});
        f.dialogs.yesNoAnswers = {true};
        page.RunBtn->click();
        f.dialogs.clear();
        QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
        for (int cycle = 0; cycle < 60 * 30 && !(w.runner().StepIndex() == 1 && w.runner().ElapsedMinutes() > 15.5);
             ++cycle)
            QVERIFY(pollOnce(w));
        QCOMPARE(w.runner().StepIndex(), 1);
        QCoreApplication::processEvents();
        const QString pagePath = QDir(folder).filePath(QStringLiteral("program-page%1.png").arg(QLatin1String(suffix)));
        QVERIFY2(w.grab().save(pagePath), qPrintable(pagePath));
        const QString barPath = QDir(folder).filePath(QStringLiteral("status-bar%1.png").arg(QLatin1String(suffix)));
        QVERIFY2(Form::StatusBar(w)->grab().save(barPath), qPrintable(barPath));
        w.runner().Stop();
    }
}

QTEST_MAIN(TestProgramEndToEnd)
#include "tst_programe2e.moc"
