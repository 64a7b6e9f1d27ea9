// Where the settings file lives, for the window and the recorder alike.

#include "core/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

const QString kIniName = QStringLiteral("Quintara.ini");

// Resolves links and dots so that two spellings of one folder compare equal; a folder that does
// not exist gives an empty canonical path, so the path as given is used, only cleaned.
QString canonicalDir(const QString& dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? dir : canonical);
}

} // namespace

bool CanSaveSettingsIn(const QString& folder)
{
    const QFileInfo existing(QDir(folder).filePath(kIniName));
    // An existing entry that is a folder or is read-only blocks saving even when the folder takes
    // new files, since a save must replace it.
    if (existing.exists() && (!existing.isFile() || !existing.isWritable()))
        return false;
    // A save's temporary file is made the same way, next to the target (TFileWriter).
    QTemporaryFile probe(QDir(folder).filePath(kIniName + QStringLiteral(".XXXXXX")));
    // The probe file is removed when probe goes out of scope, so the test leaves nothing behind.
    return probe.open();
}

QString IniFileNameFor(const QString& executableDir, const QString& installBinDir, const QString& configDir,
                       const std::function<bool(const QString&)>& canSaveIn)
{
    const bool installed = !installBinDir.isEmpty() && canonicalDir(executableDir) == canonicalDir(installBinDir);
    // The || skips canSaveIn when installed, so the probe file is made only for a program that is
    // not installed.
    if (installed || !canSaveIn(executableDir))
        return QDir(configDir).filePath(kIniName);
    return QDir(executableDir).filePath(kIniName);
}

QString DefaultIniFileName()
{
    return IniFileNameFor(QCoreApplication::applicationDirPath(), QStringLiteral(QUINTARA_INSTALL_BINDIR),
                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}
