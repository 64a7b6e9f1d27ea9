#pragma once

#include <QString>

#include <cstdint>

class TIniFile;

// The shortest poll period a bath is polled at; a shorter one is raised to it.
inline constexpr int32_t kMinPollTime = 2000;

// The link's keys in the settings file, the same for the window and the recorder:
//   [Chart] PollTime=2000   the poll period, ms; raised to kMinPollTime by the
//                           link, so a file without it polls every 2 s
//   [usb]   pname=...       the regular expression that makes a maker's product
//                           a bath (TBathLink::DefaultProductPattern when absent);
//                           never written: a user adds it by hand
struct TLinkSettings {
    int32_t PollTime = kMinPollTime;
    // In lower case: product names are matched in lower case.
    QString ProductPattern;
    // The file the pattern came from, for the message about an invalid one.
    QString PatternSource;

    static TLinkSettings Read(const TIniFile& ini);
    // Writes the poll period, the one key of these the program keeps.
    void Write(TIniFile& ini) const;
};
