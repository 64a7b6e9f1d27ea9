#include "link/hid/HidDevice.h"

#include "link/hid/HidDeviceController.h"
#include "link/hid/HidDeviceReadThread.h"
#include "link/hid/HidDeviceWriteThread.h"

#include <atomic>
#include <cerrno>

namespace {

constexpr int kMinPollingDelay = 0;
constexpr int kMaxPollingDelay = 10000;
constexpr int kMinThreadSleep = 10;
constexpr int kMaxThreadSleep = 10000;

} // namespace

struct THidDevice::Private {
    THidDeviceController* controller = nullptr;
    HidPlatform* platform = nullptr;
    THidPnPInfo info;
    HidDeviceDescription description;
    HIDD_ATTRIBUTES attributes;

    QString vendorName;
    QString productName;
    QString serialNumber;
    bool capsHeld = false;

    // Read by the read thread: plugged-in, checked-out and being-announced make up CanAccess.
    std::atomic<bool> pluggedIn = true;
    std::atomic<bool> checkedOut = false;
    std::atomic<bool> enumerated = false;
    bool hasReadWriteAccess = false;
    int openError = 0;

    bool syncOpen = false;
    std::shared_ptr<HidConnection> sync;
    // Writes the reports to sync; made at the first write, let go with sync.
    std::unique_ptr<THidDeviceWriteThread> writer;
    THidWriteEvent onWriteDone;

    int numInputBuffers = 0;
    int numOverlappedBuffers = 0;
    std::atomic<int> pollingDelayTime = 0;
    std::atomic<int> threadSleepTime = 100;

    THidDataEvent onData;
    THidDataErrorEvent onDataError;
    bool dataErrorFromController = false;
    THidPlugEvent onUnplug;

    std::unique_ptr<THidDeviceReadThread> reader;
};

THidDevice::THidDevice(THidDeviceController* controller, HidPlatform& platform, THidPnPInfo info)
    : d(new Private)
{
    d->controller = controller;
    d->platform = &platform;
    d->info = std::move(info);
    if (controller) {
        d->pollingDelayTime = controller->DevPollingDelayTime();
        d->threadSleepTime = controller->DevThreadSleepTime();
        d->onData = controller->OnDeviceData();
        d->onUnplug = controller->OnDeviceUnplug();
        d->onDataError = controller->OnDeviceDataError();
        d->dataErrorFromController = true;
    }

    // Whether the node opens for reading and writing decides whether the device
    // can be read and written; its description needs no open node.
    int error = 0;
    d->hasReadWriteAccess = platform.open(d->info, error) != nullptr;
    d->openError = d->hasReadWriteAccess ? 0 : error;

    std::optional<HidDeviceDescription> description = platform.describe(d->info);
    if (!description)
        throw EControllerError("Device cannot be opened");
    if (!description->Identified)
        throw EControllerError("Device cannot be identified");
    d->description = std::move(*description);
    d->attributes = d->description.Attributes;
}

THidDevice::~THidDevice()
{
    SetOnData(nullptr);
    d->onUnplug = nullptr;
    d->onWriteDone = nullptr;
    CloseFile();
}

QString THidDevice::VendorName()
{
    if (d->vendorName.isEmpty() && CanAccess())
        d->vendorName = d->description.Manufacturer.left(kMaxDeviceStringUnits);
    return d->vendorName;
}

QString THidDevice::ProductName()
{
    if (d->productName.isEmpty() && CanAccess())
        d->productName = d->description.Product.left(kMaxDeviceStringUnits);
    return d->productName;
}

QString THidDevice::SerialNumber()
{
    if (d->serialNumber.isEmpty() && CanAccess())
        d->serialNumber =
            SerialWithoutLanguageIds(d->description.Serial, d->description.LanguageIds).left(kMaxDeviceStringUnits);
    return d->serialNumber;
}

