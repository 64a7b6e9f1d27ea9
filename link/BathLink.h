#pragma once

#include "core/Errors.h"
#include "core/Formats.h"
#include "core/Series.h"
#include "link/BathInfo.h"
#include "link/CircleBuf.h"
#include "link/LinkError.h"
#include "link/Request.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class HidPlatform;
class QTimer;
class TBathLock;
struct TLockTarget;
class THidDevice;
class THidDeviceController;
class TPattern;
struct TConsoleEntry;

// What one poll cycle read; a field stays empty when its answer was an error.
struct TPollReadings {
    std::array<std::optional<double>, kSeriesCount> values;
    std::optional<QString> alarm;
    std::optional<int> readiness;
};

// The link to the baths: it finds them among the HID devices, keeps one
// selected, polls it, and carries the setpoint and the console's commands. It
// shows nothing; it tells what happened through its signals, its errors as
// TLinkError values. Connect them directly: a report is handled on the GUI
// thread while the read thread waits. A listener must not open a modal box in
// a handler: polling, recording and a running program would wait until it is
// closed; it opens one once the handling has returned. A handler still
// notices a selection that a listener changed meanwhile.
class TBathLink : public QObject {
    Q_OBJECT
public:
    // platform must outlive the link. The first scan runs once the event loop runs.
    explicit TBathLink(HidPlatform& platform, QObject* parent = nullptr);
    ~TBathLink() override;

    // Baths plugged in later are noticed without the udev daemon: no rule
    // gives them access, so they may not be usable.
    [[nodiscard]] bool HotPlugWithoutUdev() const { return HotPlugWithoutUdev_; }

    // ---- Configuration ----
    // The product pattern a link starts with (a settings file may give another).
    static QString DefaultProductPattern();
    // The product pattern that makes a maker's device a bath; source names
    // where it came from, for the message about an invalid one.
    void SetProductPattern(const QString& pattern, const QString& source);
    [[nodiscard]] QString ProductPatternText() const;
    // The poll period, brought up to at least 2000 ms; a running period restarts.
    void ApplyPollTime(int32_t ms);
    int32_t PollTime() const { return PollTime_; }

    // ---- Requests (link/Protocol.cpp) ----
    void AddRequest(RequestKind kind, const QByteArray& command);
    void SendRequest(const QByteArray& command);
    void SendAdapterSetup();
    void HidControllerDeviceData(THidDevice* HidDev, uint8_t ReportID, const uint8_t* Data, uint16_t Size);
    void HidControllerDeviceDataError(THidDevice* HidDev, uint32_t Error);
    void HidControllerWriteDone(THidDevice* HidDev, bool Ok, int Error);
    void TimeoutTimer();
    // Handles one response line as the answer to the request that was at the head.
    void DispatchResponse(const Request& head, const QString& line);
    // The requests that wait for their answers, the head one sent.
    [[nodiscard]] const std::deque<Request>& PendingRequests() const { return RequestQueue; }
    // Forgets every waiting request; what the bath answers to them later finds none.
    void DropRequests() { RequestQueue.clear(); }
    // Asked in a setpointWritten handler by whoever queued the last count
    // setpoint writes: whether the write just answered was one of them (the
    // writes still queued come after it), not one that someone else queued before.
    [[nodiscard]] bool AnsweredOneOfLastWrites(size_t count) const;
    // The part of an answer received so far, its line not yet ended.
    [[nodiscard]] const QByteArray& PartialLine() const { return LineBuffer; }

    // ---- Poll cycle (link/Polling.cpp) ----
    void DataTimerTimer();

    // ---- Discovery and selection (link/Selection.cpp) ----
    // A bath that arrives while none is selected selects the first bath no
    // other program holds (link/BathLock.h).
    void HidControllerArrival(THidDevice* HidDev);
    void HidControllerRemoval(THidDevice* HidDev);
    // Selects the bath at index of Baths(), locking it for this link; one that
    // another program holds is refused with an error. The selected one again
    // re-checks its access.
    void SelectBath(int index);
    // The baths found, in the order of the "Bath" menu, as they are now; the
    // holder of each (TBathInfo::Holder) is asked of the kernel's list of locks.
    [[nodiscard]] std::vector<TBathInfo> Baths() const;
    // The selected bath; nothing while none is.
    [[nodiscard]] std::optional<TBathInfo> Selected() const;
    // Tries every bath's node again: a udev rule installed since it was found counts.
    void RecheckAccess();
    // Where the locks of baths without a node live: DefaultBathLockFolder()
    // unless set. A lock already taken stays until its bath is deselected.
    void SetLockFolder(const QString& folder) { LockFolder_ = folder; }
    const QString& LockFolder() const { return LockFolder_; }
    // Whether a bath that arrives while none is selected is selected at once
    // (on unless set off): a recorder of one given bath chooses it itself.
    void SetAutoSelect(bool on) { AutoSelect_ = on; }
    [[nodiscard]] bool IsBathDevice(THidDevice* HidDev);
    [[nodiscard]] bool IsAdapterDevice(THidDevice* HidDev) const;
    // The HID devices behind Baths() and Selected(), for the link's own layer.
    const std::list<THidDevice*>& HidDevices() const { return DeviceList; }
    THidDevice* SelectedHidDevice() const { return SelectedDevice; }

    // ---- Setpoint (link/Setpoint.cpp) ----
    // Writes the setpoint as edited (an error when it is no number), then reads it back.
    void WriteSetpoint(const QString& edited);
    void ReadSetpoint();

