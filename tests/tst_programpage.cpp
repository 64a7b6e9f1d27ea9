// The Program page in the window: editing the steps by typing, the table's
// buttons, program files and the last program kept between runs, and what a
// program that runs does to the page and the window (the controls it
// disables, the questions before it is stopped, its buttons). A program run
// to its end against the virtual bath is in tst_programe2e; the engine alone
// in tst_programrunner.

#include "app/ProgramPage.h"
#include "app/ProgramTable.h"
#include "program/ProgramFile.h"
#include "program/ProgramRunner.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LinkParts.h"
#include "support/ProgramPageHelpers.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <cmath>

namespace {

// False if the file cannot be opened or fewer bytes are written than given; QFile closes itself
// when it goes out of scope.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Expected messages show paths the way the window does, with native separators.
QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A window on virtual baths that answer at once. The clock stands still, so
// no program times out for want of readings; the poll timer is the test's.
struct BathWindow {
    // Each serial becomes a virtual bath that replies with no delay.
    explicit BathWindow(const QStringList& serials = {QStringLiteral("VB-0001")})
    {
        for (const QString& serial : serials)
            platform.addBath(VirtualBathConfig{.serial = serial, .replyDelayMs = 0});
    }

    // True once the link has a selected bath and nothing pending, within 5 seconds. The data timer
    // then gets an hour's interval, so no poll fires during the test, and the Program page is
    // shown.
    [[nodiscard]] bool start()
    {
        TMainFrm& w = f.window();
        if (!QTest::qWaitFor([&] { return w.link().Selected() && w.link().PendingRequests().empty(); }, 5000))
            return false;
        LinkTimer(w.link(), "DataTimer")->start(3600 * 1000);
        ShowProgramPage(w);
        return true;
    }

    // Shows program on the page, clicks Run and answers Yes to its question.
    // True when the question came, once; the boxes after it are the test's.
    [[nodiscard]] bool run(const TProgram& program)
    {
        // The question is answered from the queued yes/no answers, so exactly one Yes is queued
        // before the click.
        w().programPage().ShowProgram(program);
        f.dialogs.yesNoAnswers = {true};
        // asked is true only if one box was shown, it was a question, and it used the queued
        // answer. The records are then cleared, so the test counts later boxes from zero.
        w().programPage().RunBtn->click();
        // Not through texts(): the boxes the run posts are to open later.
        const bool asked = f.dialogs.shown.size() == 1 && f.dialogs.shown.front().kind == QLatin1String("question") &&
                           f.dialogs.yesNoAnswers.empty();
        f.dialogs.clear();
        return asked;
    }

    TMainFrm& w() { return f.window(); }

    // platform is declared before f, so it is built first and destroyed last, and it outlives the
    // fixture that is given its address.
    VirtualHidPlatform platform;
    WindowFixture f{&platform};
};

// A jump to 30 and then a ramp to 35 at 0.5 °C/min with wait on, each held 600 minutes. This is
// long enough to still be running when each test acts on it.
const TProgram kLongProgram{QStringLiteral("Long"), {JumpStep(30, 600), RampStep(35, 0.5, 600, true)}};

} // namespace

class TestProgramPage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theFourthTabInBothLanguages_data();
    void theFourthTabInBothLanguages();
    void typingIntoACell_data();
    void typingIntoACell();
    void typingOverASelectedCell();
    void everyKeystrokeReachesTheCell_data();
    void everyKeystrokeReachesTheCell();
    void keysTheEditorLeavesGoToTheTable_data();
    void keysTheEditorLeavesGoToTheTable();
    void waitStableByClickAndSpace();
    void runFollowsEveryCell();
    void addRemoveUpDown();
    void fastRampIsMarked_data();
    void fastRampIsMarked();
    void rampMarksFollowTheSteps();
    void rampMarksFollowTheBath();

    void openingABadFileKeepsTheTable_data();
    void openingABadFileKeepsTheTable();
    void saveAndOpenRoundTrip();
    void lastProgramComesBackAfterARestart();
    void lastProgramKeptIsTheLastGoodOne();
    void unreadableLastProgramIsIgnored();

    void runningDisablesAndTheEndRestores_data();
    void runningDisablesAndTheEndRestores();
    void recordingAndProgramBothKeepOpenDisabled();
    void pauseResumeStop();
    void anotherBathAsksFirst_data();
    void anotherBathAsksFirst();
    void closingAsksFirst_data();
    void closingAsksFirst();
    void aRefusedWriteShowsOneBox_data();
    void aRefusedWriteShowsOneBox();
    void runWithoutABathSaysSo();
    void runAsksFirst_data();
    void runAsksFirst();
    void answeringNoRunsNothing();
    void expectedTimeText_data();
    void expectedTimeText();

private:
    // Each test gets a fresh clock fixed at one moment, and it is dropped in cleanup, so no test
    // inherits another's time.
    std::unique_ptr<TestClock> clock;
};

void TestProgramPage::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2025, 3, 14), QTime(10, 0)));
}

void TestProgramPage::cleanup()
{
    clock.reset();
}

// ---- The page and its texts ----

void TestProgramPage::theFourthTabInBothLanguages_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("recordBox");
    QTest::addColumn<QString>("name");

    QTest::newRow("English") << false << "Program"
                             << QStringList{"#", "Target °C", "Ramp °C/min", "Wait stable", "Hold min"}
                             << QStringList{"Add", "Remove", "Up", "Down", "Open…", "Save…", "Run", "Pause", "Stop"}
                             << "Record while the program runs" << "Name";
    QTest::newRow("Russian") << true << "Программа"
                             << QStringList{"№", "Цель °C", "Скорость °C/мин", "Ждать стабильности", "Выдержка мин"}
                             << QStringList{"Добавить", "Удалить", "Вверх", "Вниз", "Открыть…", "Сохранить…", "Пуск",
                                            "Пауза", "Стоп"}
                             << "Записывать во время программы" << "Название";
}

void TestProgramPage::theFourthTabInBothLanguages()
{
    QFETCH(bool, russian);
    QFETCH(QString, tab);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, buttons);
    QFETCH(QString, recordBox);
    QFETCH(QString, name);

    WindowFixture f;
    TMainFrm& w = f.window();
    TProgramPage& page = ShowProgramPage(w);
    // SwitchLanguage toggles between English and Russian; called once more below, it turns the
    // page back.
    if (russian)
        w.SwitchLanguage();

    // The Program tab is the fourth of four, at index 3, and it holds the page.
    QCOMPARE(Form::Tabs(w)->count(), 4);
    QCOMPARE(Form::Tabs(w)->indexOf(Form::ProgramTab(w)), 3);
    QCOMPARE(Form::Tabs(w)->tabText(3), tab);
    QVERIFY(Form::ProgramTab(w)->isAncestorOf(&page));
    QStringList shownHeaders;
    for (int column = 0; column < page.model().columnCount(); ++column)
        shownHeaders << page.model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(shownHeaders, headers);
    QStringList shownButtons;
    for (QPushButton* button : {page.AddBtn, page.RemoveBtn, page.UpBtn, page.DownBtn, page.OpenBtn, page.SaveBtn,
                                page.RunBtn, page.PauseBtn, page.StopBtn})
        shownButtons << button->text();
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(page.RecordBox->text(), recordBox);
    QCOMPARE(page.NameLabel->text(), name);

    // A new page: no step, recording on, nothing to run.
    QCOMPARE(page.model().rowCount(), 0);
    QVERIFY(page.RecordBox->isChecked());
    QVERIFY(page.AddBtn->isEnabled());
    for (QPushButton* button : {page.RemoveBtn, page.UpBtn, page.DownBtn, page.SaveBtn, page.RunBtn, page.PauseBtn,
                                page.StopBtn})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(page.StatusLine->text().isEmpty());
    QCOMPARE(page.Progress->value(), 0);

    // A cell's complaint follows the language too, and back.
    page.ShowProgram(TProgram{QString(), {JumpStep(20, 10)}});
    // "long" does not read as a number, so the hold cell gets a complaint in its tooltip.
    QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColHold, QStringLiteral("long")));
    const QString problem = page.model().data(CellIndex(page, 0, TProgramTableModel::ColHold), Qt::ToolTipRole).toString();
    QCOMPARE(problem, russian ? QStringLiteral("«long» — не число") : QStringLiteral("\"long\" is not a number"));
    // The switch turns the page back to the other language, and the tooltip, buttons and tab
    // follow it.
    w.SwitchLanguage();
    QCOMPARE(page.RunBtn->text(), russian ? QStringLiteral("Run") : QStringLiteral("Пуск"));
    QCOMPARE(Form::Tabs(w)->tabText(3), russian ? QStringLiteral("Program") : QStringLiteral("Программа"));
}

