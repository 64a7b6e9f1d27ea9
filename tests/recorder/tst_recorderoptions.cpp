// quintara-record's command line: what a good one asks for, why a bad one is
// refused, how the options and the settings file make the recorder's
// settings, and the status line it shows on a terminal: its text, its cut to
// the terminal's width, and what the terminal keeps of it.

#include "cli/Recorder.h"
#include "cli/RecorderOptions.h"
#include "cli/ServiceNotifier.h"
#include "cli/StatusLine.h"
#include "core/IniFile.h"
#include "link/BathLink.h"
#include "record/RecordJournal.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

// The options as one line, only what is set: "out=run.csv sync=10000ms ...".
QString Describe(const TRecorderOptions& options)
{
    // Parts are added in a fixed order, whatever the command line's order, and only when set. The
    // sync interval is printed with "out" because it always has a value: 10000 ms when it is not
    // given.
    QStringList parts;
    if (options.Help)
        parts << QStringLiteral("help");
    if (options.Version)
        parts << QStringLiteral("version");
    if (options.List)
        parts << QStringLiteral("list");
    if (options.Bath)
        parts << QStringLiteral("bath=") + *options.Bath;
    if (!options.Output.isEmpty())
        parts << QStringLiteral("out=") + options.Output << QStringLiteral("sync=%1ms").arg(options.SyncEveryMs);
    if (options.PeriodMs)
        parts << QStringLiteral("period=%1ms").arg(*options.PeriodMs);
    if (options.DurationMs)
        parts << QStringLiteral("duration=%1ms").arg(*options.DurationMs);
    if (options.MqttHost)
        parts << QStringLiteral("mqtt=") + *options.MqttHost;
    if (options.MqttPort)
        parts << QStringLiteral("port=%1").arg(*options.MqttPort);
    if (options.Virtual)
        parts << QStringLiteral("virtual=") + *options.Virtual;
    if (options.SettingsFile)
        parts << QStringLiteral("settings=") + *options.SettingsFile;
    if (options.Http)
        parts << QStringLiteral("http=") + options.Http->Endpoint(options.Http->Port.value_or(0));
    if (options.HttpTokenFile)
        parts << QStringLiteral("token=") + *options.HttpTokenFile;
    return parts.join(u' ');
}

// Splitting at spaces and skipping empty parts turns "" into no arguments at all. No argument
// built here can hold a blank; argumentsWithBlanksAreKeptWhole passes a list for that case.
QStringList Split(const char* commandLine)
{
    return QString::fromUtf8(commandLine).split(u' ', Qt::SkipEmptyParts);
}

// What the recorder is set to, as one line.
QString Describe(const TRecorderConfig& config)
{
    // When no bath is set it shows "-"; when no host is set the text starts with ":", as in
    // ":1883/quintara".
    return QStringLiteral("bath=%1 poll=%2ms mqtt=%3:%4/%5 user=%6")
        .arg(config.Bath.value_or(QStringLiteral("-")))
        .arg(config.PollMs)
        .arg(config.Mqtt.Host)
        .arg(config.Mqtt.Port)
        .arg(config.Mqtt.Prefix, config.Mqtt.User);
}

// Each refusal has %1 for the value exactly as it was given, so "2,5" and "inf" are quoted
// unchanged.
const QString kRefusalPeriod = QStringLiteral("--period must be a number of seconds from 2 to 86400, not \"%1\"");
const QString kRefusalSyncEvery =
    QStringLiteral("--sync-every must be a number of seconds above 0 and at most 604800, not \"%1\"");
const QString kRefusalSaveEvery =
    QStringLiteral("--save-every must be a number of minutes above 0 and at most 10080, not \"%1\"");
const QString kRefusalDuration =
    QStringLiteral("--duration must be a number of minutes above 0 and at most 5256000, not \"%1\"");
const QString kRefusalMqtt =
    QStringLiteral("--mqtt must be HOST or HOST:PORT with a port from 1 to 65535, not \"%1\"");
const QString kRefusalHttp = QStringLiteral(
    "--http must be PORT or ADDRESS:PORT, with an IP address and a port from 1 to 65535, not \"%1\"");

// A change to the status of a recorder that records bath K-1 into run.csv.
struct StatusChange {
    // The function is applied to the base status that statusLine builds, so each row changes only
    // what it needs.
    std::function<void(TRecorderStatus&)> apply;
};

// What a stream written by the console holds, read after each step.
struct Captured {
    // data and size are declared before file, so they are already initialised when open_memstream
    // stores the buffer and its size into them. Moving file above them would let their
    // initialisers overwrite what open_memstream wrote.
    Captured() : file(::open_memstream(&data, &size)) {}
    ~Captured()
    {
        // The stream is closed before the buffer is freed, because open_memstream's buffer stays
        // owned by the stream until fclose.
        if (file)
            std::fclose(file);
        std::free(data);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    QString text()
    {
        // After fflush, data and size describe everything written so far; each call returns the
        // whole text, so tests use mid() to get only what came after an earlier call.
        std::fflush(file);
        return QString::fromUtf8(data, qsizetype(size));
    }

    char* data = nullptr;
    size_t size = 0;
    std::FILE* file;
};

} // namespace

// Q_DECLARE_METATYPE is needed so that StatusChange can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(StatusChange)

class TestRecorderOptions : public QObject {
    Q_OBJECT
private slots:
    void goodCommandLines_data();
    void goodCommandLines();
    void badCommandLines_data();
    void badCommandLines();
    void argumentsWithBlanksAreKeptWhole();

    void settingsAndOptions_data();
    void settingsAndOptions();
    void theProductPatternComesFromTheSettings();
    void theWebPageIsServedOnlyWithHttp_data();
    void theWebPageIsServedOnlyWithHttp();
    void anAlarmCommandRunsOnlyFromAFileOthersCannotChange_data();
    void anAlarmCommandRunsOnlyFromAFileOthersCannotChange();

    void helpListsTheExitCodes();

    void statusLine_data();
    void statusLine();
    void fitToColumns_data();
    void fitToColumns();
    void consoleCutsTheStatusLineToTheTerminal_data();
    void consoleCutsTheStatusLineToTheTerminal();
    void consoleShowsTheStatusLineUnderEachMessage();
    void consoleErasesAWaitingLineAtTheEnd_data();
    void consoleErasesAWaitingLineAtTheEnd();
    void consoleWritesNoStatusOffATerminal();
    void serviceStatusLine_data();
    void serviceStatusLine();
    void theStatusLinesNameTheAlarms();
};

