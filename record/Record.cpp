// The record: intake of readings, the record clock, and its journal.

#include "record/Record.h"

#include "record/RecordFileReader.h"
#include "record/RecordPoints.h"
#include "record/RecordTime.h"

#include <QTimer>

TRecord::TRecord(TRecordPoints& points, const QString& journalPath, QObject* parent)
    : QObject(parent), displayFormat_(MakeDisplayFormat()), journal_(journalPath), points_(points)
{
    recStart_ = Now();
    timeBase_ = StartOfMonth(recStart_);
    // The readings of one poll cycle come within a few milliseconds; the
    // journal is synced once after them, well before the next cycle.
    journalSyncTimer_ = new QTimer(this);
    journalSyncTimer_->setObjectName(QStringLiteral("JournalSyncTimer"));
    journalSyncTimer_->setSingleShot(true);
    journalSyncTimer_->setInterval(100);
    connect(journalSyncTimer_, &QTimer::timeout, this, &TRecord::JournalSyncTimerTimer);
}

TRecord::~TRecord() = default;

void TRecord::TakeReading(TSeries series, double value)
{
    AddSample(StampNow(), value, series);
}

TDateTime TRecord::StampNow() const
{
    return timeBase_ + (Now() - recStart_);
}

void TRecord::AddSample(TDateTime x, double value, TSeries series)
{
    if (!recording_)
        return;
    const QString text = FormatFixed2(value, displayFormat_);
    points_.Append(series, x, value);
    if (series == TSeries::Internal || LastLineIsEvent()) {
        // After an event line the rest of a cycle starts a row of its own, its
        // value in its series' column: on the event line it would be lost.
        QString row = FormatRowTime(x, recordOrigin_, displayFormat_);
        for (int column = 0; column < SeriesIndex(series); ++column)
            row += QStringLiteral("; ");
        lines_.append(row + QStringLiteral("; ") + text);
        emit linesAppended();
        JournalLineAdded();
    } else if (!lines_.isEmpty()) {
        const QByteArray appended = (QStringLiteral("; ") + text).toUtf8();
        lines_.appendToLast(QByteArrayView(appended));
        emit linesAppended();
        JournalLastLineExtended(appended);
        if (series == TSeries::Power)
            KeepLastRowAsPoints();
    }
    modified_ = true;
    emit sampleAdded(series);
}

void TRecord::StartRecording()
{
    recording_ = true;
    // A journal that failed before gets another chance with the whole record.
    journal_.retry();
    StartRecordClock();
    AddStartMarker();
    emit recordingChanged(true);
}

void TRecord::StopRecording()
{
    recording_ = false;
    JournalSyncTimerTimer();
    emit recordingChanged(false);
}

void TRecord::StartRecordClock()
{
    recStart_ = Now();
    if (!IsEmpty()) {
        timeBase_ = LastTime();
        return;
    }
    timeBase_ = StartOfMonth(recStart_);
    recordOrigin_ = timeBase_;
    emit newRecordStarted();
}

void TRecord::AddStartMarker()
{
    // The clock's own start: a reader counts a new record's days from this
    // marker's month, as the intake does from recStart_'s.
    lines_.append(FormatStartMarker(recStart_, displayFormat_));
    if (!language_)
        language_ = ActiveTextLanguage();
    emit linesAppended();
    JournalLineAdded();
    emit startMarkerAdded();
}

void TRecord::AddEventLine(const QString& text)
{
    if (!recording_)
        return;
    const TDateTime now = Now();
    if (!language_)
        language_ = ActiveTextLanguage();
    lines_.append(FormatEventLine(now, text, displayFormat_));
    modified_ = true;
    emit linesAppended();
    JournalLineAdded();
    emit eventLineAdded(timeBase_ + (now - recStart_), text);
}

QString TRecord::EventText(const char* context, const char* source) const
{
    return TextIn(EventLanguage(), context, source);
}

TTextLanguage TRecord::EventLanguage() const
{
    return language_.value_or(ActiveTextLanguage());
}

void TRecord::KeepLastRowAsPoints()
{
    // A complete row of the last points is kept as them if they give its text
    // back: a season of rows would otherwise hold its text twice over.
    const std::optional<TRowFormat> format = RowFormatOf(recordOrigin_, displayFormat_);
    if (!format)
        return;
    std::array<qsizetype, kSeriesCount> last{};
    for (int s = 0; s < kSeriesCount; ++s)
        last[size_t(s)] = points_.Count(TSeries(s)) - 1;
    lines_.lastLineIsRow(last, *format, points_);
}

bool TRecord::LastLineIsEvent() const
{
    return lines_.lineUtf8(lines_.count() - 1).startsWith('!');
}

