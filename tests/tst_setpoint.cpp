// Checking and sending a new setpoint, and reading it back, on the bath link
// alone, and telling each setpoint the bath takes, from a write or a console
// command. Typing it into the window's field is in tst_windowwiring.

#include "core/Astr.h"
#include "link/Setpoint.h"
#include "support/LinkFixture.h"

#include <QTest>

namespace {

// The exact bytes the link writes to read the setpoint; written commands are compared against it,
// so the start-up cycle's first request and every read-back must match it byte for byte.
const QByteArray kSetpointRead(":00000000 set.val rd\r");

} // namespace

// Checks setpoint handling at two levels: the free functions SetpointWriteCommand and
// SetpointWrittenBy with a fixed '.' separator, and a started LinkFixture whose queue, written
// commands and recorded signals show what WriteSetpoint, ReadSetpoint and AddRequest do.
class TestSetpoint : public QObject {
    Q_OBJECT
private slots:
    void writeCommand_data();
    void writeCommand();
    void writeSetpointQueuesTheWriteThenTheReadBack_data();
    void writeSetpointQueuesTheWriteThenTheReadBack();
    void writeSetpointWithoutBathOnlyChecks_data();
    void writeSetpointWithoutBathOnlyChecks();
    void readSetpoint();
    void readSendsNothingWithoutBath();
    void setpointWrittenBy_data();
    void setpointWrittenBy();
    void aSetpointTheBathTakesIsTold_data();
    void aSetpointTheBathTakesIsTold();
};

void TestSetpoint::writeCommand_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QByteArray>("command"); // empty: refused

    // With '.' as the separator a typed comma is still taken, and written as a point.
    QTest::newRow("comma becomes point") << "25,5" << QByteArray(":00000000 set.val wr 25.5\r");
    QTest::newRow("point") << "25.5" << QByteArray(":00000000 set.val wr 25.5\r");
    QTest::newRow("negative integer") << "-10" << QByteArray(":00000000 set.val wr -10\r");
    // Leading and trailing zeros survive, so the check only validates the text; what is sent is
    // the typed characters with surrounding whitespace dropped.
    QTest::newRow("sent as typed, not re-formatted") << "025.50" << QByteArray(":00000000 set.val wr 025.50\r");
    QTest::newRow("pasted exponent") << "1e1" << QByteArray(":00000000 set.val wr 1e1\r");
    QTest::newRow("pasted line break stays out of the command")
        << " 25.5\r\n" << QByteArray(":00000000 set.val wr 25.5\r");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("two points") << "1.2.3" << QByteArray();
    QTest::newRow("point and comma") << "1,2.3" << QByteArray();
    QTest::newRow("minus alone") << "-" << QByteArray();
    // Infinity is refused in either case, even where a number parser would accept it.
    QTest::newRow("pasted inf") << "inf" << QByteArray();
    QTest::newRow("pasted -INF") << "-INF" << QByteArray();
    QTest::newRow("pasted word") << "warm" << QByteArray();
    // A value with a carriage return inside is refused as a whole, so a pasted line cannot add a
    // second command after the first.
    QTest::newRow("pasted second command")
        << "25\r:00000000 set.val wr 90" << QByteArray();
}

void TestSetpoint::writeCommand()
{
    QFETCH(QString, edited);
    QFETCH(QByteArray, command);
    TFormatSettings valueFormat;
    // Set explicitly so the rows do not depend on what TFormatSettings holds by default.
    valueFormat.DecimalSeparator = u'.';
    // value_or maps a refusal, which has no value, to the empty array the rows use for refused.
    QCOMPARE(SetpointWriteCommand(edited, valueFormat).value_or(QByteArray()), command);
}

void TestSetpoint::writeSetpointQueuesTheWriteThenTheReadBack_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QByteArray>("command"); // empty: refused

    QTest::newRow("comma") << "25,5" << QByteArray(":00000000 set.val wr 25.5\r");
    QTest::newRow("negative") << "-10" << QByteArray(":00000000 set.val wr -10\r");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("1.2.3") << "1.2.3" << QByteArray();
    QTest::newRow("inf") << "inf" << QByteArray();
    // A leading part that parses as a number is not enough; trailing text makes the whole entry
    // refused.
    QTest::newRow("Infinity after digits") << "12Infinity" << QByteArray();
}

