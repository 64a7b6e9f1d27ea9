/*
 * Turns USB output reports into command lines for the bath's responder and wraps its answers back
 * into input reports. receive strips the report id and, for an adapter, the adapter header,
 * passing bytes on only after the adapter's set-up report. takeCommandBytes gathers them into
 * command_ until a line ends, asks the responder, and hands the answer to frameReply. The switches
 * stored by setFaults shape both steps: an answer dropped, its terminator left off, or the reply
 * cut in two.
 */
#include "sim/VirtualBath.h"

#include <algorithm>

namespace {

// Adapter reports: bytes 1-2 the payload length, bytes 3-4 zero, payload from byte 5.
constexpr int kAdapterPayloadOffset = 5;
// Adapter input reports: data byte 0 the length, 1-3 zero, payload from data byte 4.
constexpr int kAdapterInputHeader = 4;
// Room for an answer in one adapter input report: 64 data bytes less the 4-byte header.
constexpr int kAdapterInputMaxPayload = 60;
// Data bytes after the report id: 65 - 1 = 64.
constexpr int kDataBytes = VirtualBath::kReportLength - 1;
const QByteArray kAdapterSetup = QByteArray::fromHex("62778025");

} // namespace

VirtualBath::VirtualBath(VirtualBathConfig config, uint32_t seed)
    : config_(std::move(config)), model_(20.0, 25.0, seed), responder_(model_)
{
}

QString VirtualBath::product() const
{
    if (!config_.product.isEmpty())
        return config_.product;
    return config_.adapter ? QStringLiteral("USB-RS adapter") : QStringLiteral("Kelmora thermostat");
}

void VirtualBath::setFaults(const VirtualBathFaults& faults, std::optional<double> now)
{
    faults_ = faults;
    // noReply, partialLine and splitReply are read from faults_ here; the other switches go to the
    // responder and the model, and now lets the model run on to the moment of the change first.
    responder_.setForcedStatus(faults.forcedStatus);
    responder_.setOff(faults.off);
    responder_.setAlarmCause(faults.alarmCause);
    model_.setDrift(faults.heaterDrift, now);
}

std::vector<QByteArray> VirtualBath::receive(const QByteArray& report, double now)
{
    std::vector<QByteArray> replies;
    // A report shorter than two bytes has no data after its report id.
    if (report.size() < 2)
        return replies;
    if (!config_.adapter) {
        takeCommandBytes(report.constData() + 1, int(report.size() - 1), now, replies);
        return replies;
    }
    // The set-up report has a zero length in bytes 1-2 and is used up whole: it gives no command
    // and no reply.
    if (report.size() >= 7 && report.mid(3, 4) == kAdapterSetup && report[1] == 0 && report[2] == 0) {
        setUp_ = true;
        if (listener_)
            listener_(Heard::SetUp, QByteArray());
        return replies;
    }
    // An adapter that was not set up passes nothing on.
    if (!setUp_ || report.size() < kAdapterPayloadOffset)
        return replies;
    // Little-endian length, cut to what the report holds: length 300 in a 65-byte report gives
    // min(300, 60) = 60 bytes.
    const int length = uint8_t(report[1]) | (uint8_t(report[2]) << 8);
    const int count = std::min(length, int(report.size()) - kAdapterPayloadOffset);
    takeCommandBytes(report.constData() + kAdapterPayloadOffset, count, now, replies);
    return replies;
}

void VirtualBath::takeCommandBytes(const char* bytes, int count, double now, std::vector<QByteArray>& replies)
{
    // command_ lives on between calls, so a line may span several reports and only its terminator
    // brings an answer.
    for (int i = 0; i < count; ++i) {
        const char byte = bytes[i];
        if (byte == '\r' || byte == '\n') {
            // CR LF ends two lines; the second is empty, so the listener is not told of it, though
            // the responder is still asked.
            if (listener_ && !command_.isEmpty())
                listener_(Heard::Command, command_);
            const std::optional<QByteArray> answer = responder_.answer(command_, now);
            command_.clear();
            if (!answer || faults_.noReply)
                continue;
            frameReply(faults_.partialLine ? *answer : *answer + '\r', replies);
        } else if (byte != 0 && command_.size() < kMaxCommandLength) {
            // Zero bytes fill the rest of a report; an endless line is cut.
            command_ += byte;
        }
    }
}

void VirtualBath::frameReply(const QByteArray& bytes, std::vector<QByteArray>& replies) const
{
    // Without the adapter a 130-byte answer becomes pieces of 64, 64 and 2 bytes; through the
    // adapter each piece holds at most 60.
    const int capacity = config_.adapter ? kAdapterInputMaxPayload : kDataBytes;
    std::vector<QByteArray> pieces;
    // Cut in two halves instead: 9 bytes give pieces of 4 and 5.
    if (faults_.splitReply && bytes.size() > 1) {
        pieces.push_back(bytes.left(bytes.size() / 2));
        pieces.push_back(bytes.mid(bytes.size() / 2));
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += capacity)
            pieces.push_back(bytes.mid(at, capacity));
    }
    for (const QByteArray& piece : pieces) {
        QByteArray report(kReportLength, '\0');
        if (config_.adapter) {
            // Index 1 is data byte 0, the payload length; the payload starts after the 4-byte
            // header at index 5.
            report[1] = char(piece.size());
            report.replace(1 + kAdapterInputHeader, piece.size(), piece);
        } else {
            // The payload follows the report id directly, and the rest of the 65 bytes stays zero.
            report.replace(1, piece.size(), piece);
        }
        replies.push_back(report);
    }
}
