// quintara-record run as a process on virtual baths: its help, --list, bad
// arguments, an output it cannot write or that another recorder holds, a run
// to its end, its status line on a terminal (what it names, its cut to the
// terminal's width, a waiting line gone once the recorder no longer waits),
// SIGTERM, SIGINT and SIGHUP in the middle, a run killed and the
// next one going on in its file, a disk that is full, and the virtual bath's
// fault script (QUINTARA_VIRTUAL_FAULTS), good and bad, and the alarms its
// faults raise and clear: on stderr, in the record and by the alarm command.

#include "AlarmScenario.h"
#include "PseudoTerminal.h"
#include "RecorderProcess.h"
#include "support/SmallTmpfs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

class TestRecorderCli : public QObject {
    Q_OBJECT
private slots:
    void helpListsTheExitCodes();
    void versionIsPrinted();
    void textsInTheWindowsLanguage_data();
    void textsInTheWindowsLanguage();
    void listShowsAVirtualBath();
    void listShowsTheProcessThatHoldsABath();
    void badArgumentsExit2_data();
    void badArgumentsExit2();
    void anOutputThatCannotBeWrittenExits4_data();
    void anOutputThatCannotBeWrittenExits4();
    void aRunWithADurationWritesARecord();
    void onATerminalTheStatusLineRewritesItself();
    void theStatusLineIsCutToTheTerminalsWidth_data();
    void theStatusLineIsCutToTheTerminalsWidth();
    void aWaitingLineIsGoneOnceTheRecorderNoLongerWaits_data();
    void aWaitingLineIsGoneOnceTheRecorderNoLongerWaits();
    void aQuitSignalSavesAndExits0_data();
    void aQuitSignalSavesAndExits0();
    void aKilledRecordersFileIsContinuedByTheNextRun();
    void aRecordKeepsTheLanguageItStartedIn_data();
    void aRecordKeepsTheLanguageItStartedIn();
    void aSecondRecorderForTheSameFileIsRefused();
    void aDiskFullToTheEndExits5();
    void aFaultScriptSwitchesTheBathOffAndTheRecordGoesOn();
    void eachFaultOfTheBathIsAnAlarmRaisedAndClearedOnStderrInTheRecordAndByTheCommand();
    void aBadFaultScriptExits2BeforeAnyFile_data();
    void aBadFaultScriptExits2BeforeAnyFile();
};

void TestRecorderCli::helpListsTheExitCodes()
{
    RecorderHome home;
    RecorderProcess run(home);
    QVERIFY(run.start({QStringLiteral("--help")}));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.err, QString());
    QVERIFY2(run.out.startsWith(QLatin1String("Usage:\n")), qPrintable(run.out));
    for (const char* line : {"\n  2  bad arguments\n", "\n  3  no such bath", "\n  4  the record file cannot be written\n",
                             "\n  5  rows were lost"})
        QVERIFY2(run.out.contains(QLatin1String(line)), line);
}

void TestRecorderCli::versionIsPrinted()
{
    RecorderHome home;
    RecorderProcess run(home);
    QVERIFY(run.start({QStringLiteral("--version")}));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("quintara-record " QUINTARA_VERSION "\n"));
}

void TestRecorderCli::textsInTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("refusal"); // of --period 1
    QTest::addColumn<QStringList>("listed");  // framing, access, holder of a free virtual bath

    QTest::newRow("English") << ""
                             << QStringList{"--period must be a number of seconds from 2 to 86400, not \"1\"",
                                            "Try \"quintara-record --help\"."}
                             << QStringList{"direct", "can open", "free"};
    QTest::newRow("Russian") << "[App]\r\nEn=0\r\n"
                             << QStringList{"--period должен быть числом секунд от 2 до 86400, а не «1»",
                                            "Справка: «quintara-record --help»."}
                             << QStringList{"напрямую", "доступен", "свободен"};
}

void TestRecorderCli::textsInTheWindowsLanguage()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, refusal);
    QFETCH(QStringList, listed);
    RecorderHome home;
    home.writeSettings(settings);
    RecorderProcess refused(home);
    QVERIFY(refused.start({QStringLiteral("--out"), QStringLiteral("r.csv"), QStringLiteral("--period"),
                           QStringLiteral("1")}));
    QVERIFY(refused.finish());
    QCOMPARE(refused.exitCode(), 2);
    QCOMPARE(refused.errLines(), refusal);

    RecorderProcess list(home);
    QVERIFY(list.start({QStringLiteral("--list"), QStringLiteral("--virtual=VB-R")}));
    QVERIFY(list.finish());
    QCOMPARE(list.exitCode(), 0);
    QCOMPARE(list.out.trimmed().split(u'\t').mid(2),
             (QStringList{listed.at(0), "/dev/virtual-bath/VB-R", listed.at(1), listed.at(2)}));
}

