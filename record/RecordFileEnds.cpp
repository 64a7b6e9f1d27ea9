// What the head and the tail of a record file tell the recorder that goes on
// with it, read as the file's reader reads the whole file.

#include "record/RecordFileReader.h"

#include <string_view>

namespace {

// A line end is a CR, an LF or both, as the file's reader has it.
struct TLine {
    std::string_view text;
    bool ended = false;
};

template <typename Visit>
void VisitLines(std::string_view bytes, Visit visit)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = at;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const bool ended = end < bytes.size();
        if (!visit(TLine{bytes.substr(at, end - at), ended}))
            return;
        if (!ended)
            return;
        at = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TRecordHead ReadRecordHead(QByteArrayView head, bool final, const TFormatSettings& display)
{
    std::string_view bytes(head.data(), size_t(head.size()));
    if (StartsWith(bytes, "\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    TRecordHead result;
    if (bytes.empty()) {
        result.kind = final ? TRecordHead::Kind::Empty : TRecordHead::Kind::NeedMore;
        return result;
    }
    // UTF-16 text: the recorder's UTF-8 lines would not belong in it.
    if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
        result.kind = TRecordHead::Kind::NotARecord;
        return result;
    }
    // As the file's reader reads a record: its very first line is a start
    // marker (after an empty line it reads no row at all); the markers and
    // event lines above the first row give its start, the last marker
    // counting; the first line without ">" that is no event line gives the
    // decimal separator.
    bool first = true;
    bool leadingEnded = false;
    std::optional<TDateTime> start;
    bool notARecord = false;
    VisitLines(bytes, [&](const TLine& line) {
        // A line the bytes cut may read otherwise once it is whole.
        if (!line.ended && !final)
            return false;
        if (first) {
            first = false;
            if (!line.text.starts_with('>')) {
                notARecord = true;
                return false;
            }
        }
        if (!leadingEnded) {
            if (line.text.starts_with('>'))
                start = StartMarkerTime(line.text, display);
            else if (!line.text.starts_with('!'))
                leadingEnded = true;
        }
        if (!result.decimalSeparator && TellsDecimalSeparator(line.text))
            result.decimalSeparator = line.text.find('.') != std::string_view::npos ? '.' : ',';
        // Looked for in the bytes given only: a head is not read further for it.
        if (!result.eventLanguage)
            result.eventLanguage = EventLineLanguage(line.text);
        return !(leadingEnded && result.decimalSeparator && result.eventLanguage);
    });
    if (notARecord) {
        result.kind = TRecordHead::Kind::NotARecord;
    } else if (first || (!final && !(leadingEnded && result.decimalSeparator))) {
        result.kind = TRecordHead::Kind::NeedMore;
    } else if (!start) {
        // The reader counts no row of a file whose start it cannot read.
        result.kind = TRecordHead::Kind::NotARecord;
    } else {
        result.kind = TRecordHead::Kind::Record;
        result.origin = StartOfMonth(*start);
    }
    return result;
}

TRecordTail ReadRecordTail(QByteArrayView tail, bool atStart, TDateTime origin, const TFormatSettings& display)
{
    TRecordTail result;
    std::string_view bytes(tail.data(), size_t(tail.size()));
    if (!bytes.empty()) {
        const char last = bytes.back();
        if (last == '\r') {
            result.lineEnd = "\n";
        } else if (last != '\n') {
            // A line cut short: its last value may be cut too ("25.0" of
            // "25.03", "2" of "25.03"). A ">" makes it a line that no reader
            // takes for a row, before it is ended; it is no row here either.
            result.lineEnd = ">\r\n";
            const size_t end = bytes.find_last_of("\r\n");
            bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
        }
    }
    if (!atStart) {
        // The first line may be cut: from the first line end on.
        const size_t end = bytes.find_first_of("\r\n");
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end);
    }
    std::vector<std::string_view> lines;
    VisitLines(bytes, [&lines](const TLine& line) {
        lines.push_back(line.text);
        return true;
    });
    for (auto line = lines.rbegin(); line != lines.rend() && !result.eventLanguage; ++line)
        result.eventLanguage = EventLineLanguage(*line);
    TFieldSplitter fields;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->empty() || line->starts_with('!') || line->find('>') != std::string_view::npos)
            continue;
        // As the reader takes a row: a day, a time and at least one value field.
        if (fields.split(*line, ';', 2 + kSeriesCount) < 3)
            continue;
        const std::optional<int> day = ParseDayNumber(fields.field(0));
        const std::optional<double> time = ParseTimeOfDay(fields.field(1), display);
        if (!day || !time)
            continue;
        result.lastRowTime = origin + (*day - 1) + *time;
        break;
    }
    return result;
}
