/*
 * Builds the texts that name a bath in captions and messages, and compares two optional selections
 * by device identity.
 */
#include "link/BathInfo.h"

#include "core/Astr.h"
#include "core/DeviceText.h"

QString TBathInfo::Caption() const
{
    QString caption = ShownText(Serial);
    if (Adapter)
        caption += IdsText(Ids::AdapterSuffix);
    return caption;
}

QString TBathInfo::ShownName() const
{
    // Falls back to the node when the device reports no serial.
    return ShownText(Serial.isEmpty() ? Node : Serial);
}

bool SameBath(const std::optional<TBathInfo>& a, const std::optional<TBathInfo>& b)
{
    if (!a || !b)
        return !a && !b;
    // Only Id counts, so the same bath plugged in again is a different selection.
    return a->Id == b->Id;
}