void TestRecorderCli::listShowsAVirtualBath()
{
    RecorderHome home;
    RecorderProcess run(home);
    QVERIFY(run.start({QStringLiteral("--list"), QStringLiteral("--virtual=VB-0042")}));
    QVERIFY(run.finish());
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode(), 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().split(u'\t'), (QStringList{"VB-0042", "Kelmora thermostat", "direct",
                                                      "/dev/virtual-bath/VB-0042", "can open", "free"}));
}

void TestRecorderCli::listShowsTheProcessThatHoldsABath()
{
    RecorderHome home;
    RecorderProcess recorder(home);
    QVERIFY(recorder.start({QStringLiteral("--virtual=VB-0043"), QStringLiteral("--out"),
                            home.path(QStringLiteral("run.csv"))}));
    QVERIFY(WaitForRecordRows(home.path(QStringLiteral("run.csv")), 1));

    // Another user's folders: the lock is what they share.
    RecorderHome otherHome;
    RecorderProcess list(otherHome);
    QVERIFY(list.start({QStringLiteral("--list"), QStringLiteral("--virtual=VB-0043")}));
    QVERIFY(list.finish());
    QCOMPARE(list.err, QString());
    QCOMPARE(list.exitCode(), 0);
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().split(u'\t').value(5), QStringLiteral("selected by process %1").arg(recorder.pid()));
    QCOMPARE(lines.first().split(u'\t').value(0), QStringLiteral("VB-0043"));

    QVERIFY(recorder.stop(SIGTERM));
    QCOMPARE(recorder.exitCode(), 0);
}

void TestRecorderCli::badArgumentsExit2_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown option") << QStringList{"--out", "r.csv", "--colour"} << "Unknown option 'colour'.";
    QTest::newRow("no output") << QStringList{"--virtual"} << "--out FILE is missing: where the record is saved";
    QTest::newRow("period 1") << QStringList{"--out", "r.csv", "--period", "1"}
                              << "--period must be a number of seconds from 2 to 86400, not \"1\"";
    QTest::newRow("mqtt port 0") << QStringList{"--out", "r.csv", "--mqtt", "host:0"}
                                 << "--mqtt must be HOST or HOST:PORT with a port from 1 to 65535, not \"host:0\"";
    QTest::newRow("bath not the virtual one") << QStringList{"--bath", "X", "--virtual=Y", "--out", "r.csv"}
                                              << "--bath X is not the virtual bath Y";
    QTest::newRow("list with output") << QStringList{"--list", "--out", "r.csv"} << "--list takes no --out";
    QTest::newRow("positional") << QStringList{"--out", "r.csv", "extra"} << "Unexpected argument: extra";
}

void TestRecorderCli::badArgumentsExit2()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    RecorderHome home;
    RecorderProcess run(home);
    QVERIFY(run.start(arguments));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.errLines(), (QStringList{error, "Try \"quintara-record --help\"."}));
    QVERIFY(!QFile::exists(home.path(QStringLiteral("r.csv"))));
}

void TestRecorderCli::anOutputThatCannotBeWrittenExits4_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("in /proc") << "in /proc";
    QTest::newRow("folder is a file") << "folder is a file";
    QTest::newRow("not a record") << "not a record";
}

void TestRecorderCli::anOutputThatCannotBeWrittenExits4()
{
    QFETCH(QString, kind);
    RecorderHome home;
    QString output;
    QByteArray untouched;
    if (kind == QLatin1String("in /proc")) {
        // Not even root makes a file there.
        output = QStringLiteral("/proc/quintara-recorder-test.csv");
    } else if (kind == QLatin1String("folder is a file")) {
        QFile file(home.path(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        output = home.path(QStringLiteral("plain/run.csv"));
    } else {
        output = home.path(QStringLiteral("run.csv"));
        untouched = "not a record\r\n" + QByteArray(70 * 1024, 'x') + "\r\n";
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(untouched);
    }
    RecorderProcess run(home);
    // Checked at start: it ends long before the duration.
    QVERIFY(run.start({QStringLiteral("--virtual=VB-W"), QStringLiteral("--out"), output, QStringLiteral("--duration"),
                       QStringLiteral("60")}));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 4);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.errLines().size(), 1);
    QVERIFY2(run.err.contains(QFileInfo(output).fileName()), qPrintable(run.err));
    QVERIFY(!QFile::exists(home.journalPath(QStringLiteral("VB-W"))));
    if (untouched.isEmpty()) {
        QVERIFY(!QFileInfo::exists(output));
    } else {
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == untouched);
    }
}

