// Pieces made on worker threads and taken in order on the calling thread.

#include "core/ParallelPieces.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

// Run<T> is given a count, a make callable that builds one piece's result, a take callable that
// receives each result, and Options with threads, ahead and the waiting callback.
class TestParallelPieces : public QObject {
    Q_OBJECT
private slots:
    void piecesAreTakenInOrderAndWorkersStayWithinTheBound_data();
    void piecesAreTakenInOrderAndWorkersStayWithinTheBound();
    void anExceptionReachesTheCallerOnceTheWorkersStopped_data();
    void anExceptionReachesTheCallerOnceTheWorkersStopped();
    void waitingIsToldOnTheCallingThread();
};

void TestParallelPieces::piecesAreTakenInOrderAndWorkersStayWithinTheBound_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("ahead"); // 0: no bound

    QTest::newRow("on the calling thread") << 1 << 50 << 0;
    QTest::newRow("no piece") << 4 << 0 << 2;
    QTest::newRow("one piece") << 4 << 1 << 2;
    QTest::newRow("two workers, two ahead") << 2 << 200 << 2;
    QTest::newRow("four workers, one ahead") << 4 << 200 << 1;
    QTest::newRow("four workers, eight ahead") << 4 << 200 << 8;
    QTest::newRow("more workers than pieces") << 8 << 3 << 2;
    QTest::newRow("no bound") << 3 << 100 << 0;
    // Going by the row name, threads 0 means one worker per core; Workers decides how many
    // actually run for the given count.
    QTest::newRow("one per core") << 0 << 100 << 4;
}

void TestParallelPieces::piecesAreTakenInOrderAndWorkersStayWithinTheBound()
{
    QFETCH(int, threads);
    QFETCH(int, count);
    QFETCH(int, ahead);

    const std::thread::id caller = std::this_thread::get_id();
    // The run-ahead check applies only with more than one worker. With one, making and taking
    // alternate, and waiting in take for unstarted pieces would never end.
    const bool parallel = TParallelPieces::Workers(threads, count) > 1;
    std::atomic<int> started{0};
    std::vector<int> taken;
    // Stays -1 until a piece is taken while more pieces have started than the bound allows; it
    // then records that piece's index.
    int startedTooFar = -1;
    bool takenElsewhere = false;
    TParallelPieces::Options options;
    options.threads = threads;
    options.ahead = ahead;
    TParallelPieces::Run<int>(
        count,
        [&](qsizetype piece) {
            // Counts every make call begun, on any thread, so it is atomic and is read from take
            // on the caller.
            ++started;
            // Later pieces are quicker, so they would be done first.
            for (qsizetype i = piece; i < count; i += 16)
                std::this_thread::yield();
            // The result 3 * piece exposes any piece that is taken twice or out of order. The loop
            // above yields about (count - piece) / 16 times, so early pieces are the slowest to
            // finish.
            return int(piece) * 3;
        },
        [&](qsizetype piece, int& result) {
            // Records whether any take call ran anywhere other than the thread that called Run.
            takenElsewhere = takenElsewhere || std::this_thread::get_id() != caller;
            // The workers run ahead of a slow caller up to the bound, and no further.
            if (parallel) {
                // The caller stalls until every piece the workers may start has started. For piece
                // 10 with ahead 2, reach is min(count, 12), and with no bound it is count. Only
                // then does started above piece + ahead show the bound was passed, e.g. 13 for
                // piece 10.
                const int reach = ahead > 0 ? std::min(count, int(piece) + ahead) : count;
                while (started < reach)
                    std::this_thread::yield();
                if (ahead > 0 && started > int(piece) + ahead && startedTooFar < 0)
                    startedTooFar = int(piece);
            }
            taken.push_back(result);
        },
        options);

    // Every piece was made once and taken once, in order: entry i is 3 * i.
    QCOMPARE(started.load(), count);
    QCOMPARE(startedTooFar, -1);
    QVERIFY(!takenElsewhere);
    QCOMPARE(int(taken.size()), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(taken[size_t(i)], 3 * i);
}

void TestParallelPieces::anExceptionReachesTheCallerOnceTheWorkersStopped_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("threads");

    // Each place of failure is tried with one, two and four threads, except waiting with one
    // thread.
    for (const int threads : {1, 2, 4}) {
        for (const QString& where : {QStringLiteral("make"), QStringLiteral("take"), QStringLiteral("waiting")}) {
            if (threads == 1 && where == QLatin1String("waiting"))
                continue; // one thread never waits
            const QByteArray name = QStringLiteral("in %1, %2 threads").arg(where).arg(threads).toUtf8();
            QTest::newRow(name.constData()) << where << threads;
        }
    }
}

