// The poll cycle of the bath link, without a window: the readings a cycle asks
// for, the rhythm of the cycles, the poll period, and what the link tells of
// the bath's answers.

#include "core/Clock.h"
#include "core/Series.h"
#include "link/BathLink.h"
#include "support/LinkFixture.h"
#include "support/LinkParts.h"

#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The five requests of one poll cycle, in the order the tests expect them to be queued and sent.
const QList<int> kCycleKinds{kReadInternal, kReadExternal, kReadPower, kReadAlarm, kReadReadiness};

// The same value, or both NaN; +0 and -0 told apart.
bool sameNumber(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// One cycle's readings as "internal external power | alarm | readiness", "-"
// for a field left empty.
QString describe(const TPollReadings& cycle)
{
    // An empty optional prints -, and a NaN prints nan through QString::number, e.g. 24.5 - 40 |
    // 000000 | 1.
    QStringList values;
    for (const std::optional<double>& value : cycle.values)
        values << (value ? QString::number(*value) : QStringLiteral("-"));
    return values.join(u' ') + QStringLiteral(" | ") + cycle.alarm.value_or(QStringLiteral("-")) +
           QStringLiteral(" | ") + (cycle.readiness ? QString::number(*cycle.readiness) : QStringLiteral("-"));
}

// The program's clock in these tests; a test moves it by hand.
QDateTime testNow;

} // namespace

// Ticks are driven by calling DataTimerTimer directly. The timers are looked up by object name
// with LinkTimer, and the fixture's lists record the cycles, errors, readings, readiness and
// alarms the link reports.
class TestPolling : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // ---- The cycle ----
    void aCycleAsksForFiveReadingsOneAfterTheOther_data();
    void aCycleAsksForFiveReadingsOneAfterTheOther();
    void whatACycleRead_data();
    void whatACycleRead();
    void cyclesNeverOverlap();
    void aTickOutsidePollingQueuesNothing();

    // ---- The period ----
    void aTickBeforeThePeriodIsOverIsHeldBack_data();
    void aTickBeforeThePeriodIsOverIsHeldBack();
    void aHeldTickRunsWhenThePeriodIsOver();
    void applyPollTime_data();
    void applyPollTime();

    // ---- The answers ----
    void readingTaken_data();
    void readingTaken();
    void readinessAndAlarmToldAsRead_data();
    void readinessAndAlarmToldAsRead();
};

// Every test starts at the same fixed time, and the link's clock returns testNow, so time passes
// only when a test adds to testNow.
void TestPolling::init()
{
    testNow = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
    SetClockForTesting([] { return testNow; });
}

void TestPolling::cleanup()
{
    // Restores the real clock and the C locale, which readingTaken changes with
    // QLocale::setDefault.
    SetClockForTesting({});
    QLocale::setDefault(QLocale::c());
}

void TestPolling::aCycleAsksForFiveReadingsOneAfterTheOther_data()
{
    QTest::addColumn<bool>("adapter");
    // Going by BathTraits(adapter), both ways of reaching the bath must send the same cycle.
    QTest::newRow("direct") << false;
    QTest::newRow("adapter") << true;
}

void TestPolling::aCycleAsksForFiveReadingsOneAfterTheOther()
{
    QFETCH(bool, adapter);
    LinkFixture fx(BathTraits(adapter));
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());

    // The poll timer must be active for a tick to start a cycle; the tick itself is then called by
    // hand, without waiting for the timer.
    LinkTimer(fx.link, "DataTimer")->start();
    fx.link.DataTimerTimer();
    QCOMPARE(fx.queuedKinds(), kCycleKinds);
    const QList<QByteArray> asked{Cmd::ReadInternal, Cmd::ReadExternal, Cmd::ReadPower, Cmd::ReadAlarm,
                                  Cmd::ReadReadiness};
    // Each request goes out once the one before is answered.
    for (qsizetype i = 0; i < asked.size(); ++i) {
        // After i answers exactly i + 1 commands have gone out, since each request waits for the
        // answer to the one before.
        QCOMPARE(fx.commands(), asked.mid(0, i + 1));
        fx.answer(BathAnswer(asked.at(i)));
    }
    // Five answers complete the cycle: nothing is left pending, one cycle is reported, and there
    // are no errors.
    QVERIFY(fx.link.PendingRequests().empty());
    QCOMPARE(fx.commands(), asked);
    QCOMPARE(fx.cycles.size(), 1);
    QVERIFY(fx.errors.isEmpty());
}