void TestRecorderCli::aRunWithADurationWritesARecord()
{
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    RecorderProcess run(home);
    QVERIFY(run.start({QStringLiteral("--virtual=VB-D"), QStringLiteral("--out"), output, QStringLiteral("--duration"),
                       QStringLiteral("0.1"), QStringLiteral("--save-every"), QStringLiteral("0.05")}));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 0);
    // Not a terminal: nothing but errors, and there were none.
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());
    const RecordSummary saved = ReadRecord(output);
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.markers, 1);
    QVERIFY(saved.lines.first().startsWith(u'>'));
    // 6 s at one cycle every 2 s, the reading at the start among them.
    QVERIFY2(saved.rows >= 2, qPrintable(saved.lines.join(u'\n')));
    QVERIFY(saved.timesRise());
    QVERIFY2(saved.valuesOutOfRange().isEmpty(), qPrintable(saved.valuesOutOfRange()));
    QVERIFY(!QFile::exists(home.journalPath(QStringLiteral("VB-D"))));
}

void TestRecorderCli::onATerminalTheStatusLineRewritesItself()
{
    // Wide enough for the whole line.
    PseudoTerminal terminal(250);
    QVERIFY(terminal.ok());
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    RecorderProcess run(home);
    terminal.attach(run, false);
    QVERIFY(run.start({QStringLiteral("--virtual=VB-T"), QStringLiteral("--out"), output, QStringLiteral("--duration"),
                       QStringLiteral("0.1")}));
    terminal.closeScreen();
    QVERIFY(terminal.readToTheEnd(run));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QString());

    // Each status goes back to the line's start and erases what is left of
    // the one before; the last one tells the save at the end, and the line
    // is ended for the shell's prompt.
    const QString text = terminal.read();
    QVERIFY2(text.endsWith(QLatin1String("\033[K\r\n")), qPrintable(text.right(200)));
    const QStringList statuses = text.chopped(2).split(u'\r', Qt::SkipEmptyParts);
    QVERIFY2(statuses.size() >= 3, qPrintable(text));
    // It names the bath and the file (not its folder); before the first poll
    // cycle it has no time and no values yet.
    const QRegularExpression status(QStringLiteral(
        "^bath VB-T  file run\\.csv  ((?<time>\\d\\d:\\d\\d:\\d\\d)  )?T\\(int\\) (—|\\d+\\.\\d\\d) °C  "
        "setpoint (—|25\\.00) °C  ((?<ready>ready|not ready)  )?rows (?<rows>\\d+)  "
        "(?<saved>not saved yet|saved \\d\\d:\\d\\d:\\d\\d)  T\\(ext\\) (—|\\d+\\.\\d\\d) °C  "
        "power (—|\\d+\\.\\d) %\\x1b\\[K$"));
    for (const QString& line : statuses)
        QVERIFY2(status.match(line).hasMatch(), qPrintable(line));
    const QRegularExpressionMatch last = status.match(statuses.last());
    QVERIFY2(last.hasCaptured(u"time"), qPrintable(statuses.last()));
    QVERIFY2(!statuses.last().contains(u'—'), qPrintable(statuses.last()));
    // The virtual bath heats from the room's temperature to its setpoint.
    QCOMPARE(last.captured(u"ready"), QStringLiteral("not ready"));
    QVERIFY(last.captured(u"saved").startsWith(QLatin1String("saved ")));
    const int rowsShown = last.captured(u"rows").toInt();
    const int rowsSaved = ReadRecord(output).rows;
    // A run whose duration ends in the middle of a poll cycle saves a row
    // that no finished cycle counted: the last status counts it.
    QCOMPARE(rowsShown, rowsSaved);
    QCOMPARE(terminal.screen(), (QStringList{statuses.last().chopped(3), QString()}));
}

void TestRecorderCli::theStatusLineIsCutToTheTerminalsWidth_data()
{
    QTest::addColumn<int>("columns");  // the terminal's; 0: it tells none
    QTest::addColumn<QString>("variable"); // COLUMNS; empty: it tells none either
    QTest::addColumn<int>("width");

    QTest::newRow("the terminal's width") << 40 << "" << 40;
    QTest::newRow("the terminal's width before COLUMNS") << 40 << "100" << 40;
    QTest::newRow("COLUMNS when the terminal tells none") << 0 << "31" << 31;
}

