/*
 * Sets up the one Qt application a fuzz target runs in, with or without widgets, and a scratch
 * folder for its files. Both start functions copy the name into the shared argv before Qt takes
 * it; the folder is made at first use.
 */
#include "FuzzSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// Qt keeps argc by reference and may take arguments out of argv, so it gets
// an argument list of its own instead of libFuzzer's.
int argc = 1;
char programName[64];
char* argv[] = {programName, nullptr};

QTemporaryDir* fuzzFolder = nullptr;

} // namespace

void StartFuzzApplication(const char* name)
{
    // snprintf cuts a name longer than 63 bytes and always ends it with a NUL.
    std::snprintf(programName, sizeof programName, "%s", name);
    // Set before the application exists, since that is when the platform plugin is chosen; a
    // platform the caller already named is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, so a second call makes no second application.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    QLocale::setDefault(QLocale::c());
}

void StartFuzzCoreApplication(const char* name)
{
    std::snprintf(programName, sizeof programName, "%s", name);
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
    QLocale::setDefault(QLocale::c());
}

QString FuzzFolder()
{
    if (!fuzzFolder) {
        const QString shm = QStringLiteral("/dev/shm");
        fuzzFolder = QFileInfo(shm).isWritable() ? new QTemporaryDir(shm + QStringLiteral("/quintara-fuzz-XXXXXX"))
                                                 : new QTemporaryDir;
        FUZZ_REQUIRE(fuzzFolder->isValid());
        // QTemporaryDir removes the folder and its contents when deleted.
        std::atexit([] { delete fuzzFolder; });
    }
    return fuzzFolder->path();
}
