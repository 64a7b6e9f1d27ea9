#include "link/LinkSettings.h"

#include "core/IniFile.h"
#include "link/BathLink.h"
#include "link/DevicePattern.h"

namespace {
const QString kChart = QStringLiteral("Chart");
const QString kPollTime = QStringLiteral("PollTime");
const QString kUsb = QStringLiteral("usb");
const QString kProductPattern = QStringLiteral("pname");
} // namespace

TLinkSettings TLinkSettings::Read(const TIniFile& ini)
{
    TLinkSettings settings;
    // Read as it stands: the link raises a short period itself, and the
    // window saves the raised one at closing.
    settings.PollTime = ini.ReadInteger(kChart, kPollTime, settings.PollTime);
    settings.ProductPattern = AsciiLowerCase(ini.ReadString(kUsb, kProductPattern, TBathLink::DefaultProductPattern()));
    settings.PatternSource = ini.FileName();
    return settings;
}

void TLinkSettings::Write(TIniFile& ini) const
{
    ini.WriteInteger(kChart, kPollTime, PollTime);
}