void TestProgramPage::typingIntoACell_data()
{
    // ',' makes the record's display format German and '.' makes it English, which sets the
    // separator shown and the one used in range messages.
    QTest::addColumn<char>("separator"); // the record's decimal separator
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("problem"); // the cell's tooltip; empty: it reads

    const int target = TProgramTableModel::ColTarget;
    const int rampColumn = TProgramTableModel::ColRamp;
    const int hold = TProgramTableModel::ColHold;
    const QString targetRange = QStringLiteral("The target must be from -273.15 to 1000 °C");
    const QString rateRange =
        QStringLiteral("The rate must be from 0.01 to 100 °C/min; leave the cell empty for a jump");
    const QString holdRange = QStringLiteral("The hold must be from 0 to 100000 min");

    // Targets are always shown with two decimals. Either separator is accepted whatever the locale
    // is, and the text is shown with the locale's own.
    QTest::newRow("target with a point") << '.' << target << "25.5" << "25.50" << "";
    QTest::newRow("target with a comma, point locale") << '.' << target << "25,5" << "25.50" << "";
    QTest::newRow("target with a point, comma locale") << ',' << target << "25.5" << "25,50" << "";
    QTest::newRow("target rounded to hundredths") << '.' << target << "25.456" << "25.46" << "";
    QTest::newRow("target, blanks around") << '.' << target << " -10 " << "-10.00" << "";
    QTest::newRow("target, lowest") << '.' << target << "-273.15" << "-273.15" << "";
    // Text that does not read is left as typed, and its tooltip quotes it. Two separators and
    // "inf" are refused the same way.
    QTest::newRow("target, not a number") << '.' << target << "warm" << "warm" << "\"warm\" is not a number";
    QTest::newRow("target, two separators") << '.' << target << "1.5,2" << "1.5,2" << "\"1.5,2\" is not a number";
    QTest::newRow("target, infinity") << '.' << target << "inf" << "inf" << "\"inf\" is not a number";
    QTest::newRow("target, too hot") << '.' << target << "1000.01" << "1000.01" << targetRange;
    // -300 reads as a number, so it is formatted as "-300,00", but it is out of range. The range
    // in the message uses the locale's comma.
    QTest::newRow("target, too cold, comma locale")
        << ',' << target << "-300" << "-300,00" << "The target must be from -273,15 to 1000 °C";
    QTest::newRow("target, empty") << '.' << target << "" << "" << "Enter a number";
    // An empty ramp is a jump and raises no complaint. An empty target or hold asks for a number.
    QTest::newRow("ramp, empty is a jump") << '.' << rampColumn << "" << "" << "";
    // Rates and holds are shown without padding zeros: "0.5" becomes "0,5" in the comma locale,
    // not "0,50".
    QTest::newRow("ramp, a rate, comma locale") << ',' << rampColumn << "0.5" << "0,5" << "";
    QTest::newRow("ramp, slowest") << '.' << rampColumn << "0.01" << "0.01" << "";
    QTest::newRow("ramp, too slow") << '.' << rampColumn << "0.001" << "0.001" << rateRange;
    QTest::newRow("ramp, too fast") << '.' << rampColumn << "100.5" << "100.5" << rateRange;
    QTest::newRow("ramp, not a number") << '.' << rampColumn << "fast" << "fast" << "\"fast\" is not a number";
    QTest::newRow("hold, minutes") << '.' << hold << "90" << "90" << "";
    QTest::newRow("hold, a fraction, comma locale") << ',' << hold << "2,5" << "2,5" << "";
    QTest::newRow("hold, longest") << '.' << hold << "100000" << "100000" << "";
    QTest::newRow("hold, too long") << '.' << hold << "100001" << "100001" << holdRange;
    QTest::newRow("hold, negative") << '.' << hold << "-1" << "-1" << holdRange;
    QTest::newRow("hold, empty") << '.' << hold << "" << "" << "Enter a number";
}

void TestProgramPage::typingIntoACell()
{
    QFETCH(char, separator);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, problem);

    WindowFixture f;
    TMainFrm& w = f.window();
    // The display format is set on the record before the page is shown, so the page uses its
    // separator.
    w.record().SetDisplayFormat(MakeDisplayFormat(QLocale(separator == ',' ? QLocale::German : QLocale::English)));
    TProgramPage& page = ShowProgramPage(w);
    page.ShowProgram(TProgram{QStringLiteral("One"), {RampStep(20, 1, 10)}});
    // The program starts valid, so any disabled button afterwards is caused by the typed cell.
    QVERIFY(page.RunBtn->isEnabled());

    QVERIFY(TypeIntoCell(page, 0, column, typed));
    QCOMPARE(CellText(page, 0, column), shown);
    const QString tooltip = page.model().data(CellIndex(page, 0, column), Qt::ToolTipRole).toString();
    // A cell that reads has no background and enables Run and Save. Only an empty ramp has a
    // tooltip, which explains that it is a jump.
    if (problem.isEmpty()) {
        QCOMPARE(CellBackground(page, 0, column), QColor());
        QVERIFY(page.RunBtn->isEnabled());
        QVERIFY(page.SaveBtn->isEnabled());
        if (column == TProgramTableModel::ColRamp && typed.isEmpty())
            QCOMPARE(tooltip, QStringLiteral("Empty: the target is written at once"));
        else
            QCOMPARE(tooltip, QString());
    } else {
        // A cell that does not read is painted with the problem background, disables Run and Save,
        // and leaves ShownProgram empty until every cell reads.
        QCOMPARE(CellBackground(page, 0, column), TProgramTableModel::ProblemBackground);
        QCOMPARE(tooltip, problem);
        QVERIFY(!page.RunBtn->isEnabled());
        QVERIFY(!page.SaveBtn->isEnabled());
        QVERIFY(!page.ShownProgram());
    }
    // The other cells of the row are not touched.
    for (int other : {int(TProgramTableModel::ColTarget), int(TProgramTableModel::ColRamp), int(TProgramTableModel::ColHold)})
        if (other != column)
            QCOMPARE(CellBackground(page, 0, other), QColor());
}