QString SerialWithoutLanguageIds(const QString& serial, const std::optional<std::vector<uint16_t>>& languageIds)
{
    if (!languageIds)
        return serial;
    // The list fills a buffer of 0xFFFF words; its length ends at the last word
    // that is not 0xFFFF, a terminating 0 not counted.
    const std::vector<uint16_t>& ids = *languageIds;
    size_t length = 0;
    for (size_t i = std::min(ids.size(), size_t(kMaxDeviceStringUnits)); i-- > 0;) {
        if (ids[i] != 0xFFFF) {
            length = ids[i] == 0 ? i : i + 1;
            break;
        }
    }
    for (size_t i = 0; i < length; ++i) {
        const uint16_t unit = i < size_t(serial.size()) ? serial.at(qsizetype(i)).unicode() : 0;
        if (ids[i] != unit)
            return serial;
    }
    return QString();
}

HIDP_CAPS THidDevice::Caps()
{
    if (!d->capsHeld && CanAccess())
        d->capsHeld = true;
    return d->capsHeld ? d->description.Caps : HIDP_CAPS{};
}

const HIDD_ATTRIBUTES& THidDevice::Attributes() const { return d->attributes; }
const THidPnPInfo& THidDevice::PnPInfo() const { return d->info; }
QString THidDevice::LockNode() const { return d->platform->lockNode(d->info); }

// hidraw has no per-handle ring of input reports (the kernel keeps its own
// queue per open node): the sizes are kept as set and applied nowhere.
int THidDevice::NumInputBuffers() const { return d->numInputBuffers; }
void THidDevice::SetNumInputBuffers(int count) { d->numInputBuffers = count; }
int THidDevice::NumOverlappedBuffers() const { return d->numOverlappedBuffers; }
void THidDevice::SetNumOverlappedBuffers(int count) { d->numOverlappedBuffers = count; }

int THidDevice::PollingDelayTime() const { return d->pollingDelayTime; }
void THidDevice::SetPollingDelayTime(int ms)
{
    if (ms >= kMinPollingDelay && ms <= kMaxPollingDelay)
        d->pollingDelayTime = ms;
}

int THidDevice::ThreadSleepTime() const { return d->threadSleepTime; }
void THidDevice::SetThreadSleepTime(int ms)
{
    if (ms >= kMinThreadSleep && ms <= kMaxThreadSleep)
        d->threadSleepTime = ms;
}

const THidDataEvent& THidDevice::OnData() const { return d->onData; }

void THidDevice::SetOnData(THidDataEvent handler)
{
    if (!handler)
        StopReading();
    d->onData = std::move(handler);
    StartReading();
}

const THidDataErrorEvent& THidDevice::OnDataError() const { return d->onDataError; }

void THidDevice::SetOnDataError(THidDataErrorEvent handler)
{
    d->onDataError = std::move(handler);
    d->dataErrorFromController = false;
}

void THidDevice::SetControllerDataError(const THidDataErrorEvent& handler)
{
    d->onDataError = handler;
    d->dataErrorFromController = true;
}

bool THidDevice::UsesControllerDataError() const { return d->dataErrorFromController; }

const THidPlugEvent& THidDevice::OnUnplug() const { return d->onUnplug; }
void THidDevice::SetOnUnplug(THidPlugEvent handler) { d->onUnplug = std::move(handler); }

bool THidDevice::WriteFile(const void* Report, uint32_t ToWrite, uint32_t& BytesWritten)
{
    BytesWritten = 0;
    if (!OpenFile() || !d->sync)
        return false;
    if (!d->writer)
        d->writer = std::make_unique<THidDeviceWriteThread>(
            d->sync, [this](bool ok, int error) { DeliverWriteDone(ok, error); });
    d->writer->Post(QByteArray(static_cast<const char*>(Report), qsizetype(ToWrite)));
    BytesWritten = ToWrite;
    return true;
}

bool THidDevice::WritePending() const { return d->writer && d->writer->Pending(); }
const THidWriteEvent& THidDevice::OnWriteDone() const { return d->onWriteDone; }
void THidDevice::SetOnWriteDone(THidWriteEvent handler) { d->onWriteDone = std::move(handler); }

bool THidDevice::RecheckAccess()
{
    if (!d->pluggedIn)
        return false;
    int error = 0;
    std::shared_ptr<HidConnection> node = d->platform->open(d->info, error);
    d->hasReadWriteAccess = node != nullptr;
    d->openError = node ? 0 : error;
    if (node) {
        if (CanAccess() && !d->sync) {
            d->sync = std::move(node);
            d->syncOpen = true;
        }
        StartReading();
        return true;
    }
    // Nodes opened before would go on working; the device is to behave as one
    // found without access, which has none.
    CloseFile();
    // Last: a report it hands over on the way runs its handler here.
    StopReading();
    return false;
}

