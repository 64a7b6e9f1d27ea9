#pragma once

// The last hours of a record file, read from its tail: a recorder that starts
// shows the day before it on its page without reading a season's file whole.

#include "core/Formats.h"
#include "web/WebHistory.h"

#include <QString>

#include <vector>

struct TRecordHistory {
    // Oldest first, times as the rows were taken (ms since the epoch, UTC).
    std::vector<THistoryEntry> entries;
    // Bytes of the file read for them.
    qint64 bytesRead = 0;
};

// The rows of the last spanMs before the file's last row, reading no more of
// the tail than they need. A row's time on the record's axis becomes the wall
// clock through the start marker above it (the record clock goes on from its
// last time after each one). The last rows without a marker above them in
// what is read (a recorder that ran for weeks) are placed back from the file's
// modification time, which its last row set: read it before anything else
// writes to the file. Rows above the first marker read whose own marker lies
// beyond kMaxRecordTailBytes are left out. A last line without its line end
// is no row yet. A file that is no record, or cannot be read, gives nothing.
TRecordHistory ReadRecordHistory(const QString& path, qint64 spanMs, const TFormatSettings& format);

// How far back the tail is read for the marker above its rows.
inline constexpr qint64 kMaxRecordTailBytes = 16LL * 1024 * 1024;