void TestRecorderOptions::goodCommandLines_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("options");

    // Without --sync-every, the sync interval is 10000 ms.
    QTest::newRow("output only") << "--out run.csv" << "out=run.csv sync=10000ms";
    QTest::newRow("value after =") << "--out=run.csv" << "out=run.csv sync=10000ms";
    // A single dash works like two for a long option.
    QTest::newRow("one dash") << "-out run.csv" << "out=run.csv sync=10000ms";
    QTest::newRow("a bath") << "--bath K-1234 --out run.csv" << "bath=K-1234 out=run.csv sync=10000ms";
    QTest::newRow("shortest period") << "--out r.csv --period 2" << "out=r.csv sync=10000ms period=2000ms";
    // A decimal comma is read as a point: 2,5 s becomes 2500 ms.
    QTest::newRow("period with a comma") << "--out r.csv --period 2,5" << "out=r.csv sync=10000ms period=2500ms";
    QTest::newRow("longest period") << "--out r.csv --period 86400" << "out=r.csv sync=10000ms period=86400000ms";
    QTest::newRow("sync every few seconds") << "--out r.csv --sync-every 3" << "out=r.csv sync=3000ms";
    QTest::newRow("sync every half minute, a comma") << "--out r.csv --sync-every 30,5" << "out=r.csv sync=30500ms";
    // 0.001 s is raised to the 1000 ms floor instead of being refused.
    QTest::newRow("sync at most every second") << "--out r.csv --sync-every 0.001" << "out=r.csv sync=1000ms";
    QTest::newRow("sync once a week") << "--out r.csv --sync-every 604800" << "out=r.csv sync=604800000ms";
    // The option of older set-ups: minutes, as the interval of the sync.
    QTest::newRow("save every few seconds") << "--out r.csv --save-every 0.05" << "out=r.csv sync=3000ms";
    // 0.001 minutes is 60 ms, which is raised to the 1000 ms floor.
    QTest::newRow("save at least every second") << "--out r.csv --save-every 0.001" << "out=r.csv sync=1000ms";
    QTest::newRow("save every ten minutes") << "--out r.csv --save-every 10" << "out=r.csv sync=600000ms";
    QTest::newRow("save once a week") << "--out r.csv --save-every 10080" << "out=r.csv sync=604800000ms";
    // --duration is in minutes: 0.1 × 60000 = 6000 ms.
    QTest::newRow("duration") << "--out r.csv --duration 0.1" << "out=r.csv sync=10000ms duration=6000ms";
    // 5256000 × 60000 = 315360000000 ms, which needs more than 32 bits.
    QTest::newRow("duration of ten years") << "--out r.csv --duration 5256000"
                                           << "out=r.csv sync=10000ms duration=315360000000ms";
    QTest::newRow("broker") << "--out r.csv --mqtt broker.lan" << "out=r.csv sync=10000ms mqtt=broker.lan";
    // A port shows up as its own field only when it is written after the host.
    QTest::newRow("broker and port") << "--out r.csv --mqtt broker.lan:8883"
                                     << "out=r.csv sync=10000ms mqtt=broker.lan port=8883";
    QTest::newRow("highest port") << "--out r.csv --mqtt 10.0.0.5:65535"
                                  << "out=r.csv sync=10000ms mqtt=10.0.0.5 port=65535";
    // The brackets around an IPv6 address are removed from the host.
    QTest::newRow("IPv6 broker") << "--out r.csv --mqtt [::1]" << "out=r.csv sync=10000ms mqtt=::1";
    QTest::newRow("IPv6 broker and port") << "--out r.csv --mqtt [fd00::5]:1884"
                                          << "out=r.csv sync=10000ms mqtt=fd00::5 port=1884";
    // --virtual with no serial names the virtual bath VB-0001.
    QTest::newRow("virtual") << "--virtual --out r.csv" << "out=r.csv sync=10000ms virtual=VB-0001";
    QTest::newRow("virtual with serial") << "--out r.csv --virtual=VB-0042"
                                         << "out=r.csv sync=10000ms virtual=VB-0042";
    QTest::newRow("virtual named by --bath") << "--virtual=VB-7 --bath VB-7 --out r.csv"
                                             << "bath=VB-7 out=r.csv sync=10000ms virtual=VB-7";
    // Kept as a device's serial is kept, so the bath is found by it.
    QTest::newRow("virtual serial of 300 characters")
        << "--virtual=" + QString(300, u'S') + " --out r.csv" << "out=r.csv sync=10000ms virtual=" + QString(254, u'S');
    // --bath is cut to the same 254 characters, so it still matches the virtual bath's serial.
    QTest::newRow("and named by --bath")
        << "--virtual=" + QString(300, u'S') + " --bath " + QString(300, u'S') + " --out r.csv"
        << "bath=" + QString(254, u'S') + " out=r.csv sync=10000ms virtual=" + QString(254, u'S');
    QTest::newRow("settings") << "--out r.csv --settings other.ini" << "out=r.csv sync=10000ms settings=other.ini";
    QTest::newRow("everything")
        << "--bath B-1 --out r.csv --period 3 --sync-every 5 --duration 60 --mqtt h:1 --settings s.ini"
        << "bath=B-1 out=r.csv sync=5000ms period=3000ms duration=3600000ms mqtt=h port=1 settings=s.ini";
    // With only a port, --http serves on the loopback address.
    QTest::newRow("web page") << "--out r.csv --http 8080" << "out=r.csv sync=10000ms http=127.0.0.1:8080";
    QTest::newRow("web page on every address") << "--out r.csv --http 0.0.0.0:9100 --http-token-file /etc/q/token"
                                                << "out=r.csv sync=10000ms http=0.0.0.0:9100 token=/etc/q/token";
    QTest::newRow("web page on IPv6") << "--out r.csv --http [::]:8080" << "out=r.csv sync=10000ms http=[::]:8080";
    // localhost becomes the loopback address, and --http-token-file may come before --http.
    QTest::newRow("web page, token file first") << "--http-token-file=t --out r.csv --http localhost:65535"
                                                << "out=r.csv sync=10000ms http=127.0.0.1:65535 token=t";
    QTest::newRow("list") << "--list" << "list";
    QTest::newRow("list a virtual bath") << "--list --virtual=VB-0042" << "list virtual=VB-0042";
    QTest::newRow("list with settings") << "--list --settings s.ini" << "list settings=s.ini";
    QTest::newRow("help") << "--help" << "help";
    QTest::newRow("-h") << "-h" << "help";
    // --help wins over the other options, even over an invalid --period 1.
    QTest::newRow("help with other options") << "--help --out r.csv --period 1" << "help";
    QTest::newRow("version") << "--version" << "version";
}

