// A test tool, not a test: tells whether the settings file can be saved in a
// folder, as the program decides it at start-up.
//
//     settings_probe_child <folder>
//
// Prints "yes" or "no". tst_settingsfile runs it as a user without root's
// rights, for whom a read-only folder really is read-only.

#include "core/SettingsLocation.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: settings_probe_child <folder>\n", stderr);
        return 2;
    }
    std::puts(CanSaveSettingsIn(QString::fromLocal8Bit(argv[1])) ? "yes" : "no");
    return 0;
}
