#pragma once

#include "sim/FaultScript.h"

#include <QMenu>
#include <QString>

#include <memory>

class FaultScheduler;
class QActionGroup;
class QMainWindow;
class VirtualHidPlatform;

// The demo's virtual bath as quintara-demo starts it: one direct bath, present
// before the window.
inline const QString kDemoBathSerial = QStringLiteral("VB-0001");
std::unique_ptr<VirtualHidPlatform> MakeDemoPlatform();

// The demo's "Virtual bath" menu: faults done to the bath while the window
// runs, as a person at a real bath would cause them. Each item shows the
// bath's state as it is when the menu opens; the texts follow the language.
class VirtualBathMenu : public QMenu {
    Q_OBJECT
public:
    // platform must outlive the menu.
    VirtualBathMenu(VirtualHidPlatform& platform, const QString& serial, QWidget* parent = nullptr);
    ~VirtualBathMenu() override;

    QAction* powerAction() const { return power_; }
    QAction* unplugAction() const { return unplug_; }
    QMenu* alarmMenu() const { return alarmMenu_; }
    QAction* clearAlarmAction() const { return clearAlarm_; }
    QAction* commandsAction() const { return commands_; }
    QAction* heaterAction() const { return heater_; }
    FaultScheduler& scheduler() const { return *scheduler_; }

    // The captions and which items may be chosen, from the bath's state now.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply(FaultAction action, double value, qint64 durationMs = 0);

    VirtualHidPlatform& platform_;
    QString serial_;
    FaultScheduler* scheduler_;
    QAction* power_;
    QAction* unplug_;
    QMenu* alarmMenu_;
    QActionGroup* causes_;
    QAction* clearAlarm_;
    QAction* commands_;
    QAction* heater_;
};

// Puts the "Virtual bath" menu into the window's menu bar.
VirtualBathMenu* AddVirtualBathMenu(QMainWindow& window, VirtualHidPlatform& platform,
                                    const QString& serial = kDemoBathSerial);
