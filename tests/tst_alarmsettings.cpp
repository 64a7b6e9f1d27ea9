// The settings file's section [Alarm]: what each value reads as, good,
// missing, unreadable or out of range, and what a write reads back as.

#include "alarm/AlarmSettings.h"
#include "core/IniFile.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A settings file with text in a folder of its own.
struct IniFixture {
    // Writes the given bytes to a file in a temporary folder of its own. With no text the file
    // still exists, empty. If the open fails, no bytes are written.
    explicit IniFixture(const QByteArray& text = QByteArray())
    {
        path = dir.filePath(QStringLiteral("Quintara.ini"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    // Reads the file back as raw bytes with line ends untouched, so tests can compare it byte for
    // byte. A file that can't be opened gives an empty array, the same as an empty file.
    QByteArray bytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // QTemporaryDir deletes the folder and its file when the fixture goes out of scope.
    QTemporaryDir dir;
    QString path;
};

// Defaults with the changes a row names: "Band=2.5 Delay=10 BathOff=0 Notify=0
// Command=x y"; the command, blanks and all, comes last.
TAlarmSettings settingsOf(QString changes)
{
    // Starts from default-constructed settings, so every value the string doesn't name keeps its
    // default. An empty string means the defaults alone.
    TAlarmSettings settings;
    // The command is cut off first because it may hold blanks and '='. Everything after the 8
    // characters of "Command=" is taken verbatim: "Band=2 Command=/bin/page a=b" gives Command
    // "/bin/page a=b" and leaves "Band=2 " for the split below.
    const qsizetype command = changes.indexOf(QLatin1String("Command="));
    if (command >= 0) {
        settings.Command = changes.mid(command + 8);
        changes.truncate(command);
    }
    for (const QString& change : changes.split(u' ', Qt::SkipEmptyParts)) {
        // The key is the text before the first '=', and the value is all of the text after it.
        const QString key = change.section(u'=', 0, 0);
        const QString value = change.section(u'=', 1);
        if (key == QLatin1String("Band"))
            settings.Band = value.toDouble();
        else if (key == QLatin1String("Delay"))
            settings.DelayMinutes = value.toDouble();
        else if (key == QLatin1String("Notify"))
            settings.Notify = value == QLatin1String("1");
        else
            for (int k = 0; k < kAlarmKindCount; ++k)
                if (AlarmSwitchKey(TAlarmKind(k)) == key)
                    settings.Enabled[size_t(k)] = value == QLatin1String("1");
    }
    return settings;
}

// Renders every field as one line, so a failed QCOMPARE shows which value differs. Doubles print
// with 17 significant digits, enough to tell any two different doubles apart. The command sits in
// brackets so leading or trailing blanks show.
QString describe(const TAlarmSettings& s)
{
    QStringList switches;
    for (int k = 0; k < kAlarmKindCount; ++k)
        switches << QStringLiteral("%1=%2").arg(AlarmSwitchKey(TAlarmKind(k))).arg(int(s.Enabled[size_t(k)]));
    // The one two-string arg call fills %3 and %4; the last call fills %5.
    return QStringLiteral("Band=%1 Delay=%2 %3 Command=[%4] Notify=%5")
        .arg(s.Band, 0, 'g', 17)
        .arg(s.DelayMinutes, 0, 'g', 17)
        .arg(switches.join(u' '), s.Command)
        .arg(int(s.Notify));
}

} // namespace

class TestAlarmSettings : public QObject {
    Q_OBJECT
private slots:
    void readsEachValue_data();
    void readsEachValue();
    void readingLeavesTheFileAsItIs();
    void writeReadsBack_data();
    void writeReadsBack();
    void writeKeepsTheFilesOtherLines();
    void clampedBringsEveryValueIntoRange_data();
    void clampedBringsEveryValueIntoRange();
    void switchKeysAreOnePerKind();
};

// Each row pairs a file's text with the settings it should read as, written in settingsOf's form.
// An empty expectation means every default.
void TestAlarmSettings::readsEachValue_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected");

    // ---- Good ----
    QTest::newRow("no file section") << QByteArray("[Stable]\nBand=0.1\n") << "";
    QTest::newRow("empty section") << QByteArray("[Alarm]\n") << "";
    QTest::newRow("every value")
        << QByteArray("[Alarm]\nBand=2.5\nDelay=10\nOutOfBand=0\nBathAlarm=0\nBathOff=0\nNoReadings=0\n"
                      "NoCommands=0\nProgramFault=0\nRecordNotWritten=0\nBrokerUnreachable=0\n"
                      "Command=/usr/bin/page-me\nNotify=0\n")
        << "Band=2.5 Delay=10 OutOfBand=0 BathAlarm=0 BathOff=0 NoReadings=0 NoCommands=0 ProgramFault=0 "
           "RecordNotWritten=0 BrokerUnreachable=0 Notify=0 Command=/usr/bin/page-me";
    QTest::newRow("decimals with a comma") << QByteArray("[Alarm]\nBand=0,5\nDelay=2,5\n") << "Band=0.5 Delay=2.5";
    QTest::newRow("decimals with a point") << QByteArray("[Alarm]\nBand=0.25\nDelay=0.5\n") << "Band=0.25 Delay=0.5";
    QTest::newRow("keys and section in any case") << QByteArray("[ALARM]\nband=3\nbathoff=0\n") << "Band=3 BathOff=0";
    QTest::newRow("blanks around values") << QByteArray("[Alarm]\nBand =  4 \nDelay\t=\t7\n") << "Band=4 Delay=7";
    // Any nonzero integer reads as on. 0x0 is taken as zero, so the hexadecimal form is accepted.
    QTest::newRow("a switch as any other integer") << QByteArray("[Alarm]\nBathOff=2\nNotify=0x0\n")
                                                   << "BathOff=1 Notify=0";
    QTest::newRow("no delay") << QByteArray("[Alarm]\nDelay=0\n") << "Delay=0";
    QTest::newRow("a command with quoted arguments")
        << QByteArray("[Alarm]\nCommand=/opt/page \"on call\" --loud\n") << "Command=/opt/page \"on call\" --loud";
    // The reader takes off quotes around the whole value, while quotes inside a value (the row
    // above) stay.
    QTest::newRow("a command in quotes of the file") << QByteArray("[Alarm]\nCommand=\"/opt/page --loud\"\n")
                                                     << "Command=/opt/page --loud";

    // ---- Missing or unreadable: the default ----
    QTest::newRow("empty values") << QByteArray("[Alarm]\nBand=\nDelay=\nBathOff=\nNotify=\nCommand=\n") << "";
    QTest::newRow("words") << QByteArray("[Alarm]\nBand=wide\nDelay=soon\nBathOff=no\nNotify=yes\n") << "";
    QTest::newRow("numbers with units") << QByteArray("[Alarm]\nBand=2 °C\nDelay=5 min\n") << "";
    QTest::newRow("not finite") << QByteArray("[Alarm]\nBand=nan\nDelay=inf\n") << "";
    // A switch must be an integer, so 0.0 is unreadable rather than off. 4294967296 is one past
    // the largest 32-bit unsigned value and falls back to the default instead of wrapping.
    QTest::newRow("a switch as a decimal") << QByteArray("[Alarm]\nBathOff=0.0\n") << "";
    QTest::newRow("a switch beyond 32 bits") << QByteArray("[Alarm]\nBathOff=4294967296\n") << "";

    // ---- Out of range: clamped ----
    QTest::newRow("band below") << QByteArray("[Alarm]\nBand=0.01\n") << "Band=0.1";
    QTest::newRow("band negative") << QByteArray("[Alarm]\nBand=-3\n") << "Band=0.1";
    QTest::newRow("band above") << QByteArray("[Alarm]\nBand=80\n") << "Band=50";
    QTest::newRow("band huge") << QByteArray("[Alarm]\nBand=1e300\n") << "Band=50";
    QTest::newRow("delay negative") << QByteArray("[Alarm]\nDelay=-1\n") << "Delay=0";
    QTest::newRow("delay above") << QByteArray("[Alarm]\nDelay=241\n") << "Delay=240";
    QTest::newRow("band and delay on their limits") << QByteArray("[Alarm]\nBand=50\nDelay=240\n")
                                                    << "Band=50 Delay=240";
}

// describe gives a readable message on a mismatch. The second check requires that what Read
// returns is already in range, since clamping it again changes nothing.
void TestAlarmSettings::readsEachValue()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    IniFixture f(ini);
    const TAlarmSettings settings = TAlarmSettings::Read(TIniFile(f.path));
    QCOMPARE(describe(settings), describe(settingsOf(expected)));
    QCOMPARE(settings.Clamped(), settings);
}

