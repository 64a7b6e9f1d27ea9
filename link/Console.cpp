// What Enter in the console sends, and the console's commands on the link.

#include "link/Console.h"

#include "core/Formats.h"
#include "link/BathLink.h"

#include <QTimer>

namespace {

const QString kPrompt = QStringLiteral(">");

} // namespace

TConsoleEntry ConsoleEntry(const QString& inputLine)
{
    TConsoleEntry entry;
    QString line = TrimBlanksAndControls(inputLine);
    if (line.startsWith(kPrompt))
        line.remove(0, kPrompt.size());
    if (line == QLatin1String("clr")) {
        entry.action = TConsoleEntry::Action::Clear;
        return entry;
    }
    QByteArray command = line.toLocal8Bit();
    if (command.isEmpty())
        return entry;
    entry.action = TConsoleEntry::Action::Send;
    entry.line = line;
    entry.command = command + '\n';
    return entry;
}

void TBathLink::RunConsoleEntry(const TConsoleEntry& entry)
{
    if (entry.action == TConsoleEntry::Action::Send)
        History.Add(entry.line);
    // Started before sending, so that a reply however quick finds it running.
    PromptTimer->start();
    if (entry.action == TConsoleEntry::Action::Send)
        AddRequest(kConsole, entry.command);
}

void TBathLink::PromptTimerTimer()
{
    PromptTimer->stop();
    // Every waiting request is dropped with the unanswered command; so is the
    // part of an answer received so far, which belongs to none that remains.
    RequestQueue.clear();
    LineBuffer.clear();
    Cycle.reset();
    emit consoleTimedOut();
}
