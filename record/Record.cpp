// The record: intake of readings, the record clock, and its journal.

#include "record/Record.h"

#include "record/RecordFileReader.h"
#include "record/RecordPoints.h"
#include "record/RecordTime.h"

#include <QTimer>

TRecord::TRecord(TRecordPoints& points, const QString& journalPath, QObject* parent)
    : QObject(parent), DisplayFormat(MakeDisplayFormat()), Journal(journalPath), points_(points)
{
    RecStart = Now();
    TimeBase = StartOfMonth(RecStart);
    // The readings of one poll cycle come within a few milliseconds; the
    // journal is synced once after them, well before the next cycle.
    JournalSyncTimer = new QTimer(this);
    JournalSyncTimer->setObjectName(QStringLiteral("JournalSyncTimer"));
    JournalSyncTimer->setSingleShot(true);
    JournalSyncTimer->setInterval(100);
    connect(JournalSyncTimer, &QTimer::timeout, this, &TRecord::JournalSyncTimerTimer);
}

TRecord::~TRecord() = default;

void TRecord::TakeReading(TSeries series, double value)
{
    AddSample(StampNow(), value, series);
}

TDateTime TRecord::StampNow() const
{
    return TimeBase + (Now() - RecStart);
}

void TRecord::AddSample(TDateTime x, double value, TSeries series)
{
    if (!Recording)
        return;
    const QString text = FormatFixed2(value, DisplayFormat);
    points_.Append(series, x, value);
    if (series == TSeries::Internal || LastLineIsEvent()) {
        // After an event line the rest of a cycle starts a row of its own, its
        // value in its series' column: on the event line it would be lost.
        QString row = FormatRowTime(x, RecordOrigin, DisplayFormat);
        for (int column = 0; column < SeriesIndex(series); ++column)
            row += QStringLiteral("; ");
        RecordLines.append(row + QStringLiteral("; ") + text);
        emit linesAppended();
        JournalLineAdded();
    } else if (!RecordLines.isEmpty()) {
        const QByteArray appended = (QStringLiteral("; ") + text).toUtf8();
        RecordLines.appendToLast(QByteArrayView(appended));
        emit linesAppended();
        JournalLastLineExtended(appended);
        if (series == TSeries::Power)
            KeepLastRowAsPoints();
    }
    Modified = true;
    emit sampleAdded(series);
}

void TRecord::StartRecording()
{
    Recording = true;
    // A journal that failed before gets another chance with the whole record.
    Journal.retry();
    StartRecordClock();
    AddStartMarker();
    emit recordingChanged(true);
}

void TRecord::StopRecording()
{
    Recording = false;
    JournalSyncTimerTimer();
    emit recordingChanged(false);
}

void TRecord::StartRecordClock()
{
    RecStart = Now();
    if (!IsEmpty()) {
        TimeBase = LastTime();
        return;
    }
    TimeBase = StartOfMonth(RecStart);
    RecordOrigin = TimeBase;
    emit newRecordStarted();
}

void TRecord::AddStartMarker()
{
    // The clock's own start: a reader counts a new record's days from this
    // marker's month, as the intake does from RecStart's.
    RecordLines.append(FormatStartMarker(RecStart, DisplayFormat));
    if (!Language)
        Language = ActiveTextLanguage();
    emit linesAppended();
    JournalLineAdded();
    emit startMarkerAdded();
}

void TRecord::AddEventLine(const QString& text)
{
    if (!Recording)
        return;
    const TDateTime now = Now();
    if (!Language)
        Language = ActiveTextLanguage();
    RecordLines.append(FormatEventLine(now, text, DisplayFormat));
    Modified = true;
    emit linesAppended();
    JournalLineAdded();
    emit eventLineAdded(TimeBase + (now - RecStart), text);
}

QString TRecord::EventText(const char* context, const char* source) const
{
    return TextIn(EventLanguage(), context, source);
}

TTextLanguage TRecord::EventLanguage() const
{
    return Language.value_or(ActiveTextLanguage());
}

