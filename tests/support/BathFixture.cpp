/*
 * Builds a main window over a fake HID platform with one bath added before the window starts, and
 * gives tests helpers that read what the window wrote to the bath and feed answers back as the
 * read thread would. The constructor fills in a default id and serial and decides the framing from
 * the product name. start() waits for the link to select the bath, then stops its poll and
 * time-out timers. Each helper first settles the writes in flight, so the commands it reads or the
 * request it answers are already out.
 */
#include "support/BathFixture.h"

#include "link/Framing.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"
#include "support/LinkParts.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

// The window is built in the initializer list with the fake's address; fake is declared before
// window, so it is built first and outlives the window.
BathFixture::BathFixture(FakeHidPlatform::Traits traits, const QString& iniText)
    : window(&fake, iniText)
{
    if (traits.id.isEmpty())
        traits.id = QStringLiteral("bath-1");
    if (traits.serial.isEmpty())
        traits.serial = QStringLiteral("B-0001");
    // Adapter framing is chosen when the product names an adapter, in any case; commands() and the
    // answers decode and encode by it.
    adapter = traits.product.contains(QStringLiteral("adapter"), Qt::CaseInsensitive);
    bath = &fake.add(traits);
}

bool BathFixture::start()
{
    TMainFrm& frm = w();
    if (!QTest::qWaitFor([&] { return frm.link().Selected() != std::nullopt; }, 5000))
        return false;
    // With both timers stopped, nothing polls or times out by itself; the test drives every tick.
    LinkTimer(frm.link(), "DataTimer")->stop();
    LinkTimer(frm.link(), "Timeout")->stop();
    return SettleWrites(frm);
}


bool SettleWrites(TMainFrm& w, int timeoutMs)
{
    return SettleWrites(w.link(), timeoutMs);
}

QList<QByteArray> BathFixture::commands()
{
    SettleWrites(w());
    return WrittenCommands(*bath, adapter);
}






void BathFixture::answerDirect(const QByteArray& text)
{
    SettleWrites(w());
    const QByteArray data = DirectReportData(text);
    w().link().HidControllerDeviceData(w().link().SelectedHidDevice(), 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                uint16_t(data.size()));
}

void BathFixture::answerAdapter(const QByteArray& payload, int lengthByte)
{
    SettleWrites(w());
    const QByteArray data = AdapterReportData(payload, lengthByte);
    w().link().HidControllerDeviceData(w().link().SelectedHidDevice(), 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                uint16_t(data.size()));
}

QList<int> BathFixture::queuedKinds()
{
    QList<int> kinds;
    for (const Request& request : w().link().PendingRequests())
        kinds << request.kind;
    return kinds;
}

