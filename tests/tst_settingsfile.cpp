// What the program takes from its settings file at start-up, what it writes back
// at closing, and the window placement.

#include "app/Helper.h"
#include "app/TimeWindow.h"
#include "app/ValueAxis.h"
#include "core/SettingsLocation.h"
#include "core/IniFile.h"
#include "app/MainForm.h"
#include "plot/AxisMath.h"
#include "program/Stability.h"
#include "link/DevicePattern.h"
#include "support/FakeHidPlatform.h"
#include "support/LinkParts.h"
#include "support/OffscreenScreens.h"
#include "support/OtherUser.h"
#include "support/SmallTmpfs.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString stored(const QString& path, const QString& section, const QString& key)
{
    return IniText::Lookup(readAll(path), section, key).value_or(QStringLiteral("<absent>"));
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void startAndClose_data();
    void startAndClose();
    void plotSettingsStartAndClose_data();
    void plotSettingsStartAndClose();
    void stabilitySettingsStartAndClose_data();
    void stabilitySettingsStartAndClose();
    void productPatternFromFile_data();
    void productPatternFromFile();
    void brokenProductPatternIsReportedOnceAndMatchesNothing();
    void newFileHoldsOurKeysInOrder();
    void linesOfTheUserSurvive();
    void failedWriteIsShownAndSkipsTheRest_data();
    void failedWriteIsShownAndSkipsTheRest();
    void aFullDiskAtClosingIsShownAndTheFileStaysWhole();

    void placementRoundTrip();
    void maximizedClosingKeepsTheNormalPlacement();
    void hugePlacementStaysWithinTheScreens_data();
    void hugePlacementStaysWithinTheScreens();
    void settingsFileLocation_data();
    void settingsFileLocation();
    void settingsCanBeSavedOnlyWhereTheUserWrites_data();
    void settingsCanBeSavedOnlyWhereTheUserWrites();
    void aProgramInAFolderClosedToOthersRunsAsAnotherUserFromItsCopy();
};

// Each row gives the file's text, the poll period and language the window must take from it, and
// the two values closing must leave in the file. Values below the floor are raised to 2000: "$10"
// is read as 16 and becomes 2000, while "0x2710" is read as 10000 and kept.
void TestSettingsFile::startAndClose_data()
{
    QTest::addColumn<QString>("iniText"); // null: no file
    QTest::addColumn<int>("pollTime");    // the period in force
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("writtenPollTime");
    QTest::addColumn<QString>("writtenEn");

    // With no file the defaults, 2000 and English, are both in force and written out at closing.
    QTest::newRow("no file") << QString() << 2000 << true << "2000" << "1";
    QTest::newRow("PollTime 500 is raised") << "[Chart]\nPollTime=500\n" << 2000 << true << "2000" << "1";
    QTest::newRow("PollTime 1000 is raised") << "[Chart]\nPollTime=1000\n" << 2000 << true << "2000" << "1";
    QTest::newRow("PollTime 100000 is kept") << "[Chart]\nPollTime=100000\n" << 100000 << true << "100000" << "1";
    QTest::newRow("PollTime in hex") << "[Chart]\nPollTime=0x2710\n" << 10000 << true << "10000" << "1";
    QTest::newRow("PollTime $10 is 16, raised") << "[Chart]\nPollTime=$10\n" << 2000 << true << "2000" << "1";
    // 2147483648 is one past the largest int, so it is not taken as a number and the default
    // applies. -2147483648 does fit and is raised to 2000 like any small period.
    QTest::newRow("PollTime out of range gives the default")
        << "[Chart]\nPollTime=2147483648\n" << 2000 << true << "2000" << "1";
    QTest::newRow("PollTime smallest integer is raised")
        << "[Chart]\nPollTime=-2147483648\n" << 2000 << true << "2000" << "1";
    // Blanks inside the brackets and around the name and the value are trimmed, and the value is
    // written back without them.
    QTest::newRow("blanks around everything") << "  [ Chart ]  \n  PollTime  =  3000  \n" << 3000 << true << "3000"
                                              << "1";
    // Section and key names match in any case. This row also reads En=0 under a section spelled
    // "[aPp]".
    QTest::newRow("mixed-case names") << "[cHART]\npOLLtIME=4000\n[aPp]\neN=0\n" << 4000 << false << "4000" << "0";
    QTest::newRow("En 0 is Russian") << "[App]\nEn=0\n" << 2000 << false << "2000" << "0";
    // A numeric value other than 0 still means English and is written back as 1. Text that is not
    // a number, or nothing at all, gives the default.
    QTest::newRow("En 2 is English") << "[App]\nEn=2\n" << 2000 << true << "2000" << "1";
    QTest::newRow("En yes gives the default English") << "[App]\nEn=yes\n" << 2000 << true << "2000" << "1";
    QTest::newRow("En empty gives the default English") << "[App]\nEn=\n" << 2000 << true << "2000" << "1";
}

