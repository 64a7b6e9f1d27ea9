/*
 * Creates the Qt application object and runs the program. An exception thrown while an event is
 * handled is shown in a critical box, and the event loop goes on. RunQuintara builds the HID
 * platform, the real dialogs and the window's seams, shows the window, then runs the event loop
 * until it ends. An exception during that setup shows a box and ends the run.
 */
#include "app/Application.h"

#include "app/Dialogs.h"
#include "core/Errors.h"
#include "core/SettingsLocation.h"
#include "app/MainForm.h"

#include <QMessageBox>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // No application display name: Qt on X11 would append " — Quintara" to
    // every window title, and the titles must read as the program sets them.
    setApplicationName(QStringLiteral("Quintara"));
    setOrganizationName(QStringLiteral("Orvelle"));
    setApplicationVersion(QStringLiteral(QUINTARA_VERSION));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The box's parent is the active window, or none when no window is active.
        QMessageBox::critical(activeWindow(), applicationName(),
                              ExceptionMessage(std::current_exception()), QMessageBox::Ok);
    }
    // Reached only after a caught exception, so the event counts as not handled.
    return false;
}

int RunQuintara(int argc, char** argv, const std::function<std::shared_ptr<HidPlatform>()>& makePlatform,
                const std::function<void(TMainFrm&)>& addToWindow)
{
    // Made outside the try, so the catch can still name the application in its box.
    TApplication app(argc, argv);
    try {
        const std::shared_ptr<HidPlatform> platform = makePlatform();
        QtDialogs dialogs;
        TMainFrmSeams seams;
        seams.Platform = platform.get();
        seams.Dlg = &dialogs;
        seams.IniFileName = DefaultIniFileName();
        // Declared after platform, so the window is destroyed first while the raw pointer in its
        // seams is still valid.
        TMainFrm window(seams);
        if (addToWindow)
            addToWindow(window);
        window.show();
        app.exec();
    } catch (...) {
        QMessageBox::critical(nullptr, app.applicationName(), ExceptionMessage(std::current_exception()),
                              QMessageBox::Ok);
    }
    // Zero even when setup failed with an exception.
    return 0;
}