void TestPolling::whatACycleRead_data()
{
    // The answers to the five requests, in the order they are asked.
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("bathOffs");

    // Each answer line carries a status field and, on success, a value, and ends in \r.
    const QByteArray internal = ":00000000 0 24.50\r";
    const QByteArray external = ":00000000 0 20.01\r";
    const QByteArray power = ":00000000 0 40.0\r";
    const QByteArray alarm = ":00000000 0 000000\r";
    const QByteArray ready = ":00000000 0 1\r";
    QTest::newRow("all answered") << QList<QByteArray>{internal, external, power, alarm, ready}
                                  << "24.5 20.01 40 | 000000 | 1" << 0 << 0;
    // A non-zero status, or a success with no value, leaves its field as - and counts as one
    // error.
    QTest::newRow("an error leaves its field empty")
        << QList<QByteArray>{internal, ":00000000 5\r", power, alarm, ready} << "24.5 - 40 | 000000 | 1" << 1 << 0;
    QTest::newRow("a success without its value leaves it empty")
        << QList<QByteArray>{":00000000 0\r", external, power, alarm, ready} << "- 20.01 40 | 000000 | 1" << 1
        << 0;
    // Text that parses as NaN still fills its field and is not an error.
    QTest::newRow("a value that is no number is read as NaN")
        << QList<QByteArray>{internal, external, ":00000000 0 abc\r", alarm, ready} << "24.5 20.01 nan | 000000 | 1"
        << 0 << 0;
    // Status 6 on all five requests is reported as the bath being off, five times, instead of as
    // errors, and every field stays empty.
    QTest::newRow("a bath that is off says so")
        << QList<QByteArray>{":00000000 6\r", ":00000000 6\r", ":00000000 6\r", ":00000000 6\r", ":00000000 6\r"}
        << "- - - | - | -" << 0 << 5;
    QTest::newRow("an alarm as read") << QList<QByteArray>{internal, external, power, ":00000000 0 000011\r", ready}
                                      << "24.5 20.01 40 | 000011 | 1" << 0 << 0;
    QTest::newRow("not ready") << QList<QByteArray>{internal, external, power, alarm, ":00000000 0 0\r"}
                               << "24.5 20.01 40 | 000000 | 0" << 0 << 0;
    // Status 3 on readiness gives 2 with no error, whereas status 3 on the alarm leaves it empty
    // and counts as an error.
    QTest::newRow("readiness unknown to the bath is undetermined")
        << QList<QByteArray>{internal, external, power, alarm, ":00000000 3\r"} << "24.5 20.01 40 | 000000 | 2" << 0
        << 0;
    QTest::newRow("an alarm the bath cannot read stays empty")
        << QList<QByteArray>{internal, external, power, ":00000000 3\r", ready} << "24.5 20.01 40 | - | 1" << 1 << 0;
}

void TestPolling::whatACycleRead()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, read);
    QFETCH(int, errors);
    QFETCH(int, bathOffs);

    LinkFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    LinkTimer(fx.link, "DataTimer")->start();
    fx.link.DataTimerTimer();
    // The lines are fed in order, one answer for each request as it is asked.
    for (const QByteArray& line : answers)
        fx.answerDirect(line);
    QVERIFY(fx.link.PendingRequests().empty());
    QCOMPARE(fx.cycles.size(), 1);
    QCOMPARE(describe(fx.cycles.front()), read);
    QCOMPARE(fx.errors.size(), errors);
    QCOMPARE(fx.bathOffs, bathOffs);
}

