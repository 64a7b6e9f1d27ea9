/*
 * Runs a TBathLink against a fake HID platform and logs every signal it emits into public lists,
 * in the order they came. The constructor attaches one bath before the link exists. start() waits
 * for that bath to be selected, stops the "DataTimer" and "Timeout" timers and settles the writes,
 * so a test drives every tick itself. Each answer first waits for the writer threads to finish,
 * then hands a framed input report to HidControllerDeviceData on the caller's thread. The free
 * helpers build direct and adapter report frames, read written reports back into command texts,
 * and answer commands from a fixed table.
 */
#include "support/LinkFixture.h"

#include "link/Framing.h"
#include "link/hid/HidDevice.h"
#include "link/hid/HidDeviceController.h"
#include "support/LinkParts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// Only empty fields are filled, so the serial logged in selections is never empty for the
// fixture's own bath.
FakeHidPlatform::Traits withDefaults(FakeHidPlatform::Traits traits)
{
    if (traits.id.isEmpty())
        traits.id = QStringLiteral("bath-1");
    if (traits.serial.isEmpty())
        traits.serial = QStringLiteral("B-0001");
    return traits;
}

} // namespace

// The initialisers run in declaration order (fake, bath, adapter, link), so the bath is on the
// platform before the link is built from it. The adapter flag comes from the product text, matched
// without regard to case.
LinkFixture::LinkFixture(FakeHidPlatform::Traits traits, FakeHidPlatform::Kind kind)
    : fake(kind), bath(&fake.add(withDefaults(traits))),
      adapter(traits.product.contains(QStringLiteral("adapter"), Qt::CaseInsensitive)), link(fake)
{
    QObject::connect(&link, &TBathLink::readingTaken, [this](TSeries s, double v) { readings.append({s, v}); });
    QObject::connect(&link, &TBathLink::setpointRead, [this](double v) { setpoints.append(v); });
    QObject::connect(&link, &TBathLink::setpointWritten, [this](int status) { setpointWrites.append(status); });
    QObject::connect(&link, &TBathLink::setpointAccepted, [this](double value, RequestKind kind) {
        setpointsAccepted.append(QStringLiteral("%1 %2").arg(value).arg(kind == kConsole ? "console" : "write"));
    });
    QObject::connect(&link, &TBathLink::readinessRead, [this](int r) { readiness.append(r); });
    QObject::connect(&link, &TBathLink::alarmRead, [this](const QString& a) { alarms.append(a); });
    QObject::connect(&link, &TBathLink::bathOff, [this] { ++bathOffs; });
    QObject::connect(&link, &TBathLink::pollCycleFinished, [this](const TPollReadings& r) { cycles.append(r); });
    QObject::connect(&link, &TBathLink::consoleReplied, [this](const QString& r) { consoleReplies.append(r); });
    QObject::connect(&link, &TBathLink::consoleTimedOut, [this] { ++consoleTimeouts; });
    QObject::connect(&link, &TBathLink::errorRaised, [this](const TLinkError& error) {
        errors.append(error.Text());
        linkErrors.append(error);
        // The listener runs after the error has been appended, so it already sees the error in
        // errors and linkErrors.
        if (whileErrorShown)
            whileErrorShown(error.Text());
    });
    QObject::connect(&link, &TBathLink::exceptionRaised, [this](const QString& m) { exceptions.append(m); });
    QObject::connect(&link, &TBathLink::deviceDataError, [this] { ++deviceDataErrors; });
    QObject::connect(&link, &TBathLink::takesCommandsChanged, [this](bool takes) { takesCommands.append(takes); });
    QObject::connect(&link, &TBathLink::bathsChanged, [this] { ++bathsChanges; });
    QObject::connect(&link, &TBathLink::selectionChanged, [this](const std::optional<TBathInfo>& selected) {
        selections.append(selected ? selected->Serial : QString());
    });
}

// Five seconds to be selected; the writes that selection sent are settled before returning.
bool LinkFixture::start()
{
    if (!QTest::qWaitFor([this] { return link.Selected().has_value(); }, 5000))
        return false;
    LinkTimer(link, "DataTimer")->stop();
    LinkTimer(link, "Timeout")->stop();
    return SettleWrites(link);
}

QList<QByteArray> LinkFixture::commands()
{
    SettleWrites(link);
    return WrittenCommands(*bath, adapter);
}

// Settling first lets the request's write and its queued completion run before the answer arrives,
// as with a real bath.
void LinkFixture::answerDirect(const QByteArray& text)
{
    SettleWrites(link);
    const QByteArray data = DirectReportData(text);
    link.HidControllerDeviceData(link.SelectedHidDevice(), 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                 uint16_t(data.size()));
}

void LinkFixture::answerAdapter(const QByteArray& payload, int lengthByte)
{
    SettleWrites(link);
    // A lengthByte of -1 means the payload's own size.
    const QByteArray data = AdapterReportData(payload, lengthByte);
    link.HidControllerDeviceData(link.SelectedHidDevice(), 0, reinterpret_cast<const uint8_t*>(data.constData()),
                                 uint16_t(data.size()));
}