// Checks each setting where it takes effect: the period on the DataTimer's interval as well as on
// the link, and the language on the dispatcher as well as on the form.
void TestSettingsFile::startAndClose()
{
    QFETCH(QString, iniText);
    QFETCH(int, pollTime);
    QFETCH(bool, english);
    QFETCH(QString, writtenPollTime);
    QFETCH(QString, writtenEn);

    WindowFixture fixture(nullptr, iniText);
    TMainFrm& frm = fixture.window();
    QCOMPARE(frm.link().PollTime(), pollTime);
    QCOMPARE(LinkTimer(frm.link(), "DataTimer")->interval(), pollTime);
    QCOMPARE(frm.english(), english);
    QCOMPARE(frm.activeLanguage(), english ? TLangDispatcher::kEnglish : TLangDispatcher::kRussian);

    // The path is taken before closing and read after it, so the comparisons see what closing
    // wrote.
    const QString path = fixture.iniPath();
    QVERIFY(fixture.close());
    QCOMPARE(stored(path, "Chart", "PollTime"), writtenPollTime);
    QCOMPARE(stored(path, "App", "En"), writtenEn);
    // A key found under another spelling is set where it is, not added again.
    QCOMPARE(QString::fromUtf8(readAll(path)).count("polltime", Qt::CaseInsensitive), 1);
    // Out-of-range or unreadable values are corrected without any box, in every row.
    QVERIFY(fixture.dialogs.shownNow().empty());
}

// The written column holds RAxis, Frame and MaxY in that order, separated by spaces. For example,
// RAxis=15 is clamped to 11, whose label is "0.00001". Frame=7 lies outside 0..4, so the default
// frame 1 ("15 minutes") is used.
void TestSettingsFile::plotSettingsStartAndClose_data()
{
    QTest::addColumn<QString>("iniText"); // null: no file
    QTest::addColumn<double>("maxY");
    QTest::addColumn<int>("trackBar");
    QTest::addColumn<QString>("scaleLabel");
    QTest::addColumn<int>("frameIndex");
    QTest::addColumn<QString>("checkedFrame");
    QTest::addColumn<QString>("written"); // RAxis, Frame, MaxY as written at closing

    QTest::newRow("no file") << QString() << 2000.0 << 0 << "1000" << 1 << "15 minutes" << "0 1 2000";
    QTest::newRow("MaxY in hex is written back in decimal")
        << "[Chart]\nMaxY=0x100\n" << 256.0 << 0 << "1000" << 1 << "15 minutes" << "0 1 256";
    QTest::newRow("MaxY 1000 keeps the label 1000")
        << "[Chart]\nMaxY=1000\n" << 1000.0 << 0 << "1000" << 1 << "15 minutes" << "0 1 1000";
    QTest::newRow("RAxis 9") << "[Chart]\nRAxis=9\n" << 2000.0 << 9 << "0.001" << 1 << "15 minutes" << "9 1 2000";
    QTest::newRow("RAxis above the range is taken to 11")
        << "[Chart]\nRAxis=15\n" << 2000.0 << 11 << "0.00001" << 1 << "15 minutes" << "11 1 2000";
    QTest::newRow("RAxis below the range is taken to 0")
        << "[Chart]\nRAxis=-3\n" << 2000.0 << 0 << "1000" << 1 << "15 minutes" << "0 1 2000";
    QTest::newRow("Frame 3") << "[Chart]\nFrame=3\n" << 2000.0 << 0 << "1000" << 3 << "1 hour" << "0 3 2000";
    QTest::newRow("Frame outside 0..4 gives the default")
        << "[Chart]\nFrame=7\n" << 2000.0 << 0 << "1000" << 1 << "15 minutes" << "0 1 2000";
}

