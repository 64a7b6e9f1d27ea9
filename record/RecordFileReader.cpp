#include "record/RecordFileReader.h"

#include "core/Errors.h"
#include "core/LargePages.h"
#include "core/ParallelPieces.h"
#include "record/RecordPieces.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace {

std::string_view lineOf(const QByteArray& text, const std::vector<qsizetype>& starts, qsizetype index)
{
    const qsizetype begin = starts[size_t(index)];
    const qsizetype end = index + 1 < qsizetype(starts.size()) ? starts[size_t(index) + 1] : text.size();
    return std::string_view(text.constData() + begin, size_t(end - begin));
}

QString lineTooLongReason()
{
    return QStringLiteral("A line of it is longer than %1 bytes: it is not a record file.").arg(kMaxRecordLineLength);
}

// Calls visit with the lines of text from its start until it gives false: a few
// lines at the head of a file decide how all of it is read.
template <typename Visit>
void visitLines(const QByteArray& text, Visit visit)
{
    const char* const end = text.constData() + text.size();
    for (const char* at = text.constData(); at < end;) {
        const char* const lineEnd = LineEndFrom(at, end);
        if (!visit(std::string_view(at, size_t(lineEnd - at))))
            return;
        at = PastLineEnd(lineEnd, end);
    }
}

// Files that earlier versions of the program wrote on a system whose decimal
// point is U+066B, the Arabic decimal separator, hold it in their rows. It
// reads as the comma that is written in its place now. Most files hold no 0xD9
// byte at all, and memchr finds that out fast.
void readArabicDecimalSeparatorAsComma(QByteArray& text)
{
    if (std::memchr(text.constData(), 0xD9, size_t(text.size())))
        text.replace(QByteArrayView("\xD9\xAB"), QByteArrayView(","));
}

// Places the step starts and alarm changes of event lines on the record's time
// axis where the record clock placed the rows of their moment (TRecord::StampNow): from the
// start marker above them on, the clock went on from the record's last time,
// or started a new record in the marker's month when it had no row yet
// (TRecord::StartRecordClock). The clock is the reading end's, so lines
// appended later go on with it.
class TEventMarkReader {
public:
    TEventMarkReader(std::vector<TStepMark>& steps, std::vector<TAlarmMark>& alarms, const TFormatSettings& format,
                     TRecordReadEnd& clock)
        : steps_(steps), alarms_(alarms), format_(format), clock_(clock)
    {
    }

    void marker(std::string_view line, bool recordEmpty, TDateTime lastTime)
    {
        const std::optional<TDateTime> start = StartMarkerTime(line, format_);
        clock_.markerRunning = start.has_value();
        if (!start)
            return;
        clock_.markerStart = *start;
        clock_.markerBase = recordEmpty ? StartOfMonth(*start) : lastTime;
    }

    void event(std::string_view line)
    {
        if (!clock_.markerRunning)
            return;
        const std::optional<TEventLine> event = ParseEventLine(line, format_);
        if (!event)
            return;
        const TDateTime x = clock_.markerBase + (event->wallClock - clock_.markerStart);
        if (const std::optional<int> step = StepStartNumber(event->text))
            steps_.push_back({x, *step});
        else if (const std::optional<TAlarmMarkKind> alarm = AlarmMarkKind(event->text))
            alarms_.push_back({x, *alarm});
    }

private:
    std::vector<TStepMark>& steps_;
    std::vector<TAlarmMark>& alarms_;
    const TFormatSettings& format_;
    TRecordReadEnd& clock_;
};

// Reports the line reached, rising, ending at the last line.
class TProgress {
public:
    TProgress(const TRecordReadProgress& callback, qsizetype lineCount, bool enabled)
        : callback_(enabled && callback ? &callback : nullptr), count_(lineCount)
    {
    }

    void at(qsizetype line)
    {
        line = std::min(line, count_ - 1);
        if (callback_ && line > reported_) {
            reported_ = line;
            (*callback_)(line, count_);
        }
    }

private:
    const TRecordReadProgress* callback_;
    qsizetype count_;
    qsizetype reported_ = -1;
};

