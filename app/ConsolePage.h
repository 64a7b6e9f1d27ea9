#pragma once

#include <QPlainTextEdit>

class QTextBlock;
class QTextDocument;
struct Circle_buf;
struct TConsoleEntry;

// The console's input line: its last line, not counting one empty line at the
// very end (the line break that Enter added while the reply is awaited).
QTextBlock ConsoleInputBlock(const QTextDocument& document);

// The console page's text: raw bath commands typed after a prompt, and the
// bath's replies. It keeps the prompt and the lines above it out of reach of
// the keys, recalls earlier commands, and tells what Enter asks for.
class TConsolePage : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TConsolePage(QWidget* parent = nullptr);

    // The commands sent before, for the arrow keys; not owned.
    void SetHistory(Circle_buf* history) { History = history; }
    // Start-up: emptied, dark background, the prompt.
    void Init();
    // Typing is allowed only while a bath is selected.
    void Enable(bool on);
    void WritePrompt();
    // The bath's reply after the command that asked for it, then the prompt.
    void ShowReply(const QString& reply);
    // No reply came: the prompt again.
    void TimedOut();

signals:
    // Enter on the input line: the entry to run ("clr" is done here already).
    void entered(const TConsoleEntry& entry);

protected:
    // The keys go through KeyDown before the editor sees them, Tab included.
    bool event(QEvent* event) override;

private:
    // True cancels the key.
    bool KeyDown(QKeyEvent* event);
    void Append(const QString& text);
    // Enter in the console: runs the input line ("clr", or a command for the bath).
    void RunLine();

    Circle_buf* History = nullptr;
};
