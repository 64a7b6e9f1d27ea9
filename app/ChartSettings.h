#pragma once

#include <cstdint>

class TIniFile;

// The window's own keys of the settings file's section [Chart], read as they
// stand; the window brings each into its range where it uses it. (The poll
// period beside them is the link's: link/LinkSettings.h.)
//   MaxY=2000   the value axis's upper limit, and minus it the lower one
//   RAxis=0     the position of the value axis's track bar, 0..11
//   Frame=1     the time window, an item of the "Frame" menu, 0..4
struct TChartSettings {
    int32_t MaxY = 2000;
    int32_t RAxis = 0;
    int32_t Frame = 1;

    static TChartSettings Read(const TIniFile& ini);
    void Write(TIniFile& ini) const;
};
