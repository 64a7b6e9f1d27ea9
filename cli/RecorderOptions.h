#pragma once

// The command line of quintara-record, read into options; no output, no exit.

#include "web/HttpSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the recorder's exit code tells; --help lists them.
namespace RecorderExit {
inline constexpr int Ok = 0;
// Anything not below: the bath stopped answering for good, an unexpected error.
inline constexpr int Failed = 1;
inline constexpr int BadArguments = 2;
// No bath to record (and none waited for), or the bath is another program's.
inline constexpr int NoBath = 3;
inline constexpr int CannotWriteOutput = 4;
// Rows could not be written (a full disk for longer than the rows that wait
// can cover, or a disk that failed); the rest of the record is whole.
inline constexpr int RowsLost = 5;
// --http: the web server cannot listen there, or the token file may not be used.
inline constexpr int WebServerFailed = 6;
} // namespace RecorderExit

// The serial of the virtual bath that --virtual records when it names none.
inline const QString kDefaultVirtualSerial = QStringLiteral("VB-0001");

struct TRecorderOptions {
    bool Help = false;
    bool Version = false;
    bool List = false;
    // --bath: the serial to record, waited for until it is attached.
    std::optional<QString> Bath;
    QString Output;
    // --period, in milliseconds; none: the settings file's, or 2 s.
    std::optional<int> PeriodMs;
    // --sync-every, or --save-every as it was given before (minutes).
    qint64 SyncEveryMs = 10 * 1000;
    std::optional<qint64> DurationMs;
    // --mqtt HOST[:PORT]; a port only when given.
    std::optional<QString> MqttHost;
    std::optional<int> MqttPort;
    // --virtual[=SERIAL]: a virtual bath with this serial instead of hardware.
    std::optional<QString> Virtual;
    // --settings: the settings file instead of the one the window uses.
    std::optional<QString> SettingsFile;
    // --http [ADDRESS:]PORT: the port and address served; no token file yet.
    std::optional<THttpSettings> Http;
    // --http-token-file; none: the settings file's [HTTP] TokenFile.
    std::optional<QString> HttpTokenFile;
};

// The options, or the reason they are not usable ("--period must be ...").
struct TRecorderArguments {
    std::optional<TRecorderOptions> options;
    QString error;
    // --settings, known as soon as the command line could be split, so that an
    // error is told in the language of that settings file.
    std::optional<QString> settingsFile;
};

// arguments without the program's name.
TRecorderArguments ParseRecorderArguments(const QStringList& arguments);

struct TRecorderConfig;
class TIniFile;

// The recorder's settings: the options, and the settings file (ini) for what
// they leave open, the poll period, the product pattern, MQTT and the web
// server's token file.
TRecorderConfig MakeRecorderConfig(const TRecorderOptions& options, const TIniFile& ini);

// The text --help prints: usage, options and exit codes.
QString RecorderHelpText();
