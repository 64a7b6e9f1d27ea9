#pragma once

#include "link/BathLink.h"
#include "link/hid/HidDeviceController.h"

#include <QTimer>

// The bath link's timers and its device controller, found by their object
// names: a test starts, stops and looks at them where the link keeps them.
inline QTimer* LinkTimer(const TBathLink& link, const char* name)
{
    return link.findChild<QTimer*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

inline THidDeviceController* LinkController(const TBathLink& link)
{
    return link.findChild<THidDeviceController*>(QStringLiteral("HidController"), Qt::FindDirectChildrenOnly);
}
