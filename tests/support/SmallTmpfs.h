#pragma once

// A real file system that a test can fill up: a size-limited tmpfs that the
// test mounts itself in a temporary folder, so saves meet a real full disk
// ("No space left on device") rather than a fake one.
//
//     TSmallTmpfs disk;              // 64 KiB
//     SKIP_WITHOUT_SMALL_TMPFS(disk);
//     disk.fill();                   // nothing left
//     ... save into disk.filePath("record.csv"), expect the failure ...
//     disk.release();                // space again
//
// As root (CI) it is mounted in a folder under the system's temporary folder
// and unmounted when the object goes, also when the test fails. Otherwise it
// is mounted in a private user and mount namespace (a child "unshare -rm"
// that holds it while this process lives) and reached through that child's
// /proc/<pid>/root; it goes with the child. When neither can be done,
// available() is false and skipReason() says why.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

class TSmallTmpfs {
public:
    explicit TSmallTmpfs(qint64 sizeBytes = 64 * 1024);
    ~TSmallTmpfs();
    TSmallTmpfs(const TSmallTmpfs&) = delete;
    TSmallTmpfs& operator=(const TSmallTmpfs&) = delete;

    bool available() const { return !path_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }

    // The file system's top folder, and a path in it.
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const;

    // Takes the free space with a filler file until leaveBytes are left
    // (rounded down to whole pages: tmpfs hands out pages). False when the
    // space left is not as asked.
    bool fill(qint64 leaveBytes = 0);
    // Gives the filler's space back.
    void release();
    // The bytes a new file could still take.
    qint64 freeBytes() const;

    static constexpr qint64 kPageBytes = 4096;

private:
    bool mountHere(qint64 sizeBytes, QString& why);
    bool mountInNamespace(qint64 sizeBytes, QString& why);

    QTemporaryDir folder_;
    QProcess holder_; // the namespace's child, when not root
    bool mountedHere_ = false;
    QString path_;
    QString skipReason_;
};

// Skips the test, with the reason, when no small tmpfs could be mounted.
#define SKIP_WITHOUT_SMALL_TMPFS(disk)                                                                                \
    do {                                                                                                               \
        if (!(disk).available())                                                                                       \
            QSKIP(qPrintable((disk).skipReason()));                                                                    \
    } while (false)
