/*
 * Loads and stores the window's three chart integers in the settings file's [Chart] section, with
 * no range check here.
 */
#include "app/ChartSettings.h"

#include "core/IniFile.h"

namespace {
const QString kChart = QStringLiteral("Chart");
const QString kMaxY = QStringLiteral("MaxY");
const QString kRAxis = QStringLiteral("RAxis");
const QString kFrame = QStringLiteral("Frame");
} // namespace

TChartSettings TChartSettings::Read(const TIniFile& ini)
{
    // Default-constructed first: each member's initial value (MaxY 2000, RAxis 0, Frame 1) is the
    // fallback for its key.
    TChartSettings settings;
    settings.MaxY = ini.ReadInteger(kChart, kMaxY, settings.MaxY);
    settings.RAxis = ini.ReadInteger(kChart, kRAxis, settings.RAxis);
    settings.Frame = ini.ReadInteger(kChart, kFrame, settings.Frame);
    return settings;
}

void TChartSettings::Write(TIniFile& ini) const
{
    // In the order the window has always written them.
    ini.WriteInteger(kChart, kRAxis, RAxis);
    ini.WriteInteger(kChart, kFrame, Frame);
    ini.WriteInteger(kChart, kMaxY, MaxY);
}
