#pragma once

// What another program, or another user, may have left where a lock would
// be: a file with something in it (a lock of older versions), an empty file,
// a FIFO (opening one for reading waits for a writer), a sparse file of 20 GB
// (reading it whole exhausts memory), a symbolic link, a folder of the wrong
// mode, and a folder or file of another owner. Planting those takes root.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A uid no account has: a user with no rights of its own anywhere.
inline constexpr uid_t kThrowAwayUserId = 61423;

enum class Planted { Regular, Empty, Fifo, Sparse, Symlink, OpenFolder, ForeignFolder, ForeignFile };

inline QStringList PlantedNames()
{
    return {"regular file", "empty file", "FIFO", "sparse 20 GB file", "symbolic link",
            "folder open to everyone", "folder of another owner", "file of another owner"};
}

// Makes kind at path, from this process's point of view (any user). Empty
// when it is there, else why not. linkTarget is where a symbolic link points.
inline QString Plant(Planted kind, const QString& path, const QString& linkTarget = QString())
{
    const QByteArray native = QFile::encodeName(path);
    const auto made = [](int fd) {
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    };
    const auto why = [&path](const char* what) {
        return QStringLiteral("cannot plant %1 at %2: %3").arg(QLatin1String(what), path, qt_error_string(errno));
    };
    switch (kind) {
    case Planted::Regular: {
        // What older versions wrote: a process id, a program, a host.
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, "0\nquintara\nlab-pc\n", 18) == 18;
        return made(fd) && written ? QString() : why("a file");
    }
    case Planted::Empty:
        return made(::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) ? QString() : why("a file");
    case Planted::Fifo:
        return ::mkfifo(native.constData(), 0666) == 0 ? QString() : why("a FIFO");
    case Planted::Sparse: {
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        const bool grown = fd >= 0 && ::ftruncate(fd, off_t(20) << 30) == 0;
        return made(fd) && grown ? QString() : why("a sparse file");
    }
    case Planted::Symlink:
        return ::symlink(QFile::encodeName(linkTarget).constData(), native.constData()) == 0 ? QString()
                                                                                             : why("a link");
    case Planted::OpenFolder:
        return ::mkdir(native.constData(), 0777) == 0 && ::chmod(native.constData(), 0777) == 0 ? QString()
                                                                                                 : why("a folder");
    case Planted::ForeignFolder:
    case Planted::ForeignFile:
        if (::geteuid() != 0)
            return QStringLiteral("only root can make a file of another owner");
        if (kind == Planted::ForeignFolder ? ::mkdir(native.constData(), 0755) != 0
                                           : !made(::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)))
            return why("a file");
        return ::chown(native.constData(), kThrowAwayUserId, kThrowAwayUserId) == 0 ? QString() : why("an owner");
    }
    return QStringLiteral("unknown kind");
}
