#pragma once

#include <QByteArray>
#include <QString>

// What Enter does with the console's input line.
struct TConsoleEntry {
    enum class Action {
        None,  // nothing to send (only the prompt, or blanks)
        Clear, // "clr": empty the console
        Send   // send command to the bath
    };
    Action action = Action::None;
    QString line;       // the command as typed, for the history
    QByteArray command; // what goes to the bath, "\n" included
};

// The input line with blanks and control characters removed at both ends, then
// one leading prompt ">" removed (blanks after it stay: ">  clr" is a command,
// not "clr").
[[nodiscard]] TConsoleEntry ConsoleEntry(const QString& inputLine);
