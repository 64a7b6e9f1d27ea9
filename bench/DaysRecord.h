#pragma once

// The records the benchmarks open and save: N days at one poll cycle every
// 2 s (43,200 rows a day), as the intake writes them. A longer record is the
// shorter one continued: its first rows are the same.

#include "core/Clock.h"
#include "core/Formats.h"
#include "record/RecordFileWriter.h"
#include "record/RecordLines.h"
#include "record/RecordTime.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>

inline constexpr int kRowsPerDay = 86400 / 2;
inline constexpr int kThirtyDays = 30;
inline constexpr int kThirtyDayRows = kThirtyDays * kRowsPerDay;

inline TFormatSettings BenchDisplayFormat(char separator)
{
    return MakeDisplayFormat(QLocale(separator == ',' ? QLocale::German : QLocale::English));
}

// One marker, then days * 43,200 rows of T(int), T(ext) and power.
inline TRecordLines MakeDaysRecord(int days)
{
    const TFormatSettings format = BenchDisplayFormat('.');
    const TDateTime start = DateTimeFromQt(QDateTime(QDate(2024, 3, 5), QTime(10, 15, 0), Qt::UTC));
    const TDateTime monthStart = StartOfMonth(start);
    const qsizetype rows = qsizetype(days) * kRowsPerDay;
    TRecordLines lines;
    lines.append(FormatStartMarker(start, format));
    for (qsizetype i = 0; i < rows; ++i) {
        const double x = monthStart + (2.0 * double(i) + 2) / kSecondsPerDay;
        const double phase = double(i) * 0.001;
        const QString row = FormatRowTime(x, monthStart, format) + QStringLiteral("; ") +
                            FormatFixed2(25 + 10 * std::sin(phase), format) + QStringLiteral("; ") +
                            FormatFixed2(24 + 9 * std::sin(phase - 0.2), format) + QStringLiteral("; ") +
                            FormatFixed2(50 + 40 * std::cos(phase), format);
        lines.append(row);
    }
    return lines;
}

inline TRecordLines MakeThirtyDayRecord()
{
    return MakeDaysRecord(kThirtyDays);
}

inline QString DaysRecordPath(int days)
{
    return QStringLiteral("/tmp/quintara-%1-days.csv").arg(days);
}

// The record file a benchmark measures: path, made first as a record of that
// many days when it is missing. Prints what it is.
inline QString PrepareDaysRecordFile(const QString& path, int days, int runs)
{
    if (!QFileInfo::exists(path)) {
        std::printf("making %s ...\n", qPrintable(path));
        std::fflush(stdout);
        WriteRecordFile(path, MakeDaysRecord(days));
    }
    std::printf("record file %s: %.1f MB; medians of %d fresh processes\n", qPrintable(path),
                QFileInfo(path).size() / 1e6, runs);
    std::fflush(stdout);
    return path;
}
