// A test tool, not a test: the program's window on the real Linux backend, for
// the scenario of tst_kernel_hid that runs it as a user without root.
//
//     kernel_window_child <folder>
//
// The settings file and the recording journal go into <folder>. On stdout, one
// line for every change of what the window shows:
//     panel <status panel 0>      setpoint <edSet>
//     <kind of box> <its text>    (error, information, question, …)
// It ends when its standard input closes, or by itself after two minutes.

#include "app/MainForm.h"
#include "link/hid/LinuxHidPlatform.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kGiveUpMs = 120 * 1000;
constexpr int kLookMs = 20;

void Say(const char* what, const QString& text)
{
    std::printf("%s %s\n", what, text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kernel_window_child <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    LinuxHidPlatform platform;
    ScriptedDialogs dialogs; // every box is logged; questions are answered No
    TMainFrmSeams seams{&platform, &dialogs, folder.filePath(QStringLiteral("Quintara.ini")),
                        folder.filePath(QStringLiteral("recording.journal")),
                        folder.filePath(QStringLiteral("last-program.qtprog"))};
    TMainFrm w(seams);
    w.show();

    QString panel;
    QString setpoint;
    size_t boxes = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (Form::StatusBar(w)->panelText(0) != panel)
            Say("panel", panel = Form::StatusBar(w)->panelText(0));
        if (Form::edSet(w)->text() != setpoint)
            Say("setpoint", setpoint = Form::edSet(w)->text());
        for (; boxes < dialogs.shown.size(); ++boxes)
            Say(dialogs.shown[boxes].kind.toUtf8().constData(), dialogs.shown[boxes].text);
    });
    look.start(kLookMs);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    QTimer::singleShot(kGiveUpMs, &app, &QApplication::quit);
    app.exec();
    return 0;
}
