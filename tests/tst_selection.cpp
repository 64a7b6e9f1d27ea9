// Which HID devices the bath link takes as baths, and how it selects one, with
// scripted devices arriving and leaving. No window: what the link decided is
// read from its state and its signals (the menu is in tst_bathmenu).

#include "support/LinkFixture.h"
#include "support/LinkParts.h"

#include "link/hid/HidDevice.h"

#include <QtTest>

#include <QTimer>

#include <cerrno>

namespace {

FakeHidPlatform::Traits bath(const QString& id, const QString& serial, const QString& product = "Kelmora thermostat",
                           const QString& vendor = "Orvelle")
{
    FakeHidPlatform::Traits traits;
    traits.id = id;
    traits.serial = serial;
    traits.product = product;
    traits.vendor = vendor;
    return traits;
}

FakeHidPlatform::Traits withoutAccess(FakeHidPlatform::Traits traits, int openError,
                                      const QString& path = QString())
{
    traits.readWrite = false;
    traits.openError = openError;
    traits.path = path;
    return traits;
}

// The link's baths by caption, in its order, the selected one marked "*".
QStringList listed(const TBathLink& link)
{
    QStringList captions;
    const std::optional<TBathInfo> selected = link.Selected();
    for (const TBathInfo& bath : link.Baths())
        captions << bath.Caption() + (SameBath(bath, selected) ? "*" : "");
    return captions;
}

const QByteArray kSetpointRead(":00000000 set.val rd\r");
const QByteArray kExternalRead(":00000000 dat.t.2 rd\r");
const QList<int> kStartUpKinds{kReadSetpoint, kReadReadiness, kReadInternal, kReadExternal, kReadPower};

// What a bath sends: a direct input report with one line.
QByteArray answerReport(const QByteArray& line)
{
    return QByteArray(1, '\0') + DirectReportData(line);
}

} // namespace

class TestSelection : public QObject {
    Q_OBJECT
private slots:
    void aBathPresentAtStartIsSelectedOnceTheLoopRuns()
    {
        LinkFixture fx;
        // The first scan waits in the event queue, behind whatever made the link.
        QVERIFY(!fx.link.Selected());
        QVERIFY(fx.link.Baths().empty());
        QVERIFY(fx.bath->writes().empty());
        QTRY_VERIFY(fx.link.Selected());
        QCOMPARE(listed(fx.link), QStringList{"B-0001*"});
        QCOMPARE(fx.bathsChanges, 1);
        QCOMPARE(fx.selections, QStringList{"B-0001"});
        QVERIFY(!fx.takesCommands.isEmpty() && !fx.takesCommands.contains(false));
        QVERIFY(!fx.link.Selected()->Adapter);
        QVERIFY(LinkTimer(fx.link, "DataTimer")->isActive());
        QCOMPARE(LinkTimer(fx.link, "DataTimer")->interval(), 2000);
        QCOMPARE(fx.link.SelectedHidDevice()->NumInputBuffers(), 128);
        QCOMPARE(fx.link.SelectedHidDevice()->NumOverlappedBuffers(), 128);
        QCOMPARE(fx.queuedKinds(), kStartUpKinds);
        QCOMPARE(fx.commands().value(0), kSetpointRead);
        QVERIFY(fx.errors.isEmpty());
    }

    void whichDevicesAreTaken_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("pattern"); // as the link is given it; empty: the default one
        QTest::addColumn<QString>("caption"); // empty: not taken