void TestAlarmSettings::readingLeavesTheFileAsItIs()
{
    // Unreadable and out-of-range values stay for the user to mend.
    const QByteArray text("; mine\r\n[Alarm]\r\nBand=wide\r\nDelay=999\r\nBathOff=maybe\r\n");
    // The CRLF line ends and the leading comment are part of what must come back byte for byte
    // after the read.
    IniFixture f(text);
    (void)TAlarmSettings::Read(TIniFile(f.path));
    QCOMPARE(f.bytes(), text);
    // And a missing file is not made.
    QTemporaryDir empty;
    // A path in a fresh empty folder, so nothing is there to read.
    const QString missing = empty.filePath(QStringLiteral("none.ini"));
    QCOMPARE(describe(TAlarmSettings::Read(TIniFile(missing))), describe(TAlarmSettings()));
    QVERIFY(!QFile::exists(missing));
}

// Numbers and switches go through settingsOf. The command has its own column so it can hold
// quotes, blanks, ';' and '=' without settingsOf splitting them.
void TestAlarmSettings::writeReadsBack_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("command");

    QTest::newRow("defaults") << "" << "";
    QTest::newRow("every switch off") << "OutOfBand=0 BathAlarm=0 BathOff=0 NoReadings=0 NoCommands=0 "
                                         "ProgramFault=0 RecordNotWritten=0 BrokerUnreachable=0 Notify=0"
                                      << "";
    QTest::newRow("decimals") << "Band=0.35 Delay=2.75" << "";
    QTest::newRow("limits") << "Band=0.1 Delay=0" << "";
    QTest::newRow("upper limits") << "Band=50 Delay=240" << "";
    // 0.333333333333 has no exact binary form, so the exact == check at the end needs the written
    // text to read back as the very same double.
    QTest::newRow("a thirds of a degree") << "Band=0.333333333333" << "";
    QTest::newRow("a command") << "" << "/usr/local/bin/page-me --bath";
    QTest::newRow("a command in quotes") << "" << "\"/opt/my tools/page\" \"on call\"";
    QTest::newRow("a command in single quotes") << "" << "'/opt/my tools/page' 'on call'";
    // The reader takes off quotes around a whole value (readsEachValue's row for it). A command
    // that starts and ends with a quote must still come back with both.
    QTest::newRow("a command that is one quoted word") << "" << "\"/opt/my tools/page\"";
    // A ';' and an '=' inside the value must neither end it nor split it.
    QTest::newRow("a command with a semicolon and an equals sign") << "" << "/bin/page a=b;c";
    QTest::newRow("a command in Cyrillic") << "" << "/opt/оповещение --громко";
}

