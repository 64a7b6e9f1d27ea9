// The scripted HID platform of the tests behaves like a platform: it is the
// ground the controller and protocol tests stand on.

#include "support/FakeHidPlatform.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using ReadStatus = HidConnection::ReadStatus;

// Exercises the scripted fake HID platform through the calls a controller would use: adding or
// plugging devices, enumerating and describing them, opening connections, reading pushed reports
// and writing reports that get recorded. Each test builds its own FakeHidPlatform and gets a
// Device reference from add or plug. The test drives that device with pushInput, pushReadError,
// failWrites, blockWrites and unplug, and checks what the HidConnection side sees. The HidrawLike
// kind gives each open node its own queue, filled only with reports pushed while it is open, and
// it fails reads with EIO after removal. Several tests block a second thread in read or write and
// release it from the test thread.
class FakeHidTest : public QObject {
    Q_OBJECT

private slots:
    void plugAndUnplugChangeTheListAndNotify();
    void describeGivesTheScriptedStrings();
    void openFollowsTheScriptedAccess_data();
    void openFollowsTheScriptedAccess();
    void readDeliversPushedReportsInOrder();
    void readWaitsTimesOutAndCanBeInterrupted();
    void readErrorsAndUnplugFailTheRead();
    void writesAreRecordedAndCanFail();
    void handledCountsReportsWhoseReaderCameBack();

    // The hidraw-like kind.
    void hidrawLikeQueuesEachReportOnTheNodesOpenThen();
    void hidrawLikeRemovalGivesWhatWasQueuedThenEio();
    void anAnswerFromInsideTheWriteReachesTheNodesOpenThen();
    void aBlockedWriteWaits_data();
    void aBlockedWriteWaits();
    void accessCanComeAndGo();
};

void FakeHidTest::plugAndUnplugChangeTheListAndNotify()
{
    FakeHidPlatform fake;
    QSignalSpy changed(&fake, &HidPlatform::devicesChanged);

    // add puts the device in the list without notifying, while plug emits devicesChanged once.
    FakeHidPlatform::Device& before = fake.add({.id = QStringLiteral("a")});
    QCOMPARE(changed.count(), 0);
    FakeHidPlatform::Device& later = fake.plug({.id = QStringLiteral("b")});
    QCOMPARE(changed.count(), 1);

    // enumerate keeps the order the devices were added in, and for id a the fake gives the path
    // /dev/fake-a.
    std::vector<THidPnPInfo> present = fake.enumerate();
    QCOMPARE(present.size(), size_t(2));
    QCOMPARE(present[0].DeviceID, QStringLiteral("a"));
    QCOMPARE(present[0].DevicePath, QStringLiteral("/dev/fake-a"));
    QCOMPARE(present[1].DeviceID, QStringLiteral("b"));

    // The Device object outlives its unplug, so the reference stays usable and present() turns
    // false. The device drops out of enumerate, and devicesChanged fires a second time.
    fake.unplug(before);
    QCOMPARE(changed.count(), 2);
    QVERIFY(!before.present());
    QVERIFY(later.present());
    present = fake.enumerate();
    QCOMPARE(present.size(), size_t(1));
    QCOMPARE(present[0].DeviceID, QStringLiteral("b"));
    // scans counts calls to enumerate, here the two above.
    QCOMPARE(fake.scans(), 2);
}

