#include "app/Helper.h"

#include "core/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

const QString kMaximized = QStringLiteral("maximized");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kLeft = QStringLiteral("left");
const QString kTop = QStringLiteral("top");
// Farthest a stored window edge may lie from the origin; also the largest size
// Qt gives a widget.
constexpr int kMaxCoordinate = QWIDGETSIZE_MAX;

// The normal placement: client size, frame position. Saved and restored in the
// same measure, a window reopens exactly where it closed.
struct Placement {
    int width;
    int height;
    int left;
    int top;
};

Placement normalPlacement(const QWidget& form)
{
    QRect client = form.normalGeometry();
    if (!client.isValid())
        client = form.geometry();
    // The frame's offset from the client area; zero before the window is shown.
    const QPoint frameOffset = form.geometry().topLeft() - form.frameGeometry().topLeft();
    return {client.width(), client.height(), client.x() - frameOffset.x(), client.y() - frameOffset.y()};
}

// The window frame's margins around the client area. Before the window is
// first shown the window manager has not framed it yet and Qt reports none;
// then the style's measures of a window frame (its title bar and border, as
// the style draws them for a window inside a window) stand in for the frame
// to come.
QMargins frameMargins(const QWidget& form)
{
    const QRect client = form.geometry();
    const QRect frame = form.frameGeometry();
    if (frame != client)
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
    if (form.testAttribute(Qt::WA_WState_Created) && form.isVisible())
        return QMargins(); // shown and framed by no one (no window manager)
    const int border = form.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &form);
    const int titleBar = form.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &form);
    return QMargins(border, titleBar + border, border, border);
}

// Moves the window, and shrinks it where it must, into the screen it overlaps
// most (FitIntoScreens). The frame's position is the window's pos().
void keepWithinScreens(QWidget& form)
{
    QList<QRect> screens;
    qsizetype primary = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == QGuiApplication::primaryScreen())
            primary = screens.size();
        screens << screen->availableGeometry();
    }
    if (screens.isEmpty())
        return;
    const QMargins margins = frameMargins(form);
    const QRect frame(form.pos(), form.size().grownBy(margins));
    const QRect fitted = FitIntoScreens(frame, screens, primary);
    if (fitted.size() != frame.size()) {
        form.resize(fitted.size().shrunkBy(margins));
        // A minimum size may keep it larger: place what it really is.
        const QRect again = FitIntoScreens(QRect(fitted.topLeft(), form.size().grownBy(margins)), screens, primary);
        form.move(again.topLeft());
        return;
    }
    if (fitted.topLeft() != frame.topLeft())
        form.move(fitted.topLeft());
}

} // namespace

void LoadFormPlacement(QWidget& form, const QString& fileName)
{
    const TIniFile ini(fileName);
    const QString section = form.objectName();
    const Placement current = normalPlacement(form);
    // A damaged file must not make a window of millions of pixels a side (the
    // window system would allocate gigabytes for it): the size stays within
    // all screens together, or the window's size before, whichever is larger.
    // The position stays where Qt's geometry arithmetic cannot overflow.
    QSize largest(current.width, current.height);
    if (const QScreen* screen = form.screen())
        largest = largest.expandedTo(screen->virtualSize());
    const int width = std::clamp(ini.ReadInteger(section, kWidth, current.width), 0, largest.width());
    const int height = std::clamp(ini.ReadInteger(section, kHeight, current.height), 0, largest.height());
    form.resize(width, height);
    const int left = std::clamp(ini.ReadInteger(section, kLeft, current.left), -kMaxCoordinate, kMaxCoordinate);
    const int top = std::clamp(ini.ReadInteger(section, kTop, current.top), -kMaxCoordinate, kMaxCoordinate);
    form.move(left, top);
    keepWithinScreens(form);
    if (ini.ReadBool(section, kMaximized, false))
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
}

QRect FitIntoScreens(const QRect& frame, const QList<QRect>& screens, qsizetype primary)
{
    if (screens.isEmpty())
        return frame;
    // 64 bits: a damaged settings file may place a window millions of pixels away.
    const auto overlap = [&frame](const QRect& screen) -> qint64 {
        const qint64 width = std::min<qint64>(qint64(frame.x()) + frame.width(), qint64(screen.x()) + screen.width()) -
                             std::max(frame.x(), screen.x());
        const qint64 height = std::min<qint64>(qint64(frame.y()) + frame.height(),
                                               qint64(screen.y()) + screen.height()) -
                              std::max(frame.y(), screen.y());
        return width > 0 && height > 0 ? width * height : 0;
    };
    QRect screen = screens.value(primary, screens.constFirst());
    qint64 most = 0;
    for (const QRect& candidate : screens) {
        if (const qint64 area = overlap(candidate); area > most) {
            most = area;
            screen = candidate;
        }
    }
    const int width = std::min(frame.width(), screen.width());
    const int height = std::min(frame.height(), screen.height());
    const int left = int(std::clamp<qint64>(frame.x(), screen.x(), qint64(screen.x()) + screen.width() - width));
    const int top = int(std::clamp<qint64>(frame.y(), screen.y(), qint64(screen.y()) + screen.height() - height));
    return QRect(left, top, width, height);
}

void SaveFormPlacement(QWidget& form, const QString& fileName)
{
    TIniFile ini(fileName);
    const QString section = form.objectName();
    const bool maximized = form.isMaximized();
    ini.WriteBool(section, kMaximized, maximized);
    if (maximized)
        return;
    const Placement placement = normalPlacement(form);
    ini.WriteInteger(section, kWidth, placement.width);
    ini.WriteInteger(section, kHeight, placement.height);
    ini.WriteInteger(section, kLeft, placement.left);
    ini.WriteInteger(section, kTop, placement.top);
}