// The right axis must run symmetrically from -maxY/d to +maxY/d, where d is the divisor for the
// track bar position.
void TestSettingsFile::plotSettingsStartAndClose()
{
    QFETCH(QString, iniText);
    QFETCH(double, maxY);
    QFETCH(int, trackBar);
    QFETCH(QString, scaleLabel);
    QFETCH(int, frameIndex);
    QFETCH(QString, checkedFrame);
    QFETCH(QString, written);

    WindowFixture fixture(nullptr, iniText);
    TMainFrm& frm = fixture.window();
    QCOMPARE(frm.valueAxis().maxY(), maxY);
    QCOMPARE(Form::TrackBar(frm)->value(), trackBar);
    QCOMPARE(Form::stYScale(frm)->text(), scaleLabel);
    // The divisor comes from the expected track bar position rather than from the form, so a bar
    // and an axis that disagree both fail.
    const double divisor = ScaleStepDivisor(trackBar);
    QCOMPARE(frm.chart()->RightAxis().Maximum(), maxY / divisor);
    QCOMPARE(frm.chart()->RightAxis().Minimum(), -maxY / divisor);
    QCOMPARE(frm.timeWindow().frameIndex(), frameIndex);
    // The checked action can be null, so its presence is verified before its text is read.
    QVERIFY(frm.timeWindow().frameGroup()->checkedAction());
    QCOMPARE(frm.timeWindow().frameGroup()->checkedAction()->text(), checkedFrame);

    const QString path = fixture.iniPath();
    QVERIFY(fixture.close());
    // The split gives exactly three values, indexed in the column's order.
    const QStringList values = written.split(u' ');
    QCOMPARE(stored(path, "Chart", "RAxis"), values[0]);
    QCOMPARE(stored(path, "Chart", "Frame"), values[1]);
    QCOMPARE(stored(path, "Chart", "MaxY"), values[2]);
}

// A decimal comma is accepted on reading and always written back as a point. In the clamping row,
// Window=0 rises to 1 and Band=20 falls to 10. The unreadable Tolerance gets the default 0.1.
void TestSettingsFile::stabilitySettingsStartAndClose_data()
{
    QTest::addColumn<QString>("iniText"); // null: no file
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QString>("written"); // Window, Band, Tolerance as written at closing

    QTest::newRow("no file") << QString() << 10 << 0.05 << 0.10 << "10 0.05 0.1";
    QTest::newRow("decimal commas are written back with points")
        << "[Stable]\nWindow=30\nBand=0,02\nTolerance=0,25\n" << 30 << 0.02 << 0.25 << "30 0.02 0.25";
    QTest::newRow("out of range is clamped, junk gives the default")
        << "[Stable]\nWindow=0\nBand=20\nTolerance=junk\n" << 1 << 10.0 << 0.10 << "1 10 0.1";
}

// Reads the parsed stability settings straight from the window, then checks the text that closing
// leaves under [Stable].
void TestSettingsFile::stabilitySettingsStartAndClose()
{
    QFETCH(QString, iniText);
    QFETCH(int, window);
    QFETCH(double, band);
    QFETCH(double, tolerance);
    QFETCH(QString, written);

    WindowFixture fixture(nullptr, iniText);
    const TStabilitySettings& settings = fixture.window().stability().Settings();
    QCOMPARE(settings.WindowMinutes, window);
    QCOMPARE(settings.Band, band);
    QCOMPARE(settings.Tolerance, tolerance);

    const QString path = fixture.iniPath();
    QVERIFY(fixture.close());
    const QStringList values = written.split(u' ');
    QCOMPARE(stored(path, "Stable", "Window"), values[0]);
    QCOMPARE(stored(path, "Stable", "Band"), values[1]);
    QCOMPARE(stored(path, "Stable", "Tolerance"), values[2]);
    // Set where they stand, not added again.
    QCOMPARE(QString::fromUtf8(readAll(path)).count("band", Qt::CaseInsensitive), 1);
}