void TestProgramPage::typingOverASelectedCell()
{
    WindowFixture f;
    TProgramPage& page = ShowProgramPage(f.window());
    page.ShowProgram(TProgram{QString(), {JumpStep(20, 10)}});
    // A key typed on a chosen cell starts editing it with that key, as in a spreadsheet.
    ChooseCell(page, 0, TProgramTableModel::ColTarget);
    QTest::keyClicks(page.StepTable, QStringLiteral("3"));
    QLineEdit* editor = OpenEditor(*page.StepTable);
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("7,25"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(CellText(page, 0, TProgramTableModel::ColTarget), QStringLiteral("37.25"));
    QCOMPARE(page.ShownProgram()->Steps.front().Target, 37.25);
}

void TestProgramPage::everyKeystrokeReachesTheCell_data()
{
    // However the cell was chosen, the first key typed starts editing it and
    // replaces what it held, and no key typed after it is lost, however fast:
    // a second click on a chosen cell once opened its editor only after the
    // double-click interval, and the keys typed meanwhile went nowhere.
    QTest::addColumn<int>("column");
    // 3 columns, 4 ways of choosing and 2 targets for the keys make 24 rows.
    QTest::addColumn<QString>("chosenBy");
    QTest::addColumn<bool>("toTable"); // the keys sent to the table itself; else where the window system sends them
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    const struct {
        int column;
        const char* name;
        const char* typed;
        const char* shown;
    } columns[] = {{TProgramTableModel::ColTarget, "target", "35,5", "35.50"},
                   {TProgramTableModel::ColRamp, "ramp", "2,75", "2.75"},
                   {TProgramTableModel::ColHold, "hold", "125", "125"}};
    // addRow formats each name from the column, the way the cell was chosen, and where the keys
    // go.
    for (const auto& column : columns)
        for (const char* chosenBy : {"a first click", "a second click", "the arrow keys", "Tab"})
            for (bool toTable : {true, false})
                QTest::addRow("%s, %s, keys to the %s", column.name, chosenBy, toTable ? "table" : "focus")
                    << column.column << chosenBy << toTable << column.typed << column.shown;
}

void TestProgramPage::everyKeystrokeReachesTheCell()
{
    QFETCH(int, column);
    QFETCH(QString, chosenBy);
    QFETCH(bool, toTable);
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    WindowFixture f;
    TProgramPage& page = ShowProgramPage(f.window());
    const TProgram program{QString(), {JumpStep(20, 10), RampStep(25, 1, 10)}};
    page.ShowProgram(program);
    QTableView& table = *page.StepTable;

    // Step 2's cell, chosen as a user chooses it.
    if (chosenBy == QLatin1String("a first click")) {
        ClickCell(page, 1, column);
    } else if (chosenBy == QLatin1String("a second click")) {
        ClickCell(page, 1, column);
        // The first click only makes the cell current. The second click opens the editor at once,
        // with the cell's text selected so the typing replaces it.
        QVERIFY(!OpenEditor(table));
        ClickCell(page, 1, column);
        // Open at once, what the cell holds chosen to be typed over.
        QLineEdit* editor = OpenEditor(table);
        QVERIFY(editor);
        QCOMPARE(editor->selectedText(), CellText(page, 1, column));
    } else if (chosenBy == QLatin1String("the arrow keys")) {
        // Starts from the cell to the left in row 0, then Down and Right land on row 1's cell. The
        // Tab case starts from the cell to the left in row 1.
        ClickCell(page, 0, column - 1);
        QTest::keyClick(&table, Qt::Key_Down);
        QTest::keyClick(&table, Qt::Key_Right);
    } else {
        ClickCell(page, 1, column - 1);
        QTest::keyClick(&table, Qt::Key_Tab);
    }
    // Every way of choosing must leave the same current cell before anything is typed.
    QCOMPARE(table.currentIndex(), CellIndex(page, 1, column));

    // Typed at once, with no pause, then Enter.
    if (toTable) {
        QTest::keyClicks(&table, typed);
        QTest::keyClick(&table, Qt::Key_Return);
    } else {
        // A null widget lets QTest deliver the keys to whichever widget has focus, as real typing
        // would.
        QTest::keyClicks(nullptr, typed);
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    }
    // The editor hands over what it holds once the key is handled.
    QCoreApplication::processEvents();

    QCOMPARE(CellText(page, 1, column), shown);
    // Return has committed the value, so no editor is left open.
    QVERIFY(!OpenEditor(table));
    TProgram expected = program;
    TProgramStep& step = expected.Steps[1];
    // The expected value reads the typed text with the comma as a point: "35,5" gives 35.5 and
    // "125" gives 125.
    const double value = QString(typed).replace(u',', u'.').toDouble();
    if (column == TProgramTableModel::ColTarget)
        step.Target = value;
    else if (column == TProgramTableModel::ColRamp)
        step.RampRate = value;
    else
        step.HoldMinutes = value;
    // Assigning a double to RampRate gives the optional a value, so the ramp row stays a ramp.
    QCOMPARE(page.ShownProgram(), std::optional(expected));
}

void TestProgramPage::keysTheEditorLeavesGoToTheTable_data()
{
    QTest::addColumn<bool>("toTable");
    QTest::newRow("keys to the table") << true;
    QTest::newRow("keys to the focus") << false;
}

void TestProgramPage::keysTheEditorLeavesGoToTheTable()
{
    // Down, which the editor leaves, moves on to the next step and keeps
    // what was typed, once; Escape takes it back.
    QFETCH(bool, toTable);
    // A Qt warning about closeEditor or failed editing fails the test, which catches an editor
    // that is closed twice.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("closeEditor|editing failed")));
    WindowFixture f;
    TProgramPage& page = ShowProgramPage(f.window());
    page.ShowProgram(TProgram{QString(), {JumpStep(20, 10), JumpStep(30, 10), JumpStep(40, 10)}});
    QTableView& table = *page.StepTable;
    QWidget* keysTo = toTable ? &table : nullptr;
    const int target = TProgramTableModel::ColTarget;

    // "42" on row 0, then Down: the editor commits it as 42.00 and row 1 becomes current with no
    // editor open.
    ClickCell(page, 0, target);
    QTest::keyClicks(keysTo, QStringLiteral("42"));
    QTest::keyClick(keysTo, Qt::Key_Down);
    QCoreApplication::processEvents();
    QCOMPARE(ColumnTexts(page, target), (QStringList{"42.00", "30.00", "40.00"}));
    QCOMPARE(table.currentIndex(), CellIndex(page, 1, target));
    QVERIFY(!OpenEditor(table));

    // "99" opens an editor on row 1. Escape closes it and discards the text, so the column is
    // unchanged.
    QTest::keyClicks(keysTo, QStringLiteral("99"));
    QVERIFY(OpenEditor(table));
    QTest::keyClick(keysTo, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!OpenEditor(table));
    QCOMPARE(ColumnTexts(page, target), (QStringList{"42.00", "30.00", "40.00"}));

    // Down from row 1 reaches the last row, and "7" followed by Return commits 7.00 there.
    QTest::keyClick(keysTo, Qt::Key_Down);
    QTest::keyClicks(keysTo, QStringLiteral("7"));
    QTest::keyClick(keysTo, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(ColumnTexts(page, target), (QStringList{"42.00", "30.00", "7.00"}));
}

void TestProgramPage::waitStableByClickAndSpace()
{
    WindowFixture f;
    TProgramPage& page = ShowProgramPage(f.window());
    page.ShowProgram(TProgram{QString(), {JumpStep(20, 10), JumpStep(30, 10)}});
    QTableView& table = *page.StepTable;

    // A click on the box of a cell not chosen yet, then on the chosen one.
    ClickWaitBox(page, 1);
    QVERIFY(WaitChecked(page, 1));
    ClickWaitBox(page, 1);
    QVERIFY(!WaitChecked(page, 1));
    QVERIFY(!OpenEditor(table));

    // Space, on the cell a click chose and on one the arrow keys chose. (A
    // click on the box itself leaves the chosen cell where it was.)
    ClickCell(page, 1, TProgramTableModel::ColWait);
    QVERIFY(!WaitChecked(page, 1));
    QCOMPARE(table.currentIndex(), CellIndex(page, 1, TProgramTableModel::ColWait));
    ClickCell(page, 1, TProgramTableModel::ColWait); // the chosen cell again: no editor there
    QVERIFY(!OpenEditor(table));
    QVERIFY(!WaitChecked(page, 1));
    // Space toggles the current wait cell, and it works as well after Up has moved to row 0.
    QTest::keyClick(&table, Qt::Key_Space);
    QVERIFY(WaitChecked(page, 1));
    QTest::keyClick(&table, Qt::Key_Up);
    QCOMPARE(table.currentIndex(), CellIndex(page, 0, TProgramTableModel::ColWait));
    QTest::keyClick(&table, Qt::Key_Space);
    QVERIFY(WaitChecked(page, 0));
    QTest::keyClick(&table, Qt::Key_Space);
    QVERIFY(!WaitChecked(page, 0));

    // Other keys open nothing there and change nothing.
    QTest::keyClicks(&table, QStringLiteral("5x"));
    QVERIFY(!OpenEditor(table));
    QCOMPARE(page.ShownProgram()->Steps, (std::vector<TProgramStep>{JumpStep(20, 10), JumpStep(30, 10, true)}));
}

void TestProgramPage::runFollowsEveryCell()
{
    WindowFixture f;
    TProgramPage& page = ShowProgramPage(f.window());
    page.ShowProgram(TProgram{QString(), {JumpStep(20, 10), JumpStep(30, 10)}});
    QVERIFY(page.RunBtn->isEnabled());

    // Two cells are bad: a target that does not read and a negative hold.
    QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("x")));
    QVERIFY(TypeIntoCell(page, 1, TProgramTableModel::ColHold, QStringLiteral("-5")));
    QVERIFY(!page.RunBtn->isEnabled());
    // One of two fixed: still not.
    QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("21")));
    QVERIFY(!page.RunBtn->isEnabled());
    QCOMPARE(CellBackground(page, 0, TProgramTableModel::ColTarget), QColor());
    QCOMPARE(CellBackground(page, 1, TProgramTableModel::ColHold), TProgramTableModel::ProblemBackground);
    QVERIFY(TypeIntoCell(page, 1, TProgramTableModel::ColHold, QStringLiteral("5")));
    QVERIFY(page.RunBtn->isEnabled());
    QVERIFY(page.SaveBtn->isEnabled());

    // A removed bad row takes its complaint with it.
    QVERIFY(TypeIntoCell(page, 1, TProgramTableModel::ColRamp, QStringLiteral("0")));
    QVERIFY(!page.RunBtn->isEnabled());
    page.RemoveBtn->click();
    QCOMPARE(page.model().rowCount(), 1);
    QVERIFY(page.RunBtn->isEnabled());
    // The step that is left has the target 21 fixed above.
    QCOMPARE(page.ShownProgram()->Steps, std::vector<TProgramStep>{JumpStep(21, 10)});
}

void TestProgramPage::addRemoveUpDown()
{
    WindowFixture f;
    TProgramPage& page = ShowProgramPage(f.window());
    const int target = TProgramTableModel::ColTarget;

    // The first step: a jump to 20 °C held 10 minutes.
    page.AddBtn->click();
    QCOMPARE(ColumnTexts(page, TProgramTableModel::ColNumber), QStringList{"1"});
    QCOMPARE(CellText(page, 0, target), QStringLiteral("20.00"));
    QCOMPARE(CellText(page, 0, TProgramTableModel::ColRamp), QString());
    QVERIFY(!WaitChecked(page, 0));
    QCOMPARE(CellText(page, 0, TProgramTableModel::ColHold), QStringLiteral("10"));
    QVERIFY(page.RunBtn->isEnabled());

    // Later steps copy the chosen one, below it.
    QVERIFY(TypeIntoCell(page, 0, target, QStringLiteral("30")));
    QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColRamp, QStringLiteral("2")));
    ToggleWait(page, 0);
    QVERIFY(WaitChecked(page, 0));
    // Add copies the current row and puts the copy below it. Here the current row is row 0, with
    // its target 30, rate 2 and wait on.
    page.AddBtn->click();
    QVERIFY(TypeIntoCell(page, 1, target, QStringLiteral("40")));
    // With row 0 chosen again, the copy goes in at row 1 and pushes the 40 down to row 2. The step
    // numbers are rewritten after each change.
    ChooseCell(page, 0, target);
    page.AddBtn->click();
    QCOMPARE(ColumnTexts(page, target), (QStringList{"30.00", "30.00", "40.00"}));
    QCOMPARE(page.ShownProgram()->Steps.at(1), RampStep(30, 2, 10, true));
    QVERIFY(TypeIntoCell(page, 1, target, QStringLiteral("35")));
    QCOMPARE(ColumnTexts(page, TProgramTableModel::ColNumber), (QStringList{"1", "2", "3"}));

    // Up and Down move the chosen step and keep it chosen.
    ChooseCell(page, 2, target);
    QVERIFY(page.UpBtn->isEnabled());
    QVERIFY(!page.DownBtn->isEnabled());
    // The 35 rises two places. The moved row stays current, and at the top, Up is disabled.
    page.UpBtn->click();
    QCOMPARE(ColumnTexts(page, target), (QStringList{"30.00", "40.00", "35.00"}));
    page.UpBtn->click();
    QCOMPARE(ColumnTexts(page, target), (QStringList{"40.00", "30.00", "35.00"}));
    QCOMPARE(page.StepTable->currentIndex().row(), 0);
    QVERIFY(!page.UpBtn->isEnabled());
    page.DownBtn->click();
    QCOMPARE(ColumnTexts(page, target), (QStringList{"30.00", "40.00", "35.00"}));
    QCOMPARE(page.StepTable->currentIndex().row(), 1);
    QCOMPARE(ColumnTexts(page, TProgramTableModel::ColNumber), (QStringList{"1", "2", "3"}));

    // Remove takes the chosen step; the one below it is chosen next.
    page.RemoveBtn->click();
    QCOMPARE(ColumnTexts(page, target), (QStringList{"30.00", "35.00"}));
    QCOMPARE(page.StepTable->currentIndex().row(), 1);
    // Two more removes empty the table, and every button that needs a step is disabled again.
    page.RemoveBtn->click();
    page.RemoveBtn->click();
    QCOMPARE(page.model().rowCount(), 0);
    for (QPushButton* button : {page.RemoveBtn, page.UpBtn, page.DownBtn, page.RunBtn, page.SaveBtn})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));

    // At most 99 steps.
    page.ShowProgram(TProgram{QString(), std::vector<TProgramStep>(ProgramLimits::kMaxSteps, JumpStep(20, 1))});
    QVERIFY(!page.AddBtn->isEnabled());
    page.AddBtn->click();
    QCOMPARE(page.model().rowCount(), ProgramLimits::kMaxSteps);
}