void TRecord::Clear()
{
    points_.Clear();
    lines_.clear();
    language_.reset();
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
        lines_.assign(std::move(content.lineBuffer), std::move(content.lineStarts), content.rowRuns,
                           content.rowFormat, points_);
    else
        lines_.assign(std::move(content.lineBuffer), std::move(content.lineStarts));
    if (content.recStart)
        recStart_ = *content.recStart;
    if (content.timeBase) {
        timeBase_ = *content.timeBase;
        recordOrigin_ = timeBase_;
    }
    language_ = content.eventLanguage;
    emit linesReset();
}

void TRecord::Replace(TRecordFileContent content, TReplaced state)
{
    TRecordMarks marks{std::move(content.stepMarks), std::move(content.alarmMarks)};
    Clear();
    StartRecordClock();
    Load(std::move(content));
    modified_ = state == TReplaced::Unsaved;
    if (state == TReplaced::AsSaved)
        DropJournal();
    emit replaced(marks);
}

void TRecord::AppendRead(TRecordFileContent content)
{
    if (content.timeBase) {
        // The start marker the file's days count from came only now.
        recStart_ = content.recStart.value_or(recStart_);
        timeBase_ = *content.timeBase;
        recordOrigin_ = timeBase_;
        emit newRecordStarted();
    }
    if (!language_)
        language_ = content.eventLanguage;
    std::array<qsizetype, kSeriesCount> before{};
    for (int s = 0; s < kSeriesCount; ++s) {
        before[size_t(s)] = points_.Count(TSeries(s));
        const TSeriesPoints& points = content.series[size_t(s)];
        for (qsizetype i = 0; i < points.x.size(); ++i)
            points_.Append(TSeries(s), points.x[i], points.y[i]);
    }
    // Rows as the intake writes them are kept as their points, as an opened file's are.
    auto run = content.rowRuns.cbegin();
    for (qsizetype i = 0; i < content.lineCount(); ++i) {
        const std::string_view line = content.line(i);
        lines_.append(QByteArrayView(line.data(), qsizetype(line.size())));
        while (run != content.rowRuns.cend() && run->firstLine + run->lines <= i)
            ++run;
        if (run != content.rowRuns.cend() && run->firstLine <= i) {
            std::array<qsizetype, kSeriesCount> point{};
            for (size_t s = 0; s < kSeriesCount; ++s)
                point[s] = before[s] + run->firstPoint[s] + (i - run->firstLine);
            lines_.lastLineIsRow(point, content.rowFormat, points_);
        }
    }
    if (content.lineCount() > 0)
        emit linesAppended();
    for (int s = 0; s < kSeriesCount; ++s)
        if (!content.series[size_t(s)].x.isEmpty())
            emit sampleAdded(TSeries(s));
    if (!content.stepMarks.empty() || !content.alarmMarks.empty())
        emit marksAppended({std::move(content.stepMarks), std::move(content.alarmMarks)});
}

void TRecord::MarkSaved()
{
    modified_ = false;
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
    if (journalRestorePending_)
        return;
    journal_.lineAdded(lines_);
    if (journal_.needsSync() && !journalSyncTimer_->isActive())
        journalSyncTimer_->start();
    ReportJournalFailure();
}

void TRecord::JournalLastLineExtended(QByteArrayView text)
{
    if (journalRestorePending_)
        return;
    journal_.lastLineExtended(lines_, text);
    if (journal_.needsSync() && !journalSyncTimer_->isActive())
        journalSyncTimer_->start();
    ReportJournalFailure();
}

void TRecord::JournalSyncTimerTimer()
{
    journalSyncTimer_->stop();
    journal_.sync();
    ReportJournalFailure();
}

void TRecord::DropJournal()
{
    journalSyncTimer_->stop();
    journal_.remove();
    if (!journalRestorePending_ && !NextJournalPath.isNull())
        journal_.setPath(NextJournalPath);
}

void TRecord::SetJournalPath(const QString& path)
{
    NextJournalPath = path;
    // A journal offered for restoring stays where it is until the answer.
    if (!journalRestorePending_ && !journal_.isOpen())
        journal_.setPath(path);
}

bool TRecord::ClaimJournal()
{
    // A journal that another running program holds is alive, not left over.
    journalRestorePending_ = journal_.claim() && journal_.exists();
    return journalRestorePending_;
}

void TRecord::RestartJournal()
{
    journal_.begin(lines_);
    ReportJournalFailure();
}

void TRecord::RestartJournalFrom(TRecordJournal& left)
{
    journalSyncTimer_->stop();
    journal_.remove();
    journal_.adopt(left);
    RestartJournal();
}

void TRecord::ReportJournalFailure()
{
    if (journal_.takeResumed())
        emit journalResumed();
    if (const std::optional<QString> reason = journal_.takeFailure())
        emit journalFailed(*reason);
}

bool TRecord::TakeJournalOffer()
{
    const bool pending = journalRestorePending_;
    journalRestorePending_ = false;
    return pending;
}

void TRecord::RetireJournal()
{
    journal_.retire();
}
