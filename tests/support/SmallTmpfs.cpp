/*
 * Mounts a size-limited tmpfs for tests by two routes: directly on the temporary folder when
 * running as root, otherwise inside a child unshare process that holds its own user and mount
 * namespace, reached through its /proc root. Either route sets path_, which available, filePath,
 * freeBytes and fill all depend on; when both fail, skipReason_ gathers why. fill takes the free
 * space with one filler file and release deletes it; the destructor undoes the mount or ends the
 * holding child.
 */
#include "support/SmallTmpfs.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The filler is opened for appending and never truncated, so a second fill adds to the same file.
const QString kFiller = QStringLiteral(".filler");

QString sizeOption(qint64 sizeBytes)
{
    return QStringLiteral("size=%1").arg(sizeBytes);
}

} // namespace

TSmallTmpfs::TSmallTmpfs(qint64 sizeBytes)
{
    if (!folder_.isValid()) {
        skipReason_ = QStringLiteral("no temporary folder for a tmpfs: %1").arg(folder_.errorString());
        return;
    }
    QString whyNotHere;
    // The direct mount is tried only with effective uid 0; its failure reason is kept so that a
    // later namespace failure reports both.
    if (::geteuid() == 0 && mountHere(sizeBytes, whyNotHere))
        return;
    QString whyNotInNamespace;
    if (mountInNamespace(sizeBytes, whyNotInNamespace))
        return;
    // When not root, whyNotHere stays empty and no separator is added, so the reason names only
    // the namespace failure.
    skipReason_ = QStringLiteral("cannot mount a small tmpfs: %1%2")
                      .arg(whyNotHere.isEmpty() ? QString() : whyNotHere + QStringLiteral("; "), whyNotInNamespace);
}

TSmallTmpfs::~TSmallTmpfs()
{
    if (mountedHere_) {
        // Detached: a file a failed test left open does not keep it mounted.
        if (::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH) != 0)
            qWarning("cannot unmount the tmpfs at %s: %s", qPrintable(folder_.path()), std::strerror(errno));
    }
    // Closing stdin makes the child's cat see end of input and exit; a child that is still running
    // after ten seconds is killed and then waited for again.
    if (holder_.state() != QProcess::NotRunning) {
        holder_.closeWriteChannel(); // the child ends, and the namespace with its tmpfs
        if (!holder_.waitForFinished(10000))
            holder_.kill();
        holder_.waitForFinished(10000);
    }
}

bool TSmallTmpfs::mountHere(qint64 sizeBytes, QString& why)
{
    const QByteArray options = sizeOption(sizeBytes).toLatin1();
    // The size option caps the mount, 65536 bytes by default; MS_NOSUID and MS_NODEV make
    // set-user-ID files and device nodes inert on it.
    if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        why = QStringLiteral("mount(2) as root: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mountedHere_ = true;
    path_ = folder_.path();
    return true;
}

bool TSmallTmpfs::mountInNamespace(qint64 sizeBytes, QString& why)
{
    // The child mounts in its namespace, says so, and holds it until its
    // input ends (this process closes it or dies).
    holder_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The folder path goes to sh as $0, so it is never spliced into the script text.
    holder_.start(QStringLiteral("unshare"),
                  {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs -o %1 tmpfs \"$0\" && echo mounted && exec cat >/dev/null")
                       .arg(sizeOption(sizeBytes)),
                   folder_.path()});
    if (!holder_.waitForStarted()) {
        why = QStringLiteral("unshare -rm could not be started: %1").arg(holder_.errorString());
        return false;
    }
    // The condition does all the work: it waits in ten-second steps until a whole line is there, a
    // wait times out, or the child ends.
    while (!holder_.canReadLine() && holder_.waitForReadyRead(10000)) {
    }
    // Anything other than "mounted" means no tmpfs: stdin is closed so that a child still waiting
    // ends, and its exit code goes into the reason.
    if (holder_.readLine().trimmed() != "mounted") {
        holder_.closeWriteChannel();
        holder_.waitForFinished(10000);
        why = QStringLiteral("unshare -rm gave no tmpfs (exit %1)").arg(holder_.exitCode());
        return false;
    }
    // The mount exists only in the child's namespace, so this process reaches it through the
    // child's root: pid 4242 and folder /tmp/abc give /proc/4242/root/tmp/abc.
    path_ = QStringLiteral("/proc/%1/root%2").arg(holder_.processId()).arg(folder_.path());
    return true;
}

QString TSmallTmpfs::filePath(const QString& name) const
{
    return path_ + QLatin1Char('/') + name;
}

qint64 TSmallTmpfs::freeBytes() const
{
    struct statvfs status {};
    if (::statvfs(QFile::encodeName(path_).constData(), &status) != 0)
        return -1;
    // f_bavail counts free blocks of f_frsize bytes: 10 blocks of 4096 give 40960.
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}

bool TSmallTmpfs::fill(qint64 leaveBytes)
{
    if (!available())
        return false;
    // leaveBytes of 5000 becomes 4096, and anything under one page becomes 0.
    const qint64 leave = leaveBytes / kPageBytes * kPageBytes;
    const qint64 take = freeBytes() - leave;
    // take is negative when less than leave is free already, and also when freeBytes failed with
    // -1; fill then writes nothing.
    if (take < 0)
        return false;
    const int fd = ::open(QFile::encodeName(filePath(kFiller)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray page(kPageBytes, 'x');
    qint64 left = take;
    while (left > 0) {
        // Each call writes at most one page; a zero or failed write, the expected end on a full
        // tmpfs, stops the loop.
        const ssize_t written = ::write(fd, page.constData(), size_t(std::min<qint64>(left, kPageBytes)));
        if (written <= 0)
            break;
        left -= written;
    }
    ::close(fd);
    // Success is judged by the space actually left, not by the bytes written.
    return freeBytes() == leave;
}

void TSmallTmpfs::release()
{
    // Only the filler is removed; files the test saved stay.
    if (available())
        QFile::remove(filePath(kFiller));
}
