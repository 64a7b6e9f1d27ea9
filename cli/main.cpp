// quintara-record: one bath recorded without a window, for a computer nobody
// sits at. See --help.

#include "cli/BathList.h"
#include "cli/QuitSignals.h"
#include "cli/Recorder.h"
#include "cli/RecorderOptions.h"
#include "cli/ServiceNotifier.h"
#include "cli/StatusLine.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/LanguageSettings.h"
#include "core/SettingsLocation.h"
#include "link/BathLink.h"
#include "link/LinkSettings.h"
#include "link/hid/LinuxHidPlatform.h"
#include "mqtt/MqttSettings.h"
#include "sim/FaultScheduler.h"
#include "sim/FaultScript.h"
#include "sim/VirtualHidPlatform.h"

#include <QCoreApplication>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void PrintError(const QString& text)
{
    std::fprintf(stderr, "quintara-record: %s\n", text.toLocal8Bit().constData());
}

std::unique_ptr<HidPlatform> MakePlatform(const TRecorderOptions& options)
{
    if (!options.Virtual)
        return std::make_unique<LinuxHidPlatform>();
    auto platform = std::make_unique<VirtualHidPlatform>();
    platform->addBath(VirtualBathConfig{.serial = *options.Virtual});
    return platform;
}

// The faults QUINTARA_VIRTUAL_FAULTS does to the virtual bath; the reason the
// script is bad otherwise.
FaultScriptResult VirtualFaults()
{
    const QString script = qEnvironmentVariable("QUINTARA_VIRTUAL_FAULTS");
    FaultScriptResult faults = ParseFaultScript(script);
    if (!faults.ok())
        faults.error = QStringLiteral("QUINTARA_VIRTUAL_FAULTS: ") + faults.error;
    return faults;
}

// --list: the baths found by the first scan, one per line.
int ListBaths(HidPlatform& platform, const TIniFile& ini)
{
    TBathLink link(platform);
    link.SetAutoSelect(false);
    const TLinkSettings settings = TLinkSettings::Read(ini);
    link.SetProductPattern(settings.ProductPattern, settings.PatternSource);
    QObject::connect(&link, &TBathLink::errorRaised, [](const TLinkError& error) { PrintError(error.Text()); });
    // Posted after the link's first scan.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
    const QStringList lines = BathListLines(link);
    for (const QString& line : lines)
        std::printf("%s\n", line.toLocal8Bit().constData());
    if (lines.isEmpty()) {
        PrintError(QCoreApplication::translate("TRecorder", "No bath is attached"));
        return RecorderExit::NoBath;
    }
    return RecorderExit::Ok;
}

int Record(HidPlatform& platform, const TRecorderOptions& options, const TIniFile& ini,
           const QList<FaultItem>& faults)
{
    TRecorderConsole console(stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
    const TRecorderConfig config = MakeRecorderConfig(options, ini);
    // Said once, at start: how the broker's password is kept and travels.
    for (const QString& notice : MqttCredentialNotices(config.Mqtt, ini.FileName()))
        console.ShowMessage(notice);
    TRecorder recorder(platform, config);
    const TFormatSettings format = recorder.DisplayFormat();
    QObject::connect(&recorder, &TRecorder::message, [&console](const QString& text) { console.ShowMessage(text); });
    QObject::connect(&recorder, &TRecorder::statusChanged, [&console, &format](const TRecorderStatus& status) {
        console.ShowStatus(StatusLineText(status, format), status.Waiting);
    });
    int exitCode = RecorderExit::Ok;
    QObject::connect(&recorder, &TRecorder::finished, [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });
    // Under systemd (Type=notify): readiness, the watchdog and a status line.
    TServiceNotifier service;
    service.Follow(recorder);
    TQuitSignals quit;
    QObject::connect(&quit, &TQuitSignals::quitRequested, &recorder, [&recorder] { recorder.Finish(RecorderExit::Ok); });
    if (const std::optional<int> refused = recorder.Start()) {
        console.Close();
        return *refused;
    }
    // The script's times count from here; each fault is said as it is done.
    std::unique_ptr<FaultScheduler> scheduler;
    if (auto* virtualPlatform = qobject_cast<VirtualHidPlatform*>(&platform); virtualPlatform && options.Virtual) {
        scheduler = std::make_unique<FaultScheduler>(*virtualPlatform, *options.Virtual);
        QObject::connect(scheduler.get(), &FaultScheduler::applied, [&console, &options](const FaultItem& item) {
            console.ShowMessage(QCoreApplication::translate("TRecorder", "Virtual bath %1: %2")
                                    .arg(*options.Virtual, FaultActionText(item)));
        });
        scheduler->schedule(faults);
    }
    QCoreApplication::exec();
    console.Close();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader of stderr that went away (a pipe into a program that ended)
    // must not end the recorder before it has written and synced its rows.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // The window's names: the same settings, data and journal folders.
    QCoreApplication::setApplicationName(QStringLiteral("Quintara"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvelle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUINTARA_VERSION));

    const TRecorderArguments arguments = ParseRecorderArguments(app.arguments().mid(1));
    const QString iniFileName = arguments.settingsFile.value_or(DefaultIniFileName());
    const TIniFile ini(iniFileName);
    // The window's language.
    QTranslator russian;
    if (!TLanguageSettings::Read(ini).English &&
        russian.load(QStringLiteral(":/i18n/quintara_ru.qm")))
        QCoreApplication::installTranslator(&russian);

    if (!arguments.options) {
        // Read again, now in the user's language.
        PrintError(ParseRecorderArguments(app.arguments().mid(1)).error);
        PrintError(QCoreApplication::translate("TRecorderOptions", "Try \"quintara-record --help\"."));
        return RecorderExit::BadArguments;
    }
    const TRecorderOptions& options = *arguments.options;
    if (options.Help) {
        std::printf("%s", RecorderHelpText().toLocal8Bit().constData());
        return RecorderExit::Ok;
    }
    if (options.Version) {
        std::printf("quintara-record %s\n", QUINTARA_VERSION);
        return RecorderExit::Ok;
    }
    // A bad fault script is refused before any file is touched; without
    // --virtual there is no bath to do faults to, and it is said so.
    FaultScriptResult faults;
    if (options.Virtual) {
        faults = VirtualFaults();
        if (!faults.ok()) {
            PrintError(faults.error);
            PrintError(QCoreApplication::translate("TRecorderOptions", "Try \"quintara-record --help\"."));
            return RecorderExit::BadArguments;
        }
    } else if (!qEnvironmentVariableIsEmpty("QUINTARA_VIRTUAL_FAULTS")) {
        PrintError(QCoreApplication::translate(
            "TRecorder", "QUINTARA_VIRTUAL_FAULTS is ignored: it is for the virtual bath (--virtual) only"));
    }
    try {
        const std::unique_ptr<HidPlatform> platform = MakePlatform(options);
        if (options.List)
            return ListBaths(*platform, ini);
        return Record(*platform, options, ini, faults.items);
    } catch (...) {
        PrintError(ExceptionMessage(std::current_exception()));
        return RecorderExit::Failed;
    }
}