void TestRecorderCli::theStatusLineIsCutToTheTerminalsWidth()
{
    QFETCH(int, columns);
    QFETCH(QString, variable);
    QFETCH(int, width);
    PseudoTerminal terminal(columns);
    QVERIFY(terminal.ok());
    RecorderHome home;
    // Russian: two bytes a letter, one column each.
    home.writeSettings(QStringLiteral("[App]\r\nEn=0\r\n"));
    RecorderProcess run(home);
    run.extraEnvironment.insert(QStringLiteral("COLUMNS"), variable);
    terminal.attach(run, false);
    QVERIFY(run.start({QStringLiteral("--virtual=VB-W"), QStringLiteral("--out"), home.path(QStringLiteral("run.csv"))}));
    terminal.closeScreen();
    QVERIFY(WaitForRecordRows(home.path(QStringLiteral("run.csv")), 2));
    QVERIFY(run.stop(SIGTERM));
    QCOMPARE(run.exitCode(), 0);

    const QString text = terminal.read();
    QVERIFY2(text.endsWith(QLatin1String("\033[K\r\n")), qPrintable(text.right(200)));
    QStringList statuses;
    for (QString piece : text.chopped(2).split(u'\r', Qt::SkipEmptyParts)) {
        if (piece.endsWith(QLatin1String("\x1b[K")))
            piece.chop(3);
        if (!piece.isEmpty())
            statuses << piece;
    }
    QVERIFY(!statuses.isEmpty());
    for (const QString& line : statuses) {
        // One column short of the width at most, a cut marked.
        QVERIFY2(line.size() <= width - 1, qPrintable(line));
        QVERIFY2(!line.endsWith(u'…') || line.size() == width - 1, qPrintable(line));
    }
    // The recording line is longer than any terminal here: cut after what
    // names the bath and the file.
    const QString last = statuses.last();
    QVERIFY2(last.size() == width - 1 && last.endsWith(u'…'), qPrintable(last));
    QVERIFY2(last.startsWith(QStringLiteral("термостат VB-W  файл run.csv")), qPrintable(last));
}

void TestRecorderCli::aWaitingLineIsGoneOnceTheRecorderNoLongerWaits_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("faults"); // QUINTARA_VIRTUAL_FAULTS of the recorder watched
    QTest::addColumn<bool>("held");      // its bath, by another recorder: refused
    QTest::addColumn<QString>("waiting"); // how its waiting line begins
    QTest::addColumn<QString>("message"); // what stays on the screen; %1: the other recorder
    QTest::addColumn<int>("exitCode");

    QTest::newRow("refused: another recorder holds the bath")
        << "" << "" << true << "Waiting for bath VB-H  file second.csv  rows 0"
        << "quintara-record: The bath VB-H is in use by another Quintara (process %1)" << 3;
    QTest::newRow("refused, in Russian")
        << "[App]\r\nEn=0\r\n" << "" << true << "Ожидание термостата VB-H  файл second.csv  строк 0"
        << "quintara-record: Термостат VB-H используется другой копией Quintara (процесс %1)" << 3;
    QTest::newRow("ended while waiting for the bath to come back")
        << "" << "unplug@2s+10min" << false << "Waiting for bath VB-H  file second.csv  rows "
        << "quintara-record: Bath VB-H was unplugged: waiting for it to come back" << 0;
}

void TestRecorderCli::aWaitingLineIsGoneOnceTheRecorderNoLongerWaits()
{
    QFETCH(QString, settings);
    QFETCH(QString, faults);
    QFETCH(bool, held);
    QFETCH(QString, waiting);
    QFETCH(QString, message);
    QFETCH(int, exitCode);

    RecorderHome home;
    home.writeSettings(settings);
    RecorderProcess first(home);
    if (held) {
        QVERIFY(first.start({QStringLiteral("--virtual=VB-H"), QStringLiteral("--out"),
                             home.path(QStringLiteral("first.csv"))}));
        QVERIFY(WaitForRecordRows(home.path(QStringLiteral("first.csv")), 1));
    }

    // Messages and status on one terminal, as in a shell.
    PseudoTerminal terminal(200);
    QVERIFY(terminal.ok());
    RecorderProcess second(home);
    second.extraEnvironment.insert(QStringLiteral("QUINTARA_VIRTUAL_FAULTS"), faults);
    terminal.attach(second, true);
    QVERIFY(second.start({QStringLiteral("--virtual=VB-H"), QStringLiteral("--bath"), QStringLiteral("VB-H"),
                          QStringLiteral("--out"), home.path(QStringLiteral("second.csv"))}));
    terminal.closeScreen();
    if (!held) {
        QVERIFY(QTest::qWaitFor([&] { return terminal.read().contains(waiting); }, kRecorderWaitMs));
        QVERIFY(second.stop(SIGTERM));
    }
    QVERIFY(terminal.readToTheEnd(second));
    QVERIFY(second.finish());
    QCOMPARE(second.exitCode(), exitCode);

    // It was shown, and is gone: the message stays, and the shell's prompt
    // starts on an empty line.
    QVERIFY2(terminal.read().contains(waiting), qPrintable(terminal.read()));
    const QStringList screen = terminal.screen();
    QVERIFY2(screen.contains(held ? message.arg(first.pid()) : message), qPrintable(screen.join(u'\n')));
    for (const QString& line : screen)
        QVERIFY2(!line.contains(waiting.left(12)), qPrintable(screen.join(u'\n')));
    QCOMPARE(screen.last(), QString());

    if (held) {
        QVERIFY(first.stop(SIGTERM));
        QCOMPARE(first.exitCode(), 0);
    }
}

