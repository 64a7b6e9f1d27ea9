#include "cli/BathList.h"

#include "core/DeviceText.h"
#include "link/BathLink.h"
#include "link/hid/HidDevice.h"

#include <QCoreApplication>

#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BathList", text);
}

QString AccessText(THidDevice* device)
{
    if (device->RecheckAccess())
        return tr("can open");
    const int error = device->OpenError();
    const QString reason = error ? QString::fromLocal8Bit(std::strerror(error)) : tr("no access");
    return tr("cannot open (%1): install the udev rule 70-quintara.rules (see \"Using a real bath\" in the README) "
              "and add this user to the plugdev group")
        .arg(reason);
}

QString HolderText(const std::optional<qint64>& holder)
{
    if (!holder)
        return tr("free");
    // Held all the same by a process out of this system's sight.
    if (*holder <= 0)
        return tr("selected by another process");
    return tr("selected by process %1").arg(*holder);
}

} // namespace

QStringList BathListLines(TBathLink& link)
{
    QStringList lines;
    for (THidDevice* device : link.Baths()) {
        // The device's own texts escaped: nothing it chose can end a field or
        // a line, or reach the terminal as a command.
        lines << QStringList{ShownText(device->SerialNumber()),
                             ShownText(device->ProductName()),
                             link.IsAdapterDevice(device) ? tr("adapter") : tr("direct"),
                             ShownText(device->PnPInfo().DevicePath),
                             AccessText(device),
                             HolderText(link.HolderPid(device))}
                     .join(u'\t');
    }
    return lines;
}
