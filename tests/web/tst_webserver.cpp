// The web server against clients of raw bytes on 127.0.0.1: what each request
// gets, who is let in, and what a client cannot do to the server: hold it with
// too many connections, silence, a head without end, or answers left unread.

#include "support/TestFiles.h"
#include "web/HttpSettings.h"
#include "web/WebServer.h"
#include "web/WebState.h"

#include <QtTest>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

// One client connection: what was sent back, read as it comes.
class TClient {
public:
    // A read buffer size of 0 lets Qt buffer without limit. A small size caps what Qt holds, and
    // the rest stays in the kernel, which is how the slow and greedy clients push back on the
    // server. connectToHost does not wait, so the tests go on to wait with QTRY.
    explicit TClient(quint16 port, qint64 readBufferSize = 0)
    {
        Socket.setReadBufferSize(readBufferSize);
        QObject::connect(&Socket, &QIODevice::readyRead, [this] { Take(); });
        // The disconnected handler takes the remaining bytes before setting Closed. A test that
        // waits for Closed therefore sees every byte that arrived with the close.
        QObject::connect(&Socket, &QAbstractSocket::disconnected, [this] {
            Take();
            Closed = true;
        });
        Socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // write only queues the bytes. They leave once the event loop runs, which the QTRY waits in
    // the tests provide.
    void Send(const QByteArray& bytes) { Socket.write(bytes); }
    void Take()
    {
        // While Reading is false, incoming bytes stay in the socket, limited by its read buffer
        // size. Turning Reading back on does not fetch them by itself; Take has to be called.
        if (Reading && Socket.isOpen())
            Received += Socket.readAll();
    }

    // The whole answer has come: its head, and as many body bytes as it said.
    bool Answered() const
    {
        // The head ends at the first blank line, and the body is what follows it. For example,
        // with the head ending at offset 100, 110 bytes received and a Content-Length of 6: 110 -
        // 100 - 4 = 6, which counts as answered. A missing Content-Length reads as 0, so then the
        // head alone counts as the whole answer.
        const qsizetype end = Received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        return Received.size() - end - 4 >= Header("Content-Length").toLongLong();
    }
    // The three bytes after "HTTP/1.1 " are the status code, and they are read from the first
    // answer in Received only.
    int Status() const { return Received.mid(9, 3).toInt(); }
    QByteArray Header(const QByteArray& name) const
    {
        const qsizetype end = Received.indexOf("\r\n\r\n");
        // Lines are split on '\n', and trimming removes the '\r' left at their ends. The status
        // line has no colon and is skipped. The first header that matches, ignoring case, wins,
        // and an empty value is returned when none matches.
        for (const QByteArray& line : Received.left(end).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    QByteArray Body() const
    {
        const qsizetype end = Received.indexOf("\r\n\r\n");
        // Everything after the first blank line is the body, including any later answer on the
        // same connection. The HEAD test relies on that.
        return end < 0 ? QByteArray() : Received.mid(end + 4);
    }

    QTcpSocket Socket;
    QByteArray Received;
    // Set only by the disconnected handler, after its last Take.
    bool Closed = false;
    // Off: the client leaves what comes in the socket.
    bool Reading = true;
};

QByteArray Get(const QByteArray& target, const QByteArray& headers = {})
{
    // headers must already end each line with "\r\n". The final "\r\n" is the blank line that ends
    // the request head.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// A server of a state on a port of 127.0.0.1 that the system chose.
struct TServed {
    explicit TServed(THttpSettings settings = {}, TConnectionLimits limits = {})
    {
        // A port of 0 has the system pick a free one, which the tests read back with Port().
        if (!settings.Port)
            settings.Port = 0;
        // State is declared before Server, so it is built before the server it is handed to and
        // destroyed after it.
        Server = std::make_unique<TWebServer>(State, settings, limits);
        // Start gives an error text when the server cannot listen and nothing when it can. The
        // server object exists either way, so the tests can still ask IsListening.
        Error = Server->Start();
    }
    TWebState State;
    std::unique_ptr<TWebServer> Server;
    std::optional<QString> Error;
};

void WriteToken(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    WriteBytes(path, content);
    QVERIFY(QFile::setPermissions(path, permissions));
}

// Read and write for the owner only, the same as mode 600. A token file that the group or others
// can read is refused.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

class TestWebServer : public QObject {
    Q_OBJECT
private slots:
    // ---- What each request gets ----
    void eachRequestGetsItsStatusAndNothingElse_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        // More than a day of minutes is accepted. Zero minutes or a word gives 400. A path below a
        // known one and the record without a record file give 404. Any method other than GET and
        // HEAD gives 405.
        QTest::newRow("page") << Get("/") << 200 << QByteArray("text/html; charset=utf-8");
        QTest::newRow("now") << Get("/api/now") << 200 << QByteArray("application/json");
        QTest::newRow("history") << Get("/api/history?minutes=60") << 200 << QByteArray("application/json");
        QTest::newRow("history of more than a day") << Get("/api/history?minutes=100000") << 200
                                                    << QByteArray("application/json");
        QTest::newRow("history of no minutes") << Get("/api/history?minutes=0") << 400 << QByteArray();
        QTest::newRow("history of words") << Get("/api/history?minutes=many") << 400 << QByteArray();
        QTest::newRow("metrics") << Get("/metrics") << 200
                                 << QByteArray("text/plain; version=0.0.4; charset=utf-8");
        QTest::newRow("unknown path") << Get("/etc/passwd") << 404 << QByteArray();
        QTest::newRow("a path under a known one") << Get("/api/now/more") << 404 << QByteArray();
        QTest::newRow("no record file") << Get("/record.csv") << 404 << QByteArray();
        QTest::newRow("POST") << QByteArray("POST /api/now HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nstop")
                              << 405 << QByteArray();
        QTest::newRow("PUT") << QByteArray("PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n") << 405
                             << QByteArray();
        QTest::newRow("DELETE") << QByteArray("DELETE /record.csv HTTP/1.1\r\nHost: x\r\n\r\n") << 405
                                << QByteArray();
    }
    void eachRequestGetsItsStatusAndNothingElse()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        TServed served;
        // An empty Error means the server is listening. Otherwise its text is printed with the
        // failure.
        QVERIFY2(!served.Error, qPrintable(served.Error.value_or(QString())));
        TClient client(served.Server->Port());
        client.Send(request);
        QTRY_VERIFY_WITH_TIMEOUT(client.Answered(), 5000);
        QCOMPARE(client.Status(), status);
        // Every answer, including refusals, carries nosniff. no-store is checked only on
        // successful answers.
        QCOMPARE(client.Header("X-Content-Type-Options"), QByteArray("nosniff"));
        if (status == 200) {
            QCOMPARE(client.Header("Content-Type"), type);
            QCOMPARE(client.Header("Cache-Control"), QByteArray("no-store"));
        } else {
            // A refusal tells its status and nothing of the server.
            QCOMPARE(client.Header("Content-Length"), QByteArray("0"));
            QVERIFY(client.Body().isEmpty());
        }
        if (status == 405)
            QCOMPARE(client.Header("Allow"), QByteArray("GET, HEAD"));
        // Only the HTML page is checked for a Content-Security-Policy, and its value has to equal
        // the one TWebState itself gives.
        if (type.startsWith("text/html"))
            QCOMPARE(client.Header("Content-Security-Policy"), TWebState::ContentSecurityPolicy());
    }

    void headTellsTheLengthAndSendsNoBody_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("now") << QByteArray("/api/now");
        QTest::newRow("metrics") << QByteArray("/metrics");
        QTest::newRow("record") << QByteArray("/record.csv");
    }
    void headTellsTheLengthAndSendsNoBody()
    {
        QFETCH(QByteArray, path);
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("run.csv"));
        WriteBytes(record, "12/12/2026 10:00:00; 24.87\r\n");
        TServed served;
        served.State.SetRecordFile(record);
        // A full GET first gives the body length that the HEAD answer has to announce.
        TClient full(served.Server->Port());
        full.Send(Get(path));
        QTRY_VERIFY_WITH_TIMEOUT(full.Answered(), 5000);
        TClient head(served.Server->Port());
        head.Send("HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // The test waits for the end of the head rather than for Answered, because Answered would
        // wait for Content-Length body bytes that a HEAD answer never sends.
        QTRY_VERIFY_WITH_TIMEOUT(head.Received.contains("\r\n\r\n"), 5000);
        QCOMPARE(head.Status(), 200);
        QCOMPARE(head.Header("Content-Length"), QByteArray::number(full.Body().size()));
        QCOMPARE(head.Header("Content-Type"), full.Header("Content-Type"));
        // Whatever else came would be taken for the next answer's start.
        QTest::qWait(100);
        QVERIFY(head.Body().isEmpty());
    }

    void twoRequestsOnOneConnectionGetTwoAnswers()
    {
        TServed served;
        TClient client(served.Server->Port());
        // Both requests go out in one write. Answers come back in order, so the first status is
        // the 404, and a 200 follows it.
        client.Send(Get("/unknown") + Get("/api/now"));
        QTRY_VERIFY_WITH_TIMEOUT(client.Received.count("HTTP/1.1 ") == 2, 5000);
        QCOMPARE(client.Status(), 404);
        QVERIFY(client.Received.contains("HTTP/1.1 200"));
    }

    // ---- The record as saved ----
    void theRecordIsSentUpToItsLastWholeLine()
    {
        QTemporaryDir dir;
        // The blank in the name checks both forms of Content-Disposition: the quoted plain
        // filename, and filename* in UTF-8 with the blank encoded as %20.
        const QString record = dir.filePath(QStringLiteral("Bath KT-1234.csv"));
        // The recorder is half-way through a row.
        WriteBytes(record, ">12/12/2026 10:00:00; KT-1234\r\n12/12/2026 10:00:02; 24.87\r\n12/12/2026 10:0");
        TServed served;
        served.State.SetRecordFile(record);
        TClient client(served.Server->Port());
        client.Send(Get("/record.csv"));
        // The record answer ends with the server closing the connection. The unfinished last row,
        // with no "\r\n", is not sent.
        QTRY_VERIFY_WITH_TIMEOUT(client.Closed, 5000);
        QCOMPARE(client.Status(), 200);
        QCOMPARE(client.Body(), QByteArray(">12/12/2026 10:00:00; KT-1234\r\n12/12/2026 10:00:02; 24.87\r\n"));
        QCOMPARE(client.Header("Content-Type"), QByteArray("text/csv"));
        QCOMPARE(client.Header("Content-Disposition"),
                 QByteArray("attachment; filename=\"Bath KT-1234.csv\"; filename*=UTF-8''Bath%20KT-1234.csv"));
    }

    void aSlowReaderNeverHoldsTheServerNorFillsItsMemory()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("long.csv"));
        QByteArray rows;
        // About 400000 rows of roughly 49 bytes each, about 19 MB: far more than the server may
        // hold for one client.
        for (int i = 0; i < 400000; ++i)
            rows += "13/12/2026 10:00:00; 24.87; 25.01; 40.0; " + QByteArray::number(i) + "\r\n";
        WriteBytes(record, rows);
        TServed served;
        served.State.SetRecordFile(record);
        // It asks for a record of many megabytes and takes no byte of it.
        TClient slow(served.Server->Port(), 4096);
        slow.Reading = false;
        slow.Send(Get("/record.csv"));
        // The answer has started, and so its length is fixed, before the appended row is written.
        QTRY_VERIFY_WITH_TIMEOUT(slow.Socket.bytesAvailable() > 0, 5000);
        // The recorder goes on appending rows while the record is on its way.
        AppendBytes(record, "13/12/2026 23:59:59; 30.00; 30.00; 50.0; later\r\n");

