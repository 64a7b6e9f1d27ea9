#include "record/RecordFileWriter.h"

#include "core/Errors.h"
#include "core/FileLocks.h"
#include "core/FileWriter.h"
#include "record/RecordFileReader.h"
#include "record/RecordLines.h"
#include "record/RecordTime.h"
#include "record/RowText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TRecordAppender", text);
}

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString SystemReason(int error)
{
    return qt_error_string(error);
}

// How much of a file's head and tail is read, growing until it tells: a
// record's lines are some 40 bytes, so a page holds a hundred; only many
// marker or event lines in a row, or lines no record has, need more.
constexpr qsizetype kEndReads[] = {4 * 1024, 64 * 1024, 1024 * 1024};
// Lines made into one write at most, when many wait.
constexpr qsizetype kWriteChunk = 1024 * 1024;

// Reads exactly size bytes at offset, or fewer at the file's end; raises on an error.
QByteArray ReadAt(int fd, qint64 offset, qsizetype size, const QString& path)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(size - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EAppError(tr("Cannot read file \"%1\". %2").arg(Shown(path), SystemReason(errno)));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// Closes fd unless released: every path out of an open that fails closes it.
class TFdGuard {
public:
    explicit TFdGuard(int fd) : fd_(fd) {}
    ~TFdGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Why a file at the output is not the recorder's to write, from what it is.
std::optional<QString> Refusal(const struct stat& status, const QString& path)
{
    if (S_ISLNK(status.st_mode))
        return tr("%1 is a symbolic link; choose another file").arg(Shown(path));
    if (S_ISDIR(status.st_mode))
        return tr("%1 is a folder; choose a file").arg(Shown(path));
    if (!S_ISREG(status.st_mode))
        return tr("%1 is not a regular file (a device, a FIFO or a socket); choose another file").arg(Shown(path));
    if (status.st_uid != ::geteuid())
        return tr("%1 belongs to another user; choose another file").arg(Shown(path));
    return std::nullopt;
}


// The name a running process goes by, for a message; empty when it cannot be
// looked at.
QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(comm.readLine(64)).trimmed();
}

// A recorder holds flock() on the file it appends to for as long as it
// records. A file renamed over it would leave the recorder writing into one
// nobody sees: such a file is not replaced.
void refuseAFileAnotherHolds(const QString& path)
{
    const std::optional<TRecordHolder> holder = RecordFileHolder(path, QCoreApplication::applicationPid());
    if (!holder)
        return;
    const QString name =
        holder->name.isEmpty() ? QCoreApplication::translate("RecordFile", "another program") : holder->name;
    throw EAppError(QCoreApplication::translate("RecordFile",
                                                "The file %1 is held by %2 (process %3), which writes to it: it is "
                                                "not replaced. Save the record under another name.")
                        .arg(QDir::toNativeSeparators(path), name)
                        .arg(holder->pid));
}

} // namespace

std::optional<TRecordHolder> RecordFileHolder(const QString& path, std::optional<qint64> exceptPid)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return std::nullopt;
    const std::optional<TFileIdentity> file = FileIdentityOf(target);
    if (!file)
        return std::nullopt;
    const std::optional<qint64> pid = FlockHolder(*file, exceptPid);
    if (!pid)
        return std::nullopt;
    return TRecordHolder{*pid, *pid > 0 ? processName(*pid) : QString()};
}

// ---- Saving the table ----

void WriteRecordFile(const QString& path, const TRecordLines& lines)
{
    refuseAFileAnotherHolds(path);
    TFileWriter file(path); // raises "Cannot create file "…". <the system's reason>"
    // The lines are UTF-8, which is also the system's 8-bit encoding here.
    // Written in blocks: the whole text of a long record would double its memory.
    lines.forEachBlock(
        [](QByteArray& block, QByteArrayView line) {
            block.append(line);
            block.append("\r\n", 2);
        },
        [&](const QByteArray& block) { file.write(block); });
    file.commit();
}

void CheckRecordFileWritable(const QString& path)
{
    // The save's own first steps, undone: nothing is written, the file stays.
    refuseAFileAnotherHolds(path);
    TFileWriter file(path);
    file.discard();
}

// ---- The appender ----

TRecordAppender::TRecordAppender(const TFormatSettings& display, qsizetype maxWaitingRows)
    : display_(display), maxWaitingRows_(std::max<qsizetype>(maxWaitingRows, 1))
{
    clock_.decimalSeparator = char(RecordDecimalSeparator(QString(display_.DecimalSeparator)).unicode());
}

