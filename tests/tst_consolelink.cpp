// The console on the bath link, without a window: the command history, what
// Enter makes of the input line, the command going to the bath, its reply, and
// the prompt timer that gives up on a bath that does not answer.

#include "link/BathLink.h"
#include "link/CircleBuf.h"
#include "link/Console.h"
#include "support/LinkFixture.h"
#include "support/LinkParts.h"

#include <QTest>
#include <QTimer>

namespace {

// Copies the ring's items front to back, which is newest first as elevenCommandsKeepTheNewestTen
// shows, into a QStringList so that QCOMPARE can print both sides when they differ.
QStringList historyOf(const Circle_buf& history)
{
    return QStringList(history.items.begin(), history.items.end());
}

} // namespace

class TestConsoleLink : public QObject {
    Q_OBJECT
private slots:
    // ---- The history ring ----
    void elevenCommandsKeepTheNewestTen();
    void historyMoves_data();
    void historyMoves();

    // ---- The input line ----
    void consoleEntry_data();
    void consoleEntry();

    // ---- The console's commands on the link ----
    void enter_data();
    void enter();
    void aReplyStopsThePromptTimer_data();
    void aReplyStopsThePromptTimer();
    void thePromptTimerRunsOutByItself();
    void aTimeOutDropsEverythingWaiting();
};

// Eleven adds into a ring of ten: the oldest, c1, must be pushed out, leaving c11 at the front and
// c2 at the back. The first Older() after an Add returns the newest entry, not the one before it.
void TestConsoleLink::elevenCommandsKeepTheNewestTen()
{
    Circle_buf history;
    for (int i = 1; i <= 11; ++i)
        history.Add(QString("c%1").arg(i));
    QCOMPARE(history.items.size(), size_t(10));
    QCOMPARE(history.items.front(), QString("c11"));
    QCOMPARE(history.items.back(), QString("c2"));
    QCOMPARE(history.Older(), QString("c11"));
}

// Each row adds its entries oldest first, presses the keys in order and lists what each press
// returned. With a, b, c: Up gives c, b, a, then wraps to c. Down also starts at the newest, c,
// and then wraps to the oldest, a, followed by b and c. An empty ring answers every press with an
// empty string.
void TestConsoleLink::historyMoves_data()
{
    QTest::addColumn<QStringList>("added"); // oldest first
    QTest::addColumn<QString>("keys");      // U for Up (Older), D for Down (Newer)
    QTest::addColumn<QStringList>("given");

    const QStringList abc{"a", "b", "c"};
    QTest::newRow("Up from the newest, round") << abc << "UUUU" << QStringList{"c", "b", "a", "c"};
    QTest::newRow("Down from the newest, round") << abc << "DDDD" << QStringList{"c", "a", "b", "c"};
    QTest::newRow("Up, Up, Down") << abc << "UUD" << QStringList{"c", "b", "a"};
    QTest::newRow("one entry") << QStringList{"x"} << "UDU" << QStringList{"x", "x", "x"};
    QTest::newRow("empty history") << QStringList{} << "UD" << QStringList{"", ""};
    // The "+" makes two Up moves between adding b and adding c. The row expects Up to give c
    // afterwards, so Add must put the position back at the newest entry whatever moves came before
    // it.
    QTest::newRow("Add starts again at the newest") << QStringList{"a", "b", "+", "c"} << "U"
                                                    << QStringList{"c"};
}

void TestConsoleLink::historyMoves()
{
    QFETCH(QStringList, added);
    QFETCH(QString, keys);
    QFETCH(QStringList, given);
    Circle_buf history;
    for (const QString& entry : added) {
        // The "+" is never added to the ring. It only moves the position, so that the next Add has
        // something to reset.
        if (entry == "+") { // moves before the next Add
            history.Older();
            history.Older();
            continue;
        }
        history.Add(entry);
    }
    QStringList result;
    // Any character other than U counts as Down.
    for (QChar key : keys)
        result << (key == u'U' ? history.Older() : history.Newer());
    QCOMPARE(result, given);
}