void TestRecorderCli::aQuitSignalSavesAndExits0_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // A closed terminal, an ssh session that ends.
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestRecorderCli::aQuitSignalSavesAndExits0()
{
    QFETCH(int, signalNumber);
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    const QString journal = home.journalPath(QStringLiteral("VB-S"));
    RecorderProcess run(home);
    QVERIFY(run.start({QStringLiteral("--virtual=VB-S"), QStringLiteral("--out"), output}));
    // The rows are in the file while it records; no journal beside them.
    QVERIFY(WaitForRecordRows(output, 2));
    QVERIFY(!QFile::exists(journal));

    QVERIFY(run.stop(signalNumber));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());
    const RecordSummary saved = ReadRecord(output);
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.markers, 1);
    QVERIFY(saved.rows >= 2);
    QVERIFY(saved.endsWithARow());
    QVERIFY(EveryLineWhole(saved));
    QVERIFY(!QFile::exists(journal));
}

void TestRecorderCli::aKilledRecordersFileIsContinuedByTheNextRun()
{
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    QByteArray left;
    int leftRows = 0;
    {
        RecorderProcess killed(home);
        QVERIFY(killed.start({QStringLiteral("--virtual=VB-K"), QStringLiteral("--out"), output,
                              QStringLiteral("--sync-every"), QStringLiteral("1")}));
        QVERIFY(WaitForRecordRows(output, 2));
        // Past a sync: the rows read so far are on the disk.
        QTest::qWait(1200);
        const int rowsSynced = ReadRecord(output).rows;
        QVERIFY(killed.stop(SIGKILL));
        QCOMPARE(killed.exitCode(), -1);
        left = FileBytes(output);
        leftRows = ReadRecord(output).rows;
        QVERIFY(leftRows >= rowsSynced);
    }
    // The file was its own journal: nothing else was left.
    QCOMPARE(QDir(home.dir.path()).entryList({QStringLiteral("run*")}, QDir::Files), QStringList{"run.csv"});
    QVERIFY(!QDir(home.dataFolder() + QStringLiteral("/journals")).exists() ||
            QDir(home.dataFolder() + QStringLiteral("/journals")).isEmpty());

    // 3 s: the reading at its start and one poll cycle.
    RecorderProcess next(home);
    QVERIFY(next.start({QStringLiteral("--virtual=VB-K"), QStringLiteral("--out"), output, QStringLiteral("--duration"),
                        QStringLiteral("0.05")}));
    QVERIFY(next.finish());
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(next.out, QString());
    QCOMPARE(next.err, QString());

    // One file: the killed run's bytes as they were, then the next run's.
    QCOMPARE(QDir(home.dir.path()).entryList({QStringLiteral("run*")}, QDir::Files), QStringList{"run.csv"});
    const QByteArray bytes = FileBytes(output);
    QVERIFY(bytes.startsWith(left));
    const RecordSummary both = ReadRecord(output);
    QCOMPARE(both.error, QString());
    QCOMPARE(both.markers, 2);
    QVERIFY(both.rows >= leftRows + 2);
    QVERIFY(both.timesRise());
    QVERIFY(EveryLineWhole(both));
}

void TestRecorderCli::aRecordKeepsTheLanguageItStartedIn_data()
{
    QTest::addColumn<QString>("first");  // the settings of the run that starts the record
    QTest::addColumn<QString>("second"); // and of the run that goes on with it
    QTest::addColumn<QString>("bath");   // the line after each start marker

    QTest::newRow("started in English") << "" << "[App]\r\nEn=0\r\n"
                                        << "Bath VB-L Kelmora thermostat connected directly";
    QTest::newRow("started in Russian") << "[App]\r\nEn=0\r\n" << ""
                                        << "Термостат VB-L Kelmora thermostat подключён напрямую";
}

