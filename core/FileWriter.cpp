#include "core/FileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- The fault seam ----

std::atomic<bool> faultsInstalled{false};

std::mutex& faultMutex()
{
    static std::mutex mutex;
    return mutex;
}

TFileFaultSource& faultSource()
{
    static TFileFaultSource source;
    return source;
}

TFileFault askFault(TFileStep step, const QString& path)
{
    // Saves of a program without the seam pay one load.
    if (!faultsInstalled.load(std::memory_order_acquire))
        return {};
    const std::lock_guard lock(faultMutex());
    return faultSource() ? faultSource()(step, path) : TFileFault{};
}

// A step's system call, or the failure the seam puts in its place; a call
// interrupted by a signal is made again.
template <typename Call>
auto retrying(TFileStep step, const QString& path, Call call) -> decltype(call())
{
    for (;;) {
        const TFileFault fault = askFault(step, path);
        decltype(call()) result;
        if (fault.error != 0) {
            errno = fault.error;
            result = -1;
        } else {
            result = call();
        }
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

QString systemReason(int error)
{
    char buffer[256];
    // The GNU strerror_r: thread-safe, gives the text (maybe not in buffer).
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// The file a path ends at after its symbolic links, as QSaveFile found it: a
// link to a file that does not exist yet names the file to create.
QString linkTarget(const QString& path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

QString temporaryName(const QString& target)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
    return name;
}

void syncFolderOf(const QString& file, const QString& path)
{
    const QByteArray folder = nativePath(QFileInfo(file).absolutePath());
    const int fd = retrying(TFileStep::SyncFolder, path,
                            [&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        // A folder that may be written but not read (mode 0300) cannot be
        // opened to sync it; the rename is done, and nothing else can be.
        if (errno == EACCES || errno == EPERM)
            return;
        throw EFileError(path, TFileStep::SyncFolder, errno);
    }
    const int synced = retrying(TFileStep::SyncFolder, path, [&] { return ::fsync(fd); });
    const int error = errno;
    ::close(fd);
    // EINVAL: a file system that cannot sync a folder; there is nothing to wait for.
    if (synced != 0 && error != EINVAL)
        throw EFileError(path, TFileStep::SyncFolder, error);
}

} // namespace

// ---- EFileError ----

namespace {

QString fileErrorMessage(const QString& path, TFileStep step, const QString& reason)
{
    const char* what = step == TFileStep::Open ? "Cannot create file" : "Cannot write file";
    return QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), QDir::toNativeSeparators(path), reason);
}

} // namespace

EFileError::EFileError(const QString& path, TFileStep step, int systemError)
    : EFileError(path, step, systemError, systemReason(systemError))
{
}

EFileError::EFileError(const QString& path, TFileStep step, const QString& reason)
    : EFileError(path, step, 0, reason)
{
}

EFileError::EFileError(const QString& path, TFileStep step, int systemError, const QString& reason)
    : EAppError(fileErrorMessage(path, step, reason)), path_(path), step_(step), systemError_(systemError),
      reason_(reason)
{
}

// ---- Appending ----

void WriteAllOrRaise(int fd, QByteArrayView bytes, const QString& path)
{
    while (!bytes.isEmpty()) {
        const TFileFault fault = askFault(TFileStep::Write, path);
        ssize_t written = -1;
        if (fault.error != 0) {
            errno = fault.error;
        } else {
            const qsizetype size = fault.maxBytes > 0 ? std::min(bytes.size(), fault.maxBytes) : bytes.size();
            written = ::write(fd, bytes.data(), size_t(size));
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw EFileError(path, TFileStep::Write, errno);
        // Nothing written of a regular file: the device takes no more.
        if (written == 0)
            throw EFileError(path, TFileStep::Write, ENOSPC);
        bytes = bytes.sliced(qsizetype(written));
    }
}

void SyncOrRaise(int fd, const QString& path, bool dataOnly)
{
    // Never tried again after a failure: the kernel may have dropped the
    // pages it could not write, and a second fsync would report success.
    if (retrying(TFileStep::Sync, path, [&] { return dataOnly ? ::fdatasync(fd) : ::fsync(fd); }) != 0)
        throw EFileError(path, TFileStep::Sync, errno);
}

// ---- TFileWriter ----

TFileWriter::TFileWriter(const QString& path, Mode mode) : path_(path), mode_(mode)
{
    if (mode_ == Mode::Replace)
        openTemporary();
    else
        openNew();
}

TFileWriter::~TFileWriter()
{
    discard();
}

void TFileWriter::openTemporary()
{
    target_ = linkTarget(path_);
    const QByteArray target = nativePath(target_);
    struct stat status {};
    bool exists = false;
    if (::stat(target.constData(), &status) == 0) {
        exists = true;
        if (S_ISDIR(status.st_mode))
            throw EFileError(path_, TFileStep::Open, EISDIR);
        if (!S_ISREG(status.st_mode))
            throw EFileError(path_, TFileStep::Open,
                             QCoreApplication::translate("FileWriter", "it is not a regular file"));
        // As QSaveFile: a file that may not be written is not replaced, though
        // the folder would let it be.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            throw EFileError(path_, TFileStep::Open, errno);
    } else if (errno != ENOENT) {
        throw EFileError(path_, TFileStep::Open, errno);
    }
    // Private until it has the target's mode; a new file gets the umask's.
    const mode_t createMode = exists ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = temporaryName(target_);
        const QByteArray native = nativePath(name);
        fd_ = retrying(TFileStep::Open, path_, [&] {
            return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        });
        if (fd_ >= 0) {
            written_ = name;
            break;
        }
        if (errno != EEXIST)
            throw EFileError(path_, TFileStep::Open, errno);
    }
    if (fd_ < 0)
        throw EFileError(path_, TFileStep::Open, EEXIST);
    // A file system without permission bits (FAT) refuses; the file is written all the same.
    if (exists)
        (void)::fchmod(fd_, status.st_mode & 0777);
}

void TFileWriter::openNew()
{
    target_ = path_;
    const QByteArray native = nativePath(path_);
    fd_ = retrying(TFileStep::Open, path_, [&] {
        return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd_ < 0)
        throw EFileError(path_, TFileStep::Open, errno);
    written_ = path_;
}

void TFileWriter::write(QByteArrayView bytes)
{
    if (spent_)
        raiseSpent();
    if (!buffer_.isEmpty()) {
        const qsizetype room = kBufferBytes - buffer_.size();
        buffer_.append(bytes.first(std::min(room, bytes.size())));
        bytes = bytes.sliced(std::min(room, bytes.size()));
        if (buffer_.size() < kBufferBytes)
            return;
        flushBuffer();
    }
    // Whole buffers' worth straight from the caller's bytes: a long record is
    // not copied once more.
    const qsizetype direct = bytes.size() - bytes.size() % kBufferBytes;
    if (direct > 0)
        writeOut(bytes.first(direct));
    if (direct < bytes.size()) {
        if (buffer_.capacity() < kBufferBytes)
            buffer_.reserve(kBufferBytes);
        buffer_.append(bytes.sliced(direct));
    }
}

void TFileWriter::flushBuffer()
{
    if (buffer_.isEmpty())
        return;
    writeOut(buffer_);
    buffer_.clear();
}

void TFileWriter::writeOut(QByteArrayView bytes)
{
    try {
        WriteAllOrRaise(fd_, bytes, path_);
    } catch (const EFileError& error) {
        failWith(error);
    }
}

void TFileWriter::commit()
{
    if (spent_)
        raiseSpent();
    flushBuffer();
    try {
        SyncOrRaise(fd_, path_);
        closeFile();
        if (mode_ == Mode::Replace) {
            const QByteArray from = nativePath(written_);
            const QByteArray to = nativePath(target_);
            if (retrying(TFileStep::Rename, path_, [&] { return ::rename(from.constData(), to.constData()); }) != 0)
                throw EFileError(path_, TFileStep::Rename, errno);
        }
    } catch (const EFileError& error) {
        failWith(error);
    }
    // From here the file at the target is the new one, whole: it stays.
    renamed_ = true;
    spent_ = true;
    syncFolderOf(target_, path_);
}

void TFileWriter::closeFile()
{
    if (fd_ < 0)
        return;
    const int fd = std::exchange(fd_, -1);
    const TFileFault fault = askFault(TFileStep::Close, path_);
    const int closed = ::close(fd);
    const int error = fault.error != 0 ? fault.error : errno;
    // On Linux the descriptor is gone even when close() was interrupted.
    if ((fault.error != 0 || closed != 0) && error != EINTR)
        throw EFileError(path_, TFileStep::Close, error);
}

void TFileWriter::discard()
{
    spent_ = true;
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    removeFile();
}

void TFileWriter::removeFile()
{
    if (renamed_ || written_.isEmpty())
        return;
    ::unlink(nativePath(written_).constData());
    written_.clear();
}

void TFileWriter::failWith(const EFileError& error)
{
    discard();
    failure_ = error;
    throw error;
}

void TFileWriter::raiseSpent() const
{
    if (failure_)
        throw *failure_;
    throw EFileError(path_, TFileStep::Write, EBADF);
}

void WriteFileSafely(const QString& path, QByteArrayView bytes, TFileWriter::Mode mode)
{
    TFileWriter writer(path, mode);
    writer.write(bytes);
    writer.commit();
}

void SetFileFaultsForTesting(TFileFaultSource source)
{
    const std::lock_guard lock(faultMutex());
    faultSource() = std::move(source);
    faultsInstalled.store(bool(faultSource()), std::memory_order_release);
}
