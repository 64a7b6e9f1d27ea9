/*
 * Maps the language choice onto the integer key En of section [App].
 */
#include "core/LanguageSettings.h"

#include "core/IniFile.h"

namespace {
const QString kApp = QStringLiteral("App");
const QString kEnglish = QStringLiteral("En");
} // namespace

TLanguageSettings TLanguageSettings::Read(const TIniFile& ini)
{
    TLanguageSettings settings;
    // A missing or non-integer En leaves the default, English.
    settings.English = ini.ReadBool(kApp, kEnglish, settings.English);
    return settings;
}

void TLanguageSettings::Write(TIniFile& ini) const
{
    ini.WriteBool(kApp, kEnglish, English);
}
