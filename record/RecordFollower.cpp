/*
 * Follows a record file as it grows. Follow reads the file's complete lines and replaces the
 * record with them, then keeps the file open and notes its device, its inode and the byte offset
 * reached. It starts a watcher and a timer that both call ReadAppended. ReadAppended looks at the
 * held descriptor, reads the new complete lines in pieces with pread, appends them to the record,
 * and only then checks whether the path still names the same file. Every way following ends goes
 * through letGo; end also records a reason and emits ended before followingChanged(false).
 */
#include "record/RecordFollower.h"

#include "core/Errors.h"
#include "record/Record.h"
#include "record/RecordFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QTimer>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most read at once: a recorder that wrote for hours while nobody looked
// is caught up with in pieces of this size.
constexpr qint64 kReadPiece = qint64(4) << 20;

QString fileMessage(const char* what, const QString& path, const QString& reason)
{
    return QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), QDir::toNativeSeparators(path), reason);
}

} // namespace

TRecordFollower::TRecordFollower(TRecord& record, QObject* parent)
    : QObject(parent), record_(record)
{
    // The timer is made once, as a child; Follow and letGo only start and stop it.
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("FollowTimer"));
    timer_->setInterval(kLookIntervalMs);
    connect(timer_, &QTimer::timeout, this, &TRecordFollower::ReadAppended);
}

TRecordFollower::~TRecordFollower() = default;

bool TRecordFollower::Follow(const QString& path, const TRecordReadProgress& progress)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw EAppError(fileMessage("Cannot open file", path, file->errorString()));
    // fstat on the opened handle ties device and inode to the file actually read, not to whatever
    // the path names later.
    struct stat status {};
    if (::fstat(file->handle(), &status) != 0)
        throw EAppError(fileMessage("Cannot open file", path, qt_error_string(errno)));
    qint64 end = 0;
    // Reading comes before letGo, so a file that raises here leaves the earlier following
    // untouched.
    TRecordFileContent content = ReadCompleteLines(*file, record_.DisplayFormat(), progress, end);

    const bool wasFollowing = IsFollowing();
    letGo();
    const bool followed = !content.previousVersion;
    readEnd_ = content.readEnd;
    record_.Replace(std::move(content));
    // A previous-version file still replaces the record; followingChanged(false) is emitted only
    // when something was followed before.
    if (!followed) {
        if (wasFollowing)
            emit followingChanged(false);
        return false;
    }
    file_ = std::move(file);
    path_ = path;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    offset_ = end;
    reason_.clear();
    // letGo deleted any earlier watcher, so each Follow makes a fresh one for the new path.
    watcher_ = new QFileSystemWatcher(this);
    watcher_->setObjectName(QStringLiteral("FollowWatcher"));
    watcher_->addPath(path);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &TRecordFollower::ReadAppended);
    timer_->start();
    emit followingChanged(true);
    return true;
}

bool TRecordFollower::IsFollowed(const QString& path) const
{
    if (!IsFollowing())
        return false;
    struct stat status {};
    // Device and inode compare the file itself, so another name for the same file counts as
    // followed.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && status.st_dev == device_ &&
           status.st_ino == inode_;
}

void TRecordFollower::Stop()
{
    if (!IsFollowing())
        return;
    letGo();
    emit followingChanged(false);
}

void TRecordFollower::letGo()
{
    timer_->stop();
    // Deleting the watcher drops its connection; resetting file_ closes the handle and makes
    // IsFollowing false.
    delete watcher_;
    watcher_ = nullptr;
    file_.reset();
}

void TRecordFollower::ReadAppended()
{
    if (!IsFollowing())
        return;
    struct stat held {};
    // The held descriptor still answers after the file was moved or deleted, so its size is known
    // either way.
    if (::fstat(file_->handle(), &held) != 0) {
        end(TEnd::Unreadable, fileMessage("Cannot read file", path_, qt_error_string(errno)));
        return;
    }
    // Bytes already read into the record may be gone, so offset_ no longer marks a place in this
    // file.
    if (held.st_size < offset_) {
        end(TEnd::Truncated);
        return;
    }
    // What the file held got its last lines first, wherever its name went.
    if (!readLines(held.st_size))
        return;
    struct stat named {};
    const bool same = ::stat(QFile::encodeName(path_).constData(), &named) == 0 && named.st_dev == device_ &&
                      named.st_ino == inode_;
    if (!same) {
        end(TEnd::Replaced);
        return;
    }
    // A watch that went with a file replaced and put back is taken again.
    if (watcher_ && !watcher_->files().contains(path_))
        watcher_->addPath(path_);
}

bool TRecordFollower::readLines(qint64 size)
{
    while (offset_ < size) {
        // e.g. 10 MiB appended is read as pieces of 4, 4 and 2 MiB.
        const qint64 want = std::min(size - offset_, kReadPiece);
        QByteArray bytes(qsizetype(want), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < want) {
            // pread reads at an explicit offset and leaves the file position alone; a short read
            // loops for the rest, EINTR tries again.
            const ssize_t n = ::pread(file_->handle(), bytes.data() + got, size_t(want - got), off_t(offset_ + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                end(TEnd::Unreadable, fileMessage("Cannot read file", path_, qt_error_string(errno)));
                return false;
            }
            // The file ended before the size fstat gave; what was got so far is used.
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        const qsizetype complete = CompleteLinesEnd(bytes);
        if (complete == 0) {
            // A line still being written waits for its end; one that never
            // ends is no record's.
            if (bytes.size() > kMaxRecordLineLength) {
                end(TEnd::Unreadable,
                    fileMessage("Cannot read file", path_,
                                QStringLiteral("A line of it is longer than %1 bytes: it is not a record file.")
                                    .arg(kMaxRecordLineLength)));
                return false;
            }
            // offset_ stays at the unfinished line's start, so the next call reads that line
            // again, whole.
            return true;
        }
        bytes.truncate(complete);
        try {
            // readEnd_, what the reading so far ended with, goes along with the new lines.
            record_.AppendRead(ReadAppendedLines(std::move(bytes), readEnd_, record_.DisplayFormat()));
        } catch (const EAppError& error) {
            end(TEnd::Unreadable, fileMessage("Cannot read file", path_, error.message()));
            return false;
        }
        // Only complete lines advance offset_; bytes past the last line end are read again next
        // time.
        offset_ += complete;
        // If following ended while the record took the lines, file_ is gone and the loop must
        // stop.
        if (!IsFollowing())
            return false;
    }
    return true;
}

void TRecordFollower::end(TEnd why, const QString& reason)
{
    // Reason is set before the signals so that their receivers can read it.
    reason_ = reason;
    letGo();
    emit ended(why);
    emit followingChanged(false);
}
