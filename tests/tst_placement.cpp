// The main window is placed within a screen that exists, whatever placement
// the settings file holds: the rule on rectangles, and the window on two
// screens, a 1280 x 800 one (primary) and a 1920 x 1080 one right of it.

#include "app/Helper.h"
#include "core/IniFile.h"
#include "app/MainForm.h"
#include "support/OffscreenScreens.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

namespace {

// The two offscreen screens set up in main: the primary at the origin, and the larger one starting
// at x 1280, its right edge.
const QRect kSmall(0, 0, 1280, 800);
const QRect kLarge(1280, 0, 1920, 1080);

// Reads one MainFrm key from the settings file; <absent> marks a missing key so that it never
// equals a number.
QString stored(const QString& path, const QString& key)
{
    return TIniFile(path).ReadString(QStringLiteral("MainFrm"), key, QStringLiteral("<absent>"));
}

// The screen whose available geometry holds all of rect, or none.
const QScreen* screenHolding(const QRect& rect)
{
    // Uses strict containment, so a frame straddling two screens matches neither and gives
    // nullptr.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(rect))
            return screen;
    return nullptr;
}

} // namespace

// Registers QList<QRect> so it can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<QRect>)

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fitIntoScreens_data();
    void fitIntoScreens();
    void windowOpensWithinAScreen_data();
    void windowOpensWithinAScreen();
    void maximizedWindowRestoresWithinAScreen();
};

void TestPlacement::initTestCase()
{
    // The two screens come from OffscreenScreens in main; under another platform plugin the screen
    // count differs and the whole test is skipped.
    if (QGuiApplication::screens().size() != 2)
        QSKIP("needs the two offscreen screens this test sets up (QT_QPA_PLATFORM=offscreen)");
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), kSmall);
}

void TestPlacement::fitIntoScreens_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<int>("primary");
    QTest::addColumn<QRect>("placed");

    // In the first row, 328 + 660 = 988 reaches past the 800 px screen, so the frame moves up to
    // 800 - 660 = 140 while left and size stay.
    const QList<QRect> one{kSmall};
    const QList<QRect> two{kSmall, kLarge};
    // The design placement with a title bar of 31 px: its bottom 188 px were
    // below the edge of a 1280 x 800 screen.
    QTest::newRow("design placement on 1280 x 800")
        << QRect(240, 328, 970, 660) << one << 0 << QRect(240, 140, 970, 660);
    // A frame off every screen moves onto the only one and lands at its bottom right: 1920 - 970 =
    // 950 and 1080 - 660 = 420.
    QTest::newRow("saved on a monitor since unplugged")
        << QRect(2500, 1500, 970, 660) << QList<QRect>{QRect(0, 0, 1920, 1080)} << 0 << QRect(950, 420, 970, 660);
    QTest::newRow("within the screen stays") << QRect(100, 100, 800, 500) << one << 0 << QRect(100, 100, 800, 500);
    QTest::newRow("at the screen's edges stays") << QRect(0, 0, 1280, 800) << one << 0 << QRect(0, 0, 1280, 800);
    // A frame larger than the screen is cut to the screen's size and moved to its origin.
    QTest::newRow("larger than the screen is shrunk to it")
        << QRect(-50, -50, 2000, 1000) << one << 0 << QRect(0, 0, 1280, 800);
    // 600 + 1500 passes 1280, so the width becomes 1280 and left becomes 0; top 10 and height 700
    // already fit and are kept.
    QTest::newRow("only as much as it must") << QRect(600, 10, 1500, 700) << one << 0 << QRect(0, 10, 1280, 700);
    QTest::newRow("below the second screen goes up on it")
        << QRect(2000, 700, 970, 660) << two << 0 << QRect(2000, 420, 970, 660);
    // Spanning 1000 to 1970, the frame overlaps the small screen by 280 px and the large one by
    // 690, so it moves onto the large one at x 1280.
    QTest::newRow("on two screens goes to the one it overlaps most")
        << QRect(1000, 100, 970, 660) << two << 0 << QRect(1280, 100, 970, 660);
    // primary 1 selects the second entry, kLarge, so a frame that overlaps nothing lands at that
    // screen's top left.
    QTest::newRow("overlapping none goes to the primary")
        << QRect(-5000, -5000, 400, 300) << two << 1 << QRect(1280, 0, 400, 300);
    QTest::newRow("a panel at the top") << QRect(240, 10, 970, 660) << QList<QRect>{QRect(0, 32, 1280, 768)} << 0
                                        << QRect(240, 32, 970, 660);
    QTest::newRow("a screen left of the primary")
        << QRect(-2500, 100, 970, 660) << QList<QRect>{QRect(0, 0, 1280, 800), QRect(-1920, 0, 1920, 1080)} << 0
        << QRect(-1920, 100, 970, 660);
    // Even at the largest coordinates the settings file can hold, the frame is placed like any
    // other off-screen frame, at the bottom right corner.
    QTest::newRow("farthest placement the file can give")
        << QRect(16777215, 16777215, 970, 660) << QList<QRect>{QRect(0, 0, 1920, 1080)} << 0
        << QRect(950, 420, 970, 660);
    // A frame covering the screen and far beyond is shrunk to exactly the screen.
    QTest::newRow("farthest the other way")
        << QRect(-16777215, -16777215, 16777215, 16777215) << one << 0 << QRect(0, 0, 1280, 800);
}

