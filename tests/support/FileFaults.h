#pragma once

// Failures a disk can give and a test cannot make (an I/O error on a write, a
// failing fsync or rename), put into this process's saves through the file
// writer's seam for as long as the object lives.
//
//     TFileFaults faults;
//     faults.fail(TFileStep::Sync, EIO);                 // the first fsync of any save
//     faults.fail(TFileStep::Write, EIO, 2, "journal");  // the 2nd write to a path with "journal" in it

#include "core/FileWriter.h"

#include <QString>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

class TFileFaults {
public:
    TFileFaults()
    {
        SetFileFaultsForTesting([this](TFileStep step, const QString& path) { return answer(step, path); });
    }
    ~TFileFaults() { SetFileFaultsForTesting({}); }
    TFileFaults(const TFileFaults&) = delete;
    TFileFaults& operator=(const TFileFaults&) = delete;

    // The nth call of step (counted from 1 over the paths that contain
    // pathPart) fails with error, and so do the next times - 1 calls (times
    // -1: every call from then on).
    void fail(TFileStep step, int error, int nth = 1, const QString& pathPart = QString(), int times = 1)
    {
        const std::lock_guard lock(mutex_);
        rules_.push_back({step, pathPart, error, -1, nth, times, 0});
    }
    // Every write to a path containing pathPart writes at most maxBytes.
    void shortWrites(qsizetype maxBytes, const QString& pathPart = QString())
    {
        const std::lock_guard lock(mutex_);
        rules_.push_back({TFileStep::Write, pathPart, 0, maxBytes, 1, -1, 0});
    }
    // No more failures; the counts stay.
    void clear()
    {
        const std::lock_guard lock(mutex_);
        rules_.clear();
    }
    // How many times step was asked about, over all paths.
    int calls(TFileStep step) const
    {
        const std::lock_guard lock(mutex_);
        const auto found = calls_.find(step);
        return found == calls_.end() ? 0 : found->second;
    }

private:
    struct Rule {
        TFileStep step;
        QString pathPart;
        int error;
        qsizetype maxBytes;
        int nth;
        int times;
        int seen;
    };

    TFileFault answer(TFileStep step, const QString& path)
    {
        // Called by the seam under its own lock; this one guards the rules
        // against the test's thread.
        const std::lock_guard lock(mutex_);
        ++calls_[step];
        TFileFault fault;
        for (Rule& rule : rules_) {
            if (rule.step != step || !path.contains(rule.pathPart))
                continue;
            ++rule.seen;
            if (rule.seen < rule.nth || (rule.times >= 0 && rule.seen >= rule.nth + rule.times))
                continue;
            if (rule.error != 0)
                fault.error = rule.error;
            else
                fault.maxBytes = rule.maxBytes;
        }
        return fault;
    }

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::map<TFileStep, int> calls_;
};