void TestPolling::cyclesNeverOverlap()
{
    LinkFixture fx;
    QVERIFY(fx.start());
    // The requests of the selection are outstanding: a tick passes idle.
    const QList<int> selection = fx.queuedKinds();
    QVERIFY(!selection.isEmpty());
    LinkTimer(fx.link, "DataTimer")->start();
    // This tick finds them outstanding and queues nothing: the queue is unchanged and no new
    // command goes out.
    fx.link.DataTimerTimer();
    QCOMPARE(fx.queuedKinds(), selection);
    QCOMPARE(fx.commands().size(), 1);
    QVERIFY(fx.answerSelection());

    // So does a tick a period later while a cycle is still outstanding.
    fx.link.DataTimerTimer();
    // The tick above starts a cycle. After its first answer and a full period, the next tick adds
    // nothing and sets no hold, since mid(1) is just the four remaining requests of the same
    // cycle.
    fx.answer(BathAnswer(Cmd::ReadInternal));
    testNow = testNow.addMSecs(fx.link.PollTime());
    fx.link.DataTimerTimer();
    QCOMPARE(fx.queuedKinds(), kCycleKinds.mid(1));
    QCOMPARE(fx.commands(), (QList<QByteArray>{Cmd::ReadInternal, Cmd::ReadExternal}));
    QVERIFY(!LinkTimer(fx.link, "PollHoldTimer")->isActive());

    // Once it is finished the next tick begins the next cycle.
    QVERIFY(fx.answerOutstanding());
    // Still one cycle, because the tick during it neither started nor finished another.
    QCOMPARE(fx.cycles.size(), 1);
    fx.link.DataTimerTimer();
    QCOMPARE(fx.queuedKinds(), kCycleKinds);
}

void TestPolling::aTickOutsidePollingQueuesNothing()
{
    {
        // No bath at all.
        FakeHidPlatform fake;
        TBathLink link(fake);
        QCoreApplication::processEvents(); // the first scan
        QVERIFY(!link.Selected());
        QVERIFY(!LinkTimer(link, "DataTimer")->isActive());
        // With no bath selected, a tick queues nothing whether the poll timer is stopped or
        // running, and it starts no hold either.
        link.DataTimerTimer();
        QVERIFY(link.PendingRequests().empty());
        LinkTimer(link, "DataTimer")->start();
        link.DataTimerTimer();
        QVERIFY(link.PendingRequests().empty());
        QVERIFY(!LinkTimer(link, "PollHoldTimer")->isActive());
    }
    {
        // A bath, but the poll timer stopped.
        LinkFixture fx;
        QVERIFY(fx.start());
        QVERIFY(fx.answerSelection());
        QVERIFY(!LinkTimer(fx.link, "DataTimer")->isActive());
        // The selection is done but DataTimer never started, so a tick sends nothing; the timer's
        // state decides whether polling happens.
        fx.link.DataTimerTimer();
        QVERIFY(fx.link.PendingRequests().empty());
        QVERIFY(fx.commands().isEmpty());
    }
}

void TestPolling::aTickBeforeThePeriodIsOverIsHeldBack_data()
{
    QTest::addColumn<int>("pollTime");
    QTest::addColumn<int>("elapsed"); // since the cycle before began
    QTest::addColumn<int>("held");    // how much longer the tick waits; 0: not held

    // held is pollTime - elapsed while 0 <= elapsed < pollTime: 2000 - 1895 = 105, and 5000 - 1000
    // = 4000. A negative elapsed, from the clock set back, is not held at all.
    QTest::newRow("105 ms early") << 2000 << 1895 << 105;
    QTest::newRow("just in time") << 2000 << 2000 << 0;
    QTest::newRow("late") << 2000 << 2600 << 0;
    QTest::newRow("a longer period") << 5000 << 1000 << 4000;
    QTest::newRow("the clock set back") << 2000 << -100 << 0;
}

void TestPolling::aTickBeforeThePeriodIsOverIsHeldBack()
{
    QFETCH(int, pollTime);
    QFETCH(int, elapsed);
    QFETCH(int, held);

    LinkFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    // A coarse timer may fire up to 5 % early.
    QCOMPARE(LinkTimer(fx.link, "DataTimer")->timerType(), Qt::PreciseTimer);
    // A first cycle is run and fully answered, so the next tick depends only on the time elapsed
    // since that cycle began.
    fx.link.ApplyPollTime(pollTime);
    LinkTimer(fx.link, "DataTimer")->start();
    fx.link.DataTimerTimer();
    QVERIFY(fx.answerOutstanding());

    testNow = testNow.addMSecs(elapsed);
    fx.link.DataTimerTimer();
    if (held > 0) {
        QVERIFY(fx.link.PendingRequests().empty());
        QVERIFY(LinkTimer(fx.link, "PollHoldTimer")->isActive());
        QCOMPARE(LinkTimer(fx.link, "PollHoldTimer")->interval(), held);
        // The hold running out is simulated by moving the clock on by held and ticking again, and
        // this time the cycle must start.
        testNow = testNow.addMSecs(held);
        fx.link.DataTimerTimer(); // as the hold does when it runs out
    }
    // In every row a full cycle ends up queued and no hold is left running.
    QCOMPARE(fx.queuedKinds(), kCycleKinds);
    QVERIFY(!LinkTimer(fx.link, "PollHoldTimer")->isActive());
}

