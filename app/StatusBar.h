#pragma once

#include <QAccessible>
#include <QStatusBar>
#include <QString>

#include <array>
#include <functional>
#include <utility>

// The window's status panels, left to right.
enum StatusPanel : int {
    kPanelBath = 0,      // the selected bath
    kPanelBathState = 1, // "Bath is off"
    kPanelNotices = 2,   // errors, standing notices and the trace readout
    kPanelLanguage = 3,  // the language tag, pressed to switch
};

// A status bar of four panels with fixed widths (the third one is set by the
// window as it resizes). It draws the panels itself and reports mouse presses
// with their position, as the language switch needs.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 4;

    explicit TStatusBar(QWidget* parent = nullptr);

    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    // Which panel it is ("Bath", "Errors", ...), in the active language: a
    // screen reader's description of the panel.
    QString panelName(int index) const;
    void setPanelName(int index, const QString& name);
    // What a screen reader reads as the panel's name: the text it shows, as
    // for any label; an empty panel is called by panelName.
    QString panelAccessibleName(int index) const;
    // A panel that a screen reader can press (the language tag): its press
    // action emits panelPressed.
    bool panelPressable(int index) const;
    void setPanelPressable(int index, bool pressable);
    int panelWidth(int index) const;
    void setPanelWidth(int index, int width);
    // The panel under x, or -1 right of the last one.
    int panelAt(int x) const;
    // Where the panel begins.
    int panelLeft(int index) const;

    // Where the bar's accessibility events go (a panel's name or description
    // changed, the event's child is the panel). None: to Qt, while a screen
    // reader listens.
    using AccessibleEvents = std::function<void(QAccessibleEvent& event)>;
    void setAccessibleEvents(AccessibleEvents events) { accessibleEvents_ = std::move(events); }

    // A free integer, as every component has: the language switch keeps the x
    // of the last left-button press here.
    int Tag = 0;

    QSize sizeHint() const override;

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, int x);
    // A left-button press and release on the bar.
    void clicked();
    // A screen reader pressed a pressable panel.
    void panelPressed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Tells a screen reader that a panel's name or description changed.
    void notifyAccessible(int index, QAccessible::Event change) const;

    std::array<QString, kPanelCount> texts_;
    std::array<QString, kPanelCount> names_;
    std::array<bool, kPanelCount> pressable_{};
    std::array<int, kPanelCount> widths_{200, 350, 350, 50};
    AccessibleEvents accessibleEvents_;
    bool leftPressed_ = false;
};