// The file's pattern is lower-cased as a whole, so the "\D" in the file becomes "\d". Surrounding
// double quotes are removed, which leaves the comma inside intact.
void TestSettingsFile::productPatternFromFile_data()
{
    QTest::addColumn<QString>("iniText");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("default") << QString() << "kelmora|thermostat|(usb.{0,}adapter)";
    QTest::newRow("capitals lower-cased, escapes too") << "[USB]\nPName=Kelmora|USB\\D+Bath\n" << "kelmora|usb\\d+bath";
    QTest::newRow("quotes removed") << "[usb]\npname=\"bath, lab\"\n" << "bath, lab";
}

// Closing never writes PName itself. With no file the key is missing afterwards, and a key from
// the file stays as its single line.
void TestSettingsFile::productPatternFromFile()
{
    QFETCH(QString, iniText);
    QFETCH(QString, pattern);
    WindowFixture fixture(nullptr, iniText);
    QCOMPARE(fixture.window().link().ProductPatternText(), pattern);
    const QString path = fixture.iniPath();
    QVERIFY(fixture.close());
    QCOMPARE(QString::fromUtf8(readAll(path)).count("pname", Qt::CaseInsensitive), iniText.isNull() ? 0 : 1);
}

// Two fake devices are offered, one with only an id and a serial, and one whose product name
// contains "Kelmora". The pattern in the file has an unclosed group, so it cannot be compiled.
void TestSettingsFile::brokenProductPatternIsReportedOnceAndMatchesNothing()
{
    FakeHidPlatform fake;
    fake.add({.id = QStringLiteral("bath-1"), .serial = QStringLiteral("B-1")});
    fake.add({.id = QStringLiteral("bath-2"), .product = QStringLiteral("Kelmora thermostat 2"),
              .serial = QStringLiteral("B-2")});
    WindowFixture fixture(&fake, "[usb]\npname=kelmora|(thermo\n");
    TMainFrm& frm = fixture.window();
    // At least one scan has to run before an error can be expected.
    QTRY_VERIFY(fake.scans() >= 1);
    // The box opens once the scan's handling has returned.
    QTRY_VERIFY(!fixture.dialogs.shown.empty());
    // Pending events are handled once more so that any further box would show before the counts
    // below are taken.
    QCoreApplication::processEvents();

    // An invalid pattern selects nothing and lists no bath, even the device whose product name
    // carries the first alternative.
    QVERIFY(frm.link().Selected() == std::nullopt);
    QVERIFY(frm.link().Baths().empty());
    const QStringList errors = fixture.dialogs.texts("error");
    // One error box only, and it quotes the pattern as it stood in the file.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("\"kelmora|(thermo\"") && errors.first().contains("not a valid regular expression"),
             qPrintable(errors.first()));
    // Nothing but that error was shown.
    QCOMPARE(fixture.dialogs.shown.size(), size_t(1));
}

// Without a file the window opens at the placement checked below. Closing then writes a new file
// with "\n" endings: sections in the order MainFrm, App, Chart, Stable, each with its keys in a
// fixed order, and no USB section.
void TestSettingsFile::newFileHoldsOurKeysInOrder()
{
    WindowFixture fixture;
    QCOMPARE(fixture.window().geometry(), QRect(240, 328, 970, 629));
    const QString path = fixture.iniPath();
    QVERIFY(fixture.close());
    QCOMPARE(QString::fromUtf8(readAll(path)), QString("[MainFrm]\n"
                                                       "maximized=0\n"
                                                       "width=970\n"
                                                       "height=629\n"
                                                       "left=240\n"
                                                       "top=328\n"
                                                       "[App]\n"
                                                       "En=1\n"
                                                       "[Chart]\n"
                                                       "RAxis=0\n"
                                                       "Frame=1\n"
                                                       "MaxY=2000\n"
                                                       "PollTime=2000\n"
                                                       "[Stable]\n"
                                                       "Window=10\n"
                                                       "Band=0.05\n"
                                                       "Tolerance=0.1\n"));
}

