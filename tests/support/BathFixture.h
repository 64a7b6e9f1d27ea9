#pragma once

#include "support/FakeHidPlatform.h"
#include "support/WindowFixture.h"

#include <QByteArray>
#include <QList>

#include <functional>

// A main window with one scripted bath attached before start. start() runs the
// event loop until the bath is selected and then stops the poll and time-out
// timers, so a test drives every tick itself.
struct BathFixture {
    explicit BathFixture(FakeHidPlatform::Traits traits = {}, const QString& iniText = QString());

    // False when the bath was not selected in time.
    [[nodiscard]] bool start();
    TMainFrm& w() { return window.window(); }

    // The command texts written since the last clear, one per report (adapter
    // framing: the payload its length bytes give; direct: up to the first 0),
    // once the writes handed to the baths' writer threads are out.
    QList<QByteArray> commands();
    // Delivers one input report to the window as the read thread would (on the
    // GUI thread, directly), once the request it answers has been written:
    // text is the report's data after the report id.
    void answerDirect(const QByteArray& text);
    void answerAdapter(const QByteArray& payload, int lengthByte = -1);
    // The queued request kinds, head first.
    QList<int> queuedKinds();

    FakeHidPlatform fake;
    FakeHidPlatform::Device* bath = nullptr;
    WindowFixture window;
    bool adapter = false;
};

// The command texts written to a device, one per report (adapter framing: the
// payload its length bytes give; direct: up to the first 0).
QList<QByteArray> WrittenCommands(const FakeHidPlatform::Device& device, bool adapter = false);

// Waits until no listed device of the window has a write out (writes go out on
// each device's writer thread), then runs what the writers queued for the GUI
// thread; false on time-out.
bool SettleWrites(TMainFrm& w, int timeoutMs = 5000);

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
