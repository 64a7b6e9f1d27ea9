// Every window's title reads exactly as the program sets it: in-process
// (windowTitle()) everywhere, and as the X server holds it (_NET_WM_NAME, read
// with xprop) when the test runs on X11:
//
//     QT_QPA_PLATFORM=xcb xvfb-run -a build/tests/tst_windowtitles
//
// (scripts/check-x11.sh does that). The application object is the program's
// own, so whatever it sets up for every window applies here too.

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/SettingsForm.h"
#include "support/WindowFixture.h"

#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// _NET_WM_NAME of a shown window, as xprop prints it between its quotes.
QString netWmName(QWidget& window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QStringLiteral("0x%1").arg(window.winId(), 0, 16),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished() || xprop.exitCode() != 0)
        return QStringLiteral("<xprop failed: %1>").arg(QString::fromLocal8Bit(xprop.readAllStandardError()));
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch quoted = QRegularExpression(QStringLiteral("= \"(.*)\"$")).match(line);
    return quoted.hasMatch() ? quoted.captured(1) : line;
}

struct Titles {
    QString own;    // windowTitle()
    QString server; // _NET_WM_NAME on X11, else empty
};

Titles titlesOf(QWidget& window)
{
    Titles titles{window.windowTitle(), QString()};
    if (onX11() && QTest::qWaitForWindowExposed(&window))
        titles.server = netWmName(window);
    return titles;
}

// Shows a modal box through show (which returns when the box is closed) and
// reads its titles while it is up.
Titles titlesOfBox(const std::function<void()>& show)
{
    Titles titles{QStringLiteral("<no box>"), QString()};
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }))
            return;
        QWidget* box = QApplication::activeModalWidget();
        titles = titlesOf(*box);
        box->close();
    });
    show();
    return titles;
}

} // namespace

class TestWindowTitles : public QObject {
    Q_OBJECT
private slots:
    void titlesReadAsTheProgramSetsThem_data();
    void titlesReadAsTheProgramSetsThem();
    void titlesReachTheWindowSystemUnchanged_data();
    void titlesReachTheWindowSystemUnchanged();

private:
    // Shows the window of the row and reads its titles.
    Titles showAndRead(const QString& window);
};

void TestWindowTitles::titlesReadAsTheProgramSetsThem_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");

    QTest::newRow("main window") << "main" << "Quintara v7.3 - Orvelle";
    QTest::newRow("settings dialog") << "settings" << "Application settings";
    QTest::newRow("error box") << "error" << "Error";
    QTest::newRow("information box") << "information" << "Information";
    QTest::newRow("question") << "confirm" << "Confirm";
    QTest::newRow("warning question") << "warning" << "Warning";
    QTest::newRow("exception box") << "exception" << "Quintara";
}

void TestWindowTitles::titlesReadAsTheProgramSetsThem()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    QCOMPARE(showAndRead(window).own, title);
}

void TestWindowTitles::titlesReachTheWindowSystemUnchanged_data()
{
    titlesReadAsTheProgramSetsThem_data();
}

// On X11 every title had " — Quintara" appended (the application display
// name): "Quintara v7.3 - Orvelle — Quintara", "Application settings —
// Quintara", "Error — Quintara".
void TestWindowTitles::titlesReachTheWindowSystemUnchanged()
{
    if (!onX11())
        QSKIP("_NET_WM_NAME is read on X11 only: scripts/check-x11.sh runs this under Xvfb");
    QFETCH(QString, window);
    QFETCH(QString, title);
    QCOMPARE(showAndRead(window).server, title);
}

Titles TestWindowTitles::showAndRead(const QString& window)
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    if (!QTest::qWaitForWindowExposed(&frm))
        return {QStringLiteral("<main window not shown>"), QString()};
    QtDialogs boxes;
    if (window == QLatin1String("main"))
        return titlesOf(frm);
    if (window == QLatin1String("settings")) {
        frm.settingsForm().show();
        const Titles titles = titlesOf(frm.settingsForm());
        frm.settingsForm().reject();
        return titles;
    }
    if (window == QLatin1String("error"))
        return titlesOfBox([&] { boxes.showError(&frm, QStringLiteral("Device data error")); });
    if (window == QLatin1String("information"))
        return titlesOfBox([&] { boxes.showInformation(&frm, QStringLiteral("The previous version")); });
    if (window == QLatin1String("confirm"))
        return titlesOfBox([&] { boxes.askYesNo(&frm, QStringLiteral("Save changes?"), Dialogs::Icon::Question); });
    if (window == QLatin1String("warning"))
        return titlesOfBox([&] { boxes.askYesNo(&frm, QStringLiteral("Proceed?"), Dialogs::Icon::Warning); });
    if (window == QLatin1String("exception"))
        return titlesOfBox([&] { boxes.showException(&frm, QStringLiteral("Unable to write to x")); });
    return {QStringLiteral("<unknown window>"), QString()};
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestWindowTitles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowtitles.moc"