        QTest::newRow("thermostat") << "Orvelle" << "Kelmora thermostat" << "" << "S1";
        QTest::newRow("kelmora alone") << "Orvelle" << "KELMORA" << "" << "S1";
        QTest::newRow("adapter in capitals") << "ORVELLE" << "USB-RS ADAPTER" << "" << "S1 (adapter)";
        QTest::newRow("another vendor") << "Acme" << "USB-RS adapter" << "" << "";
        QTest::newRow("vendor must be exact") << "Orvelle GmbH" << "Kelmora thermostat" << "" << "";
        QTest::newRow("adapter alone is no bath") << "Orvelle" << "adapter" << "" << "";
        QTest::newRow("keyboard") << "Logi" << "USB Keyboard" << "" << "";
        // The product name is matched in lower case.
        QTest::newRow("pattern of the settings") << "Orvelle" << "Model X7" << "model x\\d" << "S1";
        QTest::newRow("pattern not matching") << "Orvelle" << "Kelmora thermostat" << "chiller" << "";
    }

    void whichDevicesAreTaken()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, product);
        QFETCH(QString, pattern);
        QFETCH(QString, caption);
        LinkFixture fx(bath("d1", "S1", product, vendor));
        if (!pattern.isEmpty())
            fx.link.SetProductPattern(pattern, QStringLiteral("Quintara.ini"));
        QTRY_COMPARE(fx.fake.scans(), 1);
        QCOMPARE(listed(fx.link), caption.isEmpty() ? QStringList{} : QStringList{caption + "*"});
        QCOMPARE(fx.selections, caption.isEmpty() ? QStringList{} : QStringList{"S1"});
        QCOMPARE(fx.link.Selected() && fx.link.Selected()->Adapter, caption.endsWith("(adapter)"));
        QVERIFY(fx.errors.isEmpty());
        QVERIFY(fx.exceptions.isEmpty());
    }

    void anAdapterIsDrivenWithAdapterFraming()
    {
        LinkFixture fx(bath("a1", "A-7", "usb to rs485 Adapter", "orvelle"));
        QList<bool> framings;
        connect(&fx.link, &TBathLink::selectionChanged, this,
                [&](const std::optional<TBathInfo>& selected) { framings << (selected && selected->Adapter); });
        QVERIFY(fx.start());
        QVERIFY(fx.link.Selected()->Adapter);
        QCOMPARE(framings, QList<bool>{true});
        QCOMPARE(listed(fx.link), QStringList{"A-7 (adapter)*"});
        // The set-up report (no payload), then the first request.
        QCOMPARE(fx.commands(), (QList<QByteArray>{QByteArray(), kSetpointRead}));
    }

    void aBathPluggedLaterIsSelectedAndASecondOneOnlyListed()
    {
        FakeHidPlatform fake;
        TBathLink link(fake);
        QStringList selections;
        int bathsChanges = 0;
        connect(&link, &TBathLink::selectionChanged, this,
                [&](const std::optional<TBathInfo>& selected) { selections << (selected ? selected->Serial : QString()); });
        connect(&link, &TBathLink::bathsChanged, this, [&] { ++bathsChanges; });
        QTRY_COMPARE(fake.scans(), 1);
        QVERIFY(link.Baths().empty());

        fake.plug(bath("b1", "B-0001"));
        QTRY_VERIFY(link.Selected());
        FakeHidPlatform::Device& second = fake.plug(bath("b2", "B-0002"));
        QTRY_COMPARE(link.Baths().size(), size_t(2));
        QCOMPARE(listed(link), (QStringList{"B-0001*", "B-0002"}));
        QCOMPARE(selections, QStringList{"B-0001"});
        QCOMPARE(bathsChanges, 2);
        QVERIFY(SettleWrites(link));
        QVERIFY(second.writes().empty());
    }

    void unplugTheSelectedBathThenPlugAnother()
    {
        LinkFixture fx(bath("b1", "B-0001"));
        fx.fake.add(bath("b2", "B-0002"));
        QTRY_VERIFY(fx.link.Selected());
        QCOMPARE(listed(fx.link), (QStringList{"B-0001*", "B-0002"}));
        QVERIFY(LinkTimer(fx.link, "DataTimer")->isActive());
        QVERIFY(LinkTimer(fx.link, "Timeout")->isActive()); // the first request is out
        QVERIFY(SettleWrites(fx.link));
        fx.takesCommands.clear();
        fx.bathsChanges = 0;

        fx.fake.unplug(*fx.bath);
        QTRY_VERIFY(!fx.link.Selected());
        QCOMPARE(fx.selections, (QStringList{"B-0001", QString()}));
        QCOMPARE(fx.takesCommands, QList<bool>{true});
        QCOMPARE(fx.bathsChanges, 1);
        QVERIFY(!LinkTimer(fx.link, "DataTimer")->isActive());
        QVERIFY(!LinkTimer(fx.link, "Timeout")->isActive());
        QCOMPARE(listed(fx.link), QStringList{"B-0002"}); // listed, not selected in its place

        fx.fake.plug(bath("b3", "B-0003"));
        QTRY_COMPARE(fx.link.Baths().size(), size_t(2));
        // The first bath of the list is selected: the one that stayed.
        QCOMPARE(listed(fx.link), (QStringList{"B-0002*", "B-0003"}));
        QCOMPARE(fx.selections, (QStringList{"B-0001", QString(), "B-0002"}));
        QVERIFY(LinkTimer(fx.link, "DataTimer")->isActive());
    }

    void choosingAnotherBathMovesTheSelectionAndClearsTheQueue()
    {
        // Through adapters, whose reports can end in the middle of a line.
        LinkFixture fx(bath("a1", "A-0001", "usb to rs485 Adapter"));
        FakeHidPlatform::Device& second = fx.fake.add(bath("a2", "A-0002", "usb to rs485 Adapter"));
        QVERIFY(fx.start());
        THidDevice* old = fx.link.SelectedHidDevice();
        // A request more than the start-up ones, and half an answer.
        fx.link.ReadSetpoint();
        fx.answerAdapter(":00000000 0 2");
        QCOMPARE(fx.link.PendingRequests().size(), size_t(6));
        QVERIFY(!fx.link.PartialLine().isEmpty());

        fx.link.SelectBath(1);
        QCOMPARE(listed(fx.link), (QStringList{"A-0001 (adapter)", "A-0002 (adapter)*"}));
        QCOMPARE(fx.selections, (QStringList{"A-0001", "A-0002"}));
        QVERIFY(!old->OnData()); // the previous bath delivers nothing any more
        // Cleared, then the new bath's start-up requests.
        QCOMPARE(fx.queuedKinds(), kStartUpKinds);
        QVERIFY(fx.link.PartialLine().isEmpty());
        QVERIFY(SettleWrites(fx.link));
        QCOMPARE(WrittenCommands(second, true), (QList<QByteArray>{QByteArray(), kSetpointRead}));
        QCOMPARE(WrittenCommands(*fx.bath, true), (QList<QByteArray>{QByteArray(), kSetpointRead}));
    }

    void choosingTheSelectedBathAgainSendsNothing()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.bath->clearWrites();
        fx.link.SelectBath(0);
        QVERIFY(SettleWrites(fx.link));
        QVERIFY(fx.bath->writes().empty());
        QCOMPARE(fx.link.PendingRequests().size(), size_t(5));
        QCOMPARE(fx.selections, QStringList{"B-0001"});
    }

    void anInvalidPatternIsReportedOnceAndMatchesNothing()
    {
        LinkFixture fx(bath("b1", "B-0001"));
        fx.fake.add(bath("b2", "B-0002"));
        fx.link.SetProductPattern(QStringLiteral("thermostat("), QStringLiteral("/etc/quintara/Quintara.ini"));
        QTRY_COMPARE(fx.fake.scans(), 1);
        QVERIFY(!fx.link.Selected());
        QVERIFY(fx.link.Baths().empty());
        QCOMPARE(fx.errors.size(), 1);
        const QString error = fx.errors.first();
        QVERIFY2(error.contains("thermostat("), qPrintable(error));
        QVERIFY2(error.contains("missing closing parenthesis"), qPrintable(error));
        QVERIFY2(error.contains("/etc/quintara/Quintara.ini"), qPrintable(error));
        // A later scan says nothing new.
        fx.fake.plug(bath("b3", "B-0003"));
        QTRY_COMPARE(fx.fake.scans(), 2);
        QVERIFY(fx.link.Baths().empty());
        QCOMPARE(fx.errors.size(), 1);
    }

    void aBathWithoutAccessIsReportedOncePerDevice_data()
    {
        QTest::addColumn<int>("openError");
        QTest::addColumn<bool>("pointsToTheRule");
        QTest::addColumn<QString>("ending");
        QTest::newRow("no permission") << EACCES << true
                                       << "then run \"sudo udevadm trigger\" or plug the bath in again.";
        QTest::newRow("busy") << EBUSY << false << "Nothing can be sent to it or read from it.";
    }

    void aBathWithoutAccessIsReportedOncePerDevice()
    {
        QFETCH(int, openError);
        QFETCH(bool, pointsToTheRule);
        QFETCH(QString, ending);
        LinkFixture fx(withoutAccess(bath("b1", "B-0001"), openError, QStringLiteral("/dev/hidraw3")));
        fx.fake.add(bath("b2", "B-0002"));
        QVERIFY(fx.start());
        QCOMPARE(fx.link.Selected()->Serial, QStringLiteral("B-0001"));
        QCOMPARE(fx.errors.size(), 1);
        const QString message = fx.errors.first();
        QVERIFY2(message.contains("/dev/hidraw3"), qPrintable(message));
        QVERIFY2(message.endsWith(ending), qPrintable(message));
        QCOMPARE(message.contains("70-quintara.rules"), pointsToTheRule);
        QCOMPARE(message.contains("udev"), pointsToTheRule);
        // Chosen again later, it says nothing new.
        fx.link.SelectBath(1);
        fx.link.SelectBath(0);
        QCOMPARE(fx.link.Selected()->Serial, QStringLiteral("B-0001"));
        QCOMPARE(fx.errors.size(), 1);
    }

    void aBathGivenAccessLaterAnswers_data()
    {
        QTest::addColumn<bool>("changeNotice");
        QTest::newRow("udevadm trigger") << true;
        QTest::newRow("chosen again") << false;
    }

    void aBathGivenAccessLaterAnswers()
    {
        QFETCH(bool, changeNotice);
        LinkFixture fx(withoutAccess(bath("b1", "B-0001"), EACCES, QStringLiteral("/dev/hidraw3")),
                       FakeHidPlatform::HidrawLike);
        AnswerFromInsideTheWrite(*fx.bath);
        QVERIFY(fx.start());
        QCOMPARE(fx.errors.size(), 1);

        // The rule installed, then applied, or the bath chosen again.
        fx.bath->setReadWrite(true);
        if (changeNotice)
            fx.fake.changeNode(*fx.bath);
        else
            fx.link.SelectBath(0);
        QVERIFY(fx.link.Selected()->Access);
        QVERIFY(fx.link.SelectedHidDevice()->IsReading()); // before anything is written
        fx.link.TimeoutTimer(); // the next resend
        QTRY_VERIFY(fx.link.PendingRequests().empty());
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.errors.size(), 1);
    }

    void aBathThatLosesAccessAgainIsReportedAgain()
    {
        LinkFixture fx(withoutAccess(bath("b1", "B-0001"), EACCES));
        fx.fake.add(bath("b2", "B-0002"));
        QVERIFY(fx.start());
        QCOMPARE(fx.link.Baths().size(), size_t(2));
        QCOMPARE(fx.errors.size(), 1);

        // Access given: chosen again, it works and says nothing.
        fx.bath->setReadWrite(true);
        fx.fake.changeNode(*fx.bath);
        fx.link.SelectBath(1);
        fx.link.SelectBath(0);
        QVERIFY(fx.link.Selected()->Access);
        QCOMPARE(fx.errors.size(), 1);

        // Taken away (the rule removed and applied): chosen again, it says so again, once.
        fx.bath->setReadWrite(false);
        fx.fake.changeNode(*fx.bath);
        QVERIFY(!fx.link.Selected()->Access);
        QVERIFY(!fx.link.SelectedHidDevice()->IsReading());
        fx.link.SelectBath(1);
        fx.link.SelectBath(0);
        QCOMPARE(fx.errors.size(), 2);
        fx.link.SelectBath(1);
        fx.link.SelectBath(0);
        QCOMPARE(fx.errors.size(), 2);
    }

    void switchingBackTakesNoStaleAnswer()
    {
        // A is switched away from in the middle of a cycle and answers late;
        // back on A, that answer must not be taken for the answer to the setpoint
        // read (the external temperature would come as the setpoint, and every
        // reading of the cycle one field off).
        LinkFixture fx(bath("a", "A-0001"), FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& a = *fx.bath;
        FakeHidPlatform::Device& b = fx.fake.add(bath("b", "B-0002"));
        AnswerFromInsideTheWrite(a);
        AnswerFromInsideTheWrite(b, [](const QByteArray& command) {
            return command == kSetpointRead ? QByteArray(":00000000 0 30.00\r") : BathAnswer(command);
        });
        QTRY_VERIFY(fx.link.Selected());
        QCOMPARE(fx.link.Baths().size(), size_t(2));
        LinkTimer(fx.link, "DataTimer")->stop();
        QTRY_VERIFY(fx.link.PendingRequests().empty());
        QCOMPARE(fx.setpoints, QList<double>{25.0});

        // A cycle: A answers the internal temperature, and is slow with the external one.
        AnswerFromInsideTheWrite(a, [](const QByteArray& command) {
            return command == kExternalRead ? QByteArray() : BathAnswer(command);
        });
        LinkTimer(fx.link, "DataTimer")->start();
        fx.link.DataTimerTimer();
        QTRY_COMPARE(fx.link.PendingRequests().size(), size_t(4));
        LinkTimer(fx.link, "DataTimer")->stop();
        LinkTimer(fx.link, "Timeout")->stop();

        fx.link.SelectBath(1);
        a.pushInput(answerReport(":00000000 0 20.01\r")); // A's late answer
        QTRY_VERIFY(fx.link.PendingRequests().empty());
        QCOMPARE(fx.setpoints.last(), 30.0);

        AnswerFromInsideTheWrite(a);
        fx.setpoints.clear();
        fx.readings.clear();
        fx.readiness.clear();
        fx.link.SelectBath(0);
        QTRY_VERIFY(fx.link.PendingRequests().empty());
        QVERIFY(SettleWrites(fx.link));
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.readiness, QList<int>{1});
        QCOMPARE(fx.readings, (QList<std::pair<TSeries, double>>{
                                  {TSeries::Internal, 24.50}, {TSeries::External, 20.01}, {TSeries::Power, 40.0}}));
        QVERIFY(fx.errors.isEmpty());
        QVERIFY(fx.exceptions.isEmpty());
    }

    void aBathChosenWhileAnErrorIsShownGetsNoneOfTheOldReport()
    {
        // An adapter report carries two lines. The first is malformed and
        // raises an error; while its box is open the user chooses the other
        // bath. The second line was the first bath's: it must not answer the
        // request the new bath has at the head of its queue, nor send that bath
        // anything.
        LinkFixture fx(bath("a1", "A-0001", "usb to rs485 Adapter"));
        FakeHidPlatform::Device& second = fx.fake.add(bath("a2", "A-0002", "usb to rs485 Adapter"));
        QVERIFY(fx.start());
        QCOMPARE(listed(fx.link), (QStringList{"A-0001 (adapter)*", "A-0002 (adapter)"}));
        THidDevice* first = fx.link.SelectedHidDevice();

        fx.whileErrorShown = [&](const QString&) { fx.link.SelectBath(1); };
        const QByteArray data = AdapterReportData("garbage\r:00000000 0 25.00\r");
        fx.link.HidControllerDeviceData(first, 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                        uint16_t(data.size()));
        fx.whileErrorShown = nullptr;

        QCOMPARE(fx.errors, QStringList{"Unexpected response"});
        QCOMPARE(fx.selections, (QStringList{"A-0001", "A-0002"}));
        QCOMPARE(fx.link.Selected()->Serial, QStringLiteral("A-0002"));
        QVERIFY(fx.setpoints.isEmpty());
        QCOMPARE(fx.queuedKinds(), kStartUpKinds);
        QVERIFY(SettleWrites(fx.link));
        QCOMPARE(WrittenCommands(second, true), (QList<QByteArray>{QByteArray(), kSetpointRead}));
    }
};

QTEST_GUILESS_MAIN(TestSelection)
#include "tst_selection.moc"
