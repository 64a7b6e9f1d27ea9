/*
 * Keeps each of the four panels' text, screen-reader name, pressable flag and width in parallel
 * arrays indexed by StatusPanel, paints the panels itself as sunken frames, and turns mouse
 * presses into mouseDown and clicked signals. Setters ignore an index outside 0..3 and a value
 * equal to the one held, so repeated updates cause no repaint and no accessibility event. Text and
 * name changes compare panelAccessibleName before and after the store, so a screen reader hears of
 * a name change only when what it would read really differs. Panel positions come from summing
 * widths left to right, a walk shared by panelLeft, panelAt and paintEvent.
 */
#include "app/StatusBar.h"

#include "app/StatusBarAccessible.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent)
{
    // Registers the accessibility factory before anything can query this widget; std::call_once
    // keeps it to one registration however many bars are made.
    InstallStatusBarAccessibility();
    setSizeGripEnabled(false);
    // A fixed 12-pixel font; sizeHint takes the bar's height from its metrics.
    QFont panelFont(QStringLiteral("Segoe UI"));
    panelFont.setPixelSize(12);
    setFont(panelFont);
}

QString TStatusBar::panelText(int index) const
{
    // An out-of-range index reads as an empty string and never touches the array.
    return index >= 0 && index < kPanelCount ? texts_[size_t(index)] : QString();
}

void TStatusBar::setPanelText(int index, const QString& text)
{
    if (index < 0 || index >= kPanelCount || texts_[size_t(index)] == text)
        return;
    // Taken before the store so NameChanged goes out only if the read name differs: changing an
    // empty panel's text from "" to "  " trims to empty both times, the name stays panelName, and
    // nothing is sent.
    const QString before = panelAccessibleName(index);
    texts_[size_t(index)] = text;
    update();
    if (panelAccessibleName(index) != before)
        notifyAccessible(index, QAccessible::NameChanged);
}

QString TStatusBar::panelName(int index) const
{
    return index >= 0 && index < kPanelCount ? names_[size_t(index)] : QString();
}

void TStatusBar::setPanelName(int index, const QString& name)
{
    if (index < 0 || index >= kPanelCount || names_[size_t(index)] == name)
        return;
    const QString before = panelAccessibleName(index);
    names_[size_t(index)] = name;
    // The name is always the description, so any change raises DescriptionChanged; it is also the
    // accessible name of an empty panel, hence the second comparison.
    notifyAccessible(index, QAccessible::DescriptionChanged);
    if (panelAccessibleName(index) != before)
        notifyAccessible(index, QAccessible::NameChanged);
}

QString TStatusBar::panelAccessibleName(int index) const
{
    // The blanks in front of the language tag only place it. An empty panel
    // named by what it is: a screen reader would otherwise say nothing, or
    // only "label", and the user could not tell which panel is empty.
    const QString shown = panelText(index).trimmed();
    return shown.isEmpty() ? panelName(index) : shown;
}

bool TStatusBar::panelPressable(int index) const
{
    return index >= 0 && index < kPanelCount && pressable_[size_t(index)];
}

void TStatusBar::setPanelPressable(int index, bool pressable)
{
    // Nothing is repainted, since paintEvent never reads the pressable flags.
    if (index >= 0 && index < kPanelCount)
        pressable_[size_t(index)] = pressable;
}

int TStatusBar::panelLeft(int index) const
{
    // Sums the widths of the panels before index: with the default widths, panelLeft(2) is 200 +
    // 350 = 550. A negative index gives 0, and an index past the last gives the total of all four.
    int left = 0;
    for (int i = 0; i < index && i < kPanelCount; ++i)
        left += widths_[size_t(i)];
    return left;
}

int TStatusBar::panelWidth(int index) const
{
    return index >= 0 && index < kPanelCount ? widths_[size_t(index)] : 0;
}

void TStatusBar::setPanelWidth(int index, int width)
{
    if (index < 0 || index >= kPanelCount || widths_[size_t(index)] == width)
        return;
    widths_[size_t(index)] = width;
    update();
}

int TStatusBar::panelAt(int x) const
{
    // Walks cumulative right edges: with widths 200, 350, 350, 50, x = 560 passes 200 and 550 and
    // lands in panel 2 because 560 < 900. A negative x gives panel 0, and x of 950 or more gives
    // -1.
    int left = 0;
    for (int i = 0; i < kPanelCount; ++i) {
        left += widths_[size_t(i)];
        if (x < left)
            return i;
    }
    return -1;
}

QSize TStatusBar::sizeHint() const
{
    // Keeps the base class's width; the height is the font's line height plus 8, room for the
    // 1-pixel margins and frames.
    return QSize(QStatusBar::sizeHint().width(), fontMetrics().height() + 8);
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole bar is filled first because the panels leave 2-pixel gaps between their frames.
    painter.fillRect(rect(), palette().window());
    int left = 0;
    for (int i = 0; i < kPanelCount; ++i) {
        const int width = widths_[size_t(i)];
        // The last panel takes what is left, as a status bar's last panel does.
        const int drawWidth = i == kPanelCount - 1 ? std::max(width, this->width() - left) : width;
        // The frame starts at y = 1 and is 2 pixels narrower and 2 shorter than its slot.
        const QRect panel(left, 1, drawWidth - 2, height() - 2);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = panel;
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
        // Text sits 4 pixels in from the frame's left and 2 from its right; longer text is cut
        // with a trailing ellipsis.
        const QRect textRect = panel.adjusted(4, 0, -2, 0);
        const QString shown =
            fontMetrics().elidedText(texts_[size_t(i)], Qt::ElideRight, textRect.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
        // Advances by the stored width, not drawWidth, so the positions agree with panelLeft and
        // panelAt.
        left += width;
    }
}

void TStatusBar::notifyAccessible(int index, QAccessible::Event change) const
{
    // No event is built when no handler is set and no assistive tool is listening.
    if (!accessibleEvents_ && !QAccessible::isActive())
        return;
    // QAccessibleEvent's constructor takes a non-const QObject pointer, while this method is
    // const.
    QAccessibleEvent event(const_cast<TStatusBar*>(this), change);
    // The child index is the panel index, matching TStatusBarAccessible's children 0..3.
    event.setChild(index);
    // An installed handler replaces delivery to Qt entirely.
    if (accessibleEvents_)
        accessibleEvents_(event);
    else
        QAccessible::updateAccessibility(&event);
}

void TStatusBar::mousePressEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    // Remembered so that a release counts as a click only after a left press; mouseDown itself is
    // emitted for every button.
    leftPressed_ = event->button() == Qt::LeftButton;
    Q_EMIT mouseDown(event->button(), x);
    event->accept();
}

void TStatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press followed by a left release inside the bar; releasing after
    // dragging off the bar gives none.
    const bool click = leftPressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    leftPressed_ = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}