TRecordAppender::~TRecordAppender()
{
    Close();
}

void TRecordAppender::Open(const QString& path)
{
    Close();
    language_.reset();
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        if (errno != ENOENT)
            throw EAppError(tr("Cannot open file \"%1\". %2").arg(Shown(path), SystemReason(errno)));
        OpenNew(path);
        return;
    }
    if (const std::optional<QString> refusal = Refusal(status, path))
        throw EAppError(*refusal);
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put there since the look
    // above is neither followed nor waited on; what was opened is looked at again.
    const int opened = ::open(name.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    TFdGuard guard(opened);
    if (opened < 0) {
        if (errno == ELOOP)
            throw EAppError(tr("%1 is a symbolic link; choose another file").arg(Shown(path)));
        throw EAppError(tr("Cannot open file \"%1\". %2").arg(Shown(path), SystemReason(errno)));
    }
    if (::fstat(opened, &status) != 0)
        throw EAppError(tr("Cannot open file \"%1\". %2").arg(Shown(path), SystemReason(errno)));
    if (const std::optional<QString> refusal = Refusal(status, path))
        throw EAppError(*refusal);
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            throw EAppError(tr("Cannot open file \"%1\". %2").arg(Shown(path), SystemReason(errno)));
        const std::optional<TFileIdentity> identity = FileIdentityOfDescriptor(opened);
        const std::optional<qint64> holder = identity ? FlockHolder(*identity, ::getpid()) : std::nullopt;
        if (holder)
            throw EAppError(tr("%1 is being recorded by another program (process %2)").arg(Shown(path)).arg(*holder));
        throw EAppError(tr("%1 is being recorded by another program").arg(Shown(path)));
    }
    fd_ = guard.release();
    path_ = path;
    created_ = false;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    fileSize_ = status.st_size;
    try {
        readEnds(path);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

void TRecordAppender::readEnds(const QString& path)
{
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        throw EAppError(tr("Cannot read file \"%1\". %2").arg(Shown(path), SystemReason(errno)));
    const qint64 size = status.st_size;
    TRecordHead read;
    for (const qsizetype length : kEndReads) {
        const QByteArray head = ReadAt(fd_, 0, qsizetype(std::min<qint64>(size, length)), path);
        read = ReadRecordHead(head, head.size() >= size || length == kEndReads[std::size(kEndReads) - 1], display_);
        if (read.kind != TRecordHead::Kind::NeedMore)
            break;
    }
    if (read.kind == TRecordHead::Kind::NotARecord)
        throw EAppError(tr("%1 is not a Quintara record; choose another file").arg(Shown(path)));

    Clock clock;
    clock.decimalSeparator = read.decimalSeparator.value_or(
        char(RecordDecimalSeparator(QString(display_.DecimalSeparator)).unicode()));
    if (read.kind == TRecordHead::Kind::Record) {
        clock.origin = read.origin;
        clock.newRecord = false;
    }
    TRecordTail tail;
    for (const qsizetype length : kEndReads) {
        const qsizetype take = qsizetype(std::min<qint64>(size, length));
        const QByteArray bytes = ReadAt(fd_, size - take, take, path);
        tail = ReadRecordTail(bytes, take == size, clock.origin, display_);
        if (tail.lastRowTime || take == size || clock.newRecord)
            break;
    }
    clock.lastTime = clock.newRecord ? std::nullopt : tail.lastRowTime;
    clock_ = clock;
    // A record's event lines are in one language: the last one tells it too
    // when none is near the head.
    language_ = read.eventLanguage ? read.eventLanguage : tail.eventLanguage;
    frontWritten_ = 0;
    // Nothing may glue to a torn last line (an empty file has none: a
    // byte-order mark alone is no line).
    if (!tail.lineEnd.isEmpty() && read.kind == TRecordHead::Kind::Record) {
        Entry end;
        end.kind = Entry::Kind::LineEnd;
        end.text = tail.lineEnd;
        waiting_.push_front(std::move(end));
    }
}

void TRecordAppender::OpenNew(const QString& path)
{
    Close();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    TFdGuard owned(fd);
    if (fd < 0)
        throw EFileError(path, TFileStep::Open, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(path).constData());
        throw EFileError(path, TFileStep::Open, error);
    }
    fd_ = owned.release();
    path_ = path;
    created_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    fileSize_ = 0;

    // A new record: what waits was made for another file, and goes into
    // this one after a start marker of its own.
    clock_ = Clock();
    clock_.decimalSeparator = char(RecordDecimalSeparator(QString(display_.DecimalSeparator)).unicode());
    frontWritten_ = 0;
    std::erase_if(waiting_, [](const Entry& entry) { return entry.kind == Entry::Kind::LineEnd; });
    const bool recording = row_.has_value() || recording_;
    if ((!waiting_.empty() && waiting_.front().kind != Entry::Kind::Marker) || (waiting_.empty() && recording)) {
        Entry marker;
        marker.kind = Entry::Kind::Marker;
        marker.wall = waiting_.empty() ? (row_ ? row_->wall : Now()) : waiting_.front().wall;
        marker.text = about_;
        waiting_.push_front(std::move(marker));
    }
}

