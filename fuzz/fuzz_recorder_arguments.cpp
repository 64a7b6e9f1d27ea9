// The command line of quintara-record: any arguments, each as the system hands
// it over (bytes up to a NUL, in the locale's encoding). Every command line is
// either refused with a reason, or gives options within their bounds, from
// which the recorder's settings are made.

#include "FuzzSupport.h"

#include "cli/Recorder.h"
#include "cli/RecorderOptions.h"
#include "core/IniFile.h"

#include <QStringList>

namespace {

// The input cut at NUL bytes into at most 16 arguments.
QStringList arguments(const uint8_t* data, size_t size)
{
    QStringList list;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& argument : bytes.split('\0')) {
        if (list.size() == 16)
            break;
        list << QString::fromLocal8Bit(argument);
    }
    return list;
}

void checkOptions(const TRecorderOptions& options)
{
    if (options.Virtual)
        FUZZ_REQUIRE(!options.Virtual->trimmed().isEmpty());
    if (options.Help || options.Version || options.List)
        return;
    // What the recorder needs to start.
    FUZZ_REQUIRE(!options.Output.trimmed().isEmpty() && !options.Output.startsWith(u'-'));
    if (options.Bath)
        FUZZ_REQUIRE(!options.Bath->isEmpty());
    if (options.PeriodMs)
        FUZZ_REQUIRE(*options.PeriodMs >= 2000 && *options.PeriodMs <= 86400 * 1000);
    FUZZ_REQUIRE(options.SyncEveryMs >= 1000 && options.SyncEveryMs <= qint64(604800) * 1000);
    if (options.DurationMs)
        FUZZ_REQUIRE(*options.DurationMs >= 1000 && *options.DurationMs <= qint64(5256000) * 60000);
    FUZZ_REQUIRE(options.MqttHost.has_value() || !options.MqttPort.has_value());
    if (options.MqttHost)
        FUZZ_REQUIRE(!options.MqttHost->isEmpty());
    if (options.MqttPort)
        FUZZ_REQUIRE(*options.MqttPort >= 1 && *options.MqttPort <= 65535);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzCoreApplication("fuzz_recorder_arguments");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList list = arguments(data, size);
    const TRecorderArguments parsed = ParseRecorderArguments(list);
    FUZZ_REQUIRE(parsed.options.has_value() != !parsed.error.isEmpty());
    // The same line read again (the program does, in the user's language) says the same.
    const TRecorderArguments again = ParseRecorderArguments(list);
    FUZZ_REQUIRE(again.error == parsed.error && again.settingsFile == parsed.settingsFile);
    if (parsed.settingsFile)
        FUZZ_REQUIRE(!parsed.settingsFile->isEmpty());
    if (!parsed.options)
        return 0;
    checkOptions(*parsed.options);

    // The settings the recorder runs with; a settings file that is not
    // there gives the defaults.
    const TRecorderConfig config = MakeRecorderConfig(*parsed.options, TIniFile(QStringLiteral("/nonexistent/Quintara.ini")));
    FUZZ_REQUIRE(config.Output == parsed.options->Output);
    FUZZ_REQUIRE(config.PollMs == parsed.options->PeriodMs.value_or(2000));
    FUZZ_REQUIRE(config.SyncEveryMs == parsed.options->SyncEveryMs);
    FUZZ_REQUIRE(config.Mqtt.Port >= 1 && config.Mqtt.Port <= 65535);
    FUZZ_REQUIRE(config.Mqtt.Enabled() == parsed.options->MqttHost.has_value());
    return 0;
}
