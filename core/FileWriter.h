#pragma once

// Saving files so that "saved" is true. Every save of the program goes
// through TFileWriter: every write is checked (a short write is continued, an
// interrupted call repeated), the data is forced to disk (fsync) before the
// file takes its name, and the folder is forced to disk after the rename. Any
// failure raises EFileError with the path and the system's own reason ("No
// space left on device", "Input/output error"), and leaves what was at the path
// as it was: the temporary or new file is removed.
//
//     TFileWriter out(path);   // opens; may raise
//     out.write(header);       // may raise
//     out.write(rows);
//     out.commit();            // may raise; only now does path hold the new bytes
//
// A writer destroyed without commit() removes what it wrote, so an exception
// between the steps needs no clean-up of its own.
//
// Written on plain file descriptors: Qt 6.4's QSaveFile reports success for a
// file that a full disk left empty, and ignores the result of its own fsync.

#include "core/Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// The steps of a save, as a failure names them and the fault seam picks them.
enum class TFileStep {
    Open,       // creating the temporary (or new) file, opening a file to append to
    Write,      // one write() of bytes
    Sync,       // fsync / fdatasync of the file
    Close,      // close() of the file (some file systems report write errors here)
    Rename,     // the temporary file takes the target's name
    SyncFolder, // fsync of the folder, so the new name survives a power cut
};

// A save that failed: the file as the caller named it, the step, and the
// system's reason. message() reads "Cannot create file "<path>". <reason>"
// for the Open step and "Cannot write file "<path>". <reason>" for the others;
// callers with their own wording use path() and reason().
class EFileError : public EAppError {
public:
    // A failure with the system's error number (errno).
    EFileError(const QString& path, TFileStep step, int systemError);
    // A failure the system did not report, with the program's own reason.
    EFileError(const QString& path, TFileStep step, const QString& reason);

    const QString& path() const noexcept { return path_; }
    TFileStep step() const noexcept { return step_; }
    // errno of the failed call; 0 for a reason of the program's own.
    int systemError() const noexcept { return systemError_; }
    // The system's text for systemError() (strerror), or the program's reason.
    const QString& reason() const noexcept { return reason_; }

private:
    EFileError(const QString& path, TFileStep step, int systemError, const QString& reason);

    QString path_;
    TFileStep step_;
    int systemError_;
    QString reason_;
};

class TFileWriter {
public:
    enum class Mode {
        // The bytes go into a temporary file beside the target ("<name>.XXXXXX"),
        // which is renamed over it at commit(). A target that is a symbolic link
        // has the file the link names replaced (the link stays a link); an
        // existing target keeps its permission bits. A target that is a folder or
        // not a regular file, or an existing file this process may not write, is
        // refused before anything is written.
        Replace,
        // The file is created at the path itself with O_CREAT | O_EXCL |
        // O_NOFOLLOW: anything already there, a symbolic link included, is refused
        // (EEXIST / ELOOP) and left alone. A failure removes the new file.
        CreateNew,
    };

    // Opens the temporary (Replace) or new (CreateNew) file; raises EFileError.
    explicit TFileWriter(const QString& path, Mode mode = Mode::Replace);
    // Removes the temporary or new file unless commit() succeeded.
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    // Appends bytes. Small pieces are gathered up to kBufferBytes and written
    // together; longer ones go to the file at once. Raises EFileError; after a
    // failure the writer is spent (its file removed) and every call raises again.
    void write(QByteArrayView bytes);
    // Writes what is gathered, forces the file to disk, closes it, renames it
    // over the target (Replace) and forces the folder to disk. Raises
    // EFileError; then nothing at the path has changed, except when only the
    // folder's sync failed: the new file is in place then, complete, but its
    // name may not survive a power cut.
    void commit();
    // Gives up: the temporary or new file is removed, the target left as it was.
    void discard();

    // The path as given.
    const QString& path() const { return path_; }
    // The file that commit() replaces or creates: path(), or the file a
    // symbolic link at path() names.
    const QString& targetPath() const { return target_; }

    // The size of the gathering buffer: whole multiples of it are written
    // straight from the caller's bytes, the rest waits for the next write or
    // for commit() (its final flush).
    static constexpr qsizetype kBufferBytes = 64 * 1024;

private:
    void flushBuffer();
    void writeOut(QByteArrayView bytes);
    [[noreturn]] void failWith(const EFileError& error);
    [[noreturn]] void raiseSpent() const;
    void openTemporary();
    void openNew();
    void closeFile();
    void removeFile();

    QString path_;
    QString target_;
    QString written_; // the file being written: the temporary file, or the new one
    Mode mode_;
    int fd_ = -1;
    bool renamed_ = false; // the written file has the target's name (or is the new file, complete)
    bool spent_ = false;   // failed, discarded or committed: nothing more to write
    std::optional<EFileError> failure_;
    QByteArray buffer_;
};

// Writes bytes to path through TFileWriter in one go (mode as above).
void WriteFileSafely(const QString& path, QByteArrayView bytes, TFileWriter::Mode mode = TFileWriter::Mode::Replace);

// ---- Appending to a file that is kept open (a journal, a stream of rows) ----

// Writes all of bytes to fd: a short write is continued, an interrupted call
// repeated. Raises EFileError (step Write) with path and the system's reason;
// bytes written before a failure stay in the file.
void WriteAllOrRaise(int fd, QByteArrayView bytes, const QString& path);
// fsync (or fdatasync with dataOnly) of fd; raises EFileError (step Sync).
void SyncOrRaise(int fd, const QString& path, bool dataOnly = false);

// ---- Fault seam for tests ----
// A disk can fail in ways a test cannot make happen (an I/O error on a write,
// a failing fsync or rename); tmpfs cannot. A test installs a function that is
// asked before each step of every save in this process and answers what that
// step does instead of its system call's result.
struct TFileFault {
    int error = 0;           // non-zero: the call fails with this errno (EINTR: it is repeated)
    qsizetype maxBytes = -1; // Write only, error 0: write at most this many bytes, at least 1 (a short write)
};
using TFileFaultSource = std::function<TFileFault(TFileStep step, const QString& path)>;
// Installs source; an empty function removes it. path is the file as the
// save was asked for: TFileWriter::path(), or the path given to
// WriteAllOrRaise / SyncOrRaise. The source is called under a lock and must
// not save files itself.
void SetFileFaultsForTesting(TFileFaultSource source);