void TestPolling::aHeldTickRunsWhenThePeriodIsOver()
{
    LinkFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.answerSelection());
    LinkTimer(fx.link, "DataTimer")->start();
    fx.link.DataTimerTimer();
    QVERIFY(fx.answerOutstanding());

    // At 1950 ms into a 2000 ms period the tick is held back, with 50 ms to go.
    testNow = testNow.addMSecs(1950);
    fx.link.DataTimerTimer();
    QVERIFY(fx.link.PendingRequests().empty());
    // This time the real PollHoldTimer fires. QTRY_COMPARE runs the event loop (five seconds by
    // default) until the cycle is queued, with the clock now at the full period.
    testNow = testNow.addMSecs(50);
    QTRY_COMPARE(fx.queuedKinds(), kCycleKinds);
}

void TestPolling::applyPollTime_data()
{
    QTest::addColumn<int>("pollTime");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("expected");
    // The period is kept at 2000 ms or more with no upper cap, and a stopped timer takes the new
    // interval without being started.
    QTest::newRow("below 2000 is raised") << 1000 << true << 2000;
    QTest::newRow("2000 kept") << 2000 << true << 2000;
    QTest::newRow("no upper limit") << 100000 << true << 100000;
    QTest::newRow("negative is raised") << -5 << true << 2000;
    QTest::newRow("a stopped timer stays stopped") << 5000 << false << 5000;
}

void TestPolling::applyPollTime()
{
    QFETCH(int, pollTime);
    QFETCH(bool, running);
    QFETCH(int, expected);
    FakeHidPlatform fake;
    TBathLink link(fake);
    // A new link begins with a 2000 ms period.
    QCOMPARE(link.PollTime(), 2000);
    if (running)
        LinkTimer(link, "DataTimer")->start();
    link.ApplyPollTime(pollTime);
    QCOMPARE(link.PollTime(), expected);
    QCOMPARE(LinkTimer(link, "DataTimer")->interval(), expected);
    // Applying a period never starts or stops the timer.
    QCOMPARE(LinkTimer(link, "DataTimer")->isActive(), running);
    // A running period starts again with the new length.
    if (running)
        QVERIFY2(LinkTimer(link, "DataTimer")->remainingTime() > expected - 1000,
                 qPrintable(QString::number(LinkTimer(link, "DataTimer")->remainingTime())));
}

void TestPolling::readingTaken_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value"); // as the bath writes it
    QTest::addColumn<int>("series");
    QTest::addColumn<double>("expected");

    // en_US writes a point and de_DE a comma; the bath's point must be read under both locales.
    const QString en = "en_US";
    QTest::newRow("internal") << en << int(kReadInternal) << "24.50" << SeriesIndex(TSeries::Internal) << 24.5;
    QTest::newRow("external") << en << int(kReadExternal) << "-3" << SeriesIndex(TSeries::External) << -3.0;
    QTest::newRow("power") << en << int(kReadPower) << "1.5E-2" << SeriesIndex(TSeries::Power) << 0.015;
    QTest::newRow("the bath's point in a comma locale") << "de_DE" << int(kReadInternal) << "21.5"
                                                        << SeriesIndex(TSeries::Internal) << 21.5;
    // A comma is not read as a decimal separator in a reading, even under de_DE, so 21,5 gives
    // NaN.
    QTest::newRow("a comma is no number, even in a comma locale") << "de_DE" << int(kReadInternal) << "21,5"
                                                                  << SeriesIndex(TSeries::Internal) << kNaN;
    QTest::newRow("a word is no number") << en << int(kReadExternal) << "abc" << SeriesIndex(TSeries::External) << kNaN;
    QTest::newRow("inf") << en << int(kReadPower) << "inf" << SeriesIndex(TSeries::Power) << kInf;
    // Values out of range become infinities with their sign, matching the ParseNumber rows.
    QTest::newRow("too large") << en << int(kReadInternal) << "-1e400" << SeriesIndex(TSeries::Internal) << -kInf;
}

