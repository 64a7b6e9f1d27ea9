// The HID device controller on the scripted platform: the list, the events,
// check-out and check-in.

#include "link/hid/HidDeviceController.h"
#include "link/hid/HidDeviceReadThread.h"
#include "link/hid/HidDeviceWriteThread.h"
#include "support/FakeHidPlatform.h"

#include <QTest>

using Traits = FakeHidPlatform::Traits;

namespace {

// The serial is the id in upper case, so every fake device carries its own identity strings. The
// product name defaults to the same name for every device unless one is given.
Traits bath(const QString& id, const QString& product = QStringLiteral("Kelmora thermostat"))
{
    return Traits{.id = id, .product = product, .serial = id.toUpper()};
}

// A controller on a fake platform with every event logged as "arrival:<id>",
// "removal:<id>" or "change". The handlers can be extended per test.
struct ControllerFixture {
    FakeHidPlatform fake;
    // The controller is built only in start(), so each test can first set up the fake devices it
    // needs.
    std::unique_ptr<THidDeviceController> controller;
    QStringList log;
    // These two hooks are optional per-test extensions. They are called after the event has been
    // logged, so the log order holds even when a hook triggers more events.
    std::function<void(THidDevice*)> onArrival;
    std::function<void(THidDevice*)> onRemoval;
    // These are the exceptions passed to the controller's error handler, in the order they were
    // reported.
    std::vector<std::exception_ptr> errors;

    // Constructing the controller only queues its first rebuild. No event fires until the event
    // loop runs, which lets a test install handlers after start() and still see every arrival.
    void start()
    {
        controller = std::make_unique<THidDeviceController>(fake);
        controller->SetDevThreadSleepTime(10);
        controller->SetOnArrival([this](THidDevice* device) {
            log << QStringLiteral("arrival:") + device->PnPInfo().DeviceID;
            if (onArrival)
                onArrival(device);
        });
        controller->SetOnRemoval([this](THidDevice* device) {
            log << QStringLiteral("removal:") + device->PnPInfo().DeviceID;
            if (onRemoval)
                onRemoval(device);
        });
        controller->SetOnDeviceChange([this] { log << QStringLiteral("change"); });
        controller->SetOnError([this](std::exception_ptr error) { errors.push_back(error); });
    }
    // Lets the queued first rebuild run.
    void startAndSettle()
    {
        start();
        // Runs the rebuild that the constructor queued.
        QCoreApplication::processEvents();
    }
    // Returns the listed device whose DeviceID matches, or nullptr if none does.
    THidDevice* listed(const QString& id) const
    {
        for (THidDevice* device : controller->ListedDevices())
            if (device->PnPInfo().DeviceID == id)
                return device;
        return nullptr;
    }
    QStringList ids() const
    {
        QStringList result;
        for (THidDevice* device : controller->ListedDevices())
            result << device->PnPInfo().DeviceID;
        return result;
    }
};

// Rethrows the stored exception to read its message. Only exceptions derived from std::exception
// are caught; anything else propagates out of this helper.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

class HidControllerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void firstRebuildWithoutDevicesRaisesOnlyDeviceChange();
    void devicesPresentAtStartArriveInScanOrderOnceTheLoopRuns();
    void dormantPlatformIsNeverScanned();
    void aNoticeWithoutChangeRaisesNothing();
    void removalOfACheckedInDeviceDestroysItAfterOnRemoval();
    void removalOfACheckedOutDeviceKeepsItUntilCheckIn();
    void checkInFromInsideOnRemovalIsNotTouchedAgain_data();
    void checkInFromInsideOnRemovalIsNotTouchedAgain();
    void replugGivesANewObject();
    void checkOutByProductName_data();
    void checkOutByProductName();
    void namesOutsideAnnouncementAreOnlyThoseReadBefore();
    void checkInOfAPluggedInDeviceMakesItAvailableAgain();
    void creationErrorLeavesTheListUntouched_data();
    void creationErrorLeavesTheListUntouched();
    void noticeDuringARebuildLeadsToOneMoreRebuild();
    void deviceDataErrorHandlerReplacesOnlyTheInheritedOne();
    void queryOnlyDeviceIsListedButNeverRead();
    void destructionEndsReadingAndUnplugsCheckedOutDevices();
    void accessIsCheckedAgainWhenTheNodeChanges();
    void aWriteTriesTheNodeAgainAfterAFailedOpen();
};

