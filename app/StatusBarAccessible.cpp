/*
 * Exposes the self-painted status bar to Qt's accessibility as a StatusBar widget with four child
 * interfaces, one per panel, created when first asked for and registered with QAccessible so that
 * each has a stable id. A factory, installed once, maps objects of class TStatusBar to
 * TStatusBarAccessible. Each panel interface reads everything live from the bar through a QPointer
 * and reports invalid and empty once the bar is gone. Its name, description, role, geometry and
 * press action come from TStatusBar's panel getters, and pressing it emits the bar's panelPressed
 * signal.
 */
#include "app/StatusBarAccessible.h"

#include "app/StatusBar.h"

#include <QPointer>

#include <mutex>

namespace {

// One panel of the status bar.
class TStatusPanelAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TStatusPanelAccessible(TStatusBar* bar, int index) : bar_(bar), index_(index) {}

    // Validity follows the bar's lifetime through the QPointer.
    bool isValid() const override { return !bar_.isNull(); }
    // No QObject of its own: a panel is only a painted region of the bar.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // The parent is the bar's own interface, which the factory below supplies.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!bar_)
            return QString();
        // As a label is read: the shown text is the name, so a screen
        // reader's status-bar command reads what the panels say.
        switch (t) {
        case QAccessible::Name:
            return bar_->panelAccessibleName(index_);
        case QAccessible::Description:
            return bar_->panelName(index_);
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!bar_)
            return QRect();
        // Uses paintEvent's slot without its 2-pixel inset, with the last panel stretched to the
        // bar's right edge: on a 1000-wide bar, panel 3 starts at 900 and is max(50, 100) = 100
        // wide.
        const int left = bar_->panelLeft(index_);
        const int width = index_ == TStatusBar::kPanelCount - 1 ? std::max(bar_->panelWidth(index_), bar_->width() - left)
                                                                : bar_->panelWidth(index_);
        // Accessibility rectangles are in screen coordinates, so the left edge is mapped to
        // global.
        return QRect(bar_->mapToGlobal(QPoint(left, 0)), QSize(width, bar_->height()));
    }
    QAccessible::Role role() const override
    {
        // A pressable panel is announced as a button, any other as static text.
        return pressable() ? QAccessible::Button : QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // A deleted bar and a hidden bar both mark the panel invisible.
        if (!bar_ || !bar_->isVisible())
            state.invisible = true;
        state.readOnly = !pressable();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is offered only while the panel is pressable, so clearing the flag
        // removes the press action.
        if (type == QAccessible::ActionInterface && pressable())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return pressable() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString& actionName) override
    {
        // Pressability is checked again, so a press arriving after the flag was cleared emits
        // nothing.
        if (actionName == pressAction() && pressable())
            Q_EMIT bar_->panelPressed(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // False once the bar is deleted, which guards every use of bar_ that goes through it.
    bool pressable() const { return bar_ && bar_->panelPressable(index_); }

    QPointer<TStatusBar> bar_;
    int index_;
};

QAccessibleInterface* statusBarFactory(const QString& className, QObject* object)
{
    // The widget check comes before the cast, since QAccessibleWidget needs a widget.
    if (className == QLatin1String("TStatusBar") && object && object->isWidgetType())
        return new TStatusBarAccessible(static_cast<TStatusBar*>(object));
    return nullptr;
}

} // namespace

TStatusBarAccessible::TStatusBarAccessible(TStatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

TStatusBarAccessible::~TStatusBarAccessible()
{
    // Panel interfaces are registered with Qt, so they are deleted together with the bar's
    // interface; an id of 0 marks a panel never asked for.
    for (const QAccessible::Id id : panels_) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
}

TStatusBar* TStatusBarAccessible::bar() const
{
    return static_cast<TStatusBar*>(widget());
}

int TStatusBarAccessible::childCount() const
{
    // Always four, whether or not the panels' interfaces exist yet.
    return TStatusBar::kPanelCount;
}

QAccessibleInterface* TStatusBarAccessible::child(int index) const
{
    if (index < 0 || index >= TStatusBar::kPanelCount)
        return nullptr;
    // A reference into the mutable cache, so the id made here is kept for later calls from this
    // const method.
    QAccessible::Id& id = panels_[size_t(index)];
    if (!id)
        id = QAccessible::registerAccessibleInterface(new TStatusPanelAccessible(bar(), index));
    return QAccessible::accessibleInterface(id);
}

int TStatusBarAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (int i = 0; i < TStatusBar::kPanelCount; ++i) {
        // Only panels already made can match; unmade slots are skipped.
        if (panels_[size_t(i)] && QAccessible::accessibleInterface(panels_[size_t(i)]) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface* TStatusBarAccessible::childAt(int x, int y) const
{
    // Accessibility passes global coordinates, and the bar works in its own.
    const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
    if (!bar()->rect().contains(local))
        return nullptr;
    const int index = bar()->panelAt(local.x());
    // A point right of the fourth width still lies inside the painted last panel, so -1 maps to
    // index 3.
    return child(index < 0 ? TStatusBar::kPanelCount - 1 : index);
}

void InstallStatusBarAccessibility()
{
    // call_once makes the installation happen once even when bars are made on several threads.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(statusBarFactory); });
}