void TestRecorderOptions::goodCommandLines()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, options);
    const TRecorderArguments parsed = ParseRecorderArguments(Split(qPrintable(commandLine)));
    QVERIFY2(parsed.options, qPrintable(parsed.error));
    QCOMPARE(parsed.error, QString());
    QCOMPARE(Describe(*parsed.options), options);
}

void TestRecorderOptions::badCommandLines_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("error");

    // The unknown option is named without its dashes.
    QTest::newRow("unknown option") << "--out r.csv --colour" << "Unknown option 'colour'.";
    QTest::newRow("unknown short option") << "-x --out r.csv" << "Unknown option 'x'.";
    QTest::newRow("no output") << "--virtual" << "--out FILE is missing: where the record is saved";
    // An empty command line fails for the missing output, not for anything else.
    QTest::newRow("nothing at all") << "" << "--out FILE is missing: where the record is saved";
    QTest::newRow("empty output") << "--out=" << "--out FILE is missing: where the record is saved";
    // A trailing --out with nothing after it gives the parser's own message; "--out=" and "--out
    // --list" instead count the file as missing.
    QTest::newRow("output without value") << "--out" << "Missing value after '--out'.";
    QTest::newRow("output took the next option") << "--out --list" << "--out FILE is missing: where the record is saved";
    QTest::newRow("output took --virtual") << "--out --virtual" << "--out FILE is missing: where the record is saved";
    QTest::newRow("period 1") << "--out r.csv --period 1" << kRefusalPeriod.arg("1");
    // The range starts at 2 exactly, so 1.99 is refused.
    QTest::newRow("period 1.99") << "--out r.csv --period 1.99" << kRefusalPeriod.arg("1.99");
    QTest::newRow("period abc") << "--out r.csv --period abc" << kRefusalPeriod.arg("abc");
    QTest::newRow("period 0") << "--out r.csv --period 0" << kRefusalPeriod.arg("0");
    QTest::newRow("period negative") << "--out r.csv --period -3" << kRefusalPeriod.arg("-3");
    QTest::newRow("period over a day") << "--out r.csv --period 86401" << kRefusalPeriod.arg("86401");
    // inf and nan are refused, though a float parser would accept them as numbers.
    QTest::newRow("period inf") << "--out r.csv --period inf" << kRefusalPeriod.arg("inf");
    QTest::newRow("period nan") << "--out r.csv --period nan" << kRefusalPeriod.arg("nan");
    QTest::newRow("sync every 0") << "--out r.csv --sync-every 0" << kRefusalSyncEvery.arg("0");
    QTest::newRow("sync every week and a second") << "--out r.csv --sync-every 604801"
                                                   << kRefusalSyncEvery.arg("604801");
    QTest::newRow("sync every x") << "--out r.csv --sync-every x" << kRefusalSyncEvery.arg("x");
    // --save-every and --sync-every set the same interval, so giving both is refused whatever
    // their values.
    QTest::newRow("sync and save every") << "--out r.csv --sync-every 5 --save-every 1"
                                         << "--sync-every and --save-every say the same: give one of them";
    QTest::newRow("sync every twice") << "--out r.csv --sync-every 5 --sync-every 6"
                                      << "--sync-every is given more than once";
    // --list refuses the options a listing has no use for, each named in its own message.
    QTest::newRow("list with sync every") << "--list --sync-every 5" << "--list takes no --sync-every";
    QTest::newRow("save every 0") << "--out r.csv --save-every 0" << kRefusalSaveEvery.arg("0");
    QTest::newRow("save every week and a minute") << "--out r.csv --save-every 10081"
                                                  << kRefusalSaveEvery.arg("10081");
    QTest::newRow("save every x") << "--out r.csv --save-every x" << kRefusalSaveEvery.arg("x");
    QTest::newRow("duration -1") << "--out r.csv --duration -1" << kRefusalDuration.arg("-1");
    QTest::newRow("duration 0") << "--out r.csv --duration 0" << kRefusalDuration.arg("0");
    QTest::newRow("duration too long") << "--out r.csv --duration 5256001" << kRefusalDuration.arg("5256001");
    QTest::newRow("mqtt port 0") << "--out r.csv --mqtt host:0" << kRefusalMqtt.arg("host:0");
    QTest::newRow("mqtt port 70000") << "--out r.csv --mqtt host:70000" << kRefusalMqtt.arg("host:70000");
    // A port without a host is refused.
    QTest::newRow("mqtt port only") << "--out r.csv --mqtt :1883" << kRefusalMqtt.arg(":1883");
    QTest::newRow("mqtt colon only") << "--out r.csv --mqtt host:" << kRefusalMqtt.arg("host:");
    QTest::newRow("mqtt port not a number") << "--out r.csv --mqtt host:mqtt" << kRefusalMqtt.arg("host:mqtt");
    QTest::newRow("mqtt IPv6 not closed") << "--out r.csv --mqtt [::1" << kRefusalMqtt.arg("[::1");
    QTest::newRow("mqtt IPv6 port 0") << "--out r.csv --mqtt [::1]:0" << kRefusalMqtt.arg("[::1]:0");
    QTest::newRow("mqtt IPv6 colon only") << "--out r.csv --mqtt [::1]:" << kRefusalMqtt.arg("[::1]:");
    // Empty brackets give no host, so the value is refused.
    QTest::newRow("mqtt IPv6 empty") << "--out r.csv --mqtt []:1883" << kRefusalMqtt.arg("[]:1883");
    QTest::newRow("virtual with an empty serial") << "--out r.csv --virtual="
                                                  << "--virtual needs a serial after \"=\", or none at all";
    QTest::newRow("bath not the virtual one") << "--bath X --virtual=Y --out r.csv"
                                              << "--bath X is not the virtual bath Y";
    QTest::newRow("bath not the default virtual one") << "--virtual --bath X --out r.csv"
                                                      << "--bath X is not the virtual bath VB-0001";
    QTest::newRow("bath empty") << "--bath= --out r.csv" << "--bath needs a serial number";
    QTest::newRow("settings empty") << "--settings= --out r.csv" << "--settings needs a file name";
    QTest::newRow("output twice") << "--out a.csv --out b.csv" << "--out is given more than once";
    QTest::newRow("bath twice") << "--bath A --out r.csv --bath A" << "--bath is given more than once";
    QTest::newRow("period twice") << "--out r.csv --period 2 --period 3" << "--period is given more than once";
    QTest::newRow("mqtt twice") << "--out r.csv --mqtt a --mqtt b" << "--mqtt is given more than once";
    QTest::newRow("virtual twice") << "--virtual --virtual=VB-2 --out r.csv" << "--virtual is given more than once";
    QTest::newRow("settings twice") << "--settings a --settings b --out r.csv"
                                    << "--settings is given more than once";
    QTest::newRow("list with output") << "--list --out r.csv" << "--list takes no --out";
    QTest::newRow("list with bath") << "--list --bath B-1" << "--list takes no --bath";
    QTest::newRow("list with duration") << "--list --duration 1" << "--list takes no --duration";
    QTest::newRow("list with broker") << "--list --mqtt h" << "--list takes no --mqtt";
    QTest::newRow("http port 0") << "--out r.csv --http 0" << kRefusalHttp.arg("0");
    QTest::newRow("http port 65536") << "--out r.csv --http 65536" << kRefusalHttp.arg("65536");
    QTest::newRow("http port only after a colon") << "--out r.csv --http :8080" << kRefusalHttp.arg(":8080");
    // --http takes an IP address, not a host name; localhost is the only name accepted.
    QTest::newRow("http a host name") << "--out r.csv --http lab-pc:8080" << kRefusalHttp.arg("lab-pc:8080");
    // Without brackets, an IPv6 address cannot be told apart from the port after it.
    QTest::newRow("http IPv6 without brackets") << "--out r.csv --http ::1:8080" << kRefusalHttp.arg("::1:8080");
    QTest::newRow("http twice") << "--out r.csv --http 80 --http 81" << "--http is given more than once";
    QTest::newRow("http token file without http") << "--out r.csv --http-token-file t"
                                                  << "--http-token-file is for the web server: give --http too";
    QTest::newRow("http token file empty") << "--out r.csv --http 80 --http-token-file="
                                           << "--http-token-file needs a file name";
    // A value that looks like an option is not taken as the token file's name.
    QTest::newRow("http token file took the next option") << "--out r.csv --http 80 --http-token-file --virtual"
                                                          << "--http-token-file needs a file name";
    QTest::newRow("list with http") << "--list --http 80" << "--list takes no --http";
    // An argument that belongs to no option is refused, first or last.
    QTest::newRow("a positional argument") << "--out r.csv run2.csv" << "Unexpected argument: run2.csv";
    QTest::newRow("a positional argument first") << "now --out r.csv" << "Unexpected argument: now";
}

