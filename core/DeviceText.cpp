/*
 * Escapes device-chosen text one code point at a time. ShownText walks the UTF-16 units and joins
 * each valid surrogate pair into one code point. It then asks ShownAsItself whether that code
 * point may pass unchanged, and otherwise appends the form that Escaped gives.
 */
#include "core/DeviceText.h"

namespace {

bool ShownAsItself(char32_t code)
{
    // The backslash is escaped too, so every escape sequence in the output comes from this code.
    if (code == U'\\' || QChar::isNonCharacter(code) || QChar::isSurrogate(code))
        return false;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

QString Escaped(char32_t code)
{
    if (code == U'\\')
        return QStringLiteral("\\\\");
    if (code < 0x100)
        return QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
    if (code < 0x10000)
        return QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(code), 8, 16, QLatin1Char('0'));
}

} // namespace

QString ShownText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (ShownAsItself(code))
            shown += text.mid(i, units);
        else
            shown += Escaped(code);
        // This skips the second unit of a joined pair.
        i += units - 1;
    }
    return shown;
}
