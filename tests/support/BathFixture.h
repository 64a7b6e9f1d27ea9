#pragma once

#include "support/FakeHidPlatform.h"
#include "support/LinkFixture.h"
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

// Waits until no listed device of the window has a write out, then runs what
// the writers queued for the GUI thread; false on time-out.
bool SettleWrites(TMainFrm& w, int timeoutMs = 5000);