void TestRecorderOptions::badCommandLines()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, error);
    const TRecorderArguments parsed = ParseRecorderArguments(Split(qPrintable(commandLine)));
    // If parsing wrongly succeeded, the failure message shows what was parsed.
    QVERIFY2(!parsed.options, qPrintable(Describe(parsed.options.value_or(TRecorderOptions{}))));
    QCOMPARE(parsed.error, error);
}

void TestRecorderOptions::argumentsWithBlanksAreKeptWhole()
{
    // The arguments are passed as a list, so blanks inside them survive, which Split could not do.
    const TRecorderArguments parsed = ParseRecorderArguments(
        {QStringLiteral("--out"), QStringLiteral("/data/run of monday.csv"), QStringLiteral("--bath"),
         QStringLiteral("K 12"), QStringLiteral("--settings=/etc/my settings.ini")});
    QVERIFY2(parsed.options, qPrintable(parsed.error));
    QCOMPARE(Describe(*parsed.options),
             QStringLiteral("bath=K 12 out=/data/run of monday.csv sync=10000ms settings=/etc/my settings.ini"));
}

void TestRecorderOptions::settingsAndOptions_data()
{
    QTest::addColumn<QString>("settings"); // the settings file's text; empty: no file
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("config");

    const QString mqtt = QStringLiteral("[MQTT]\nHost=broker.lan\nPort=1884\nPrefix=lab\nUser=reader\n");
    // With no file the defaults apply: poll 2000 ms, port 1883, prefix quintara, and no host or
    // user.
    QTest::newRow("no settings file") << "" << "--out r.csv" << "bath=- poll=2000ms mqtt=:1883/quintara user=";
    QTest::newRow("poll time of the settings")
        << "[Chart]\nPollTime=5000\n" << "--out r.csv" << "bath=- poll=5000ms mqtt=:1883/quintara user=";
    QTest::newRow("--period wins")
        << "[Chart]\nPollTime=5000\n" << "--out r.csv --period 3" << "bath=- poll=3000ms mqtt=:1883/quintara user=";
    QTest::newRow("broker of the settings") << mqtt << "--out r.csv"
                                            << "bath=- poll=2000ms mqtt=broker.lan:1884/lab user=reader";
    // --mqtt without a port uses 1883, not the file's 1884, while the prefix and user still come
    // from the file.
    QTest::newRow("--mqtt host wins, with the standard port")
        << mqtt << "--out r.csv --mqtt other.lan" << "bath=- poll=2000ms mqtt=other.lan:1883/lab user=reader";
    QTest::newRow("--mqtt host and port win")
        << mqtt << "--out r.csv --mqtt other.lan:1999" << "bath=- poll=2000ms mqtt=other.lan:1999/lab user=reader";
    QTest::newRow("--mqtt without a broker in the settings")
        << "" << "--out r.csv --mqtt 127.0.0.1:2000" << "bath=- poll=2000ms mqtt=127.0.0.1:2000/quintara user=";
    // The Chart and MQTT sections of one file combine.
    QTest::newRow("both from the settings")
        << "[Chart]\nPollTime=4000\n" + mqtt << "--out r.csv"
        << "bath=- poll=4000ms mqtt=broker.lan:1884/lab user=reader";
    QTest::newRow("--bath") << "" << "--bath K-1 --out r.csv" << "bath=K-1 poll=2000ms mqtt=:1883/quintara user=";
    QTest::newRow("--virtual alone is VB-0001")
        << "" << "--virtual --out r.csv" << "bath=VB-0001 poll=2000ms mqtt=:1883/quintara user=";
    QTest::newRow("--virtual with a serial")
        << "" << "--virtual=VB-9 --out r.csv" << "bath=VB-9 poll=2000ms mqtt=:1883/quintara user=";
}