bool THidDevice::IsPluggedIn() const { return d->pluggedIn; }
bool THidDevice::IsCheckedOut() const { return d->checkedOut; }
bool THidDevice::HasReadWriteAccess() const { return d->hasReadWriteAccess; }
int THidDevice::OpenError() const { return d->openError; }
bool THidDevice::CanAccess() const { return d->pluggedIn && (d->checkedOut || d->enumerated); }
bool THidDevice::IsReading() const { return d->reader && !d->reader->Finished(); }

bool THidDevice::OpenFile()
{
    if (CanAccess() && !d->sync) {
        const bool hadAccess = d->hasReadWriteAccess;
        int error = 0;
        d->sync = d->platform->open(d->info, error);
        d->hasReadWriteAccess = d->sync != nullptr;
        d->openError = d->hasReadWriteAccess ? 0 : error;
        d->syncOpen = true;
        // Access came (a rule applied since): the read side opens before this write.
        if (!hadAccess && d->hasReadWriteAccess)
            StartReading();
    }
    return d->syncOpen;
}

void THidDevice::CloseFile()
{
    d->writer.reset();
    d->sync.reset();
    d->syncOpen = false;
}

std::shared_ptr<HidConnection> THidDevice::OpenReadNode(int& error)
{
    if (!CanAccess()) {
        error = ENODEV;
        return nullptr;
    }
    error = 0;
    return d->platform->open(d->info, error);
}

void THidDevice::StartReading()
{
    if (!d->onData || !d->pluggedIn || !d->checkedOut || !d->hasReadWriteAccess || d->reader)
        return;
    const uint16_t length = Caps().InputReportByteLength;
    // A device without input reports has nothing to read.
    if (length == 0)
        return;
    // Opened here, on the GUI thread, before anything more is written: hidraw
    // queues a report only on the nodes open when it arrives, and a bath answers
    // within milliseconds. When it fails the reader tries again on its own.
    int error = 0;
    std::shared_ptr<HidConnection> node = d->platform->open(d->info, error);
    d->reader.reset(new THidDeviceReadThread(this, length, std::move(node)));
}

void THidDevice::StopReading()
{
    // Taken from the device first: a handler run while this stop waits may set
    // OnData again, which then starts a new reader instead of finding this one.
    std::unique_ptr<THidDeviceReadThread> reader = std::move(d->reader);
    if (!reader)
        return;
    if (reader->HandOverRunning()) {
        // Called from inside this device's own hand-over (its handler opened a
        // modal box, and meanwhile the bath went away): waiting here would wait
        // for ourselves. The hand-over reaps the reader when it returns.
        THidDeviceReadThread::Detach(std::move(reader));
        return;
    }
    // The reader closes its node as it ends.
    reader->StopAndWait();
}

void THidDevice::MarkUnplugged()
{
    d->pluggedIn = false;
    CloseFile();
    if (d->reader)
        d->reader->DropNode();
    THidPlugEvent onUnplug = std::move(d->onUnplug);
    d->onUnplug = nullptr;
    if (onUnplug)
        onUnplug(this);
}

void THidDevice::SetCheckedOut(bool checkedOut) { d->checkedOut = checkedOut; }
void THidDevice::SetEnumerated(bool enumerated) { d->enumerated = enumerated; }
void THidDevice::DetachFromController() { d->controller = nullptr; }

void THidDevice::DeliverData(uint8_t reportId, const uint8_t* data, uint16_t size)
{
    // Looked up now: the handler may have changed while the report waited.
    const THidDataEvent handler = d->onData;
    if (handler)
        handler(this, reportId, data, size);
}

void THidDevice::DeliverDataError(uint32_t error)
{
    const THidDataErrorEvent handler = d->onDataError;
    if (handler)
        handler(this, error);
}

void THidDevice::DeliverWriteDone(bool ok, int error)
{
    const THidWriteEvent handler = d->onWriteDone;
    if (handler)
        handler(this, ok, error);
}