void FakeHidTest::describeGivesTheScriptedStrings()
{
    FakeHidPlatform fake;
    // Every scripted field shows up in the description: the two lengths become the input and
    // output report byte lengths, and numbered becomes Caps.NumberedReports.
    fake.add({.id = QStringLiteral("bath"), .vendor = QStringLiteral("Orvelle"),
              .product = QStringLiteral("USB-RS adapter"), .serial = QStringLiteral("S-1"),
              .inputLength = 9, .outputLength = 17, .numbered = true});
    fake.add({.id = QStringLiteral("mute"), .describable = false});
    fake.add({.id = QStringLiteral("anon"), .identified = false});

    const std::optional<HidDeviceDescription> bath = fake.describe({QStringLiteral("bath"), {}});
    QVERIFY(bath);
    QVERIFY(bath->Identified);
    QCOMPARE(bath->Manufacturer, QStringLiteral("Orvelle"));
    QCOMPARE(bath->Product, QStringLiteral("USB-RS adapter"));
    QCOMPARE(bath->Serial, QStringLiteral("S-1"));
    QCOMPARE(bath->Caps.InputReportByteLength, uint16_t(9));
    QCOMPARE(bath->Caps.OutputReportByteLength, uint16_t(17));
    QVERIFY(bath->Caps.NumberedReports);
    // The fake sets no language ids, so the optional tests false.
    QVERIFY(!bath->LanguageIds);

    // describable=false makes describe give nothing, just like an id that is not present.
    // identified=false still gives a description, only with Identified false.
    QVERIFY(!fake.describe({QStringLiteral("mute"), {}}));
    QVERIFY(!fake.describe({QStringLiteral("anon"), {}})->Identified);
    QVERIFY(!fake.describe({QStringLiteral("absent"), {}}));
}

// Each row scripts access and presence, together with the errno open must report: 0 for
// read/write, EACCES without access, ENOENT once unplugged.
void FakeHidTest::openFollowsTheScriptedAccess_data()
{
    QTest::addColumn<bool>("readWrite");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<int>("expectedError");

    QTest::newRow("read/write") << true << false << 0;
    QTest::newRow("no access") << false << false << int(EACCES);
    QTest::newRow("unplugged") << true << true << int(ENOENT);
}

void FakeHidTest::openFollowsTheScriptedAccess()
{
    QFETCH(bool, readWrite);
    QFETCH(bool, unplugged);
    QFETCH(int, expectedError);

    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d"), .readWrite = readWrite});
    if (unplugged)
        fake.unplug(device);
    // error starts at -1, so the success row proves that open also writes 0 when it succeeds.
    int error = -1;
    std::shared_ptr<HidConnection> connection = fake.open(device.pnp(), error);
    QCOMPARE(error, expectedError);
    QCOMPARE(bool(connection), expectedError == 0);
    // openConnections counts live connection objects; releasing the only shared_ptr closes it and
    // brings the count back to 0.
    QCOMPARE(device.openConnections(), expectedError == 0 ? 1 : 0);
    connection.reset();
    QCOMPARE(device.openConnections(), 0);
}

void FakeHidTest::readDeliversPushedReportsInOrder()
{
    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    // Input pushed before any open is kept, so pending counts it together with the report pushed
    // after the open.
    device.pushInput(QByteArray::fromHex("00414243"));
    int error = 0;
    std::shared_ptr<HidConnection> connection = fake.open(device.pnp(), error);
    device.pushInput(QByteArray::fromHex("0144"));
    QCOMPARE(device.pending(), 2);

    // The buffer is larger than either report, and result.Length tells how much of it a read
    // filled.
    uint8_t buffer[8] = {};
    HidConnection::ReadResult result = connection->read(buffer, sizeof buffer, 1000);
    QCOMPARE(result.Status, ReadStatus::Report);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), qsizetype(result.Length)), QByteArray::fromHex("00414243"));
    result = connection->read(buffer, sizeof buffer, 1000);
    QCOMPARE(result.Status, ReadStatus::Report);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), qsizetype(result.Length)), QByteArray::fromHex("0144"));
    QCOMPARE(device.pending(), 0);
}