void TestSetpoint::writeSetpointQueuesTheWriteThenTheReadBack()
{
    QFETCH(QString, edited);
    QFETCH(QByteArray, command);
    LinkFixture fx;
    QVERIFY(fx.start());
    // The start-up setpoint read was already written before the drop, which is why both branches
    // expect kSetpointRead as the first command.
    fx.link.DropRequests(); // nothing outstanding: the first request goes out at once
    fx.link.WriteSetpoint(edited);
    if (command.isEmpty()) {
        // A refused text raises exactly one error and queues no write.
        QCOMPARE(fx.errors, QStringList{IdsText(12)});
        // Read back in every case, so the field shows what the bath holds.
        QCOMPARE(fx.queuedKinds(), QList<int>{kReadSetpoint});
        // The second read is the read-back, written at once because the queue was empty.
        QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, kSetpointRead}));
    } else {
        QVERIFY(fx.errors.isEmpty());
        // The write goes ahead of the read-back, so the value read back is the one the bath holds
        // after handling the write.
        QCOMPARE(fx.queuedKinds(), (QList<int>{kWriteSetpoint, kReadSetpoint}));
        QCOMPARE(fx.link.PendingRequests().front().command, command);
        QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, command}));
        // The write answered, the read-back goes out.
        fx.answerDirect(":00000000 0\r");
        // The status after the address in the answer, 0 here, is what setpointWrites records for
        // the write.
        QCOMPARE(fx.setpointWrites, QList<int>{0});
        QCOMPARE(fx.commands().last(), kSetpointRead);
    }
}

void TestSetpoint::writeSetpointWithoutBathOnlyChecks_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("refused");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("1.2.3") << "1.2.3" << true;
    QTest::newRow("inf") << "inf" << true;
    QTest::newRow("Infinity after digits") << "12Infinity" << true;
    QTest::newRow("25,5") << "25,5" << false;
}

void TestSetpoint::writeSetpointWithoutBathOnlyChecks()
{
    QFETCH(QString, edited);
    QFETCH(bool, refused);
    FakeHidPlatform fake; // no bath: the requests are dropped, the check still runs
    TBathLink link(fake);
    QStringList errors;
    // Errors are collected as text to compare with the refusal message.
    QObject::connect(&link, &TBathLink::errorRaised, [&errors](const TLinkError& error) { errors.append(error.Text()); });
    link.WriteSetpoint(edited);
    // Without a bath a valid text raises nothing and an invalid one the same refusal as with a
    // bath; either way the queue stays empty.
    QCOMPARE(errors, refused ? QStringList{IdsText(12)} : QStringList{});
    QVERIFY(link.PendingRequests().empty());
}

void TestSetpoint::readSetpoint()
{
    LinkFixture fx;
    QVERIFY(fx.start());
    // Behind what is outstanding: queued only.
    fx.link.ReadSetpoint();
    QCOMPARE(fx.queuedKinds().last(), int(kReadSetpoint));
    // Only the start-up read was written: it still awaits its answer, so the new read waits in the
    // queue.
    QCOMPARE(fx.commands().size(), 1);
    // Nothing outstanding: out at once.
    fx.link.DropRequests();
    fx.link.ReadSetpoint();
    QCOMPARE(fx.queuedKinds(), QList<int>{kReadSetpoint});
    QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, kSetpointRead}));
    // The field after the status is parsed as the setpoint, here 31.25.
    fx.answerDirect(":00000000 0 31.25\r");
    QCOMPARE(fx.setpoints, QList<double>{31.25});
    QVERIFY(fx.errors.isEmpty());
}

void TestSetpoint::readSendsNothingWithoutBath()
{
    FakeHidPlatform fake;
    TBathLink link(fake);
    QStringList errors;
    QObject::connect(&link, &TBathLink::errorRaised, [&errors](const TLinkError& error) { errors.append(error.Text()); });
    // Unlike a refused write, a read without a bath neither queues nor reports anything.
    link.ReadSetpoint();
    QVERIFY(link.PendingRequests().empty());
    QVERIFY(errors.isEmpty());
}

void TestSetpoint::setpointWrittenBy_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("value"); // empty: none

    QTest::newRow("the program's own write") << QByteArray(":00000000 set.val wr 25.5\r") << "25.5";
    QTest::newRow("a console line") << QByteArray(":00000000 set.val wr 35\n") << "35";
    QTest::newRow("negative, more decimals") << QByteArray(":00000000 set.val wr -10.25\n") << "-10.25";
    // The exponent is evaluated: 1e1 is 10.0, which QString::number prints as "10".
    QTest::newRow("an exponent") << QByteArray(":00000000 set.val wr 1e1\n") << "10";
    // The field after the colon need not be all zeros for the write to be recognized.
    QTest::newRow("another address") << QByteArray(":0000ABCD set.val wr 35\n") << "35";
    // Whether the bath takes it its answer tells.
    QTest::newRow("in capitals") << QByteArray(":00000000 SET.VAL WR 35\n") << "35";
    // Leading blanks and any run of blanks or tabs between words are tolerated.
    QTest::newRow("blanks and tabs between words") << QByteArray("  :00000000\tset.val   wr  35\n") << "35";
    QTest::newRow("a read") << QByteArray(":00000000 set.val rd\n") << "";
    QTest::newRow("another parameter") << QByteArray(":00000000 pid.1.pwr wr 35\n") << "";
    QTest::newRow("no value") << QByteArray(":00000000 set.val wr\n") << "";
    // Without the leading colon field nothing is found, even though "set.val wr 35" follows.
    QTest::newRow("no address") << QByteArray("set.val wr 35 36\n") << "";
    // Unlike in the edited text, a comma in a command is not turned into a point, so no value is
    // found.
    QTest::newRow("a comma") << QByteArray(":00000000 set.val wr 35,5\n") << "";
    QTest::newRow("inf") << QByteArray(":00000000 set.val wr inf\n") << "";
    QTest::newRow("a word") << QByteArray(":00000000 set.val wr warm\n") << "";
    // Empty input gives no value rather than failing.
    QTest::newRow("empty") << QByteArray() << "";
}

