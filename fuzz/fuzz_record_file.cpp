// Record files as the open action reads them: any bytes, in any encoding, read
// with a point and with a comma as the decimal separator. A file is either read
// into a consistent table and series, or refused with a message (EAppError);
// a file read in the current layout reads back the same once saved. The
// reading in pieces of lines gives what a reading line by line gives, the
// program's step marks included, and each step mark stands for a step's event
// line under a readable start marker.

#include "FuzzSupport.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "record/RecordFileReader.h"
#include "record/RecordLines.h"
#include "record/RecordPoints.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

namespace {

// Bitwise, so that NaN values compare equal to themselves.
bool sameValues(const QVector<double>& a, const QVector<double>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](double p, double q) { return std::bit_cast<uint64_t>(p) == std::bit_cast<uint64_t>(q); });
}

bool sameSeries(const TSeriesPoints& a, const TSeriesPoints& b)
{
    return sameValues(a.x, b.x) && sameValues(a.y, b.y);
}

void checkContent(const TRecordFileContent& content)
{
    const qsizetype lines = content.lineCount();
    qsizetype previous = 0;
    for (qsizetype start : content.lineStarts) {
        FUZZ_REQUIRE(start >= previous && start <= content.lineBuffer.size());
        previous = start;
    }
    for (const TSeriesPoints& series : content.series) {
        FUZZ_REQUIRE(series.x.size() == series.y.size());
        FUZZ_REQUIRE(series.x.size() <= lines);
    }
    FUZZ_REQUIRE(content.recStart.has_value() == content.timeBase.has_value());
    if (content.previousVersion) {
        // Converted: a start marker above every line of the file.
        FUZZ_REQUIRE(content.recStart.has_value());
        FUZZ_REQUIRE(lines >= 1 && content.line(0).starts_with('>'));
    }
}

TRecordFileContent parse(const QByteArray& bytes, const TFormatSettings& display)
{
    qsizetype lastLine = -1;
    TRecordFileContent content = ParseRecordBytes(bytes, display, [&lastLine](qsizetype line, qsizetype count) {
        FUZZ_REQUIRE(line > lastLine && line < count);
        lastLine = line;
    });
    checkContent(content);
    return content;
}

bool sameMarks(const std::vector<TStepMark>& a, const std::vector<TStepMark>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TStepMark& p, const TStepMark& q) {
        return p.step == q.step && std::bit_cast<uint64_t>(p.x) == std::bit_cast<uint64_t>(q.x);
    });
}

bool sameMarks(const std::vector<TAlarmMark>& a, const std::vector<TAlarmMark>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TAlarmMark& p, const TAlarmMark& q) {
        return p.kind == q.kind && std::bit_cast<uint64_t>(p.x) == std::bit_cast<uint64_t>(q.x);
    });
}

void requireSameContent(const TRecordFileContent& a, const TRecordFileContent& b)
{
    FUZZ_REQUIRE(a.lineBuffer == b.lineBuffer && a.lineStarts == b.lineStarts);
    for (size_t s = 0; s < a.series.size(); ++s)
        FUZZ_REQUIRE(sameSeries(a.series[s], b.series[s]));
    FUZZ_REQUIRE(a.previousVersion == b.previousVersion);
    FUZZ_REQUIRE(a.recStart == b.recStart && a.timeBase == b.timeBase);
    FUZZ_REQUIRE(sameMarks(a.stepMarks, b.stepMarks));
    FUZZ_REQUIRE(sameMarks(a.alarmMarks, b.alarmMarks));
}