// ---- Ramps faster than the bath has shown ----

namespace {

std::optional<double> rateOf(double value)
{
    // The data rows hold a NaN where no rate has been shown; this turns it into an empty optional.
    return std::isnan(value) ? std::nullopt : std::optional(value);
}

QString rampTip(const TProgramTableModel& model, int row)
{
    return model.data(model.index(row, TProgramTableModel::ColRamp), Qt::ToolTipRole).toString();
}

QColor rampBackground(const TProgramTableModel& model, int row)
{
    const QVariant brush = model.data(model.index(row, TProgramTableModel::ColRamp), Qt::BackgroundRole);
    // No background role gives an invalid QVariant, which becomes a default QColor, the same value
    // an unmarked cell is expected to have.
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

bool rampHasIcon(const TProgramTableModel& model, int row)
{
    // A null QIcon means the cell has no decoration.
    return !model.data(model.index(row, TProgramTableModel::ColRamp), Qt::DecorationRole).value<QIcon>().isNull();
}

} // namespace

void TestProgramPage::fastRampIsMarked_data()
{
    // The direction of a ramp comes from the target of the step before it. A ramp is marked only
    // when its rate is strictly above the rate shown for that direction.
    QTest::addColumn<std::vector<TProgramStep>>("steps");
    QTest::addColumn<double>("heating"); // NaN: not shown yet
    QTest::addColumn<double>("cooling");
    QTest::addColumn<QString>("mark"); // the last step's ramp; empty: none

    const double none = qQNaN();
    const QString heating = QStringLiteral("Faster than this bath has shown: %1 °C/min heating");
    const QString cooling = QStringLiteral("Faster than this bath has shown: %1 °C/min cooling");
    // No rate shown in either direction means nothing to compare, even at 50 °C/min.
    QTest::newRow("no rate shown yet") << std::vector{JumpStep(20, 10), RampStep(40, 50, 10)} << none << none << "";
    QTest::newRow("heating faster") << std::vector{JumpStep(20, 10), RampStep(40, 2.5, 10)} << 2.0 << 1.0
                                    << heating.arg("2");
    // A rate equal to the one shown is not marked.
    QTest::newRow("heating as fast") << std::vector{JumpStep(20, 10), RampStep(40, 2, 10)} << 2.0 << 1.0 << "";
    // 40 down to 20 is cooling: 1.5 is above the cooling rate of 1.
    QTest::newRow("cooling faster") << std::vector{JumpStep(40, 10), RampStep(20, 1.5, 10)} << 2.0 << 1.0
                                    << cooling.arg("1");
    // A heating ramp is not marked when only cooling has been shown.
    QTest::newRow("heating, only cooling shown") << std::vector{JumpStep(20, 10), RampStep(40, 5, 10)} << none
                                                 << 1.0 << "";
    // Jumps have no rate and are never marked. A ramp to the same target goes neither way, so it
    // is not marked either.
    QTest::newRow("a jump is never marked") << std::vector{JumpStep(20, 10), JumpStep(90, 10)} << 0.5 << 0.5 << "";
    QTest::newRow("the same target again") << std::vector{JumpStep(20, 10), RampStep(20, 50, 10)} << 1.0 << 1.0
                                           << "";
    // The shown rate is written to hundredths: 1.23456 appears as 1.23.
    QTest::newRow("the rate shown in hundredths") << std::vector{JumpStep(20, 10), RampStep(40, 2, 10)} << 1.23456
                                                  << 1.0 << heating.arg("1.23");
    // The first step starts wherever the bath stands: the faster rate shown.
    QTest::newRow("first step, within the faster") << std::vector{RampStep(40, 2.5, 10)} << 2.0 << 3.0 << "";
    // 3.5 is above 3, and the faster rate is the cooling one, so the mark speaks of cooling.
    QTest::newRow("first step, beyond both") << std::vector{RampStep(40, 3.5, 10)} << 2.0 << 3.0 << cooling.arg("3");
    // With only heating shown, a first step is compared with the heating rate: 2.5 is above 2.
    QTest::newRow("first step, heating alone shown") << std::vector{RampStep(10, 2.5, 10)} << 2.0 << none
                                                     << heating.arg("2");
}

void TestProgramPage::fastRampIsMarked()
{
    QFETCH(std::vector<TProgramStep>, steps);
    QFETCH(double, heating);
    QFETCH(double, cooling);
    QFETCH(QString, mark);

    // The model is built alone with an English format, with no window, so only its own logic
    // decides the marks.
    const TFormatSettings format = MakeDisplayFormat(QLocale(QLocale::English));
    TProgramTableModel model(format);
    model.SetSteps(steps);
    model.SetShownRates(rateOf(heating), rateOf(cooling));
    const int last = model.rowCount() - 1;

    QCOMPARE(model.RampWarning(last), mark);
    QCOMPARE(rampHasIcon(model, last), !mark.isEmpty());
    QCOMPARE(rampBackground(model, last), mark.isEmpty() ? QColor() : TProgramTableModel::WarningBackground);
    if (!mark.isEmpty())
        QCOMPARE(rampTip(model, last), mark);
    // A mark only: the program still reads, and runs.
    QCOMPARE(model.Steps(), std::optional(steps));
    // Only the last row was set up to be marked, so no row before it carries a mark.
    for (int row = 0; row < last; ++row)
        QCOMPARE(model.RampWarning(row), QString());
}

void TestProgramPage::rampMarksFollowTheSteps()
{
    const TFormatSettings format = MakeDisplayFormat(QLocale(QLocale::English));
    TProgramTableModel model(format);
    // A jump to 40, then a cooling ramp to 20 at 1.5, then a jump to 30.
    model.SetSteps({JumpStep(40, 10), RampStep(20, 1.5, 10), JumpStep(30, 10)});
    model.SetShownRates(2.0, 1.0);
    QVERIFY(!model.RampWarning(1).isEmpty()); // cooling 1.5 against 1

    // The view repaints a ramp cell whose mark may have changed.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // True if any recorded range covers the ramp cell of row, with the row and column inside both
    // bounds.
    const auto repainted = [&](int row) {
        const QModelIndex cell = model.index(row, TProgramTableModel::ColRamp);
        for (const QList<QVariant>& args : std::as_const(changed)) {
            const QModelIndex from = args.at(0).toModelIndex();
            const QModelIndex to = args.at(1).toModelIndex();
            if (from.row() <= cell.row() && cell.row() <= to.row() && from.column() <= cell.column() &&
                cell.column() <= to.column())
                return true;
        }
        return false;
    };

    // Moved first, it starts wherever the bath stands: within the faster rate.
    model.MoveDown(0);
    QVERIFY(repainted(0));
    QCOMPARE(model.RampWarning(0), QString());

    // Back below 40 °C.
    changed.clear();
    // Back below the jump to 40, it is cooling at 1.5 against 1, and it is marked again.
    model.MoveDown(0);
    QVERIFY(repainted(1));
    QVERIFY(!model.RampWarning(1).isEmpty());

    // The target before it changes the way it goes: heating 1.5 against 2.
    changed.clear();
    // A previous target of 10 makes the ramp heat from 10 to 20, at 1.5 against the heating rate
    // of 2.
    QVERIFY(model.setData(model.index(0, TProgramTableModel::ColTarget), QStringLiteral("10"), Qt::EditRole));
    QVERIFY(repainted(1));
    QCOMPARE(model.RampWarning(1), QString());

    // A target before it that does not read: the faster rate, 2.
    QVERIFY(model.setData(model.index(0, TProgramTableModel::ColTarget), QStringLiteral("ten"), Qt::EditRole));
    QCOMPARE(model.RampWarning(1), QString());
    // When the faster shown rate is 1.2 and it is the heating rate, 1.5 is marked with the heating
    // text.
    model.SetShownRates(1.2, 1.0);
    QCOMPARE(model.RampWarning(1), QStringLiteral("Faster than this bath has shown: 1.2 °C/min heating"));

    // A step inserted before it, or the one before it removed.
    model.SetShownRates(2.0, 1.0);
    changed.clear();
    model.InsertStep(1, JumpStep(40, 5));
    QVERIFY(repainted(2));
    QVERIFY(!model.RampWarning(2).isEmpty());
    changed.clear();
    model.RemoveStep(1);
    QVERIFY(repainted(1));
    QCOMPARE(model.RampWarning(1), QString());

    // A rate that does not read is red, not marked.
    QVERIFY(model.setData(model.index(1, TProgramTableModel::ColRamp), QStringLiteral("200"), Qt::EditRole));
    QCOMPARE(model.RampWarning(1), QString());
    QCOMPARE(rampBackground(model, 1), TProgramTableModel::ProblemBackground);
    QVERIFY(!rampHasIcon(model, 1));
}

void TestProgramPage::rampMarksFollowTheBath()
{
    WindowFixture f;
    TMainFrm& w = f.window();
    TProgramPage& page = ShowProgramPage(w);
    TProgramTableModel& model = page.model();
    page.ShowProgram(TProgram{QString(), {JumpStep(20, 10), RampStep(40, 2.5, 10)}});
    // A new window's bath has shown no rate yet.
    QCOMPARE(model.RampWarning(1), QString());

    // The rates are set on the page's own model. The ramp at 2.5 is marked, yet Run stays enabled.
    model.SetShownRates(2.0, 1.0);
    QCOMPARE(CellBackground(page, 1, TProgramTableModel::ColRamp), TProgramTableModel::WarningBackground);
    QVERIFY(page.RunBtn->isEnabled());

    // Typed as a user does, the marks follow.
    QVERIFY(TypeIntoCell(page, 1, TProgramTableModel::ColTarget, QStringLiteral("10")));
    QCOMPARE(model.RampWarning(1), QStringLiteral("Faster than this bath has shown: 1 °C/min cooling"));
    // A rate of 0.5 is within both rates, so the mark goes.
    QVERIFY(TypeIntoCell(page, 1, TProgramTableModel::ColRamp, QStringLiteral("0,5")));
    QCOMPARE(CellBackground(page, 1, TProgramTableModel::ColRamp), QColor());

    // In Russian, and with a comma.
    QVERIFY(TypeIntoCell(page, 1, TProgramTableModel::ColRamp, QStringLiteral("3")));
    // The German format and a cooling rate of 1.25 make the Russian tooltip show "1,25" with a
    // comma.
    w.record().SetDisplayFormat(MakeDisplayFormat(QLocale(QLocale::German)));
    model.SetShownRates(2.0, 1.25);
    w.SwitchLanguage();
    QCOMPARE(model.data(CellIndex(page, 1, TProgramTableModel::ColRamp), Qt::ToolTipRole).toString(),
             QStringLiteral("Быстрее, чем этот термостат охлаждался до сих пор: 1,25 °C/мин"));
    // A previous target of 0 turns the ramp to heating from 0 to 10, at 3 against 2.
    QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("0")));
    QCOMPARE(model.data(CellIndex(page, 1, TProgramTableModel::ColRamp), Qt::ToolTipRole).toString(),
             QStringLiteral("Быстрее, чем этот термостат нагревался до сих пор: 2 °C/мин"));
    w.SwitchLanguage();

    // The page takes the rates the runner tells of: here still none.
    emit w.runner().ratesChanged();
    QCOMPARE(model.RampWarning(1), QString());
    QCOMPARE(CellBackground(page, 1, TProgramTableModel::ColRamp), QColor());
}