// The file uses "\r\n" endings and holds a comment, a blank line, an unknown key and an unknown
// section. All of these must come back unchanged and in place. Only "PollTime = 5000" is
// rewritten, as "PollTime=5000", and the sections that were absent are added.
void TestSettingsFile::linesOfTheUserSurvive()
{
    const QString before = "; Quintara settings, edited by hand\r\n"
                           "[usb]\r\n"
                           "pname=Kelmora|USB.{0,}Adapter\r\n"
                           "\r\n"
                           "[Chart]\r\n"
                           "; keep it slow\r\n"
                           "PollTime = 5000\r\n"
                           "Colour=blue\r\n"
                           "[Other]\r\n"
                           "foo=bar\r\n";
    WindowFixture fixture(nullptr, before);
    fixture.window();
    const QString path = fixture.iniPath();
    QVERIFY(fixture.close());
    const QString after = QString::fromUtf8(readAll(path));
    QVERIFY2(after.startsWith("; Quintara settings, edited by hand\r\n"
                              "[usb]\r\n"
                              "pname=Kelmora|USB.{0,}Adapter\r\n"
                              "\r\n"
                              "[Chart]\r\n"
                              "; keep it slow\r\n"
                              "PollTime=5000\r\n"
                              "Colour=blue\r\n"),
             qPrintable(after));
    QVERIFY2(after.contains("[Other]\r\nfoo=bar\r\n"), qPrintable(after));
    // Added sections take the file's "\r\n" endings too.
    QVERIFY2(after.contains("[MainFrm]\r\nmaximized=0\r\n"), qPrintable(after));
    // Matches any "\n" not preceded by "\r". The file starts with ";", so a bare newline at the
    // very start need not be covered.
    QVERIFY(!after.contains(QRegularExpression("[^\r]\n")));
}

void TestSettingsFile::failedWriteIsShownAndSkipsTheRest_data()
{
    QTest::addColumn<bool>("readOnlyFolder"); // otherwise a folder stands where the file should be
    QTest::newRow("folder in the way") << false;
    QTest::newRow("read-only folder") << true;
}

