/*
 * Builds the demo's virtual bath and a menu whose items do faults to it while the window runs.
 * Most item handlers read the bath's current faults from the platform and pick the opposite
 * action; the alarm items pass their cause. Each handler hands its choice to apply, which queues
 * it on the menu's FaultScheduler and applies it at once. refresh rewrites every caption, check
 * mark and enabled state from the platform's state. It runs once at construction, whenever the
 * menu is about to show, after each step the scheduler applies, and on a language change.
 */
#include "sim/DemoMenu.h"

#include "core/Astr.h"
#include "sim/FaultScheduler.h"
#include "sim/VirtualHidPlatform.h"

#include <QActionGroup>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// A broken heater in the demo: out of a 1 °C band within a quarter of a minute.
constexpr double kDemoDriftPerMinute = 5;
constexpr int kAlarmCauses = kMaxAlarmCause;

} // namespace

std::unique_ptr<VirtualHidPlatform> MakeDemoPlatform()
{
    auto platform = std::make_unique<VirtualHidPlatform>();
    // One bath with the demo serial, added before any window exists.
    platform->addBath(VirtualBathConfig{.serial = kDemoBathSerial});
    return platform;
}

// The scheduler is a child of the menu and goes with it; the actions start without captions until
// refresh fills them.
VirtualBathMenu::VirtualBathMenu(VirtualHidPlatform& platform, const QString& serial, QWidget* parent)
    : QMenu(parent), platform_(platform), serial_(serial), scheduler_(new FaultScheduler(platform, serial, this))
{
    setObjectName(QStringLiteral("virtualBathMenu"));
    power_ = addAction(QString());
    connect(power_, &QAction::triggered, this, [this] {
        const std::optional<VirtualBathFaults> faults = platform_.faults(serial_);
        // No faults known for the serial counts as switched on, so the item switches the bath off.
        apply(faults && faults->off ? FaultAction::SwitchOn : FaultAction::SwitchOff, 0);
    });
    unplug_ = addAction(QString());
    // The scheduler pairs the unplug with a plug-back kDefaultUnplugMs later.
    connect(unplug_, &QAction::triggered, this,
            [this] { apply(FaultAction::Unplug, 0, kDefaultUnplugMs); });
    addSeparator();

    alarmMenu_ = addMenu(QString());
    // The causes share one group, so checking one unchecks the others.
    causes_ = new QActionGroup(this);
    for (int cause = 1; cause <= kAlarmCauses; ++cause) {
        QAction* action = alarmMenu_->addAction(QString());
        action->setCheckable(true);
        causes_->addAction(action);
        connect(action, &QAction::triggered, this, [this, cause] { apply(FaultAction::SetAlarm, cause); });
    }
    clearAlarm_ = addAction(QString());
    // Cause 0 is what SetAlarm writes to clear the alarm.
    connect(clearAlarm_, &QAction::triggered, this, [this] { apply(FaultAction::SetAlarm, 0); });
    addSeparator();

    commands_ = addAction(QString());
    connect(commands_, &QAction::triggered, this, [this] {
        const std::optional<VirtualBathFaults> faults = platform_.faults(serial_);
        apply(faults && faults->writesHang ? FaultAction::TakeCommands : FaultAction::StopCommands, 0);
    });
    heater_ = addAction(QString());
    connect(heater_, &QAction::triggered, this, [this] {
        const std::optional<VirtualBathFaults> faults = platform_.faults(serial_);
        // The heater item toggles: a nonzero drift is set back to 0, otherwise kDemoDriftPerMinute
        // is set.
        apply(FaultAction::Drift, faults && faults->heaterDrift != 0 ? 0 : kDemoDriftPerMinute);
    });

    connect(this, &QMenu::aboutToShow, this, &VirtualBathMenu::refresh);
    // The bath comes back by itself after an unplug; an open menu shows it.
    connect(scheduler_, &FaultScheduler::applied, this, &VirtualBathMenu::refresh);
    refresh();
}

VirtualBathMenu::~VirtualBathMenu() = default;

void VirtualBathMenu::apply(FaultAction action, double value, qint64 durationMs)
{
    // atMs 0 from now makes the step due at once, and applyDue runs it before the handler returns
    // instead of waiting for the timer.
    scheduler_->scheduleFromNow(FaultItem{action, value, 0, durationMs});
    scheduler_->applyDue();
}

void VirtualBathMenu::refresh()
{
    // A serial the platform has no faults for reads as a bath with none.
    const VirtualBathFaults faults = platform_.faults(serial_).value_or(VirtualBathFaults{});
    const bool present = platform_.isPresent(serial_);
    setTitle(tr("&Virtual bath"));
    power_->setText(faults.off ? tr("Switch &on") : tr("Switch o&ff"));
    // Disabled while unplugged: the bath comes back by itself.
    unplug_->setText(tr("&Unplug for %1 s").arg(kDefaultUnplugMs / 1000));
    unplug_->setEnabled(present);
    alarmMenu_->setTitle(tr("Set an &alarm cause"));
    const QList<QAction*> causes = causes_->actions();
    for (int index = 0; index < causes.size(); ++index) {
        causes[index]->setText(IdsText(Ids::AlarmCause1, index));
        // Action index 0 stands for cause 1, so index + 1 is compared with the bath's cause.
        causes[index]->setChecked(faults.alarmCause == index + 1);
    }
    clearAlarm_->setText(tr("&Clear the alarm cause"));
    clearAlarm_->setEnabled(faults.alarmCause != 0);
    commands_->setText(faults.writesHang ? tr("&Take commands again") : tr("&Stop taking commands"));
    heater_->setText(faults.heaterDrift != 0 ? tr("&Repair the heater") : tr("&Break the heater"));
}

void VirtualBathMenu::changeEvent(QEvent* event)
{
    // Every caption comes from tr or IdsText, so a language change needs them all written again.
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QMenu::changeEvent(event);
}

VirtualBathMenu* AddVirtualBathMenu(QMainWindow& window, VirtualHidPlatform& platform, const QString& serial)
{
    // The menu bar becomes the menu's parent and owns it.
    auto* menu = new VirtualBathMenu(platform, serial, window.menuBar());
    window.menuBar()->addMenu(menu);
    return menu;
}
