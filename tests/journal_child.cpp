// A test tool, not a test: the program's window recording from a virtual bath
// as fast as the bath answers, until it is killed. tst_journalrecovery starts
// it, kills it with SIGKILL and restores what its journal kept.
//
//     journal_child <folder>
//
// The settings file goes into <folder>, the bath's recording journal into
// <folder>/journals, its lock into the test's lock folder. On stdout:
// "recording" once recording runs, then after every poll cycle one line
// "<index><TAB><text>" for each table line that is new or changed since the
// cycle before. It gives up by itself after a minute.

#include "core/Clock.h"
#include "app/MainForm.h"
#include "link/BathLink.h"
#include "record/Record.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LinkParts.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr qint64 kGiveUpMs = 60 * 1000;

// Runs the event loop until done() holds; false when the time is up.
template <class Done>
bool waitFor(Done done, const QElapsedTimer& running)
{
    while (!done()) {
        if (running.hasExpired(kGiveUpMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void print(const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: journal_child <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer running;
    running.start();

    // Two seconds of record time per cycle, however fast the cycles run.
    QDateTime now(QDate(2026, 12, 10), QTime(17, 13, 6));
    SetClockForTesting([&now] { return now; });

    VirtualHidPlatform platform;
    platform.addBath(VirtualBathConfig{.serial = QStringLiteral("VB-KILL"), .replyDelayMs = 0});
    ScriptedDialogs dialogs; // any box is answered No
    TMainFrmSeams seams{&platform, &dialogs, folder.filePath(QStringLiteral("Quintara.ini")),
                        folder.filePath(QStringLiteral("recording.journal")),
                        folder.filePath(QStringLiteral("last-program.qtprog"))};
    TMainFrm w(seams);
    w.show();

    if (!waitFor([&] { return w.link().Selected() && w.link().PendingRequests().empty(); }, running))
        return 3;
    LinkTimer(w.link(), "DataTimer")->start(3600 * 1000); // the cycles come from here
    Form::RecordBtn(w)->click();
    if (!w.record().IsRecording())
        return 4;
    print("recording\n");

    qsizetype printedCount = 0;
    QByteArray lastPrinted;
    for (;;) {
        if (!waitFor([&] { return w.link().PendingRequests().empty(); }, running))
            return 5;
        QByteArray out;
        for (qsizetype i = std::max<qsizetype>(printedCount - 1, 0); i < w.record().Lines().count(); ++i) {
            const QByteArray line = w.record().Lines().lineUtf8(i);
            if (i == printedCount - 1 && line == lastPrinted)
                continue;
            out += QByteArray::number(i) + '\t' + line + '\n';
        }
        printedCount = w.record().Lines().count();
        lastPrinted = w.record().Lines().lineUtf8(printedCount - 1);
        print(out);
        now = now.addSecs(2);
        w.link().DataTimerTimer();
    }
}
