#include "link/BathLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool KeptAsIs(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// The name of a process's program, as the lock file names it: the file name,
// without the mark Linux adds once the program file has been replaced.
QString ProgramName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    const QLatin1String deleted(" (deleted)");
    if (name.endsWith(deleted))
        name.chop(deleted.size());
    return name;
}

} // namespace

QString EscapeFileName(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QString escaped;
    escaped.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (KeptAsIs(c) && !(i == 0 && c == '.')) {
            escaped += QLatin1Char(c);
            continue;
        }
        const auto byte = uchar(c);
        escaped += QLatin1Char('%');
        escaped += QLatin1Char(kHexDigits[byte >> 4]);
        escaped += QLatin1Char(kHexDigits[byte & 15]);
    }
    return escaped;
}

QString BathFileName(const QString& serial, const QString& devicePath, bool serialRepeated)
{
    const QString byPath = QLatin1Char('@') + EscapeFileName(devicePath);
    if (serial.isEmpty())
        return byPath;
    return serialRepeated ? EscapeFileName(serial) + byPath : EscapeFileName(serial);
}

bool PrepareLockFolder(const QString& folder, bool shared)
{
    if (folder.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir()) {
        // The shared folder is made in a system folder that must be there
        // already; a folder of the user's own is made with its parents.
        if (!(shared ? QDir().mkdir(folder) : QDir().mkpath(folder)))
            return false;
        // Left to the umask, the folder would be closed to other users. Another
        // program may have made it meanwhile: then it is not ours to change.
        if (shared)
            ::chmod(native.constData(), S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
    }
    return QFileInfo(folder).isDir() && ::access(native.constData(), W_OK | X_OK) == 0;
}

QString DefaultBathLockFolder()
{
    static const QString folder = [] {
        const QString given = qEnvironmentVariable("QUINTARA_LOCK_DIR");
        if (!given.isEmpty()) {
            PrepareLockFolder(given, false);
            return given;
        }
        const QString shared = QStringLiteral("/run/lock/quintara");
        if (PrepareLockFolder(shared, true))
            return shared;
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty())
            return QString();
        const QString own = runtime + QStringLiteral("/quintara");
        return PrepareLockFolder(own, false) ? own : QString();
    }();
    return folder;
}

std::optional<qint64> LockHolder(const QString& lockPath)
{
    const QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host;
    QString program;
    if (!lock.getLockInfo(&pid, &host, &program) || pid <= 0)
        return std::nullopt;
    // A lock of another computer (a shared folder) cannot be checked: it holds.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return pid;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return std::nullopt;
    // The process id has been given to another program since: the lock is as
    // stale as QLockFile finds it. Another user's process cannot be looked
    // into; it holds.
    const QString running = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!running.isEmpty() && !program.isEmpty() && ProgramName(running) != ProgramName(program))
        return std::nullopt;
    return pid;
}

TBathLock::TBathLock(const QString& folder, const QString& name, const QString& devicePath)
    : paths_(LockPaths(folder, name, devicePath))
{
}

TBathLock::~TBathLock() = default;

std::vector<QString> TBathLock::LockPaths(const QString& folder, const QString& name, const QString& devicePath)
{
    std::vector<QString> paths;
    if (folder.isEmpty())
        return paths;
    const QString prefix = folder + QLatin1Char('/');
    const QString suffix = QStringLiteral(".lock");
    paths.push_back(prefix + name + suffix);
    if (!devicePath.isEmpty()) {
        // A bath without a serial is named by its node already.
        const QString byNode = prefix + BathFileName(QString(), devicePath) + suffix;
        if (byNode != paths.front())
            paths.push_back(byNode);
    }
    return paths;
}

TBathLock::Outcome TBathLock::take()
{
    if (held())
        return Outcome::Taken;
    holder_ = 0;
    if (paths_.empty())
        return Outcome::Unavailable;
    std::vector<std::unique_ptr<QLockFile>> taken;
    for (const QString& path : paths_) {
        auto lock = std::make_unique<QLockFile>(path);
        // Held for as long as the bath is selected: only a dead owner makes it stale.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            taken.push_back(std::move(lock));
            continue;
        }
        // What was taken goes with taken.
        if (lock->error() != QLockFile::LockFailedError)
            return Outcome::Unavailable;
        QString host;
        QString program;
        lock->getLockInfo(&holder_, &host, &program);
        return Outcome::InUse;
    }
    locks_ = std::move(taken);
    return Outcome::Taken;
}

std::optional<qint64> TBathLock::Holder(const QString& folder, const QString& name, const QString& devicePath)
{
    for (const QString& path : LockPaths(folder, name, devicePath))
        if (const std::optional<qint64> pid = LockHolder(path))
            return pid;
    return std::nullopt;
}