void TestRecorderOptions::settingsAndOptions()
{
    QFETCH(QString, settings);
    QFETCH(QString, commandLine);
    QFETCH(QString, config);
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("Quintara.ini"));
    // For an empty text no file is written, so TIniFile gets a path that does not exist.
    if (!settings.isEmpty()) {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings.toUtf8());
    }
    const TRecorderArguments parsed = ParseRecorderArguments(Split(qPrintable(commandLine)));
    QVERIFY2(parsed.options, qPrintable(parsed.error));
    // MakeRecorderConfig merges the options with the file, and any option given on the command
    // line wins.
    const TRecorderConfig made = MakeRecorderConfig(*parsed.options, TIniFile(iniPath));
    QCOMPARE(Describe(made), config);
    QCOMPARE(made.Output, QStringLiteral("r.csv"));
    QCOMPARE(made.SyncEveryMs, parsed.options->SyncEveryMs);
    QCOMPARE(made.DurationMs, parsed.options->DurationMs);
    // The journals of baths go where the window keeps them.
    QVERIFY(!made.JournalFileName.isEmpty());
    QCOMPARE(made.JournalFileName, DefaultJournalFileName());
}

void TestRecorderOptions::theWebPageIsServedOnlyWithHttp_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("served"); // ENDPOINT TOKENFILE, or "-" when nothing is served

    // The window's port is the window's: a recorder beside it would take it.
    const QString window = QStringLiteral("[HTTP]\nPort=8080\nAddress=0.0.0.0\nTokenFile=/etc/q/window-token\n");
    QTest::newRow("nothing asked") << "" << "--out r.csv" << "-";
    // The window's HTTP section alone serves nothing; only --http starts a web page.
    QTest::newRow("the window's settings alone") << window << "--out r.csv" << "-";
    // With no token file, the expected text ends in a blank after the endpoint.
    QTest::newRow("--http, no token") << "" << "--out r.csv --http 9000" << "127.0.0.1:9000 ";
    // The address and port come from --http; only the token file is taken from the settings.
    QTest::newRow("--http, the settings' token file")
        << window << "--out r.csv --http 0.0.0.0:9000" << "0.0.0.0:9000 /etc/q/window-token";
    QTest::newRow("--http-token-file wins")
        << window << "--out r.csv --http 0.0.0.0:9000 --http-token-file mine" << "0.0.0.0:9000 mine";
}

void TestRecorderOptions::theWebPageIsServedOnlyWithHttp()
{
    QFETCH(QString, settings);
    QFETCH(QString, commandLine);
    QFETCH(QString, served);
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("Quintara.ini"));
    if (!settings.isEmpty())
        WriteBytes(iniPath, settings.toUtf8());
    const TRecorderArguments parsed = ParseRecorderArguments(Split(qPrintable(commandLine)));
    QVERIFY2(parsed.options, qPrintable(parsed.error));
    const THttpSettings http = MakeRecorderConfig(*parsed.options, TIniFile(iniPath)).Http;
    // Port is dereferenced only when Enabled() is true.
    QCOMPARE(http.Enabled() ? http.Endpoint(*http.Port) + u' ' + http.TokenFile : QStringLiteral("-"), served);
}

void TestRecorderOptions::theProductPatternComesFromTheSettings()
{
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("Quintara.ini"));
    // Without a file, the default product pattern is used, lower-cased.
    const TRecorderOptions options = *ParseRecorderArguments({QStringLiteral("--out=r.csv")}).options;
    QCOMPARE(MakeRecorderConfig(options, TIniFile(iniPath)).ProductPattern,
             TBathLink::DefaultProductPattern().toLower());
    {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // In the file the pattern holds one backslash; the C++ literal doubles it.
        file.write("[usb]\npname=MODEL X\\d\n");
    }
    // Lower-cased as the window does it; the file is named for its messages.
    const TRecorderConfig made = MakeRecorderConfig(options, TIniFile(iniPath));
    QCOMPARE(made.ProductPattern, QStringLiteral("model x\\d"));
    QCOMPARE(made.ProductPatternSource, iniPath);
}

void TestRecorderOptions::anAlarmCommandRunsOnlyFromAFileOthersCannotChange_data()
{
    QTest::addColumn<QFile::Permissions>("fileMode");
    QTest::addColumn<bool>("runs");
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    QTest::newRow("the user's own") << own << true;
    QTest::newRow("others may read it") << (own | QFile::ReadGroup | QFile::ReadOther) << true;
    // Only write access matters: others reading the file still lets the command run, but a group
    // that may write it does not.
    QTest::newRow("the group may write it") << (own | QFile::WriteGroup) << false;
    QTest::newRow("anyone may write it") << (own | QFile::WriteOther) << false;
}

void TestRecorderOptions::anAlarmCommandRunsOnlyFromAFileOthersCannotChange()
{
    QFETCH(QFile::Permissions, fileMode);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("Quintara.ini"));
    {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Alarm]\nCommand=/usr/local/bin/page-the-lab --now\nBand=2\n");
    }
    // The permissions are set after writing, so the file could still be written first.
    QVERIFY(QFile::setPermissions(iniPath, fileMode));
    const TRecorderOptions options = *ParseRecorderArguments({QStringLiteral("--out=r.csv")}).options;
    const TRecorderConfig made = MakeRecorderConfig(options, TIniFile(iniPath));
    // The rest of the section holds either way.
    QCOMPARE(made.Alarms.Band, 2.0);
    if (runs) {
        QCOMPARE(made.Alarms.Command, QStringLiteral("/usr/local/bin/page-the-lab --now"));
        QVERIFY(!made.AlarmCommandRefusal);
    } else {
        QVERIFY(made.Alarms.Command.isEmpty());
        QVERIFY(made.AlarmCommandRefusal);
        QVERIFY2(made.AlarmCommandRefusal->contains(iniPath), qPrintable(*made.AlarmCommandRefusal));
        // The refusal names the file and the chmod go-w command it suggests.
        QVERIFY2(made.AlarmCommandRefusal->contains(QLatin1String("chmod go-w")), qPrintable(*made.AlarmCommandRefusal));
    }
}

