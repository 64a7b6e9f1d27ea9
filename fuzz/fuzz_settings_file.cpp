// The settings file as the program starts and closes with it: any bytes. Every
// key the program reads gives a value or its default, the product pattern
// compiles or is refused, the window placement applies, and the closing's
// writes keep the file readable: each value written reads back as written.

#include "FuzzSupport.h"

#include "app/ChartSettings.h"
#include "app/Helper.h"
#include "core/IniFile.h"
#include "core/LanguageSettings.h"
#include "link/DevicePattern.h"
#include "link/LinkSettings.h"

#include <QFile>
#include <QWidget>


namespace {

QWidget* form = nullptr;

const QString kMainFrm = QStringLiteral("MainFrm");
const QString kApp = QStringLiteral("App");
const QString kChart = QStringLiteral("Chart");

void writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_REQUIRE(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
}

// What start-up reads, in its order, through the program's own readers.
void readAtStart(const QString& path)
{
    LoadFormPlacement(*form, path);
    const TIniFile ini(path);
    TLanguageSettings::Read(ini);
    const TLinkSettings link = TLinkSettings::Read(ini);
    FUZZ_REQUIRE(link.ProductPattern.size() <= IniText::kMaxValueLength);
    TPattern product(link.ProductPattern);
    const bool matches = product.Matches(QStringLiteral("kelmora thermostat"));
    const bool matchesAdapter = product.Matches(QStringLiteral("usb-rs adapter"));
    // A pattern that does not compile matches nothing.
    FUZZ_REQUIRE(product.CompileError().isEmpty() || (!matches && !matchesAdapter));
    TChartSettings::Read(ini);
}

// What closing writes, each value read back from the file at once.
void writeAtClose(const QString& path, uint32_t seed)
{
    SaveFormPlacement(*form, path);
    TIniFile ini(path);
    const std::pair<QString, QString> keys[] = {{kMainFrm, QStringLiteral("width")},
                                                {kMainFrm, QStringLiteral("maximized")},
                                                {kApp, QStringLiteral("En")},
                                                {kChart, QStringLiteral("RAxis")},
                                                {kChart, QStringLiteral("Frame")},
                                                {kChart, QStringLiteral("MaxY")},
                                                {kChart, QStringLiteral("PollTime")}};
    uint32_t value = seed;
    for (const auto& [section, key] : keys) {
        ini.WriteInteger(section, key, int32_t(value));
        FUZZ_REQUIRE(TIniFile(path).ReadInteger(section, key, int32_t(value ^ 1)) == int32_t(value));
        value = value * 2654435761u + 7; // all over the 32-bit range, both signs
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzApplication("fuzz_settings_file");
    form = new QWidget;
    form->setObjectName(kMainFrm);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFolder() + QStringLiteral("/Quintara.ini");
    writeFile(path, data, size);
    form->setWindowState(Qt::WindowNoState);
    form->setGeometry(240, 328, 970, 629);
    readAtStart(path);
    writeAtClose(path, uint32_t(size));
    return 0;
}
