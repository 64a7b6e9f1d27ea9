#pragma once

// What the recorder shows on a terminal: one status line that rewrites itself,
// with its messages printed above it.

#include "core/Formats.h"

#include <QString>

#include <cstdio>
#include <functional>

struct TRecorderStatus;

// The recorder's state while it waits for its bath: "Looking for a bath", or
// "Waiting for bath KT-1234" when it waits for one bath.
QString WaitingText(const TRecorderStatus& status);
// When the record last reached the disk: "saved 14:00:00" or "not saved yet".
QString SavedText(const TRecorderStatus& status);
// "ready" or "not ready"; empty while the bath has not told, or cannot.
QString ReadinessText(const TRecorderStatus& status);
// The MQTT broker's state; empty when no broker is set.
QString BrokerText(const TRecorderStatus& status);

// "bath KT-1234  file run.csv  ALARM Bath off  14:03:22  T(int) 25.01 °C  setpoint 25.00 °C  ready
// rows 1234  saved 14:00:00  T(ext) 24.87 °C  power 12.5 %  broker connected" (one line), what
// matters most first, since a narrow terminal shows only the line's start.
QString StatusLineText(const TRecorderStatus& status, const TFormatSettings& format);

// The line cut to at most columns characters, ending in "…" when it was cut;
// columns <= 0: the whole line. A character is one column, °C's sign too; a
// surrogate pair is never split.
QString FitToColumns(const QString& line, int columns);
// The width of the terminal fd is on (TIOCGWINSZ), else $COLUMNS; 0 when
// neither tells.
int TerminalColumns(int fd);

// Writes messages to err and, when out is a terminal, the status line to out,
// cut to the terminal's width. A message on a terminal first clears the status
// line, which is shown again under it.
class TRecorderConsole {
public:
    // columns: the terminal's width now; none: TerminalColumns of out.
    TRecorderConsole(std::FILE* out, std::FILE* err, bool terminal, std::function<int()> columns = {});
    // A waiting line holds only while the recorder runs: Close erases it.
    void ShowStatus(const QString& line, bool waiting = false);
    void ShowMessage(const QString& text);
    // Ends the status line, so the shell's prompt starts on a line of its own;
    // a waiting line is erased instead: the recorder no longer waits.
    void Close();

private:
    void Draw();
    void Erase();

    std::FILE* out_;
    std::FILE* err_;
    bool terminal_;
    std::function<int()> columns_;
    QString status_;
    bool waiting_ = false;
    bool statusShown_ = false;
};