void TestRecorderOptions::helpListsTheExitCodes()
{
    const QString help = RecorderHelpText();
    // Each exit code's line is matched whole, with its two-space indent and its newline.
    for (const char* line : {"  0  the record was saved\n", "  2  bad arguments\n",
                             "  3  no such bath (and none waited for), or the bath is in use by another Quintara\n",
                             "  4  the record file cannot be written\n",
                             "  5  rows were lost: they could not be written (a full or failing disk)\n",
                             "  6  the web server cannot start: its address is in use, or the token file may not "
                             "be used\n"})
        QVERIFY2(help.contains(QLatin1String(line)), line);
    // Every option the parser takes is in it, and the signals that end it.
    QVERIFY(help.contains(QLatin1String("Ctrl+C (SIGINT), SIGTERM and SIGHUP")));
    for (const char* option : {"--list", "--bath SERIAL", "--out FILE", "--period SECONDS", "--sync-every SECONDS",
                               "--save-every MINUTES",
                               "--duration MINUTES", "--mqtt HOST[:PORT]", "--virtual[=SERIAL]", "--settings FILE",
                               "--http [ADDRESS:]PORT", "--http-token-file FILE", "--version", "--help"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // The codes listed in the help must equal the enum's values.
    QCOMPARE(RecorderExit::BadArguments, 2);
    QCOMPARE(RecorderExit::NoBath, 3);
    QCOMPARE(RecorderExit::CannotWriteOutput, 4);
    QCOMPARE(RecorderExit::RowsLost, 5);
    QCOMPARE(RecorderExit::WebServerFailed, 6);
}

void TestRecorderOptions::statusLine_data()
{
    QTest::addColumn<StatusChange>("change");
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<QString>("line");

    // 25.011 shows as 25.01 with two decimals, and the power as 12.5 with one.
    const auto values = [](TRecorderStatus& status) {
        status.Internal = 25.011;
        status.External = 24.87;
        status.Power = 12.5;
        status.Setpoint = 25;
    };
    // LastSave is shown as a time of day only, with seconds.
    const auto saved = [](TRecorderStatus& status) { status.LastSave = QDateTime(QDate(2026, 12, 11), QTime(14, 0)); };

    // An empty bath while waiting reads "Looking for a bath" and shows only the file and rows.
    QTest::newRow("looking for a bath") << StatusChange{[](TRecorderStatus& status) {
        status.Bath.clear();
        status.Waiting = true;
        status.Rows = 0;
    }} << QChar(u'.') << "Looking for a bath  file run.csv  rows 0";
    // While it waits for a named bath, the line shows no readings, only the file, rows and the
    // last save.
    QTest::newRow("waiting for its bath") << StatusChange{[&](TRecorderStatus& status) {
        status.Waiting = true;
        saved(status);
    }} << QChar(u'.') << "Waiting for bath K-1  file run.csv  rows 12  saved 14:00:00";
    // An invalid Time hides the clock; readings not yet read show an em dash, but the setpoint is
    // shown.
    QTest::newRow("before the first poll cycle") << StatusChange{[](TRecorderStatus& status) {
        status.Time = QDateTime();
        status.Setpoint = 25;
    }} << QChar(u'.')
        << "bath K-1  file run.csv  T(int) — °C  setpoint 25.00 °C  rows 12  not saved yet  T(ext) — °C  power — %";
    QTest::newRow("recording, ready") << StatusChange{[&](TRecorderStatus& status) {
        values(status);
        saved(status);
        status.Readiness = 1;
    }} << QChar(u'.')
        << "bath K-1  file run.csv  14:03:22  T(int) 25.01 °C  setpoint 25.00 °C  ready  rows 12  saved 14:00:00  "
           "T(ext) 24.87 °C  power 12.5 %";
    // The decimal separator is used for every value, the setpoint included.
    QTest::newRow("not ready, decimal comma") << StatusChange{[&](TRecorderStatus& status) {
        values(status);
        status.Readiness = 0;
    }} << QChar(u',')
        << "bath K-1  file run.csv  14:03:22  T(int) 25,01 °C  setpoint 25,00 °C  not ready  rows 12  not saved yet  "
           "T(ext) 24,87 °C  power 12,5 %";
    // A bath that does not know the parameter: nothing to tell.
    QTest::newRow("readiness undetermined") << StatusChange{[&](TRecorderStatus& status) {
        values(status);
        status.Readiness = 2;
    }} << QChar(u'.')
        << "bath K-1  file run.csv  14:03:22  T(int) 25.01 °C  setpoint 25.00 °C  rows 12  not saved yet  "
           "T(ext) 24.87 °C  power 12.5 %";
    QTest::newRow("values not read") << StatusChange{[](TRecorderStatus&) {}} << QChar(u'.')
        << "bath K-1  file run.csv  14:03:22  T(int) — °C  setpoint — °C  rows 12  not saved yet  T(ext) — °C  "
           "power — %";
    // The broker's state is added at the end, after whatever else the line shows.
    QTest::newRow("connecting to the broker") << StatusChange{[&](TRecorderStatus& status) {
        status.BrokerState = TRecorderStatus::Broker::Connecting;
        status.Waiting = true;
    }} << QChar(u'.') << "Waiting for bath K-1  file run.csv  rows 12  connecting to the broker";
    QTest::newRow("the broker connected") << StatusChange{[&](TRecorderStatus& status) {
        values(status);
        saved(status);
        status.Readiness = 1;
        status.BrokerState = TRecorderStatus::Broker::Connected;
    }} << QChar(u'.')
        << "bath K-1  file run.csv  14:03:22  T(int) 25.01 °C  setpoint 25.00 °C  ready  rows 12  saved 14:00:00  "
           "T(ext) 24.87 °C  power 12.5 %  broker connected";
    QTest::newRow("the broker unreachable") << StatusChange{[&](TRecorderStatus& status) {
        status.BrokerState = TRecorderStatus::Broker::Unreachable;
        status.Readiness = 1;
    }} << QChar(u'.')
        << "bath K-1  file run.csv  14:03:22  T(int) — °C  setpoint — °C  ready  rows 12  not saved yet  "
           "T(ext) — °C  power — %  broker unreachable";
    // The web page's port is shown as ":8080", without an address.
    QTest::newRow("serving the page") << StatusChange{[&](TRecorderStatus& status) {
        status.Waiting = true;
        status.HttpPort = 8080;
    }} << QChar(u'.') << "Waiting for bath K-1  file run.csv  rows 12  http :8080";
    // Before the readings, where a narrow terminal still shows them.
    QTest::newRow("alarms") << StatusChange{[&](TRecorderStatus& status) {
        values(status);
        status.Readiness = 0;
        status.Alarms = {QStringLiteral("Out of band"), QStringLiteral("Broker unreachable")};
        status.BrokerState = TRecorderStatus::Broker::Unreachable;
    }} << QChar(u'.')
        << "bath K-1  file run.csv  ALARM Out of band, Broker unreachable  14:03:22  T(int) 25.01 °C  "
           "setpoint 25.00 °C  not ready  rows 12  not saved yet  T(ext) 24.87 °C  power 12.5 %  broker unreachable";
}

void TestRecorderOptions::statusLine()
{
    QFETCH(StatusChange, change);
    QFETCH(QChar, decimal);
    QFETCH(QString, line);
    // Every row starts from this status: bath K-1, run.csv, 12 rows and a clock; change then
    // alters it.
    TRecorderStatus status;
    status.Waiting = false;
    status.Bath = QStringLiteral("K-1");
    status.Output = QStringLiteral("run.csv");
    status.Rows = 12;
    status.Time = QDateTime(QDate(2026, 12, 11), QTime(14, 3, 22));
    change.apply(status);
    TFormatSettings format;
    format.DecimalSeparator = decimal;
    QCOMPARE(StatusLineText(status, format), line);
}

void TestRecorderOptions::fitToColumns_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("fitted");

    QTest::newRow("shorter") << "rows 12" << 20 << "rows 12";
    QTest::newRow("exactly as wide") << "rows 12" << 7 << "rows 12";
    // 8 characters into 7 columns keeps 6 and adds the ellipsis.
    QTest::newRow("one too many") << "rows 123" << 7 << "rows 1…";
    // 0 columns means no width is known, so the line is not cut.
    QTest::newRow("no width known") << "rows 12" << 0 << "rows 12";
    // With one column only the ellipsis fits.
    QTest::newRow("one column") << "rows 12" << 1 << "…";
    // Two bytes in UTF-8, one column each.
    QTest::newRow("the degree sign is one column") << "T 25.01 °C" << 10 << "T 25.01 °C";
    // 19 characters into 10 columns keeps 9, the degree sign counting as one, and adds the
    // ellipsis.
    QTest::newRow("cut after the degree sign") << "T 25.01 °C  rows 12" << 10 << "T 25.01 °…";
    // Characters are counted, not bytes: 11 letters and the ellipsis fill 12 columns.
    QTest::newRow("Cyrillic") << "Ожидание термостата K-1" << 12 << "Ожидание те…";
    QTest::newRow("a dash for a value not read") << "T(int) — °C" << 9 << "T(int) —…";
    // Outside the first plane: two UTF-16 units, never split.
    const QString thermometer = QString::fromUtf8("\xF0\x9F\x8C\xA1");
    // a, b, the pair and c are four characters, then the ellipsis makes five.
    QTest::newRow("a surrogate pair is one character") << "ab" + thermometer + "cdef" << 5 << "ab" + thermometer + "c…";
    QTest::newRow("cut right after a surrogate pair") << "ab" + thermometer + "cd" << 4 << "ab" + thermometer + "…";
    // At 3 columns the pair would take the last column the ellipsis needs, so it is dropped whole.
    QTest::newRow("a surrogate pair at the cut") << "ab" + thermometer + "cd" << 3 << "ab…";
    // Three characters fit in 3 columns, though they take four UTF-16 units, so nothing is cut.
    QTest::newRow("a surrogate pair at the end") << "ab" + thermometer << 3 << "ab" + thermometer;
}

void TestRecorderOptions::fitToColumns()
{
    QFETCH(QString, line);
    QFETCH(int, columns);
    QFETCH(QString, fitted);
    QCOMPARE(FitToColumns(line, columns), fitted);
}

void TestRecorderOptions::consoleCutsTheStatusLineToTheTerminal_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("shown");

    // One column short of the width: a character in the last column would
    // make some terminals wrap.
    QTest::newRow("wide") << 80 << "\rbath K-1  file run.csv  T(int) 25.01 °C\x1b[K";
    // The line has 39 characters, so 40 columns leave the one spare column needed.
    QTest::newRow("as wide as the line and one more") << 40 << "\rbath K-1  file run.csv  T(int) 25.01 °C\x1b[K";
    // 39 columns allow 38: 37 characters and the ellipsis.
    QTest::newRow("as wide as the line") << 39 << "\rbath K-1  file run.csv  T(int) 25.01 …\x1b[K";
    // 20 columns allow 19: 18 characters and the ellipsis.
    QTest::newRow("narrow") << 20 << "\rbath K-1  file run…\x1b[K";
    QTest::newRow("no width known") << 0 << "\rbath K-1  file run.csv  T(int) 25.01 °C\x1b[K";
}

