#pragma once

#include "link/BathLink.h"
#include "support/FakeHidPlatform.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

// A bath link on a scripted platform with one bath attached before start, and
// a log of everything the link told through its signals. start() runs the
// event loop until the bath is selected and then stops the poll and time-out
// timers, so a test drives every tick itself. No window, no widgets.
struct LinkFixture {
    explicit LinkFixture(FakeHidPlatform::Traits traits = {},
                         FakeHidPlatform::Kind kind = FakeHidPlatform::Scripted);

    // False when the bath was not selected in time.
    [[nodiscard]] bool start();

    // The command texts written since the last clear, one per report, once the
    // writes handed to the writer threads are out.
    QList<QByteArray> commands();
    // Delivers one input report to the link as the read thread would (on this
    // thread, directly), once the request it answers has been written: text is
    // the report's data after the report id.
    void answerDirect(const QByteArray& text);
    void answerAdapter(const QByteArray& payload, int lengthByte = -1);
    // The queued request kinds, head first.
    QList<int> queuedKinds() const;
    // One line from the bath in its own framing.
    void answer(const QByteArray& line);
    // Answers every outstanding request as the bath of BathAnswer does; false
    // when one had no answer to give.
    [[nodiscard]] bool answerOutstanding();
    // Answers what selecting the bath asked and forgets it, so that nothing is
    // outstanding, the bath has been written nothing yet and nothing was told.
    [[nodiscard]] bool answerSelection();

    FakeHidPlatform fake;
    FakeHidPlatform::Device* bath = nullptr;
    bool adapter = false;
    TBathLink link;

    // ---- What the link told, in order ----
    QList<std::pair<TSeries, double>> readings;
    QList<double> setpoints;
    QList<int> setpointWrites;
    // "<value> write" or "<value> console" for each setpoint the bath took.
    QStringList setpointsAccepted;
    QList<int> readiness;
    QStringList alarms;
    int bathOffs = 0;
    QList<TPollReadings> cycles;
    QStringList consoleReplies;
    int consoleTimeouts = 0;
    QStringList errors;
    // The errors as the link told them, in the same order.
    QList<TLinkError> linkErrors;
    QStringList exceptions;
    int deviceDataErrors = 0;
    QList<bool> takesCommands;
    int bathsChanges = 0;
    // The serial number of each newly selected bath; empty for none.
    QStringList selections;
    // Runs inside each errorRaised, as a listener that changes the selection would.
    std::function<void(const QString& text)> whileErrorShown;
};

// A bath reached directly, or one behind the maker's adapter.
FakeHidPlatform::Traits BathTraits(bool adapter);

// The command texts written to a device, one per report (adapter framing: the
// payload its length bytes give; direct: up to the first 0).
QList<QByteArray> WrittenCommands(const FakeHidPlatform::Device& device, bool adapter = false);

// Waits until no listed device of the link has a write out (writes go out on
// each device's writer thread), then runs what the writers queued for the GUI
// thread; false on time-out.
bool SettleWrites(TBathLink& link, int timeoutMs = 5000);

// The answer line of a bath holding setpoint 25.00, internal 24.50 and external
// 20.01 °C, heater power 40.0 %, ready and without alarm, to one command
// (":00000000 set.val rd\r" ...); empty for a command it does not know.
QByteArray BathAnswer(const QByteArray& command);
// Makes a fake bath reached directly answer each command from inside its write,
// as a bath that answers within a millisecond: the answer reaches only the
// nodes open at that moment. answer gives the line (empty: no answer).
void AnswerFromInsideTheWrite(FakeHidPlatform::Device& bath,
                              std::function<QByteArray(const QByteArray& command)> answer = BathAnswer);

// Hands the link one response line as the answer to a request of kind, as
// its report handler does once the line is complete.
void DispatchLine(TBathLink& link, RequestKind kind, const QString& line);

// The data of a direct input report: text, zero padding to 64 bytes.
QByteArray DirectReportData(const QByteArray& text);
// The data of an adapter input report: length byte, 3 header bytes, payload, padding.
QByteArray AdapterReportData(const QByteArray& payload, int lengthByte = -1);
