// Input reports from the bath, as the read thread hands them to the bath link: any
// bytes, in the direct and in the adapter framing, through line assembly,
// splitting and dispatch, against a queue of requests the input chooses.
//
// Input layout:
//   byte 0      bits 0-1: the bath (direct, adapter, direct with short output
//               reports); bits 2-4: how many requests are queued
//   next bytes  one per request: its kind (0..7)
//   next byte   the data size of each input report (below 0xF0: that size;
//               else one of kLargeSizes)
//   the rest    the reports' data, cut at that size (the last one may be shorter)
//
// After every report the link must still be consistent: the line buffer is
// bounded, the queue only ever shrinks, and a request that is still
// outstanding has its time-out running, so polling cannot stall.

#include "FuzzSupport.h"

#include "link/BathLink.h"
#include "link/Framing.h"
#include "link/hid/HidDevice.h"
#include "support/FakeHidPlatform.h"
#include "support/LinkParts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

namespace {

struct TBath {
    QString product;
    uint16_t outputLength;
    THidDevice* device = nullptr;
};

// Direct framing, adapter framing, and direct framing whose commands need
// several output reports each.
std::array<TBath, 3> baths = {{{QStringLiteral("Kelmora thermostat"), 65},
                               {QStringLiteral("USB-RS adapter"), 65},
                               {QStringLiteral("Kelmora thermostat mini"), 9}}};

FakeHidPlatform* platform = nullptr;
TBathLink* bathLink = nullptr;
// What the link raised while an input ran.
QStringList errors;
QStringList exceptions;

constexpr uint16_t kLargeSizes[16] = {64, 63, 65, 5, 4, 3, 128, 255, 256, 1000, 4096, 8192, 65535, 60, 61, 2};

QByteArray commandOf(int kind)
{
    switch (kind) {
    case kReadInternal: return Cmd::ReadInternal;
    case kReadExternal: return Cmd::ReadExternal;
    case kReadSetpoint: return Cmd::ReadSetpoint;
    case kWriteSetpoint: return Cmd::WriteSetpointPrefix + "37.50\r";
    case kReadReadiness: return Cmd::ReadReadiness;
    case kReadAlarm: return Cmd::ReadAlarm;
    case kReadPower: return Cmd::ReadPower;
    default: return QByteArrayLiteral(":00000000 dat.t.1 rd\n"); // a console line
    }
}

void select(THidDevice* device)
{
    int index = 0;
    for (THidDevice* listed : bathLink->HidDevices()) {
        if (listed == device) {
            bathLink->SelectBath(index);
            break;
        }
        ++index;
    }
    FUZZ_REQUIRE(bathLink->SelectedHidDevice() == device);
}

void deliver(const TBath& bath, const uint8_t* data, size_t size, size_t requests)
{
    // A buffer of exactly the report's size, so that AddressSanitizer sees any
    // read past the bytes delivered.
    const std::unique_ptr<uint8_t[]> report(new uint8_t[size]);
    std::copy(data, data + size, report.get());
    bathLink->HidControllerDeviceData(bath.device, 0, report.get(), uint16_t(size));

    FUZZ_REQUIRE(bathLink->SelectedHidDevice() == bath.device);
    FUZZ_REQUIRE(bathLink->PartialLine().size() <= Framing::kMaxLineLength);
    FUZZ_REQUIRE(bathLink->PendingRequests().size() <= requests);
    FUZZ_REQUIRE(bathLink->PendingRequests().empty() || LinkTimer(*bathLink, "Timeout")->isActive());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzCoreApplication("fuzz_input_reports");
    platform = new FakeHidPlatform;
    int serial = 0;
    for (TBath& bath : baths) {
        FakeHidPlatform::Traits traits;
        traits.id = QStringLiteral("bath-%1").arg(++serial);
        traits.serial = QStringLiteral("B-%1").arg(serial);
        traits.product = bath.product;
        traits.outputLength = bath.outputLength;
        // Reports reach the link from this harness, not from read threads:
        // a device the link cannot open for reading starts none (so no
        // thread starts or stops while an input runs), and its writes fail,
        // which the protocol does not look at.
        traits.readWrite = false;
        platform->add(traits);
    }
    bathLink = new TBathLink(*platform);
    QObject::connect(bathLink, &TBathLink::errorRaised, [](const TLinkError& error) { errors << error.Text(); });
    QObject::connect(bathLink, &TBathLink::exceptionRaised, [](const QString& message) { exceptions << message; });
    // The first scan runs from the event loop and selects the first bath.
    const QDeadlineTimer deadline(10000);
    while (bathLink->HidDevices().size() < baths.size() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    FUZZ_REQUIRE(bathLink->HidDevices().size() == baths.size());
    for (TBath& bath : baths) {
        for (THidDevice* device : bathLink->HidDevices())
            if (device->ProductName() == bath.product)
                bath.device = device;
        FUZZ_REQUIRE(bath.device);
    }
    FUZZ_REQUIRE(!bathLink->IsAdapterDevice(baths[0].device) && bathLink->IsAdapterDevice(baths[1].device));
    // Each bath selected once: the link says once per bath that it cannot be
    // opened for writing, here rather than in some input.
    for (const TBath& bath : baths)
        select(bath.device);
    errors.clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TInputBytes input(data, size);
    const uint8_t options = input.take();
    const TBath& bath = baths[(options & 3) % baths.size()];
    const size_t requests = (options >> 2) & 7;

    // Selecting the bath afresh empties the queue and the line buffer, so every
    // input starts from the same state.
    if (bathLink->SelectedHidDevice() == bath.device)
        select(bath.device == baths[0].device ? baths[1].device : baths[0].device);
    select(bath.device);
    FUZZ_REQUIRE(bathLink->PartialLine().isEmpty());
    // Timers never fire here (no event loop runs), but their state is checked.
    LinkTimer(*bathLink, "DataTimer")->stop();
    LinkTimer(*bathLink, "Timeout")->stop();
    bathLink->DropRequests();
    for (size_t i = 0; i < requests; ++i) {
        const auto kind = RequestKind(input.take() % 8);
        bathLink->AddRequest(kind, commandOf(kind));
    }
    FUZZ_REQUIRE(bathLink->PendingRequests().size() == requests);

    const uint8_t sizeChoice = input.take();
    size_t reportSize = sizeChoice < 0xF0 ? sizeChoice : kLargeSizes[sizeChoice - 0xF0];
    const uint8_t* rest = input.rest();
    size_t left = input.restSize();
    if (reportSize == 0) {
        deliver(bath, rest, 0, requests); // an empty report, then full ones
        reportSize = 64;
    }
    while (left > 0) {
        const size_t piece = std::min(left, reportSize);
        deliver(bath, rest, piece, requests);
        rest += piece;
        left -= piece;
    }

    // Everything raised was an error message of the protocol: nothing escaped
    // as an exception.
    for (const QString& text : errors)
        FUZZ_REQUIRE(!text.isEmpty());
    FUZZ_REQUIRE(exceptions.isEmpty());
    errors.clear();
    return 0;
}