void TestPlacement::fitIntoScreens()
{
    QFETCH(QRect, frame);
    QFETCH(QList<QRect>, screens);
    QFETCH(int, primary);
    QFETCH(QRect, placed);
    QCOMPARE(FitIntoScreens(frame, screens, primary), placed);
}

void TestPlacement::windowOpensWithinAScreen_data()
{
    QTest::addColumn<QString>("placement"); // MainFrm keys; none: the design placement
    QTest::addColumn<QRect>("screen");      // where the window must end up
    QTest::addColumn<bool>("moved");

    // moved marks rows whose saved placement cannot stay; only the row that must stay is checked
    // for its exact position and size.
    QTest::newRow("design placement, 1280 x 800 primary") << "" << kSmall << true;
    QTest::newRow("saved on a monitor since unplugged")
        << "width=970\nheight=629\nleft=2500\ntop=1500\n" << kSmall << true;
    QTest::newRow("on the second screen, its bottom below it")
        << "width=970\nheight=629\nleft=2000\ntop=900\n" << kLarge << true;
    QTest::newRow("larger than the primary") << "width=1600\nheight=1000\nleft=0\ntop=0\n" << kSmall << true;
    QTest::newRow("within the second screen stays") << "width=800\nheight=500\nleft=1500\ntop=100\n" << kLarge
                                                     << false;
}

void TestPlacement::windowOpensWithinAScreen()
{
    QFETCH(QString, placement);
    QFETCH(QRect, screen);
    QFETCH(bool, moved);

    // maximized=0 makes the saved keys apply to a normal window; an empty placement passes a null
    // string, so the window opens at its design placement.
    WindowFixture fixture(nullptr, placement.isEmpty() ? QString() : "[MainFrm]\nmaximized=0\n" + placement);
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    const QRect frame = frm.frameGeometry();
    // The whole frame, title bar included, must lie inside the available area of a single screen.
    const QScreen* holding = screenHolding(frame);
    QVERIFY2(holding, qPrintable(QStringLiteral("frame %1,%2 %3 x %4 lies on no screen")
                                     .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    QCOMPARE(holding->availableGeometry(), screen);
    if (!moved) {
        // A placement that fits must come back exactly as saved: left 1500, top 100, 800 x 500.
        QCOMPARE(frm.pos(), QPoint(1500, 100));
        QCOMPARE(frm.size(), QSize(800, 500));
    }

    // Closing writes the placement the window really has, and the next start
    // opens it there.
    const QPoint pos = frm.pos();
    const QSize size = frm.size();
    // The values compared were read before closing, so the file must hold the corrected placement,
    // not the one it started with.
    QVERIFY(fixture.close());
    QCOMPARE(stored(fixture.iniPath(), "left"), QString::number(pos.x()));
    QCOMPARE(stored(fixture.iniPath(), "top"), QString::number(pos.y()));
    QCOMPARE(stored(fixture.iniPath(), "width"), QString::number(size.width()));
    QCOMPARE(stored(fixture.iniPath(), "height"), QString::number(size.height()));
    // The second window must open exactly where the first one was, with no further move, so the
    // corrected placement stays put from one start to the next.
    TMainFrm& again = fixture.window();
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.pos(), pos);
    QCOMPARE(again.size(), size);
}

void TestPlacement::maximizedWindowRestoresWithinAScreen()
{
    // The saved normal placement lies off every screen; the window opens maximized, and its
    // restore geometry must land on a screen while keeping 970 x 629.
    WindowFixture fixture(nullptr, "[MainFrm]\nmaximized=1\nwidth=970\nheight=629\nleft=2500\ntop=1500\n");
    TMainFrm& frm = fixture.window();
    QVERIFY(frm.isMaximized());
    // Where restoring the window puts it.
    QVERIFY(screenHolding(frm.normalGeometry()) != nullptr);
    QCOMPARE(frm.normalGeometry().size(), QSize(970, 629));
}

int main(int argc, char** argv)
{
    // A custom main is used so that OffscreenScreens exists before QApplication is created and
    // lasts until qExec returns; QTEST_SET_MAIN_SOURCE_PATH lets test data paths resolve relative
    // to this source file.
    const OffscreenScreens screens({kSmall, kLarge});
    QApplication app(argc, argv);
    TestPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