        // The poll goes on, other clients are answered, and what waits for
        // the slow one stays small.
        int ticks = 0;
        // The timer ticks only while this thread's event loop is free. Twenty ticks of 10 ms show
        // that the slow client is not holding the loop.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&ticks] { ++ticks; });
        poll.start(10);
        TClient other(served.Server->Port());
        other.Send(Get("/api/now"));
        QTRY_VERIFY_WITH_TIMEOUT(other.Answered() && ticks >= 20, 10000);
        QCOMPARE(other.Status(), 200);
        QVERIFY(!slow.Closed);
        // What the server holds for the slow client may be at most two file chunks, a small
        // fraction of the record.
        QVERIFY2(served.Server->Guard()->BytesWaiting() <= 2 * TWebServer::kFileChunkBytes,
                 qPrintable(QString::number(served.Server->Guard()->BytesWaiting())));

        // Once it reads, it gets the record as it was when asked for.
        slow.Socket.setReadBufferSize(0);
        slow.Reading = true;
        slow.Take();
        QTRY_VERIFY_WITH_TIMEOUT(slow.Closed, 20000);
        // Length and body match the record as it was when asked for, without the row appended
        // afterwards.
        QCOMPARE(slow.Header("Content-Length"), QByteArray::number(rows.size()));
        QVERIFY(slow.Body() == rows);
    }

    void aClientThatLeavesItsAnswersUnreadIsLetGo()
    {
        TServed served;
        // It asks for the page again and again and reads nothing: what the
        // system holds for it fills, then what the server holds.
        TClient greedy(served.Server->Port(), 1024);
        greedy.Reading = false;
        greedy.Socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        QByteArray requests;
        for (int i = 0; i < 2000; ++i)
            requests += Get("/?n=" + QByteArray::number(i));
        QTRY_VERIFY(greedy.Socket.state() == QAbstractSocket::ConnectedState);
        qint64 mostWaiting = 0;
        // Requests go out in 4096-byte pieces with 20 ms pauses, and sending stops as soon as the
        // server holds no connection. The most bytes waiting is sampled after each piece.
        for (qsizetype at = 0; at < requests.size() && served.Server->Guard()->Connections() > 0; at += 4096) {
            greedy.Send(requests.mid(at, 4096));
            QTest::qWait(20);
            mostWaiting = std::max(mostWaiting, served.Server->Guard()->BytesWaiting());
        }
        QTRY_COMPARE_WITH_TIMEOUT(served.Server->Guard()->Connections(), 0, 10000);
        // The peak may exceed the server's waiting limit only by 64 KiB of slack, which covers
        // answers already underway when the limit was reached.
        QVERIFY2(mostWaiting <= TConnectionGuard::kMaxWaitingBytes + 64 * 1024, qPrintable(QString::number(mostWaiting)));
    }

    // ---- Who is let in ----
    void aTokenLetsInOnlyWhoCarriesIt_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // The token file holds "s3cret-token\n". The trailing newline is not part of the token.
        const QByteArray token = "s3cret-token";
        QTest::newRow("none") << Get("/api/now") << 401;
        // The token value has to match exactly, in case and in length, and only the Bearer scheme
        // counts. The header name and the word "bearer" may be in any case.
        QTest::newRow("wrong bearer") << Get("/api/now", "Authorization: Bearer s3cret-tokeN\r\n") << 401;
        QTest::newRow("part of it") << Get("/api/now", "Authorization: Bearer s3cret\r\n") << 401;
        QTest::newRow("basic, not bearer") << Get("/api/now", "Authorization: Basic s3cret-token\r\n") << 401;
        QTest::newRow("wrong in the query") << Get("/api/now?token=guess") << 401;
        QTest::newRow("empty in the query") << Get("/metrics?token=") << 401;
        QTest::newRow("wrong cookie") << Get("/metrics", "Cookie: quintara_token=guess\r\n") << 401;
        // Without a token even an unknown path gets 401, so nothing about the paths shows. With a
        // token the same path gets 404.
        QTest::newRow("unknown path, no token") << Get("/secret-place") << 401;
        QTest::newRow("bearer") << Get("/api/now", "Authorization: Bearer " + token + "\r\n") << 200;
        QTest::newRow("bearer, any case") << Get("/metrics", "authorization: bearer " + token + "\r\n") << 200;
        QTest::newRow("query") << Get("/metrics?token=" + token) << 200;
        QTest::newRow("cookie") << Get("/api/now", "Cookie: theme=dark; quintara_token=" + token + "\r\n") << 200;
        QTest::newRow("unknown path, token") << Get("/secret-place?token=" + token) << 404;
        // A POST without a token gets 405, so the method is checked before the token.
        QTest::newRow("POST, no token") << QByteArray("POST /api/now HTTP/1.1\r\nHost: x\r\n\r\n") << 405;
    }
    void aTokenLetsInOnlyWhoCarriesIt()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QTemporaryDir dir;
        THttpSettings settings;
        settings.TokenFile = dir.filePath(QStringLiteral("token"));
        WriteToken(settings.TokenFile, "s3cret-token\n", kOwnerOnly);
        TServed served(settings);
        QVERIFY2(!served.Error, qPrintable(served.Error.value_or(QString())));
        TClient client(served.Server->Port());
        client.Send(request);
        QTRY_VERIFY_WITH_TIMEOUT(client.Answered(), 5000);
        QCOMPARE(client.Status(), status);
        if (status == 401) {
            // A 401 names the Bearer scheme and has an empty body.
            QCOMPARE(client.Header("WWW-Authenticate"), QByteArray("Bearer"));
            QVERIFY(client.Body().isEmpty());
        }
    }

    void thePageOpenedWithTheTokenLetsItsOwnRequestsIn()
    {
        QTemporaryDir dir;
        THttpSettings settings;
        settings.TokenFile = dir.filePath(QStringLiteral("token"));
        // The token holds a blank and a semicolon. In the query they are percent-encoded, and
        // "a%20b%3Bc" reads as "a b;c".
        WriteToken(settings.TokenFile, "a b;c\n", kOwnerOnly);
        TServed served(settings);
        TClient page(served.Server->Port());
        page.Send(Get("/?token=a%20b%3Bc"));
        QTRY_VERIFY_WITH_TIMEOUT(page.Answered(), 5000);
        QCOMPARE(page.Status(), 200);
        const QByteArray cookie = page.Header("Set-Cookie");
        QVERIFY2(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict"), cookie.constData());
        TClient script(served.Server->Port());
        // Only the name=value part up to the first ';' is sent back. This works only if the cookie
        // value encodes the token's own semicolon.
        script.Send(Get("/api/now", "Cookie: " + cookie.left(cookie.indexOf(';')) + "\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(script.Answered(), 5000);
        QCOMPARE(script.Status(), 200);
    }

    void aTokenFileThatOthersMayReadIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Group or other read access is refused, with a hint to chmod 600. A symbolic link is
        // refused even when its target is 600. An empty file or an empty first line means no
        // token. A missing path cannot be read, and a folder is not a regular file.
        QTest::newRow("readable by all") << QByteArray("tok\n") << 0644 << "file" << "chmod 600";
        QTest::newRow("readable by the group") << QByteArray("tok\n") << 0640 << "file" << "chmod 600";
        QTest::newRow("a symbolic link") << QByteArray("tok\n") << 0600 << "link" << "symbolic link";
        QTest::newRow("empty") << QByteArray() << 0600 << "file" << "no token";
        QTest::newRow("an empty first line") << QByteArray("\ntok\n") << 0600 << "file" << "no token";
        QTest::newRow("missing") << QByteArray() << 0600 << "none" << "cannot be read";
        QTest::newRow("a folder") << QByteArray() << 0700 << "folder" << "not a regular file";
    }
    void aTokenFileThatOthersMayReadIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real-token"));
        const QString named = dir.filePath(QStringLiteral("token"));
        // The file is written and given its exact mode under another name, then renamed, or linked
        // to, under the name handed to the server. For "link", the named path is therefore a
        // symbolic link to a file with mode 600. "none" creates nothing.
        if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
            WriteBytes(real, content);
            QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
            QVERIFY(kind == QLatin1String("file") ? QFile::rename(real, named) : QFile::link(real, named));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(named));
        }
        THttpSettings settings;
        // Listening on all IPv4 addresses needs a token. The refused file makes Start fail, and
        // the error names both the path and the reason.
        settings.Address = QHostAddress(QHostAddress::AnyIPv4);
        settings.TokenFile = named;
        TServed served(settings);
        QVERIFY(served.Error);
        QVERIFY2(served.Error->contains(named) && served.Error->contains(reason), qPrintable(*served.Error));
        QVERIFY(!served.Server->IsListening());
    }

    // Without a token file, listening beyond this computer is refused, and the error names the
    // token file. On the loopback address the other tests are served without one.
    void beyondThisComputerOnlyWithAToken()
    {
        THttpSettings settings;
        settings.Address = QHostAddress(QHostAddress::AnyIPv4);
        TServed served(settings);
        QVERIFY(served.Error);
        QVERIFY2(served.Error->contains(QLatin1String("token file")), qPrintable(*served.Error));
        QVERIFY(!served.Server->IsListening());
    }

    void aPortInUseIsSaid()
    {
        TServed first;
        THttpSettings settings;
        settings.Port = first.Server->Port();
        TServed second(settings);
        QVERIFY(second.Error);
        QVERIFY2(second.Error->contains(QStringLiteral("127.0.0.1:%1").arg(first.Server->Port())),
                 qPrintable(*second.Error));
    }

    // ---- What a client cannot do ----
    void aRequestHeadTooLongClosesTheConnection_data()
    {
        QTest::addColumn<int>("headerBytes");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("inPieces");
        // A head of 15 KB is answered and one of 17 KB is closed without an answer, and the guard
        // counts one head too long. Sent in 1000-byte pieces, the 17 KB head is cut off as well.
        QTest::newRow("15 KB") << 15 * 1024 << false << false;
        QTest::newRow("17 KB") << 17 * 1024 << true << false;
        QTest::newRow("17 KB in pieces") << 17 * 1024 << true << true;
        QTest::newRow("1 MB") << 1024 * 1024 << true << false;
    }
    void aRequestHeadTooLongClosesTheConnection()
    {
        QFETCH(int, headerBytes);
        QFETCH(bool, closed);
        QFETCH(bool, inPieces);
        TServed served;
        TClient client(served.Server->Port());
        const QByteArray request = Get("/api/now", "X-Long: " + QByteArray(headerBytes, 'a') + "\r\n");
        if (inPieces) {
            // The client waits until it is connected, so that each piece goes out on its own
            // instead of being held by Qt until the connection is up. The loop stops once the
            // server has closed.
            QTRY_VERIFY(client.Socket.state() == QAbstractSocket::ConnectedState);
            for (qsizetype at = 0; at < request.size() && !client.Closed; at += 1000) {
                client.Send(request.mid(at, 1000));
                QTest::qWait(5);
            }
        } else {
            client.Send(request);
        }
        if (closed) {
            QTRY_VERIFY_WITH_TIMEOUT(client.Closed, 5000);
            QVERIFY(client.Received.isEmpty());
            QCOMPARE(served.Server->Guard()->HeadTooLong(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(client.Answered(), 5000);
            QCOMPARE(client.Status(), 200);
        }
    }

    void endlessEmptyLinesCloseTheConnection()
    {
        TServed served;
        TClient client(served.Server->Port());
        // 20 KB of empty lines with no request line still closes the connection.
        client.Send(QByteArray(20 * 1024, '\n'));
        QTRY_VERIFY_WITH_TIMEOUT(client.Closed, 5000);
    }

    void theConnectionOverTheLimitIsClosedAtOnce()
    {
        TConnectionLimits limits;
        // With a limit of 32, the 33rd connection is closed at once and counted as refused. The 32
        // held connections are still served, and once one leaves, a new connection is let in
        // again.
        limits.MaxConnections = 32;
        TServed served({}, limits);
        std::vector<std::unique_ptr<TClient>> clients;
        for (int i = 0; i < 32; ++i)
            clients.push_back(std::make_unique<TClient>(served.Server->Port()));
        QTRY_COMPARE_WITH_TIMEOUT(served.Server->Guard()->Connections(), 32, 5000);
        TClient extra(served.Server->Port());
        QTRY_VERIFY_WITH_TIMEOUT(extra.Closed, 5000);
        QCOMPARE(served.Server->Guard()->Refused(), 1);
        // The ones within the limit are served.
        clients.back()->Send(Get("/api/now"));
        QTRY_VERIFY_WITH_TIMEOUT(clients.back()->Answered(), 5000);
        QCOMPARE(clients.back()->Status(), 200);
        // One leaves: a new one comes in.
        clients.front()->Socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(served.Server->Guard()->Connections(), 31, 5000);
        TClient next(served.Server->Port());
        next.Send(Get("/metrics"));
        QTRY_VERIFY_WITH_TIMEOUT(next.Answered(), 5000);
        QCOMPARE(next.Status(), 200);
    }

    void aSilentConnectionIsClosed_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The idle close applies before any byte, in the middle of a request, and after a complete
        // answer. Each case counts one idle close and leaves no connection.
        QTest::newRow("says nothing") << QByteArray();
        QTest::newRow("half a request") << QByteArray("GET /api/now HTTP/1.1\r\nHost:");
        QTest::newRow("after an answer") << Get("/api/now");
    }
    void aSilentConnectionIsClosed()
    {
        QFETCH(QByteArray, request);
        TConnectionLimits limits;
        limits.IdleMs = 200;
        TServed served({}, limits);
        TClient client(served.Server->Port());
        client.Send(request);
        QTRY_VERIFY_WITH_TIMEOUT(client.Closed, 5000);
        QCOMPARE(served.Server->Guard()->IdleClosed(), 1);
        QTRY_COMPARE(served.Server->Guard()->Connections(), 0);
    }

    void aClientThatTalksIsNotIdle()
    {
        TConnectionLimits limits;
        // Each round takes about 100 ms plus the answer, and six rounds far exceed the 300 ms idle
        // limit. Staying open shows that the idle time counts from the client's last request.
        // Received is cleared so that Answered looks at the latest answer only.
        limits.IdleMs = 300;
        TServed served({}, limits);
        TClient client(served.Server->Port());
        for (int i = 0; i < 6; ++i) {
            client.Received.clear();
            client.Send(Get("/api/now"));
            QTRY_VERIFY_WITH_TIMEOUT(client.Answered(), 5000);
            QTest::qWait(100);
        }
        QVERIFY(!client.Closed);
    }

    // ---- The settings ----
    void theEndpointIsRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("port") << "8080" << true << "127.0.0.1:8080";
        QTest::newRow("all IPv4") << "0.0.0.0:9100" << true << "0.0.0.0:9100";
        QTest::newRow("IPv6") << "[::1]:8080" << true << "[::1]:8080";
        QTest::newRow("localhost") << "localhost:8080" << true << "127.0.0.1:8080";
        QTest::newRow("bare IPv6") << "::1:8080" << false << "";
        QTest::newRow("port 0") << "0" << false << "";
        QTest::newRow("port too high") << "65536" << false << "";
        QTest::newRow("no port") << "127.0.0.1:" << false << "";
        QTest::newRow("a name") << "lab-pc:8080" << false << "";
        QTest::newRow("words") << "http" << false << "";
    }
    void theEndpointIsRead()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, endpoint);
        THttpSettings settings;
        QCOMPARE(ParseHttpEndpoint(text, settings), ok);
        if (ok)
            QCOMPARE(settings.Endpoint(*settings.Port), endpoint);
        else
            QVERIFY(!settings.Enabled());
    }
};

// A core application is enough because no widget is shown. Its event loop still drives the sockets
// and timers.
QTEST_GUILESS_MAIN(TestWebServer)
#include "tst_webserver.moc"