// ---- Files ----

void TestProgramPage::openingABadFileKeepsTheTable_data()
{
    // A null QByteArray means that no file is written, so the dialog returns a path that does not
    // exist.
    QTest::addColumn<QByteArray>("content"); // none: no such file
    QTest::addColumn<QString>("reason");

    // The reason needs only to appear somewhere in the message, since the full text has the path
    // and the parser's details around it.
    QTest::newRow("no such file") << QByteArray() << "No such file or directory";
    QTest::newRow("not JSON") << QByteArray("step 1: 20 degrees") << "it is not JSON";
    QTest::newRow("a bad hold") << QByteArray(R"({"format": "quintara-program", "version": 1, "name": "x",
        "steps": [{"target": 20, "ramp": null, "wait_stable": false, "hold": 1},
                  {"target": 20, "ramp": null, "wait_stable": false, "hold": -1}]})")
                                << "step 2: hold must be a number of minutes from 0 to 100000";
}

void TestProgramPage::openingABadFileKeepsTheTable()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    WindowFixture f;
    TProgramPage& page = ShowProgramPage(f.window());
    const TProgram shown{QStringLiteral("Kept"), {JumpStep(20, 10), RampStep(40, 1, 5, true)}};
    page.ShowProgram(shown);
    const QString path = f.dir.filePath(QStringLiteral("bad.qtprog"));
    if (!content.isNull())
        QVERIFY(writeFile(path, content));

    // The fake open dialog returns this path. Two boxes come up: the open dialog and then the
    // error.
    f.dialogs.fileAnswers = {path};
    page.OpenBtn->click();
    QCOMPARE(f.dialogs.shownNow().size(), size_t(2));
    QCOMPARE(f.dialogs.shown.front().kind, QStringLiteral("open"));
    QCOMPARE(f.dialogs.shown.front().text, QStringLiteral("Open program"));
    QCOMPARE(f.dialogs.shown.front().filter, QStringLiteral("Program files (*.qtprog);;All files (*)"));
    // value(0) gives an empty string if no error box was shown, so startsWith fails and prints the
    // empty message.
    const QString message = f.dialogs.texts(QStringLiteral("error")).value(0);
    QVERIFY2(message.startsWith(QStringLiteral("The program file %1 cannot be read: ").arg(nativePath(path))),
             qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // A refused file leaves the table exactly as it was, and Run stays enabled.
    QCOMPARE(page.ShownProgram(), std::optional(shown));
    QVERIFY(page.RunBtn->isEnabled());
}

