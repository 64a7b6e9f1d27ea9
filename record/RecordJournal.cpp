/*
 * Writes and reads the recording journal, one checksummed line per change to the table. begin()
 * rewrites the whole file through TFileWriter and then opens it for appending. append() and sync()
 * carry each record to the OS and then to the disk. Any write failure goes through fail(), which
 * closes the file and leaves the journal Failed until retry() or retryIfDue() sets it back to
 * Idle, so the next change begins anew. read() replays lines until the first record that is not
 * whole or whose checksum fails.
 */
#include "record/RecordJournal.h"

#include "core/Clock.h"
#include "core/FileWriter.h"
#include "record/RecordLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// read() takes a file whose bytes do not start with exactly this header as no journal: it gives an
// incomplete replay with no lines.
constexpr char kHeader[] = "Quintara recording journal 1\n";
// sizeof counts the terminating NUL, hence the minus one.
constexpr qsizetype kHeaderSize = qsizetype(sizeof(kHeader)) - 1;
// The tab, four hex digits and the line end after a record's text.
constexpr qsizetype kTailSize = 6;

// Lowercase only, and hexValue accepts only lowercase, so the digits this writes are the only ones
// read back.
constexpr char kHexDigits[] = "0123456789abcdef";

// Gives -1 for any byte that is not '0'..'9' or 'a'..'f'; an uppercase digit makes applyRecord
// refuse the record.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Appends one record: kind, escaped text, tab, checksum, line end.
void appendRecord(QByteArray& out, char kind, QByteArrayView text)
{
    // Marks where this record starts in out, which may already hold earlier records of a block, so
    // the checksum covers only this record's kind and text.
    const qsizetype begin = out.size();
    out.append(kind);
    qsizetype from = 0;
    // Copies runs of plain bytes in one append each and escapes only backslash and LF, so "a\b"
    // becomes "a\\b". An LF left unescaped would split the record, since read() cuts lines at
    // '\n'.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' && c != '\n')
            continue;
        out.append(text.sliced(from, i - from));
        out.append(c == '\\' ? "\\\\" : "\\n", 2);
        from = i + 1;
    }
    out.append(text.sliced(from));
    // The kind byte is under the checksum too, so a flipped kind fails like a flipped text byte.
    const quint16 crc = qChecksum(QByteArrayView(out.constData() + begin, out.size() - begin));
    // Most significant digit first: crc 0x3f0c is written "3f0c".
    const char tail[kTailSize] = {'\t', kHexDigits[(crc >> 12) & 15], kHexDigits[(crc >> 8) & 15],
                                  kHexDigits[(crc >> 4) & 15], kHexDigits[crc & 15], '\n'};
    out.append(tail, kTailSize);
}

// Appends escaped text unescaped; false on an escape this writer never makes.
bool appendUnescaped(QByteArray& out, QByteArrayView escaped)
{
    // The inverse of appendRecord's escaping. A trailing lone backslash, or a backslash before
    // anything but a backslash or 'n', marks the record as not written here.
    qsizetype from = 0;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\')
            continue;
        if (i + 1 >= escaped.size())
            return false;
        const char next = escaped[i + 1];
        if (next != '\\' && next != 'n')
            return false;
        out.append(escaped.sliced(from, i - from));
        out.append(next == 'n' ? '\n' : '\\');
        from = i + 2;
        // Skips the escaped byte, so the text backslash, backslash, 'n' gives a backslash followed
        // by 'n', not a line end.
        ++i;
    }
    out.append(escaped.sliced(from));
    return true;
}