// The rows pin down the order of the steps. First the whole input is trimmed of blanks and control
// characters. Then exactly one leading ">" is removed, and the rest is not trimmed again. For
// example, " >clr \t" becomes "clr" and clears, but ">  clr" keeps its two blanks and is sent.
// Only the exact lowercase "clr" clears. A Send's command is the line encoded as UTF-8 with "\n"
// appended. An input that is empty after these steps gives None.
void TestConsoleLink::consoleEntry_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("command");

    // The data column holds the action as an int, so the enum values are converted once here and
    // compared as ints.
    const int none = int(TConsoleEntry::Action::None);
    const int clear = int(TConsoleEntry::Action::Clear);
    const int send = int(TConsoleEntry::Action::Send);
    QTest::newRow("prompt alone") << ">" << none << "" << QByteArray();
    QTest::newRow("prompt and blanks") << ">  \t" << none << "" << QByteArray();
    QTest::newRow("empty") << "" << none << "" << QByteArray();
    QTest::newRow("clr") << ">clr" << clear << "" << QByteArray();
    QTest::newRow("clr without prompt") << "clr" << clear << "" << QByteArray();
    QTest::newRow("clr with blanks around") << " >clr \t" << clear << "" << QByteArray();
    QTest::newRow("blanks before clr: a command") << ">  clr" << send << "  clr" << QByteArray("  clr\n");
    QTest::newRow("CLR: a command") << ">CLR" << send << "CLR" << QByteArray("CLR\n");
    QTest::newRow("command") << ">:00000000 dat.t.1 rd" << send << ":00000000 dat.t.1 rd"
                             << QByteArray(":00000000 dat.t.1 rd\n");
    QTest::newRow("only one prompt removed") << ">>x" << send << ">x" << QByteArray(">x\n");
    QTest::newRow("control characters trimmed") << "\t>x\x01" << send << "x" << QByteArray("x\n");
    QTest::newRow("non-ASCII in UTF-8") << QString::fromUtf8(">\xC3\xBC") << send << QString::fromUtf8("\xC3\xBC")
                                        << QByteArray("\xC3\xBC\n");
}

void TestConsoleLink::consoleEntry()
{
    QFETCH(QString, input);
    QFETCH(int, action);
    QFETCH(QString, line);
    QFETCH(QByteArray, command);
    // ConsoleEntry works on the text alone, with no link involved. The link only sees its result
    // through RunConsoleEntry.
    const TConsoleEntry entry = ConsoleEntry(input);
    QCOMPARE(int(entry.action), action);
    QCOMPARE(entry.line, line);
    QCOMPARE(entry.command, command);
}

// The history column is what the ring holds after Enter. The sent column is the bytes queued for
// the bath, empty when the line sends nothing.
void TestConsoleLink::enter_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QList<QByteArray>>("sent");

    QTest::newRow("command") << ">:00000000 dat.t.1 rd" << QStringList{":00000000 dat.t.1 rd"}
                             << QList<QByteArray>{":00000000 dat.t.1 rd\n"};
    QTest::newRow("any text is a command") << ">abc" << QStringList{"abc"} << QList<QByteArray>{"abc\n"};
    QTest::newRow("clr sends nothing") << ">clr" << QStringList{} << QList<QByteArray>{};
    QTest::newRow("blanks before clr: a command") << ">  clr" << QStringList{"  clr"}
                                                  << QList<QByteArray>{"  clr\n"};
    QTest::newRow("prompt alone sends nothing") << ">" << QStringList{} << QList<QByteArray>{};
    QTest::newRow("blanks only send nothing") << ">   " << QStringList{} << QList<QByteArray>{};
}

void TestConsoleLink::enter()
{
    QFETCH(QString, input);
    QFETCH(QStringList, history);
    QFETCH(QList<QByteArray>, sent);

    // The link is started and its bath selection answered before the console is used. The prompt
    // timer must then be set to 250 ms and not yet running.
    LinkFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    QCOMPARE(LinkTimer(fx.link, "PromptTimer")->interval(), 250);
    QVERIFY(!LinkTimer(fx.link, "PromptTimer")->isActive());

    // The timer runs after every entry, even after clr or an empty line, which queue nothing.
    fx.link.RunConsoleEntry(ConsoleEntry(input));
    // Whatever the line was, the prompt comes back once the timer runs out or a reply comes.
    QVERIFY(LinkTimer(fx.link, "PromptTimer")->isActive());
    QCOMPARE(historyOf(fx.link.ConsoleHistory()), history);
    // A line that is sent is queued as exactly one kConsole request. Lines that are not sent never
    // enter the history.
    QCOMPARE(fx.queuedKinds(), sent.isEmpty() ? QList<int>{} : QList<int>{kConsole});
    QCOMPARE(fx.commands(), sent);
    // No events are processed between RunConsoleEntry and this check, so the 250 ms cannot have
    // run out yet.
    QCOMPARE(fx.consoleTimeouts, 0);
}

