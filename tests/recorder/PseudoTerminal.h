#pragma once

// A pseudo-terminal for a recorder run as a process (RecorderProcess): its
// stdout, and its stderr when asked, go to the terminal, where the recorder
// shows its status line.

#include "RecorderProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A pseudo-terminal for a recorder's stdout (and stderr, when asked): what
// the recorder wrote, and the screen a terminal would show from it.
class PseudoTerminal {
public:
    // columns 0: the terminal tells no width.
    explicit PseudoTerminal(int columns)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = ushort(columns);
        ::ioctl(master_, TIOCSWINSZ, &size);
        screen_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal()
    {
        closeScreen();
        if (master_ >= 0)
            ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0 && screen_ >= 0; }
    // Makes the terminal the recorder's stdout, and its stderr too.
    void attach(RecorderProcess& run, bool errorsToo)
    {
        const int screen = screen_;
        run.process.setChildProcessModifier([screen, errorsToo] {
            ::dup2(screen, STDOUT_FILENO);
            if (errorsToo)
                ::dup2(screen, STDERR_FILENO);
        });
    }
    // Once the recorder has it: the terminal ends with the recorder.
    void closeScreen()
    {
        if (screen_ >= 0)
            ::close(screen_);
        screen_ = -1;
    }
    // Takes what was written since; all of it, as text.
    QString read()
    {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(master_, buffer, sizeof buffer)) > 0)
            written_.append(buffer, count);
        return QString::fromUtf8(written_);
    }
    // Reads until the recorder ended.
    bool readToTheEnd(RecorderProcess& run)
    {
        const bool ended = QTest::qWaitFor(
            [&] {
                read();
                return run.process.state() == QProcess::NotRunning;
            },
            kRecorderWaitMs);
        read();
        return ended;
    }
    // What the screen shows, line by line, as a terminal draws the text: a
    // carriage return goes to the line's start, ESC [K erases to its end.
    QStringList screen()
    {
        QStringList lines{QString()};
        qsizetype column = 0;
        const QString text = read();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\r') {
                column = 0;
            } else if (c == u'\n') {
                lines << QString();
                column = 0;
            } else if (c == u'\x1b' && text.mid(i, 3) == QLatin1String("\x1b[K")) {
                lines.back().truncate(column);
                i += 2;
            } else {
                QString& line = lines.back();
                if (column < line.size())
                    line[column] = c;
                else
                    line += c;
                ++column;
            }
        }
        return lines;
    }

private:
    int master_ = -1;
    int screen_ = -1;
    QByteArray written_;
};