// Applies one record (without its line end) to the replay; false when it is
// not a whole, valid record.
bool applyRecord(QByteArrayView record, TJournalReplay& replay)
{
    // read() has already cut off the line end, so the shortest record is the kind plus tab and
    // four digits: 6 bytes.
    if (record.size() < kTailSize)
        return false;
    const char kind = record[0];
    if (kind != 'L' && kind != 'A')
        return false;
    // For "Lab\t3f0c", body is "Lab" (the kind and the text) and tail is "\t3f0c".
    const QByteArrayView body = record.first(record.size() - (kTailSize - 1));
    const QByteArrayView tail = record.last(kTailSize - 1);
    if (tail[0] != '\t')
        return false;
    int crc = 0;
    for (int i = 1; i < kTailSize - 1; ++i) {
        const int digit = hexValue(tail[i]);
        if (digit < 0)
            return false;
        crc = crc * 16 + digit;
    }
    if (qChecksum(body) != crc)
        return false;

    QByteArray& buffer = replay.lineBuffer;
    // Lets a record that fails to unescape leave lineBuffer and lineStarts as they were, so the
    // lines replayed before it stay intact.
    const qsizetype rollback = buffer.size();
    // An L record opens a new line at the buffer's current end; an A record only appends bytes,
    // which lengthens the last line because line() runs it to the buffer's end.
    if (kind == 'L')
        replay.lineStarts.push_back(buffer.size());
    else if (replay.lineStarts.empty())
        return true; // as in the table: text for a last line that is not there
    if (!appendUnescaped(buffer, body.sliced(1))) {
        buffer.truncate(rollback);
        if (kind == 'L')
            replay.lineStarts.pop_back();
        return false;
    }
    return true;
}

QString fileReason(const QString& reason, const QString& path)
{
    return QStringLiteral("%1 (%2)").arg(reason, QDir::toNativeSeparators(path));
}

// Why a lock file cannot be made in folder when QLockFile does not say (it
// tells "held" and "no permission" only): a file of its size written there,
// and removed, gives the system's reason ("No space left on device").
QString whyNoLockFile(const QString& lockPath, const QString& folder)
{
    try {
        // The process id keeps the probes of two programs in the same folder from colliding;
        // CreateNew refuses an existing file.
        const QString probe = lockPath + QStringLiteral(".probe-%1").arg(QCoreApplication::applicationPid());
        WriteFileSafely(probe, QByteArray(64, '\n'), TFileWriter::Mode::CreateNew);
        QFile::remove(probe);
    } catch (const EFileError& error) {
        return fileReason(error.reason(), folder);
    }
    // The probe was written and removed, so the system gives no reason; a general one is told.
    return fileReason(QCoreApplication::translate("Journal", "its lock file cannot be made"), folder);
}

} // namespace

QByteArrayView TJournalReplay::line(qsizetype index) const
{
    // An index out of range gives an empty view.
    if (index < 0 || index >= lineCount())
        return {};
    const qsizetype begin = lineStarts[size_t(index)];
    const qsizetype end = index + 1 < lineCount() ? lineStarts[size_t(index) + 1] : lineBuffer.size();
    return QByteArrayView(lineBuffer.constData() + begin, end - begin);
}

QByteArray TJournalReplay::text() const
{
    QByteArray result;
    // One extra byte per line for the '\n' appended after it.
    result.reserve(lineBuffer.size() + lineCount());
    for (qsizetype i = 0; i < lineCount(); ++i) {
        result.append(line(i));
        result.append('\n');
    }
    return result;
}

std::optional<QString> TJournalReplay::firstMarkerTime() const
{
    // Searches every line, not only the first, for one starting with '>'.
    for (qsizetype i = 0; i < lineCount(); ++i) {
        const QByteArrayView text = line(i);
        if (text.startsWith('>'))
            return QString::fromUtf8(text.sliced(1));
    }
    return std::nullopt;
}

TRecordJournal::TRecordJournal(QString path) : path_(std::move(path)) {}

TRecordJournal::~TRecordJournal()
{
    closeFile();
}

