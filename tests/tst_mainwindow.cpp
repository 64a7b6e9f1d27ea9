// The main window as the program starts it: its components, the frame handlers
// and the closing question.

#include "core/Errors.h"
#include "support/LinkParts.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QtTest>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

namespace {

// A short recording with one reading: the record has a table and is modified.
void recordAReading(TRecord& record)
{
    // One internal reading of 25 between start and stop leaves the record with a table and marked
    // modified, which is what makes closing ask.
    record.StartRecording();
    record.TakeReading(TSeries::Internal, 25);
    record.StopRecording();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an object name with the class the object must inherit; findChild searches
    // every level below the window.
    void everyComponentIsThereByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        const std::pair<const char*, const char*> components[] = {
            {"OpenGraphBtn", "QToolButton"}, {"SaveGraphBtn", "QToolButton"}, {"PrintBtn", "QToolButton"},
            {"CopyBtn", "QToolButton"},      {"SettingsBtn", "QToolButton"},  {"AdaptersBtn", "QToolButton"},
            {"ProgressBar", "QProgressBar"}, {"Panel4", "QFrame"},            {"lbTemp", "QLabel"},
            {"stTemp", "QLineEdit"},         {"lbSet", "QLabel"},             {"edSet", "QLineEdit"},
            {"ChangeSetBtn", "QPushButton"}, {"ReadSetBtn", "QPushButton"},   {"StaticText1", "QLabel"},
            {"stAlarm", "QLabel"},           {"Tabs", "QTabWidget"},          {"GraphTab", "QWidget"},
            {"ValTab", "QWidget"},           {"ConsoleTab", "QWidget"},       {"Chart", "TPlotChart"},
            {"cbXAuto", "QCheckBox"},        {"ScrollBar", "QScrollBar"},     {"stYScale", "QLabel"},
            {"cbYAuto", "QCheckBox"},        {"TrackBar", "QSlider"},         {"RecordBtn", "QToolButton"},
            {"ClearBtn", "QToolButton"},     {"FrameBtn", "QToolButton"},     {"CatchBtn", "QToolButton"},
            {"CatchPnl", "QLabel"},          {"Memo", "TRecordView"},         {"edConsole", "QPlainTextEdit"},
            {"StatusBar", "TStatusBar"},     {"DataTimer", "QTimer"},         {"Timeout", "QTimer"},
            {"PromptTimer", "QTimer"},       {"OpenAction", "QAction"},       {"SaveAction", "QAction"},
            {"PrintAction", "QAction"},      {"CopyAction", "QAction"},       {"DevPopup", "QMenu"},
            {"FramePopup", "QMenu"},         {"CatchPopup", "QMenu"},         {"HidController", "THidDeviceController"},
        };
        for (const auto& [name, className] : components)
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className);
    }

    void everyComponentIsThereByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        // A fresh fixture for each row, so no state carries over between rows.
        WindowFixture f;
        QObject* component = f.window().findChild<QObject*>(name);
        QVERIFY2(component, qPrintable(name));
        // inherits() checks the class and its QObject base classes by name, so a subclass of the
        // named class also passes.
        QVERIFY(component->inherits(className.toLatin1()));
    }

    void designCaptionSizeAndTimers()
    {
        WindowFixture f;
        TMainFrm& w = f.window();
        QCOMPARE(w.windowTitle(), QStringLiteral("Quintara v7.3 - Orvelle"));
        // The timers are looked up on the link, and none is running while no bath is selected.
        QCOMPARE(LinkTimer(w.link(), "DataTimer")->interval(), 2000); // the default 1000 raised
        QCOMPARE(LinkTimer(w.link(), "Timeout")->interval(), 1500);
        QCOMPARE(LinkTimer(w.link(), "PromptTimer")->interval(), 250);
        QVERIFY(!LinkTimer(w.link(), "DataTimer")->isActive());
        QVERIFY(!LinkTimer(w.link(), "Timeout")->isActive());
        QVERIFY(!LinkTimer(w.link(), "PromptTimer")->isActive());
        QCOMPARE(Form::Tabs(w)->currentWidget(), Form::GraphTab(w));
        QCOMPARE(Form::Tabs(w)->tabText(0), QStringLiteral("Plot"));
        QCOMPARE(Form::Tabs(w)->tabText(1), QStringLiteral("Table"));
        QCOMPARE(Form::Tabs(w)->tabText(2), QStringLiteral("Console"));
        QVERIFY(Form::ProgressBar(w)->isHidden());
        QCOMPARE(Form::OpenAction(w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(Form::SaveAction(w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(Form::PrintAction(w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
        QCOMPARE(Form::CopyAction(w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
        // Each toolbar button must have an icon; the failure message gives the button's object
        // name.
        for (QToolButton* button : {Form::OpenGraphBtn(w), Form::SaveGraphBtn(w), Form::PrintBtn(w), Form::CopyBtn(w), Form::SettingsBtn(w), Form::AdaptersBtn(w)})
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
    }

    void framePopupHasFiveTaggedItems()
    {
        WindowFixture f;
        // The items are taken from the action group of one popup item, so all five must share that
        // group. Their "tag" values 0 to 4 follow the caption order.
        const QList<QAction*> items = Form::FramePopupItem(f.window())->actionGroup()->actions();
        const QStringList captions{"5 minutes", "15 minutes", "30 minutes", "1 hour", "2 hours"};
        QCOMPARE(items.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(items[i]->text(), captions[i]);
            QCOMPARE(items[i]->property("tag").toInt(), i);
            QVERIFY(items[i]->isCheckable());
        }
    }

    void startsWithoutABath()
    {
        WindowFixture f;
        TMainFrm& w = f.window();
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: not selected"));
        QVERIFY(!Form::RecordBtn(w)->isEnabled());
        QVERIFY(!w.record().IsRecording());
        QVERIFY(!w.record().IsModified());
        QVERIFY(!w.link().Selected());
    }

    void resizeGivesTheRestToPanelTwo_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("panelTwo");
        // Panels 0, 1 and 3 keep 200 + 350 + 50 = 600, and panel two gets the rest: 970 gives 370
        // and 601 gives 1. At 600 or less it falls back to 5 instead of 0 or a negative width.
        QTest::newRow("wide") << 970 << 370;
        QTest::newRow("just over") << 601 << 1;
        QTest::newRow("exactly 600") << 600 << 5;
        QTest::newRow("narrower") << 400 << 5;
    }

    void resizeGivesTheRestToPanelTwo()
    {
        QFETCH(int, width);
        QFETCH(int, panelTwo);
        WindowFixture f;
        TMainFrm& w = f.window();
        Form::StatusBar(w)->resize(width, Form::StatusBar(w)->height());
        // FormResize is called directly after resizing the status bar; the panel widths are
        // derived from the status bar's own width.
        w.FormResize();
        QCOMPARE(Form::StatusBar(w)->panelWidth(2), panelTwo);
        QCOMPARE(Form::StatusBar(w)->panelWidth(0), 200);
        QCOMPARE(Form::StatusBar(w)->panelWidth(1), 350);
        QCOMPARE(Form::StatusBar(w)->panelWidth(3), 50);
    }

    void copyShortcutOnlyOnThePlotPage()
    {
        WindowFixture f;
        TMainFrm& w = f.window();
        // The window is shown so that it can become active and hold focus.
        w.show();
        Form::Tabs(w)->setCurrentWidget(Form::ValTab(w));
        // Ctrl+C is removed on the Table and Console pages. On the console page focus goes to
        // edConsole, and returning to the plot page restores Ctrl+C.
        QVERIFY(Form::CopyAction(w)->shortcut().isEmpty());
        Form::Tabs(w)->setCurrentWidget(Form::ConsoleTab(w));
        QVERIFY(Form::CopyAction(w)->shortcut().isEmpty());
        // Focus is checked only once the window is active, because there is no focus widget before
        // that.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), Form::edConsole(w));
        Form::Tabs(w)->setCurrentWidget(Form::GraphTab(w));
        QCOMPARE(Form::CopyAction(w)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    }

    void closingUnmodifiedAsksNothing()
    {
        WindowFixture f;
        f.window();
        // Unmodified data closes at once; the dialog recorder must have seen no question.
        QVERIFY(f.close());
        QVERIFY(f.dialogs.texts("question").isEmpty());
    }

    void closingModifiedAsksAndNoClosesWithoutSaving()
    {
        WindowFixture f;
        recordAReading(f.window().record());
        // The answer queue holds one reply for the yes/no question, and false means No: the window
        // closes and no save dialog appears.
        f.dialogs.yesNoAnswers = {false};
        QVERIFY(f.close());
        QCOMPARE(f.dialogs.texts("question"), QStringList{"Data was modified. Save changes?"});
        QVERIFY(f.dialogs.texts("save").isEmpty());
    }

    void closingModifiedYesOffersTheSaveDialog_data()
    {
        QTest::addColumn<QString>("answer"); // the save dialog's: "" Cancel, a file, a folder
        QTest::addColumn<bool>("closes");
        QTest::newRow("Cancel closes without saving") << "" << true;
        QTest::newRow("a file is saved, then it closes") << "record.csv" << true;
        QTest::newRow("a failing save stays open and shows the error") << "folder" << false;
    }

    void closingModifiedYesOffersTheSaveDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        WindowFixture f;
        // A folder is created so that choosing it as the save path makes the save fail.
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("folder")));
        const QString path = answer.isEmpty() ? QString() : f.dir.filePath(answer);
        TMainFrm& w = f.window();
        recordAReading(w.record());
        f.dialogs.yesNoAnswers = {true};
        f.dialogs.fileAnswers = {path};

        // close() returns whether the window actually closed after the question and any save.
        QCOMPARE(f.close(), closes);
        QCOMPARE(f.dialogs.texts("question"), QStringList{"Data was modified. Save changes?"});
        QCOMPARE(f.dialogs.texts("save"), QStringList{"Save plot file"});
        const QStringList errors = f.dialogs.texts("exception");
        if (closes) {
            QVERIFY(errors.isEmpty());
            QCOMPARE(QFileInfo(path).isFile(), !path.isEmpty());
            return;
        }
        QCOMPARE(errors.size(), 1);
        // The error must name the chosen path with native separators, so it matches what the user
        // sees on each platform.
        QVERIFY2(errors[0].contains(QDir::toNativeSeparators(path)), qPrintable(errors[0]));
        // After a failed save the window stays visible and the record stays modified, so the data
        // is still there to save again.
        QVERIFY(f.frm->isVisible());
        QVERIFY(f.frm->record().IsModified());
        // Asked again, No closes.
        f.dialogs.yesNoAnswers = {false};
        QVERIFY(f.close());
    }

    void escapingExceptionsAreShownAndTheProgramGoesOn()
    {
        WindowFixture f;
        TMainFrm& w = f.window();
        // RunHandler catches what escapes a handler. EAppError and std::exception show their
        // message, any other thrown value shows an empty text, and each later call still runs.
        w.RunHandler([] { throw EAppError(QStringLiteral("Unable to write to /nowhere")); });
        w.RunHandler([] { throw std::runtime_error("plain"); });
        w.RunHandler([] { throw 42; });
        QCOMPARE(f.dialogs.texts("exception"),
                 (QStringList{"Unable to write to /nowhere", "plain", QString()}));
    }
};

// A full application object is created because the test builds and shows widgets.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
