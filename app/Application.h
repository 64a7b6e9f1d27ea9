#pragma once

#include <QApplication>

#include <functional>
#include <memory>

class HidPlatform;
class TMainFrm;

// The application object: an exception that escapes an event handler is shown
// in a message box with its message, and the program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program: starts the main window on the given HID platform and runs the
// message loop until the window has closed. Returns the process exit code.
// addToWindow, if given, adds to the window before it shows (the demo's menu).
// The platform is held through a shared_ptr: its deleter is made by the entry
// point that chose it, so the window's side never needs its type.
int RunQuintara(int argc, char** argv, const std::function<std::shared_ptr<HidPlatform>()>& makePlatform,
                const std::function<void(TMainFrm&)>& addToWindow = {});