void TestRecorderOptions::consoleCutsTheStatusLineToTheTerminal()
{
    QFETCH(int, columns);
    QFETCH(QString, shown);
    Captured out;
    Captured err;
    // The third argument says whether out is a terminal; the width is asked for on each redraw,
    // which is why consoleShowsTheStatusLineUnderEachMessage can narrow it midway.
    TRecorderConsole console(out.file, err.file, true, [columns] { return columns; });
    // A status is written as a carriage return, the fitted text, and an erase to the end of the
    // line.
    console.ShowStatus(QStringLiteral("bath K-1  file run.csv  T(int) 25.01 °C"));
    QCOMPARE(out.text(), shown);
    QCOMPARE(err.text(), QString());
}

void TestRecorderOptions::consoleShowsTheStatusLineUnderEachMessage()
{
    Captured out;
    Captured err;
    int columns = 80;
    TRecorderConsole console(out.file, err.file, true, [&columns] { return columns; });
    // Nothing to clear before the first status.
    console.ShowMessage(QStringLiteral("Waiting for bath K-1 to be attached"));
    // The message goes only to err, with the program's name in front.
    QCOMPARE(out.text(), QString());
    QCOMPARE(err.text(), QStringLiteral("quintara-record: Waiting for bath K-1 to be attached\n"));

    // The second argument marks this status as a waiting line.
    console.ShowStatus(QStringLiteral("Waiting for bath K-1  file run.csv  rows 0"), true);
    // The terminal narrowed meanwhile: the line shown again fits it.
    columns = 30;
    // A message clears the status line, goes to err, and then the last status is drawn again at
    // the new width: 30 columns allow 28 characters and the ellipsis.
    console.ShowMessage(QStringLiteral("The bath K-1 is in use by another Quintara (process 7): waiting until it is free"));
    QCOMPARE(out.text(), QStringLiteral("\rWaiting for bath K-1  file run.csv  rows 0\x1b[K"
                                        "\r\x1b[K"
                                        "\rWaiting for bath K-1  file r…\x1b[K"));
    QVERIFY(err.text().endsWith(QLatin1String("(process 7): waiting until it is free\n")));
}

