/*
 * Turns the recorder's command line into options, and then, with the settings file, into the
 * recorder's configuration. ParseRecorderArguments checks the options in a fixed order and stops
 * at the first problem. It returns the reason together with the --settings file, so the caller can
 * choose the language of the message. --help and --version end the checks early, and --list takes
 * only --virtual and --settings besides them. MakeRecorderConfig fills what the options leave open
 * from the settings file, and a value given on the command line wins over the file's.
 */
#include "cli/RecorderOptions.h"

#include "cli/Recorder.h"
#include "core/DeviceText.h"
#include "core/IniFile.h"
#include "core/SettingsPrivacy.h"
#include "link/LinkSettings.h"
#include "record/RecordJournal.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TRecorderOptions", text);
}

// A positive number as typed ("2", "2.5", "2,5"); none when it is not one.
std::optional<double> PositiveNumber(QString text)
{
    // A decimal comma becomes a point first, so "2,5" parses as 2.5. The parameter is taken by
    // value, so this change stays local.
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Zero, negatives, text that does not parse and values that are not finite all give none. Each
    // caller then applies its own bounds.
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT.
bool ReadBroker(const QString& text, TRecorderOptions& options)
{
    // Only the bracketed form may hold several colons. An unbracketed text with two or more colons
    // takes neither branch below and is used whole as the host, with no port.
    QString host = text.trimmed();
    QString port;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return false;
        // After the closing bracket only nothing or ":PORT" may follow. "[::1]" and "[::1]:1884"
        // pass, "[::1]x" is refused here, and "[::1]:" is refused by the empty-port check below.
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        port = rest.mid(1);
        host = host.mid(1, close - 1);
        if (rest.startsWith(u':') && port.isEmpty())
            return false;
    } else if (host.count(u':') == 1) {
        // A single colon splits the text: "broker:1884" gives host "broker" and port "1884", and
        // "broker:" is refused for its empty port.
        port = host.section(u':', 1);
        host = host.section(u':', 0, 0);
        if (port.isEmpty())
            return false;
    }
    if (host.isEmpty())
        return false;
    // The host is stored before the port is checked. On a bad port the caller refuses the whole
    // command line, so the partly filled options are never used.
    options.MqttHost = host;
    // Without a port, MqttPort stays unset and MakeRecorderConfig supplies 1883.
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return false;
        options.MqttPort = number;
    }
    return true;
}

} // namespace

