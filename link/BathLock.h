#pragma once

// One bath, one Quintara. hidraw hands every answer to every open node of a
// device, so two programs polling one bath would take each other's answers.
// A bath belongs to the program that has selected it: the link takes a lock
// file for it at selection and lets go at deselection, and a bath whose lock
// another live process holds cannot be selected. The locks live in a folder
// every user's programs see (/run/lock/quintara), so that two users' windows
// and recorders on one computer keep apart too.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLockFile;

// The name a bath's files go by, its lock and its recording journal: the
// serial number, with every character but A-Z a-z 0-9 . _ - (and a leading
// ".") written as %XX of its UTF-8 bytes. "%" itself is escaped, so two
// serials never share a name, and no name is a hidden file, "." or "..", or
// holds a "/". A bath without a serial goes by "@" and its device path escaped
// the same way; a bath whose serial an earlier bath has already, by its serial,
// "@" and its device path. No escaped serial holds "@", so the kinds never meet.
QString BathFileName(const QString& serial, const QString& devicePath, bool serialRepeated = false);

// Text escaped as in BathFileName.
QString EscapeFileName(const QString& text);

// Makes folder if it is missing; a shared one is made open to every user with
// the sticky bit (mode 1777: anyone may lock a bath there, only the owner of a
// lock may remove it). True when this process can write in it.
bool PrepareLockFolder(const QString& folder, bool shared);

// Where the bath locks live: the folder QUINTARA_LOCK_DIR names when it is set
// (read once: tests keep their locks apart from a running program's), else
// /run/lock/quintara when it can be made and written, else "quintara" in the
// user's runtime folder. Empty when there is none.
QString DefaultBathLockFolder();

// The process that holds the lock file at lockPath while it runs: nothing
// when there is no lock there or its process has ended.
std::optional<qint64> LockHolder(const QString& lockPath);

// The locks of one bath, taken for the link that selects it. A bath is locked
// by its name and by its device node: two programs that name a bath in two
// ways (one of them sees a second bath with its serial, the other does not)
// still meet at the node they would both open.
class TBathLock {
public:
    enum class Outcome {
        Taken,
        // Another live process holds a lock of the bath: holder() names it.
        InUse,
        // No lock can be made in the folder (none given, no rights): the bath
        // is used without one, as before there were locks.
        Unavailable,
    };

    TBathLock(const QString& folder, const QString& name, const QString& devicePath);
    ~TBathLock();
    TBathLock(const TBathLock&) = delete;
    TBathLock& operator=(const TBathLock&) = delete;

    // Takes every lock of the bath, or none. A lock left by a process that has
    // ended is taken over.
    Outcome take();
    bool held() const { return !locks_.empty(); }
    // The process that held a lock when take() found the bath in use.
    qint64 holder() const { return holder_; }
    // The lock files of the bath.
    const std::vector<QString>& paths() const { return paths_; }

    // The process that holds a lock of this bath while it runs, whether it
    // is this one or another; nothing when the bath is free.
    static std::optional<qint64> Holder(const QString& folder, const QString& name, const QString& devicePath);

private:
    static std::vector<QString> LockPaths(const QString& folder, const QString& name, const QString& devicePath);

    std::vector<QString> paths_;
    std::vector<std::unique_ptr<QLockFile>> locks_;
    qint64 holder_ = 0;
};
