#pragma once

// What the recorder shows on a terminal: one status line that rewrites itself,
// with its messages printed above it.

#include "core/Formats.h"

#include <QString>

#include <cstdio>

struct TRecorderStatus;

// The recorder's state while it waits for its bath: "Looking for a bath", or
// "Waiting for bath KT-1234" when it waits for one bath.
QString WaitingText(const TRecorderStatus& status);
// When the record last reached the disk: "saved 14:00:00" or "not saved yet".
QString SavedText(const TRecorderStatus& status);

// "14:03:22  T(int) 25.01 °C  T(ext) 24.87 °C  power 12.5 %  setpoint 25.00 °C  rows 1234  saved 14:00:00"
QString StatusLineText(const TRecorderStatus& status, const TFormatSettings& format);

// Writes messages to err and, when out is a terminal, the status line to out.
// A message on a terminal first clears the status line, which comes back with
// the next status.
class TRecorderConsole {
public:
    TRecorderConsole(std::FILE* out, std::FILE* err, bool terminal);
    void ShowStatus(const QString& line);
    void ShowMessage(const QString& text);
    // Ends the status line, so the shell's prompt starts on a line of its own.
    void Close();

private:
    std::FILE* out_;
    std::FILE* err_;
    bool terminal_;
    bool statusShown_ = false;
};
