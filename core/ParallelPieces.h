#pragma once

// Work cut into numbered pieces, made on a QThreadPool of its own and taken on
// the calling thread in order:
//
//     TParallelPieces::Options options;
//     options.ahead = 4; // made but not yet taken: at most four pieces of memory
//     TParallelPieces::Run<QByteArray>(
//         blocks, [&](qsizetype i) { return makeBlock(i); },     // on a worker
//         [&](qsizetype, QByteArray& block) { file.write(block); }, // on the caller, in order
//         options);
//
// While it waits for the next piece, the calling thread calls options.waiting
// every options.waitingEvery, so a progress bar can follow the workers. An
// exception of make (on a worker), of take or of waiting stops the workers from
// starting another piece and is raised by Run once every worker has stopped;
// the first one wins.

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// How TParallelPieces::Run goes about its pieces.
struct TParallelPiecesOptions {
    // Workers; 0: one per core. With one, or with a single piece, every piece
    // is made and taken on the calling thread and waiting is never called.
    int threads = 0;
    // How many pieces may be made ahead of the one the caller takes next;
    // 0: no bound.
    qsizetype ahead = 0;
    std::function<void()> waiting;
    std::chrono::milliseconds waitingEvery{30};
};

class TParallelPieces {
public:
    using Options = TParallelPiecesOptions;

    template <class Result, class Make, class Take>
    static void Run(qsizetype count, Make&& make, Take&& take, const Options& options = Options());

    // The workers Run uses for threads: idealThreadCount when it is 0, never more than count.
    static int Workers(int threads, qsizetype count);
};

template <class Result, class Make, class Take>
void TParallelPieces::Run(qsizetype count, Make&& make, Take&& take, const Options& options)
{
    const int workers = Workers(options.threads, count);
    if (workers <= 1) {
        for (qsizetype i = 0; i < count; ++i) {
            Result result = make(i);
            take(i, result);
        }
        return;
    }

    std::vector<std::optional<Result>> made(static_cast<size_t>(count));
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype next = 0;  // the next piece a worker makes
    qsizetype taken = 0; // pieces the caller has taken
    bool stop = false;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr error) {
        const std::lock_guard lock(mutex);
        if (!failure)
            failure = error;
        stop = true;
    };
    const auto mayStart = [&] {
        return stop || next >= count || options.ahead <= 0 || next < taken + options.ahead;
    };

    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    for (int w = 0; w < workers; ++w) {
        pool.start([&] {
            for (;;) {
                qsizetype piece = 0;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, mayStart);
                    if (stop || next >= count)
                        return;
                    piece = next++;
                }
                try {
                    Result result = make(piece);
                    const std::lock_guard lock(mutex);
                    made[static_cast<size_t>(piece)].emplace(std::move(result));
                } catch (...) {
                    fail(std::current_exception());
                }
                changed.notify_all();
            }
        });
    }

    try {
        while (taken < count) {
            std::optional<Result> result;
            {
                std::unique_lock lock(mutex);
                const auto ready = [&] { return failure || made[static_cast<size_t>(taken)].has_value(); };
                while (!changed.wait_for(lock, options.waitingEvery, ready)) {
                    if (options.waiting) {
                        lock.unlock();
                        options.waiting();
                        lock.lock();
                    }
                }
                if (failure)
                    break;
                result.swap(made[static_cast<size_t>(taken)]);
            }
            take(taken, *result);
            {
                const std::lock_guard lock(mutex);
                ++taken;
            }
            changed.notify_all();
        }
    } catch (...) {
        fail(std::current_exception());
    }
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    pool.waitForDone();
    if (failure)
        std::rethrow_exception(failure);
}
