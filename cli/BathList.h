#pragma once

// What quintara-record --list prints of the baths a link has found.

#include <QStringList>

class TBathLink;

// One line per bath, its fields separated by tabs: serial, product, framing
// ("direct" or "adapter"), node, whether this user may open it (with what to
// do when not), and whether another Quintara has selected it.
QStringList BathListLines(TBathLink& link);