    // ---- Console (link/Console.cpp) ----
    // Enter in the console: a command goes into the history and to the bath;
    // the prompt timer runs in every case.
    void RunConsoleEntry(const TConsoleEntry& entry);
    void PromptTimerTimer();
    // The commands sent from the console, for Up and Down to recall.
    [[nodiscard]] Circle_buf& ConsoleHistory() { return History; }
    [[nodiscard]] const Circle_buf& ConsoleHistory() const { return History; }

signals:
    void readingTaken(TSeries series, double value);
    void setpointRead(double value);
    // The answer to a setpoint write; status 0 is success.
    void setpointWritten(int status);
    // The bath took a setpoint (status 0), from a write of kind kWriteSetpoint
    // or a console command of kind kConsole that writes it (SetpointWrittenBy).
    // Told before setpointWritten, so a listener hears of it before what the
    // write sets off.
    void setpointAccepted(double value, RequestKind kind);
    // 0 not ready, 1 ready, anything else undetermined.
    void readinessRead(int readiness);
    void alarmRead(const QString& field);
    // The bath answered that it is switched off.
    void bathOff();
    void pollCycleFinished(const TPollReadings& readings);
    void consoleReplied(const QString& reply);
    // A request went a whole time-out without its answer (it is sent again).
    void requestUnanswered();
    // A console command got no answer; whatever was waiting was dropped.
    void consoleTimedOut();
    // Something went wrong that the user is told about (an error box; a line
    // of the recorder).
    void errorRaised(const TLinkError& error);
    // For the exception box: a scan that failed, or a handler that raised.
    void exceptionRaised(const QString& message);
    void deviceDataError();
    // false: a write has hung for a whole time-out; true: writes go out again.
    void takesCommandsChanged(bool takes);
    void bathsChanged();
    // serial counts every change; selected is none when the bath went away.
    void selectionChanged(const std::optional<TBathInfo>& selected, quint64 serial);

private:
    // ---- Components (each named by its objectName as here) ----
    THidDeviceController* HidController = nullptr;
    QTimer* DataTimer = nullptr;
    // Holds back a poll tick that came before the period since the last cycle
    // began was over; runs DataTimerTimer when it is.
    QTimer* PollHoldTimer = nullptr;
    QTimer* Timeout = nullptr;
    QTimer* PromptTimer = nullptr;

    // ---- State ----
    std::deque<Request> RequestQueue;
    QByteArray LineBuffer;
    Report_buf ReportBuffer;
    QStringList ResponseFields;
    // When the last poll cycle began (MonotonicMs); none before the first.
    std::optional<qint64> LastPollStart;
    std::list<THidDevice*> DeviceList;
    THidDevice* SelectedDevice = nullptr;
    bool IsAdapter = false;
    // Counts selection changes, so a handler can tell that a listener it
    // signalled moved the selection.
    quint64 SelectionSerial = 0;
    // The console's command history.
    Circle_buf History;

    // Runs a handler of a timer or the controller; what it raises is told, not thrown into Qt.
    template <class Handler>
    void Guarded(Handler&& handler);
    void ReportPatternError();
    TBathInfo InfoOf(THidDevice* device) const;
    // The process that holds the bath while it runs (TBathInfo::Holder).
    std::optional<qint64> HolderPid(THidDevice* device) const;
    // The name the bath's lock and recording journal go by (TBathInfo::Name).
    QString BathName(THidDevice* device) const;
    void ReportNoAccess(THidDevice* device);
    // An answer's value, told as a reading of series.
    void ReportReading(const QString& text, TSeries series);
    // The files a bath is locked on: its node and the other baths' nodes that
    // carry its serial, or for a bath without a node a file of the lock folder.
    std::vector<TLockTarget> LockTargets(THidDevice* device) const;
    // The locks of a bath, taken; null when another program holds it (told
    // when tellInUse).
    std::unique_ptr<TBathLock> LockBath(THidDevice* device, bool tellInUse);
    void ReportInUse(THidDevice* device, qint64 holder);
    // Whether the selected bath may be written to now: a bath with a node only
    // once its node is locked (it could not be opened when it was selected).
    bool MayWrite();
    // Makes device the selected bath, with its locks (none when they could
    // not be made); the previous bath's go.
    void SelectLocked(THidDevice* device, std::unique_ptr<TBathLock> lock);

    int32_t PollTime_ = 2000;
    // Counts the requests sent, so that the report handler can tell that a
    // handler it ran has sent the new head already.
    quint64 SendCount_ = 0;
    TFormatSettings ValueFormat;
    std::unique_ptr<TPattern> AdapterPattern;
    std::unique_ptr<TPattern> ProductPattern;
    QString PatternSource;
    bool PatternErrorReported = false;
    QSet<QString> NoAccessReported;
    // The readings of the poll cycle under way; none outside one.
    std::optional<TPollReadings> Cycle;
    QString LockFolder_;
    bool AutoSelect_ = true;
    bool HotPlugWithoutUdev_ = false;
    // The locks of the selected bath.
    std::unique_ptr<TBathLock> SelectedLock;
    // That another holds the selected bath's node has been said.
    bool InUseTold_ = false;
};

template <class Handler>
void TBathLink::Guarded(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        emit exceptionRaised(ExceptionMessage(std::current_exception()));
    }
}
