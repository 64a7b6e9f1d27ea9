/*
 * Identifies files by device and inode and works with flock locks. FlockHolder reads /proc/locks,
 * and HolderOnLine matches each line against an identity from FileIdentityOf or
 * FileIdentityOfDescriptor to find which process holds the lock. TFlock takes an exclusive,
 * non-blocking flock on its own open descriptor. The lock goes when that descriptor is closed by
 * release, by the destructor or by a move-assignment. share duplicates the descriptor, so a second
 * TFlock holds the same lock, and it lasts until both are closed.
 */
#include "core/FileLocks.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

TFileIdentity IdentityOf(const struct stat& status)
{
    // major and minor are split out of st_dev because /proc/locks writes them as separate
    // hexadecimal fields.
    return {quint32(major(status.st_dev)), quint32(minor(status.st_dev)), quint64(status.st_ino)};
}

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base)
{
    // Succeeds only when the whole text is a number: an empty text, a sign or any trailing
    // character fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF".
// The device's major and minor are hexadecimal, the inode decimal.
std::optional<qint64> HolderOnLine(std::string_view line, const TFileIdentity& file)
{
    // The first six space- or tab-separated fields are kept: "1:", the lock type, ADVISORY, WRITE,
    // the pid, and device:inode.
    std::string_view fields[6];
    int count = 0;
    size_t at = 0;
    while (count < 6) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size())
            break;
        const size_t end = line.find_first_of(" \t", at);
        fields[count++] = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? line.size() : end;
    }
    // A waiter's line reads "1: -> FLOCK ...": it holds nothing.
    if (count < 6 || fields[1] != "FLOCK")
        return std::nullopt;
    // "08:01:1234567" gives major 8 and minor 1, read as hexadecimal, and inode 1234567, read as
    // decimal.
    const std::string_view where = fields[5];
    const size_t colon1 = where.find(':');
    const size_t colon2 = colon1 == std::string_view::npos ? colon1 : where.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos)
        return std::nullopt;
    quint32 major = 0;
    quint32 minor = 0;
    quint64 inode = 0;
    qint64 pid = 0;
    if (!ParseNumber(where.substr(0, colon1), major, 16) ||
        !ParseNumber(where.substr(colon1 + 1, colon2 - colon1 - 1), minor, 16) ||
        !ParseNumber(where.substr(colon2 + 1), inode, 10) || !ParseNumber(fields[4], pid, 10))
        return std::nullopt;
    if (major != file.major || minor != file.minor || inode != file.inode)
        return std::nullopt;
    // Held all the same by a process out of this namespace's sight.
    return pid > 0 ? pid : 0;
}

} // namespace

std::optional<TFileIdentity> FileIdentityOf(const QString& path)
{
    struct stat status {};
    // lstat gives a symbolic link's own identity, not its target's.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return IdentityOf(status);
}

std::optional<TFileIdentity> FileIdentityOfDescriptor(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return IdentityOf(status);
}

// The first matching line wins; a last line without a newline is read too.
std::optional<qint64> FlockHolderIn(QByteArrayView procLocks, const TFileIdentity& file)
{
    const std::string_view text(procLocks.data(), size_t(procLocks.size()));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (const std::optional<qint64> pid = HolderOnLine(text.substr(start, end - start), file))
            return pid;
        start = end + 1;
    }
    return std::nullopt;
}

// Returns nullopt when /proc/locks cannot be read or no line matches. exceptPid lets the caller
// pass over one process, such as its own.
std::optional<qint64> FlockHolder(const TFileIdentity& file, std::optional<qint64> exceptPid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Line by line: a system with many locks has a long list, and only lines are needed.
    char line[512];
    for (;;) {
        const qint64 length = locks.readLine(line, sizeof line);
        if (length <= 0)
            return std::nullopt;
        const std::optional<qint64> pid = FlockHolderIn(QByteArrayView(line, length), file);
        // A holder reported as 0 (out of sight) is returned too, unless exceptPid is 0.
        if (pid && pid != exceptPid)
            return pid;
    }
}

TFlock::~TFlock() { release(); }

// The source is left at -1, so its destructor closes nothing.
TFlock::TFlock(TFlock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_)
{
}

TFlock& TFlock::operator=(TFlock&& other) noexcept
{
    if (this != &other) {
        // Drops any lock this object already holds before it takes the other's descriptor.
        release();
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

void TFlock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Drops any earlier lock first. The result is Taken, InUse when another open file holds the lock,
// or CannotOpen with errno kept in error_.
TFlock::Outcome TFlock::take(const QString& path, bool made)
{
    release();
    error_ = 0;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO in the file's place opens at once instead of waiting
    // for a writer; O_NOFOLLOW: a symbolic link is never followed.
    int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (made) {
        // Anything but a regular file is passed over before it is opened: a
        // device node planted there could act on an open.
        struct stat there {};
        if (::lstat(native.constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
            // The errno is chosen by what is in the way: a directory gives EISDIR, a symbolic link
            // ELOOP, and anything else EEXIST.
            error_ = S_ISDIR(there.st_mode) ? EISDIR : S_ISLNK(there.st_mode) ? ELOOP : EEXIST;
            return Outcome::CannotOpen;
        }
        flags |= O_CREAT;
    }
    // The mode 0600 applies only when the file is created here.
    const int fd = ::open(native.constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error_ = errno;
        return Outcome::CannotOpen;
    }
    struct stat opened {};
    // fstat checks what was actually opened, since the path can change between the lstat and the
    // open.
    if (made && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        ::close(fd);
        error_ = EEXIST;
        return Outcome::CannotOpen;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK)
            return Outcome::InUse;
        error_ = reason;
        return Outcome::CannotOpen;
    }
    fd_ = fd;
    return Outcome::Taken;
}

// This is the identity of the file that is open, whatever now stands at its path.
std::optional<TFileIdentity> TFlock::identity() const
{
    if (fd_ < 0)
        return std::nullopt;
    return FileIdentityOfDescriptor(fd_);
}

TFlock TFlock::share() const
{
    TFlock shared;
    // A failed fcntl returns -1, so the shared TFlock then holds nothing.
    if (fd_ >= 0)
        shared.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return shared;
}
