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

    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

// The identity of the file at path (symbolic links not followed); nothing
// when it cannot be looked at.
std::optional<TFileIdentity> FileIdentityOf(const QString& path);
// The identity of the file open at fd.
std::optional<TFileIdentity> FileIdentityOfDescriptor(int fd);

// The process that holds a flock() on the file, read from text in the form of
// /proc/locks; a process waiting for the lock ("->" lines) holds nothing.
// Nothing when no flock() is held on it; 0 when one is held by a process this
// system does not name (one of another process namespace shows as 0).
std::optional<qint64> FlockHolderIn(QByteArrayView procLocks, const TFileIdentity& file);

// The same, read from this system's /proc/locks, leaving out the process
// exceptPid (this process, usually, which may hold the lock itself).
std::optional<qint64> FlockHolder(const TFileIdentity& file, std::optional<qint64> exceptPid = std::nullopt);

// A flock(LOCK_EX) held on an open file until the object goes (the file is
// closed with it). The file is opened for reading and writing, never through a
// symbolic link, never waited for (a FIFO opens at once), and never read: what
// it holds means nothing, so nothing planted in it can matter.
class TFlock {
public:
    enum class Outcome {
        Taken,
        // Another open file holds the lock.
        InUse,
        // The file cannot be opened (or, when made here, is no regular file):
        // error() tells why.
        CannotOpen,
    };

    TFlock() = default;
    ~TFlock();
    TFlock(TFlock&& other) noexcept;
    TFlock& operator=(TFlock&& other) noexcept;
    TFlock(const TFlock&) = delete;
    TFlock& operator=(const TFlock&) = delete;

    // Opens path and takes the lock without waiting. made: a file of a lock
    // folder, made (mode 0600) when missing and taken only when it is a regular
    // file; otherwise an existing file such as a device node, which only those
    // who may open it for reading and writing can lock.
    Outcome take(const QString& path, bool made);
    bool held() const { return fd_ >= 0; }
    // The errno of the last take() that could not open the file.
    int error() const { return error_; }
    // The locked file, as /proc/locks names it.
    std::optional<TFileIdentity> identity() const;
    // A second owner of this lock (the same open file): the lock stays until
    // both have gone.
    TFlock share() const;
    // Lets go of the lock now.
    void release();

private:
    int fd_ = -1;
    int error_ = 0;
};