void TestPolling::readingTaken()
{
    QFETCH(QString, locale);
    QFETCH(int, kind);
    QFETCH(QString, value);
    QFETCH(int, series);
    QFETCH(double, expected);
    QLocale::setDefault(QLocale(locale)); // before the link takes its number format
    LinkFixture fx;
    // The line is handled as the answer to a request of this kind while no cycle is running.
    DispatchLine(fx.link, RequestKind(kind), QStringLiteral(":00000000 0 ") + value);
    QCOMPARE(fx.readings.size(), 1);
    // The reading must go to the series that belongs to its kind, compared by index.
    QCOMPARE(SeriesIndex(fx.readings.front().first), series);
    // sameNumber lets the NaN and signed infinity rows compare correctly.
    QVERIFY2(sameNumber(fx.readings.front().second, expected), qPrintable(QString::number(fx.readings.front().second)));
    QVERIFY(fx.errors.isEmpty());
    // Outside a cycle a reading finishes none.
    QVERIFY(fx.cycles.isEmpty());
}

void TestPolling::readinessAndAlarmToldAsRead_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("readiness");
    QTest::addColumn<QStringList>("alarms");
    QTest::addColumn<int>("errors");

    const int readiness = kReadReadiness;
    const int alarm = kReadAlarm;
    QTest::newRow("0 not ready") << readiness << ":00000000 0 0" << QList<int>{0} << QStringList{} << 0;
    QTest::newRow("1 ready") << readiness << ":00000000 0 1" << QList<int>{1} << QStringList{} << 0;
    QTest::newRow("2 unknown to the bath") << readiness << ":00000000 0 2" << QList<int>{2} << QStringList{} << 0;
    // Readiness is reported as the number read, even numbers other than 0, 1 and 2; a field that
    // is not an integer gives 0.
    QTest::newRow("another number") << readiness << ":00000000 0 7" << QList<int>{7} << QStringList{} << 0;
    QTest::newRow("not an integer counts as 0") << readiness << ":00000000 0 x" << QList<int>{0} << QStringList{}
                                                << 0;
    // Status 3 on readiness gives 2, as in whatACycleRead, while status 1 reports only an error
    // and no readiness.
    QTest::newRow("status 3: undetermined") << readiness << ":00000000 3" << QList<int>{2} << QStringList{} << 0;
    QTest::newRow("readiness error") << readiness << ":00000000 1" << QList<int>{} << QStringList{} << 1;
    QTest::newRow("alarm field") << alarm << ":00000000 0 000011" << QList<int>{} << QStringList{"000011"} << 0;
    // The alarm field is passed on as text without being checked, and a quoted field keeps its
    // inner blank, as SplitDelimited splits it.
    QTest::newRow("alarm field is not interpreted") << alarm << ":00000000 0 2x2" << QList<int>{}
                                                    << QStringList{"2x2"} << 0;
    QTest::newRow("alarm field quoted") << alarm << ":00000000 0 \"1 0\"" << QList<int>{} << QStringList{"1 0"}
                                        << 0;
    QTest::newRow("alarm status 3 is an error") << alarm << ":00000000 3" << QList<int>{} << QStringList{} << 1;
}

void TestPolling::readinessAndAlarmToldAsRead()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    QFETCH(QList<int>, readiness);
    QFETCH(QStringList, alarms);
    QFETCH(int, errors);
    LinkFixture fx;
    DispatchLine(fx.link, RequestKind(kind), line);
    QCOMPARE(fx.readiness, readiness);
    QCOMPARE(fx.alarms, alarms);
    QCOMPARE(fx.errors.size(), errors);
}

// A QCoreApplication is enough here; its event loop runs the hold timer in
// aHeldTickRunsWhenThePeriodIsOver.
QTEST_GUILESS_MAIN(TestPolling)
#include "tst_polling.moc"