TRecorderArguments ParseRecorderArguments(const QStringList& arguments)
{
    // QCommandLineParser has no option whose value may be left out: a bare
    // --virtual stands for the default serial.
    QStringList expanded{QStringLiteral("quintara-record")};
    // QCommandLineParser expects the program's name first, hence the leading entry. Only the exact
    // argument "--virtual" is rewritten, so "--virtual X" becomes the default serial followed by
    // X, and X is then refused as an unexpected argument.
    for (const QString& argument : arguments)
        expanded << (argument == QLatin1String("--virtual") ? QStringLiteral("--virtual=") + kDefaultVirtualSerial
                                                            : argument);

    QCommandLineParser parser;
    // In this mode "-help" or "-out" is read as the long option, not as a cluster of single
    // letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption list(QStringLiteral("list"), QString());
    const QCommandLineOption bath(QStringLiteral("bath"), QString(), QStringLiteral("SERIAL"));
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption period(QStringLiteral("period"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption syncEvery(QStringLiteral("sync-every"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption saveEvery(QStringLiteral("save-every"), QString(), QStringLiteral("MINUTES"));
    const QCommandLineOption duration(QStringLiteral("duration"), QString(), QStringLiteral("MINUTES"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), QString(), QStringLiteral("HOST"));
    const QCommandLineOption virtualBath(QStringLiteral("virtual"), QString(), QStringLiteral("SERIAL"));
    const QCommandLineOption settings(QStringLiteral("settings"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption http(QStringLiteral("http"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption httpTokenFile(QStringLiteral("http-token-file"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, version, list, bath, out, period, syncEvery, saveEvery, duration, mqtt, virtualBath,
                       settings, http, httpTokenFile});
    // A parse failure (an unknown option, a missing value) comes before --settings is known, so no
    // settings file goes back with that error.
    if (!parser.parse(expanded))
        return {std::nullopt, parser.errorText(), std::nullopt};
    std::optional<QString> settingsFile;
    // An empty --settings value is kept out of settingsFile, and the check further down uses that
    // to refuse it.
    if (parser.isSet(settings) && !parser.value(settings).isEmpty())
        settingsFile = parser.value(settings);
    const auto Refused = [&settingsFile](const QString& error) {
        return TRecorderArguments{std::nullopt, error, settingsFile};
    };
    if (!parser.positionalArguments().isEmpty())
        return Refused(tr("Unexpected argument: %1").arg(parser.positionalArguments().constFirst()));
    // A value given twice is a typing slip, not a choice: say so.
    for (const QString& name : {QStringLiteral("bath"), QStringLiteral("out"), QStringLiteral("period"),
                                QStringLiteral("sync-every"), QStringLiteral("save-every"), QStringLiteral("duration"),
                                QStringLiteral("mqtt"), QStringLiteral("virtual"), QStringLiteral("settings"),
                                QStringLiteral("http"), QStringLiteral("http-token-file")}) {
        // Flags such as --list are not in this loop, so giving them twice is accepted.
        if (parser.values(name).size() > 1)
            return Refused(tr("--%1 is given more than once").arg(name));
    }
    if (parser.isSet(settings) && !settingsFile)
        return Refused(tr("--settings needs a file name"));

    TRecorderOptions options;
    options.Help = parser.isSet(help);
    options.Version = parser.isSet(version);
    options.List = parser.isSet(list);
    options.SettingsFile = settingsFile;
    // --help and --version win over everything else: nothing more is checked, so "--help --period
    // 1" still shows the help.
    if (options.Help || options.Version)
        return {options, QString(), settingsFile};

    // --virtual is read before the --list branch because a listing may use a virtual bath.
    if (parser.isSet(virtualBath)) {
        const QString serial = parser.value(virtualBath).trimmed();
        if (serial.isEmpty())
            return Refused(tr("--virtual needs a serial after \"=\", or none at all"));
        // As a device's serial is kept: a longer one would never be found.
        options.Virtual = serial.left(kMaxDeviceStringUnits);
    }
    // A listing records nothing, so the options that only shape a recording are refused here
    // rather than ignored.
    if (options.List) {
        for (const QCommandLineOption* recording :
             {&bath, &out, &period, &syncEvery, &saveEvery, &duration, &mqtt, &http, &httpTokenFile}) {
            if (parser.isSet(*recording))
                return Refused(tr("--list takes no --%1").arg(recording->names().constFirst()));
        }
        return {options, QString(), settingsFile};
    }

    if (parser.isSet(bath)) {
        // The serial is cut to the same length as the virtual serial, so the two compare on the
        // same terms.
        const QString serial = parser.value(bath).trimmed().left(kMaxDeviceStringUnits);
        if (serial.isEmpty())
            return Refused(tr("--bath needs a serial number"));
        if (options.Virtual && serial != *options.Virtual)
            return Refused(tr("--bath %1 is not the virtual bath %2").arg(serial, *options.Virtual));
        options.Bath = serial;
    }
    // "--out --list" took the next option for the file name.
    if (!parser.isSet(out) || parser.value(out).trimmed().isEmpty() || parser.value(out).startsWith(u'-'))
        return Refused(tr("--out FILE is missing: where the record is saved"));
    // The name is kept as typed; the trim above only decides whether it is blank. A file whose
    // name starts with '-' has to be given with a folder, such as "./-x".
    options.Output = parser.value(out);
    if (parser.isSet(period)) {
        const std::optional<double> seconds = PositiveNumber(parser.value(period));
        // Seconds become milliseconds by rounding: 2.5 gives 2500. Values below 2 or above 86400
        // are refused.
        if (!seconds || *seconds < 2 || *seconds > 86400)
            return Refused(tr("--period must be a number of seconds from 2 to 86400, not \"%1\"")
                               .arg(parser.value(period)));
        options.PeriodMs = int(std::lround(*seconds * 1000));
    }
    if (parser.isSet(syncEvery) && parser.isSet(saveEvery))
        return Refused(tr("--sync-every and --save-every say the same: give one of them"));
    if (parser.isSet(syncEvery)) {
        const std::optional<double> seconds = PositiveNumber(parser.value(syncEvery));
        if (!seconds || *seconds > 604800)
            return Refused(tr("--sync-every must be a number of seconds above 0 and at most 604800, not \"%1\"")
                               .arg(parser.value(syncEvery)));
        // Values under one second are raised to it: 0.2 gives 200 ms, which becomes 1000 ms. The
        // bound of 604800 seconds equals the 10080 minutes that --save-every allows.
        options.SyncEveryMs = std::max<qint64>(1000, std::llround(*seconds * 1000));
    }
    // The option of the versions that saved the whole record every few
    // minutes: now the interval of the sync.
    if (parser.isSet(saveEvery)) {
        const std::optional<double> minutes = PositiveNumber(parser.value(saveEvery));
        if (!minutes || *minutes > 10080)
            return Refused(tr("--save-every must be a number of minutes above 0 and at most 10080, not \"%1\"")
                               .arg(parser.value(saveEvery)));
        // Minutes become milliseconds here: 5 gives 300000 ms, the same as --sync-every 300.
        options.SyncEveryMs = std::max<qint64>(1000, std::llround(*minutes * 60000));
    }
    if (parser.isSet(duration)) {
        const std::optional<double> minutes = PositiveNumber(parser.value(duration));
        if (!minutes || *minutes > 5256000)
            return Refused(tr("--duration must be a number of minutes above 0 and at most 5256000, not \"%1\"")
                               .arg(parser.value(duration)));
        // A duration under one second becomes one second: 0.0005 minutes is 30 ms, raised to 1000
        // ms.
        options.DurationMs = std::max<qint64>(1000, std::llround(*minutes * 60000));
    }
    if (parser.isSet(mqtt) && !ReadBroker(parser.value(mqtt), options))
        return Refused(tr("--mqtt must be HOST or HOST:PORT with a port from 1 to 65535, not \"%1\"")
                           .arg(parser.value(mqtt)));
    if (parser.isSet(http)) {
        THttpSettings served;
        // ParseHttpEndpoint fills only the address and port. The token file is settled in
        // MakeRecorderConfig, from --http-token-file or from the settings file.
        if (!ParseHttpEndpoint(parser.value(http), served))
            return Refused(tr("--http must be PORT or ADDRESS:PORT, with an IP address and a port from 1 to 65535, "
                              "not \"%1\"")
                               .arg(parser.value(http)));
        options.Http = served;
    }
    if (parser.isSet(httpTokenFile)) {
        // "--http-token-file --http 80" took the next option for the file name.
        const QString file = parser.value(httpTokenFile);
        if (file.trimmed().isEmpty() || file.startsWith(u'-'))
            return Refused(tr("--http-token-file needs a file name"));
        // Only --http on this command line counts; the settings file's web server does not.
        if (!options.Http)
            return Refused(tr("--http-token-file is for the web server: give --http too"));
        options.HttpTokenFile = file;
    }
    return {options, QString(), settingsFile};
}

TRecorderConfig MakeRecorderConfig(const TRecorderOptions& options, const TIniFile& ini)
{
    TRecorderConfig config;
    // --bath wins over --virtual, and when both are given they were checked to be equal. With
    // neither, the recorder picks the first free bath.
    config.Bath = options.Bath ? options.Bath : options.Virtual;
    config.Output = options.Output;
    // The window's rule: the settings file's period, brought up to 2 s by the link.
    const TLinkSettings link = TLinkSettings::Read(ini);
    config.PollMs = options.PeriodMs.value_or(link.PollTime);
    config.SyncEveryMs = options.SyncEveryMs;
    config.DurationMs = options.DurationMs;
    config.ProductPattern = link.ProductPattern;
    config.ProductPatternSource = link.PatternSource;
    config.Mqtt = TMqttSettings::Read(ini);
    config.Alarms = TAlarmSettings::Read(ini);
    // A command runs with the user's rights: never one that others could have put there.
    if (!config.Alarms.Command.isEmpty()) {
        // When others could change the settings file, only its alarm command is cleared, and the
        // reason is kept for the recorder to tell. The alarm conditions stay.
        if (const std::optional<TSettingsChangeableByOthers> refusal = SettingsChangeableByOthers(ini.FileName())) {
            config.AlarmCommandRefusal = refusal->text();
            config.Alarms.Command.clear();
        }
    }
    // A broker on the command line replaces both the host and the port of the settings file:
    // "--mqtt broker" uses 1883 even when the file names another port.
    if (options.MqttHost) {
        config.Mqtt.Host = *options.MqttHost;
        config.Mqtt.Port = options.MqttPort.value_or(1883);
    }
    // Without --http the web server's settings stay at their defaults. The settings file supplies
    // only the token file, and only when --http-token-file is absent.
    if (options.Http) {
        config.Http = *options.Http;
        config.Http.TokenFile = options.HttpTokenFile.value_or(THttpSettings::Read(ini).TokenFile);
    }
    config.JournalFileName = DefaultJournalFileName();
    return config;
}

QString RecorderHelpText()
{
    // The exit codes listed here are the values of RecorderExit.
    return tr("Usage:\n"
              "  quintara-record --list [--virtual[=SERIAL]]\n"
              "  quintara-record [--bath SERIAL] --out FILE.csv [--period SECONDS] [--sync-every SECONDS]\n"
              "                  [--duration MINUTES] [--mqtt HOST[:PORT]] [--virtual[=SERIAL]] [--settings FILE]\n"
              "                  [--http [ADDRESS:]PORT [--http-token-file FILE]]\n"
              "\n"
              "Records one bath without a window into a record file that Quintara opens.\n"
              "Each row is appended to the file as it is read; a crash loses at most the rows\n"
              "of one --sync-every interval.\n"
              "\n"
              "Options:\n"
              "  --list               List the attached baths: serial, product, framing, node, access, holder.\n"
              "  --bath SERIAL        The bath to record; waited for until it is attached. Default: the first\n"
              "                       bath that no other Quintara has selected.\n"
              "  --out FILE           The record file. A record already there is continued; an empty file\n"
              "                       starts a new one; any other file is left alone (exit code 4).\n"
              "  --period SECONDS     Poll period, at least 2 (default: the settings file's, or 2).\n"
              "  --sync-every SECONDS Force the rows written to disk this often (default 10).\n"
              "  --save-every MINUTES The same as --sync-every 60*MINUTES, for older set-ups.\n"
              "  --duration MINUTES   Stop after this long (default: until stopped).\n"
              "  --mqtt HOST[:PORT]   Publish the readings on this MQTT broker (default: the settings file's).\n"
              "  --virtual[=SERIAL]   Record a virtual bath instead of hardware (default serial VB-0001).\n"
              "  --settings FILE      Read this settings file instead of Quintara's own.\n"
              "  --http [ADDRESS:]PORT\n"
              "                       Serve a page of the bath, its readings as JSON and Prometheus metrics\n"
              "                       on this port, read-only. Address 127.0.0.1 unless given; any other\n"
              "                       needs a token file.\n"
              "  --http-token-file FILE\n"
              "                       The token every request must carry, on the file's first line; the\n"
              "                       file must be yours, mode 0600 (default: the settings file's\n"
              "                       [HTTP] TokenFile).\n"
              "  --version            Show the version.\n"
              "  -h, --help           Show this text.\n"
              "\n"
              "Ctrl+C (SIGINT), SIGTERM and SIGHUP write what waits, force it to disk and end the program.\n"
              "\n"
              "Exit codes:\n"
              "  0  the record was saved\n"
              "  1  any other failure\n"
              "  2  bad arguments\n"
              "  3  no such bath (and none waited for), or the bath is in use by another Quintara\n"
              "  4  the record file cannot be written\n"
              "  5  rows were lost: they could not be written (a full or failing disk)\n"
              "  6  the web server cannot start: its address is in use, or the token file may not be used\n");
}