void TestRecorderCli::aRecordKeepsTheLanguageItStartedIn()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, bath);
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    for (const QString& settings : {first, second}) {
        home.writeSettings(settings);
        RecorderProcess run(home);
        QVERIFY(run.start({QStringLiteral("--virtual=VB-L"), QStringLiteral("--out"), output,
                           QStringLiteral("--duration"), QStringLiteral("0.05")}));
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
    }
    const RecordSummary saved = ReadRecord(output);
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.markers, 2);
    // Each start marker is followed by the bath, in the record's language.
    QCOMPARE(EventTexts(saved), (QStringList{bath, bath}));
    for (qsizetype i = 0; i < saved.lines.size(); ++i)
        if (saved.lines.at(i).startsWith(u'>'))
            QVERIFY(saved.lines.value(i + 1).endsWith(bath));
}

void TestRecorderCli::aSecondRecorderForTheSameFileIsRefused()
{
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    RecorderProcess first(home);
    QVERIFY(first.start({QStringLiteral("--virtual=VB-1"), QStringLiteral("--out"), output}));
    QVERIFY(WaitForRecordRows(output, 1));

    // Another bath, the same file: the first recorder holds it (flock).
    RecorderProcess second(home);
    QVERIFY(second.start({QStringLiteral("--virtual=VB-2"), QStringLiteral("--out"), output}));
    QVERIFY(second.finish());
    QCOMPARE(second.exitCode(), 4);
    QCOMPARE(second.errLines(), QStringList{QStringLiteral("%1 is being recorded by another program (process %2)")
                                                .arg(output)
                                                .arg(first.pid())});

    QVERIFY(first.stop(SIGTERM));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(first.err, QString());
    const RecordSummary saved = ReadRecord(output);
    QCOMPARE(saved.markers, 1);
    QVERIFY(EveryLineWhole(saved));
}

void TestRecorderCli::aDiskFullToTheEndExits5()
{
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    QVERIFY(disk.fill());
    RecorderHome home;
    const QString output = disk.filePath(QStringLiteral("run.csv"));
    RecorderProcess run(home);
    // 1.8 s: the reading at its start waits, and is lost at the end.
    QVERIFY(run.start({QStringLiteral("--virtual=VB-F"), QStringLiteral("--out"), output, QStringLiteral("--duration"),
                       QStringLiteral("0.03")}));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 5);
    QCOMPARE(run.out, QString());
    const QStringList said = run.errLines();
    QCOMPARE(said.size(), 3);
    QCOMPARE(said.first(), QStringLiteral("No space left on device: 1 rows waiting"));
    // Someone must see to it: the write that failed is an alarm.
    QCOMPARE(said.value(1), QStringLiteral("Bath VB-F: Alarm: raised: The record is not written: No space left on device"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ rows are lost: they could not be written to %1$")
                                    .arg(QRegularExpression::escape(output)))
                 .match(said.last())
                 .hasMatch(),
             qPrintable(said.last()));
}

