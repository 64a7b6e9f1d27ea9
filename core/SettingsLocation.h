#pragma once

#include <QString>

#include <functional>

// Where the settings file lives. An installed program (its executable in the
// install prefix's bin folder) keeps it in the user's configuration folder.
// Otherwise it lives next to the executable when the settings can be saved
// there, and in the user's configuration folder when they cannot (a program
// unpacked by root under /opt, a read-only mount): no closing fails for want
// of a writable folder.
QString DefaultIniFileName();

// Whether the settings file can be saved in folder as a save does it: a
// temporary file is made there and renamed over Quintara.ini, so the folder
// must take a new file, and a Quintara.ini already there must be writable.
// Tried for real, so that read-only mounts, access lists and root count too.
bool CanSaveSettingsIn(const QString& folder);

// The same choice for given folders; canSaveIn is asked about the
// executable's folder only when the program is not installed.
QString IniFileNameFor(const QString& executableDir, const QString& installBinDir, const QString& configDir,
                       const std::function<bool(const QString&)>& canSaveIn = CanSaveSettingsIn);
