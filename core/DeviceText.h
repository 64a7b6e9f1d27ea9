#pragma once

// Text that a device chose — its serial number, product and maker names — is
// shown only through ShownText: on a terminal, in a tab-separated list, in a
// message, in a topic. A device could otherwise clear a screen, move the
// cursor, forge a line, or turn the text around.

#include <QString>

// The descriptor strings (maker, product, serial) are kept to at most this
// many UTF-16 code units; a serial asked for is cut the same way.
inline constexpr int kMaxDeviceStringUnits = 254;

// The text with every character that is not shown as itself escaped: control
// characters (C0, DEL, C1) as \xNN, invisible format and separator characters
// (bidirectional overrides, line and paragraph separators), lone surrogates
// and noncharacters as \uNNNN (\UNNNNNNNN beyond the first plane), and the
// backslash as \\, so two different texts never look alike.
QString ShownText(const QString& text);
