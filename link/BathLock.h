#pragma once

// One bath, one Quintara. hidraw hands every answer to every open node of a
// device, so two programs polling one bath would take each other's answers.
// A bath belongs to the program that has selected it: the link takes a lock
// for it at selection, before anything is written to it, and lets go at
// deselection; a bath another process holds is not selected.
//
// The locks are the kernel's: flock() on an open file. The kernel drops them
// with their process, nothing written in a file can fake or outlive them, and
// /proc/locks names the holder. A bath with a device node is locked on the node
// itself, and on every other node that carries its serial, so only those who
// may open the bath can lock it. A bath without one (the virtual bath) is
// locked on a file named after it in the user's own lock folder.

#include "core/FileLocks.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The name a bath's files go by, its lock and its recording journal: the
// serial number, with every character but A-Z a-z 0-9 . _ - (and a leading
// ".") written as %XX of its UTF-8 bytes. "%" itself is escaped, so two
// serials never share a name, and no name is a hidden file, "." or "..", or
// holds a "/". A bath without a serial goes by "@" and its device path escaped
// the same way; a bath whose serial an earlier bath has already, by its serial,
// "@" and its device path. No escaped serial holds "@", so the kinds never meet.
// A name longer than kMaxBathFileName keeps its beginning and ends in "~" and a
// hash of the whole (a serial is the device's choice; the file system's limit
// is 255 bytes); no shorter name holds "~".
QString BathFileName(const QString& serial, const QString& devicePath, bool serialRepeated = false);
inline constexpr qsizetype kMaxBathFileName = 120;

// Text escaped as in BathFileName, unbounded.
QString EscapeFileName(const QString& text);

// Makes folder if it is missing (its parents too), mode 0700. True when it is a
// folder (not a symbolic link) of this user's, closed to others' writing, in
// which this process can write: in a folder another user can write in, locks
// could be planted or taken away. One of this user's that others may write in
// is closed first.
bool PrepareLockFolder(const QString& folder);

// The first of the folders that PrepareLockFolder accepts; empty when none.
QString ChooseLockFolder(const QStringList& candidates);

// Where the locks of baths without a node live: the folder QUINTARA_LOCK_DIR
// names when it is set (read once: tests keep their locks apart from a
// running program's), else "quintara" in the user's runtime folder
// (XDG_RUNTIME_DIR), else "quintara/locks" in the user's cache folder. Empty
// when none of them will do.
QString DefaultBathLockFolder();

// The file in folder that a bath of this name (BathFileName), without a node of
// its own, is locked on first.
QString BathLockFile(const QString& folder, const QString& name);

// The process that holds a flock() on the file at path; 0 for a holder this
// system does not name; nothing when none is held.
std::optional<qint64> LockHolder(const QString& path);

// One file a bath is locked on.
struct TLockTarget {
    QString path;
    // A device node: opened, never made. Otherwise a file of a lock folder
    // (BathLockFile), made when missing; when something else stands in its
    // place, the next of a few names ("<name>+1.lock", ...) that every
    // program tries in the same order.
    bool node = false;
};

// The locks of one bath, taken for the link that selects it.
class TBathLock {
public:
    enum class Outcome {
        Taken,
        // Another open file holds a lock of the bath: holder() names its process.
        InUse,
        // The bath's own file cannot be opened: a node this user may not
        // open, or no lock folder. Such a node is written to only once it is
        // locked; a bath without a node is used without a lock, as before
        // there were locks.
        Unavailable,
    };

    // The front target is the bath's own; the others, nodes that carry its
    // serial too, are locked with it.
    explicit TBathLock(std::vector<TLockTarget> targets);
    TBathLock(const TBathLock&) = delete;
    TBathLock& operator=(const TBathLock&) = delete;

    // Takes every lock of the bath that can be opened, or none when another
    // holds any one of them. Locks that already holds (the bath selected
    // before) are shared, not taken against this program itself. Locks this
    // one holds already stay.
    Outcome take(const TBathLock* already = nullptr);
    // The bath's own file is locked.
    bool held() const;
    // Nothing may be written to the bath before held(): its own file is a node.
    bool onNode() const;
    // The process that held a lock when take() found the bath in use; 0 when
    // the system does not name it.
    qint64 holder() const { return holder_; }
    // Whether one of the locks is on this file.
    bool holds(const TFileIdentity& file) const;
    // Another node that carries the serial, locked from now on when it can be;
    // one that went away is let go.
    void add(const TLockTarget& target);
    void drop(const QString& path);

    // The process that holds a lock of the bath while it runs, other than own's
    // locks; 0 for a holder the system does not name; nothing when it is free.
    static std::optional<qint64> Holder(const std::vector<TLockTarget>& targets, const TBathLock* own = nullptr);

private:
    struct Entry {
        TLockTarget target;
        TFlock lock;
        QString lockedPath;
    };
    // Takes one entry's lock; InUse sets holder_.
    TFlock::Outcome TakeEntry(Entry& entry, const TBathLock* already);
    // A second owner of the lock on path, when one is held.
    TFlock ShareOf(const QString& path) const;

    std::vector<Entry> entries_;
    qint64 holder_ = 0;
};
