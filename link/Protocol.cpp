// The request queue, the framing of commands into output reports, the assembly
// of response lines from input reports, and the dispatch of each line.

#include "link/BathLink.h"
#include "link/Framing.h"
#include "link/Setpoint.h"
#include "link/hid/HidDevice.h"

#include <QTimer>

#include <algorithm>

void TBathLink::AddRequest(RequestKind kind, const QByteArray& command)
{
    if (!SelectedDevice)
        return;
    RequestQueue.push_back(Request{kind, command});
    if (RequestQueue.size() == 1)
        SendRequest(RequestQueue.front().command);
}

bool TBathLink::AnsweredOneOfLastWrites(size_t count) const
{
    // The writes still queued come after the one answered; while the last
    // count writes are all among them, the answer was to an earlier one.
    const auto queued = std::count_if(RequestQueue.begin(), RequestQueue.end(),
                                      [](const Request& request) { return request.kind == kWriteSetpoint; });
    return size_t(queued) < count;
}

void TBathLink::SendRequest(const QByteArray& command)
{
    if (!SelectedDevice || command.isEmpty())
        return;
    ++SendCount_;
    // Held back while another holds the bath's node; the time-out below tries again.
    const quint64 selection = SelectionSerial;
    const bool mayWrite = MayWrite();
    // A listener of the reason why not may have changed the selection.
    if (SelectionSerial != selection || !SelectedDevice)
        return;
    const uint32_t length = SelectedDevice->Caps().OutputReportByteLength;
    ReportBuffer.resize(length);
    const uint32_t pieces = mayWrite ? Framing::PieceCount(command.size(), ReportBuffer.size, IsAdapter) : 0;
    for (uint32_t piece = 0; piece < pieces; ++piece) {
        // Cleared before every report, so a short last piece carries no bytes of
        // the piece before it.
        Framing::BuildReport(ReportBuffer.data.get(), ReportBuffer.size, command, piece, IsAdapter);
        uint32_t written = 0;
        SelectedDevice->WriteFile(ReportBuffer.data.get(), ReportBuffer.size, written);
    }
    // A running time-out keeps its rhythm; a lost write is covered by the resend.
    if (!Timeout->isActive())
        Timeout->start();
}

void TBathLink::SendAdapterSetup()
{
    const quint64 selection = SelectionSerial;
    if (!SelectedDevice || !MayWrite() || SelectionSerial != selection || !SelectedDevice)
        return;
    ReportBuffer.resize(SelectedDevice->Caps().OutputReportByteLength);
    if (ReportBuffer.size == 0)
        return;
    Framing::BuildAdapterSetup(ReportBuffer.data.get(), ReportBuffer.size);
    uint32_t written = 0;
    SelectedDevice->WriteFile(ReportBuffer.data.get(), ReportBuffer.size, written);
}

void TBathLink::TimeoutTimer()
{
    Timeout->stop();
    if (!RequestQueue.empty())
        emit requestUnanswered();
    if (SelectedDevice && SelectedDevice->WritePending()) {
        // A write not back after a whole time-out: the bath takes no reports,
        // and its write waits for the USB time-out. A resend queued behind it
        // would only pile up; the next time-out tries again.
        emit takesCommandsChanged(false);
        if (!RequestQueue.empty())
            Timeout->start();
        return;
    }
    if (!RequestQueue.empty())
        SendRequest(RequestQueue.front().command);
}

void TBathLink::HidControllerWriteDone(THidDevice* HidDev, bool Ok, int)
{
    if (HidDev == SelectedDevice && Ok)
        emit takesCommandsChanged(true);
}

void TBathLink::HidControllerDeviceDataError(THidDevice*, uint32_t)
{
    emit deviceDataError();
}