void TestProgramPage::saveAndOpenRoundTrip()
{
    const TProgram expected{QStringLiteral("Calibration 0-60 °C"),
                            {RampStep(0, 0.5, 30, true), JumpStep(20.25, 15, true), RampStep(60, 1.25, 0)}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calibration.qtprog"));
    {
        WindowFixture f;
        TMainFrm& w = f.window();
        // The German format is used, yet "1.25" with a point is typed below, so both separators
        // must be taken in one session.
        w.record().SetDisplayFormat(MakeDisplayFormat(QLocale(QLocale::German)));
        TProgramPage& page = ShowProgramPage(w);
        page.NameEdit->setFocus();
        QTest::keyClicks(page.NameEdit, QStringLiteral("Calibration 0-60"));
        // insert puts the text in without key events, as a paste does.
        page.NameEdit->insert(QStringLiteral(" °C")); // pasted
        // All three Adds copy the default step, since nothing has been typed yet.
        for (int i = 0; i < 3; ++i)
            page.AddBtn->click();
        const int target = TProgramTableModel::ColTarget;
        const int rate = TProgramTableModel::ColRamp;
        const int hold = TProgramTableModel::ColHold;
        QVERIFY(TypeIntoCell(page, 0, target, QStringLiteral("0")));
        QVERIFY(TypeIntoCell(page, 0, rate, QStringLiteral("0,5")));
        QVERIFY(TypeIntoCell(page, 0, hold, QStringLiteral("30")));
        ToggleWait(page, 0);
        QVERIFY(TypeIntoCell(page, 1, target, QStringLiteral("20.25")));
        QVERIFY(TypeIntoCell(page, 1, hold, QStringLiteral("15")));
        ToggleWait(page, 1);
        QVERIFY(TypeIntoCell(page, 2, target, QStringLiteral("60")));
        QVERIFY(TypeIntoCell(page, 2, rate, QStringLiteral("1.25")));
        QVERIFY(TypeIntoCell(page, 2, hold, QStringLiteral("0")));
        QCOMPARE(page.ShownProgram(), std::optional(expected));

        f.dialogs.fileAnswers = {path};
        page.SaveBtn->click();
        // Saving shows only the save dialog, which adds the qtprog suffix to a name given without
        // one.
        QCOMPARE(f.dialogs.shownNow().size(), size_t(1));
        QCOMPARE(f.dialogs.shown.back().kind, QStringLiteral("save"));
        QCOMPARE(f.dialogs.shown.back().text, QStringLiteral("Save program"));
        QCOMPARE(f.dialogs.shown.back().filter, QStringLiteral("Program files (*.qtprog);;All files (*)"));
        QCOMPARE(f.dialogs.shown.back().suffix, QStringLiteral("qtprog"));
        QCOMPARE(ReadProgramFile(path), expected);
        // Saving keeps it as the last program too.
        QCOMPARE(ReadProgramFile(f.lastProgramPath()), expected);
    }

    // A second fixture, which starts with its own empty page, opens the saved file.
    WindowFixture g;
    TProgramPage& page = ShowProgramPage(g.window());
    g.dialogs.fileAnswers = {path};
    page.OpenBtn->click();
    QCOMPARE(g.dialogs.texts(QStringLiteral("open")), QStringList{"Open program"});
    QCOMPARE(g.dialogs.shownNow().size(), size_t(1));
    QCOMPARE(page.ShownProgram(), std::optional(expected));
    QCOMPARE(page.NameEdit->text(), expected.Name);
    QCOMPARE(ColumnTexts(page, TProgramTableModel::ColTarget), (QStringList{"0.00", "20.25", "60.00"}));
    // A jump's ramp is shown empty. Rates and holds are shown without padding zeros, and targets
    // with two.
    QCOMPARE(ColumnTexts(page, TProgramTableModel::ColRamp), (QStringList{"0.5", "", "1.25"}));
    QCOMPARE(ColumnTexts(page, TProgramTableModel::ColHold), (QStringList{"30", "15", "0"}));
    QVERIFY(WaitChecked(page, 0) && WaitChecked(page, 1) && !WaitChecked(page, 2));
}

void TestProgramPage::lastProgramComesBackAfterARestart()
{
    WindowFixture f;
    {
        TProgramPage& page = ShowProgramPage(f.window());
        page.AddBtn->click();
        page.AddBtn->click();
        QVERIFY(TypeIntoCell(page, 1, TProgramTableModel::ColRamp, QStringLiteral("3")));
        page.NameEdit->setText(QStringLiteral("Twice"));
        // The kept program is written only as the window closes, so there is no file yet.
        QVERIFY(!QFile::exists(f.lastProgramPath())); // written as the window closes
        QVERIFY(f.close());
    }
    QCOMPARE(ReadProgramFile(f.lastProgramPath()), (TProgram{QStringLiteral("Twice"), {JumpStep(20, 10), RampStep(20, 3, 10)}}));

    // The fixture's window, shown again after the close, comes back with the kept program. No box
    // is shown and no notice appears.
    TProgramPage& page = ShowProgramPage(f.window());
    QCOMPARE(page.ShownProgram(), (std::optional<TProgram>{{QStringLiteral("Twice"), {JumpStep(20, 10), RampStep(20, 3, 10)}}}));
    QVERIFY(f.dialogs.shownNow().empty());
    QVERIFY(Form::StatusBar(f.window())->panelText(kPanelNotices).isEmpty());

    // A window that shows no program keeps nothing.
    WindowFixture g;
    g.window();
    QVERIFY(g.close());
    QVERIFY(!QFile::exists(g.lastProgramPath()));
}

void TestProgramPage::lastProgramKeptIsTheLastGoodOne()
{
    WindowFixture f;
    {
        TProgramPage& page = ShowProgramPage(f.window());
        page.AddBtn->click();
        QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("25")));
        // Broken afterwards, and a step added that does not read either.
        QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("2 5")));
        page.AddBtn->click();
        QVERIFY(!page.ShownProgram());
        QVERIFY(f.close());
    }
    TProgramPage& page = ShowProgramPage(f.window());
    // What is kept is the last valid state: one jump to 25 with the default hold and no name.
    QCOMPARE(page.ShownProgram(), (std::optional<TProgram>{{QString(), {JumpStep(25, 10)}}}));
}

void TestProgramPage::unreadableLastProgramIsIgnored()
{
    WindowFixture f;
    // The file is cut off partway, so it is not valid JSON.
    QVERIFY(writeFile(f.lastProgramPath(), QByteArray("{\"format\": \"quintara-program\"")));
    TMainFrm& w = f.window();
    TProgramPage& page = ShowProgramPage(w);

    // No box at start: the page is empty, and the notices panel says why.
    QVERIFY(f.dialogs.shownNow().empty());
    QCOMPARE(page.model().rowCount(), 0);
    const QString notice = Form::StatusBar(w)->panelText(kPanelNotices);
    // The refusal goes to the notices panel, with the same wording a box would show.
    QVERIFY2(notice.startsWith(QStringLiteral("The program file %1 cannot be read: it is not JSON")
                                   .arg(nativePath(f.lastProgramPath()))),
             qPrintable(notice));

    // Only the unreadable file is lost: the next program shown takes its place.
    page.AddBtn->click();
    QVERIFY(f.close());
    QCOMPARE(ReadProgramFile(f.lastProgramPath()), (TProgram{QString(), {JumpStep(20, 10)}}));
}

// ---- Running ----

void TestProgramPage::runningDisablesAndTheEndRestores_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("stopped") << "stop";
    QTest::newRow("finished") << "finish";
}

void TestProgramPage::runningDisablesAndTheEndRestores()
{
    QFETCH(QString, end);

    BathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    TProgramPage& page = w.programPage();
    const bool finish = end == QLatin1String("finish");
    // A jump held for no time ends once the bath is there: to where it stands,
    // the room's 20 °C, that is once it has taken the setpoint.
    const TProgram program = finish ? TProgram{QStringLiteral("Short"), {JumpStep(20, 0)}} : kLongProgram;
    QVERIFY(bath.run(program));
    QVERIFY(w.runner().Active() || finish);

    if (!finish) {
        // The program owns the setpoint; the record it writes into stays.
        for (QWidget* control : std::initializer_list<QWidget*>{Form::ChangeSetBtn(w), Form::ReadSetBtn(w), Form::edSet(w), Form::ClearBtn(w),
                                                                 Form::OpenGraphBtn(w)})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(!Form::OpenAction(w)->isEnabled());
        Form::OpenAction(w)->trigger(); // Ctrl+O does nothing either
        QVERIFY(bath.f.dialogs.shownNow().empty());
        QVERIFY(Form::RecordBtn(w)->isEnabled());
        // The record box is on by default, so starting the run also started recording.
        QVERIFY(w.record().IsRecording()); // "Record while the program runs" was on

        // The page: read-only table and name, only Pause and Stop.
        for (QPushButton* button : {page.AddBtn, page.RemoveBtn, page.UpBtn, page.DownBtn, page.OpenBtn, page.RunBtn})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(page.PauseBtn->isEnabled());
        QVERIFY(page.StopBtn->isEnabled());
        QVERIFY(page.SaveBtn->isEnabled());
        QVERIFY(!page.RecordBox->isEnabled());
        QVERIFY(page.NameEdit->isReadOnly());
        // The table is read-only while running: typing edits nothing, and ToggleWait does not
        // change the wait box.
        QVERIFY(!TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("50")));
        ToggleWait(page, 0);
        QCOMPARE(page.ShownProgram(), std::optional(program));
        // Row 0 is the current step and is painted with the current background.
        QCOMPARE(page.model().currentStep(), 0);
        QCOMPARE(CellBackground(page, 0, TProgramTableModel::ColHold), TProgramTableModel::CurrentBackground);
        QCOMPARE(CellBackground(page, 1, TProgramTableModel::ColHold), QColor());
        QVERIFY2(page.StatusLine->text().startsWith(QStringLiteral("Step 1 of 2")), qPrintable(page.StatusLine->text()));
        // A wait or hold to come: the bar stands at the start.
        QCOMPARE(page.Progress->value(), 0);

        page.StopBtn->click();
    }
    // QTRY_VERIFY keeps polling until the runner stops, which a finishing program may take a
    // moment to do.
    QTRY_VERIFY(!w.runner().Active());
    // A program that ends by itself becomes Finished. One that is stopped becomes Idle.
    QCOMPARE(w.runner().state(), finish ? TProgramRunner::State::Finished : TProgramRunner::State::Idle);

    for (QWidget* control : std::initializer_list<QWidget*>{Form::ChangeSetBtn(w), Form::ReadSetBtn(w), Form::edSet(w), Form::ClearBtn(w)})
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(Form::OpenAction(w)->isEnabled());
    // Recording goes on after the program ends, so a graph still cannot be opened until Record
    // stops it.
    QVERIFY(!Form::OpenGraphBtn(w)->isEnabled()); // still recording
    for (QPushButton* button : {page.AddBtn, page.RemoveBtn, page.OpenBtn, page.RunBtn, page.SaveBtn})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(!page.PauseBtn->isEnabled());
    QVERIFY(!page.StopBtn->isEnabled());
    QVERIFY(page.RecordBox->isEnabled());
    QVERIFY(!page.NameEdit->isReadOnly());
    // With no current step, no row has the current background. The bar is full only for a finished
    // run.
    QCOMPARE(page.model().currentStep(), -1);
    QCOMPARE(CellBackground(page, 0, TProgramTableModel::ColHold), QColor());
    QCOMPARE(page.StatusLine->text(), finish ? QStringLiteral("Finished") : QString());
    QCOMPARE(page.Progress->value(), finish ? page.Progress->maximum() : 0);
    QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("50")));
    QCOMPARE(CellText(page, 0, TProgramTableModel::ColTarget), QStringLiteral("50.00"));

    Form::RecordBtn(w)->click();
    QVERIFY(Form::OpenGraphBtn(w)->isEnabled());
    QVERIFY(bath.f.dialogs.unexpectedCalls.isEmpty());
}

