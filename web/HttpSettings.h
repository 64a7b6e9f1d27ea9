#pragma once

// Where the web page and the metrics are served: section HTTP of the settings
// file, or the recorder's --http and --http-token-file. No port: no server.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

class TIniFile;

struct THttpSettings {
    // None: nothing is served. 0 lets the system choose a free port.
    std::optional<quint16> Port;
    // This computer only, unless another address is given.
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
    // The file whose first line is the token every request must carry; empty:
    // none asked (allowed on a loopback address only).
    QString TokenFile;

    bool Enabled() const { return Port.has_value(); }
    // Whether clients on other computers can reach the server, so that a
    // token is required.
    bool ReachableFromOutside() const;
    // ADDRESS:PORT as messages show it ("127.0.0.1:8080", "[::]:8080").
    QString Endpoint(quint16 port) const;

    // Missing keys keep the defaults; a port outside 1..65535 or an address
    // that is not one leaves serving off, and Read says why in error.
    static THttpSettings Read(const TIniFile& ini, QString* error = nullptr);
};

// "[ADDRESS:]PORT" as the recorder's --http takes it: 8080, 0.0.0.0:8080,
// [::1]:8080. False when it is not one; settings keep what they had.
[[nodiscard]] bool ParseHttpEndpoint(const QString& text, THttpSettings& settings);

// The token a file holds, or why it may not be used: the file must be a
// regular file (no symbolic link) of the running user that no one else may
// read or change (mode 0600 or stricter), with the token on its first line.
struct THttpToken {
    QByteArray token;
    // In the active language, naming the file; empty when the token is usable.
    QString error;
};
[[nodiscard]] THttpToken ReadTokenFile(const QString& path);

// Whether settings can be served: a token file where clients from outside
// can reach the server. The token itself (empty when none is asked), or the
// reason in the active language.
[[nodiscard]] THttpToken ServerToken(const THttpSettings& settings);