void TestConsoleLink::aReplyStopsThePromptTimer_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::newRow("direct") << false;
    QTest::newRow("adapter") << true;
}

// The same command and reply go over both transports. The reply's closing "\r" is removed before
// it reaches consoleReplies. The reply must stop the prompt timer and empty the request queue.
void TestConsoleLink::aReplyStopsThePromptTimer()
{
    QFETCH(bool, adapter);
    LinkFixture fx(BathTraits(adapter));
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());

    fx.link.RunConsoleEntry(ConsoleEntry(">:00000000 dat.t.1 rd"));
    QCOMPARE(fx.commands(), QList<QByteArray>{":00000000 dat.t.1 rd\n"});
    if (adapter)
        fx.answerAdapter(":00000000 0 25.3\r");
    else
        fx.answerDirect(":00000000 0 25.3\r");
    QCOMPARE(fx.consoleReplies, QStringList{":00000000 0 25.3"});
    QVERIFY(!LinkTimer(fx.link, "PromptTimer")->isActive());
    QVERIFY(fx.link.PendingRequests().empty());
    QCOMPARE(fx.consoleTimeouts, 0);
    QVERIFY(fx.errors.isEmpty());
    // A reply is no reading, whatever it looks like.
    QVERIFY(fx.readings.isEmpty());
}

// clr sends nothing, yet the prompt timer must still run out by itself. QTRY_COMPARE runs the
// event loop until that one timeout is counted, and afterwards the timer must not restart.
void TestConsoleLink::thePromptTimerRunsOutByItself()
{
    LinkFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    fx.link.RunConsoleEntry(ConsoleEntry(">clr"));
    QTRY_COMPARE(fx.consoleTimeouts, 1);
    QVERIFY(!LinkTimer(fx.link, "PromptTimer")->isActive());
}

// The data timer is started and its handler called by hand, which queues the five poll reads. The
// console command is queued sixth, behind them. The adapter answer ":00000000 0 2" has no "\r", so
// the link keeps it as a partial line.
void TestConsoleLink::aTimeOutDropsEverythingWaiting()
{
    // Through an adapter, whose reports can end inside a line.
    LinkFixture fx(BathTraits(true));
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    // A poll cycle under way, a command behind it, and part of the first answer in.
    LinkTimer(fx.link, "DataTimer")->start();
    fx.link.DataTimerTimer();
    fx.link.RunConsoleEntry(ConsoleEntry(">abc"));
    QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower, kReadAlarm, kReadReadiness,
                                           kConsole}));
    fx.answerAdapter(":00000000 0 2");
    QCOMPARE(fx.link.PartialLine(), QByteArray(":00000000 0 2"));

    // A time-out must empty the queue and throw away the partial line. Otherwise the tail "4.50\r"
    // that follows would complete the old line into a reading.
    fx.link.PromptTimerTimer(); // as the timer does when it runs out
    QCOMPARE(fx.consoleTimeouts, 1);
    QVERIFY(fx.link.PendingRequests().empty());
    QVERIFY(fx.link.PartialLine().isEmpty());
    QVERIFY(!LinkTimer(fx.link, "PromptTimer")->isActive());

    // The rest of that answer belongs to no request any more.
    fx.answerAdapter("4.50\r");
    QVERIFY(fx.readings.isEmpty());
    QVERIFY(fx.consoleReplies.isEmpty());

    // The dropped cycle is not finished by the next reply either.
    fx.link.RunConsoleEntry(ConsoleEntry(">def"));
    // The reply to the new command goes to the console. cycles stays empty because the dropped
    // poll cycle is never reported as finished.
    fx.answerAdapter(":00000000 0\r");
    QCOMPARE(fx.consoleReplies, QStringList{":00000000 0"});
    QVERIFY(fx.cycles.isEmpty());
    QVERIFY(fx.errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestConsoleLink)
#include "tst_consolelink.moc"