void TestAlarmSettings::writeReadsBack()
{
    QFETCH(QString, changes);
    QFETCH(QString, command);
    TAlarmSettings settings = settingsOf(changes);
    // This replaces any Command= part of changes; every row here leaves that part out.
    settings.Command = command;
    // The fixture's file starts empty, and the reread goes through a separate TIniFile object on
    // the same path.
    IniFixture f;
    TIniFile ini(f.path);
    settings.Write(ini);
    const TAlarmSettings reread = TAlarmSettings::Read(TIniFile(f.path));
    // describe pinpoints a difference, then == compares the settings as a whole.
    QCOMPARE(describe(reread), describe(settings));
    QVERIFY(reread == settings);
    // Decimals are written with a point whatever the locale.
    QVERIFY2(!f.bytes().contains(','), f.bytes().constData());
}

// The file holds a comment, a Band in another section, and a key in [Alarm] that the settings
// don't know.
void TestAlarmSettings::writeKeepsTheFilesOtherLines()
{
    IniFixture f("; my comment\n[Stable]\nBand=0.05\n[Alarm]\nBand=9\nMine=kept\n");
    TIniFile ini(f.path);
    settingsOf(QStringLiteral("Band=2")).Write(ini);
    const QByteArray bytes = f.bytes();
    // Writing must replace Band=9 where it stands and keep every other line in order. startsWith
    // leaves room for keys the write adds after them, and the count shows Band=2 is written once.
    QVERIFY(bytes.startsWith("; my comment\n[Stable]\nBand=0.05\n[Alarm]\nBand=2\nMine=kept\n"));
    QCOMPARE(bytes.count("Band=2"), 1);
}

