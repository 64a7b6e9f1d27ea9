#pragma once

// The record file's reader works through a long text in pieces of whole lines,
// on several threads: what a piece is, how it is counted, read and joined to
// the pieces before it. Only record/RecordFileReader.cpp uses this.

#include "core/Clock.h"
#include "core/Formats.h"
#include "record/RecordFormat.h"
#include "record/RecordLines.h"

#include <QByteArray>

#include <array>
#include <functional>
#include <limits>
#include <vector>

// ---- Line ends ----

// The end of the line that starts at p: its CR or LF, or end.
const char* LineEndFrom(const char* p, const char* end);
// Past the line end at p (both bytes of a CR LF); p when it is end.
const char* PastLineEnd(const char* p, const char* end);

// Whether the bytes hold a line longer than kMaxRecordLineLength; openLine is
// the length of the line still open before them and becomes the length of the
// one open after.
bool HoldsTooLongLine(const char* data, size_t size, qsizetype& openLine);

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

// The text cut into pieces of about size bytes, each at least one whole line.
std::vector<TPiece> CutIntoPieces(const QByteArray& text, qsizetype size);

// Counts a piece of text: its lines, its bytes without line ends, and whether
// it holds a line too long, bytes that do not decode or an Arabic separator.
void CountPiece(TPiece& piece, const char* text);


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
    TWrittenRowRules plain;
};

// Where the pieces write: the table's line starts and the series' points.
struct TReadTargets {
    char* text = nullptr;
    qsizetype* lineStarts = nullptr;
    std::array<double*, kRecordSeriesCount> x{};
    std::array<double*, kRecordSeriesCount> y{};
};

// How often a piece's reader tells the lines read, in lines.
inline constexpr qsizetype kProgressStep = 4096;

// Told the index of the line reached and the lines read since it was last told,
// every kProgressStep lines and at the end of a piece.
using TLinesRead = std::function<void(qsizetype line, qsizetype lines)>;

// Reads one piece: drops its line ends and moves its lines together, in place,
// noting where each starts in the table, and reads its rows into the series.
void ReadPiece(TPiece& piece, const TReadRules& rules, const TReadTargets& targets, const TLinesRead& linesRead);

// Moves the lines and points of a piece behind those of the pieces before it,
// once those are joined: a piece moves only into room its own bytes or those
// before it had, so no piece still being read is touched. points: the points
// every series holds so far, moved on by the piece's.
void JoinPiece(TPiece& piece, const TReadTargets& targets, std::array<qsizetype, kRecordSeriesCount>& points);