// The step numbers of the event lines that start a step, and the alarm
// changes (as step -1 - kind), read line by line: each counts under a start
// marker whose time reads, none above the first marker or under one that does
// not read, none in a file without a readable marker at the top, and none on a
// last line without its line end (cut short).
std::vector<int> marksLineByLine(const TRecordFileContent& content, const TFormatSettings& display, bool lastLineCut)
{
    std::vector<int> steps;
    if (!content.recStart || content.previousVersion)
        return steps;
    bool running = false;
    const qsizetype whole = content.lineCount() - (lastLineCut ? 1 : 0);
    for (qsizetype i = 0; i < whole; ++i) {
        const std::string_view line = content.line(i);
        if (line.starts_with('>')) {
            // A marker's time: up to a ";", with "." or "," read as "/".
            std::string time(line.substr(0, line.find(';')));
            time[0] = ' ';
            std::replace(time.begin(), time.end(), '.', '/');
            std::replace(time.begin(), time.end(), ',', '/');
            running = ParseDateTime(time, display).has_value();
        } else if (running && line.starts_with('!')) {
            if (const std::optional<TEventLine> event = ParseEventLine(line, display)) {
                if (const std::optional<int> step = StepStartNumber(event->text))
                    steps.push_back(*step);
                else if (const std::optional<TAlarmMarkKind> alarm = AlarmMarkKind(event->text))
                    steps.push_back(-1 - int(*alarm));
            }
        }
    }
    return steps;
}

void readWith(const QByteArray& bytes, QChar decimalSeparator)
{
    TFormatSettings display = MakeDisplayFormat();
    display.DecimalSeparator = decimalSeparator;
    TRecordFileContent content;
    try {
        content = parse(bytes, display);
    } catch (const EAppError& refused) {
        FUZZ_REQUIRE(!refused.message().isEmpty());
        return;
    }

    // Every line its own piece, and the plain reading of every row in one go:
    // the same record, the same step marks.
    constexpr qsizetype kWhole = std::numeric_limits<qsizetype>::max();
    requireSameContent(content, ParseRecordBytes(bytes, display, {}, {1, 1, true}));
    requireSameContent(content, ParseRecordBytes(bytes, display, {}, {kWhole, 1, false}));
    // Steps and alarms in file order: the reader keeps each list in file order,
    // so the model's list split by sign gives them.
    std::vector<int> steps;
    std::vector<int> alarms;
    const bool lastLineCut = !bytes.isEmpty() && bytes.back() != '\n' && bytes.back() != '\r';
    for (int mark : marksLineByLine(content, display, lastLineCut))
        (mark > 0 ? steps : alarms).push_back(mark);
    std::vector<int> marked;
    for (const TStepMark& mark : content.stepMarks)
        marked.push_back(mark.step);
    FUZZ_REQUIRE(marked == steps);
    marked.clear();
    for (const TAlarmMark& mark : content.alarmMarks)
        marked.push_back(-1 - int(mark.kind));
    FUZZ_REQUIRE(marked == alarms);

    // Saving writes the table's lines; opening that file gives the same record.
    // (A table whose text starts with U+FEFF would lose it as a byte-order mark.)
    // Its rows kept as their points, the table shows every line as read.
    TVectorPoints points;
    for (size_t s = 0; s < content.series.size(); ++s)
        points.Assign(TSeries(s), content.series[s].x, content.series[s].y);
    TRecordLines table;
    table.assign(content.lineBuffer, content.lineStarts, content.rowRuns, content.rowFormat, points);
    FUZZ_REQUIRE(table.count() == content.lineCount());
    for (qsizetype i = 0; i < content.lineCount(); ++i)
        FUZZ_REQUIRE(QByteArrayView(table.lineUtf8(i)) == QByteArrayView(content.line(i)));
    if (content.previousVersion || table.isEmpty() || table.lineUtf8(0).startsWith("\xEF\xBB\xBF"))
        return;
    const TRecordFileContent reread = parse(table.joined("\r\n"), display);
    FUZZ_REQUIRE(!reread.previousVersion);
    FUZZ_REQUIRE(reread.lineCount() == content.lineCount());
    for (qsizetype i = 0; i < content.lineCount(); ++i)
        FUZZ_REQUIRE(reread.line(i) == content.line(i));
    for (size_t s = 0; s < content.series.size(); ++s)
        FUZZ_REQUIRE(sameSeries(reread.series[s], content.series[s]));
    FUZZ_REQUIRE(reread.recStart == content.recStart);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // One moment for every input: a file of the previous version starts its
    // record now, and a year of two digits is read near now.
    SetClockForTesting([] { return QDateTime(QDate(2026, 12, 13), QTime(10, 15)); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readWith(bytes, u'.');
    readWith(bytes, u',');
    return 0;
}
