// The console page of the window: what it shows, its keys, and commands typed
// into it going to a bath whose replies come back into it. What the link does
// with a command is tested in tst_consolelink.

#include "app/ConsolePage.h"
#include "app/MainForm.h"
#include "link/CircleBuf.h"
#include "support/BathFixture.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// A caret position as block number and column within that block; the defaulted == lets QCOMPARE
// compare two of them directly.
struct Caret {
    int line;
    int column;
    bool operator==(const Caret&) const = default;
};

// QTest finds this overload to print a Caret when a comparison fails; qstrdup allocates with
// new[], which is how QTest expects the string it later frees.
char* toString(const Caret& caret)
{
    return qstrdup(qPrintable(QString("line %1, column %2").arg(caret.line).arg(caret.column)));
}

// Block number and position in block, so column 0 stands before the '>' of a prompt and column 1
// just after it.
Caret caretOf(const QPlainTextEdit& edit)
{
    const QTextCursor cursor = edit.textCursor();
    return {cursor.blockNumber(), cursor.positionInBlock()};
}

// A click with the mouse just where the caret would stand at caret.
void clickAt(QPlainTextEdit& edit, Caret caret, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Builds a cursor at the block start plus the column, then clicks the centre of its rectangle;
    // cursorRect gives viewport coordinates, which is why the click goes to the viewport and not
    // to the edit itself.
    const QTextBlock block = edit.document()->findBlockByNumber(caret.line);
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + caret.column);
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, modifiers, edit.cursorRect(cursor).center());
}

// Copies the buffer's items in stored order into a QStringList, so a failed QCOMPARE prints the
// history readably.
QStringList historyOf(const Circle_buf& history)
{
    return QStringList(history.items.begin(), history.items.end());
}

// The window once its bath is selected and has answered what selection asks:
// the console is writable, nothing is outstanding, and the bath has been
// written nothing yet.
bool consoleReady(BathFixture& fx)
{
    // A bath that cannot be selected leaves nothing to test, so the fixture reports not ready.
    if (!fx.start())
        return false;
    TBathLink& link = fx.w().link();
    // Answers each request that selection left outstanding, front first; an empty BathAnswer means
    // there is no reply for that command, and giving up then keeps the loop from spinning on a
    // request nothing will answer.
    while (!link.PendingRequests().empty()) {
        const QByteArray answer = BathAnswer(link.PendingRequests().front().command);
        if (answer.isEmpty())
            return false;
        fx.answerDirect(answer);
    }
    // Writes must settle before they are cleared; otherwise late selection traffic would show up
    // in fx.commands() next to what a test types.
    if (!SettleWrites(fx.w()))
        return false;
    fx.bath->clearWrites();
    // A dialog showing at this point counts as a failed start, even when every request was
    // answered.
    return fx.window.dialogs.shownNow().empty();
}

// Types a command and Enter; the bath answers with reply, or with nothing, and
// then the prompt timer runs out.
void runCommand(BathFixture& fx, const QString& typed, const QByteArray& reply = QByteArray())
{
    QTest::keyClicks(Form::edConsole(fx.w()), typed);
    QTest::keyClick(Form::edConsole(fx.w()), Qt::Key_Return);
    // Calling the timer slot directly skips the real wait. A reply is sent with '\r' appended as
    // its end, so tests pass replies without it.
    if (reply.isEmpty())
        fx.w().link().PromptTimerTimer(); // as the timer does when it runs out
    else
        fx.answerDirect(reply + '\r');
}

} // namespace

// Registers Caret with the meta-type system so it can be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Caret)

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    // ---- The input line ----
    void inputBlock_data();
    void inputBlock();

    // ---- The console in the window ----
    void startsReadOnlyWithThePrompt();
    void aSelectedBathMakesItWritable();
    void enter_data();
    void enter();
    void promptComesFromTheTimer();
    void readOnlyConsoleStillWritesThePrompt();
    void keys_data();
    void keys();
    void upAndDownRecallCommands();
    void ctrlCCopiesFromAnEarlierLine();
};

void TestConsole::inputBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("block");

    // The rows expect the last block, or the one before it when the last is empty: ">abc\n\n" has
    // blocks ">abc", "" and "", so block 1; "\n" has two empty blocks, so block 0.
    QTest::newRow("prompt") << ">" << 0;
    QTest::newRow("empty console") << "" << 0;
    QTest::newRow("one empty line at the end does not count") << ">abc\n" << 0;
    QTest::newRow("waiting for the reply") << ">abc\n\n" << 1;
    QTest::newRow("after clr") << "\n" << 0;
    QTest::newRow("reply and prompt") << ">abc\nreply\n>" << 2;
}

