#pragma once

#include "app/MainForm.h"
#include "link/BathLink.h"
#include "record/Record.h"
#include "link/hid/DormantHidPlatform.h"
#include "support/ScriptedDialogs.h"

#include <QTemporaryDir>

#include <memory>

// A main window as the program starts it, with scripted dialogs, a settings file
// and the recording journal in a temporary folder, and a HID platform of the test's choice (by default one
// without any device).
struct WindowFixture {
    explicit WindowFixture(HidPlatform* platform = nullptr, const QString& iniText = QString());
    ~WindowFixture();

    // The settings file's path (iniFile, or a file in the temporary folder);
    // write it before the window is made to start with it.
    QString iniPath() const;
    // Where the window keeps its recording journal: journalFile, or a file in
    // the temporary folder.
    QString journalPath() const;
    // Where the window keeps the recording journal of the bath of that name
    // (BathFileName): in the folder "journals" beside journalPath().
    QString bathJournalPath(const QString& bathName) const;
    // Where the window keeps the last program shown: lastProgramFile, or a
    // file in the temporary folder.
    QString lastProgramPath() const;
    // Makes the window (FormCreate runs) unless it exists.
    TMainFrm& window();
    // Closes the window as the user would (close query, FormClose) and destroys it.
    // Returns whether it closed.
    bool close();

    QTemporaryDir dir;
    DormantHidPlatform dormant;
    HidPlatform* platform;
    ScriptedDialogs dialogs;
    QString iniFile;
    QString journalFile;
    QString lastProgramFile;
    // Tests run without a desktop: no alarm goes to a notification service
    // unless a test that brings its own bus asks for it.
    bool desktopNotifications = false;
    std::unique_ptr<TMainFrm> frm;
};
