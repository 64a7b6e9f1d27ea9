#pragma once

// Another process that holds flock(LOCK_EX) on a file, as a recorder does on
// the record it appends to, until this object goes. Forked from the test (no
// program of its own to build or find) and named as the test asks, so
// /proc/<pid>/comm reads as a recorder's. Between fork and _exit the child
// makes system calls only.

#include <QFile>
#include <QString>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class TFlockChild {
public:
    explicit TFlockChild(const QString& path, const char* name = "quintara-record")
    {
        const QByteArray native = QFile::encodeName(path);
        int ready[2];
        int stop[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(stop, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::prctl(PR_SET_NAME, name);
            const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            char any = 0;
            // Until the test ends it, or dies.
            while (held == 'y' && ::read(stop[0], &any, 1) < 0) {
            }
            ::_exit(held == 'y' ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char held = 'n';
        if (pid_ > 0 && ::read(ready[0], &held, 1) == 1)
            holding_ = held == 'y';
        ::close(ready[0]);
    }
    ~TFlockChild() { end(); }
    TFlockChild(const TFlockChild&) = delete;
    TFlockChild& operator=(const TFlockChild&) = delete;

    // Whether the child took the lock.
    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }
    // Lets go of the lock: the child ends.
    void end()
    {
        if (stop_ >= 0)
            ::close(stop_);
        stop_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        holding_ = false;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool holding_ = false;
};