void FakeHidTest::readWaitsTimesOutAndCanBeInterrupted()
{
    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    int error = 0;
    std::shared_ptr<HidConnection> connection = fake.open(device.pnp(), error);
    uint8_t buffer[4];
    // With nothing pending, a 10 ms read returns TimedOut instead of blocking.
    QCOMPARE(connection->read(buffer, sizeof buffer, 10).Status, ReadStatus::TimedOut);

    ReadStatus status = ReadStatus::Report;
    // The reader blocks in a 10 s read, and qWait gives it 20 ms to get there. The interrupt must
    // then wake it long before that time-out ends, and join waits for it.
    std::thread reader([&] { status = connection->read(buffer, sizeof buffer, 10000).Status; });
    QTest::qWait(20);
    connection->interrupt();
    reader.join();
    QCOMPARE(status, ReadStatus::Interrupted);
    // The interruption is used up; the connection goes on working.
    device.pushInput(QByteArray::fromHex("00"));
    QCOMPARE(connection->read(buffer, sizeof buffer, 1000).Status, ReadStatus::Report);
}

void FakeHidTest::readErrorsAndUnplugFailTheRead()
{
    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    int error = 0;
    std::shared_ptr<HidConnection> connection = fake.open(device.pnp(), error);
    uint8_t buffer[4];
    // The error is queued ahead of the report. The first read fails with EIO and uses up that
    // error, so the next read gets the report.
    device.pushReadError(EIO);
    device.pushInput(QByteArray::fromHex("00"));
    HidConnection::ReadResult result = connection->read(buffer, sizeof buffer, 1000);
    QCOMPARE(result.Status, ReadStatus::Failed);
    QCOMPARE(result.Error, EIO);
    QCOMPARE(connection->read(buffer, sizeof buffer, 1000).Status, ReadStatus::Report);

    // After unplug, this default kind fails reads with ENODEV, whereas the HidrawLike kind below
    // gives EIO.
    fake.unplug(device);
    result = connection->read(buffer, sizeof buffer, 1000);
    QCOMPARE(result.Status, ReadStatus::Failed);
    QCOMPARE(result.Error, ENODEV);
}

void FakeHidTest::writesAreRecordedAndCanFail()
{
    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    QByteArray answered;
    // The callback runs with the report bytes of each successful write; here it keeps the last
    // one.
    device.setOnWrite([&](const QByteArray& report) { answered = report; });
    int error = 0;
    std::shared_ptr<HidConnection> connection = fake.open(device.pnp(), error);
    const uint8_t first[] = {0, 'a'};
    const uint8_t second[] = {0, 'b', 'c'};
    size_t written = 0;
    QVERIFY(connection->write(first, sizeof first, written, error));
    QCOMPARE(written, sizeof first);
    QVERIFY(connection->write(second, sizeof second, written, error));
    // writes() records every successful write in order, leading report id byte included.
    QCOMPARE(device.writes(), (std::vector<QByteArray>{QByteArray("\0a", 2), QByteArray("\0bc", 3)}));
    QCOMPARE(answered, QByteArray("\0bc", 3));

    // failWrites makes write return false with that errno and written set to 0. failWrites(0)
    // turns this off, so the next failure comes from the unplug alone.
    device.failWrites(EPIPE);
    QVERIFY(!connection->write(first, sizeof first, written, error));
    QCOMPARE(error, EPIPE);
    QCOMPARE(written, size_t(0));
    device.failWrites(0);
    fake.unplug(device);
    QVERIFY(!connection->write(first, sizeof first, written, error));
    QCOMPARE(error, ENODEV);
    // Neither failed write was recorded, so the list still holds the two good ones.
    QCOMPARE(device.writes().size(), size_t(2));
}