void TestRecorderOptions::consoleErasesAWaitingLineAtTheEnd_data()
{
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<QString>("end");

    // The last readings and rows stay on the screen, for the shell's prompt
    // under them; a recorder that ended waits no more.
    QTest::newRow("recording") << false << "\n";
    QTest::newRow("waiting") << true << "\r\x1b[K";
}

void TestRecorderOptions::consoleErasesAWaitingLineAtTheEnd()
{
    QFETCH(bool, waiting);
    QFETCH(QString, end);
    Captured out;
    Captured err;
    TRecorderConsole console(out.file, err.file, true, [] { return 80; });
    // Only the last status decides what Close writes.
    console.ShowStatus(QStringLiteral("bath K-1  file run.csv  rows 3"), false);
    console.ShowStatus(QStringLiteral("Waiting for bath K-1  file run.csv  rows 3"), waiting);
    const QString before = out.text();
    // A recording line is kept and ended with a newline; a waiting line is erased.
    console.Close();
    QCOMPARE(out.text().mid(before.size()), end);
    // Once.
    console.Close();
    QCOMPARE(out.text().mid(before.size()), end);
}

void TestRecorderOptions::consoleWritesNoStatusOffATerminal()
{
    // Machine-readable output stays as it is: no status, no control codes.
    Captured out;
    Captured err;
    // Off a terminal no status is written at all, while messages still go to err.
    TRecorderConsole console(out.file, err.file, false, [] { return 20; });
    console.ShowStatus(QStringLiteral("Waiting for bath K-1  file run.csv  rows 0"), true);
    console.ShowMessage(QStringLiteral("Bath K-1 is attached: recording"));
    console.ShowStatus(QStringLiteral("bath K-1  file run.csv  rows 1"), false);
    console.Close();
    QCOMPARE(out.text(), QString());
    QCOMPARE(err.text(), QStringLiteral("quintara-record: Bath K-1 is attached: recording\n"));
}

void TestRecorderOptions::serviceStatusLine_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("line");

    QTest::newRow("looking for a bath") << "looking" << "Looking for a bath: 0 rows, not saved yet";
    QTest::newRow("waiting for its bath") << "waiting" << "Waiting for bath K-1: 12 rows, saved 14:00:00";
    QTest::newRow("recording") << "recording" << "Recording bath K-1: 12 rows, saved 14:00:00";
    QTest::newRow("the bath does not answer")
        << "silent" << "Bath K-1 does not answer since 14:02:50: 12 rows, saved 14:00:00";
    QTest::newRow("a full disk") << "full"
                                 << "Recording bath K-1: 12 rows, saved 14:00:00; 7 rows wait for room on the disk";
    QTest::newRow("rows lost") << "lost"
                               << "Recording bath K-1: 12 rows, saved 14:00:00; 7 rows wait for room on the disk; "
                                  "3 rows lost";
}

void TestRecorderOptions::serviceStatusLine()
{
    QFETCH(QString, state);
    QFETCH(QString, line);
    TRecorderStatus status;
    // A "looking" status keeps an empty bath and 0 rows, shown as "0 rows, not saved yet".
    if (state != QLatin1String("looking")) {
        status.Bath = QStringLiteral("K-1");
        status.Rows = 12;
        status.LastSave = QDateTime(QDate(2026, 12, 11), QTime(14, 0));
    }
    // Waiting is set for both "looking" and "waiting"; the bath being empty is what tells the two
    // apart.
    status.Waiting = state == QLatin1String("looking") || state == QLatin1String("waiting");
    if (state == QLatin1String("silent"))
        status.SilentSince = QDateTime(QDate(2026, 12, 11), QTime(14, 2, 50));
    // Each further condition is added after a semicolon, rows waiting for disk space before rows
    // lost.
    if (state == QLatin1String("full") || state == QLatin1String("lost"))
        status.RowsWaiting = 7;
    if (state == QLatin1String("lost"))
        status.RowsLost = 3;
    // ServiceStatusText takes no format settings, unlike StatusLineText.
    QCOMPARE(ServiceStatusText(status), line);
}

void TestRecorderOptions::theStatusLinesNameTheAlarms()
{
    TRecorderStatus status;
    status.Bath = QStringLiteral("K-1");
    status.Rows = 12;
    status.Time = QDateTime(QDate(2026, 12, 11), QTime(14, 3, 22));
    status.LastSave = QDateTime(QDate(2026, 12, 11), QTime(14, 0));
    status.Alarms = {QStringLiteral("Bath off"), QStringLiteral("No readings")};
    status.Waiting = false;
    // No Output is set, so no file part appears; the alarms come right after the bath.
    QCOMPARE(StatusLineText(status, TFormatSettings{}),
             QStringLiteral("bath K-1  ALARM Bath off, No readings  14:03:22  T(int) — °C  setpoint — °C  rows 12  "
                            "saved 14:00:00  T(ext) — °C  power — %"));
    // In the service text the alarms come last, after a semicolon.
    QCOMPARE(ServiceStatusText(status),
             QStringLiteral("Recording bath K-1: 12 rows, saved 14:00:00; ALARM Bath off, No readings"));
    status.Waiting = true;
    // A waiting line keeps the alarms but drops the clock and readings.
    QCOMPARE(StatusLineText(status, TFormatSettings{}),
             QStringLiteral("Waiting for bath K-1  ALARM Bath off, No readings  rows 12  saved 14:00:00"));
}

QTEST_GUILESS_MAIN(TestRecorderOptions)
#include "tst_recorderoptions.moc"
