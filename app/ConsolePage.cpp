// The console page: raw bath commands and their replies, as the window shows them.

#include "app/ConsolePage.h"

#include "link/CircleBuf.h"
#include "link/Console.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

const QColor kConsoleBackground(40, 40, 40);
const QColor kWritableText(0, 255, 0);
const QColor kReadOnlyText(128, 128, 128);
const QString kPrompt = QStringLiteral(">");

void setConsoleColour(QPlainTextEdit& console, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = console.palette();
    palette.setColor(role, colour);
    console.setPalette(palette);
}

} // namespace

QTextBlock ConsoleInputBlock(const QTextDocument& document)
{
    const QTextBlock last = document.lastBlock();
    if (last.text().isEmpty() && last.previous().isValid())
        return last.previous();
    return last;
}

TConsolePage::TConsolePage(QWidget* parent) : QPlainTextEdit(parent) {}

void TConsolePage::Enable(bool on)
{
    setReadOnly(!on);
    setConsoleColour(*this, QPalette::Text, on ? kWritableText : kReadOnlyText);
}

void TConsolePage::Append(const QString& text)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TConsolePage::WritePrompt()
{
    Append(kPrompt);
}

void TConsolePage::Init()
{
    clear();
    // Undo would take back the prompts and replies along with what was typed.
    setUndoRedoEnabled(false);
    setConsoleColour(*this, QPalette::Base, kConsoleBackground);
    WritePrompt();
}

bool TConsolePage::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && KeyDown(static_cast<QKeyEvent*>(event)))
        return true;
    return QPlainTextEdit::event(event);
}

bool TConsolePage::KeyDown(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Control || (key == Qt::Key_C && event->modifiers().testFlag(Qt::ControlModifier)))
        return false; // copying works anywhere in the console

    QTextDocument& document = *this->document();
    const QTextCursor caret = textCursor();
    const int line = caret.blockNumber();
    const int column = caret.positionInBlock();
    if (line != ConsoleInputBlock(document).blockNumber())
        moveCursor(QTextCursor::End);
    // Where the key acts: from an earlier line the caret has just moved to the
    // end, which may be right after a bare prompt.
    const bool atPrompt = column <= 1 || textCursor().positionInBlock() <= 1;

    switch (key) {
    case Qt::Key_Backspace:
        return atPrompt;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const QString recalled = !History ? QString() : key == Qt::Key_Up ? History->Older() : History->Newer();
        if (!recalled.isEmpty()) {
            QTextCursor input(ConsoleInputBlock(document));
            input.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            input.insertText(kPrompt + recalled);
            setTextCursor(input);
        }
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Left:
        return atPrompt;
    case Qt::Key_Home: {
        // Just after the prompt of the line the caret was on.
        const QTextBlock block = document.findBlockByNumber(line);
        QTextCursor home(block);
        home.setPosition(block.position() + std::min(1, block.length() - 1));
        setTextCursor(home);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        RunLine();
        return true;
    default:
        return false;
    }
}

void TConsolePage::RunLine()
{
    const TConsoleEntry entry = ConsoleEntry(ConsoleInputBlock(*document()).text());
    if (entry.action == TConsoleEntry::Action::Clear) {
        clear();
    } else if (entry.action == TConsoleEntry::Action::Send) {
        Append(QStringLiteral("\r"));
    }
    // The line break of Enter itself, put in here so that Shift+Enter cannot
    // split the line inside one block; a read-only console takes none.
    if (!isReadOnly()) {
        QTextCursor caret = textCursor();
        caret.insertBlock();
        setTextCursor(caret);
        ensureCursorVisible();
    }
    emit entered(entry);
}

void TConsolePage::ShowReply(const QString& reply)
{
    QTextCursor input(ConsoleInputBlock(*document()));
    input.movePosition(QTextCursor::EndOfBlock);
    input.insertText(reply);
    WritePrompt();
}

void TConsolePage::TimedOut()
{
    WritePrompt();
}