// Both rows make the write at closing fail: either the folder has no write permission, or a
// directory holds the settings file's name.
void TestSettingsFile::failedWriteIsShownAndSkipsTheRest()
{
    QFETCH(bool, readOnlyFolder);
    // Root ignores the missing write bit, so the read-only row would not fail there.
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("root writes into read-only folders");
    WindowFixture fixture;
    const QString path = fixture.iniPath();
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(fixture.dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    else
        QVERIFY(QDir(fixture.dir.path()).mkdir("Quintara.ini"));

    fixture.window();
    const bool closed = fixture.close();
    // Write permission is given back before any check, since a failing check returns at once and
    // would leave a folder the temporary directory cannot remove.
    QFile::setPermissions(fixture.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(closed);
    // One box: the first write failed and the others of that closing did not run.
    // A folder is found as the file is read first, by Qt, in its words.
    const QString reason =
        readOnlyFolder ? QString::fromLocal8Bit(strerror(EACCES)) : QStringLiteral("file to open is a directory");
    // The box text is "Unable to write to <path>: <reason>". With a directory in the way, the
    // reason is Qt's own message from the read that comes before the write.
    QCOMPARE(fixture.dialogs.texts("exception"), QStringList{"Unable to write to " + path + ": " + reason});
    QCOMPARE(fixture.dialogs.shown.size(), size_t(1));
}

// The settings file is moved onto a small filesystem. The file written there has no [MainFrm]
// section, so closing must write, and the disk is filled only after the window is up.
void TestSettingsFile::aFullDiskAtClosingIsShownAndTheFileStaysWhole()
{
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    WindowFixture fixture;
    fixture.iniFile = disk.filePath(QStringLiteral("Quintara.ini"));
    // Without the placement, so closing has to write.
    const QByteArray earlier("; kept by hand\r\n[Chart]\r\nPollTime=5000\r\n");
    {
        QFile file(fixture.iniFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), earlier.size());
    }
    // The window reads the file before the disk fills, so starting up sees the earlier text.
    fixture.window();
    QVERIFY(disk.fill());

    // The window closes (nothing is left to decide), with the reason shown;
    // the rest of that closing's writes are skipped, the file keeps every byte.
    QVERIFY(fixture.close());
    QCOMPARE(fixture.dialogs.texts("exception"),
             QStringList{"Unable to write to " + fixture.iniFile + ": No space left on device"});
    QCOMPARE(fixture.dialogs.shown.size(), size_t(1));
    QFile file(fixture.iniFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    file.close();
    // Only the filler and the settings file remain, so the failed write left no other file beside
    // them.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "Quintara.ini"}));

    // Space again: the next closing saves everything.
    disk.release();
    // Earlier boxes are cleared so that only those of the second closing are counted.
    fixture.dialogs.clear();
    fixture.window();
    QVERIFY(fixture.close());
    QVERIFY(fixture.dialogs.shownNow().empty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // After space is freed, the hand-kept lines still lead the file and the placement follows.
    QVERIFY2(saved.startsWith("; kept by hand\r\n[Chart]\r\nPollTime=5000\r\n"), saved.constData());
    QVERIFY2(saved.contains("[MainFrm]\r\nmaximized=0\r\n"), saved.constData());
}

// The window is exposed before being resized and moved, so the geometry is the one actually in
// force. Size is stored from geometry(), which is the client area, and left/top from pos(), which
// is the frame's corner.
void TestSettingsFile::placementRoundTrip()
{
    WindowFixture fixture;
    {
        TMainFrm& frm = fixture.window();
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        frm.resize(800, 560);
        frm.move(100, 120);
    }
    const QRect placed = fixture.window().geometry();
    const QPoint framePos = fixture.window().pos();
    QVERIFY(fixture.close());
    const QString path = fixture.iniPath();
    QCOMPARE(stored(path, "MainFrm", "width"), QString::number(placed.width()));
    QCOMPARE(stored(path, "MainFrm", "height"), QString::number(placed.height()));
    QCOMPARE(stored(path, "MainFrm", "left"), QString::number(framePos.x()));
    QCOMPARE(stored(path, "MainFrm", "top"), QString::number(framePos.y()));

    // A start after closing must give the same geometry, not maximized.
    TMainFrm& again = fixture.window();
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.geometry(), placed);
    QVERIFY(!again.isMaximized());
}

// The stored placement is applied first; the window is then maximized before closing.
void TestSettingsFile::maximizedClosingKeepsTheNormalPlacement()
{
    const QString placement = "[MainFrm]\nmaximized=0\nwidth=700\nheight=500\nleft=30\ntop=40\n";
    WindowFixture fixture(nullptr, placement);
    TMainFrm& frm = fixture.window();
    QCOMPARE(frm.geometry(), QRect(30, 40, 700, 500));
    frm.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QVERIFY(fixture.close());
    // Closing while maximized sets maximized=1 but keeps the normal width, height, left and top.
    QVERIFY(readAll(fixture.iniPath())
                .startsWith("[MainFrm]\nmaximized=1\nwidth=700\nheight=500\nleft=30\ntop=40\n[App]"));

    // The next start applies the stored placement, then maximizes: restoring
    // the window returns it there.
    TMainFrm& again = fixture.window();
    // On the next start the window is maximized, and its normal geometry is the stored one.
    QVERIFY(again.isMaximized());
    QCOMPARE(again.normalGeometry(), QRect(30, 40, 700, 500));
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    again.showNormal();
    // Polled, because after showNormal the position may only settle after further events.
    QTRY_COMPARE(again.pos(), QPoint(30, 40)); // the frame's position
    QCOMPARE(again.size(), QSize(700, 500));   // the client area's size
}

// Sizes and edges at the int limits, written in decimal, "0x" and "$" forms, plus negative sizes.
void TestSettingsFile::hugePlacementStaysWithinTheScreens_data()
{
    QTest::addColumn<QString>("placement");
    QTest::newRow("millions of pixels") << "width=16777215\nheight=99999999\n";
    QTest::newRow("largest integers") << "width=2147483647\nheight=0x7FFFFFFF\nleft=2147483647\ntop=$7FFFFFFF\n";
    QTest::newRow("smallest integers") << "width=-2147483648\nheight=-1\nleft=-2147483648\ntop=-2147483648\n";
}

// The window may be no larger than the bigger of the virtual screen and the design size in each
// dimension. Each edge written back must still parse as an int within QWIDGETSIZE_MAX.
void TestSettingsFile::hugePlacementStaysWithinTheScreens()
{
    QFETCH(QString, placement);
    WindowFixture fixture(nullptr, "[MainFrm]\nmaximized=0\n" + placement);
    TMainFrm& frm = fixture.window();
    const QSize largest =
        frm.screen()->virtualSize().expandedTo(QSize(MainFormConst::kDesignWidth, MainFormConst::kDesignHeight));
    QVERIFY2(frm.width() <= largest.width() && frm.height() <= largest.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(frm.width()).arg(frm.height())));

    // Closing writes back a placement that is just as sound.
    QVERIFY(fixture.close());
    const QString path = fixture.iniPath();
    QVERIFY(stored(path, "MainFrm", "width").toInt() <= largest.width());
    QVERIFY(stored(path, "MainFrm", "height").toInt() <= largest.height());
    for (const char* edge : {"left", "top"}) {
        bool ok = false;
        // ok is required, so an edge that is absent ("<absent>") or not a number fails the check.
        const int value = stored(path, "MainFrm", edge).toInt(&ok);
        QVERIFY2(ok && std::abs(value) <= QWIDGETSIZE_MAX, edge);
    }
}

// Taken together, the rows show the rule. When the program's folder equals the install bin folder,
// a trailing separator aside, the config path is used without probing. Otherwise the program's
// folder is probed: if it can be saved to, the file goes there, and if not, into the config
// folder.
void TestSettingsFile::settingsFileLocation_data()
{
    QTest::addColumn<QString>("executableDir");
    QTest::addColumn<QString>("installBinDir");
    QTest::addColumn<bool>("canSave"); // whether the settings can be saved in executableDir
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("tried"); // whether that was asked

    const QString config = QStringLiteral("/home/u/.config/Orvelle/Quintara/Quintara.ini");
    QTest::newRow("built or unpacked where the user writes")
        << "/home/u/quintara/build" << "/usr/local/bin" << true << "/home/u/quintara/build/Quintara.ini" << true;
    QTest::newRow("installed") << "/usr/local/bin" << "/usr/local/bin" << false << config << false;
    QTest::newRow("installed, in a folder root lets write")
        << "/usr/local/bin" << "/usr/local/bin" << true << config << false;
    QTest::newRow("installed, path with a trailing separator")
        << "/usr/local/bin/" << "/usr/local/bin" << false << config << false;
    QTest::newRow("no install folder known") << "/opt/q" << "" << true << "/opt/q/Quintara.ini" << true;
    // Settings were never saved: every closing showed "Unable to write to".
    QTest::newRow("unpacked by root under /opt") << "/opt/quintara" << "/usr/local/bin" << false << config << true;
    QTest::newRow("installed with another prefix") << "/opt/q/bin" << "/usr/bin" << false << config << true;
    QTest::newRow("no install folder known, read-only mount") << "/media/cd" << "" << false << config << true;
}

void TestSettingsFile::settingsFileLocation()
{
    QFETCH(QString, executableDir);
    QFETCH(QString, installBinDir);
    QFETCH(bool, canSave);
    QFETCH(QString, expected);
    QFETCH(bool, tried);
    QStringList asked;
    // Records each folder asked about and answers with the row's canSave, so the test sees both
    // the choice and which folders were probed.
    const auto probe = [&](const QString& folder) {
        asked << folder;
        return canSave;
    };
    QCOMPARE(IniFileNameFor(executableDir, installBinDir, "/home/u/.config/Orvelle/Quintara", probe), expected);
    // Only the folder of a program that is not installed is tried.
    QCOMPARE(asked, tried ? QStringList{executableDir} : QStringList());
}

// The probe of the choice above, run in a process of its own as a user
// without root's rights (root writes into read-only folders; tests here run as
// root, users run them as themselves).
void TestSettingsFile::settingsCanBeSavedOnlyWhereTheUserWrites_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("canSave");

    QTest::newRow("writable folder") << "writable" << true;
    QTest::newRow("writable folder with its settings file") << "writable, file" << true;
    QTest::newRow("read-only folder") << "read-only" << false;
    QTest::newRow("read-only folder with a writable settings file") << "read-only, file" << false;
    QTest::newRow("writable folder, read-only settings file") << "writable, read-only file" << false;
    QTest::newRow("a folder in place of the settings file") << "writable, folder in the way" << false;
    QTest::newRow("missing folder") << "missing" << false;
}