// A file of the previous version in the current layout: under a start marker,
// each row on day 1.
void putUnderStartMarker(TRecordFileContent& content, const TFormatSettings& format)
{
    static constexpr char kDayPrefix[] = "1; ";
    constexpr qsizetype prefixLength = sizeof kDayPrefix - 1;
    const qsizetype count = content.lineCount();
    const QByteArray marker = FormatStartMarker(*content.recStart, format).toUtf8();
    QByteArray table;
    table.reserve(marker.size() + content.lineBuffer.size() + count * prefixLength);
    std::vector<qsizetype> tableStarts;
    tableStarts.reserve(size_t(count) + 1);
    tableStarts.push_back(0);
    table.append(marker);
    for (qsizetype i = 0; i < count; ++i) {
        const std::string_view line = content.line(i);
        tableStarts.push_back(table.size());
        table.append(kDayPrefix, prefixLength);
        table.append(line.data(), qsizetype(line.size()));
    }
    content.lineBuffer = std::move(table);
    content.lineStarts = std::move(tableStarts);
}

// The size a long text is cut into pieces at; a text shorter than two pieces is
// read in one on the calling thread.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

// The text cut into pieces and counted, once it is UTF-8 that decodes and holds
// no Arabic decimal separator: the counting finds out whether it does, and the
// text is mended and counted again when it does not.
struct TCountedText {
    std::vector<TPiece> pieces;
    int threads = 1;
};

TCountedText countText(QByteArray& text, const TRecordParseTuning& tuning)
{
    TCountedText counted;
    qsizetype pieceBytes = tuning.pieceBytes > 0 ? tuning.pieceBytes : kPieceBytes;
    int threads = tuning.threads;
    if (tuning.pieceBytes <= 0 && text.size() < 2 * kPieceBytes) {
        pieceBytes = std::max<qsizetype>(text.size(), 1);
        threads = 1;
    }
    bool mended = false;
    bool arabicRead = false;
    for (;;) {
        counted.pieces = CutIntoPieces(text, pieceBytes);
        counted.threads = TParallelPieces::Workers(threads, qsizetype(counted.pieces.size()));
        char* const data = text.data();
        TParallelPieces::Options options;
        options.threads = counted.threads;
        TParallelPieces::Run<bool>(
            qsizetype(counted.pieces.size()),
            [&](qsizetype i) {
                CountPiece(counted.pieces[size_t(i)], data);
                return true;
            },
            [](qsizetype, bool) {}, options);
        const auto any = [&counted](bool TPiece::*flag) {
            return std::any_of(counted.pieces.begin(), counted.pieces.end(),
                               [flag](const TPiece& piece) { return piece.*flag; });
        };
        if (!mended && any(&TPiece::undecodable)) {
            // Bytes that do not decode become U+FFFD.
            text = QString::fromUtf8(text).toUtf8();
            mended = true;
        } else if (!arabicRead && any(&TPiece::arabicLeadByte)) {
            readArabicDecimalSeparatorAsComma(text);
            arabicRead = true;
        } else {
            if (any(&TPiece::tooLong))
                throw EAppError(lineTooLongReason());
            return counted;
        }
    }
}