void TestRecorderCli::aFaultScriptSwitchesTheBathOffAndTheRecordGoesOn()
{
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    RecorderProcess run(home);
    // Off between two poll cycles (at 0 s, when the bath is selected, and
    // every 2 s), so the cycle at 2 s meets it whole; back before three poll
    // periods without readings would be an alarm of their own.
    run.extraEnvironment.insert(QStringLiteral("QUINTARA_VIRTUAL_FAULTS"), QStringLiteral("off@1s,on@3s"));
    QVERIFY(run.start({QStringLiteral("--virtual=VB-FS"), QStringLiteral("--out"), output}));
    const auto said = [&run](const QString& text) {
        return QTest::qWaitFor([&] {
            run.err += QString::fromLocal8Bit(run.process.readAllStandardError());
            return run.errLines().contains(text);
        }, kRecorderWaitMs);
    };
    QVERIFY2(said(QStringLiteral("Bath is off")), qPrintable(run.err));
    QVERIFY2(said(QStringLiteral("Virtual bath VB-FS: switched on")), qPrintable(run.err));
    const QString raised = QStringLiteral("Bath VB-FS: Alarm: raised: The bath is switched off");
    const QString cleared = QStringLiteral("Bath VB-FS: Alarm: cleared: The bath is switched off");
    // Its first reading ends the alarm.
    QVERIFY2(said(cleared), qPrintable(run.err));
    // Switched on again, the bath is recorded on in the same file.
    const int rowsWhenOn = ReadRecord(output).rows;
    QVERIFY(WaitForRecordRows(output, rowsWhenOn + 2));

    QVERIFY(run.stop(SIGTERM));
    QCOMPARE(run.exitCode(), 0);
    const QStringList lines = run.errLines();
    const qsizetype off = lines.indexOf(QStringLiteral("Virtual bath VB-FS: switched off"));
    const qsizetype told = lines.indexOf(QStringLiteral("Bath is off"));
    const qsizetype on = lines.indexOf(QStringLiteral("Virtual bath VB-FS: switched on"));
    QVERIFY2(off >= 0 && off < told && told < on, qPrintable(run.err));
    // The alarm is raised as the bath is told off, and cleared after it is on.
    QCOMPARE(lines.value(told + 1), raised);
    QVERIFY2(on < lines.indexOf(cleared), qPrintable(run.err));
    QCOMPARE(SplitAlarmLines(lines).alarms, (QStringList{raised, cleared}));
    // Nothing else went wrong.
    for (const QString& line : SplitAlarmLines(lines).others)
        QVERIFY2(line.startsWith(QLatin1String("Virtual bath VB-FS: ")) || line == QLatin1String("Bath is off"),
                 qPrintable(line));
    const RecordSummary saved = ReadRecord(output);
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.markers, 1);
    QVERIFY(saved.endsWithARow());
    QCOMPARE(AlarmEventTexts(saved), (QStringList{QStringLiteral("Alarm: raised: The bath is switched off"),
                                                  QStringLiteral("Alarm: cleared: The bath is switched off")}));
    QVERIFY2(EveryLineWhole(saved), qPrintable(saved.lines.join(u'\n')));
    // A cycle that met the bath off has no readings to write (or some, when
    // the bath came on during it); the last rows have them again.
    QVERIFY2(!saved.lines.last().section(u';', 2, 2).trimmed().isEmpty(), qPrintable(saved.lines.join(u'\n')));
}

