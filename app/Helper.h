#pragma once

#include <QList>
#include <QRect>
#include <QString>


class QWidget;

// Restores width, height, left, top and the maximized state of a window from the
// section named after it (its objectName). The size is the client area's, the
// position the frame's, both of the normal (not maximized) placement; the stored
// placement is applied before the window is maximized. The window is then kept
// within a screen that exists (FitIntoScreens): a placement from a monitor
// since unplugged, or one larger than this screen, comes back into sight.
void LoadFormPlacement(QWidget& form, const QString& fileName);
// The place for a window whose frame is frame, given the available geometries
// of the screens (without panels and docks): within the screen it overlaps
// most, or within screens[primary] when it overlaps none. It is moved as far as
// needed to lie within that screen, and shrunk only where it is larger than it.
QRect FitIntoScreens(const QRect& frame, const QList<QRect>& screens, qsizetype primary = 0);

// Writes "maximized", and the four placement values only when not maximized, so
// a maximized closing keeps the placement of the last normal one.
void SaveFormPlacement(QWidget& form, const QString& fileName);