// How the rows of a text are read, from the lines at its head.
TReadRules readRules(const QByteArray& text, const TFormatSettings& display, const TRecordParseTuning& tuning,
                     TRecordFileContent& content, qsizetype& leading)
{
    TReadRules rules;
    rules.format = &display;
    rules.separator = char(RecordDecimalSeparator(QString(display.DecimalSeparator)).unicode());
    // The file's decimal separator: the first line that is neither a start
    // marker nor an event line decides; "," when it holds no "." or when there
    // is no such line. An event line's numbers follow the file's separator, but
    // it may hold none.
    rules.fileSeparator = ',';
    visitLines(text, [&rules, &content](std::string_view line) {
        if (!TellsDecimalSeparator(line))
            return true;
        rules.fileSeparator = line.find('.') != std::string_view::npos ? '.' : ',';
        content.readEnd.fileSeparator = rules.fileSeparator;
        return false;
    });

    // The leading start markers, with the event lines among them, above the
    // first row; the last marker gives the record's start. Without a ">" in it
    // the file is of the previous version.
    leading = 0;
    if (std::memchr(text.constData(), '>', size_t(text.size()))) {
        std::optional<TDateTime> start;
        bool marker = false;
        visitLines(text, [&](std::string_view line) {
            if (line.starts_with('>')) {
                start = StartMarkerTime(line, display);
                marker = true;
            } else if (!line.starts_with('!')) {
                content.readEnd.leading = false;
                return false;
            }
            ++leading;
            return true;
        });
        content.readEnd.leadingMarker = marker;
        content.readEnd.leadingStart = start;
        if (marker && start) {
            content.recStart = *start;
            content.timeBase = StartOfMonth(*start);
            rules.readRows = true;
        }
    } else {
        content.readEnd.leading = text.isEmpty();
        content.previousVersion = true;
        content.recStart = Now();
        content.timeBase = StartOfMonth(*content.recStart);
        rules.readRows = true;
    }
    rules.previousVersion = content.previousVersion;
    rules.timeBase = content.timeBase.value_or(0);
    const char timeSeparator = AsciiSeparator(display.TimeSeparator, ':');
    rules.shortcut = tuning.rowShortcut && (timeSeparator == ':' || timeSeparator == '.');
    rules.plain = {!rules.previousVersion, timeSeparator, rules.separator};
    rules.keepRows = rules.shortcut && rules.readRows && !rules.previousVersion;
    content.rowFormat = {rules.timeBase, rules.separator, timeSeparator};
    content.readEnd.readRows = rules.readRows && !rules.previousVersion;
    content.readEnd.timeBase = rules.timeBase;
    return rules;
}

// The table's line starts, one for every line, with large pages: the pieces'
// readers fill them in.
void sizeForFilling(std::vector<qsizetype>& starts, qsizetype size)
{
    starts.reserve(size_t(size));
    PreferLargePages(starts.data(), starts.capacity() * sizeof(qsizetype));
    starts.resize(size_t(size));
}

// Room for size points, with large pages: the pieces' readers write the
// points, and a series is cut to the points it got before anything reads it.
QVector<double> roomForPoints(qsizetype size)
{
    QVector<double> room;
    if (size <= 0)
        return room;
    room.reserve(size);
    PreferLargePages(room.data(), size_t(size) * sizeof(double));
    room.resize(size);
    return room;
}

// The pieces' rows as the intake writes them, in line order, a stretch that
// runs on into the next piece joined with its rest there.
void joinRows(std::vector<TPiece>& pieces, std::vector<TRowRun>& rows)
{
    for (TPiece& piece : pieces) {
        for (const TRowRun& run : piece.rows) {
            bool follows = !rows.empty() && rows.back().firstLine + rows.back().lines == run.firstLine;
            for (size_t s = 0; s < kRecordSeriesCount && follows; ++s)
                follows = rows.back().firstPoint[s] + rows.back().lines == run.firstPoint[s];
            if (follows)
                rows.back().lines += run.lines;
            else
                rows.push_back(run);
        }
        piece.rows = {};
    }
}

// A last line without its line end was read as no row: its last value may be
// cut ("25.1" of "25.13"). Saved, it gets a line end, and the same line would
// then read as a row with that value. A ">" makes it a line that no reader
// takes for a row, as a recorder continuing the file marks it.
void markCutRow(TRecordFileContent& content, const TFormatSettings& display)
{
    const std::string_view last = content.line(content.lineCount() - 1);
    if (last.starts_with('!') || last.find('>') != std::string_view::npos)
        return;
    // What readLine takes for a row: a day and a time before a value.
    TFieldSplitter fields;
    if (fields.split(last, ';', kCurrentRowFields) < 3 || !ParseDayNumber(fields.field(0)) ||
        !ParseTimeOfDay(fields.field(1), display))
        return;
    content.lineBuffer.append('>');
}

