/*
 * Reads where and how the web server is served, from the HTTP section of the settings file or from
 * a command-line endpoint, and checks the port and address before anything is set. Read and
 * ParseHttpEndpoint fill a THttpSettings; ServerToken then uses it to decide whether a token file
 * must be read or is required. Failures come back as translated text rather than as exceptions.
 */
#include "web/HttpSettings.h"

#include "core/IniFile.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("HTTP");

// A token is one line; anything longer than this is not one.
constexpr qint64 kMaxTokenFileBytes = 4096;

QString tr(const char* text)
{
    return QCoreApplication::translate("THttpSettings", text);
}

// Only 1..65535 passes, after surrounding spaces are dropped: " 8080 " gives 8080, while "0",
// "70000" and "80x" give nothing.
std::optional<quint16> PortOf(const QString& text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// Brackets are stripped, so "[::1]" parses as ::1. "localhost" in any letter case becomes
// 127.0.0.1. Any other host name fails, because only literal addresses are parsed.
std::optional<QHostAddress> AddressOf(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    // A scope (fe80::1%eth0) names an interface: taken as it is.
    if (!address.setAddress(text))
        return std::nullopt;
    return address;
}

} // namespace

bool THttpSettings::ReachableFromOutside() const
{
    return !Address.isLoopback();
}

QString THttpSettings::Endpoint(quint16 port) const
{
    // An IPv6 address goes in brackets so the port's colon is not read as part of it: ::1 with
    // port 8080 gives "[::1]:8080".
    const QString host = Address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + Address.toString() + u']'
                                                                              : Address.toString();
    return host + u':' + QString::number(port);
}

THttpSettings THttpSettings::Read(const TIniFile& ini, QString* error)
{
    THttpSettings settings;
    settings.TokenFile = ini.ReadString(kSection, QStringLiteral("TokenFile"), {}).trimmed();
    const QString port = ini.ReadString(kSection, QStringLiteral("Port"), {}).trimmed();
    const QString address = ini.ReadString(kSection, QStringLiteral("Address"), {}).trimmed();
    // TokenFile is read before this return, so it is kept even when no port leaves serving off.
    if (port.isEmpty())
        return settings;
    const std::optional<quint16> number = PortOf(port);
    if (!number) {
        if (error)
            *error = tr("[HTTP] Port must be a number from 1 to 65535, not \"%1\"").arg(port);
        return settings;
    }
    if (!address.isEmpty()) {
        const std::optional<QHostAddress> host = AddressOf(address);
        if (!host) {
            if (error)
                *error = tr("[HTTP] Address must be an IP address, not \"%1\"").arg(address);
            return settings;
        }
        settings.Address = *host;
    }
    // Port is set last, so every earlier return leaves it empty and serving off.
    settings.Port = number;
    return settings;
}

bool ParseHttpEndpoint(const QString& text, THttpSettings& settings)
{
    const QString trimmed = text.trimmed();
    // The last colon separates the port. For "[::1]:8080" the colon is at 5, and the leading
    // bracket lets the check below pass. That leaves port "8080" and address "[::1]". For "8080"
    // there is no colon, so all of it is the port on localhost. ":8080" fails, because the empty
    // address does not parse.
    const qsizetype colon = trimmed.lastIndexOf(u':');
    // A bare IPv6 address has colons of its own: it goes in brackets.
    if (colon > 0 && trimmed.count(u':') > 1 && !trimmed.startsWith(u'['))
        return false;
    const std::optional<quint16> port = PortOf(colon < 0 ? trimmed : trimmed.mid(colon + 1));
    if (!port)
        return false;
    QHostAddress address(QHostAddress::LocalHost);
    if (colon >= 0) {
        const std::optional<QHostAddress> host = AddressOf(trimmed.left(colon));
        if (!host)
            return false;
        address = *host;
    }
    // Settings change only once both parts have parsed.
    settings.Port = port;
    settings.Address = address;
    return true;
}

THttpToken ReadTokenFile(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const auto Refused = [](const QString& text) { return THttpToken{QByteArray(), text}; };
    // Judged on the file opened, never on a name that may be swapped meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return Refused(tr("The token file %1 is a symbolic link: name the file itself").arg(shown));
        return Refused(tr("The token file %1 cannot be read: %2").arg(shown, qt_error_string(errno)));
    }
    QFile file;
    // If QFile cannot take the descriptor, it is closed here by hand. After it takes the
    // descriptor, AutoCloseHandle closes it on every later return.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refused(tr("The token file %1 cannot be read: %2").arg(shown, file.errorString()));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Refused(tr("The token file %1 cannot be read: %2").arg(shown, qt_error_string(errno)));
    if (!S_ISREG(info.st_mode))
        return Refused(tr("The token file %1 is not a regular file").arg(shown));
    if (info.st_uid != ::geteuid())
        return Refused(tr("The token file %1 belongs to another user").arg(shown));
    // Any group or other permission bit refuses the file, so 0600 and 0400 both pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Refused(tr("The token file %1 can be read or changed by other users: run chmod 600 %1").arg(shown));
    // At most 4096 bytes are read. The token is the first line, trimmed, so a CRLF ending loses
    // its '\r'. With no newline in those bytes, all of them are taken.
    const QByteArray head = file.read(kMaxTokenFileBytes);
    const qsizetype end = head.indexOf('\n');
    const QByteArray token = (end < 0 ? head : head.left(end)).trimmed();
    if (token.isEmpty())
        return Refused(tr("The token file %1 holds no token on its first line").arg(shown));
    return THttpToken{token, QString()};
}

THttpToken ServerToken(const THttpSettings& settings)
{
    // A named token file is read even on a loopback address. Without one, only a loopback address
    // passes, with an empty token and an empty error.
    if (!settings.TokenFile.isEmpty())
        return ReadTokenFile(settings.TokenFile);
    if (settings.ReachableFromOutside())
        return THttpToken{QByteArray(),
                          tr("Serving on %1 lets other computers in: a token file is needed "
                             "([HTTP] TokenFile, or --http-token-file)")
                              .arg(settings.Address.toString())};
    return {};
}