bool TRecordAppender::StillAtPath() const
{
    if (fd_ < 0)
        return false;
    struct stat status {};
    return ::lstat(QFile::encodeName(path_).constData(), &status) == 0 && status.st_dev == device_ &&
           status.st_ino == inode_;
}

void TRecordAppender::Close()
{
    if (fd_ < 0)
        return;
    // What was written reaches the disk, wherever the file is now.
    Sync();
    // A file made at start for a recording that never came is not left.
    struct stat status {};
    if (created_ && bytesWrittenHere_ == 0 && ::fstat(fd_, &status) == 0 && status.st_size == 0 && StillAtPath())
        ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
    bytesWrittenHere_ = 0;
    frontWritten_ = 0;
}

void TRecordAppender::StartRecording(TDateTime now, const QString& about)
{
    EndRow();
    recording_ = true;
    if (!language_)
        language_ = ActiveTextLanguage();
    about_ = about.toUtf8();
    Entry marker;
    marker.kind = Entry::Kind::Marker;
    marker.wall = now;
    marker.text = about_;
    enqueue(std::move(marker));
}

void TRecordAppender::StopRecording()
{
    EndRow();
    recording_ = false;
}

void TRecordAppender::TakeReading(TSeries series, double value, TDateTime now)
{
    if (!recording_)
        return;
    const size_t column = size_t(SeriesIndex(series));
    // A row takes its columns in order; T(int), or a column it has, begins the next.
    if (row_) {
        bool later = series != TSeries::Internal;
        for (size_t c = column; c < row_->values.size() && later; ++c)
            later = !row_->values[c].has_value();
        if (!later)
            EndRow();
    }
    if (!row_) {
        // Assigned, not emplaced: clang takes Entry, with its member initialisers, for
        // one that cannot be made by default while the class around it is read.
        Entry row;
        row.kind = Entry::Kind::Row;
        row.wall = now;
        row_ = std::move(row);
    }
    row_->values[column] = value;
    if (series == TSeries::Power)
        EndRow();
}

bool TRecordAppender::EndRow()
{
    if (!row_)
        return false;
    Entry row = std::move(*row_);
    row_.reset();
    ++rowsMade_;
    enqueue(std::move(row));
    return true;
}

TTextLanguage TRecordAppender::EventLanguage() const
{
    return language_.value_or(ActiveTextLanguage());
}

QString TRecordAppender::EventText(const char* context, const char* source) const
{
    return TextIn(EventLanguage(), context, source);
}

void TRecordAppender::AddEventLine(TDateTime now, const QString& text)
{
    EndRow();
    if (!language_)
        language_ = ActiveTextLanguage();
    Entry event;
    event.kind = Entry::Kind::Event;
    event.wall = now;
    event.text = text.toUtf8();
    enqueue(std::move(event));
}

void TRecordAppender::enqueue(Entry entry)
{
    const bool row = entry.kind == Entry::Kind::Row;
    waiting_.push_back(std::move(entry));
    if (!row)
        return;
    ++rowsWaiting_;
    if (rowsWaiting_ <= maxWaitingRows_)
        return;
    // The oldest row goes, unless part of it is in the file already; marker
    // and event lines stay, so the rows kept read on the right clock.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->kind == Entry::Kind::Row && !(it == waiting_.begin() && frontWritten_ > 0)) {
            waiting_.erase(it);
            --rowsWaiting_;
            ++rowsDropped_;
            return;
        }
    }
}