void TestProgramPage::recordingAndProgramBothKeepOpenDisabled()
{
    BathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    TProgramPage& page = w.programPage();
    // With the box unchecked the run does not record, so recording can be started and stopped
    // independently.
    page.RecordBox->setChecked(false);
    QVERIFY(bath.run(kLongProgram));
    QVERIFY(w.runner().Active());
    QVERIFY(!w.record().IsRecording()); // not asked for

    // Recording starts and stops while the program runs: Open stays disabled.
    Form::RecordBtn(w)->click();
    QVERIFY(!Form::OpenGraphBtn(w)->isEnabled());
    Form::RecordBtn(w)->click();
    QVERIFY(!Form::OpenGraphBtn(w)->isEnabled());
    QVERIFY(!Form::OpenAction(w)->isEnabled());
    QVERIFY(!Form::ClearBtn(w)->isEnabled());

    // The program stops while recording: Open waits for the recording to stop.
    Form::RecordBtn(w)->click();
    page.StopBtn->click();
    QVERIFY(!Form::OpenGraphBtn(w)->isEnabled());
    QVERIFY(Form::OpenAction(w)->isEnabled());
    QVERIFY(Form::ClearBtn(w)->isEnabled());
    Form::RecordBtn(w)->click();
    QVERIFY(Form::OpenGraphBtn(w)->isEnabled());
}

void TestProgramPage::pauseResumeStop()
{
    BathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    TProgramPage& page = w.programPage();
    QVERIFY(bath.run(kLongProgram));
    QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
    QCOMPARE(page.PauseBtn->text(), QStringLiteral("Pause"));

    // Pause keeps the program active: the manual setpoint stays disabled, and the button now
    // resumes.
    page.PauseBtn->click();
    QCOMPARE(w.runner().state(), TProgramRunner::State::Paused);
    QCOMPARE(page.PauseBtn->text(), QStringLiteral("Resume"));
    QVERIFY(page.PauseBtn->isEnabled());
    QVERIFY(page.StatusLine->text().startsWith(QStringLiteral("Paused: ")));
    QVERIFY(!Form::ChangeSetBtn(w)->isEnabled()); // paused is still the program's
    QVERIFY(!page.RunBtn->isEnabled());
    QVERIFY(bath.f.dialogs.shownNow().empty()); // the user's own pause is no fault

    // The language switch keeps the button's meaning.
    w.SwitchLanguage();
    QCOMPARE(page.PauseBtn->text(), QStringLiteral("Продолжить"));
    w.SwitchLanguage();

    // Resume returns to the step that was running, and Stop goes to Idle and resets the button to
    // Pause.
    page.PauseBtn->click();
    QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
    QCOMPARE(page.PauseBtn->text(), QStringLiteral("Pause"));
    QVERIFY(page.StatusLine->text().startsWith(QStringLiteral("Step 1 of 2")));

    page.StopBtn->click();
    QCOMPARE(w.runner().state(), TProgramRunner::State::Idle);
    QVERIFY(!page.PauseBtn->isEnabled());
    QCOMPARE(page.PauseBtn->text(), QStringLiteral("Pause"));

    // After the bath's line and the program's name.
    const QStringList events = EventTexts(w);
    QCOMPARE(events.size(), 6);
    QCOMPARE(events.mid(0, 2),
             (QStringList{"Bath VB-0001 Kelmora thermostat connected directly", "Program Long"}));
    QCOMPARE(events.at(2), QStringLiteral("Step 1 of 2 jump to 30.00 °C"));
    QVERIFY(events.at(3).startsWith(QStringLiteral("Paused")));
    QCOMPARE(events.at(4), QStringLiteral("Resumed"));
    QCOMPARE(events.at(5), QStringLiteral("Stopped"));
}

void TestProgramPage::anotherBathAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: stopped, the other bath") << true;
    QTest::newRow("no: nothing changes") << false;
}

void TestProgramPage::anotherBathAsksFirst()
{
    QFETCH(bool, yes);
    BathWindow bath({QStringLiteral("VB-0001"), QStringLiteral("VB-0002")});
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    // The device menu fills in as the baths are found, so QTRY waits until it lists both.
    QTRY_COMPARE(w.devPopup()->actions().size(), 2);
    const std::optional<TBathInfo> first = w.link().Selected();
    QVERIFY(bath.run(kLongProgram));
    QVERIFY(w.runner().Active());

    // The bath that is selected already: no question.
    const QList<QAction*> items = w.devPopup()->actions();
    // Whichever menu item is checked belongs to the selected bath.
    const int selectedItem = items.at(0)->isChecked() ? 0 : 1;
    // Picking the bath that is already selected changes nothing and asks nothing.
    items.at(selectedItem)->trigger();
    QVERIFY(bath.f.dialogs.shownNow().empty());
    QVERIFY(w.runner().Active());

    bath.f.dialogs.yesNoAnswers = {yes};
    // Picking the other bath asks before stopping the program.
    items.at(1 - selectedItem)->trigger();
    QCOMPARE(bath.f.dialogs.texts(QStringLiteral("question")),
             QStringList{"A program is running. Stop it and choose another bath?"});
    // Yes stops the program and switches baths. The record then shows "Stopped" followed by the
    // new bath's connection.
    if (yes) {
        QCOMPARE(w.runner().state(), TProgramRunner::State::Idle);
        QTRY_VERIFY(w.link().Selected() && !SameBath(w.link().Selected(), first));
        // The record goes on with the other bath, and says so.
        QCOMPARE(EventTexts(w).mid(EventTexts(w).size() - 2),
                 (QStringList{"Stopped", "Bath VB-0002 Kelmora thermostat connected directly"}));
        QVERIFY(Form::ChangeSetBtn(w)->isEnabled());
    } else {
        QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
        QVERIFY(SameBath(w.link().Selected(), first));
        QVERIFY(!Form::ChangeSetBtn(w)->isEnabled());
    }
    // The menu's check marks end on the bath in use, which is the same one unless the answer was
    // Yes. QTRY waits because they may update later.
    QTRY_VERIFY(w.devPopup()->actions().at(selectedItem)->isChecked() == !yes);
    QCOMPARE(w.devPopup()->actions().at(1 - selectedItem)->isChecked(), yes);
}

void TestProgramPage::closingAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: stopped, then the usual questions") << true;
    QTest::newRow("no: the window stays") << false;
}

void TestProgramPage::closingAsksFirst()
{
    QFETCH(bool, yes);
    BathWindow bath;
    QVERIFY(bath.start());
    QVERIFY(bath.run(kLongProgram));
    // The run's step line was written into the record, so closing will also ask about saving it.
    QVERIFY(bath.w().record().IsModified()); // the step line is in the record

    // Yes, then No to saving the record.
    bath.f.dialogs.yesNoAnswers = yes ? std::deque<bool>{true, false} : std::deque<bool>{false};
    const bool closed = bath.f.close();
    QCOMPARE(closed, yes);
    QStringList questions{"A program is running. Stop it and close?"};
    if (yes)
        questions << "Data was modified. Save changes?";
    QCOMPARE(bath.f.dialogs.texts(QStringLiteral("question")), questions);
    QVERIFY(bath.f.dialogs.unexpectedCalls.isEmpty());
    if (yes) {
        // After a Yes, closing writes the running program as the last program.
        QCOMPARE(ReadProgramFile(bath.f.lastProgramPath()), kLongProgram);
    } else {
        QVERIFY(bath.w().isVisible());
        QCOMPARE(bath.w().runner().state(), TProgramRunner::State::Running);
        // The program is stopped here so that the fixture can be torn down with nothing running.
        bath.w().runner().Stop();
    }
}

void TestProgramPage::aRefusedWriteShowsOneBox_data()
{
    QTest::addColumn<bool>("standing");
    QTest::newRow("the box closed at once") << false;
    QTest::newRow("the box left standing") << true;
}

void TestProgramPage::aRefusedWriteShowsOneBox()
{
    // The bath's refusal of the program's write is the program's box alone:
    // the link's error of the same write (a status error of a setpoint write)
    // is left out. It opens after the link's handling and does not block.
    QFETCH(bool, standing);
    BathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    // keepOpen decides whether each box stays standing after it is shown or closes at once.
    bath.f.dialogs.keepOpen = standing;
    // More than the virtual bath takes.
    QVERIFY(bath.run(TProgram{QStringLiteral("Too hot"), {JumpStep(500, 10)}}));
    QTRY_COMPARE(w.runner().state(), TProgramRunner::State::Paused);
    // The link's handling is allowed to finish first, so a second box from the same write would
    // already have been counted.
    QTRY_VERIFY(w.link().PendingRequests().empty());
    QTRY_COMPARE(bath.f.dialogs.shown.size(), size_t(1));
    const QStringList errors = bath.f.dialogs.texts(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().startsWith(QStringLiteral("The program paused at step 1 of 1: ")), qPrintable(errors.front()));
    QVERIFY2(errors.front().contains(QStringLiteral("value out of range")), qPrintable(errors.front()));
    // The program's box does not block, so the window keeps working while it stands.
    QVERIFY(!bath.f.dialogs.shown.front().blocking);
    QCOMPARE(bath.f.dialogs.openBoxes(), standing ? 1 : 0);

    // Once the program is stopped the user's own refused write is told as
    // before, in a box of its own even while the program's still stands.
    w.programPage().StopBtn->click();
    // With the program stopped, a manual write of 500 gets the link's own error box, which is a
    // second box next to the program's.
    Form::edSet(w)->clear();
    QTest::keyClicks(Form::edSet(w), QStringLiteral("500"));
    Form::ChangeSetBtn(w)->click();
    QTRY_COMPARE(bath.f.dialogs.texts(QStringLiteral("error")).size(), 2);
    QCOMPARE(bath.f.dialogs.texts(QStringLiteral("error")).back(),
             QStringLiteral("Invalid request. Status code5: value out of range"));
    QCOMPARE(bath.f.dialogs.openBoxes(), standing ? 2 : 0);
    // Neither refusal goes to the notices panel.
    QVERIFY(Form::StatusBar(w)->panelText(kPanelNotices).isEmpty());
    bath.f.dialogs.closeOpenBoxes();
}