void FakeHidTest::handledCountsReportsWhoseReaderCameBack()
{
    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    int error = 0;
    std::shared_ptr<HidConnection> connection = fake.open(device.pnp(), error);
    for (int i = 0; i < 3; ++i)
        device.pushInput(QByteArray(1, char(i)));

    std::atomic<bool> stop = false;
    // The reader keeps coming back to read with 10 ms time-outs until stop is set. A report counts
    // as handled once its reader has returned to read again.
    std::thread reader([&] {
        uint8_t buffer[4];
        while (!stop)
            connection->read(buffer, sizeof buffer, 10);
    });
    QTRY_HANDLED(device, 3);
    // waitHandled waits up to the given milliseconds for the count and fails if it is not reached,
    // as for 4 here when only three reports were pushed.
    QVERIFY(device.waitHandled(3, 100));
    QVERIFY(!device.waitHandled(4, 50));
    stop = true;
    reader.join();

    // A reader that stops after a report still counts it once its connection closes.
    device.pushInput(QByteArray(1, 'x'));
    uint8_t buffer[4];
    // The report is delivered but not yet handled, because this reader has not read again;
    // resetting the connection closes it, and that counts the report.
    QCOMPARE(connection->read(buffer, sizeof buffer, 1000).Status, ReadStatus::Report);
    QCOMPARE(device.handled(), 3);
    connection.reset();
    QCOMPARE(device.handled(), 4);
}

namespace {

// Reads one report within 1 s and returns its bytes. On any other status it returns a marker text,
// so a failing QCOMPARE shows that the status was wrong.
QByteArray readOne(HidConnection& node, ReadStatus expected = ReadStatus::Report)
{
    uint8_t buffer[16] = {};
    const HidConnection::ReadResult result = node.read(buffer, sizeof buffer, 1000);
    if (result.Status != expected)
        return QByteArrayLiteral("<unexpected status>");
    return QByteArray(reinterpret_cast<char*>(buffer), qsizetype(result.Length));
}

} // namespace

void FakeHidTest::hidrawLikeQueuesEachReportOnTheNodesOpenThen()
{
    FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    // In HidrawLike, a report pushed while no node is open is dropped.
    device.pushInput("lost"); // no node open: nobody gets it
    int error = 0;
    std::shared_ptr<HidConnection> first = fake.open(device.pnp(), error);
    std::shared_ptr<HidConnection> second = fake.open(device.pnp(), error);
    device.pushInput("both");
    // late opens after "both" was pushed, so its queue starts empty and its short read times out.
    std::shared_ptr<HidConnection> late = fake.open(device.pnp(), error);
    // pending sums the queues of the open nodes: one copy of "both" on first and one on second.
    QCOMPARE(device.pending(), 2); // one on each of the two nodes
    QCOMPARE(readOne(*first), QByteArray("both"));
    QCOMPARE(readOne(*second), QByteArray("both"));
    uint8_t buffer[8];
    QCOMPARE(late->read(buffer, sizeof buffer, 10).Status, ReadStatus::TimedOut);

    // A closed node's queue goes with it; the others keep theirs.
    device.pushInput("kept");
    // Resetting second discards its copy of "kept"; first and late still hold one each, so pending
    // stays 2.
    second.reset();
    QCOMPARE(device.pending(), 2);
    QCOMPARE(readOne(*late), QByteArray("kept"));
}

void FakeHidTest::hidrawLikeRemovalGivesWhatWasQueuedThenEio()
{
    FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    int error = 0;
    std::shared_ptr<HidConnection> node = fake.open(device.pnp(), error);
    device.pushInput("last");
    // A removed HidrawLike node still gives what it had queued, then fails reads with EIO. Writes
    // fail with ENODEV, and a new open fails.
    fake.unplug(device);
    QCOMPARE(readOne(*node), QByteArray("last"));
    uint8_t buffer[8];
    const HidConnection::ReadResult gone = node->read(buffer, sizeof buffer, 1000);
    QCOMPARE(gone.Status, ReadStatus::Failed);
    QCOMPARE(gone.Error, EIO);
    size_t written = 0;
    QVERIFY(!node->write(buffer, 1, written, error));
    QCOMPARE(error, ENODEV);
    QVERIFY(!fake.open(device.pnp(), error));
}

