#pragma once

class TIniFile;

// The settings file's section [App]: the language of the program's texts,
// En=1 English (also without the key), En=0 Russian. The window switches and
// keeps it; the recorder speaks the window's language.
struct TLanguageSettings {
    bool English = true;

    static TLanguageSettings Read(const TIniFile& ini);
    void Write(TIniFile& ini) const;
};