void TestConsole::inputBlock()
{
    QFETCH(QString, text);
    QFETCH(int, block);
    // Built from plain text, each '\n' starts a new block, so no window is needed to test
    // ConsoleInputBlock.
    const QTextDocument document(text);
    QCOMPARE(ConsoleInputBlock(document).blockNumber(), block);
}

void TestConsole::startsReadOnlyWithThePrompt()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    QCOMPARE(Form::edConsole(frm)->toPlainText(), QString(">"));
    QVERIFY(Form::edConsole(frm)->isReadOnly());
    // With no bath selected the text is grey on the dark base; only the text colour changes once a
    // bath is selected.
    QCOMPARE(Form::edConsole(frm)->palette().color(QPalette::Base), QColor(40, 40, 40));
    QCOMPARE(Form::edConsole(frm)->palette().color(QPalette::Text), QColor(128, 128, 128));
}

void TestConsole::aSelectedBathMakesItWritable()
{
    BathFixture fx;
    QVERIFY(fx.start());
    TMainFrm& frm = fx.w();
    QVERIFY(!Form::edConsole(frm)->isReadOnly());
    QCOMPARE(Form::edConsole(frm)->palette().color(QPalette::Text), QColor(0, 255, 0));
    QCOMPARE(Form::edConsole(frm)->palette().color(QPalette::Base), QColor(40, 40, 40));

    // QTRY_VERIFY polls the event loop until the link sees the unplug; the read-only state and
    // grey text are checked only after that.
    fx.fake.unplug(*fx.bath);
    QTRY_VERIFY(!frm.link().Selected());
    QVERIFY(Form::edConsole(frm)->isReadOnly());
    QCOMPARE(Form::edConsole(frm)->palette().color(QPalette::Text), QColor(128, 128, 128));
}

void TestConsole::enter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QByteArray>("reply"); // empty: none comes, the prompt timer runs out
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QList<QByteArray>>("sent");

    // Each command goes to the bath with '\n' appended; the reply takes its own line, and the new
    // prompt follows it.
    QTest::newRow("command answered") << ":00000000 dat.t.1 rd" << false << QByteArray(":00000000 0 25.3")
                                      << ">:00000000 dat.t.1 rd\n:00000000 0 25.3\n>"
                                      << QList<QByteArray>{":00000000 dat.t.1 rd\n"};
    // With no reply, an empty line stands where the reply would be.
    QTest::newRow("command unanswered") << "abc" << false << QByteArray() << ">abc\n\n>"
                                        << QList<QByteArray>{"abc\n"};
    QTest::newRow("Shift+Enter is Enter") << "abc" << true << QByteArray() << ">abc\n\n>"
                                          << QList<QByteArray>{"abc\n"};
    QTest::newRow("Shift+Enter answered") << "abc" << true << QByteArray(":00000000 2") << ">abc\n:00000000 2\n>"
                                          << QList<QByteArray>{"abc\n"};
    // clr is not sent. The console is emptied, and the prompt lands on the second line.
    QTest::newRow("clr: the prompt on the second line") << "clr" << false << QByteArray() << "\n>"
                                                        << QList<QByteArray>{};
    // Leading blanks stop clr from being recognised, so the whole text is sent blanks and all.
    QTest::newRow("blanks before clr: a command") << "  clr" << false << QByteArray() << ">  clr\n\n>"
                                                  << QList<QByteArray>{"  clr\n"};
    // Sending nothing also means no empty reply line: the new prompt follows at once.
    QTest::newRow("empty line sends nothing") << "" << false << QByteArray() << ">\n>" << QList<QByteArray>{};
    QTest::newRow("blanks only send nothing") << "   " << false << QByteArray() << ">   \n>"
                                              << QList<QByteArray>{};
}