void TestParallelPieces::anExceptionReachesTheCallerOnceTheWorkersStopped()
{
    QFETCH(QString, where);
    QFETCH(int, threads);

    // Piece 40 lies well beyond ahead (4), so many pieces are taken before the failure is reached.
    constexpr int kCount = 100;
    constexpr int kFailing = 40;
    // Counts make calls in progress; a value of 0 after the exception shows Run let it out only
    // after every make had returned.
    std::atomic<int> running{0};
    // The caller has waited with every piece before the failing one taken.
    std::atomic<bool> waitedAtTheFailing{false};
    std::vector<int> taken;
    TParallelPieces::Options options;
    options.threads = threads;
    options.ahead = 4;
    options.waitingEvery = std::chrono::milliseconds(1);
    // Called on the caller every millisecond while it waits. It does nothing until 40 pieces are
    // taken, so it acts only while the caller waits for piece 40.
    options.waiting = [&] {
        if (int(taken.size()) < kFailing)
            return;
        waitedAtTheFailing = true;
        if (where == QLatin1String("waiting"))
            throw std::runtime_error("waiting failed");
    };
    QString message;
    try {
        TParallelPieces::Run<int>(
            kCount,
            [&](qsizetype piece) {
                ++running;
                // The failing piece is held until the caller waits for it.
                if (where == QLatin1String("waiting") && piece == kFailing) {
                    // Holding piece 40 ensures the caller really waits for it, which gives the
                    // waiting callback its chance to throw there.
                    while (!waitedAtTheFailing)
                        std::this_thread::yield();
                }
                std::this_thread::yield();
                --running;
                if (where == QLatin1String("make") && piece == kFailing)
                    throw std::runtime_error("make failed");
                return int(piece);
            },
            [&](qsizetype piece, int& result) {
                if (where == QLatin1String("take") && piece == kFailing)
                    throw std::runtime_error("take failed");
                taken.push_back(result);
            },
            options);
    } catch (const std::runtime_error& error) {
        message = QString::fromUtf8(error.what());
    }

    // The exception reaches the caller as thrown; its message names where it came from.
    QCOMPARE(message, where + QLatin1String(" failed"));
    QCOMPARE(running.load(), 0);
    // A worker's failure may reach the caller while pieces before it are still
    // being made: those are not taken either.
    if (where == QLatin1String("make") && threads > 1)
        QVERIFY(int(taken.size()) <= kFailing);
    else
        QCOMPARE(int(taken.size()), kFailing);
    // What was taken is an unbroken prefix in piece order: 0, 1, 2 and so on.
    for (size_t i = 0; i < taken.size(); ++i)
        QCOMPARE(taken[i], int(i));
}

void TestParallelPieces::waitingIsToldOnTheCallingThread()
{
    const std::thread::id caller = std::this_thread::get_id();
    // Atomic because make reads it on a worker while the caller's waiting callback increments it.
    std::atomic<int> waits{0};
    bool elsewhere = false;
    std::vector<int> taken;
    TParallelPieces::Options options;
    options.threads = 2;
    options.waitingEvery = std::chrono::milliseconds(1);
    options.waiting = [&] {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        ++waits;
    };
    // Piece 0 spins until waits is non-zero, so Run cannot finish without at least one waiting
    // call.
    TParallelPieces::Run<int>(
        4,
        [&](qsizetype piece) {
            // The first piece is done only once the caller has been told it waits.
            while (piece == 0 && waits == 0)
                std::this_thread::yield();
            return int(piece);
        },
        [&](qsizetype, int& result) { taken.push_back(result); }, options);

    QVERIFY(waits > 0);
    QVERIFY(!elsewhere);
    // Waiting did not change the order in which pieces were taken.
    QCOMPARE(taken, (std::vector<int>{0, 1, 2, 3}));
}

QTEST_GUILESS_MAIN(TestParallelPieces)
#include "tst_parallelpieces.moc"
