// Which HID devices are baths, the "Bath" menu, and the selection of one bath.

#include "core/Astr.h"
#include "core/DeviceText.h"
#include "link/BathLink.h"
#include "link/BathLock.h"
#include "link/DevicePattern.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"

#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

// The maker's vendor string, in lower case.
constexpr const char* kVendorWord = "orvelle";

bool IsMakersDevice(THidDevice* device)
{
    return AsciiLowerCase(device->VendorName()) == QLatin1String(kVendorWord);
}

} // namespace

QString TBathLink::DefaultProductPattern()
{
    return QStringLiteral("kelmora|thermostat|(usb.{0,}adapter)");
}

void TBathLink::SetProductPattern(const QString& pattern, const QString& source)
{
    ProductPattern = std::make_unique<TPattern>(pattern);
    PatternSource = source;
    PatternErrorReported = false;
}

QString TBathLink::ProductPatternText() const
{
    return ProductPattern ? ProductPattern->Pattern() : QString();
}

bool TBathLink::IsBathDevice(THidDevice* HidDev)
{
    if (!IsMakersDevice(HidDev) || !ProductPattern)
        return false;
    const bool matches = ProductPattern->Matches(AsciiLowerCase(HidDev->ProductName()));
    ReportPatternError();
    return matches;
}

bool TBathLink::IsAdapterDevice(THidDevice* HidDev) const
{
    return IsMakersDevice(HidDev) && AdapterPattern->Matches(AsciiLowerCase(HidDev->ProductName()));
}

TBathInfo TBathLink::InfoOf(THidDevice* device) const
{
    TBathInfo info;
    info.Id = device->PnPInfo().DeviceID;
    info.Serial = device->SerialNumber();
    info.Product = device->ProductName();
    info.Node = device->PnPInfo().DevicePath;
    info.Name = BathName(device);
    info.Adapter = IsAdapterDevice(device);
    info.Access = device->HasReadWriteAccess();
    info.OpenError = device->OpenError();
    info.Holder = HolderPid(device);
    return info;
}

std::vector<TBathInfo> TBathLink::Baths() const
{
    std::vector<TBathInfo> baths;
    baths.reserve(DeviceList.size());
    for (THidDevice* device : DeviceList)
        baths.push_back(InfoOf(device));
    return baths;
}

std::optional<TBathInfo> TBathLink::Selected() const
{
    if (!SelectedDevice)
        return std::nullopt;
    return InfoOf(SelectedDevice);
}

void TBathLink::RecheckAccess()
{
    for (THidDevice* device : DeviceList)
        device->RecheckAccess();
}

void TBathLink::ReportPatternError()
{
    // The pattern compiles at its first use; a broken one matches nothing, and
    // without this message no bath would ever appear, silently.
    if (PatternErrorReported)
        return;
    const QString reason = ProductPattern->CompileError();
    if (reason.isEmpty())
        return;
    PatternErrorReported = true;
    TLinkError error = TLinkError::Of(TLinkErrorKind::InvalidPattern);
    error.Pattern = ProductPattern->Pattern();
    error.Source = PatternSource;
    error.Reason = reason;
    emit errorRaised(error);
}

void TBathLink::HidControllerArrival(THidDevice* HidDev)
{
    if (!IsBathDevice(HidDev))
        return;
    THidDevice* taken = nullptr;
    if (!HidController->CheckOutByProductName(taken, HidDev->ProductName()))
        return;
    taken->SetNumInputBuffers(128);
    taken->SetNumOverlappedBuffers(128);
    taken->SetOnData(nullptr);
    taken->SetOnWriteDone([this](THidDevice* device, bool ok, int error) { HidControllerWriteDone(device, ok, error); });
    DeviceList.push_back(taken);
    // Another node of the selected bath (by its serial) is locked with it.
    if (SelectedDevice && SelectedLock && SelectedLock->onNode() && !taken->LockNode().isEmpty() &&
        !taken->SerialNumber().isEmpty() && taken->SerialNumber() == SelectedDevice->SerialNumber())
        SelectedLock->add(TLockTarget{taken->LockNode(), true});
    emit bathsChanged();
    if (SelectedDevice || !AutoSelect_)
        return;
    // The first bath no other program holds: one that is held is left to it, silently.
    for (THidDevice* device : DeviceList) {
        if (std::unique_ptr<TBathLock> lock = LockBath(device, false)) {
            SelectLocked(device, std::move(lock));
            return;
        }
    }
}

