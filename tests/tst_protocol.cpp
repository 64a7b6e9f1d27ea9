// The request queue, line assembly and dispatch of the bath protocol, driven
// on the bath link alone with a scripted bath; what the link tells is checked
// through its signals. What the window makes of them is in tst_windowwiring.

#include "support/LinkFixture.h"
#include "support/LinkParts.h"

#include "core/Clock.h"
#include "link/Console.h"
#include "link/Framing.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceWriteThread.h"

#include <QTest>

#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <optional>
#include <chrono>
#include <thread>

namespace {

const QByteArray kSetpointRead(":00000000 set.val rd\r");
const QByteArray kReadinessRead(":00000000 isrdy rd\r");
const QByteArray kInternalRead(":00000000 dat.t.1 rd\r");
const QByteArray kExternalRead(":00000000 dat.t.2 rd\r");
const QByteArray kPowerRead(":00000000 pid.1.pwr rd\r");
const QByteArray kAlarmRead(":00000000 alm.status rd\r");

// The requests of one poll cycle, in the order they are sent.
const QList<QByteArray> kCycleReads{kInternalRead, kExternalRead, kPowerRead, kAlarmRead, kReadinessRead};

using Readings = QList<std::pair<TSeries, double>>;

FakeHidPlatform::Traits adapterTraits()
{
    FakeHidPlatform::Traits traits;
    traits.product = QStringLiteral("USB-RS adapter");
    return traits;
}

// Feeds the link a report that ends in no line end (no zero padding).
void deliverRaw(TBathLink& link, const QByteArray& data)
{
    link.HidControllerDeviceData(link.SelectedHidDevice(), 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                 uint16_t(data.size()));
}

// Starts a poll cycle at once: the queue is emptied and the poll timer runs.
void startCycle(LinkFixture& fx)
{
    fx.link.DropRequests();
    LinkTimer(fx.link, "DataTimer")->start();
    fx.link.DataTimerTimer();
}

// Answers every request of a poll cycle as BathAnswer does.
void answerCycle(LinkFixture& fx)
{
    for (const QByteArray& command : kCycleReads)
        fx.answerDirect(BathAnswer(command));
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void selectingABathSendsTheFirstRequestAtOnce()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        QCOMPARE(fx.commands(), QList<QByteArray>{kSetpointRead});
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadSetpoint, kReadReadiness, kReadInternal, kReadExternal, kReadPower}));
        // Each report is one whole output report with report id 0.
        QCOMPARE(fx.bath->lastWrite().size(), 65);
        QCOMPARE(fx.bath->lastWrite().at(0), '\0');
    }

    void anAdapterGetsItsSetupReportFirst()
    {
        LinkFixture fx(adapterTraits());
        QVERIFY(fx.start());
        const auto writes = fx.bath->writes();
        QCOMPARE(writes.size(), size_t(2));
        QByteArray setup(65, '\0');
        setup.replace(3, 4, QByteArray::fromHex("62778025"));
        QCOMPARE(writes[0], setup);
        QCOMPARE(fx.commands().at(1), kSetpointRead);
    }

    void eachAnswerSendsTheNextRequest()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        fx.answerDirect(":00000000 0 1\r");
        fx.answerDirect(":00000000 0 24.50\r");
        fx.answerDirect(":00000000 0 23.00\r");
        fx.answerDirect(":00000000 0 40.5\r");
        QCOMPARE(fx.commands(),
                 (QList<QByteArray>{kSetpointRead, kReadinessRead, kInternalRead, kExternalRead, kPowerRead}));
        QVERIFY(fx.link.PendingRequests().empty());
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.readings, (Readings{{TSeries::Internal, 24.5}, {TSeries::External, 23.0}, {TSeries::Power, 40.5}}));
        QCOMPARE(fx.readiness, QList<int>{1});
        QVERIFY(fx.errors.isEmpty());
        // The requests after a selection are no poll cycle.
        QVERIFY(fx.cycles.isEmpty());
    }

    void answersArriveThroughTheReadThread()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.bath->pushInput(QByteArray(1, '\0') + DirectReportData(":00000000 0 21.5\r"));
        QTRY_HANDLED(*fx.bath, 1);
        QTRY_COMPARE(fx.setpoints, QList<double>{21.5});
        QCOMPARE(fx.commands().last(), kReadinessRead);
    }

    void aReportWhileNothingIsOutstandingIsDroppedWhole()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.link.DropRequests();
        fx.answerDirect("half a line");
        QVERIFY(fx.link.PartialLine().isEmpty());
        fx.answerDirect("\r");
        QVERIFY(fx.errors.isEmpty());
    }

    void aDuplicateAnswerIsTakenForTheNextRequest()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        fx.answerDirect(":00000000 0 25.00\r"); // taken as the readiness answer: no integer, so not ready
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.readiness, QList<int>{0});
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower}));
    }

    void directFramingEndsAtTheFirstLineEnd()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        // CR then zero padding: exactly one line; the bytes behind it are discarded.
        fx.answerDirect(":00000000 0 25.00\r:00000000 0 1\r");
        QCOMPARE(fx.queuedKinds().size(), 4);
        QVERIFY(fx.link.PartialLine().isEmpty());
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QVERIFY(fx.readiness.isEmpty());
    }

    void aReportWithoutLineEndOnlyCollects()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        const QByteArray part(":00000000 0 2"); // no zero padding: no line end at all
        deliverRaw(fx.link, part);
        QCOMPARE(fx.link.PartialLine(), part);
        QCOMPARE(fx.commands().size(), 1); // nothing sent
        QVERIFY(fx.setpoints.isEmpty());
        // The answer is unfinished: the time-out runs again, so polling cannot stall.
        QVERIFY(LinkTimer(fx.link, "Timeout")->isActive());
        fx.answerDirect("5.00\r");
        QCOMPARE(fx.setpoints, QList<double>{25.0});
    }

    void anEmptyLineIsAnUnexpectedResponse()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect("\r");
        QCOMPARE(fx.errors, QStringList{"Unexpected response"});
        QCOMPARE(fx.queuedKinds().size(), 4); // the request counts as answered
    }

    void adapterReportsCarrySeveralLines()
    {
        LinkFixture fx(adapterTraits());
        QVERIFY(fx.start());
        fx.answerAdapter(":00000000 0 25.00\r:00000000 0 1\r");
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.readiness, QList<int>{1});
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower}));
        QVERIFY(fx.errors.isEmpty());
        // Each line was answered before the next request went out: one send for the two.
        QCOMPARE(fx.commands().last(), kInternalRead);
    }

    void crLfInAdapterFramingEndsTwoLines()
    {
        LinkFixture fx(adapterTraits());
        QVERIFY(fx.start());
        fx.answerAdapter(":00000000 0 25.00\r\n");
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.errors, QStringList{"Unexpected response"});
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower}));
    }

    void adapterLengthIsCappedAtSixty()
    {
        LinkFixture fx(adapterTraits());
        QVERIFY(fx.start());
        QByteArray payload(70, 'x');
        payload[60] = '\r'; // beyond the 60 bytes scanned
        fx.answerAdapter(payload.left(60), 200);
        QCOMPARE(fx.link.PartialLine().size(), 60);
        QCOMPARE(fx.queuedKinds().size(), 5);
    }

    void aLineEndWithNothingOutstandingIsDiscarded()
    {
        LinkFixture fx(adapterTraits());
        QVERIFY(fx.start());
        fx.link.DropRequests();
        fx.link.ReadSetpoint(); // the one request outstanding
        fx.answerAdapter(":00000000 0 25.00\r:00000000 0 1\r");
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QVERIFY(fx.readiness.isEmpty());
        QVERIFY(fx.link.PendingRequests().empty());
        QVERIFY(fx.link.PartialLine().isEmpty());
        QVERIFY(fx.errors.isEmpty());
    }

    void theLineBufferIsBounded()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        const QByteArray noEnd(64, 'x');
        for (int i = 0; i < 100; ++i)
            deliverRaw(fx.link, noEnd);
        QCOMPARE(fx.link.PartialLine().size(), Framing::kMaxLineLength);
        fx.answerDirect("\r"); // the long line still answers the head request
        QCOMPARE(fx.queuedKinds().size(), 4);
        QCOMPARE(fx.errors, QStringList{"Unexpected response"});
    }

    void statusPaths_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("off");

        QTest::newRow("status 1") << QByteArray(":00000000 1\r") << "Invalid request. Status code1: invalid request format" << false;
        QTest::newRow("status 2") << QByteArray(":00000000 2\r") << "Invalid request. Status code2: invalid value format" << false;
        QTest::newRow("status 3") << QByteArray(":00000000 3\r") << "Invalid request. Status code3: unknown addressee" << false;
        QTest::newRow("status 4") << QByteArray(":00000000 4\r") << "Invalid request. Status code4: unknown command" << false;
        QTest::newRow("status 5") << QByteArray(":00000000 5\r") << "Invalid request. Status code5: value out of range" << false;
        QTest::newRow("status 6: bath off") << QByteArray(":00000000 6\r") << "" << true;
        QTest::newRow("status outside the table") << QByteArray(":00000000 9\r") << "Invalid request. Status code9" << false;
        QTest::newRow("negative status") << QByteArray(":00000000 -2\r") << "Invalid request. Status code-2" << false;
        QTest::newRow("status not a number") << QByteArray(":00000000 ok 25\r") << "Unexpected response" << false;
        QTest::newRow("success without a value") << QByteArray(":00000000 0\r") << "Unexpected response" << false;
        QTest::newRow("one field") << QByteArray(":00000000\r") << "Unexpected response" << false;
        QTest::newRow("status in other digits") << QByteArray(":00000000 \xd9\xa0 25\r") << "Unexpected response" << false;
        QTest::newRow("status in bytes that are not text") << QByteArray(":00000000 \xff\xfe 25\r") << "Unexpected response"
                                                           << false;
    }

    void statusPaths()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(bool, off);
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(answer); // to the setpoint read
        QCOMPARE(fx.errors, error.isEmpty() ? QStringList() : QStringList{error});
        if (!error.isEmpty()) {
            // Told as data: what went wrong and with which request.
            const TLinkError& told = fx.linkErrors.front();
            const bool malformed = error == QLatin1String("Unexpected response");
            QVERIFY(told.Kind == (malformed ? TLinkErrorKind::MalformedAnswer : TLinkErrorKind::StatusError));
            QVERIFY(told.Request == kReadSetpoint);
            if (!malformed)
                QCOMPARE(told.Status, answer.mid(10).trimmed().toInt());
        }
        QCOMPARE(fx.bathOffs, off ? 1 : 0);
        QVERIFY(fx.setpoints.isEmpty());
        QVERIFY(fx.setpointWrites.isEmpty()); // a read's status is no write's
        // Answered either way: no resend of it, the next request goes out.
        QCOMPARE(fx.queuedKinds().size(), 4);
        QCOMPARE(fx.commands().last(), kReadinessRead);
    }

    void unknownReadinessIsUndetermined()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        fx.answerDirect(":00000000 3\r"); // the bath does not know the readiness parameter
        QVERIFY(fx.errors.isEmpty());
        QCOMPARE(fx.readiness, QList<int>{2});
    }

    void aWriteNeedsNoValue()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.link.DropRequests();
        fx.link.AddRequest(kWriteSetpoint, ":00000000 set.val wr 30\r");
        fx.answerDirect(":00000000 0\r");
        QVERIFY(fx.errors.isEmpty());
        QVERIFY(fx.link.PendingRequests().empty());
    }

    void setpointWritten_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("off");

        QTest::newRow("success") << QByteArray(":00000000 0\r") << QList<int>{0} << "" << false;
        QTest::newRow("success with a value") << QByteArray(":00000000 0 30\r") << QList<int>{0} << "" << false;
        QTest::newRow("value out of range") << QByteArray(":00000000 5\r") << QList<int>{5}
                                            << "Invalid request. Status code5: value out of range" << false;
        QTest::newRow("bath off") << QByteArray(":00000000 6\r") << QList<int>{6} << "" << true;
        QTest::newRow("status outside the table") << QByteArray(":00000000 9\r") << QList<int>{9}
                                                  << "Invalid request. Status code9" << false;
        QTest::newRow("status not a number: no status") << QByteArray(":00000000 ok\r") << QList<int>{}
                                                        << "Unexpected response" << false;
        QTest::newRow("one field: no status") << QByteArray(":00000000\r") << QList<int>{} << "Unexpected response"
                                              << false;
    }

    void setpointWritten()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, error);
        QFETCH(bool, off);
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.link.DropRequests();
        fx.link.WriteSetpoint(QStringLiteral("30"));
        QCOMPARE(fx.commands().last(), QByteArray(":00000000 set.val wr 30\r"));
        fx.answerDirect(answer);
        QCOMPARE(fx.setpointWrites, statuses);
        QCOMPARE(fx.errors, error.isEmpty() ? QStringList() : QStringList{error});
        // A refused write is told as one, so that the window can leave out
        // what a program has told already.
        for (const TLinkError& told : fx.linkErrors)
            QVERIFY(told.Request == kWriteSetpoint);
        if (!statuses.isEmpty() && !error.isEmpty()) {
            QVERIFY(fx.linkErrors.front().Kind == TLinkErrorKind::StatusError);
            QCOMPARE(fx.linkErrors.front().Status, statuses.front());
        }
        QCOMPARE(fx.bathOffs, off ? 1 : 0);
        // The read-back goes out next, whatever the write's answer was.
        QCOMPARE(fx.queuedKinds(), QList<int>{kReadSetpoint});
        QCOMPARE(fx.commands().last(), kSetpointRead);
        QVERIFY(fx.setpoints.isEmpty());
    }

    void pollAnswersReachTheirHandlers()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        startCycle(fx);
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadInternal, kReadExternal, kReadPower, kReadAlarm, kReadReadiness}));
        fx.answerDirect(":00000000 0 30.25\r");
        fx.answerDirect(":00000000 0 29.00\r");
        fx.answerDirect(":00000000 0 12.5\r");
        fx.answerDirect(":00000000 0 000011\r");
        fx.answerDirect(":00000000 0 0\r");
        QCOMPARE(fx.readings, (Readings{{TSeries::Internal, 30.25}, {TSeries::External, 29.0}, {TSeries::Power, 12.5}}));
        QCOMPARE(fx.alarms, QStringList{"000011"});
        QCOMPARE(fx.readiness, QList<int>{0});
        QVERIFY(fx.errors.isEmpty());
        QCOMPARE(fx.commands().mid(1), kCycleReads);
    }

    void pollCycleFinished_data()
    {
        // Which answer of the cycle (internal, external, power, alarm,
        // readiness) is replaced by failure; -1 none.
        QTest::addColumn<int>("failing");
        QTest::addColumn<QByteArray>("failure");
        // The readiness the cycle ends with; -1 none.
        QTest::addColumn<int>("readiness");

        QTest::newRow("all answered") << -1 << QByteArray() << 1;
        QTest::newRow("internal: status 4") << 0 << QByteArray(":00000000 4\r") << 1;
        QTest::newRow("external: success without a value") << 1 << QByteArray(":00000000 0\r") << 1;
        QTest::newRow("power: bath off") << 2 << QByteArray(":00000000 6\r") << 1;
        QTest::newRow("alarm: status 5") << 3 << QByteArray(":00000000 5\r") << 1;
        QTest::newRow("readiness: status 1") << 4 << QByteArray(":00000000 1\r") << -1;
        QTest::newRow("readiness unknown to the bath: undetermined") << 4 << QByteArray(":00000000 3\r") << 2;
    }

    void pollCycleFinished()
    {
        QFETCH(int, failing);
        QFETCH(QByteArray, failure);
        QFETCH(int, readiness);
        LinkFixture fx;
        QVERIFY(fx.start());
        startCycle(fx);
        for (int i = 0; i < kCycleReads.size(); ++i) {
            // Told once the last answer is in, not before.
            QVERIFY(fx.cycles.isEmpty());
            fx.answerDirect(i == failing ? failure : BathAnswer(kCycleReads.at(i)));
        }
        QCOMPARE(fx.cycles.size(), 1);
        const TPollReadings& cycle = fx.cycles.first();
        const std::array<double, kSeriesCount> values{24.5, 20.01, 40.0};
        for (int series = 0; series < kSeriesCount; ++series) {
            if (series == failing) {
                QVERIFY(!cycle.values[size_t(series)]);
            } else {
                QVERIFY(cycle.values[size_t(series)]);
                QCOMPARE(*cycle.values[size_t(series)], values[size_t(series)]);
            }
        }
        QCOMPARE(cycle.alarm, failing == 3 ? std::nullopt : std::optional<QString>(QStringLiteral("000000")));
        QCOMPARE(cycle.readiness, readiness < 0 ? std::nullopt : std::optional<int>(readiness));
    }

    // A handler of the link's signals may queue a request while the queue
    // is empty (a program writing its next setpoint when a cycle ends); that
    // request goes out once, not once from the handler and again when the
    // report that ran the handler is done.
    void aRequestQueuedFromAHandlerGoesOutOnce_data()
    {
        QTest::addColumn<bool>("fromCycleEnd");
        QTest::newRow("from the end of a poll cycle") << true;
        QTest::newRow("from a setpoint read back") << false;
    }

    void aRequestQueuedFromAHandlerGoesOutOnce()
    {
        QFETCH(bool, fromCycleEnd);
        LinkFixture fx;
        QVERIFY(fx.start());
        QVERIFY(fx.answerSelection());
        bool queued = false;
        const auto queueOnce = [&] {
            if (!queued) {
                queued = true;
                fx.link.WriteSetpoint(QStringLiteral("30"));
            }
        };
        if (fromCycleEnd) {
            QObject::connect(&fx.link, &TBathLink::pollCycleFinished, &fx.link, queueOnce);
            startCycle(fx);
        } else {
            QObject::connect(&fx.link, &TBathLink::setpointRead, &fx.link, queueOnce);
            fx.link.ReadSetpoint();
        }
        while (!queued && !fx.link.PendingRequests().empty())
            fx.answer(BathAnswer(fx.link.PendingRequests().front().command));
        QVERIFY(queued);
        fx.answer(":00000000 0\r");
        QVERIFY(fx.answerOutstanding());
        const QList<QByteArray> sent = fx.commands();
        QCOMPARE(sent.count(QByteArray(":00000000 set.val wr 30\r")), 1);
        QCOMPARE(fx.queuedKinds().size(), 0);
        QVERIFY(fx.errors.isEmpty());
    }

    void aPollCycleCutShortIsNotTold_data()
    {
        QTest::addColumn<bool>("reselect");
        QTest::newRow("console time-out") << false;
        QTest::newRow("another bath selected") << true;
    }

    void aPollCycleCutShortIsNotTold()
    {
        QFETCH(bool, reselect);
        LinkFixture fx;
        QVERIFY(fx.start());
        QDateTime now(QDate(2025, 3, 4), QTime(10, 0));
        SetClockForTesting([&now] { return now; });
        const auto restoreClock = qScopeGuard([] { SetClockForTesting({}); });
        if (reselect) {
            fx.fake.plug({.id = QStringLiteral("bath-2"), .serial = QStringLiteral("B-0002")});
            QTRY_COMPARE(fx.link.Baths().size(), size_t(2));
        }
        startCycle(fx);
        fx.answerDirect(":00000000 0 30.25\r");
        fx.answerDirect(":00000000 0 29.00\r");
        if (reselect) {
            fx.link.SelectBath(1);
            QCOMPARE(fx.selections.last(), QStringLiteral("B-0002"));
            // The new bath's first requests: answered whole, they end no cycle.
            for (const QByteArray& command :
                 {kSetpointRead, kReadinessRead, kInternalRead, kExternalRead, kPowerRead})
                fx.answerDirect(BathAnswer(command));
            QVERIFY(fx.link.PendingRequests().empty());
        } else {
            fx.link.RunConsoleEntry(ConsoleEntry(QStringLiteral("ver")));
            fx.link.PromptTimerTimer();
            QCOMPARE(fx.consoleTimeouts, 1);
            QVERIFY(fx.link.PendingRequests().empty());
            fx.answerDirect(":00000000 0 12.5\r"); // late, for nobody
            // The next console command, answered, empties the queue: it ends no cycle.
            fx.link.RunConsoleEntry(ConsoleEntry(QStringLiteral("ver")));
            fx.answerDirect(":00000000 0 1.0\r");
            LinkTimer(fx.link, "PromptTimer")->stop();
            QCOMPARE(fx.consoleReplies.size(), 1);
            QVERIFY(fx.link.PendingRequests().empty());
        }
        QVERIFY(fx.cycles.isEmpty());

        // The next cycle is told whole, with none of the cut one's values.
        now = now.addMSecs(fx.link.PollTime());
        LinkTimer(fx.link, "DataTimer")->start();
        fx.link.DataTimerTimer();
        QCOMPARE(fx.queuedKinds().size(), 5);
        answerCycle(fx);
        QCOMPARE(fx.cycles.size(), 1);
        QCOMPARE(fx.cycles.first().values[size_t(SeriesIndex(TSeries::Internal))], std::optional<double>(24.5));
        QCOMPARE(fx.cycles.first().values[size_t(SeriesIndex(TSeries::External))], std::optional<double>(20.01));
        QCOMPARE(fx.cycles.first().values[size_t(SeriesIndex(TSeries::Power))], std::optional<double>(40.0));
    }

    void aTickWhileACycleIsOutstandingQueuesNothing()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        LinkTimer(fx.link, "DataTimer")->start();
        fx.link.DataTimerTimer(); // the five selection requests are still outstanding
        QCOMPARE(fx.queuedKinds().size(), 5);
        QCOMPARE(fx.commands().size(), 1);
    }

    void addRequestWithoutABathDoesNothing()
    {
        FakeHidPlatform fake; // no device at all
        TBathLink link(fake);
        link.AddRequest(kReadInternal, kInternalRead);
        QVERIFY(link.PendingRequests().empty());
        QVERIFY(!LinkTimer(link, "Timeout")->isActive());
    }

    void addRequestInFlightOnlyAppends()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.link.AddRequest(kReadAlarm, kAlarmRead);
        QCOMPARE(fx.queuedKinds().last(), int(kReadAlarm));
        QCOMPARE(fx.commands().size(), 1);
    }

    void anUnansweredRequestIsSentAgain()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        QSignalSpy unanswered(&fx.link, &TBathLink::requestUnanswered);
        // Each time-out comes 1500 ms after the last: the write before it is out.
        fx.link.TimeoutTimer();
        QVERIFY(SettleWrites(fx.link));
        fx.link.TimeoutTimer();
        QCOMPARE(fx.commands(), (QList<QByteArray>{kSetpointRead, kSetpointRead, kSetpointRead}));
        QCOMPARE(unanswered.size(), 2);
        QCOMPARE(fx.queuedKinds().size(), 5);
        QVERIFY(LinkTimer(fx.link, "Timeout")->isActive());
        // A bath that takes the writes but does not answer is no bath that takes no commands.
        QVERIFY(!fx.takesCommands.contains(false));
    }

    void aSendLeavesARunningTimeOutAlone()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        LinkTimer(fx.link, "Timeout")->start();
        QTest::qWait(300);
        fx.link.SendRequest(kAlarmRead);
        // Restarted, it would have its full 1500 ms again.
        QVERIFY2(LinkTimer(fx.link, "Timeout")->remainingTime() < 1450, qPrintable(QString::number(LinkTimer(fx.link, "Timeout")->remainingTime())));
    }

    void longCommandsGoOutAsSeveralReports()
    {
        FakeHidPlatform::Traits traits;
        traits.outputLength = 9; // 8 payload bytes a report
        LinkFixture fx(traits);
        QVERIFY(fx.start());
        const auto writes = fx.bath->writes();
        QCOMPARE(writes.size(), size_t(3)); // ":00000000 set.val rd\r" is 21 bytes
        QByteArray joined;
        for (const QByteArray& report : writes)
            joined += report.mid(1);
        QCOMPARE(joined, kSetpointRead + QByteArray(3, '\0'));
    }

    void aReadErrorIsTold()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.bath->pushReadError(EIO);
        QTRY_COMPARE(fx.deviceDataErrors, 1);
        QCOMPARE(fx.queuedKinds().size(), 5);
        QVERIFY(fx.errors.isEmpty());
    }

    void aValueInBytesThatAreNotTextReadsAsNoNumber()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 2\xff\xc3\x28.5\r");
        QCOMPARE(fx.setpoints.size(), 1);
        QVERIFY(std::isnan(fx.setpoints.first()));
        QVERIFY(fx.errors.isEmpty());
        QCOMPARE(fx.commands().last(), kReadinessRead);
    }

    void aBathUnpluggedMidAnswerLeavesNothingBehind()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        fx.answerDirect(":00000000 0 25.00\r");
        deliverRaw(fx.link, ":00000000 0 1"); // no line end: the rest never comes
        fx.fake.unplug(*fx.bath);
        QTRY_VERIFY(fx.link.Selected() == std::nullopt);
        QVERIFY(!LinkTimer(fx.link, "Timeout")->isActive()); // nothing is sent to a bath that is gone
        QCOMPARE(fx.selections, (QStringList{"B-0001", QString()}));

        // Plugged in again it is a new device: selected afresh, and the half
        // answer of before does not start its first answer.
        FakeHidPlatform::Traits again;
        again.id = QStringLiteral("bath-1-again");
        again.serial = QStringLiteral("B-0001");
        FakeHidPlatform::Device& bath = fx.fake.plug(again);
        QTRY_VERIFY(fx.link.Selected() != std::nullopt);
        QCOMPARE(fx.selections, (QStringList{"B-0001", QString(), "B-0001"}));
        QVERIFY(fx.link.PartialLine().isEmpty());
        QCOMPARE(fx.queuedKinds(), (QList<int>{kReadSetpoint, kReadReadiness, kReadInternal, kReadExternal, kReadPower}));
        QVERIFY(SettleWrites(fx.link));
        QCOMPARE(bath.writes().size(), size_t(1));
        fx.answerDirect(":00000000 0 21.50\r");
        QCOMPARE(fx.setpoints, (QList<double>{25.0, 21.5}));
        QVERIFY(fx.readiness.isEmpty());
        QVERIFY(fx.errors.isEmpty());
    }

    void firstAnswerAfterSelectionIsNotLost()
    {
        // A bath answers within a millisecond of a write, and hidraw queues an
        // answer only on the nodes open when it arrives: the node that reads it
        // must be open before the first command goes out.
        LinkFixture fx({}, FakeHidPlatform::HidrawLike);
        AnswerFromInsideTheWrite(*fx.bath);
        // The reader's thread gets going late, as on a loaded machine: the
        // writer must not win the race against it.
        fx.bath->holdOpensOnOtherThreads();
        const auto release = qScopeGuard([&fx] { fx.bath->releaseOpens(); });
        QTRY_VERIFY(fx.link.Selected());
        LinkTimer(fx.link, "DataTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(fx.link.PendingRequests().empty(), 5000);
        QVERIFY(SettleWrites(fx.link));
        // Each request written once: none waited for the resend.
        QCOMPARE(WrittenCommands(*fx.bath),
                 (QList<QByteArray>{kSetpointRead, kReadinessRead, kInternalRead, kExternalRead, kPowerRead}));
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.readings, (Readings{{TSeries::Internal, 24.5}, {TSeries::External, 20.01}, {TSeries::Power, 40.0}}));
        QCOMPARE(fx.readiness, QList<int>{1});
        QVERIFY(fx.errors.isEmpty());
    }

    void aBathThatTakesNoReportsLeavesTheLinkResponsive()
    {
        LinkFixture fx({}, FakeHidPlatform::HidrawLike);
        AnswerFromInsideTheWrite(*fx.bath);
        // A hidraw write waits while the bath takes no reports, up to the USB
        // time-out (longer here, for a slow machine).
        fx.bath->blockWrites(10000);
        QTRY_VERIFY(fx.link.Selected());
        LinkTimer(fx.link, "DataTimer")->stop();
        LinkTimer(fx.link, "Timeout")->stop();
        QTRY_COMPARE(fx.bath->blockedWrites(), 1); // the setpoint read, in the writer
        QVERIFY(!fx.takesCommands.contains(false));

        // The time-out passes: back at once, the write still waiting; it says so,
        // and no resend queues behind the write.
        fx.link.TimeoutTimer();
        QCOMPARE(fx.bath->blockedWrites(), 1);
        QCOMPARE(fx.takesCommands.last(), false);
        QVERIFY(LinkTimer(fx.link, "Timeout")->isActive()); // the next time-out tries again
        fx.link.TimeoutTimer();
        QCOMPARE(fx.bath->blockedWrites(), 1);
        QCOMPARE(fx.takesCommands.last(), false);
        bool ticked = false;
        QTimer::singleShot(0, &fx.link, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(fx.bath->writes().empty());

        // The bath takes the write: it says so, the answers come.
        fx.bath->releaseWrites();
        QTRY_COMPARE(fx.takesCommands.last(), true);
        QTRY_VERIFY(fx.link.PendingRequests().empty());
        QVERIFY(SettleWrites(fx.link));
        QCOMPARE(WrittenCommands(*fx.bath),
                 (QList<QByteArray>{kSetpointRead, kReadinessRead, kInternalRead, kExternalRead, kPowerRead}));
        QCOMPARE(fx.setpoints, QList<double>{25.0});
        QCOMPARE(fx.takesCommands.last(), true);
    }

    void aBlockedWriteNeverHoldsUpTheLinkGoing_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("link deleted") << false;
        QTest::newRow("bath unplugged") << true;
    }

    void aBlockedWriteNeverHoldsUpTheLinkGoing()
    {
        QFETCH(bool, unplug);
        FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
        FakeHidPlatform::Device& bath = fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-0001")});
        bath.blockWrites(10000);
        {
            // Not a LinkFixture: the link goes while the platform stays.
            std::optional<TBathLink> link(std::in_place, fake);
            QList<bool> takes;
            QObject::connect(&*link, &TBathLink::takesCommandsChanged, [&takes](bool t) { takes.append(t); });
            QTRY_VERIFY(link->Selected());
            QTRY_COMPARE(bath.blockedWrites(), 1);
            link->TimeoutTimer();
            QCOMPARE(takes.last(), false);
            if (unplug) {
                // The kernel fails the write at once (ENODEV); the bath is deselected.
                fake.unplug(bath);
                QTRY_VERIFY(!link->Selected());
                QTRY_COMPARE(THidDeviceWriteThread::LiveCount(), 0);
                // No bath, so none that takes no commands.
                QCOMPARE(takes.last(), true);
            } else {
                link.reset();
                // Gone while the write still waits: its writer runs on by itself.
                QCOMPARE(bath.blockedWrites(), 1);
            }
        }
        fake.remove(bath);
        QTRY_COMPARE(THidDeviceWriteThread::LiveCount(), 0);
        QCOMPARE(bath.blockedWrites(), 0);
    }

    void pollCyclesAreNeverCloserThanThePeriod()
    {
        LinkFixture fx;
        QVERIFY(fx.start());
        // A coarse timer may fire up to 5 % early.
        QCOMPARE(LinkTimer(fx.link, "DataTimer")->timerType(), Qt::PreciseTimer);

        QDateTime now(QDate(2025, 3, 4), QTime(10, 0));
        SetClockForTesting([&now] { return now; });
        const auto restoreClock = qScopeGuard([] { SetClockForTesting({}); });
        startCycle(fx);
        QCOMPARE(fx.queuedKinds().size(), 5);
        answerCycle(fx);
        QVERIFY(fx.link.PendingRequests().empty());

        // A tick 1895 ms after that cycle began is held until the period is over.
        now = now.addMSecs(1895);
        fx.link.DataTimerTimer();
        QVERIFY(fx.link.PendingRequests().empty());
        QVERIFY(LinkTimer(fx.link, "PollHoldTimer")->isActive());
        QVERIFY2(LinkTimer(fx.link, "PollHoldTimer")->remainingTime() <= 105,
                 qPrintable(QString::number(LinkTimer(fx.link, "PollHoldTimer")->remainingTime())));
        now = now.addMSecs(105);
        fx.link.DataTimerTimer(); // as the hold does when it runs out
        QCOMPARE(fx.queuedKinds().size(), 5);
        QVERIFY(!LinkTimer(fx.link, "PollHoldTimer")->isActive());
    }

    void aLinkBeingDestroyedTellsNothing()
    {
        // Stopping a reader hands over the report it already read; the link's
        // owner is going, and whoever listened may be gone before it.
        FakeHidPlatform fake;
        FakeHidPlatform::Traits traits;
        traits.id = QStringLiteral("bath-1");
        traits.serial = QStringLiteral("B-0001");
        FakeHidPlatform::Device& bath = fake.add(traits);
        auto link = std::make_unique<TBathLink>(fake);
        QVERIFY(QTest::qWaitFor([&] { return link->Selected().has_value(); }, 5000));
        LinkTimer(*link, "DataTimer")->stop();
        QVERIFY(SettleWrites(*link));
        bath.pushInput(QByteArray(1, '\0') + DirectReportData(":00000000 0 25.00\r"));
        // Taken by the reader, which now waits for this thread: no event loop runs.
        for (int i = 0; i < 500 && bath.pending() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCOMPARE(bath.pending(), 0);
        int told = 0;
        QObject::connect(link.get(), &TBathLink::setpointRead, [&told] { ++told; });
        QObject::connect(link.get(), &TBathLink::errorRaised, [&told] { ++told; });
        link.reset();
        QCOMPARE(told, 0);
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
