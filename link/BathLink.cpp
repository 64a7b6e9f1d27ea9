// The bath link's components and how they reach its handlers.

#include "link/BathLink.h"

#include "link/BathLock.h"
#include "link/DevicePattern.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"

#include <QTimer>

namespace {

QTimer* namedTimer(QObject* owner, const char* name)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(QLatin1String(name));
    return timer;
}

} // namespace

TBathLink::TBathLink(HidPlatform& platform, QObject* parent)
    : QObject(parent), ValueFormat(MakeValueFormat()), AdapterPattern(std::make_unique<TPattern>(QStringLiteral("adapter"))),
      LockFolder_(DefaultBathLockFolder()), HotPlugWithoutUdev_(platform.hotPlug() == HidPlatform::HotPlug::WithoutUdev)
{
    DataTimer = namedTimer(this, "DataTimer");
    DataTimer->setInterval(PollTime_);
    // The poll period is a minimum the bath relies on; a coarse timer may fire
    // up to 5 % early.
    DataTimer->setTimerType(Qt::PreciseTimer);
    PollHoldTimer = namedTimer(this, "PollHoldTimer");
    PollHoldTimer->setSingleShot(true);
    PollHoldTimer->setTimerType(Qt::PreciseTimer);
    Timeout = namedTimer(this, "Timeout");
    Timeout->setInterval(1500);
    PromptTimer = namedTimer(this, "PromptTimer");
    PromptTimer->setInterval(250);

    const auto on = [this](QTimer* timer, void (TBathLink::*handler)()) {
        connect(timer, &QTimer::timeout, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    on(DataTimer, &TBathLink::DataTimerTimer);
    on(PollHoldTimer, &TBathLink::DataTimerTimer);
    on(Timeout, &TBathLink::TimeoutTimer);
    on(PromptTimer, &TBathLink::PromptTimerTimer);

    SetProductPattern(DefaultProductPattern(), QString());

    HidController = new THidDeviceController(platform, this);
    HidController->setObjectName(QStringLiteral("HidController"));
    HidController->SetOnArrival([this](THidDevice* device) { Guarded([&] { HidControllerArrival(device); }); });
    HidController->SetOnRemoval([this](THidDevice* device) { Guarded([&] { HidControllerRemoval(device); }); });
    HidController->SetOnDeviceDataError(
        [this](THidDevice* device, uint32_t error) { HidControllerDeviceDataError(device, error); });
    // A device that cannot be created ends the scan; the rebuild runs from the
    // event loop, so its error comes here instead of being thrown through Qt.
    HidController->SetOnError(
        [this](std::exception_ptr error) { emit exceptionRaised(ExceptionMessage(error)); });
}

TBathLink::~TBathLink()
{
    // Stopping a reader hands over what it has already read; a link that is
    // going tells nobody about it, whose listeners may be gone already.
    blockSignals(true);
    // End all device reading before the members its handlers use are released.
    delete HidController;
    HidController = nullptr;
    SelectedDevice = nullptr;
    DeviceList.clear();
    // The bath is free for another program.
    SelectedLock.reset();
}
