#pragma once

#include "core/Clock.h"
#include "record/Record.h"
#include "record/RecordJournal.h"
#include "record/RecordPoints.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>

// A wall clock that stands still until the test moves it; the record clock
// runs on it. Only one may be alive at a time.
struct TestWallClock {
    QDateTime now;
    explicit TestWallClock(const QDateTime& start) : now(start)
    {
        SetClockForTesting([this] { return now; });
    }
    ~TestWallClock() { SetClockForTesting({}); }
    TestWallClock(const TestWallClock&) = delete;
    TestWallClock& operator=(const TestWallClock&) = delete;
    void advance(qint64 seconds) { now = now.addSecs(seconds); }
};

// A record without a window: its points in vectors, its journal in a temporary
// folder, and a log of everything it told through its signals, in order.
struct RecordFixture {
    // The journal lives at journalName inside the temporary folder.
    explicit RecordFixture(const QString& journalName = QStringLiteral("recording.journal"))
        : journalPath(dir.filePath(journalName)), record(points, journalPath)
    {
        QObject::connect(&record, &TRecord::linesAppended, [this] { log << QStringLiteral("lines"); });
        QObject::connect(&record, &TRecord::linesReset, [this] { log << QStringLiteral("reset"); });
        QObject::connect(&record, &TRecord::sampleAdded,
                         [this](TSeries series) { log << QStringLiteral("sample %1").arg(SeriesIndex(series) + 1); });
        QObject::connect(&record, &TRecord::newRecordStarted, [this] { log << QStringLiteral("new"); });
        QObject::connect(&record, &TRecord::journalFailed, [this](const QString& reason) {
            log << QStringLiteral("journal failed");
            journalFailures << reason;
        });
    }
    RecordFixture(const RecordFixture&) = delete;
    RecordFixture& operator=(const RecordFixture&) = delete;

    // One poll cycle's readings of the three series, stamped with the record clock.
    void cycle(double internal, double external, double power)
    {
        record.TakeReading(TSeries::Internal, internal);
        record.TakeReading(TSeries::External, external);
        record.TakeReading(TSeries::Power, power);
    }

    // The table's lines.
    QStringList lines() const
    {
        QStringList result;
        for (qsizetype i = 0; i < record.Lines().count(); ++i)
            result << record.Lines().line(i);
        return result;
    }

    // The lines the journal replays to; "no journal" when there is none.
    QStringList journalLines() const
    {
        const std::optional<TJournalReplay> replay = TRecordJournal::read(journalPath);
        if (!replay)
            return {QStringLiteral("no journal")};
        QStringList result;
        for (qsizetype i = 0; i < replay->lineCount(); ++i)
            result << QString::fromUtf8(replay->line(i));
        return result;
    }

    // "ms:value" for each point of a series: times in whole milliseconds, so a
    // time read back from the table's text compares equal to the time recorded.
    QStringList pointsOf(TSeries series) const
    {
        QStringList result;
        const QVector<double>& x = points.X(series);
        const QVector<double>& y = points.Y(series);
        for (qsizetype i = 0; i < x.size(); ++i)
            result << QStringLiteral("%1:%2").arg(std::llround(x[i] * kMsPerDay)).arg(y[i], 0, 'g', 17);
        return result;
    }

    QList<int> counts() const
    {
        return {points.Count(TSeries::Internal), points.Count(TSeries::External), points.Count(TSeries::Power)};
    }

    QTemporaryDir dir;
    QString journalPath;
    TVectorPoints points;
    TRecord record;
    QStringList log;
    QStringList journalFailures;
};