void TBathLink::HidControllerRemoval(THidDevice* HidDev)
{
    if (!IsBathDevice(HidDev))
        return;
    if (HidDev == SelectedDevice) {
        SelectedDevice = nullptr;
        SelectedLock.reset();
        ++SelectionSerial;
        Cycle.reset();
        DataTimer->stop();
        Timeout->stop();
        emit takesCommandsChanged(true);
        emit selectionChanged(std::nullopt, SelectionSerial);
    } else if (SelectedLock) {
        SelectedLock->drop(HidDev->LockNode());
    }
    DeviceList.remove(HidDev);
    THidDevice* returned = HidDev;
    HidController->CheckIn(returned);
    emit bathsChanged();
}

void TBathLink::SelectBath(int index)
{
    if (index < 0 || size_t(index) >= DeviceList.size())
        return;
    THidDevice* device = *std::next(DeviceList.begin(), index);
    if (device == SelectedDevice) {
        // Chosen again, perhaps once the udev rule is in place: it may work now.
        if (!device->HasReadWriteAccess() && device->RecheckAccess())
            NoAccessReported.remove(device->PnPInfo().DeviceID);
        return;
    }
    if (std::unique_ptr<TBathLock> lock = LockBath(device, true))
        SelectLocked(device, std::move(lock));
}

QString TBathLink::BathName(THidDevice* device) const
{
    const QString serial = device->SerialNumber();
    bool repeated = false;
    for (THidDevice* earlier : DeviceList) {
        if (earlier == device)
            break;
        repeated = repeated || (!serial.isEmpty() && earlier->SerialNumber() == serial);
    }
    return BathFileName(serial, device->PnPInfo().DevicePath, repeated);
}

std::vector<TLockTarget> TBathLink::LockTargets(THidDevice* device) const
{
    const QString node = device->LockNode();
    if (node.isEmpty()) {
        if (LockFolder_.isEmpty())
            return {};
        return {TLockTarget{BathLockFile(LockFolder_, BathName(device)), false}};
    }
    // A bath that shows up on more than one node (an interface each, or a
    // second bath with its serial) is one program's on all of them: two
    // programs that chose different nodes of it would still share it.
    std::vector<TLockTarget> targets{TLockTarget{node, true}};
    const QString serial = device->SerialNumber();
    for (THidDevice* other : DeviceList) {
        if (other == device || serial.isEmpty() || other->SerialNumber() != serial)
            continue;
        const QString otherNode = other->LockNode();
        if (!otherNode.isEmpty() && otherNode != node)
            targets.push_back(TLockTarget{otherNode, true});
    }
    return targets;
}

std::optional<qint64> TBathLink::HolderPid(THidDevice* device) const
{
    if (device == SelectedDevice)
        return std::nullopt;
    // A node this link holds for the selected bath is its own, not another's.
    return TBathLock::Holder(LockTargets(device), SelectedLock.get());
}

std::unique_ptr<TBathLock> TBathLink::LockBath(THidDevice* device, bool tellInUse)
{
    auto lock = std::make_unique<TBathLock>(LockTargets(device));
    switch (lock->take(SelectedLock.get())) {
    case TBathLock::Outcome::Taken:
    case TBathLock::Outcome::Unavailable:
        // A node this user may not open is locked once it can be, before the
        // first write (MayWrite). Without a folder for locks a bath without a
        // node is used as before there were any: better a bath that may be
        // shared than none.
        return lock;
    case TBathLock::Outcome::InUse:
        break;
    }
    if (tellInUse)
        ReportInUse(device, lock->holder());
    return nullptr;
}

