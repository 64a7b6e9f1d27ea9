#include "cli/BathList.h"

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

} // namespace

QStringList BathListLines(TBathLink& link)
{
    QStringList lines;
    for (THidDevice* device : link.Baths()) {
        const std::optional<qint64> holder = link.HolderPid(device);
        lines << QStringList{device->SerialNumber(),
                             device->ProductName(),
                             link.IsAdapterDevice(device) ? tr("adapter") : tr("direct"),
                             device->PnPInfo().DevicePath,
                             AccessText(device),
                             holder ? tr("selected by process %1").arg(*holder) : tr("free")}
                     .join(u'\t');
    }
    return lines;
}