void TRecord::KeepLastRowAsPoints()
{
    // A complete row of the last points is kept as them if they give its text
    // back: a season of rows would otherwise hold its text twice over.
    const std::optional<TRowFormat> format = RowFormatOf(RecordOrigin, DisplayFormat);
    if (!format)
        return;
    std::array<qsizetype, kSeriesCount> last{};
    for (int s = 0; s < kSeriesCount; ++s)
        last[size_t(s)] = points_.Count(TSeries(s)) - 1;
    RecordLines.lastLineIsRow(last, *format, points_);
}

bool TRecord::LastLineIsEvent() const
{
    return RecordLines.lineUtf8(RecordLines.count() - 1).startsWith('!');
}

void TRecord::Clear()
{
    points_.Clear();
    RecordLines.clear();
    Language.reset();
    emit linesReset();
}

void TRecord::Load(TRecordFileContent content)
{
    bool pointsKept = true;
    for (int s = 0; s < kSeriesCount; ++s) {
        TSeriesPoints& points = content.series[size_t(s)];
        const qsizetype count = points.x.size();
        points_.Assign(TSeries(s), std::move(points.x), std::move(points.y));
        pointsKept = pointsKept && points_.Count(TSeries(s)) == count;
    }
    // Rows are kept as their points only where the points are kept.
    if (pointsKept)
        RecordLines.assign(std::move(content.lineBuffer), std::move(content.lineStarts), content.rowRuns,
                           content.rowFormat, points_);
    else
        RecordLines.assign(std::move(content.lineBuffer), std::move(content.lineStarts));
    if (content.recStart)
        RecStart = *content.recStart;
    if (content.timeBase) {
        TimeBase = *content.timeBase;
        RecordOrigin = TimeBase;
    }
    Language = content.eventLanguage;
    emit linesReset();
}

void TRecord::Replace(TRecordFileContent content, TReplaced state)
{
    TRecordMarks marks{std::move(content.stepMarks), std::move(content.alarmMarks)};
    Clear();
    StartRecordClock();
    Load(std::move(content));
    Modified = state == TReplaced::Unsaved;
    if (state == TReplaced::AsSaved)
        DropJournal();
    emit replaced(marks);
}

void TRecord::MarkSaved()
{
    Modified = false;
    DropJournal();
}

bool TRecord::IsEmpty() const
{
    return points_.Count(TSeries::Internal) == 0;
}

TDateTime TRecord::LastTime() const
{
    return points_.MaxX();
}

TDateTime TRecord::FirstTime() const
{
    return points_.MinX();
}

void TRecord::JournalLineAdded()
{
    if (JournalRestorePending)
        return;
    Journal.lineAdded(RecordLines);
    if (Journal.needsSync() && !JournalSyncTimer->isActive())
        JournalSyncTimer->start();
    ReportJournalFailure();
}

void TRecord::JournalLastLineExtended(QByteArrayView text)
{
    if (JournalRestorePending)
        return;
    Journal.lastLineExtended(RecordLines, text);
    if (Journal.needsSync() && !JournalSyncTimer->isActive())
        JournalSyncTimer->start();
    ReportJournalFailure();
}

void TRecord::JournalSyncTimerTimer()
{
    JournalSyncTimer->stop();
    Journal.sync();
    ReportJournalFailure();
}

void TRecord::DropJournal()
{
    JournalSyncTimer->stop();
    Journal.remove();
    if (!JournalRestorePending && !NextJournalPath.isNull())
        Journal.setPath(NextJournalPath);
}

void TRecord::SetJournalPath(const QString& path)
{
    NextJournalPath = path;
    // A journal offered for restoring stays where it is until the answer.
    if (!JournalRestorePending && !Journal.isOpen())
        Journal.setPath(path);
}

bool TRecord::ClaimJournal()
{
    // A journal that another running program holds is alive, not left over.
    JournalRestorePending = Journal.claim() && Journal.exists();
    return JournalRestorePending;
}

void TRecord::RestartJournal()
{
    Journal.begin(RecordLines);
    ReportJournalFailure();
}

void TRecord::RestartJournalFrom(TRecordJournal& left)
{
    JournalSyncTimer->stop();
    Journal.remove();
    Journal.adopt(left);
    RestartJournal();
}

void TRecord::ReportJournalFailure()
{
    if (Journal.takeResumed())
        emit journalResumed();
    if (const std::optional<QString> reason = Journal.takeFailure())
        emit journalFailed(*reason);
}