void TBathLink::HidControllerDeviceData(THidDevice*, uint8_t, const uint8_t* Data, uint16_t Size)
{
    Timeout->stop();
    if (!SelectedDevice || RequestQueue.empty())
        return;

    // A handler below may change the selection (a box a listener opened at
    // once would let the user do so). The rest of this report then belongs to
    // nobody.
    const quint64 selection = SelectionSerial;
    const bool adapter = IsAdapter;
    const Framing::ScanRange range = Framing::InputScanRange(Data, Size, adapter);
    bool lineCompleted = false;
    // A handler below may queue a request into the emptied queue, which sends
    // it at once; the head is then out already and must not go out twice.
    quint64 sendsAtLastAnswer = SendCount_;

    for (uint32_t i = range.begin; i < range.begin + range.count; ++i) {
        const uint8_t byte = Data[i];
        if (byte >= Framing::kLineEndBelow) {
            if (LineBuffer.size() < Framing::kMaxLineLength)
                LineBuffer.append(char(byte));
            continue;
        }
        if (RequestQueue.empty()) {
            // A further line end with nothing outstanding: the line is discarded.
            LineBuffer.clear();
            if (!adapter)
                break;
            continue;
        }
        lineCompleted = true;
        const Request head = RequestQueue.front();
        RequestQueue.pop_front();
        sendsAtLastAnswer = SendCount_;
        const QString line = QString::fromLocal8Bit(LineBuffer);
        LineBuffer.clear();
        DispatchResponse(head, line);
        if (!adapter || SelectionSerial != selection)
            break;
    }

    if (SelectionSerial != selection)
        return;
    if (lineCompleted && RequestQueue.empty() && Cycle) {
        const TPollReadings readings = *Cycle;
        Cycle.reset();
        emit pollCycleFinished(readings);
        if (SelectionSerial != selection)
            return;
    }
    if (lineCompleted) {
        if (!RequestQueue.empty() && SendCount_ == sendsAtLastAnswer)
            SendRequest(RequestQueue.front().command);
    } else if (!RequestQueue.empty()) {
        // A report that completes no line stopped the time-out; arm it again so
        // an unfinished answer cannot stall polling for good.
        if (!Timeout->isActive())
            Timeout->start();
    }
}

void TBathLink::DispatchResponse(const Request& head, const QString& line)
{
    ResponseFields = Framing::SplitResponse(line);
    if (ResponseFields.size() < 2) {
        emit errorRaised(TLinkError::Of(TLinkErrorKind::MalformedAnswer, head.kind));
        return;
    }
    int status = -1;
    const bool statusRead = Framing::TryParseStatusCode(ResponseFields.at(1), status);
    const auto accepted = [&] {
        if (statusRead && status == 0)
            if (const std::optional<double> value = SetpointWrittenBy(head.command, ValueFormat))
                emit setpointAccepted(*value, head.kind);
    };
    if (head.kind == kConsole) {
        PromptTimer->stop();
        emit consoleReplied(line);
        accepted();
        return;
    }
    if (!statusRead) {
        emit errorRaised(TLinkError::Of(TLinkErrorKind::MalformedAnswer, head.kind));
        return;
    }
    if (head.kind == kWriteSetpoint) {
        accepted();
        emit setpointWritten(status);
    }
    if (status == 0) {
        if (head.kind == kWriteSetpoint)
            return;
        if (ResponseFields.size() < 3) {
            // A success without the value that was asked for.
            emit errorRaised(TLinkError::Of(TLinkErrorKind::MalformedAnswer, head.kind));
            return;
        }
        const QString value = ResponseFields.at(2);
        switch (head.kind) {
        case kReadInternal:
            ReportReading(value, TSeries::Internal);
            break;
        case kReadExternal:
            ReportReading(value, TSeries::External);
            break;
        case kReadPower:
            ReportReading(value, TSeries::Power);
            break;
        case kReadSetpoint:
            emit setpointRead(ParseNumber(value, ValueFormat));
            break;
        case kReadReadiness:
            if (Cycle)
                Cycle->readiness = Framing::ParseReadiness(value);
            emit readinessRead(Framing::ParseReadiness(value));
            break;
        case kReadAlarm:
            if (Cycle)
                Cycle->alarm = value;
            emit alarmRead(value);
            break;
        case kWriteSetpoint:
        case kConsole:
            break;
        }
        return;
    }
    if (status == 6) {
        emit bathOff();
        return;
    }
    if (status == 3 && head.kind == kReadReadiness) {
        if (Cycle)
            Cycle->readiness = 2;
        emit readinessRead(2);
        return;
    }
    emit errorRaised(TLinkError::Refused(head.kind, status));
}