// Runs after every test. No read thread may survive a test. Write threads are given time to finish
// through QTRY, so only the read side must be gone at once.
void HidControllerTest::cleanup()
{
    QCOMPARE(THidDeviceReadThread::LiveCount(), 0);
    QTRY_COMPARE(THidDeviceWriteThread::LiveCount(), 0);
}

// With no devices present, the first rebuild still raises the change event, and nothing else.
void HidControllerTest::firstRebuildWithoutDevicesRaisesOnlyDeviceChange()
{
    ControllerFixture f;
    f.start();
    QVERIFY(!f.controller->IsDormant());
    QCOMPARE(f.fake.scans(), 0); // queued, not run in the constructor
    QCoreApplication::processEvents();
    QCOMPARE(f.log, QStringList{QStringLiteral("change")});
    QCOMPARE(f.fake.scans(), 1);
}

// Every device present at start arrives in the order the scan lists it, followed by a single
// change event. The device without read-write access is listed like the others.
void HidControllerTest::devicesPresentAtStartArriveInScanOrderOnceTheLoopRuns()
{
    ControllerFixture f;
    f.fake.add(bath(QStringLiteral("a")));
    f.fake.add(bath(QStringLiteral("b")));
    f.fake.add(Traits{.id = QStringLiteral("kbd"), .vendor = QStringLiteral("Logi"), .readWrite = false});
    f.start();
    QVERIFY(f.log.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(f.log, (QStringList{"arrival:a", "arrival:b", "arrival:kbd", "change"}));
    QCOMPARE(f.ids(), (QStringList{"a", "b", "kbd"}));
}

// While the platform is unavailable, the controller stays dormant. A plug notice then causes no
// scan, no event and no listed device.
void HidControllerTest::dormantPlatformIsNeverScanned()
{
    ControllerFixture f;
    f.fake.add(bath(QStringLiteral("a")));
    f.fake.setAvailable(false);
    f.startAndSettle();
    f.fake.plug(bath(QStringLiteral("b")));
    QCoreApplication::processEvents();
    QVERIFY(f.controller->IsDormant());
    QCOMPARE(f.fake.scans(), 0);
    QVERIFY(f.log.isEmpty());
    QVERIFY(f.controller->ListedDevices().empty());
}

// The notice rescans at once, raising the scan count from 1 to 2 without the event loop running.
// Because nothing changed, it raises no event and keeps the same object.
void HidControllerTest::aNoticeWithoutChangeRaisesNothing()
{
    ControllerFixture f;
    f.fake.add(bath(QStringLiteral("a")));
    f.startAndSettle();
    THidDevice* a = f.listed(QStringLiteral("a"));
    f.log.clear();
    // The same identity in the next scan is the same device: it is not adopted twice.
    f.fake.notify();
    QVERIFY(f.log.isEmpty());
    QCOMPARE(f.fake.scans(), 2);
    QCOMPARE(f.controller->ListedDevices(), std::vector<THidDevice*>{a});
}

void HidControllerTest::removalOfACheckedInDeviceDestroysItAfterOnRemoval()
{
    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(bath(QStringLiteral("a")));
    f.fake.add(bath(QStringLiteral("b")));
    // Reading the product name inside the arrival handler, while the device can be reached, stores
    // it for later use.
    f.onArrival = [](THidDevice* device) { device->ProductName(); };
    f.startAndSettle();
    f.log.clear();

    // Each flag starts at the value opposite to the one expected, so the checks below fail if
    // onRemoval never ran.
    bool pluggedInDuringRemoval = true;
    bool accessibleDuringRemoval = true;
    QString nameDuringRemoval;
    bool listedDuringRemoval = false;
    // During onRemoval the device is already unplugged and unreachable. It still keeps its stored
    // name and is still listed; it leaves the list only after the handler returns.
    f.onRemoval = [&](THidDevice* device) {
        pluggedInDuringRemoval = device->IsPluggedIn();
        accessibleDuringRemoval = device->CanAccess();
        nameDuringRemoval = device->ProductName();
        listedDuringRemoval = f.listed(QStringLiteral("a")) == device;
    };
    f.fake.unplug(a);
    QCOMPARE(f.log, (QStringList{"removal:a", "change"}));
    QVERIFY(!pluggedInDuringRemoval);
    QVERIFY(!accessibleDuringRemoval);
    QCOMPARE(nameDuringRemoval, QStringLiteral("Kelmora thermostat")); // read earlier, kept
    QVERIFY(listedDuringRemoval);
    QCOMPARE(f.ids(), QStringList{"b"});
}

void HidControllerTest::removalOfACheckedOutDeviceKeepsItUntilCheckIn()
{
    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(bath(QStringLiteral("a")));
    THidDevice* taken = nullptr;
    // Checking out from inside the arrival handler works because the product name can be read
    // there.
    f.onArrival = [&](THidDevice* device) { f.controller->CheckOutByProductName(taken, device->ProductName()); };
    f.startAndSettle();
    QVERIFY(taken);
    int dataErrors = 0;
    taken->SetOnDataError([&](THidDevice*, uint32_t) { ++dataErrors; });
    // Once a data handler is set, the device reads.
    taken->SetOnData([](THidDevice*, uint8_t, const uint8_t*, uint16_t) {});
    QVERIFY(taken->IsReading());
    // Cleared so that devices plugged in later are not checked out too.
    f.onArrival = nullptr;
    f.log.clear();

    f.fake.unplug(a);
    QCOMPARE(f.log, (QStringList{"removal:a", "change"}));
    QCOMPARE(f.controller->ListedDevices(), std::vector<THidDevice*>{taken});
    QVERIFY(!taken->IsPluggedIn());
    QVERIFY(taken->IsCheckedOut());
    // Its reader goes on and reports that the device cannot be read.
    QTRY_VERIFY(dataErrors >= 2);

    // Announced again at every rebuild while it is held.
    f.log.clear();
    f.fake.plug(bath(QStringLiteral("c")));
    // A device unplugged while checked out is reported as removed again at each rebuild, before
    // the new arrivals.
    QCOMPARE(f.log, (QStringList{"removal:a", "arrival:c", "change"}));
    QVERIFY(f.listed(QStringLiteral("a")));

    // CheckIn takes the pointer by reference and sets it to nullptr. For an unplugged device, this
    // is the point where it leaves the list. After that, a notice raises nothing.
    f.controller->CheckIn(taken);
    QVERIFY(!taken);
    QCOMPARE(f.ids(), QStringList{"c"});
    f.log.clear();
    f.fake.notify();
    QVERIFY(f.log.isEmpty());
}

void HidControllerTest::checkInFromInsideOnRemovalIsNotTouchedAgain_data()
{
    QTest::addColumn<bool>("checkedOut");
    QTest::newRow("never checked out") << false;
    QTest::newRow("checked out") << true;
}

// The removal handler checks the device in, which can destroy it. The controller must then leave
// the device alone after the handler returns, whether or not it was checked out.
void HidControllerTest::checkInFromInsideOnRemovalIsNotTouchedAgain()
{
    QFETCH(bool, checkedOut);
    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(bath(QStringLiteral("a")));
    f.onArrival = [&](THidDevice* device) {
        // The local pointer is dropped, so the device stays checked out when it is removed.
        THidDevice* taken = nullptr;
        if (checkedOut)
            f.controller->CheckOutByProductName(taken, device->ProductName());
    };
    // As the window does: every removed bath is given back, held or not.
    f.onRemoval = [&](THidDevice* device) { f.controller->CheckIn(device); };
    f.startAndSettle();
    f.log.clear();
    f.fake.unplug(a); // under ASan, a second touch of the destroyed device fails here
    QCOMPARE(f.log, (QStringList{"removal:a", "change"}));
    QVERIFY(f.controller->ListedDevices().empty());
}

void HidControllerTest::replugGivesANewObject()
{
    ControllerFixture f;
    FakeHidPlatform::Device& first = f.fake.add(bath(QStringLiteral("usb-1")));
    std::vector<THidDevice*> arrived;
    f.onArrival = [&](THidDevice* device) { arrived.push_back(device); };
    THidDevice* removed = nullptr;
    f.onRemoval = [&](THidDevice* device) { removed = device; };
    f.startAndSettle();
    f.log.clear();

    // Unplugged and plugged in again before the program looked: the same bath
    // under a new identity.
    f.fake.remove(first);
    f.fake.plug(bath(QStringLiteral("usb-2"))); // same strings
    QCOMPARE(f.log, (QStringList{"removal:usb-1", "arrival:usb-2", "change"}));
    QCOMPARE(arrived.size(), size_t(2));
    QCOMPARE(removed, arrived[0]);
    QVERIFY(arrived[1] != arrived[0]);
    QCOMPARE(f.ids(), QStringList{"usb-2"});
}

// Matching is exact and case-sensitive on the whole name. It picks the first device in list order
// that is not already checked out. An empty name never matches, even against a device whose
// product is empty.
void HidControllerTest::checkOutByProductName_data()
{
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QList<int>>("takenBefore");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("expected"); // index in the list, -1 for none

    const QStringList two{"Kelmora thermostat", "Kelmora thermostat"};
    QTest::newRow("empty name") << QStringList{""} << QList<int>{} << "" << -1;
    QTest::newRow("exact name") << QStringList{"USB-RS adapter", "Kelmora thermostat"} << QList<int>{}
                                << "Kelmora thermostat" << 1;
    QTest::newRow("case counts") << QStringList{"Kelmora thermostat"} << QList<int>{} << "kelmora thermostat" << -1;
    QTest::newRow("part of a name is no match") << QStringList{"Kelmora thermostat"} << QList<int>{} << "Kelmora"
                                                << -1;
    QTest::newRow("two equal names: the first") << two << QList<int>{} << "Kelmora thermostat" << 0;
    QTest::newRow("first taken: the second") << two << QList<int>{0} << "Kelmora thermostat" << 1;
    QTest::newRow("all taken") << two << QList<int>{0, 1} << "Kelmora thermostat" << -1;
}

void HidControllerTest::checkOutByProductName()
{
    QFETCH(QStringList, products);
    QFETCH(QList<int>, takenBefore);
    QFETCH(QString, asked);
    QFETCH(int, expected);

    ControllerFixture f;
    for (int i = 0; i < products.size(); ++i)
        f.fake.add(bath(QString::number(i), products[i]));
    // Names are read during arrival so that checkout has something to match against.
    f.onArrival = [](THidDevice* device) { device->ProductName(); };
    f.startAndSettle();
    const std::vector<THidDevice*> devices = f.controller->ListedDevices();
    for (int index : takenBefore) {
        THidDevice* taken = nullptr;
        QVERIFY(f.controller->CheckOutByProductName(taken, products[index]));
        QCOMPARE(taken, devices[size_t(index)]);
    }

    // The pointer is preset to a bogus non-null value. This proves that a failed checkout writes
    // nullptr into it rather than leaving it unchanged.
    THidDevice* device = reinterpret_cast<THidDevice*>(1);
    const bool ok = f.controller->CheckOutByProductName(device, asked);
    QCOMPARE(ok, expected >= 0);
    QCOMPARE(device, expected >= 0 ? devices[size_t(expected)] : nullptr);
    if (device)
        QVERIFY(device->IsCheckedOut());
}

// Outside the arrival handler the device cannot be reached. Names read during arrival are kept,
// and names never read come back empty, so checkout by the product name fails.
void HidControllerTest::namesOutsideAnnouncementAreOnlyThoseReadBefore()
{
    ControllerFixture f;
    f.fake.add(bath(QStringLiteral("a")));
    QString vendorDuringArrival;
    f.onArrival = [&](THidDevice* device) { vendorDuringArrival = device->VendorName(); };
    f.startAndSettle();
    THidDevice* a = f.listed(QStringLiteral("a"));
    QCOMPARE(vendorDuringArrival, QStringLiteral("Orvelle"));
    QVERIFY(!a->CanAccess());
    QCOMPARE(a->VendorName(), QStringLiteral("Orvelle"));
    // The product name was not read while the device could be reached.
    QCOMPARE(a->ProductName(), QString());
    THidDevice* taken = nullptr;
    QVERIFY(!f.controller->CheckOutByProductName(taken, QStringLiteral("Kelmora thermostat")));
}

// Checking in a plugged-in device stops its reader, closes every connection and clears the
// checked-out state. The same object can then be checked out again.
void HidControllerTest::checkInOfAPluggedInDeviceMakesItAvailableAgain()
{
    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(bath(QStringLiteral("a")));
    f.onArrival = [](THidDevice* device) { device->ProductName(); };
    f.startAndSettle();
    THidDevice* taken = nullptr;
    QVERIFY(f.controller->CheckOutByProductName(taken, QStringLiteral("Kelmora thermostat")));
    taken->SetOnData([](THidDevice*, uint8_t, const uint8_t*, uint16_t) {});
    QVERIFY(taken->IsReading());
    THidDevice* held = taken;
    f.controller->CheckIn(taken);
    QVERIFY(!taken);
    QVERIFY(!held->IsCheckedOut());
    QVERIFY(!held->IsReading());
    QCOMPARE(a.openConnections(), 0); // every node closed
    QVERIFY(f.controller->CheckOutByProductName(taken, QStringLiteral("Kelmora thermostat")));
    QCOMPARE(taken, held);
}

// Two cases: a device with nothing readable fails to open, and one that can be described but not
// identified fails identification. Each case has its own message.
void HidControllerTest::creationErrorLeavesTheListUntouched_data()
{
    QTest::addColumn<bool>("describable");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing readable") << false << "Device cannot be opened";
    QTest::newRow("no identification") << true << "Device cannot be identified";
}

// A creation error aborts the whole rebuild, including the removal of a in the same change. No
// event is raised, the list and a's plugged-in state are unchanged, and the error handler is
// called exactly once.
void HidControllerTest::creationErrorLeavesTheListUntouched()
{
    QFETCH(bool, describable);
    QFETCH(QString, message);

    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(bath(QStringLiteral("a")));
    f.startAndSettle();
    THidDevice* listedA = f.listed(QStringLiteral("a"));
    f.log.clear();

    // In one change: a goes, a new device comes that cannot be created.
    f.fake.remove(a);
    FakeHidPlatform::Device& broken = f.fake.plug(
        Traits{.id = QStringLiteral("broken"), .describable = describable, .identified = false});
    QVERIFY(f.log.isEmpty());
    QCOMPARE(f.controller->ListedDevices(), std::vector<THidDevice*>{listedA});
    QVERIFY(listedA->IsPluggedIn());
    QCOMPARE(f.errors.size(), size_t(1));
    QCOMPARE(errorText(f.errors.back()), message);

    // The guard was released: the next notice rebuilds.
    f.fake.unplug(broken);
    // Once the broken device is gone, the next rebuild applies a's removal.
    QCOMPARE(f.log, (QStringList{"removal:a", "change"}));
    QVERIFY(f.controller->ListedDevices().empty());
}

// Two notices arrive during the first rebuild's arrival handler. The rebuild completes with its
// change event, then runs exactly one more rebuild, which gives 2 scans in total rather than 3.
void HidControllerTest::noticeDuringARebuildLeadsToOneMoreRebuild()
{
    ControllerFixture f;
    f.fake.add(bath(QStringLiteral("a")));
    bool plugged = false;
    f.onArrival = [&](THidDevice*) {
        // The flag stops the second rebuild's arrival of b from plugging and notifying again.
        if (plugged)
            return;
        plugged = true;
        // As if a modal box in the handler let the event loop deliver two notices.
        f.fake.plug(bath(QStringLiteral("b")));
        f.fake.notify();
    };
    f.startAndSettle();
    QCOMPARE(f.log, (QStringList{"arrival:a", "change", "arrival:b", "change"}));
    QCOMPARE(f.fake.scans(), 2);
}

// The controller's device data error handler is inherited by each device. Setting a new one
// replaces it only on devices still using the inherited handler; b keeps its own. So "first" never
// runs and the calls are "second:a" then "own:b".
void HidControllerTest::deviceDataErrorHandlerReplacesOnlyTheInheritedOne()
{
    ControllerFixture f;
    f.fake.add(bath(QStringLiteral("a")));
    f.fake.add(bath(QStringLiteral("b")));
    QStringList calls;
    f.start();
    // This is set before the event loop runs, so the devices created by the first rebuild inherit
    // it.
    f.controller->SetOnDeviceDataError([&](THidDevice* device, uint32_t) { calls << "first:" + device->PnPInfo().DeviceID; });
    QCoreApplication::processEvents();
    THidDevice* a = f.listed(QStringLiteral("a"));
    THidDevice* b = f.listed(QStringLiteral("b"));
    b->SetOnDataError([&](THidDevice*, uint32_t) { calls << QStringLiteral("own:b"); });
    f.controller->SetOnDeviceDataError([&](THidDevice* device, uint32_t) { calls << "second:" + device->PnPInfo().DeviceID; });
    a->OnDataError()(a, 5);
    b->OnDataError()(b, 5);
    QCOMPARE(calls, (QStringList{"second:a", "own:b"}));
}

// A device without read-write access is still listed and can be checked out, and it reports EACCES
// as its open error. Setting a data handler does not start reading, and a write fails without
// reaching the fake.
void HidControllerTest::queryOnlyDeviceIsListedButNeverRead()
{
    ControllerFixture f;
    FakeHidPlatform::Device& kbd = f.fake.add(Traits{.id = QStringLiteral("kbd"), .product = QStringLiteral("Keyboard"),
                                                   .readWrite = false, .openError = EACCES});
    f.onArrival = [](THidDevice* device) { device->ProductName(); };
    f.startAndSettle();
    THidDevice* device = nullptr;
    QVERIFY(f.controller->CheckOutByProductName(device, QStringLiteral("Keyboard")));
    QVERIFY(!device->HasReadWriteAccess());
    QCOMPARE(device->OpenError(), EACCES);
    device->SetOnData([](THidDevice*, uint8_t, const uint8_t*, uint16_t) {});
    QVERIFY(!device->IsReading());
    const uint8_t report[65] = {};
    // Preset to a nonzero value to prove that a failed write resets the count to 0.
    uint32_t written = 7;
    QVERIFY(!device->WriteFile(report, sizeof report, written));
    QCOMPARE(written, 0u);
    QVERIFY(kbd.writes().empty());
    QCOMPARE(device->Caps().OutputReportByteLength, uint16_t(65)); // learned without the node
}

// Destroying the controller calls OnUnplug once for the checked-out device, closes its connection
// and leaves no read thread behind.
void HidControllerTest::destructionEndsReadingAndUnplugsCheckedOutDevices()
{
    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(bath(QStringLiteral("a")));
    f.onArrival = [](THidDevice* device) { device->ProductName(); };
    f.startAndSettle();
    THidDevice* taken = nullptr;
    QVERIFY(f.controller->CheckOutByProductName(taken, QStringLiteral("Kelmora thermostat")));
    int unplugs = 0;
    taken->SetOnUnplug([&](THidDevice*) { ++unplugs; });
    taken->SetOnData([](THidDevice*, uint8_t, const uint8_t*, uint16_t) {});
    // Waits for the reader to open its connection, so destruction has a live reader to end.
    QTRY_COMPARE(a.openConnections(), 1);
    f.controller.reset();
    QCOMPARE(unplugs, 1);
    QCOMPARE(a.openConnections(), 0);
    QCOMPARE(THidDeviceReadThread::LiveCount(), 0);
}

void HidControllerTest::accessIsCheckedAgainWhenTheNodeChanges()
{
    // The udev rule installed and "udevadm trigger" run: the node of a device
    // kept in the list changes, and it works without a replug.
    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(Traits{.id = QStringLiteral("a"), .readWrite = false, .openError = EACCES});
    f.onArrival = [](THidDevice* device) { device->ProductName(); };
    f.startAndSettle();
    THidDevice* taken = nullptr;
    QVERIFY(f.controller->CheckOutByProductName(taken, QStringLiteral("Kelmora thermostat")));
    taken->SetOnData([](THidDevice*, uint8_t, const uint8_t*, uint16_t) {});
    QVERIFY(!taken->HasReadWriteAccess());
    QVERIFY(!taken->IsReading());

    // Granting access and changing the node makes the held device check access again. It clears
    // the open error, starts reading and accepts writes, all without a rebuild.
    a.setReadWrite(true);
    f.fake.changeNode(a);
    QVERIFY(taken->HasReadWriteAccess());
    QCOMPARE(taken->OpenError(), 0);
    QVERIFY(taken->IsReading());
    uint32_t written = 0;
    QVERIFY(taken->WriteFile("\0a", 2, written));

    // Taken away again: the device is one without access, writes fail.
    a.setReadWrite(false);
    f.fake.changeNode(a);
    QVERIFY(!taken->HasReadWriteAccess());
    QCOMPARE(taken->OpenError(), EACCES);
    QVERIFY(!taken->IsReading());
    QVERIFY(!taken->WriteFile("\0b", 2, written));
    // Once access is revoked, the open connections close; QTRY waits for that.
    QTRY_COMPARE(a.openConnections(), 0);
    QCOMPARE(f.log, (QStringList{"arrival:a", "change"})); // no rebuild for a changed node
}

// After a failed open, each write tries the node again. Once access is granted, the write succeeds
// and the read side opens too.
void HidControllerTest::aWriteTriesTheNodeAgainAfterAFailedOpen()
{
    ControllerFixture f;
    FakeHidPlatform::Device& a = f.fake.add(Traits{.id = QStringLiteral("a"), .readWrite = false, .openError = EACCES});
    f.onArrival = [](THidDevice* device) { device->ProductName(); };
    f.startAndSettle();
    THidDevice* taken = nullptr;
    QVERIFY(f.controller->CheckOutByProductName(taken, QStringLiteral("Kelmora thermostat")));
    taken->SetOnData([](THidDevice*, uint8_t, const uint8_t*, uint16_t) {});
    uint32_t written = 0;
    QVERIFY(!taken->WriteFile("\0a", 2, written));
    a.setReadWrite(true);
    QVERIFY(taken->WriteFile("\0b", 2, written));
    QVERIFY(taken->HasReadWriteAccess());
    QVERIFY(taken->IsReading()); // the read side opened before that write went out
    // Only the second write reaches the device, since the first never opened the node. QTRY waits
    // for it to be recorded.
    QTRY_COMPARE(a.writes(), std::vector<QByteArray>{QByteArray("\0b", 2)});
}

// An application object is created without a GUI, because the controller's first rebuild is queued
// on the event loop.
QTEST_GUILESS_MAIN(HidControllerTest)
#include "tst_hidcontroller.moc"