void TestConsole::enter()
{
    QFETCH(QString, typed);
    QFETCH(bool, shift);
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QFETCH(QList<QByteArray>, sent);

    BathFixture fx;
    QVERIFY(consoleReady(fx));
    TMainFrm& frm = fx.w();
    QTest::keyClicks(Form::edConsole(frm), typed);
    QTest::keyClick(Form::edConsole(frm), Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
    // Checked before any reply, so the command must be written by the Enter key itself.
    QCOMPARE(fx.commands(), sent);
    if (reply.isEmpty())
        frm.link().PromptTimerTimer(); // as the timer does when it runs out
    else
        fx.answerDirect(reply + '\r');
    QCOMPARE(Form::edConsole(frm)->toPlainText(), shown);
    // The caret ends just after the new prompt on the last line: ">abc\n\n>" has two '\n', so
    // Caret{2, 1}.
    QCOMPARE(caretOf(*Form::edConsole(frm)), (Caret{int(shown.count(u'\n')), 1}));
    QVERIFY(fx.window.dialogs.shownNow().empty());
}

void TestConsole::promptComesFromTheTimer()
{
    BathFixture fx;
    QVERIFY(consoleReady(fx));
    TMainFrm& frm = fx.w();
    QTest::keyClicks(Form::edConsole(frm), "clr");
    QTest::keyClick(Form::edConsole(frm), Qt::Key_Return);
    // Right after clr only the empty line is there; the real prompt timer adds '>' later, which
    // QTRY_COMPARE waits for.
    QCOMPARE(Form::edConsole(frm)->toPlainText(), QString("\n"));
    QTRY_COMPARE(Form::edConsole(frm)->toPlainText(), QString("\n>"));
}

void TestConsole::readOnlyConsoleStillWritesThePrompt()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    // While read-only, typed keys leave the text unchanged.
    QTest::keyClicks(Form::edConsole(frm), "abc");
    QCOMPARE(Form::edConsole(frm)->toPlainText(), QString(">"));
    QTest::keyClick(Form::edConsole(frm), Qt::Key_Return);
    QCOMPARE(Form::edConsole(frm)->toPlainText(), QString(">"));
    // Enter still leads the timer to write a prompt, directly after the old one, and nothing
    // enters the history.
    QTRY_COMPARE(Form::edConsole(frm)->toPlainText(), QString(">>"));
    QVERIFY(frm.link().ConsoleHistory().items.empty());
}

void TestConsole::keys_data()
{
    // answered is run and answered with ":00000000 0 25.3" before typing, giving the text in
    // earlier.
    QTest::addColumn<QString>("answered"); // a command run before, answered: empty for none
    QTest::addColumn<QString>("typed");    // then typed after the prompt
    QTest::addColumn<Caret>("before");     // where the user then clicks
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::addColumn<Caret>("caret");

    const QString earlier = ">abc\n:00000000 0 25.3\n>";
    QTest::newRow("Backspace right after the prompt") << "" << "" << Caret{0, 1} << int(Qt::Key_Backspace) << ">"
                                                      << Caret{0, 1};
    // Column 0 stands before the prompt, so Backspace there deletes nothing.
    QTest::newRow("Backspace in front of the prompt") << "" << "ab" << Caret{0, 0} << int(Qt::Key_Backspace)
                                                      << ">ab" << Caret{0, 0};
    QTest::newRow("Backspace in the command") << "" << "ab" << Caret{0, 3} << int(Qt::Key_Backspace) << ">a"
                                              << Caret{0, 2};
    QTest::newRow("Left at column 1") << "" << "ab" << Caret{0, 1} << int(Qt::Key_Left) << ">ab" << Caret{0, 1};
    QTest::newRow("Left at column 2") << "" << "ab" << Caret{0, 2} << int(Qt::Key_Left) << ">ab" << Caret{0, 1};
    QTest::newRow("Home goes just after the prompt") << "" << "abc" << Caret{0, 3} << int(Qt::Key_Home) << ">abc"
                                                     << Caret{0, 1};
    // Home on the reply line goes to column 1 of that same line and changes no text.
    QTest::newRow("Home on an earlier line") << "abc" << "x" << Caret{1, 3} << int(Qt::Key_Home) << earlier + "x"
                                             << Caret{1, 1};
    // From an earlier line, Backspace and Left act at the end of the input line; with a bare
    // prompt nothing is deleted, and the caret stops after '>' at Caret{2, 1}.
    QTest::newRow("Backspace from an earlier line keeps a bare prompt")
        << "abc" << "" << Caret{0, 3} << int(Qt::Key_Backspace) << earlier << Caret{2, 1};
    QTest::newRow("Left from an earlier line stays after a bare prompt")
        << "abc" << "" << Caret{0, 3} << int(Qt::Key_Left) << earlier << Caret{2, 1};
    // The caret jumps to the end of "xy" and deletes 'y', leaving Caret{2, 2}.
    QTest::newRow("Backspace from an earlier line deletes at the end")
        << "abc" << "xy" << Caret{0, 3} << int(Qt::Key_Backspace) << earlier + "x" << Caret{2, 2};
    QTest::newRow("typing on an earlier line types at the end")
        << "abc" << "x" << Caret{0, 2} << int(Qt::Key_Y) << earlier + "xy" << Caret{2, 3};
    QTest::newRow("Tab does nothing") << "" << "ab" << Caret{0, 3} << int(Qt::Key_Tab) << ">ab" << Caret{0, 3};
    QTest::newRow("Page Up does nothing") << "abc" << "" << Caret{2, 1} << int(Qt::Key_PageUp) << earlier
                                          << Caret{2, 1};
    QTest::newRow("Page Down does nothing") << "abc" << "" << Caret{2, 1} << int(Qt::Key_PageDown) << earlier
                                            << Caret{2, 1};
    QTest::newRow("Up with an empty history does nothing") << "" << "ab" << Caret{0, 3} << int(Qt::Key_Up) << ">ab"
                                                           << Caret{0, 3};
}