// Builds the row's layout, runs the probe child as another user on the folder, and expects "yes"
// or "no" on its output.
void TestSettingsFile::settingsCanBeSavedOnlyWhereTheUserWrites()
{
    QFETCH(QString, layout);
    QFETCH(bool, canSave);

    QTemporaryDir top;
    // Everyone may look into the test's folders; only the layout decides who writes.
    QVERIFY(QFile::setPermissions(top.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                  QFile::ExeGroup));
    const QString folder = top.filePath(QStringLiteral("program"));
    const QString ini = folder + QStringLiteral("/Quintara.ini");
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions all = readable | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const QFile::Permissions enter = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // The "missing" layout creates no folder at all.
    if (layout != QLatin1String("missing"))
        QVERIFY(QDir().mkdir(folder));
    // Any layout naming a file gets a small settings file. It is read-only only in the "read-only
    // file" layout.
    if (layout.contains(QLatin1String("file"))) {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[App]\nEn=1\n");
        file.close();
        QVERIFY(QFile::setPermissions(ini, layout.contains(QLatin1String("read-only file")) ? readable : all));
    }
    // The directory is created at the settings file's own path.
    if (layout.contains(QLatin1String("folder in the way")))
        QVERIFY(QDir().mkdir(ini));
    // The folder's permissions are set last, because a read-only folder would refuse the file or
    // directory created in it above.
    if (layout != QLatin1String("missing"))
        QVERIFY(QFile::setPermissions(folder, (layout.startsWith(QLatin1String("writable")) ? all : readable) | enter));

    // The probe is run from a copy the other user can reach: the build folder may be closed to it.
    const TOtherUserProgram probe(QStringLiteral(QUINTARA_SETTINGS_PROBE_CHILD));
    QVERIFY2(!probe.path().isEmpty(), qPrintable(probe.error()));
    QProcess child;
    RunAsOtherUser(child);
    // An empty result means the child was started and ran to its end; otherwise it holds the
    // reason.
    const QString failed = RunToEnd(child, probe.path(), {folder});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QFile::setPermissions(folder, all | enter); // so that the temporary folder can go
    QCOMPARE(child.exitCode(), 0);
    // The child answers "yes" when the settings can be saved in the folder and "no" otherwise.
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray(canSave ? "yes" : "no"));
    // The probe leaves nothing behind.
    QDir left(folder);
    // No file named like the settings file plus a dot suffix is left in the folder, in any layout.
    QCOMPARE(left.entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("Quintara.ini.")), QStringList());
}