// Reads the counted pieces of text into content with rules: its lines, its
// points and its rows as the intake writes them. Gives the text's lines count.
qsizetype readPieces(QByteArray& text, TCountedText& counted, const TReadRules& rules, qsizetype leading,
                     const TRecordReadProgress& progress, TRecordFileContent& content)
{
    std::vector<TPiece>& pieces = counted.pieces;
    const int threads = counted.threads;
    qsizetype lineCount = 0;
    qsizetype kept = 0;
    for (TPiece& piece : pieces) {
        piece.firstLine = lineCount;
        piece.keptAt = kept;
        // The leading lines give no points.
        piece.pointsAt = std::max<qsizetype>(0, lineCount - leading);
        lineCount += piece.lines;
        kept += piece.kept;
    }

    TReadTargets targets;
    targets.text = text.data();
    sizeForFilling(content.lineStarts, lineCount);
    targets.lineStarts = content.lineStarts.data();
    if (rules.readRows) {
        // The first touch of a long record's points is what costs: the six
        // columns are made on as many threads as the pieces are read on.
        std::array<QVector<double>*, 2 * kRecordSeriesCount> columns{};
        for (size_t s = 0; s < kRecordSeriesCount; ++s) {
            columns[2 * s] = &content.series[s].x;
            columns[2 * s + 1] = &content.series[s].y;
        }
        TParallelPieces::Options options;
        options.threads = threads;
        TParallelPieces::Run<QVector<double>>(
            qsizetype(columns.size()), [&](qsizetype) { return roomForPoints(lineCount - leading); },
            [&](qsizetype i, QVector<double>& room) { *columns[size_t(i)] = std::move(room); }, options);
        for (size_t s = 0; s < kRecordSeriesCount; ++s) {
            targets.x[s] = content.series[s].x.data();
            targets.y[s] = content.series[s].y.data();
        }
    }

    // Told while rows are read, as the bar of a long record moves.
    TProgress report(progress, lineCount, rules.readRows);
    std::atomic<qsizetype> linesRead{0};
    const TLinesRead tell = threads > 1 ? TLinesRead([&linesRead](qsizetype, qsizetype lines) { linesRead += lines; })
                                        : TLinesRead([&report](qsizetype line, qsizetype) { report.at(line); });
    // Each piece joins those before it in file order, on the calling thread,
    // while the pieces after it are read.
    std::array<qsizetype, kRecordSeriesCount> points{};
    TParallelPieces::Options options;
    options.threads = threads;
    options.waiting = [&] { report.at(linesRead); };
    TParallelPieces::Run<bool>(
        qsizetype(pieces.size()),
        [&](qsizetype i) {
            ReadPiece(pieces[size_t(i)], rules, targets, tell);
            return true;
        },
        [&](qsizetype i, bool) { JoinPiece(pieces[size_t(i)], targets, points); }, options);
    report.at(lineCount - 1);
    // Without the line ends' bytes, a few megabytes of a long record.
    text.truncate(kept);
    text.squeeze();
    for (size_t s = 0; s < kRecordSeriesCount; ++s) {
        content.series[s].x.resize(points[s]);
        content.series[s].y.resize(points[s]);
    }
    content.lineBuffer = std::move(text);
    joinRows(pieces, content.rowRuns);
    return lineCount;
}

// The step and alarm marks of the pieces' event lines, in file order: a
// marker's clock goes on from what every line above it gave, the lines read
// before these included (end).
void placeMarks(const std::vector<TPiece>& pieces, TRecordFileContent& content, const TFormatSettings& display,
                TRecordReadEnd& end)
{
    TEventMarkReader steps(content.stepMarks, content.alarmMarks, display, end);
    for (const TPiece& piece : pieces) {
        for (const TStepLine& step : piece.stepLines) {
            if (step.marker) {
                steps.marker(content.line(step.line), end.recordEmpty && step.recordEmpty,
                             std::max(end.lastTime, step.lastTime));
            } else {
                steps.event(content.line(step.line));
                if (!content.eventLanguage)
                    content.eventLanguage = EventLineLanguage(content.line(step.line));
            }
        }
        end.recordEmpty = end.recordEmpty && piece.recordEmpty;
        end.lastTime = std::max(end.lastTime, piece.lastTime);
    }
}

TRecordFileContent parseText(QByteArray text, const TFormatSettings& display, const TRecordReadProgress& progress,
                             const TRecordParseTuning& tuning)
{
    // Counted first: that places every piece's lines and points.
    TCountedText counted = countText(text, tuning);

    TRecordFileContent content;
    qsizetype leading = 0;
    const TReadRules rules = readRules(text, display, tuning, content, leading);
    const bool lastLineCut = !text.isEmpty() && text.back() != '\n' && text.back() != '\r';
    readPieces(text, counted, rules, leading, progress, content);
    if (rules.readRows && !content.previousVersion && lastLineCut)
        markCutRow(content, display);

    if (rules.readRows && !content.previousVersion)
        placeMarks(counted.pieces, content, display, content.readEnd);
    if (content.previousVersion)
        putUnderStartMarker(content, display);
    return content;
}