void TestRecorderCli::eachFaultOfTheBathIsAnAlarmRaisedAndClearedOnStderrInTheRecordAndByTheCommand()
{
    using namespace AlarmScenario;
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    // The command appends what it was told, a line a run, after the time it
    // ran (ms since the epoch).
    const QString heard = home.path(QStringLiteral("heard.txt"));
    const QString command = home.path(QStringLiteral("alarm-command"));
    {
        QFile script(command);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|%s|%s|%s|%s|%s|%s\\n' \"$(date +%s%3N)\" \"$QUINTARA_ALARM\" "
                     "\"$QUINTARA_STATE\" \"$QUINTARA_SEVERITY\" \"$QUINTARA_BATH\" \"$QUINTARA_TEXT\" "
                     "\"$QUINTARA_TIME\" >> '" +
                     QFile::encodeName(heard) + "'\n");
    }
    QVERIFY(QFile::setPermissions(command, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    home.writeSettings(Settings(command));
    const auto commandLines = [&heard] { return QString::fromUtf8(FileBytes(heard)).split(u'\n', Qt::SkipEmptyParts); };

    RecorderProcess run(home);
    StderrLines err(run);
    QVERIFY(Start(run, output));
    // Each run of the command ends before the next starts: all of them have
    // run once the file has a line for each raise and clear. The last line
    // of the record follows the row of the reading that cleared it.
    QVERIFY2(RunToTheEnd(run, err,
                         [&] {
                             return commandLines().size() >= 2 * kConditions.size() &&
                                    AlarmEventTexts(ReadRecord(output)).size() >= 2 * kConditions.size();
                         }),
             qPrintable(run.err));
    QCOMPARE(run.out, QString());
    Checked checked;
    CheckStderr(err, checked);
    if (QTest::currentTestFailed())
        return;

    // The record: each line in the order said, after the row of the reading
    // that brought it; a new start marker after the bath came back.
    const RecordSummary saved = ReadRecord(output);
    QCOMPARE(saved.error, QString());
    QCOMPARE(AlarmEventTexts(saved), checked.alarms);
    QVERIFY2(EveryLineWhole(saved), qPrintable(saved.lines.join(u'\n')));
    QCOMPARE(saved.markers, 2);
    QVERIFY(saved.timesRise());
    // Out of band by the reading of the last row before it.
    const Condition& band = checked.conditions.first();
    const qsizetype bandLine = saved.lines.indexOf(QRegularExpression(
        QStringLiteral("^!.{19} Alarm: raised: ") + QRegularExpression::escape(band.text) + u'$'));
    QVERIFY(bandLine > 0);
    qsizetype row = bandLine - 1;
    while (row > 0 && (saved.lines.at(row).startsWith(u'!') || saved.lines.at(row).startsWith(u'>')))
        --row;
    const double internal = saved.lines.at(row).section(u';', 2, 2).trimmed().toDouble();
    QCOMPARE(QRegularExpression(band.textPattern).match(band.text).captured(1), QString::number(25 - internal, 'f', 2));

    // The command: run at each raise and clear, in order, told the alarm.
    const QStringList ran = commandLines();
    QCOMPARE(ran.size(), checked.alarms.size());
    QList<qint64> ranAtMs;
    for (qsizetype i = 0; i < ran.size(); ++i) {
        const QStringList fields = ran.at(i).split(u'|');
        QCOMPARE(fields.size(), 7);
        ranAtMs << fields.at(0).toLongLong();
        const auto [change, text, kind] = PartsOf(checked, checked.alarms.at(i));
        QCOMPARE(fields.mid(1, 5), (QStringList{kind, change, QStringLiteral("alarm"), kBath, text}));
        QVERIFY2(QDateTime::fromString(fields.at(6), Qt::ISODateWithMs).isValid(), qPrintable(fields.at(6)));
    }

    // How long each took, from its fault (the script's times): said, and run by the command.
    const SteadyTime start = ScriptStart(err);
    const auto steadyFromEpochMs = [](qint64 ms) {
        const auto offset = std::chrono::system_clock::now().time_since_epoch() -
                            std::chrono::steady_clock::now().time_since_epoch();
        return SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(std::chrono::milliseconds(ms) - offset));
    };
    for (const Condition& condition : std::as_const(checked.conditions)) {
        qint64 saidMs[2] = {};
        qint64 ranMs[2] = {};
        for (qsizetype i = 0; i < checked.said.size(); ++i) {
            if (!checked.alarms.at(i).endsWith(QStringLiteral(": ") + condition.text))
                continue;
            const bool raise = checked.alarms.at(i).startsWith(QLatin1String("Alarm: raised: "));
            const QString& fault = raise ? condition.raisedBy : condition.clearedBy;
            saidMs[raise ? 0 : 1] = MsAfter(start, fault, checked.said.at(i).at);
            ranMs[raise ? 0 : 1] = MsAfter(start, fault, steadyFromEpochMs(ranAtMs.at(i)));
        }
        qInfo("%s: raised %lld ms after its fault on stderr, %lld ms by the command; cleared %lld ms and %lld ms",
              qPrintable(condition.kind), saidMs[0], ranMs[0], saidMs[1], ranMs[1]);
    }
}

void TestRecorderCli::aBadFaultScriptExits2BeforeAnyFile_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("said");

    QTest::newRow("unknown action")
        << "" << "off@2s,melt@3s"
        << QStringList{"QUINTARA_VIRTUAL_FAULTS: item 2 \"melt@3s\" (at character 8): unknown action \"melt\"; the "
                       "actions are off, on, unplug, alarm, nocommands, commands, drift",
                       "Try \"quintara-record --help\"."};
    QTest::newRow("no unit") << "" << "off@2"
                             << QStringList{"QUINTARA_VIRTUAL_FAULTS: item 1 \"off@2\" (at character 1): the time "
                                            "\"2\" needs a unit: ms, s or min",
                                            "Try \"quintara-record --help\"."};
    QTest::newRow("in Russian") << "[App]\r\nEn=0\r\n" << "off@2"
                                << QStringList{"QUINTARA_VIRTUAL_FAULTS: элемент 1 «off@2» (с символа 1): у времени "
                                               "«2» нет единицы: ms, s или min",
                                               "Справка: «quintara-record --help»."};
}

void TestRecorderCli::aBadFaultScriptExits2BeforeAnyFile()
{
    QFETCH(QString, settings);
    QFETCH(QString, script);
    QFETCH(QStringList, said);
    RecorderHome home;
    home.writeSettings(settings);
    const QString output = home.path(QStringLiteral("run.csv"));
    RecorderProcess run(home);
    run.extraEnvironment.insert(QStringLiteral("QUINTARA_VIRTUAL_FAULTS"), script);
    QVERIFY(run.start({QStringLiteral("--virtual=VB-FB"), QStringLiteral("--out"), output}));
    QVERIFY(run.finish());
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.errLines(), said);
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(home.journalPath(QStringLiteral("VB-FB"))));
}

QTEST_GUILESS_MAIN(TestRecorderCli)
#include "tst_recordercli.moc"