void FakeHidTest::anAnswerFromInsideTheWriteReachesTheNodesOpenThen()
{
    FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    // The callback pushes an answer from inside write. It reaches reader, which was open at that
    // moment, but not tooLate, which opens after write returns.
    device.setOnWrite([&device](const QByteArray& report) { device.pushInput("re:" + report); });
    int error = 0;
    std::shared_ptr<HidConnection> writer = fake.open(device.pnp(), error);
    std::shared_ptr<HidConnection> reader = fake.open(device.pnp(), error);
    size_t written = 0;
    const uint8_t command[] = {'c'};
    QVERIFY(writer->write(command, sizeof command, written, error));
    std::shared_ptr<HidConnection> tooLate = fake.open(device.pnp(), error);
    QCOMPARE(readOne(*reader), QByteArray("re:c"));
    uint8_t buffer[8];
    QCOMPARE(tooLate->read(buffer, sizeof buffer, 10).Status, ReadStatus::TimedOut);
}

// Each row names what ends a blocked write: release lets it succeed, unplug fails it with ENODEV,
// and the block's own time limit fails it with ETIMEDOUT.
void FakeHidTest::aBlockedWriteWaits_data()
{
    QTest::addColumn<QString>("until");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("error");
    QTest::newRow("released") << "release" << true << 0;
    QTest::newRow("unplugged") << "unplug" << false << int(ENODEV);
    QTest::newRow("the USB time-out") << "time-out" << false << int(ETIMEDOUT);
}

void FakeHidTest::aBlockedWriteWaits()
{
    QFETCH(QString, until);
    QFETCH(bool, ok);
    QFETCH(int, error);
    FakeHidPlatform fake(FakeHidPlatform::HidrawLike);
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d")});
    int openError = 0;
    std::shared_ptr<HidConnection> node = fake.open(device.pnp(), openError);
    // For the time-out row the block lasts 50 ms, so it expires by itself. Otherwise it lasts 60
    // s, so within the test only release or unplug can end it.
    device.blockWrites(until == QLatin1String("time-out") ? 50 : 60000);

    std::atomic<bool> returned = false;
    // result starts opposite to the expected value, so the check proves the thread set it.
    bool result = !ok;
    int writeError = -1;
    std::thread writer([&] {
        size_t written = 0;
        const uint8_t report[] = {0, 'w'};
        result = node->write(report, sizeof report, written, writeError);
        returned = true;
    });
    // Waits until the write is parked. For the time-out row it may already have expired, so the
    // count is not awaited there.
    if (until != QLatin1String("time-out"))
        QTRY_COMPARE(device.blockedWrites(), 1);
    if (until == QLatin1String("release")) {
        // A write that has not returned yet shows it is still held by the block.
        QVERIFY(!returned);
        device.releaseWrites();
    } else if (until == QLatin1String("unplug")) {
        QVERIFY(!returned);
        fake.unplug(device);
    }
    writer.join();
    QCOMPARE(result, ok);
    QCOMPARE(writeError, error);
    // Once the write ends, none is left waiting, and only a released write is recorded.
    QCOMPARE(device.blockedWrites(), 0);
    QCOMPARE(device.writes().size(), size_t(ok ? 1 : 0));
}

void FakeHidTest::accessCanComeAndGo()
{
    FakeHidPlatform fake;
    // readWrite=false together with openError EACCES makes open fail with EACCES.
    FakeHidPlatform::Device& device = fake.add({.id = QStringLiteral("d"), .readWrite = false, .openError = EACCES});
    QSignalSpy changed(&fake, &HidPlatform::deviceNodeChanged);
    int error = 0;
    QVERIFY(!fake.open(device.pnp(), error));
    QCOMPARE(error, EACCES);
    device.setReadWrite(true);
    // changeNode emits deviceNodeChanged once, with the device id as its first argument.
    fake.changeNode(device);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("d"));
    QVERIFY(fake.open(device.pnp(), error));
    // Taking access away again makes the next open fail without another changeNode.
    device.setReadWrite(false);
    QVERIFY(!fake.open(device.pnp(), error));
}

QTEST_GUILESS_MAIN(FakeHidTest)
#include "tst_fakehid.moc"
