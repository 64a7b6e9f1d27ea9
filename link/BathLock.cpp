#include "link/BathLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
const QLatin1String kLockSuffix(".lock");
// How many names a lock file of a folder may have: something planted in the
// place of the first ones is passed over, the same way by every program.
constexpr int kLockFileNames = 4;

bool KeptAsIs(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A name no longer than kMaxBathFileName: a longer one keeps its beginning,
// never half of a %XX, and ends in "~" and 16 hex digits of a hash of the whole.
QString Bounded(const QString& name)
{
    if (name.size() <= kMaxBathFileName)
        return name;
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    qsizetype keep = kMaxBathFileName - 1 - hash.size();
    const qsizetype percent = name.lastIndexOf(u'%', keep - 1);
    if (percent >= 0 && percent + 3 > keep)
        keep = percent;
    return name.left(keep) + QLatin1Char('~') + QString::fromLatin1(hash);
}

// The names a lock file of a folder may have, in the order every program tries them.
QStringList Candidates(const TLockTarget& target)
{
    if (target.node)
        return {target.path};
    QStringList paths{target.path};
    QString base = target.path;
    if (base.endsWith(kLockSuffix))
        base.chop(kLockSuffix.size());
    // "+" is escaped in every bath's name, so these names are no other bath's.
    for (int n = 1; n < kLockFileNames; ++n)
        paths << base + QStringLiteral("+%1").arg(n) + kLockSuffix;
    return paths;
}

// Whether take() would lock a file of a folder at path: missing (it is made)
// or a regular file. What stands there otherwise is passed over.
bool UsableLockFile(const QString& path, bool& missing)
{
    struct stat there {};
    missing = false;
    if (::lstat(QFile::encodeName(path).constData(), &there) != 0) {
        missing = errno == ENOENT;
        return missing;
    }
    return S_ISREG(there.st_mode);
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
        return Bounded(byPath);
    return Bounded(serialRepeated ? EscapeFileName(serial) + byPath : EscapeFileName(serial));
}

bool PrepareLockFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(folder);
    struct stat there {};
    if (::lstat(native.constData(), &there) != 0) {
        if (errno != ENOENT)
            return false;
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &there) != 0)
            return false;
    }
    if (!S_ISDIR(there.st_mode) || there.st_uid != ::geteuid())
        return false;
    if ((there.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(native.constData(), S_IRWXU) != 0)
        return false;
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

QString ChooseLockFolder(const QStringList& candidates)
{
    for (const QString& folder : candidates)
        if (PrepareLockFolder(folder))
            return folder;
    return QString();
}

QString DefaultBathLockFolder()
{
    static const QString folder = [] {
        const QString given = qEnvironmentVariable("QUINTARA_LOCK_DIR");
        if (!given.isEmpty())
            return ChooseLockFolder({given});
        QStringList candidates;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (QDir::isAbsolutePath(runtime))
            candidates << runtime + QStringLiteral("/quintara");
        // Without a runtime folder (a service without a session), one under
        // the user's home: a folder in /tmp could be made first by another user.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (!cache.isEmpty())
            candidates << cache + QStringLiteral("/quintara/locks");
        return ChooseLockFolder(candidates);
    }();
    return folder;
}

QString BathLockFile(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name + kLockSuffix;
}

std::optional<qint64> LockHolder(const QString& path)
{
    const std::optional<TFileIdentity> file = FileIdentityOf(path);
    if (!file)
        return std::nullopt;
    return FlockHolder(*file);
}

TBathLock::TBathLock(std::vector<TLockTarget> targets)
{
    for (TLockTarget& target : targets)
        entries_.push_back(Entry{std::move(target), TFlock(), QString()});
}

bool TBathLock::held() const { return !entries_.empty() && entries_.front().lock.held(); }

bool TBathLock::onNode() const { return !entries_.empty() && entries_.front().target.node; }

bool TBathLock::holds(const TFileIdentity& file) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&file](const Entry& entry) { return entry.lock.identity() == file; });
}

TFlock TBathLock::ShareOf(const QString& path) const
{
    for (const Entry& entry : entries_)
        if (entry.lock.held() && entry.lockedPath == path)
            return entry.lock.share();
    return TFlock();
}

TFlock::Outcome TBathLock::TakeEntry(Entry& entry, const TBathLock* already)
{
    for (const QString& path : Candidates(entry.target)) {
        if (already) {
            if (TFlock shared = already->ShareOf(path); shared.held()) {
                entry.lock = std::move(shared);
                entry.lockedPath = path;
                return TFlock::Outcome::Taken;
            }
        }
        switch (entry.lock.take(path, !entry.target.node)) {
        case TFlock::Outcome::Taken:
            entry.lockedPath = path;
            return TFlock::Outcome::Taken;
        case TFlock::Outcome::InUse:
            // Let go since, perhaps: then its holder is not known, and the
            // bath is taken at the next try.
            holder_ = LockHolder(path).value_or(0);
            return TFlock::Outcome::InUse;
        case TFlock::Outcome::CannotOpen:
            break;
        }
    }
    return TFlock::Outcome::CannotOpen;
}

TBathLock::Outcome TBathLock::take(const TBathLock* already)
{
    holder_ = 0;
    std::vector<Entry*> taken;
    for (Entry& entry : entries_) {
        if (entry.lock.held())
            continue;
        switch (TakeEntry(entry, already)) {
        case TFlock::Outcome::Taken:
            taken.push_back(&entry);
            break;
        case TFlock::Outcome::InUse:
            // Every lock of the bath, or none of those taken now.
            for (Entry* undone : taken)
                undone->lock.release();
            return Outcome::InUse;
        case TFlock::Outcome::CannotOpen:
            break;
        }
    }
    return held() ? Outcome::Taken : Outcome::Unavailable;
}

void TBathLock::add(const TLockTarget& target)
{
    const bool known = std::any_of(entries_.begin(), entries_.end(),
                                   [&target](const Entry& entry) { return entry.target.path == target.path; });
    if (known)
        return;
    entries_.push_back(Entry{target, TFlock(), QString()});
    // Held elsewhere (it came with a program of its own) or not to be opened: it
    // stays unlocked; the bath's own lock is what counts.
    TakeEntry(entries_.back(), nullptr);
    holder_ = 0;
}

void TBathLock::drop(const QString& path)
{
    // Never the bath's own.
    if (entries_.size() < 2)
        return;
    entries_.erase(std::remove_if(entries_.begin() + 1, entries_.end(),
                                  [&path](const Entry& entry) { return entry.target.path == path; }),
                   entries_.end());
}

std::optional<qint64> TBathLock::Holder(const std::vector<TLockTarget>& targets, const TBathLock* own)
{
    for (const TLockTarget& target : targets) {
        for (const QString& path : Candidates(target)) {
            bool missing = false;
            if (!target.node && !UsableLockFile(path, missing))
                continue; // passed over by take() too
            if (missing)
                break; // made by take(): no one holds it
            const std::optional<TFileIdentity> file = FileIdentityOf(path);
            if (file && !(own && own->holds(*file)))
                if (const std::optional<qint64> pid = FlockHolder(*file))
                    return pid;
            // The first usable name is the one take() locks.
            break;
        }
    }
    return std::nullopt;
}