void LinkFixture::answer(const QByteArray& line)
{
    if (adapter)
        answerAdapter(line);
    else
        answerDirect(line);
}

// The loop ends only once PendingRequests is empty or BathAnswer knows no answer for the head
// command; in the second case the rest stay queued.
bool LinkFixture::answerOutstanding()
{
    while (!link.PendingRequests().empty()) {
        const QByteArray line = BathAnswer(link.PendingRequests().front().command);
        if (line.isEmpty())
            return false;
        answer(line);
    }
    return SettleWrites(link);
}

// errors is not cleared, so the result is true only if selecting the bath raised no error.
bool LinkFixture::answerSelection()
{
    if (!answerOutstanding())
        return false;
    bath->clearWrites();
    readings.clear();
    setpoints.clear();
    readiness.clear();
    return errors.isEmpty();
}

FakeHidPlatform::Traits BathTraits(bool adapter)
{
    FakeHidPlatform::Traits traits;
    if (adapter)
        traits.product = QStringLiteral("USB-RS adapter");
    return traits;
}

QList<int> LinkFixture::queuedKinds() const
{
    QList<int> kinds;
    for (const Request& request : link.PendingRequests())
        kinds << request.kind;
    return kinds;
}

// A missing controller counts as settled. The timeout covers all rounds together, not each round
// of the outer loop.
bool SettleWrites(TBathLink& link, int timeoutMs)
{
    const auto settled = [&link] {
        if (!LinkController(link))
            return true;
        for (THidDevice* device : LinkController(link)->ListedDevices())
            if (device->WritePending())
                return false;
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    // Another round is needed when the posted completions start new writes.
    for (;;) {
        while (!settled()) {
            if (waited.elapsed() > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // The completions the writers queued run now, as they would before
        // anything else the bath sends; whatever they (or a report handed over
        // meanwhile) set off is waited for too.
        QCoreApplication::sendPostedEvents();
        if (settled())
            return true;
    }
}

QList<QByteArray> WrittenCommands(const FakeHidPlatform::Device& device, bool adapter)
{
    QList<QByteArray> result;
    for (const QByteArray& report : device.writes()) {
        if (adapter) {
            // Written adapter reports hold the report id, a little-endian length in bytes 1 and 2,
            // two more bytes, then the payload from byte 5. For example, bytes 0x15 and 0x00 give
            // 21 payload bytes.
            const int length = uint8_t(report.at(1)) | (uint8_t(report.at(2)) << 8);
            result << report.mid(5, length);
        } else {
            // Byte 0 is the report id; the text ends at the first zero or at the end of the
            // report.
            const QByteArray payload = report.mid(1);
            const qsizetype end = payload.indexOf('\0');
            result << (end < 0 ? payload : payload.left(end));
        }
    }
    return result;
}

QByteArray BathAnswer(const QByteArray& command)
{
    // Commands must match exactly, carriage return included; any other text gets an empty answer.
    static const std::pair<const char*, const char*> answers[] = {
        {":00000000 set.val rd\r", ":00000000 0 25.00\r"},  {":00000000 isrdy rd\r", ":00000000 0 1\r"},
        {":00000000 dat.t.1 rd\r", ":00000000 0 24.50\r"},  {":00000000 dat.t.2 rd\r", ":00000000 0 20.01\r"},
        {":00000000 pid.1.pwr rd\r", ":00000000 0 40.0\r"}, {":00000000 alm.status rd\r", ":00000000 0 000000\r"}};
    for (const auto& [asked, answer] : answers)
        if (command == asked)
            return answer;
    return QByteArray();
}

void AnswerFromInsideTheWrite(FakeHidPlatform::Device& bath, std::function<QByteArray(const QByteArray&)> answer)
{
    FakeHidPlatform::Device* device = &bath;
    // The answer is pushed while the write is still running, with a leading zero byte as the
    // report id in front of the 64 data bytes.
    bath.setOnWrite([device, answer](const QByteArray& report) {
        const QByteArray payload = report.mid(1);
        const QByteArray line = answer(payload.left(payload.indexOf('\0') < 0 ? payload.size() : payload.indexOf('\0')));
        if (!line.isEmpty())
            device->pushInput(QByteArray(1, '\0') + DirectReportData(line));
    });
}

QByteArray DirectReportData(const QByteArray& text)
{
    // Text longer than 64 bytes is cut. An 18-byte line gets 46 zero bytes of padding.
    QByteArray data = text.left(64);
    data.append(QByteArray(64 - data.size(), '\0'));
    return data;
}

QByteArray AdapterReportData(const QByteArray& payload, int lengthByte)
{
    QByteArray data(4, '\0');
    // An explicit lengthByte can disagree with the payload, to test how the link handles a wrong
    // length.
    data[0] = char(lengthByte >= 0 ? lengthByte : payload.size());
    // At most 60 payload bytes fit after the 4 header bytes in a 64-byte report.
    data.append(payload.left(60));
    data.append(QByteArray(64 - data.size(), '\0'));
    return data;
}

void DispatchLine(TBathLink& link, RequestKind kind, const QString& line)
{
    // The request carries no command text; only its kind reaches DispatchResponse.
    link.DispatchResponse(Request{kind, QByteArray()}, line);
}