// A checkout in /root (mode 0700) is closed to every other user: the program
// itself cannot be started as one, which is said at once, and its copy can.
void TestSettingsFile::aProgramInAFolderClosedToOthersRunsAsAnotherUserFromItsCopy()
{
    // The test needs to run a program as another user, which only root may do.
    if (::geteuid() != 0)
        QSKIP("only root can run a program as another user");
    QTemporaryDir home;
    // The folder is open to its owner only, so no other user can reach the program copied into it.
    QVERIFY(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString closed = home.filePath(QStringLiteral("settings_probe_child"));
    QVERIFY(QFile::copy(QStringLiteral(QUINTARA_SETTINGS_PROBE_CHILD), closed));

    QProcess direct;
    RunAsOtherUser(direct);
    const QString refused = RunToEnd(direct, closed, {home.path()});
    // Starting the program from that folder as another user fails, and the failure says it "could
    // not be started".
    QVERIFY2(refused.contains(QLatin1String("could not be started")), qPrintable(refused));

    const TOtherUserProgram copy(closed);
    QVERIFY2(!copy.path().isEmpty(), qPrintable(copy.error()));
    // The usable copy must lie outside the closed folder.
    QVERIFY(!copy.path().startsWith(home.path()));
    QProcess child;
    RunAsOtherUser(child);
    // Probing the copy's own folder answers "no": the other user may look into it but not write
    // there.
    const QString failed = RunToEnd(child, copy.path(), {copy.folder()});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(child.exitCode(), 0);
    // The copy's folder is the other user's to look into, not to write in.
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("no"));
}

// The screens object is declared before the QApplication and so is destroyed after it; it stays in
// place for the whole run.
int main(int argc, char** argv)
{
    // Large enough for the design placement, which a new settings file keeps.
    const OffscreenScreens screens({QRect(0, 0, 1920, 1080)});
    QApplication app(argc, argv);
    TestSettingsFile test;
    // Records this source's path, which QFINDTESTDATA uses to find test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settingsfile.moc"
