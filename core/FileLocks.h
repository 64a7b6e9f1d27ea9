#pragma once

// Who holds a flock() on a file. The kernel keeps these locks and drops them
// with their process, so nothing a file says can fake or outlive them;
// /proc/locks names the holder's process (an open-file-description lock shows
// -1 there, which is why the program locks with flock()).

#include <QByteArrayView>
#include <QString>

#include <optional>

// The identity of an open file as /proc/locks names it.
struct TFileIdentity {
    quint32 major = 0;
    quint32 minor = 0;
    quint64 inode = 0;
};

// The identity of the file at path (symbolic links not followed); nothing
// when it cannot be looked at.
std::optional<TFileIdentity> FileIdentityOf(const QString& path);
// The identity of the file open at fd.
std::optional<TFileIdentity> FileIdentityOfDescriptor(int fd);

// The process that holds a flock() on the file, read from text in the form of
// /proc/locks; a process waiting for the lock ("->" lines) holds nothing.
// Nothing when no flock() is held on it or its holder is not known.
std::optional<qint64> FlockHolderIn(QByteArrayView procLocks, const TFileIdentity& file);

// The same, read from this system's /proc/locks, leaving out the process
// exceptPid (this process, usually, which may hold the lock itself).
std::optional<qint64> FlockHolder(const TFileIdentity& file, std::optional<qint64> exceptPid = std::nullopt);