void TRecordJournal::closeFile()
{
    // fd_ is set to -1 before the close, so a second call does nothing.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

void TRecordJournal::setPath(const QString& path)
{
    // The path changes only while no file is open for appending; resetting the lock releases the
    // claim on the old place.
    if (path == path_ || state_ == State::Open)
        return;
    closeFile();
    lock_.reset();
    claimError_.clear();
    path_ = path;
}

void TRecordJournal::adopt(TRecordJournal& other)
{
    closeFile();
    unsynced_ = false;
    path_ = std::exchange(other.path_, QString());
    lock_ = std::move(other.lock_);
    claimError_.clear();
    // A retired journal stays retired; a Failed or Open one becomes Idle and begins anew at the
    // next change.
    if (state_ != State::Retired)
        state_ = State::Idle;
}

bool TRecordJournal::exists() const
{
    return !path_.isEmpty() && QFileInfo::exists(path_);
}

QString TRecordJournal::lockPath(const QString& journalPath)
{
    return journalPath + QStringLiteral(".lock");
}

bool TRecordJournal::claim()
{
    // A claim already held is kept, without checking the path again.
    if (lock_)
        return true;
    if (path_.isEmpty()) {
        claimError_ = QCoreApplication::translate("Journal", "the system names no folder for the program's data");
        return false;
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        claimError_ = QCoreApplication::translate("Journal", "the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    auto lock = std::make_unique<QLockFile>(lockPath(path_));
    // Held for as long as the program runs: only a dead owner makes it stale.
    lock->setStaleLockTime(0);
    // A timeout of 0 makes tryLock return at once instead of waiting for another holder.
    if (!lock->tryLock(0)) {
        switch (lock->error()) {
        case QLockFile::LockFailedError:
            claimError_ = QCoreApplication::translate("Journal", "another running Quintara keeps its journal there");
            break;
        case QLockFile::PermissionError:
            claimError_ = fileReason(QCoreApplication::translate("Journal", "no permission to write in the folder"), folder);
            break;
        default:
            claimError_ = whyNoLockFile(lockPath(path_), folder);
            break;
        }
        return false;
    }
    lock_ = std::move(lock);
    return true;
}

void TRecordJournal::lineAdded(const TRecordLines& lines)
{
    // Runs first so that a retry that is due takes effect at this very change.
    retryIfDue();
    if (state_ == State::Open)
        append('L', lines.lineUtf8(lines.count() - 1));
    else if (state_ == State::Idle)
        begin(lines);
}

void TRecordJournal::lastLineExtended(const TRecordLines& lines, QByteArrayView text)
{
    // Text on an empty table has no line to extend and is ignored.
    if (lines.isEmpty())
        return;
    retryIfDue();
    if (state_ == State::Open)
        append('A', text);
    else if (state_ == State::Idle)
        begin(lines);
}

void TRecordJournal::retryIfDue()
{
    // With kRetryMs at 60000, a failure at 10000 ms lets the first change at or after 70000 ms
    // begin the journal anew.
    if (state_ == State::Failed && MonotonicMs() - failedAtMs_ >= kRetryMs)
        state_ = State::Idle;
}

bool TRecordJournal::begin(const TRecordLines& lines)
{
    // A retired journal refuses without a failure, so nothing is reported.
    if (state_ == State::Retired)
        return false;
    closeFile();
    if (!claim()) {
        fail(claimError_);
        return false;
    }
    // Written beside the journal, forced to disk and renamed over it: the
    // journal that is there stays whole until the new one can take its place.
    try {
        TFileWriter out(path_);
        out.write(QByteArrayView(kHeader, kHeaderSize));
        // The first callback turns each line into an L record in the current block; the second
        // writes each block out.
        lines.forEachBlock([](QByteArray& block, QByteArrayView line) { appendRecord(block, 'L', line); },
                           [&](const QByteArray& block) { out.write(block); });
        out.commit();
    } catch (const EFileError& error) {
        fail(fileReason(error.reason(), path_));
        return false;
    }
    // Opened only after commit, so fd_ refers to the new file; O_APPEND makes every write land at
    // the file's end.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) {
        fail(fileReason(QString::fromLocal8Bit(std::strerror(errno)), path_));
        return false;
    }
    state_ = State::Open;
    unsynced_ = false;
    // A failure that was told is over: the journal holds the whole record again.
    resumed_ = failure_ && failureReported_;
    failure_.reset();
    failureReported_ = false;
    return true;
}

bool TRecordJournal::append(char kind, QByteArrayView text)
{
    QByteArray record;
    // 16 bytes leave room for the kind, the tail and a few escapes.
    record.reserve(text.size() + 16);
    appendRecord(record, kind, text);
    // One write() per record, so it is with the OS when this returns; a
    // record cut short by a full disk is not whole, and replay stops before it.
    try {
        WriteAllOrRaise(fd_, record, path_);
    } catch (const EFileError& error) {
        fail(fileReason(error.reason(), path_));
        return false;
    }
    // Set only after the whole record was written, so sync() is needed just when something reached
    // the OS.
    unsynced_ = true;
    return true;
}

void TRecordJournal::sync()
{
    if (state_ != State::Open || !unsynced_)
        return;
    // Cleared before trying: a failed sync goes through fail(), and the journal is then begun
    // anew.
    unsynced_ = false;
    try {
        SyncOrRaise(fd_, path_, true);
    } catch (const EFileError& error) {
        fail(fileReason(error.reason(), path_));
    }
}

void TRecordJournal::remove()
{
    closeFile();
    unsynced_ = false;
    if (state_ != State::Retired)
        state_ = State::Idle;
    // A journal another running program holds is not ours to delete.
    if (claimed())
        QFile::remove(path_);
}

void TRecordJournal::retire()
{
    remove();
    // remove() leaves a journal Idle; Retired makes every later change and begin() do nothing.
    state_ = State::Retired;
}

void TRecordJournal::retry()
{
    if (state_ == State::Failed)
        state_ = State::Idle;
}

void TRecordJournal::fail(const QString& reason)
{
    closeFile();
    unsynced_ = false;
    state_ = State::Failed;
    failedAtMs_ = MonotonicMs();
    // A resume told before this failure is no longer news once it has failed again.
    resumed_ = false;
    // Only the first reason is kept, until a successful begin() clears it.
    if (!failure_)
        failure_ = reason;
}

std::optional<QString> TRecordJournal::takeFailure()
{
    // Gives the reason once; later calls give nothing until begin() clears it.
    if (!failure_ || failureReported_)
        return std::nullopt;
    failureReported_ = true;
    return failure_;
}

bool TRecordJournal::takeResumed()
{
    return std::exchange(resumed_, false);
}

std::optional<TJournalReplay> TRecordJournal::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = fileReason(file.errorString(), path);
        return std::nullopt;
    }
    // The whole file is read at once. Only a file that cannot be opened gives nullopt; a wrong
    // header gives an empty, incomplete replay.
    const QByteArray bytes = file.readAll();
    TJournalReplay replay;
    if (!bytes.startsWith(QByteArrayView(kHeader, kHeaderSize))) {
        replay.complete = false;
        return replay;
    }
    replay.lineBuffer.reserve(bytes.size());
    const char* data = bytes.constData();
    qsizetype pos = kHeaderSize;
    while (pos < bytes.size()) {
        const void* lineEnd = std::memchr(data + pos, '\n', size_t(bytes.size() - pos));
        // A last record with no line end is a torn write and is left out.
        if (!lineEnd) {
            replay.complete = false;
            break;
        }
        const qsizetype end = static_cast<const char*>(lineEnd) - data;
        if (!applyRecord(QByteArrayView(data + pos, end - pos), replay)) {
            replay.complete = false;
            break;
        }
        pos = end + 1;
    }
    // Frees the capacity reserved for the whole file's size beyond what the lines use.
    replay.lineBuffer.squeeze();
    return replay;
}

QString DefaultJournalFileName()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/recording.journal");
}

QString BathJournalPath(const QString& journalFileName, const QString& bathName)
{
    if (journalFileName.isEmpty())
        return QString();
    // bathName is used as given, between "journals/" and the suffix.
    return QFileInfo(journalFileName).absolutePath() + QStringLiteral("/journals/") + bathName +
           QStringLiteral(".journal");
}
