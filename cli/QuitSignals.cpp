/*
 * Turns SIGINT, SIGTERM and SIGHUP into quitRequested on the Qt thread: the handler writes the
 * signal number as one byte into a socket pair, and a notifier reads it back on the event loop.
 */
#include "cli/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnQuitSignal(int number)
{
    // SIGTERM (15) goes as byte 15 and comes back as quitRequested(15).
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do when the pipe is full: a quit is under way already.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[0], &byte, 1);
}

} // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking, so a full pair makes the handler's write fail rather than hang. On failure no
    // handler is installed and quitRequested is never emitted.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0)
        return;
    Notifier_ = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, this);
    connect(Notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(gPipe[1], &byte, 1) == 1)
            emit quitRequested(int(byte));
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kQuitSignals)
        ::sigaction(number, &action, nullptr);
}

TQuitSignals::~TQuitSignals()
{
    // Handlers go back to the default before the sockets close, so no handler writes into a closed
    // descriptor.
    for (const int number : kQuitSignals)
        std::signal(number, SIG_DFL);
    delete Notifier_;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}