// Reads the text's leading lines on from end: while every line so far is a
// start marker or an event line, the last marker is the one the days count
// from. Gives whether it came among these lines.
bool readLeadingLines(const QByteArray& text, TRecordReadEnd& end, const TFormatSettings& display)
{
    bool marker = false;
    visitLines(text, [&](std::string_view line) {
        if (line.starts_with('>')) {
            end.leadingStart = StartMarkerTime(line, display);
            end.leadingMarker = true;
            marker = true;
        } else if (!line.starts_with('!')) {
            end.leading = false;
            return false;
        }
        return true;
    });
    return marker;
}

// The bytes as UTF-8 without a byte-order mark; whether they decode is left to
// the reader, which finds out as it counts them.
QByteArray withoutByteOrderMark(QByteArray bytes)
{
    const auto startsWith = [&bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < qsizetype(mark.size()))
            return false;
        return std::equal(mark.begin(), mark.end(), bytes.cbegin(),
                          [](unsigned char m, char b) { return m == static_cast<unsigned char>(b); });
    };
    const auto fromUtf16 = [&bytes](QStringConverter::Encoding encoding) {
        // The mark is dropped here; a second one right after it would be text.
        QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
        const QString text = decoder.decode(QByteArrayView(bytes).sliced(2));
        return text.toUtf8();
    };
    if (startsWith({0xEF, 0xBB, 0xBF}))
        bytes.remove(0, 3);
    else if (startsWith({0xFF, 0xFE}))
        return fromUtf16(QStringConverter::Utf16LE);
    else if (startsWith({0xFE, 0xFF}))
        return fromUtf16(QStringConverter::Utf16BE);
    return bytes;
}

QString fileMessage(const char* what, const QString& path, const QString& reason)
{
    return QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), QDir::toNativeSeparators(path), reason);
}

} // namespace

std::string_view TRecordFileContent::line(qsizetype index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    return lineOf(lineBuffer, lineStarts, index);
}

QByteArray DecodeRecordText(QByteArray bytes)
{
    QByteArray text = withoutByteOrderMark(std::move(bytes));
    // UTF-8, with or without its mark. Qt takes the system's 8-bit encoding to
    // be UTF-8 on Linux, so the bytes stay as they are unless some do not decode.
    if (QByteArrayView(text).isValidUtf8())
        return text;
    return QString::fromUtf8(text).toUtf8();
}

TRecordFileContent ParseRecordBytes(QByteArray bytes, const TFormatSettings& display,
                                    const TRecordReadProgress& progress)
{
    return ParseRecordBytes(std::move(bytes), display, progress, TRecordParseTuning());
}

TRecordFileContent ParseRecordBytes(QByteArray bytes, const TFormatSettings& display,
                                    const TRecordReadProgress& progress, const TRecordParseTuning& tuning)
{
    return parseText(withoutByteOrderMark(std::move(bytes)), display, progress, tuning);
}