// Each row gives a band, a delay and a command, and what Clamped should make of them.
void TestAlarmSettings::clampedBringsEveryValueIntoRange_data()
{
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("delay");
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("expectedBand");
    QTest::addColumn<double>("expectedDelay");
    QTest::addColumn<QString>("expectedCommand");

    QTest::newRow("in range") << 1.5 << 30.0 << "/bin/page" << 1.5 << 30.0 << "/bin/page";
    // NaN and infinity are not clamped to a limit but replaced: 1.0 for Band and 5.0 for Delay.
    QTest::newRow("not finite") << qQNaN() << qInf() << "" << 1.0 << 5.0 << "";
    QTest::newRow("below") << 0.0 << -5.0 << "" << 0.1 << 0.0 << "";
    QTest::newRow("above") << 51.0 << 1000.0 << "" << 50.0 << 240.0 << "";
    // Each line-break character becomes a blank: "\n" gives one blank and "\r\n" gives two, hence
    // the two blanks before "now".
    QTest::newRow("a command over lines is one line") << 1.0 << 5.0 << "/bin/page\n--loud\r\nnow" << 1.0 << 5.0
                                                      << "/bin/page --loud  now";
    // The blanks, the tab and the trailing control character at either end are taken off.
    QTest::newRow("a command without blanks around it") << 1.0 << 5.0 << "  \t/bin/page --loud \x1a"
                                                        << 1.0 << 5.0 << "/bin/page --loud";
}

void TestAlarmSettings::clampedBringsEveryValueIntoRange()
{
    QFETCH(double, band);
    QFETCH(double, delay);
    QFETCH(QString, command);
    QFETCH(double, expectedBand);
    QFETCH(double, expectedDelay);
    QFETCH(QString, expectedCommand);
    TAlarmSettings settings;
    settings.Band = band;
    settings.DelayMinutes = delay;
    settings.Command = command;
    const TAlarmSettings clamped = settings.Clamped();
    QCOMPARE(clamped.Band, expectedBand);
    QCOMPARE(clamped.DelayMinutes, expectedDelay);
    QCOMPARE(clamped.Command, expectedCommand);
    // Clamping twice gives the same result as clamping once.
    QCOMPARE(clamped.Clamped(), clamped);

    // And so it is written and read back.
    IniFixture f;
    TIniFile ini(f.path);
    // The unclamped settings are written, so the check below shows the file reads back in the
    // clamped form.
    settings.Write(ini);
    QCOMPARE(describe(TAlarmSettings::Read(TIniFile(f.path))), describe(clamped));
}

// Switch keys share the section with Band, Delay, Command and Notify. The reader matches keys in
// any case (readsEachValue's row for it), so the keys are compared lower-cased.
void TestAlarmSettings::switchKeysAreOnePerKind()
{
    QSet<QString> keys;
    for (int k = 0; k < kAlarmKindCount; ++k) {
        const QString key = AlarmSwitchKey(TAlarmKind(k));
        QVERIFY(!key.isEmpty());
        keys.insert(key.toLower());
    }
    // Equal sizes mean no two kinds share a key, not even ones that differ only in case.
    QCOMPARE(keys.size(), kAlarmKindCount);
    QVERIFY(!keys.contains(QStringLiteral("band")) && !keys.contains(QStringLiteral("delay")) &&
            !keys.contains(QStringLiteral("command")) && !keys.contains(QStringLiteral("notify")));
}

// No widgets are needed here, so a GUI-less application suffices.
QTEST_GUILESS_MAIN(TestAlarmSettings)
#include "tst_alarmsettings.moc"
