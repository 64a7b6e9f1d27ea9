// A test tool, not a test: another program that holds a bath. tst_bathlock and
// tst_bathmenu start it to find the bath in use, end it by closing its input
// or kill it (the kernel lets go of its locks either way).
//
//     bath_lock_child <lock folder> <bath name>   a bath without a node, by its name
//     bath_lock_child --node <node>...            a bath on its nodes (the first its own)
//     bath_lock_child --folder                    prints where this environment's locks go
//
// Prints "held <pid>" once it holds the bath's locks, "in use <pid>" with the
// holder's process id when another holds them, or "unavailable", and then
// waits for the end of its input. It gives up by itself after a minute.

#include "link/BathLock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--folder") == 0) {
        std::printf("%s\n", DefaultBathLockFolder().toLocal8Bit().constData());
        return 0;
    }
    std::vector<TLockTarget> targets;
    if (argc >= 3 && std::strcmp(argv[1], "--node") == 0) {
        for (int i = 2; i < argc; ++i)
            targets.push_back(TLockTarget{QString::fromLocal8Bit(argv[i]), true});
    } else if (argc == 3) {
        targets.push_back(
            TLockTarget{BathLockFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])), false});
    } else {
        std::fprintf(stderr, "usage: bath_lock_child <lock folder> <bath name> | --node <node>... | --folder\n");
        return 2;
    }
    TBathLock lock(std::move(targets));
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