void TBathLink::ReportInUse(THidDevice* device, qint64 holder)
{
    TLinkError error = TLinkError::Of(TLinkErrorKind::InUse);
    error.Device = ShownText(device->SerialNumber());
    error.Adapter = IsAdapterDevice(device);
    error.Holder = holder > 0 ? holder : 0;
    emit errorRaised(error);
}

bool TBathLink::MayWrite()
{
    if (!SelectedLock || !SelectedLock->onNode() || SelectedLock->held())
        return true;
    // The node could not be opened when the bath was selected (no access then).
    // Nothing goes to it before it is locked: another program may hold it.
    switch (SelectedLock->take()) {
    case TBathLock::Outcome::Taken:
        InUseTold_ = false;
        return true;
    case TBathLock::Outcome::InUse:
        if (!InUseTold_) {
            InUseTold_ = true;
            ReportInUse(SelectedDevice, SelectedLock->holder());
        }
        return false;
    case TBathLock::Outcome::Unavailable:
        break;
    }
    return false;
}

void TBathLink::SelectLocked(THidDevice* device, std::unique_ptr<TBathLock> lock)
{
    if (SelectedDevice)
        SelectedDevice->SetOnData(nullptr);
    // The new bath's locks are taken before the old one's go: the old bath is free from here.
    SelectedLock = std::move(lock);
    InUseTold_ = false;
    // A rule installed since the bath was found counts from now.
    device->RecheckAccess();
    SelectedDevice = device;
    ++SelectionSerial;
    Cycle.reset();
    emit takesCommandsChanged(true);
    device->SetOnData([this](THidDevice* dev, uint8_t id, const uint8_t* data, uint16_t size) {
        HidControllerDeviceData(dev, id, data, size);
    });
    ReportBuffer.resize(device->Caps().OutputReportByteLength);
    RequestQueue.clear();
    // A half-received line of the previous bath must not start the new one's answer.
    LineBuffer.clear();
    IsAdapter = IsAdapterDevice(device);
    const quint64 selection = SelectionSerial;
    emit selectionChanged(InfoOf(device), SelectionSerial);
    if (SelectionSerial != selection)
        return;
    if (IsAdapter)
        SendAdapterSetup();
    AddRequest(kReadSetpoint, Cmd::ReadSetpoint);
    AddRequest(kReadReadiness, Cmd::ReadReadiness);
    AddRequest(kReadInternal, Cmd::ReadInternal);
    AddRequest(kReadExternal, Cmd::ReadExternal);
    AddRequest(kReadPower, Cmd::ReadPower);
    // On a switch between baths the running timer keeps its rhythm.
    if (!DataTimer->isActive())
        DataTimer->start();
    ReportNoAccess(device);
}

void TBathLink::ReportNoAccess(THidDevice* device)
{
    // Without read/write access nothing is sent and nothing comes back; say so
    // once per device instead of showing a bath that never answers. A device
    // that got access meanwhile is told about again if it loses it.
    if (device->HasReadWriteAccess()) {
        NoAccessReported.remove(device->PnPInfo().DeviceID);
        return;
    }
    const QString node = ShownText(device->PnPInfo().DevicePath);
    if (NoAccessReported.contains(device->PnPInfo().DeviceID))
        return;
    NoAccessReported.insert(device->PnPInfo().DeviceID);
    const int error = device->OpenError();
    TLinkError told = TLinkError::Of(error == EACCES || error == EPERM ? TLinkErrorKind::NoAccess
                                                                       : TLinkErrorKind::CannotOpen);
    told.Device = node;
    told.Reason = error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
    emit errorRaised(told);
}