void TRecordAppender::appendText(QByteArray& out, const Entry& entry, Clock& clock) const
{
    TFormatSettings format = display_;
    format.DecimalSeparator = QLatin1Char(clock.decimalSeparator);
    switch (entry.kind) {
    case Entry::Kind::LineEnd:
        out += entry.text;
        return;
    case Entry::Kind::Marker:
        // The record clock as TRecord::StartRecordClock sets it: a record
        // with rows goes on from its last time, an empty one starts anew.
        clock.recStart = entry.wall;
        if (clock.newRecord) {
            clock.origin = StartOfMonth(entry.wall);
            clock.newRecord = false;
        }
        clock.timeBase = clock.lastTime.value_or(clock.origin);
        out += FormatStartMarker(entry.wall, format).toUtf8();
        if (!entry.text.isEmpty()) {
            out += "\r\n";
            out += FormatEventLine(entry.wall, QString::fromUtf8(entry.text), format).toUtf8();
        }
        break;
    case Entry::Kind::Event:
        out += FormatEventLine(entry.wall, QString::fromUtf8(entry.text), format).toUtf8();
        break;
    case Entry::Kind::Row: {
        const TDateTime x = clock.timeBase + (entry.wall - clock.recStart);
        clock.lastTime = std::max(clock.lastTime.value_or(x), x);
        const bool whole = std::all_of(entry.values.begin(), entry.values.end(),
                                       [](const std::optional<double>& value) { return value.has_value(); });
        const std::optional<TRowFormat> rowFormat = RowFormatOf(clock.origin, format);
        if (whole && rowFormat) {
            AppendRowText(out, *rowFormat, x, {*entry.values[0], *entry.values[1], *entry.values[2]});
        } else {
            // Columns before a reading stay empty; the reader passes them over.
            QString row = FormatRowTime(x, clock.origin, format);
            size_t last = entry.values.size();
            while (last > 0 && !entry.values[last - 1])
                --last;
            for (size_t c = 0; c < last; ++c)
                row += QStringLiteral("; ") + (entry.values[c] ? FormatFixed2(*entry.values[c], format) : QString());
            out += row.toUtf8();
        }
        break;
    }
    }
    out += "\r\n";
}

int TRecordAppender::Write()
{
    if (waiting_.empty())
        return 0;
    if (fd_ < 0)
        return EBADF;
    std::vector<std::pair<qsizetype, Clock>>& ends = ends_;
    while (!waiting_.empty()) {
        // The text of the waiting lines, made on the clock they are written with.
        buffer_.resize(0);
        ends.clear();
        Clock clock = clock_;
        for (const Entry& entry : waiting_) {
            appendText(buffer_, entry, clock);
            ends.emplace_back(buffer_.size(), clock);
            if (buffer_.size() >= kWriteChunk)
                break;
        }
        const QByteArrayView text = QByteArrayView(buffer_).sliced(frontWritten_);
        qint64 written = text.size();
        int error = 0;
        try {
            WriteAllOrRaise(fd_, text, path_);
        } catch (const EFileError& failure) {
            error = failure.systemError() ? failure.systemError() : EIO;
            // What the disk took of it, before it failed: the appends are
            // this process's alone (flock), so the file's growth tells.
            struct stat status {};
            written = ::fstat(fd_, &status) == 0 ? std::clamp<qint64>(status.st_size - fileSize_, 0, text.size()) : 0;
        }
        fileSize_ += written;
        bytesWritten_ += written;
        bytesWrittenHere_ += written;
        if (written > 0)
            unsyncedBytes_ = true;
        const qsizetype done = frontWritten_ + written;
        size_t whole = 0;
        while (whole < ends.size() && ends[whole].first <= done)
            ++whole;
        qsizetype doneBefore = 0;
        for (size_t i = 0; i < whole; ++i) {
            if (waiting_.front().kind == Entry::Kind::Row) {
                --rowsWaiting_;
                ++rowsWritten_;
                ++unsyncedRows_;
            }
            waiting_.pop_front();
            clock_ = ends[i].second;
            doneBefore = ends[i].first;
        }
        frontWritten_ = done - doneBefore;
        if (error)
            return error;
    }
    return 0;
}

int TRecordAppender::Sync()
{
    if (fd_ < 0 || !NeedsSync())
        return 0;
    int error = 0;
    try {
        SyncOrRaise(fd_, path_, true);
    } catch (const EFileError& failure) {
        error = failure.systemError() ? failure.systemError() : EIO;
        rowsNotSynced_ += unsyncedRows_;
    }
    // The kernel reports a failed write-back once: a second sync would
    // succeed and tell nothing of these rows.
    unsyncedRows_ = 0;
    unsyncedBytes_ = false;
    return error;
}

