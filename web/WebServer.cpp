#include "web/WebServer.h"

#include "web/WebState.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>

#include <utility>

namespace {

using Status = QHttpServerResponder::StatusCode;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

// The cookie that carries the token for the page's own requests, once the
// page was opened with ?token=: a script or an event stream cannot send a
// bearer token of its own.
const QByteArray kTokenCookie = QByteArrayLiteral("quintara_token");

const QByteArray kMetricsType = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
const QByteArray kJsonType = QByteArrayLiteral("application/json");
const QByteArray kHtmlType = QByteArrayLiteral("text/html; charset=utf-8");

// The history asked for when the request names no length, in minutes.
constexpr int kDefaultHistoryMinutes = 60;
constexpr int kMaxHistoryMinutes = 24 * 60;

QByteArray TokenHash(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// Compared through their hashes, byte by byte without an early end, so the
// time taken tells nothing of where a guess goes wrong, nor of the length.
bool SameHash(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray HeaderValue(const QHttpServerRequest& request, QByteArrayView name)
{
    const QList<QPair<QByteArray, QByteArray>> headers = request.headers();
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<QByteArray> CookieValue(const QByteArray& header, const QByteArray& name)
{
    for (const QByteArray& part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(name + '='))
            return QByteArray::fromPercentEncoding(pair.mid(name.size() + 1));
    }
    return std::nullopt;
}

// Where a record is cut for sending: after its last line end at or before
// size, so a row being written while it is sent is never sent torn.
qint64 LastLineEnd(QFile& file, qint64 size)
{
    constexpr qint64 kBlock = 64 * 1024;
    qint64 end = size;
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - kBlock);
        if (!file.seek(start))
            return 0;
        const QByteArray block = file.read(end - start);
        if (block.size() != end - start)
            return 0;
        const qsizetype at = block.lastIndexOf('\n');
        if (at >= 0)
            return start + at + 1;
        end = start;
    }
    return 0;
}

// "attachment" with the file's name, plainly for old clients and exactly for new ones.
QByteArray AttachmentHeader(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QByteArray plain;
    for (const QChar c : name)
        plain += (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\') ? char(c.unicode()) : '_';
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

// Sends a file's first bytes on a socket as fast as the client takes them,
// never more than two pieces ahead, and ends the connection after the last.
class TFilePump : public QObject {
public:
    TFilePump(std::unique_ptr<QFile> file, qint64 length, QTcpSocket& socket)
        : QObject(&socket), File_(std::move(file)), Left_(length), Socket_(socket)
    {
        setObjectName(kObjectName);
        connect(&socket, &QIODevice::bytesWritten, this, &TFilePump::Pump);
    }

    static inline const QString kObjectName = QStringLiteral("RecordStream");

    void Pump()
    {
        while (Left_ > 0 && Socket_.bytesToWrite() < TWebServer::kFileChunkBytes) {
            const QByteArray piece = File_->read(std::min(Left_, TWebServer::kFileChunkBytes));
            if (piece.isEmpty()) {
                // Cut short under our feet: the client must not take a short
                // body for the whole record.
                Socket_.abort();
                return;
            }
            Left_ -= piece.size();
            Socket_.write(piece);
        }
        if (Left_ == 0) {
            File_.reset();
            Socket_.disconnectFromHost();
        }
    }

private:
    std::unique_ptr<QFile> File_;
    qint64 Left_;
    QTcpSocket& Socket_;
};

} // namespace

// Qt's server with our answers: every request reaches TWebServer::Answer.
class TWebServer::THttp : public QAbstractHttpServer {
public:
    explicit THttp(TWebServer& owner) : QAbstractHttpServer(&owner), Owner_(owner) {}

    static QHttpServerResponder Responder(const QHttpServerRequest& request, QTcpSocket* socket)
    {
        return makeResponder(request, socket);
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        Owner_.Answer(request, *socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    TWebServer& Owner_;
};

namespace {

// One answer: the status line, the headers and the length; the body unless
// the request was HEAD.
void Send(QHttpServerResponder responder, bool headOnly, Status status, const Headers& headers,
          const QByteArray& body = {})
{
    responder.writeStatusLine(status);
    responder.writeHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    for (const auto& [name, value] : headers)
        responder.writeHeader(name, value);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeBody(headOnly ? QByteArray() : body);
}

} // namespace

TWebServer::TWebServer(const TWebState& state, THttpSettings settings, TConnectionLimits limits, QObject* parent)
    : QObject(parent), State_(state), Settings_(std::move(settings)), Limits_(limits)
{
}

TWebServer::~TWebServer() = default;

std::optional<QString> TWebServer::Start()
{
    if (Http_)
        return std::nullopt;
    const THttpToken token = ServerToken(Settings_);
    if (!token.error.isEmpty())
        return token.error;
    TokenHash_ = token.token.isEmpty() ? QByteArray() : TokenHash(token.token);
    auto* guard = new TConnectionGuard(Limits_, this);
    if (!guard->listen(Settings_.Address, Settings_.Port.value_or(0))) {
        const QString reason = guard->errorString();
        delete guard;
        return tr("The web server cannot listen on %1: %2").arg(Settings_.Endpoint(Settings_.Port.value_or(0)), reason);
    }
    Http_ = new THttp(*this);
    Guard_ = guard;
    Http_->bind(Guard_);
    return std::nullopt;
}

bool TWebServer::IsListening() const
{
    return Guard_ && Guard_->isListening();
}

quint16 TWebServer::Port() const
{
    return Guard_ ? Guard_->serverPort() : Settings_.Port.value_or(0);
}

QString TWebServer::Endpoint() const
{
    return Settings_.Endpoint(Port());
}

bool TWebServer::Authorized(const QHttpServerRequest& request) const
{
    if (TokenHash_.isEmpty())
        return true;
    bool granted = false;
    // Every way is tried, so the time taken does not tell which one was used.
    const QByteArray authorization = HeaderValue(request, "Authorization").trimmed();
    if (authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        granted |= SameHash(TokenHash(authorization.mid(7).trimmed()), TokenHash_);
    const QUrlQuery query(request.url());
    if (query.hasQueryItem(QStringLiteral("token")))
        granted |= SameHash(TokenHash(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8()),
                            TokenHash_);
    if (const std::optional<QByteArray> cookie = CookieValue(HeaderValue(request, "Cookie"), kTokenCookie))
        granted |= SameHash(TokenHash(*cookie), TokenHash_);
    return granted;
}

void TWebServer::Answer(const QHttpServerRequest& request, QTcpSocket& socket)
{
    // A client that leaves its answers unread gets no more; one that asks
    // again while a record is on its way waits for the connection's end.
    if (TConnectionGuard::Overfull(socket)) {
        // Closed once Qt's parser has left the socket: it reads on after this.
        QObject::disconnect(&socket, &QIODevice::readyRead, nullptr, nullptr);
        QMetaObject::invokeMethod(&socket, &QAbstractSocket::abort, Qt::QueuedConnection);
        return;
    }
    if (socket.findChild<QObject*>(TFilePump::kObjectName, Qt::FindDirectChildrenOnly) || socket.state() != QAbstractSocket::ConnectedState)
        return;
    QHttpServerResponder responder = THttp::Responder(request, &socket);
    const QHttpServerRequest::Method method = request.method();
    const bool headOnly = method == QHttpServerRequest::Method::Head;
    if (method != QHttpServerRequest::Method::Get && !headOnly)
        return Send(std::move(responder), false, Status::MethodNotAllowed, {{"Allow", "GET, HEAD"}});
    if (!Authorized(request))
        return Send(std::move(responder), headOnly, Status::Unauthorized, {{"WWW-Authenticate", "Bearer"}});

    const QString path = request.url().path();
    const Headers live{{"Cache-Control", "no-store"}};
    if (path == QLatin1String("/")) {
        Headers headers{{"Content-Type", kHtmlType},
                        {"Cache-Control", "no-store"},
                        {"Referrer-Policy", "no-referrer"},
                        {"Content-Security-Policy", TWebState::ContentSecurityPolicy()}};
        const QUrlQuery query(request.url());
        if (!TokenHash_.isEmpty() && query.hasQueryItem(QStringLiteral("token")))
            headers.append({"Set-Cookie", kTokenCookie + '='
                                              + query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)
                                                    .toUtf8()
                                                    .toPercentEncoding()
                                              + "; Path=/; HttpOnly; SameSite=Strict"});
        return Send(std::move(responder), headOnly, Status::Ok, headers, State_.PageHtml());
    }
    if (path == QLatin1String("/api/now"))
        return Send(std::move(responder), headOnly, Status::Ok, live + Headers{{"Content-Type", kJsonType}},
                    State_.NowJson());
    if (path == QLatin1String("/api/history")) {
        const QUrlQuery query(request.url());
        int minutes = kDefaultHistoryMinutes;
        if (query.hasQueryItem(QStringLiteral("minutes"))) {
            bool ok = false;
            minutes = query.queryItemValue(QStringLiteral("minutes")).toInt(&ok);
            if (!ok || minutes < 1)
                return Send(std::move(responder), headOnly, Status::BadRequest, {});
        }
        return Send(std::move(responder), headOnly, Status::Ok, live + Headers{{"Content-Type", kJsonType}},
                    State_.HistoryJson(std::min(minutes, kMaxHistoryMinutes)));
    }
    if (path == QLatin1String("/metrics"))
        return Send(std::move(responder), headOnly, Status::Ok, live + Headers{{"Content-Type", kMetricsType}},
                    State_.MetricsText());
    if (path == QLatin1String("/record.csv"))
        return SendRecord(request, socket);
    if (const std::optional<TWebAsset> asset = TWebState::Asset(path))
        return Send(std::move(responder), headOnly, Status::Ok,
                    {{"Content-Type", asset->mimeType}, {"Cache-Control", "no-cache"}}, asset->body);
    Send(std::move(responder), headOnly, Status::NotFound, {});
}

void TWebServer::SendRecord(const QHttpServerRequest& request, QTcpSocket& socket)
{
    QHttpServerResponder responder = THttp::Responder(request, &socket);
    const bool headOnly = request.method() == QHttpServerRequest::Method::Head;
    const QString path = State_.RecordFile();
    auto file = std::make_unique<QFile>(path);
    if (path.isEmpty() || !file->open(QIODevice::ReadOnly) || file->isSequential())
        return Send(std::move(responder), headOnly, Status::NotFound, {});
    // The record as it was when asked for, up to its last whole line: rows
    // appended meanwhile wait for the next download.
    const qint64 length = LastLineEnd(*file, file->size());
    if (!file->seek(0))
        return Send(std::move(responder), headOnly, Status::NotFound, {});
    responder.writeStatusLine(Status::Ok);
    for (const auto& [name, value] : Headers{{"X-Content-Type-Options", "nosniff"},
                                             {"Content-Type", "text/csv"},
                                             {"Content-Disposition", AttachmentHeader(path)},
                                             {"Cache-Control", "no-store"},
                                             {"Connection", "close"},
                                             {"Content-Length", QByteArray::number(length)}})
        responder.writeHeader(name, value);
    responder.writeBody(QByteArray());
    if (headOnly || length == 0) {
        socket.disconnectFromHost();
        return;
    }
    (new TFilePump(std::move(file), length, socket))->Pump();
}