TRecordFileContent ReadAppendedLines(QByteArray text, TRecordReadEnd& end, const TFormatSettings& display)
{
    TRecordParseTuning tuning;
    tuning.threads = 1;
    tuning.pieceBytes = std::max<qsizetype>(text.size(), 1);
    TCountedText counted = countText(text, tuning);

    TRecordFileContent content;
    if (!end.fileSeparator) {
        visitLines(text, [&end](std::string_view line) {
            if (!TellsDecimalSeparator(line))
                return true;
            end.fileSeparator = line.find('.') != std::string_view::npos ? '.' : ',';
            return false;
        });
    }
    if (end.leading && readLeadingLines(text, end, display)) {
        end.readRows = end.leadingMarker && end.leadingStart;
        if (end.readRows) {
            end.timeBase = StartOfMonth(*end.leadingStart);
            content.recStart = end.leadingStart;
            content.timeBase = end.timeBase;
        }
    }

    TReadRules rules;
    rules.format = &display;
    rules.separator = char(RecordDecimalSeparator(QString(display.DecimalSeparator)).unicode());
    rules.fileSeparator = end.fileSeparator.value_or(',');
    rules.readRows = end.readRows;
    rules.timeBase = end.timeBase;
    const char timeSeparator = AsciiSeparator(display.TimeSeparator, ':');
    rules.shortcut = timeSeparator == ':' || timeSeparator == '.';
    rules.plain = {true, timeSeparator, rules.separator};
    rules.keepRows = rules.shortcut && rules.readRows;
    content.rowFormat = {rules.timeBase, rules.separator, timeSeparator};

    readPieces(text, counted, rules, 0, {}, content);
    if (rules.readRows)
        placeMarks(counted.pieces, content, display, end);
    content.readEnd = end;
    return content;
}

namespace {

// The whole content of the file open in file, read in pieces, each looked at
// for a line that is too long at once, so a file that is one line of a
// gigabyte is refused after its first bytes.
QByteArray readWholeFile(QFile& file, const QString& path)
{
    constexpr qsizetype kPiece = qsizetype(4) << 20;
    // Room for the whole file at once: growing the buffer would copy it. A
    // file of more than a gigabyte is no record the program wrote, and it is
    // refused at its first line that is too long long before it is read.
    QByteArray bytes;
    bytes.reserve(std::min<qint64>(file.size(), qint64(1) << 30) + kPiece);
    PreferLargePages(bytes.data(), size_t(bytes.capacity()));
    qsizetype openLine = 0;
    for (;;) {
        const qsizetype before = bytes.size();
        bytes.resize(before + kPiece);
        const qint64 got = file.read(bytes.data() + before, kPiece);
        if (got < 0)
            throw EAppError(fileMessage("Cannot read file", path, file.errorString()));
        bytes.resize(before + qsizetype(got));
        if (got == 0)
            break;
        if (HoldsTooLongLine(bytes.constData() + before, size_t(got), openLine))
            throw EAppError(fileMessage("Cannot open file", path, lineTooLongReason()));
    }
    return bytes;
}

TRecordFileContent parseFileBytes(QByteArray bytes, const QString& path, const TFormatSettings& display,
                                  const TRecordReadProgress& progress)
{
    try {
        return ParseRecordBytes(std::move(bytes), display, progress);
    } catch (const EAppError& error) {
        // Decoding can lengthen a line (UTF-16 to UTF-8); the message names the file all the same.
        throw EAppError(fileMessage("Cannot open file", path, error.message()));
    }
}

} // namespace

qsizetype CompleteLinesEnd(QByteArrayView bytes)
{
    const char* const data = bytes.data();
    const size_t size = size_t(bytes.size());
    const auto* const lf = static_cast<const char*>(memrchr(data, '\n', size));
    qsizetype end = lf ? lf - data + 1 : 0;
    // A CR after the last LF ends a line only once a byte follows it: the LF
    // of a CR LF may not be written yet.
    const auto* const cr = static_cast<const char*>(memrchr(data + end, '\r', size - size_t(end)));
    if (cr && cr - data + 1 < bytes.size())
        end = cr - data + 1;
    return end;
}

TRecordFileContent ReadCompleteLines(QFile& file, const TFormatSettings& display, const TRecordReadProgress& progress,
                                     qint64& end)
{
    const QString path = file.fileName();
    QByteArray bytes = readWholeFile(file, path);
    end = CompleteLinesEnd(bytes);
    bytes.truncate(qsizetype(end));
    // Nothing written yet (a recorder's new file): the first lines to come
    // are its head.
    if (bytes.isEmpty() || bytes == QByteArrayView("\xEF\xBB\xBF"))
        return TRecordFileContent();
    return parseFileBytes(std::move(bytes), path, display, progress);
}

TRecordFileContent ReadRecordFile(const QString& path, const TFormatSettings& display,
                                  const TRecordReadProgress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(fileMessage("Cannot open file", path, file.errorString()));
    QByteArray bytes = readWholeFile(file, path);
    file.close();
    return parseFileBytes(std::move(bytes), path, display, progress);
}
