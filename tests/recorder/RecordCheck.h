#pragma once

// What a record file written by the recorder holds, read back as the window
// reads it, and the checks every recorder test makes of it.

#include "core/Errors.h"
#include "core/Formats.h"
#include "record/RecordFileReader.h"
#include "record/RecordJournal.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <utility>

struct RecordSummary {
    // Empty when the file was read; else the reader's reason.
    QString error;
    QStringList lines;
    // Start markers (">..."), and the rows: lines with a value of T(int).
    int markers = 0;
    int rows = 0;
    // Index 0 is T(int), 1 T(ext), 2 the power.
    std::array<TSeriesPoints, kRecordSeriesCount> series;

    // The readings lie where the virtual bath can take them (from the room's
    // 20 °C towards its setpoint of 25 °C, with a little overshoot and noise);
    // the reason when one does not.
    QString valuesOutOfRange() const
    {
        for (int s = 0; s < kRecordSeriesCount; ++s) {
            const double low = s == 2 ? 0 : 19.5;
            const double high = s == 2 ? 100 : 26;
            for (const double value : series[size_t(s)].y)
                if (!(value >= low && value <= high))
                    return QStringLiteral("series %1 has %2").arg(s + 1).arg(value);
        }
        return QString();
    }
    // Whether the times of T(int) rise from row to row. A stretch after a
    // start marker goes on from the last time before it (the record's time
    // leaves out the gap), so its first row may have that time again.
    bool timesRise() const
    {
        const QVector<double>& x = series[0].x;
        qsizetype row = 0;
        bool afterMarker = false;
        for (const QString& line : lines) {
            if (line.startsWith(u'>')) {
                afterMarker = true;
                continue;
            }
            // Event lines, and lines a ">" keeps from being rows, as the reader has them.
            if (line.startsWith(u'!') || line.isEmpty() || line.contains(u'>'))
                continue;
            if (row >= x.size())
                return false;
            if (row > 0 && !(x[row] > x[row - 1] || (afterMarker && x[row] == x[row - 1])))
                return false;
            afterMarker = false;
            ++row;
        }
        return row == x.size();
    }
    // Whether the last line is a row: the record ends with readings.
    bool endsWithARow() const { return !lines.isEmpty() && !lines.last().startsWith(u'>'); }
};

// The record file at path as the window would open it, in this locale's numbers.
inline RecordSummary ReadRecord(const QString& path)
{
    RecordSummary summary;
    try {
        const TRecordFileContent content = ReadRecordFile(path, MakeDisplayFormat());
        for (qsizetype i = 0; i < content.lineCount(); ++i)
            summary.lines << QString::fromUtf8(content.line(i));
        summary.series = content.series;
    } catch (const EAppError& error) {
        summary.error = error.message();
        return summary;
    }
    for (const QString& line : std::as_const(summary.lines))
        summary.markers += line.startsWith(u'>') ? 1 : 0;
    summary.rows = int(summary.series[0].x.size());
    return summary;
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether every line of a record is whole: a start marker or a row with its
// three values (no row cut short or glued to another).
inline bool EveryLineWhole(const RecordSummary& record)
{
    qsizetype row = 0;
    for (const QString& line : record.lines) {
        if (line.contains(u'>') || line.startsWith(u'!'))
            continue;
        if (line.count(u';') != 4 || row >= record.series[2].x.size())
            return false;
        ++row;
    }
    return row == record.rows && record.series[1].x.size() == record.rows && record.series[2].x.size() == record.rows;
}

// The lines a journal replays to; empty when there is none.
inline QStringList JournalLines(const QString& path)
{
    const std::optional<TJournalReplay> replay = TRecordJournal::read(path);
    QStringList lines;
    if (replay)
        for (qsizetype i = 0; i < replay->lineCount(); ++i)
            lines << QString::fromUtf8(replay->line(i));
    return lines;
}

// The rows among lines (what is neither a start marker nor an event line).
inline int RowCount(const QStringList& lines)
{
    int rows = 0;
    for (const QString& line : lines)
        rows += line.contains(u'>') || line.startsWith(u'!') ? 0 : 1;
    return rows;
}

// The record's alarm lines ("!dd/mm/yyyy hh:nn:ss Alarm: raised: ..."), in
// order, without their time.
inline QStringList AlarmEventTexts(const RecordSummary& record)
{
    // "!" and "dd/mm/yyyy hh:nn:ss " before the text.
    constexpr qsizetype timeLength = 21;
    QStringList texts;
    for (const QString& line : record.lines)
        if (line.startsWith(u'!') && line.mid(timeLength).startsWith(QLatin1String("Alarm: ")))
            texts << line.mid(timeLength);
    return texts;
}

// The texts of the record's event lines, in order, without their time.
inline QStringList EventTexts(const RecordSummary& record)
{
    QStringList texts;
    for (const QString& line : record.lines)
        if (line.startsWith(u'!'))
            texts << line.section(u' ', 2);
    return texts;
}

// What the recorder said, parted into its alarm lines ("Bath X: Alarm:
// raised: ...", "... cleared: ...") and the rest, each in its order: for
// messages whose order against the alarms two timers decide.
struct SaidLines {
    QStringList alarms;
    QStringList others;
};
inline SaidLines SplitAlarmLines(const QStringList& messages)
{
    SaidLines said;
    for (const QString& message : messages)
        (message.contains(QLatin1String(": Alarm: ")) ? said.alarms : said.others) << message;
    return said;
}
