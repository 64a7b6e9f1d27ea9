#pragma once

// Following a record file that a recorder appends to: the record is replaced
// by the file's complete lines, and the lines appended later join it as they
// arrive. The file is watched (and looked at on a short timer as well, since
// a change notice can be missed: a file on a network share sends none); only
// the bytes past the last line read are read, and a last line without its
// line end waits until it has one. The file is only ever read.

#include "record/RecordFileReader.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>

#include <sys/types.h>

class QFileSystemWatcher;
class QTimer;
class TRecord;

class TRecordFollower : public QObject {
    Q_OBJECT
public:
    // Why following ended by itself.
    enum class TEnd {
        // The path names another file now, or none: the recorder went on in a
        // new file, or someone moved, deleted or saved over it.
        Replaced,
        // The file got shorter than what was read of it.
        Truncated,
        // It could not be read any longer, or holds what no record holds (a
        // line longer than any row); reason() tells.
        Unreadable,
    };
    Q_ENUM(TEnd)

    // How often the file is looked at besides the change notices.
    static constexpr int kLookIntervalMs = 500;

    // record must outlive the follower.
    explicit TRecordFollower(TRecord& record, QObject* parent = nullptr);
    ~TRecordFollower() override;

    // Reads the file at path up to its last line end, as ReadRecordFile
    // reads a file, replaces the record with it, and follows the file from
    // there. A file that cannot be read raises EAppError and leaves the
    // record and any following as they were; otherwise a file followed
    // before is let go. A record of the previous version is opened and not
    // followed (nothing appends to one): false then.
    bool Follow(const QString& path, const TRecordReadProgress& progress = {});
    // Stops following; the record keeps what it has.
    void Stop();
    [[nodiscard]] bool IsFollowing() const { return file_ != nullptr; }
    // The path followed; empty while none is.
    [[nodiscard]] QString Path() const { return IsFollowing() ? path_ : QString(); }
    // Whether path names the file followed (the same file, whatever the name).
    [[nodiscard]] bool IsFollowed(const QString& path) const;
    // Bytes of the file read into the record.
    [[nodiscard]] qint64 Offset() const { return offset_; }
    // Why following ended by itself last.
    [[nodiscard]] const QString& Reason() const { return reason_; }

    // Reads what was appended since the last read: the change notices and
    // the timer call it, a test may call it at once.
    void ReadAppended();

signals:
    // Following began or ended (by Stop, Follow or by itself).
    void followingChanged(bool following);
    // Following ended by itself; followingChanged(false) follows.
    void ended(TRecordFollower::TEnd why);

private:
    // Reads the complete lines past offset_; false when following has ended.
    bool readLines(qint64 size);
    void end(TEnd why, const QString& reason = QString());
    void letGo();

    TRecord& record_;
    QString path_;
    std::unique_ptr<QFile> file_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    qint64 offset_ = 0;
    TRecordReadEnd readEnd_;
    QString reason_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* timer_ = nullptr;
};