// This fixture has no platform, so no bath is selected and the run is refused after the question.
void TestProgramPage::runWithoutABathSaysSo()
{
    WindowFixture f;
    TMainFrm& w = f.window();
    TProgramPage& page = ShowProgramPage(w);
    page.ShowProgram(kLongProgram);
    f.dialogs.yesNoAnswers = {true};
    page.RunBtn->click();
    QCOMPARE(f.dialogs.shownNow().size(), size_t(2));
    QCOMPARE(f.dialogs.shown.front().kind, QStringLiteral("question"));
    QCOMPARE(f.dialogs.texts(QStringLiteral("error")), QStringList{"The program cannot run: no bath is selected"});
    QCOMPARE(w.runner().state(), TProgramRunner::State::Idle);
    // The refused run neither runs nor records, and Run stays enabled for a later try.
    QVERIFY(!w.record().IsRecording());
    QVERIFY(page.RunBtn->isEnabled());
}

void TestProgramPage::runAsksFirst_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<TProgram>("program");
    QTest::addColumn<QStringList>("lines"); // the question but its last line, the expected time

    // The three targets 30, 35 and 25 are shown as a range from the lowest to the highest.
    const TProgram calibration{QStringLiteral("Calibration"),
                               {JumpStep(30, 10), RampStep(35, 0.5, 20, true), JumpStep(25, 5)}};
    QTest::newRow("a name, three steps") << false << calibration
                                         << QStringList{"Run the program \"Calibration\"?", "", "3 steps",
                                                        "Targets from 25.00 to 35.00 °C"};
    QTest::newRow("no name, one step") << false << TProgram{QString(), {JumpStep(30, 10)}}
                                       << QStringList{"Run the program?", "", "One step", "Target 30.00 °C"};
    // Targets that are all equal are shown as one target, not as a range.
    QTest::newRow("two steps, one target") << false << TProgram{QString(), {JumpStep(40, 10), JumpStep(40, 5, true)}}
                                           << QStringList{"Run the program?", "", "2 steps", "Target 40.00 °C"};
    QTest::newRow("Russian, three steps") << true << calibration
                                          << QStringList{"Запустить программу «Calibration»?", "", "3 шага",
                                                         "Цели: от 25.00 до 35.00 °C"};
    QTest::newRow("Russian, one step") << true << TProgram{QStringLiteral("Один"), {JumpStep(-5, 10)}}
                                       << QStringList{"Запустить программу «Один»?", "", "Один шаг", "Цель: -5.00 °C"};
    // Counts of 1, 3, 5 and 21 go through the Russian plural forms; 21 takes the same form as 1.
    QTest::newRow("Russian, five steps")
        << true << TProgram{QString(), std::vector<TProgramStep>(5, JumpStep(20, 1))}
        << QStringList{"Запустить программу?", "", "5 шагов", "Цель: 20.00 °C"};
    QTest::newRow("Russian, twenty-one steps")
        << true << TProgram{QString(), std::vector<TProgramStep>(21, JumpStep(20, 1))}
        << QStringList{"Запустить программу?", "", "21 шаг", "Цель: 20.00 °C"};
}

void TestProgramPage::runAsksFirst()
{
    QFETCH(bool, russian);
    QFETCH(TProgram, program);
    QFETCH(QStringList, lines);

    BathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    TProgramPage& page = w.programPage();
    if (russian)
        w.SwitchLanguage();
    page.ShowProgram(program);
    // The expected time is computed from the runner's estimate, with the same text function the
    // page uses, and it becomes the question's last line.
    const QString expectedTime = TProgramPage::ExpectedTimeText(w.runner().ExpectedMinutesOf(program));
    QVERIFY(!expectedTime.isEmpty());

    bath.f.dialogs.yesNoAnswers = {true};
    page.RunBtn->click();
    QCOMPARE(bath.f.dialogs.shownNow().size(), size_t(1));
    QCOMPARE(bath.f.dialogs.shown.front().kind, QStringLiteral("question"));
    QCOMPARE(bath.f.dialogs.shown.front().icon, Dialogs::Icon::Question);
    // The question's text is the lines joined with newlines: the title, a blank line, the step
    // count, the targets and the time.
    QCOMPARE(bath.f.dialogs.shown.front().text, (lines + QStringList{expectedTime}).join(u'\n'));
    QVERIFY(expectedTime.startsWith(russian ? QStringLiteral("Ожидаемая продолжительность: ")
                                            : QStringLiteral("Expected time: ")));

    // Yes: it runs, and records.
    QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
    QCOMPARE(w.runner().program(), program);
    QVERIFY(w.record().IsRecording());
    page.StopBtn->click();
    QVERIFY(bath.f.dialogs.unexpectedCalls.isEmpty());
}

void TestProgramPage::answeringNoRunsNothing()
{
    BathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    TProgramPage& page = w.programPage();
    page.ShowProgram(kLongProgram);
    QVERIFY(page.RecordBox->isChecked());
    // A snapshot of the record's table before the click, to show that answering No adds no line.
    const QStringList linesBefore = TableLines(w);

    bath.f.dialogs.yesNoAnswers = {false};
    page.RunBtn->click();
    QCOMPARE(bath.f.dialogs.texts(QStringLiteral("question")).size(), 1);
    QCOMPARE(bath.f.dialogs.shownNow().size(), size_t(1));

    // Nothing runs, nothing records, nothing is written to the bath or the record.
    QCOMPARE(w.runner().state(), TProgramRunner::State::Idle);
    QVERIFY(!w.record().IsRecording());
    QVERIFY(!w.record().IsModified());
    QCOMPARE(TableLines(w), linesBefore);
    // No request was sent to the bath, and the page stays editable.
    QVERIFY(w.link().PendingRequests().empty());
    QVERIFY(Form::ChangeSetBtn(w)->isEnabled());
    QVERIFY(page.RunBtn->isEnabled());
    QVERIFY(!page.StopBtn->isEnabled());
    QCOMPARE(page.StatusLine->text(), QString());
    QVERIFY(TypeIntoCell(page, 0, TProgramTableModel::ColTarget, QStringLiteral("31")));
    QCOMPARE(CellText(page, 0, TProgramTableModel::ColTarget), QStringLiteral("31.00"));
    QVERIFY(bath.f.dialogs.unexpectedCalls.isEmpty());
}

void TestProgramPage::expectedTimeText_data()
{
    QTest::addColumn<double>("minutes");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");

    // Under half a minute rounds to zero and shows "under a minute". Half a minute rounds up to 1.
    QTest::newRow("nothing") << 0.0 << "Expected time: under a minute" << "Ожидаемая продолжительность: меньше минуты";
    QTest::newRow("seconds") << 0.4 << "Expected time: under a minute" << "Ожидаемая продолжительность: меньше минуты";
    QTest::newRow("half a minute, rounded") << 0.5 << "Expected time: about 1 min"
                                            << "Ожидаемая продолжительность: около 1 мин";
    QTest::newRow("minutes") << 45.2 << "Expected time: about 45 min" << "Ожидаемая продолжительность: около 45 мин";
    // 59.6 rounds to 60 minutes and is shown as 1 h, with no "0 min".
    QTest::newRow("almost an hour") << 59.6 << "Expected time: about 1 h" << "Ожидаемая продолжительность: около 1 ч";
    QTest::newRow("an hour and a minute") << 61.0 << "Expected time: about 1 h 1 min"
                                          << "Ожидаемая продолжительность: около 1 ч 1 мин";
    // 150 minutes are shown as 2 h 30 min, and 3000 as 50 h: hours are never turned into days, and
    // zero minutes are left out.
    QTest::newRow("hours and minutes") << 150.0 << "Expected time: about 2 h 30 min"
                                       << "Ожидаемая продолжительность: около 2 ч 30 мин";
    QTest::newRow("days, in hours") << 3000.0 << "Expected time: about 50 h"
                                    << "Ожидаемая продолжительность: около 50 ч";
    // An infinite or NaN estimate gives empty text in both languages.
    QTest::newRow("not known") << qInf() << "" << "";
    QTest::newRow("not a number") << qQNaN() << "" << "";
}

void TestProgramPage::expectedTimeText()
{
    QFETCH(double, minutes);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    // The text function is static, but its language follows the window, so a window is needed to
    // switch it.
    WindowFixture f;
    QCOMPARE(TProgramPage::ExpectedTimeText(minutes), english);
    f.window().SwitchLanguage();
    QCOMPARE(TProgramPage::ExpectedTimeText(minutes), russian);
}

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestProgramPage)
#include "tst_programpage.moc"
