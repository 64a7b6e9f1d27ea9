// Checking and sending a new setpoint, and reading it back, on the bath link
// alone. Typing it into the window's field is in tst_windowwiring.

#include "core/Astr.h"
#include "link/Setpoint.h"
#include "support/LinkFixture.h"

#include <QTest>

namespace {

const QByteArray kSetpointRead(":00000000 set.val rd\r");

} // namespace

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
};

void TestSetpoint::writeCommand_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QByteArray>("command"); // empty: refused

    QTest::newRow("comma becomes point") << "25,5" << QByteArray(":00000000 set.val wr 25.5\r");
    QTest::newRow("point") << "25.5" << QByteArray(":00000000 set.val wr 25.5\r");
    QTest::newRow("negative integer") << "-10" << QByteArray(":00000000 set.val wr -10\r");
    QTest::newRow("sent as typed, not re-formatted") << "025.50" << QByteArray(":00000000 set.val wr 025.50\r");
    QTest::newRow("pasted exponent") << "1e1" << QByteArray(":00000000 set.val wr 1e1\r");
    QTest::newRow("pasted line break stays out of the command")
        << " 25.5\r\n" << QByteArray(":00000000 set.val wr 25.5\r");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("two points") << "1.2.3" << QByteArray();
    QTest::newRow("point and comma") << "1,2.3" << QByteArray();
    QTest::newRow("minus alone") << "-" << QByteArray();
    QTest::newRow("pasted inf") << "inf" << QByteArray();
    QTest::newRow("pasted -INF") << "-INF" << QByteArray();
    QTest::newRow("pasted word") << "warm" << QByteArray();
    QTest::newRow("pasted second command")
        << "25\r:00000000 set.val wr 90" << QByteArray();
}

void TestSetpoint::writeCommand()
{
    QFETCH(QString, edited);
    QFETCH(QByteArray, command);
    TFormatSettings valueFormat;
    valueFormat.DecimalSeparator = u'.';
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
    QTest::newRow("Infinity after digits") << "12Infinity" << QByteArray();
}

void TestSetpoint::writeSetpointQueuesTheWriteThenTheReadBack()
{
    QFETCH(QString, edited);
    QFETCH(QByteArray, command);
    LinkFixture fx;
    QVERIFY(fx.start());
    fx.link.RequestQueue.clear(); // nothing outstanding: the first request goes out at once
    fx.link.WriteSetpoint(edited);
    if (command.isEmpty()) {
        QCOMPARE(fx.errors, QStringList{IdsText(12)});
        // Read back in every case, so the field shows what the bath holds.
        QCOMPARE(fx.queuedKinds(), QList<int>{kReadSetpoint});
        QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, kSetpointRead}));
    } else {
        QVERIFY(fx.errors.isEmpty());
        QCOMPARE(fx.queuedKinds(), (QList<int>{kWriteSetpoint, kReadSetpoint}));
        QCOMPARE(fx.link.RequestQueue.front().command, command);
        QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, command}));
        // The write answered, the read-back goes out.
        fx.answerDirect(":00000000 0\r");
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
    QObject::connect(&link, &TBathLink::errorRaised, [&errors](const TLinkError& error) { errors.append(error.Text()); });
    link.WriteSetpoint(edited);
    QCOMPARE(errors, refused ? QStringList{IdsText(12)} : QStringList{});
    QVERIFY(link.RequestQueue.empty());
}

void TestSetpoint::readSetpoint()
{
    LinkFixture fx;
    QVERIFY(fx.start());
    // Behind what is outstanding: queued only.
    fx.link.ReadSetpoint();
    QCOMPARE(fx.queuedKinds().last(), int(kReadSetpoint));
    QCOMPARE(fx.commands().size(), 1);
    // Nothing outstanding: out at once.
    fx.link.RequestQueue.clear();
    fx.link.ReadSetpoint();
    QCOMPARE(fx.queuedKinds(), QList<int>{kReadSetpoint});
    QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, kSetpointRead}));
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
    link.ReadSetpoint();
    QVERIFY(link.RequestQueue.empty());
    QVERIFY(errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestSetpoint)
#include "tst_setpoint.moc"
