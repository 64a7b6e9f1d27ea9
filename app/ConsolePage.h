#pragma once

class QTextBlock;
class QTextDocument;

// The console's input line: its last line, not counting one empty line at the
// very end (the line break that Enter added while the reply is awaited).
QTextBlock ConsoleInputBlock(const QTextDocument& document);