void TestSetpoint::setpointWrittenBy()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, value);
    TFormatSettings valueFormat;
    valueFormat.DecimalSeparator = u'.';
    const std::optional<double> written = SetpointWrittenBy(command, valueFormat);
    // QString::number prints the shortest form, so -10.25 gives "-10.25" and 10.0 gives "10".
    QCOMPARE(written ? QString::number(*written) : QString(), value);
}

void TestSetpoint::aSetpointTheBathTakesIsTold_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    // Each entry in told is "value source", as setpointsAccepted records it for a taken setpoint.
    QTest::addColumn<QStringList>("told");

    QTest::newRow("a write taken") << int(kWriteSetpoint) << QByteArray(":00000000 set.val wr 30\r")
                                   << QByteArray(":00000000 0\r") << QStringList{"30 write"};
    // Any status other than 0 means the write was not taken, so nothing is told.
    QTest::newRow("a write out of range") << int(kWriteSetpoint) << QByteArray(":00000000 set.val wr 300\r")
                                          << QByteArray(":00000000 5\r") << QStringList{};
    QTest::newRow("a write to a bath that is off") << int(kWriteSetpoint) << QByteArray(":00000000 set.val wr 30\r")
                                                   << QByteArray(":00000000 6\r") << QStringList{};
    // A non-numeric word where the status belongs counts as not taken.
    QTest::newRow("a write answered without a status") << int(kWriteSetpoint)
                                                       << QByteArray(":00000000 set.val wr 30\r")
                                                       << QByteArray(":00000000 ok\r") << QStringList{};
    QTest::newRow("a console write taken") << int(kConsole) << QByteArray(":00000000 set.val wr 32.5\n")
                                           << QByteArray(":00000000 0\r") << QStringList{"32.5 console"};
    QTest::newRow("a console write refused") << int(kConsole) << QByteArray(":00000000 set.val wr 32,5\n")
                                             << QByteArray(":00000000 2\r") << QStringList{};
    // A console read is answered with a value but writes nothing, so nothing is told.
    QTest::newRow("a console read") << int(kConsole) << QByteArray(":00000000 set.val rd\n")
                                    << QByteArray(":00000000 0 25.00\r") << QStringList{};
    // Only setpoint writes are told; a write to another parameter is not, even when taken.
    QTest::newRow("another console command") << int(kConsole) << QByteArray(":00000000 pid.1.pwr wr 30\n")
                                             << QByteArray(":00000000 0\r") << QStringList{};
}

void TestSetpoint::aSetpointTheBathTakesIsTold()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, told);
    LinkFixture fx;
    QVERIFY(fx.start());
    fx.link.DropRequests();
    QStringList order;
    // order records which of the two signals fires first for the same answer.
    QObject::connect(&fx.link, &TBathLink::setpointAccepted, [&order] { order << QStringLiteral("taken"); });
    QObject::connect(&fx.link, &TBathLink::setpointWritten, [&order] { order << QStringLiteral("answered"); });
    // With the queue emptied by DropRequests, AddRequest writes the command at once, which is why
    // it is the last written.
    fx.link.AddRequest(RequestKind(kind), command);
    QCOMPARE(fx.commands().last(), command);
    fx.answerDirect(answer);
    // For example, a taken kWriteSetpoint of 30 gives "30 write", and a taken console write of
    // 32.5 gives "32.5 console".
    QCOMPARE(fx.setpointsAccepted, told);
    // The value comes before the answer: a listener hears of it before what
    // the answer sets off (a program's next step).
    if (kind == kWriteSetpoint && !told.isEmpty())
        QCOMPARE(order, (QStringList{"taken", "answered"}));
}

// Runs the slots with a core application and no GUI, as the link needs no window.
QTEST_GUILESS_MAIN(TestSetpoint)
#include "tst_setpoint.moc"
