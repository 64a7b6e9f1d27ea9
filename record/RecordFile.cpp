#include "record/RecordFile.h"

#include "core/Errors.h"
#include "core/FileLocks.h"
#include "core/FileWriter.h"
#include "record/RecordLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/mman.h>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// How often the reader reports progress, in lines.
constexpr qsizetype kProgressStep = 4096;
// Day, time and one value per series.
constexpr int kCurrentRowFields = 2 + kRecordSeriesCount;
constexpr int kPreviousRowFields = 1 + kRecordSeriesCount;

bool isBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

// The record works on bytes; a separator outside ASCII is taken as ".", as
// ParseNumber does.
char asciiChar(QChar c, char fallback)
{
    return c.unicode() > 0 && c.unicode() < 0x80 ? char(c.unicode()) : fallback;
}

// Reads one to maxDigits decimal digits at p.
bool readDigits(std::string_view text, size_t& p, int maxDigits, int& value, int* count = nullptr)
{
    int digits = 0;
    value = 0;
    while (p < text.size() && digits < maxDigits && isDigit(text[p])) {
        value = value * 10 + (text[p] - '0');
        ++p;
        ++digits;
    }
    if (count)
        *count = digits;
    return digits > 0;
}

std::string_view lineOf(const QByteArray& text, const std::vector<qsizetype>& starts, qsizetype index)
{
    const qsizetype begin = starts[size_t(index)];
    const qsizetype end = index + 1 < qsizetype(starts.size()) ? starts[size_t(index) + 1] : text.size();
    return std::string_view(text.constData() + begin, size_t(end - begin));
}

// Finds the line ends (CR and LF) of a buffer in order. memchr finds them fast,
// and each is searched for once per occurrence, whichever of the two a file uses.
class TLineEndFinder {
public:
    TLineEndFinder(const char* begin, const char* end) : end_(end), lf_(find(begin, '\n')), cr_(find(begin, '\r')) {}
    // The first line end at or after from; end when there is none.
    const char* next(const char* from)
    {
        if (lf_ < from)
            lf_ = find(from, '\n');
        if (cr_ < from)
            cr_ = find(from, '\r');
        return std::min(lf_, cr_);
    }

private:
    const char* find(const char* from, char c) const
    {
        const auto* found = static_cast<const char*>(std::memchr(from, c, size_t(end_ - from)));
        return found ? found : end_;
    }

    const char* end_;
    const char* lf_;
    const char* cr_;
};

QString lineTooLongReason()
{
    return QStringLiteral("A line of it is longer than %1 bytes: it is not a record file.").arg(kMaxRecordLineLength);
}

// The last CR or LF of [from, from + size); nullptr when there is none. A CR
// is looked for only after the last LF: that is a line's length at most, unless
// the text has no LF.
const char* lastLineEnd(const char* from, size_t size)
{
    const auto* const lf = static_cast<const char*>(memrchr(from, '\n', size));
    const char* const after = lf ? lf + 1 : from;
    const auto* const cr = static_cast<const char*>(memrchr(after, '\r', size_t(from + size - after)));
    return cr ? cr : lf;
}

// Whether the bytes hold a line longer than the limit; openLine is the length of
// the line still open before them and becomes the length of the one open after.
// The open line must end within the bytes it has room for, and the last line end
// there leaves the fewest bytes to look at: a few looks per limit's length of
// text, not one per line.
bool holdsTooLongLine(const char* data, size_t size, qsizetype& openLine)
{
    const char* at = data;
    const char* const end = data + size;
    while (at < end) {
        const size_t room = size_t(kMaxRecordLineLength - openLine);
        const size_t window = std::min(room + 1, size_t(end - at));
        const char* const lineEnd = lastLineEnd(at, window);
        if (!lineEnd) {
            if (window > room)
                return true;
            openLine += qsizetype(window);
            return false;
        }
        openLine = 0;
        at = lineEnd + 1;
    }
    return false;
}

// Asks for large pages under a buffer of tens of megabytes about to be filled:
// the kernel then zeroes it in a few hundred steps instead of a step for every
// 4 KiB, which in a virtual machine is most of what filling it costs.
void preferLargePages(void* data, size_t size)
{
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Eight bytes at a time: a long record has millions of separators, and going
// byte by byte is what a file of tens of megabytes feels.
constexpr uint64_t repeated(char c)
{
    return 0x0101010101010101ULL * static_cast<unsigned char>(c);
}

// The high bit of each byte of word that equals the byte of pattern.
uint64_t equalBytes(uint64_t word, uint64_t pattern)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = word ^ pattern; // zero bytes where they are equal
    return ~(((x & low7) + low7) | x | low7);
}

// Replaces every from by to: the decimal separators of a long record are
// millions of bytes.
void replaceByte(char* data, size_t size, char from, char to)
{
    const uint64_t fromWord = repeated(from);
    const uint64_t toWord = repeated(to);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        const uint64_t matches = equalBytes(word, fromWord);
        if (matches == 0)
            continue;
        const uint64_t mask = (matches >> 7) * 0xFF;
        word = (word & ~mask) | (toWord & mask);
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) {
        if (data[i] == from)
            data[i] = to;
    }
}

// The CR and LF bytes of a stretch of text and the CR LF pairs among them: every
// one of them is a line end or part of one, and goes when the lines are cut.
struct TLineEndCount {
    qsizetype cr = 0;
    qsizetype lf = 0;
    qsizetype crlf = 0;
};

