// The window serves the page of its bath when its settings file names a port
// under [HTTP], and says in status panel 2, as it says a broker it cannot
// reach, why it cannot serve; it goes on without the page either way.

#include "app/MainForm.h"
#include "app/StatusBar.h"
#include "support/HttpGet.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"
#include "web/WebServer.h"

#include <QTest>

#include <QTcpServer>
#include <QTcpSocket>

namespace {

QString Notices(TMainFrm& frm)
{
    return Form::StatusBar(frm)->panelText(kPanelNotices);
}

// A port of 127.0.0.1 that nothing listens on just now.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestWebWindow : public QObject {
    Q_OBJECT
private slots:
    void aPortInTheSettingsServesThePage()
    {
        const quint16 port = FreePort();
        WindowFixture fx(nullptr, QStringLiteral("[HTTP]\nPort=%1\n").arg(port));
        TMainFrm& frm = fx.window();
        QVERIFY(frm.webServer());
        QVERIFY(frm.webServer()->IsListening());
        QCOMPARE(frm.webServer()->Endpoint(), QStringLiteral("127.0.0.1:%1").arg(port));
        QCOMPARE(HttpStatusOf(port, "/api/now"), 200);
        QCOMPARE(HttpStatusOf(port, "/metrics"), 200);
        // Nothing saved or opened yet: no record to download.
        QCOMPARE(HttpStatusOf(port, "/record.csv"), 404);
        QCOMPARE(Notices(frm), QString());
    }

    void noPortServesNothing()
    {
        WindowFixture fx(nullptr, QStringLiteral("[MQTT]\n"));
        QVERIFY(!fx.window().webServer());
        QCOMPARE(Notices(fx.window()), QString());
    }

    void whyItCannotServeIsSaidInPanel2_data()
    {
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("said");
        QTest::newRow("the port is in use") << "Port=%1" << "The web server cannot listen on 127.0.0.1:%1";
        QTest::newRow("no port") << "Port=http" << "[HTTP] Port must be a number from 1 to 65535, not \"http\"";
        QTest::newRow("no address") << "Port=%1\nAddress=lab-pc"
                                    << "[HTTP] Address must be an IP address, not \"lab-pc\"";
        QTest::newRow("other computers, no token")
            << "Port=%1\nAddress=0.0.0.0"
            << "Serving on 0.0.0.0 lets other computers in: a token file is needed ([HTTP] TokenFile, or "
               "--http-token-file)";
    }
    void whyItCannotServeIsSaidInPanel2()
    {
        QFETCH(QString, http);
        QFETCH(QString, said);
        // Another program holds the port.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(other.serverPort());
        WindowFixture fx(nullptr, QStringLiteral("[HTTP]\n") + QString(http).replace(QLatin1String("%1"), port) + u'\n');
        TMainFrm& frm = fx.window();
        QVERIFY2(Notices(frm).startsWith(said.replace(QLatin1String("%1"), port)), qPrintable(Notices(frm)));
        // No box: the window goes on as it would without the page.
        QVERIFY(fx.dialogs.shownNow().empty());
        QVERIFY(!frm.webServer() || !frm.webServer()->IsListening());
    }
};

QTEST_MAIN(TestWebWindow)
#include "tst_webwindow.moc"
