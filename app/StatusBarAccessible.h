#pragma once

#include <QAccessibleWidget>

#include <array>

class TStatusBar;

// What a screen reader sees of the status bar: the bar with one child per
// panel, named by the text it shows and described by which panel it is
// ("Bath", "Errors", ...); a pressable panel (the language tag)
// is a button with a press action. The bar paints its panels itself, so
// without this they would not be seen at all.
class TStatusBarAccessible : public QAccessibleWidget {
public:
    explicit TStatusBarAccessible(TStatusBar* bar);
    ~TStatusBarAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    TStatusBar* bar() const;

    // The panels' interfaces, made when first asked for.
    mutable std::array<QAccessible::Id, 4> panels_{};
};

// Makes Qt's accessibility use TStatusBarAccessible for every TStatusBar. Done
// once, by the first status bar made.
void InstallStatusBarAccessibility();