TLineEndCount countLineEnds(const char* data, size_t size)
{
    TLineEndCount count;
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    // Sixteen bytes at a time into byte counters, summed up before they could
    // wrap. A CR LF is counted at its CR, with the byte after it.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto sum = [](__m128i counters) {
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        return qsizetype(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    while (i + 17 <= size) {
        __m128i crs = _mm_setzero_si128();
        __m128i lfs = _mm_setzero_si128();
        __m128i pairs = _mm_setzero_si128();
        for (const size_t stop = std::min(size - 16, i + 16 * 255); i < stop; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            const __m128i isCr = _mm_cmpeq_epi8(bytes, cr);
            crs = _mm_sub_epi8(crs, isCr);
            lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(bytes, lf));
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
        }
        count.cr += sum(crs);
        count.lf += sum(lfs);
        count.crlf += sum(pairs);
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        count.cr += c == '\r' ? 1 : 0;
        count.lf += c == '\n' ? 1 : 0;
        count.crlf += c == '\r' && i + 1 < size && data[i + 1] == '\n' ? 1 : 0;
    }
    return count;
}

// The end of the line that starts at p: its CR or LF, or end.
const char* lineEndFrom(const char* p, const char* end)
{
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// Past the line end at p (both bytes of a CR LF); p when it is end.
const char* pastLineEnd(const char* p, const char* end)
{
    if (p == end)
        return p;
    return *p == '\r' && p + 1 < end && p[1] == '\n' ? p + 2 : p + 1;
}

// Calls visit with the lines of text from its start until it gives false: a few
// lines at the head of a file decide how all of it is read.
template <typename Visit>
void visitLines(const QByteArray& text, Visit visit)
{
    const char* const end = text.constData() + text.size();
    for (const char* at = text.constData(); at < end;) {
        const char* const lineEnd = lineEndFrom(at, end);
        if (!visit(std::string_view(at, size_t(lineEnd - at))))
            return;
        at = pastLineEnd(lineEnd, end);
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

// ParseNumber, with a shortcut for the usual "-12.34" or "-12,34": from_chars
// reads it the same way once the separator is a point.
double parseValue(std::string_view field, char separator)
{
    constexpr size_t kShort = 32;
    if (!field.empty() && field.size() <= kShort &&
        (isDigit(field.front()) || (field.front() == '-' && field.size() > 1 && isDigit(field[1])))) {
        char buffer[kShort];
        bool plain = true;
        for (size_t i = 0; i < field.size(); ++i) {
            const char c = field[i];
            if (c == separator) {
                buffer[i] = '.';
            } else if (c == '.') { // a point that is not the separator makes no number
                plain = false;
                break;
            } else {
                buffer[i] = c;
            }
        }
        double value = 0;
        if (plain) {
            const auto [end, error] = std::from_chars(buffer, buffer + field.size(), value);
            if (error == std::errc() && end == buffer + field.size())
                return value;
        }
    }
    return ParseNumber(field, separator);
}

// A time of day as the fraction of a day the record's x values count in.
double dayFraction(int hours, int minutes, int seconds)
{
    return (hours * 3600 + minutes * 60 + seconds) / kSecondsPerDay;
}

// The date and time of a start marker. The marker line may carry values after
// it (a reading that came before the first row of a recording is appended to
// the marker); they are no part of the time.
std::optional<TDateTime> markerTime(std::string_view marker, const TFormatSettings& format)
{
    std::string text(marker.substr(0, marker.find(';')));
    text[0] = ' ';
    std::replace(text.begin(), text.end(), '.', '/');
    std::replace(text.begin(), text.end(), ',', '/');
    return ParseDateTime(text, format);
}

// Places the step starts and alarm changes of event lines on the record's time
// axis where the record clock placed the rows of their moment (TRecord::StampNow): from the
// start marker above them on, the clock went on from the record's last time,
// or started a new record in the marker's month when it had no row yet
// (TRecord::StartRecordClock).
class TEventMarkReader {
public:
    TEventMarkReader(std::vector<TStepMark>& steps, std::vector<TAlarmMark>& alarms, const TFormatSettings& format)
        : steps_(steps), alarms_(alarms), format_(format)
    {
    }

    void marker(std::string_view line, bool recordEmpty, TDateTime lastTime)
    {
        const std::optional<TDateTime> start = markerTime(line, format_);
        running_ = start.has_value();
        if (!start)
            return;
        recStart_ = *start;
        timeBase_ = recordEmpty ? StartOfMonth(*start) : lastTime;
    }

    void event(std::string_view line)
    {
        if (!running_)
            return;
        const std::optional<TEventLine> event = ParseEventLine(line, format_);
        if (!event)
            return;
        const TDateTime x = timeBase_ + (event->wallClock - recStart_);
        if (const std::optional<int> step = StepStartNumber(event->text))
            steps_.push_back({x, *step});
        else if (const std::optional<TAlarmMarkKind> alarm = AlarmMarkKind(event->text))
            alarms_.push_back({x, *alarm});
    }

private:
    std::vector<TStepMark>& steps_;
    std::vector<TAlarmMark>& alarms_;
    const TFormatSettings& format_;
    bool running_ = false;
    TDateTime recStart_ = 0;
    TDateTime timeBase_ = 0;
};

// ---- Rows as the program writes them ----
//
// "1;00:00:02; 25.03; 24.87; 12.50", and "00:00:02; 25.03" in the previous
// version, read straight from their bytes. Anything else in a line, even what
// the plain reading would read alike (blanks before a ";", a sign, an exponent,
// a quote), leaves it to the plain reading, so both give the same points.

struct TPlainRow {
    int day = 1;
    double time = 0;
    int valueCount = 0;
    std::array<double, kRecordSeriesCount> values{};
    // The text is the row the intake writes for these values at this time
    // (AppendRowText), so the table need not keep it.
    bool asWritten = false;
};

// One to maxDigits digits at p, as the plain reading reads a day or a time.
bool plainDigits(const char*& p, const char* end, int maxDigits, int& value)
{
    const char* const first = p;
    value = 0;
    while (p < end && isDigit(*p) && p - first < maxDigits) {
        value = value * 10 + (*p - '0');
        ++p;
    }
    return p > first;
}

// "-12.34": an optional minus, digits, and a separator with digits after it;
// at most 15 digits, so the digits make an exact integer and one division by a
// power of ten rounds it as from_chars rounds the decimal number.
bool plainNumber(const char*& p, const char* end, char separator, double& value)
{
    static constexpr std::array<double, 16> kPowersOfTen{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int kMaxDigits = 15;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    const auto readDigits = [&] {
        const char* const first = p;
        while (p < end && isDigit(*p)) {
            if (++count > kMaxDigits)
                return false;
            digits = digits * 10 + uint64_t(*p - '0');
            ++p;
        }
        return p > first;
    };
    if (!readDigits())
        return false;
    if (p < end && *p == separator) {
        ++p;
        const int before = count;
        if (!readDigits())
            return false;
        decimals = count - before;
    }
    const double magnitude = double(digits) / kPowersOfTen[size_t(decimals)];
    value = negative ? -magnitude : magnitude;
    return true;
}

// Whether [first, last) is a value as FormatFixed2 writes it below a million:
// "-12.34", the integer part without leading zeros, two decimals, no "-0.00".
bool writtenAsFixed2(const char* first, const char* last, char separator)
{
    const bool negative = *first == '-';
    if (negative)
        ++first;
    const qsizetype length = last - first;
    if (length < 4 || length > 9 || last[-3] != separator || (first[0] == '0' && length > 4))
        return false;
    if (!negative)
        return true;
    return std::any_of(first, last, [](char c) { return c > '0' && c <= '9'; });
}

struct TPlainRowRules {
    bool withDay = true;     // the current version's rows start with their day
    char timeSeparator = ':';
    char decimalSeparator = '.';
};

// Reads the line at p as a row the program writes; gives its line end (a CR, an
// LF or end), or nullptr when the line is anything else. The line then holds no
// "!" at its start and no ">".
const char* readPlainRow(const char* p, const char* end, const TPlainRowRules& rules, TPlainRow& row)
{
    row.day = 1;
    bool asWritten = rules.withDay;
    if (rules.withDay) {
        const char* const day = p;
        if (!plainDigits(p, end, 9, row.day) || p == end || *p != ';')
            return nullptr;
        // Day 1 to 99999: a record time keeps its seconds exact up to there.
        asWritten = *day != '0' && p - day <= 5;
        ++p;
    }
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    const char* const time = p;
    if (!plainDigits(p, end, 2, hours) || p == end || *p != rules.timeSeparator)
        return nullptr;
    ++p;
    if (!plainDigits(p, end, 2, minutes))
        return nullptr;
    if (p < end && *p == rules.timeSeparator) {
        ++p;
        if (!plainDigits(p, end, 2, seconds))
            return nullptr;
    }
    if (hours > 23 || minutes > 59 || seconds > 59 || p == end || *p != ';')
        return nullptr;
    asWritten = asWritten && p - time == 8;
    row.time = dayFraction(hours, minutes, seconds);
    row.valueCount = 0;
    for (;;) {
        ++p; // the ";"
        const char* const blanks = p;
        while (p < end && *p == ' ')
            ++p;
        const char* const value = p;
        if (!plainNumber(p, end, rules.decimalSeparator, row.values[size_t(row.valueCount)]))
            return nullptr;
        asWritten = asWritten && value - blanks == 1 && writtenAsFixed2(value, p, rules.decimalSeparator);
        ++row.valueCount;
        if (p == end || *p == '\r' || *p == '\n') {
            row.asWritten = asWritten && row.valueCount == kRecordSeriesCount;
            return p;
        }
        if (*p != ';' || row.valueCount == kRecordSeriesCount)
            return nullptr;
    }
}

// ---- Reading a text in pieces ----
//
// A long text is cut into pieces of whole lines. Each piece is first counted
// (its lines, and its bytes once the line ends are gone), which places its lines
// in the table and its points in the series; then it is read: its line ends
// dropped, its lines moved together, its rows read into the series where its
// points go. What every line is read with (the file's decimal separator, the
// record's start) comes from the lines at the head of the text; only the step
// marks depend on all lines before them, so each piece notes what they need and
// they are placed in file order at the end.

// An event line or a start marker, with what the record clock had reached within
// its piece: the step marks are placed once every piece is read.
struct TStepLine {
    qsizetype line = 0;
    bool marker = false;
    bool recordEmpty = true; // no point of series 1 before it in its piece
    TDateTime lastTime = -std::numeric_limits<double>::infinity();
};

struct TPiece {
    // Its bytes in the text, whole lines with their line ends.
    qsizetype begin = 0;
    qsizetype end = 0;
    // Counted:
    qsizetype lines = 0;
    qsizetype kept = 0; // its bytes without line ends
    bool tooLong = false;
    bool undecodable = false;    // holds bytes that are not UTF-8
    bool arabicLeadByte = false; // holds the first byte of U+066B
    // Placed after the pieces before it:
    qsizetype firstLine = 0; // in the table
    qsizetype keptAt = 0;    // its first byte in the table's line buffer
    qsizetype pointsAt = 0;  // where its points are read to in every series
    // Read:
    std::array<qsizetype, kRecordSeriesCount> points{};
    bool recordEmpty = true;
    TDateTime lastTime = -std::numeric_limits<double>::infinity();
    std::vector<TStepLine> stepLines;
    // Its rows as the intake writes them; their points counted from the
    // piece's first until the piece is joined.
    std::vector<TRowRun> rows;
};

// Where the piece that starts at begin ends: past the first line end at or after
// begin + size - 1, so that a piece is at least one line, however long it is.
qsizetype pieceEnd(const QByteArray& text, qsizetype begin, qsizetype size)
{
    const qsizetype from = begin + size - 1;
    if (from >= text.size())
        return text.size();
    const char* const end = text.constData() + text.size();
    return pastLineEnd(lineEndFrom(text.constData() + from, end), end) - text.constData();
}

std::vector<TPiece> cutIntoPieces(const QByteArray& text, qsizetype size)
{
    std::vector<TPiece> pieces;
    pieces.reserve(size_t(text.size() / size) + 1);
    for (qsizetype begin = 0; begin < text.size();) {
        TPiece& piece = pieces.emplace_back();
        piece.begin = begin;
        piece.end = pieceEnd(text, begin, size);
        begin = piece.end;
    }
    return pieces;
}

void countPiece(TPiece& piece, const char* text)
{
    const char* const begin = text + piece.begin;
    const size_t size = size_t(piece.end - piece.begin);
    qsizetype openLine = 0;
    piece.tooLong = holdsTooLongLine(begin, size, openLine);
    const TLineEndCount ends = countLineEnds(begin, size);
    const char last = begin[size - 1];
    // A line end at the very end starts no other line.
    piece.lines = ends.cr + ends.lf - ends.crlf + (last == '\r' || last == '\n' ? 0 : 1);
    piece.kept = qsizetype(size) - ends.cr - ends.lf;
    // A piece ends at a line end, which no UTF-8 sequence holds.
    piece.undecodable = !QByteArrayView(begin, qsizetype(size)).isValidUtf8();
    piece.arabicLeadByte = std::memchr(begin, 0xD9, size) != nullptr;
}

// How every line of a text is read.
struct TReadRules {
    // Rows are read for points; without a readable start marker the lines are
    // only cut.
    bool readRows = false;
    bool previousVersion = false;
    TDateTime timeBase = 0;
    const TFormatSettings* format = nullptr;
    char separator = '.';     // the display's decimal separator, which the lines hold
    char fileSeparator = '.'; // the file's, replaced by the display's
    bool shortcut = false;    // rows the program writes read straight from their bytes
    bool keepRows = false;    // rows as the intake writes them noted for the table to keep as points
    TPlainRowRules plain;
};

// Where the pieces write: the table's line starts and the series' points.
struct TReadTargets {
    char* text = nullptr;
    qsizetype* lineStarts = nullptr;
    std::array<double*, kRecordSeriesCount> x{};
    std::array<double*, kRecordSeriesCount> y{};
};

// Told the index of the line reached and the lines read since it was last told,
// every kProgressStep lines and at the end of a piece.
using TLinesRead = std::function<void(qsizetype line, qsizetype lines)>;

// Reads one piece: drops its line ends and moves its lines together, in place,
// noting where each starts in the table, and reads its rows into the series.
class TPieceReader {
public:
    TPieceReader(TPiece& piece, const TReadRules& rules, const TReadTargets& targets)
        : piece_(piece), rules_(rules), targets_(targets)
    {
        for (size_t s = 0; s < kRecordSeriesCount; ++s) {
            x_[s] = targets.x[s] ? targets.x[s] + piece.pointsAt : nullptr;
            y_[s] = targets.y[s] ? targets.y[s] + piece.pointsAt : nullptr;
        }
    }

    void read(const TLinesRead& linesRead)
    {
        char* const begin = targets_.text + piece_.begin;
        const char* const end = targets_.text + piece_.end;
        if (rules_.fileSeparator != rules_.separator)
            replaceByte(begin, size_t(end - begin), rules_.fileSeparator, rules_.separator);
        const bool shortcut = rules_.readRows && rules_.shortcut;
        // Only for the lines the shortcut does not read.
        std::optional<TLineEndFinder> lineEnds;
        qsizetype* starts = targets_.lineStarts + piece_.firstLine;
        qsizetype line = piece_.firstLine;
        qsizetype told = line;
        char* write = begin;
        TPlainRow row;
        for (const char* read = begin; read < end;) {
            const char* lineEnd = shortcut ? readPlainRow(read, end, rules_.plain, row) : nullptr;
            const bool plain = lineEnd != nullptr;
            if (!plain) {
                if (!lineEnds)
                    lineEnds.emplace(read, end);
                lineEnd = lineEnds->next(read);
            }
            const size_t length = size_t(lineEnd - read);
            if (write != read)
                std::memmove(write, read, length);
            *starts++ = piece_.keptAt + (write - begin);
            // A last line without its line end may be a row a recorder is
            // still writing, or one a crash cut short: kept as text, read as
            // an unreadable row. (Only the text's last piece ends without one.)
            const bool cutShort = lineEnd == end && !rules_.previousVersion;
            if (plain && !cutShort)
                addRow(row, line);
            else if (rules_.readRows && !cutShort)
                readLine(std::string_view(write, length), line);
            write += length;
            read = pastLineEnd(lineEnd, end);
            if (++line % kProgressStep == 0) {
                linesRead(line, line - told);
                told = line;
            }
        }
        linesRead(line - 1, line - told);
    }

private:
    void add(size_t series, double x, double y)
    {
        qsizetype& count = piece_.points[series];
        x_[series][count] = x;
        y_[series][count] = y;
        ++count;
    }

    void addRow(const TPlainRow& row, qsizetype line)
    {
        if (row.asWritten && rules_.keepRows)
            noteRow(line);
        const double x = rules_.timeBase + (row.day - 1) + row.time;
        for (int k = 0; k < row.valueCount; ++k)
            add(size_t(k), x, row.values[size_t(k)]);
        piece_.recordEmpty = false;
        piece_.lastTime = std::max(piece_.lastTime, x);
    }

    // Before its points are added.
    void noteRow(qsizetype line)
    {
        std::vector<TRowRun>& rows = piece_.rows;
        if (!rows.empty() && rows.back().firstLine + rows.back().lines == line)
            ++rows.back().lines;
        else
            rows.push_back({line, 1, piece_.points});
    }

    void readLine(std::string_view line, qsizetype index)
    {
        if (rules_.previousVersion) {
            readPreviousRow(line);
            return;
        }
        if (line.starts_with('!')) {
            piece_.stepLines.push_back({index, false, piece_.recordEmpty, piece_.lastTime});
            return;
        }
        // Later markers only separate recordings.
        if (line.find('>') != std::string_view::npos) {
            if (line.starts_with('>'))
                piece_.stepLines.push_back({index, true, piece_.recordEmpty, piece_.lastTime});
            return;
        }
        const int found = fields_.split(line, ';', kCurrentRowFields);
        if (found < 3)
            return;
        const std::optional<int> day = ParseDayNumber(fields_.field(0));
        const std::optional<double> time = ParseTimeOfDay(fields_.field(1), *rules_.format);
        if (!day || !time)
            return;
        const double x = rules_.timeBase + (*day - 1) + *time;
        for (int k = 2; k < found; ++k) {
            // An empty value before others: that series' reading went to the
            // row above, before an event line came between (TRecord::AddSample).
            if (fields_.field(k).empty() && k + 1 < found)
                continue;
            add(size_t(k - 2), x, parseValue(fields_.field(k), rules_.separator));
            piece_.recordEmpty = piece_.recordEmpty && k != 2;
            piece_.lastTime = std::max(piece_.lastTime, x);
        }
    }

    // Rows of a time of day and values, all within one day.
    void readPreviousRow(std::string_view line)
    {
        const int found = fields_.split(line, ';', kPreviousRowFields);
        if (found < 2)
            return;
        const std::optional<double> time = ParseTimeOfDay(fields_.field(0), *rules_.format);
        if (!time)
            return;
        const double x = rules_.timeBase + *time;
        for (int k = 1; k < found; ++k)
            add(size_t(k - 1), x, parseValue(fields_.field(k), rules_.separator));
    }

    TPiece& piece_;
    const TReadRules& rules_;
    const TReadTargets& targets_;
    std::array<double*, kRecordSeriesCount> x_{};
    std::array<double*, kRecordSeriesCount> y_{};
    TFieldSplitter fields_;
};

// Moves the lines and points of each piece behind those of the pieces before it,
// in file order, as soon as those are in place. A piece moves only into room its
// own bytes or those before it had, so no piece still being read is touched; one
// thread moves at a time, and the others read on instead of waiting for it.
class TPieceJoin {
public:
    TPieceJoin(std::vector<TPiece>& pieces, const TReadTargets& targets)
        : pieces_(pieces), targets_(targets), read_(pieces.size(), false)
    {
    }

    void pieceRead(size_t index)
    {
        {
            const std::lock_guard lock(mutex_);
            read_[index] = true;
            if (moving_)
                return; // the moving thread takes it on
            moving_ = true;
        }
        for (;;) {
            size_t next = 0;
            {
                const std::lock_guard lock(mutex_);
                if (next_ == pieces_.size() || !read_[next_]) {
                    moving_ = false;
                    return;
                }
                next = next_++;
            }
            move(pieces_[next]);
        }
    }

    // The points every series holds once all pieces are joined.
    const std::array<qsizetype, kRecordSeriesCount>& points() const { return points_; }

private:
    void move(TPiece& piece)
    {
        for (TRowRun& rows : piece.rows)
            for (size_t s = 0; s < kRecordSeriesCount; ++s)
                rows.firstPoint[s] += points_[s];
        if (piece.keptAt != piece.begin)
            std::memmove(targets_.text + piece.keptAt, targets_.text + piece.begin, size_t(piece.kept));
        for (size_t s = 0; s < kRecordSeriesCount; ++s) {
            const qsizetype count = piece.points[s];
            if (count > 0 && points_[s] != piece.pointsAt) {
                std::memmove(targets_.x[s] + points_[s], targets_.x[s] + piece.pointsAt, size_t(count) * sizeof(double));
                std::memmove(targets_.y[s] + points_[s], targets_.y[s] + piece.pointsAt, size_t(count) * sizeof(double));
            }
            points_[s] += count;
        }
    }

    std::vector<TPiece>& pieces_;
    const TReadTargets& targets_;
    std::mutex mutex_;
    std::vector<bool> read_;
    size_t next_ = 0;
    bool moving_ = false;
    // Moved so far; only the moving thread changes them.
    std::array<qsizetype, kRecordSeriesCount> points_{};
};

// Calls read(i) for every piece index i below count: on threads of their own
// while the calling thread calls waiting() every few hundredths of a second, or
// all on the calling thread when threads is 1. An exception of read or of
// waiting is raised here once every thread has stopped.
void readPieces(size_t count, int threads, const std::function<void(size_t)>& read,
                const std::function<void()>& waiting)
{
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i)
            read(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable stopped;
    int running = 0;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr error) {
        const std::lock_guard lock(mutex);
        if (!failure)
            failure = error;
        stop = true;
    };
    {
        std::vector<std::jthread> pool;
        pool.reserve(size_t(threads));
        for (int t = 0; t < threads && !stop; ++t) {
            {
                const std::lock_guard lock(mutex);
                ++running;
            }
            try {
                pool.emplace_back([&] {
                    try {
                        for (size_t i = next++; i < count && !stop; i = next++)
                            read(i);
                    } catch (...) {
                        fail(std::current_exception());
                    }
                    const std::lock_guard lock(mutex);
                    --running;
                    stopped.notify_all();
                });
            } catch (...) {
                fail(std::current_exception());
                const std::lock_guard lock(mutex);
                --running;
            }
        }
        std::unique_lock lock(mutex);
        while (!stopped.wait_for(lock, std::chrono::milliseconds(30), [&] { return running == 0; })) {
            lock.unlock();
            try {
                if (!stop)
                    waiting();
            } catch (...) {
                fail(std::current_exception());
            }
            lock.lock();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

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
    int threads = tuning.threads > 0 ? tuning.threads : QThread::idealThreadCount();
    if (tuning.pieceBytes <= 0 && text.size() < 2 * kPieceBytes) {
        pieceBytes = std::max<qsizetype>(text.size(), 1);
        threads = 1;
    }
    bool mended = false;
    bool arabicRead = false;
    for (;;) {
        counted.pieces = cutIntoPieces(text, pieceBytes);
        counted.threads = int(std::min<size_t>(size_t(std::max(threads, 1)), counted.pieces.size()));
        char* const data = text.data();
        readPieces(
            counted.pieces.size(), counted.threads, [&](size_t i) { countPiece(counted.pieces[i], data); }, [] {});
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
    visitLines(text, [&rules](std::string_view line) {
        if (!TellsDecimalSeparator(line))
            return true;
        rules.fileSeparator = line.find('.') != std::string_view::npos ? '.' : ',';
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
                start = markerTime(line, display);
                marker = true;
            } else if (!line.starts_with('!')) {
                return false;
            }
            ++leading;
            return true;
        });
        if (marker && start) {
            content.recStart = *start;
            content.timeBase = StartOfMonth(*start);
            rules.readRows = true;
        }
    } else {
        content.previousVersion = true;
        content.recStart = Now();
        content.timeBase = StartOfMonth(*content.recStart);
        rules.readRows = true;
    }
    rules.previousVersion = content.previousVersion;
    rules.timeBase = content.timeBase.value_or(0);
    const char timeSeparator = asciiChar(display.TimeSeparator, ':');
    rules.shortcut = tuning.rowShortcut && (timeSeparator == ':' || timeSeparator == '.');
    rules.plain = {!rules.previousVersion, timeSeparator, rules.separator};
    rules.keepRows = rules.shortcut && rules.readRows && !rules.previousVersion;
    content.rowFormat = {rules.timeBase, rules.separator, timeSeparator};
    return rules;
}

// The table's line starts, one for every line, with large pages: the pieces'
// readers fill them in.
void sizeForFilling(std::vector<qsizetype>& starts, qsizetype size)
{
    starts.reserve(size_t(size));
    preferLargePages(starts.data(), starts.capacity() * sizeof(qsizetype));
    starts.resize(size_t(size));
}

// Room for size points, with large pages and left unwritten: the pieces' readers
// write the points, and a series is cut to the points it got before anything
// reads it. Filled with zeros first, a long record's series would be touched
// twice, and the first touch of memory is what costs. (QList grows only by
// filling before Qt 6.8, so the room is made as QList makes it.)
QVector<double> roomForPoints(qsizetype size)
{
    if (size <= 0)
        return {};
    QArrayDataPointer<double> room(QTypedArrayData<double>::allocate(size), size);
    if (!room.data())
        throw std::bad_alloc();
    preferLargePages(room.data(), size_t(size) * sizeof(double));
    return QVector<double>(std::move(room));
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

TRecordFileContent parseText(QByteArray text, const TFormatSettings& display, const TRecordReadProgress& progress,
                             const TRecordParseTuning& tuning)
{
    // Counted first: that places every piece's lines and points.
    TCountedText counted = countText(text, tuning);
    std::vector<TPiece>& pieces = counted.pieces;
    const int threads = counted.threads;

    TRecordFileContent content;
    qsizetype leading = 0;
    const TReadRules rules = readRules(text, display, tuning, content, leading);
    const bool lastLineCut = !text.isEmpty() && text.back() != '\n' && text.back() != '\r';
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
        for (size_t s = 0; s < kRecordSeriesCount; ++s) {
            content.series[s].x = roomForPoints(lineCount - leading);
            content.series[s].y = roomForPoints(lineCount - leading);
            targets.x[s] = content.series[s].x.data();
            targets.y[s] = content.series[s].y.data();
        }
    }

    // Told while rows are read, as the bar of a long record moves.
    TProgress report(progress, lineCount, rules.readRows);
    std::atomic<qsizetype> linesRead{0};
    const TLinesRead tell = threads > 1 ? TLinesRead([&linesRead](qsizetype, qsizetype lines) { linesRead += lines; })
                                        : TLinesRead([&report](qsizetype line, qsizetype) { report.at(line); });
    TPieceJoin join(pieces, targets);
    readPieces(
        pieces.size(), threads,
        [&](size_t i) {
            TPieceReader(pieces[i], rules, targets).read(tell);
            join.pieceRead(i);
        },
        [&] { report.at(linesRead); });
    report.at(lineCount - 1);
    // Without the line ends' bytes, a few megabytes of a long record.
    text.truncate(kept);
    text.squeeze();
    for (size_t s = 0; s < kRecordSeriesCount; ++s) {
        content.series[s].x.resize(join.points()[s]);
        content.series[s].y.resize(join.points()[s]);
    }
    content.lineBuffer = std::move(text);
    joinRows(pieces, content.rowRuns);
    if (rules.readRows && !content.previousVersion && lastLineCut)
        markCutRow(content, display);

    if (rules.readRows && !content.previousVersion) {
        // The step and alarm marks, in file order: a marker's clock goes on from
        // what every line above it gave.
        TEventMarkReader steps(content.stepMarks, content.alarmMarks, display);
        bool recordEmpty = true;
        TDateTime lastTime = -std::numeric_limits<double>::infinity();
        for (const TPiece& piece : pieces) {
            for (const TStepLine& step : piece.stepLines) {
                if (step.marker) {
                    steps.marker(content.line(step.line), recordEmpty && step.recordEmpty,
                                 std::max(lastTime, step.lastTime));
                } else {
                    steps.event(content.line(step.line));
                    if (!content.eventLanguage)
                        content.eventLanguage = EventLineLanguage(content.line(step.line));
                }
            }
            recordEmpty = recordEmpty && piece.recordEmpty;
            lastTime = std::max(lastTime, piece.lastTime);
        }
    }
    if (content.previousVersion)
        putUnderStartMarker(content, display);
    return content;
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

TRecordFileContent ReadRecordFile(const QString& path, const TFormatSettings& display,
                                  const TRecordReadProgress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(fileMessage("Cannot open file", path, file.errorString()));
    // Read in pieces, each looked at for a line that is too long at once, so a
    // file that is one line of a gigabyte is refused after its first bytes.
    constexpr qsizetype kPiece = qsizetype(4) << 20;
    // Room for the whole file at once: growing the buffer would copy it. A
    // file of more than a gigabyte is no record the program wrote, and it is
    // refused at its first line that is too long long before it is read.
    QByteArray bytes;
    bytes.reserve(std::min<qint64>(file.size(), qint64(1) << 30) + kPiece);
    preferLargePages(bytes.data(), size_t(bytes.capacity()));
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
        if (holdsTooLongLine(bytes.constData() + before, size_t(got), openLine))
            throw EAppError(fileMessage("Cannot open file", path, lineTooLongReason()));
    }
    file.close();
    try {
        return ParseRecordBytes(std::move(bytes), display, progress);
    } catch (const EAppError& error) {
        // Decoding can lengthen a line (UTF-16 to UTF-8); the message names the file all the same.
        throw EAppError(fileMessage("Cannot open file", path, error.message()));
    }
}

namespace {

// The name a running process goes by, for a message; empty when it cannot be
// looked at.
QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(comm.readLine(64)).trimmed();
}

// A recorder holds flock() on the file it appends to for as long as it
// records. A file renamed over it would leave the recorder writing into one
// nobody sees: such a file is not replaced.
void refuseAFileAnotherHolds(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return;
    const std::optional<TFileIdentity> file = FileIdentityOf(target);
    if (!file)
        return;
    const std::optional<qint64> holder = FlockHolder(*file, QCoreApplication::applicationPid());
    if (!holder)
        return;
    QString name = processName(*holder);
    if (name.isEmpty())
        name = QCoreApplication::translate("RecordFile", "another program");
    throw EAppError(QCoreApplication::translate("RecordFile",
                                                "The file %1 is held by %2 (process %3), which writes to it: it is "
                                                "not replaced. Save the record under another name.")
                        .arg(QDir::toNativeSeparators(path), name)
                        .arg(*holder));
}

} // namespace

void WriteRecordFile(const QString& path, const TRecordLines& lines)
{
    refuseAFileAnotherHolds(path);
    TFileWriter file(path); // raises "Cannot create file "…". <the system's reason>"
    // The lines are UTF-8, which is also the system's 8-bit encoding here.
    // Written in blocks: the whole text of a long record would double its memory.
    lines.forEachBlock(
        [](QByteArray& block, QByteArrayView line) {
            block.append(line);
            block.append("\r\n", 2);
        },
        [&](const QByteArray& block) { file.write(block); });
    file.commit();
}

void CheckRecordFileWritable(const QString& path)
{
    // The save's own first steps, undone: nothing is written, the file stays.
    refuseAFileAnotherHolds(path);
    TFileWriter file(path);
    file.discard();
}

bool TellsDecimalSeparator(std::string_view line)
{
    if (line.starts_with('!') || line.starts_with('>'))
        return false;
    const size_t marker = line.find('>');
    return marker == std::string_view::npos || marker + 1 == line.size();
}

std::optional<double> ParseTimeOfDay(std::string_view text, const TFormatSettings& format)
{
    text = trimBlanks(text);
    const char separator = asciiChar(format.TimeSeparator, ':');
    size_t p = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (!readDigits(text, p, 2, hours) || p >= text.size() || text[p] != separator)
        return std::nullopt;
    ++p;
    if (!readDigits(text, p, 2, minutes))
        return std::nullopt;
    if (p < text.size()) {
        if (text[p] != separator)
            return std::nullopt;
        ++p;
        if (!readDigits(text, p, 2, seconds))
            return std::nullopt;
    }
    if (p != text.size() || hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    return dayFraction(hours, minutes, seconds);
}

std::optional<TDateTime> ParseDateTime(std::string_view text, const TFormatSettings& format)
{
    text = trimBlanks(text);
    // The order of day, month and year comes from the short date pattern.
    const QString pattern = format.ShortDateFormat.toLower();
    std::array<std::pair<qsizetype, char>, 3> order{
        {{pattern.indexOf(u'd'), 'd'}, {pattern.indexOf(u'm'), 'm'}, {pattern.indexOf(u'y'), 'y'}}};
    if (std::any_of(order.begin(), order.end(), [](const auto& part) { return part.first < 0; }))
        order = {{{0, 'd'}, {1, 'm'}, {2, 'y'}}};
    std::sort(order.begin(), order.end());

    const char separator = asciiChar(format.DateSeparator, '/');
    size_t p = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    int yearDigits = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const char part = order[i].second;
        int value = 0;
        int digits = 0;
        if (!readDigits(text, p, part == 'y' ? 4 : 2, value, &digits))
            return std::nullopt;
        (part == 'd' ? day : part == 'm' ? month : year) = value;
        if (part == 'y')
            yearDigits = digits;
        if (i + 1 < order.size()) {
            if (p >= text.size() || text[p] != separator)
                return std::nullopt;
            ++p;
        }
    }
    if (yearDigits <= 2) {
        // A short year lies within the 50 years before and after now.
        const int centuryBase = DateTimeToQt(Now()).date().year() - 50;
        year += centuryBase / 100 * 100;
        if (year < centuryBase)
            year += 100;
    }
    double time = 0;
    if (p < text.size()) {
        if (!isBlank(text[p]))
            return std::nullopt;
        const std::optional<double> clock = ParseTimeOfDay(text.substr(p), format);
        if (!clock)
            return std::nullopt;
        time = *clock;
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return DateTimeFromQt(QDateTime(date, QTime(0, 0), Qt::UTC)) + time;
}

std::optional<int> ParseDayNumber(std::string_view text)
{
    size_t p = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        ++p;
    }
    int value = 0;
    if (!readDigits(text, p, 9, value) || p != text.size())
        return std::nullopt;
    return negative ? -value : value;
}

int TFieldSplitter::split(std::string_view text, char delimiter, int maxFields)
{
    maxFields = std::clamp(maxFields, 0, kMaxFields);
    const size_t n = text.size();
    size_t p = 0;
    int count = 0;
    while (p < n && isBlank(text[p]))
        ++p;
    while (p < n && text[p] != '\0' && count < maxFields) {
        if (text[p] == '"') {
            // Runs to the closing quote (or the end); two quotes stand for one.
            const size_t begin = ++p;
            size_t end = n;
            bool doubled = false;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        doubled = true;
                        p += 2;
                        continue;
                    }
                    end = p++;
                    break;
                }
                ++p;
            }
            if (!doubled) {
                fields_[size_t(count)] = text.substr(begin, end - begin);
            } else {
                std::string& own = unquoted_[size_t(count)];
                own.clear();
                for (size_t i = begin; i < end; ++i) {
                    own += text[i];
                    if (text[i] == '"')
                        ++i;
                }
                fields_[size_t(count)] = own;
            }
        } else {
            const size_t begin = p;
            while (p < n && static_cast<unsigned char>(text[p]) > 32 && text[p] != delimiter)
                ++p;
            fields_[size_t(count)] = text.substr(begin, p - begin);
        }
        ++count;
        while (p < n && isBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            if (p + 1 == n && count < maxFields)
                fields_[size_t(count++)] = std::string_view();
            do {
                ++p;
            } while (p < n && isBlank(text[p]));
        }
    }
    return count;
}

TRecordFileDialogTexts RecordFileDialogTexts()
{
    return {QCoreApplication::translate("TMainFrm", "Open plot file"),
            QCoreApplication::translate("TMainFrm", "Save plot file"),
            QCoreApplication::translate("TMainFrm", "Application files (*.csv);;All files (*)"),
            QStringLiteral("csv")};
}
