/*
 * Builds and tears down the main window for tests. The settings, journal and last-program paths
 * default into the fixture's temporary folder unless the test set its own file, and window gathers
 * them, with the platform, scripted dialogs and notification flag, into the seams the window is
 * made from.
 */
#include "support/WindowFixture.h"

#include "record/RecordJournal.h"

#include <QFile>
#include <QTest>

// A null platform falls back to the dormant one; a null iniText writes no file, while an empty one
// writes an empty file.
WindowFixture::WindowFixture(HidPlatform* platform_, const QString& iniText)
    : platform(platform_ ? platform_ : &dormant)
{
    if (!iniText.isNull()) {
        QFile file(iniPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(iniText.toUtf8());
    }
}

WindowFixture::~WindowFixture()
{
    // The window is destroyed in the body, before the dialogs, platform and folder it was given.
    frm.reset();
}

QString WindowFixture::iniPath() const
{
    return iniFile.isEmpty() ? dir.filePath(QStringLiteral("Quintara.ini")) : iniFile;
}

QString WindowFixture::journalPath() const
{
    return journalFile.isEmpty() ? dir.filePath(QStringLiteral("recording.journal")) : journalFile;
}

QString WindowFixture::bathJournalPath(const QString& bathName) const
{
    return BathJournalPath(journalPath(), bathName);
}

QString WindowFixture::lastProgramPath() const
{
    return lastProgramFile.isEmpty() ? dir.filePath(QStringLiteral("last-program.qtprog")) : lastProgramFile;
}

TMainFrm& WindowFixture::window()
{
    if (!frm) {
        TMainFrmSeams seams;
        seams.Platform = platform;
        seams.Dlg = &dialogs;
        seams.IniFileName = iniPath();
        seams.JournalFileName = journalPath();
        seams.LastProgramFileName = lastProgramPath();
        seams.DesktopNotifications = desktopNotifications;
        frm = std::make_unique<TMainFrm>(seams);
    }
    return *frm;
}

bool WindowFixture::close()
{
    if (!frm)
        return true;
    frm->show();
    // If the close query refuses, the window is kept, so a test can change its answers and call
    // close again.
    const bool closed = frm->close();
    if (closed)
        frm.reset();
    return closed;
}
