// A test tool, not a test: another program that holds a bath. tst_bathlock and
// tst_bathmenu start it to find the bath in use, end it by closing its input
// (the lock goes) or kill it (the lock is left behind, stale).
//
//     bath_lock_child <lock folder> <bath name> [<device path>]
//
// Prints "held <pid>" once it holds the bath's locks, or "in use <pid>" with
// the holder's process id when another holds them, and then waits for the end
// of its input. It gives up by itself after a minute.

#include "link/BathLock.h"

#include <QCoreApplication>

#include <cstdio>

#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bath_lock_child <lock folder> <bath name> [<device path>]\n");
        return 2;
    }
    TBathLock lock(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                   argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    switch (lock.take()) {
    case TBathLock::Outcome::Taken:
        std::printf("held %lld\n", qlonglong(QCoreApplication::applicationPid()));
        break;
    case TBathLock::Outcome::InUse:
        std::printf("in use %lld\n", qlonglong(lock.holder()));
        break;
    case TBathLock::Outcome::Unavailable:
        std::printf("unavailable\n");
        return 3;
    }
    std::fflush(stdout);

    // Until the input ends (the test closes it), or a minute has passed.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char buffer[64];
    while (::poll(&input, 1, 60 * 1000) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
