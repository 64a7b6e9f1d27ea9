// Text a device chose, shown escaped: nothing in a serial number or a product
// name can act on a terminal, end a field or a line, or look like other text.

#include "core/DeviceText.h"

#include <QtTest>

// Each row pairs a device's raw text with the escaped text ShownText must return; a separate slot
// checks that distinct inputs never share an escaped form.
class TestDeviceText : public QObject {
    Q_OBJECT
private slots:
    void shownText_data();
    void shownText();
    void differentTextsNeverLookAlike();
};

void TestDeviceText::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "KT-2024-0173" << "KT-2024-0173";
    QTest::newRow("not only ASCII") << QStringLiteral("Ванна-7 é") << QStringLiteral("Ванна-7 é");
    // A control character becomes \x and two lowercase hex digits, so ESC reaches the output only
    // as the four printable characters \x1b.
    QTest::newRow("escape sequences") << "\x1b[2J\x1b[1;1H" << "\\x1b[2J\\x1b[1;1H";
    QTest::newRow("a forged line and field") << "A\tfree\r\nB" << "A\\x09free\\x0d\\x0aB";
    QTest::newRow("NUL, bell, DEL") << QString::fromLatin1("a\0b\x07" "c\x7f", 6) << "a\\x00b\\x07c\\x7f";
    QTest::newRow("C1: CSI, NEL") << QString(QChar(0x9b)) + "2J" + QChar(0x85) << "\\x9b2J\\x85";
    // The backslash is doubled, so a literal "\x1b" from the device cannot pass for an escaped
    // ESC.
    QTest::newRow("the backslash itself") << "a\\x1b" << "a\\\\x1b";
    QTest::newRow("right-to-left override") << QString("abc") + QChar(0x202e) + "fed" << "abc\\u202efed";
    QTest::newRow("line and paragraph separators") << QString(QChar(0x2028)) + QChar(0x2029) << "\\u2028\\u2029";
    // The soft hyphen, U+00AD, is below U+0100 and so takes the two-digit \x form.
    QTest::newRow("invisible: zero-width space, soft hyphen") << QString(QChar(0x200b)) + QChar(0x00ad)
                                                                << "\\u200b\\xad";
    QTest::newRow("noncharacters") << QString(QChar(0xfffe)) + QChar(0xfdd0) << "\\ufffe\\ufdd0";
    QTest::newRow("a lone surrogate") << QString(QChar(0xd800)) + "x" << "\\ud800x";
    // A valid surrogate pair for a visible character passes through unchanged; only a lone
    // surrogate is escaped.
    QTest::newRow("a pair is one character") << QString::fromUtf8("\xf0\x9f\x8c\xa1") << QString::fromUtf8("\xf0\x9f\x8c\xa1");
    // A code point beyond the BMP is escaped as \U and eight hex digits.
    QTest::newRow("a tag character") << QString::fromUcs4(U"\U000E0041") << "\\U000e0041";
    QTest::newRow("empty") << "" << "";
}

void TestDeviceText::shownText()
{
    QFETCH(QString, text);
    QTEST(ShownText(text), "shown");
}

void TestDeviceText::differentTextsNeverLookAlike()
{
    // Without a doubled backslash, ESC and the text "\x1b" would both be shown as \x1b; likewise
    // tab and "\x09".
    const QStringList texts{"\x1b", "\\x1b", "\\\\x1b", "\\", "\\\\", "x1b", "\t", "\\x09", "\\t"};
    QSet<QString> shown;
    for (const QString& text : texts) {
        const QString s = ShownText(text);
        QVERIFY2(!shown.contains(s), qPrintable(s));
        shown.insert(s);
        // No character in the shown text may be a C0 control or DEL.
        for (const QChar c : s)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(s));
    }
}

// Runs the slots without constructing a QApplication.
QTEST_APPLESS_MAIN(TestDeviceText)
#include "tst_devicetext.moc"
