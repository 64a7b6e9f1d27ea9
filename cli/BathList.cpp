#include "cli/BathList.h"

#include "core/DeviceText.h"
#include "link/BathLink.h"

#include <QCoreApplication>

#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BathList", text);
}

QString AccessText(const TBathInfo& bath)
{
    if (bath.Access)
        return tr("can open");
    const int error = bath.OpenError;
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
    // Access as it is now: a udev rule may have been installed since the scan.
    link.RecheckAccess();
    for (const TBathInfo& bath : link.Baths()) {
        // The device's own texts escaped: nothing it chose can end a field or
        // a line, or reach the terminal as a command.
        lines << QStringList{ShownText(bath.Serial),
                             ShownText(bath.Product),
                             bath.Adapter ? tr("adapter") : tr("direct"),
                             ShownText(bath.Node),
                             AccessText(bath),
                             HolderText(bath.Holder)}
                     .join(u'\t');
    }
    return lines;
}