void TestConsole::keys()
{
    QFETCH(QString, answered);
    QFETCH(QString, typed);
    QFETCH(Caret, before);
    QFETCH(int, key);
    QFETCH(QString, after);
    QFETCH(Caret, caret);

    BathFixture fx;
    QVERIFY(consoleReady(fx));
    TMainFrm& frm = fx.w();
    if (!answered.isEmpty())
        runCommand(fx, answered, ":00000000 0 25.3");
    QTest::keyClicks(Form::edConsole(frm), typed);
    // The click places the caret; the next check makes sure it landed there, so a wrong click is
    // not taken for the key's effect.
    clickAt(*Form::edConsole(frm), before);
    QCOMPARE(caretOf(*Form::edConsole(frm)), before);
    // Key codes are stored as int in the data table and turned back into Qt::Key here.
    QTest::keyClick(Form::edConsole(frm), Qt::Key(key));
    QCOMPARE(Form::edConsole(frm)->toPlainText(), after);
    QCOMPARE(caretOf(*Form::edConsole(frm)), caret);
}

void TestConsole::upAndDownRecallCommands()
{
    BathFixture fx;
    QVERIFY(consoleReady(fx));
    TMainFrm& frm = fx.w();
    // Each command goes unanswered and ends by the timer, leaving an empty line under each.
    for (const char* command : {"a", "b", "c"})
        runCommand(fx, command);
    const QString shown = ">a\n\n>b\n\n>c\n\n";
    QCOMPARE(Form::edConsole(frm)->toPlainText(), shown + ">");

    // Up shows the last command first, then the one before it; Down after two Ups is expected to
    // show "a", not "c".
    QTest::keyClick(Form::edConsole(frm), Qt::Key_Up);
    QCOMPARE(Form::edConsole(frm)->toPlainText(), shown + ">c");
    QTest::keyClick(Form::edConsole(frm), Qt::Key_Up);
    QCOMPARE(Form::edConsole(frm)->toPlainText(), shown + ">b");
    QTest::keyClick(Form::edConsole(frm), Qt::Key_Down);
    QCOMPARE(Form::edConsole(frm)->toPlainText(), shown + ">a");
    QCOMPARE(caretOf(*Form::edConsole(frm)), (Caret{6, 2}));

    // The recalled line runs like a typed one.
    QTest::keyClick(Form::edConsole(frm), Qt::Key_Return);
    // fx.commands() holds every write since consoleReady cleared them, so the recalled "a" appears
    // as a fourth write.
    QCOMPARE(fx.commands(), (QList<QByteArray>{"a\n", "b\n", "c\n", "a\n"}));
    QCOMPARE(historyOf(frm.link().ConsoleHistory()), (QStringList{"a", "c", "b", "a"}));
}

void TestConsole::ctrlCCopiesFromAnEarlierLine()
{
    BathFixture fx;
    QVERIFY(consoleReady(fx));
    TMainFrm& frm = fx.w();
    runCommand(fx, "abc", ":00000000 0 25.3");
    QCOMPARE(Form::edConsole(frm)->toPlainText(), QString(">abc\n:00000000 0 25.3\n>"));
    // The reply selected with the mouse: a click before it, a Shift+click after it.
    clickAt(*Form::edConsole(frm), Caret{1, 0});
    clickAt(*Form::edConsole(frm), Caret{1, 16}, Qt::ShiftModifier);
    QCOMPARE(Form::edConsole(frm)->textCursor().selectedText(), QString(":00000000 0 25.3"));
    // Emptied so that the text checked next can only come from the Ctrl+C below.
    QGuiApplication::clipboard()->clear();

    // Ctrl+C on an earlier line copies the selection and leaves both the selection and the text as
    // they were, unlike typing, which moves to the input line.
    QTest::keyClick(Form::edConsole(frm), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString(":00000000 0 25.3"));
    QCOMPARE(Form::edConsole(frm)->textCursor().selectedText(), QString(":00000000 0 25.3"));
    QCOMPARE(Form::edConsole(frm)->toPlainText(), QString(">abc\n:00000000 0 25.3\n>"));
}

// Creates the application object and runs the private slots as test functions in the order they
// are declared.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
