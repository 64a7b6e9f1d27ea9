// Renders the main window with a recorded day in it to PNG files, for a look
// at the plot, its axes and the table without a bath:
//   plot_snapshot <folder>   (writes plot.png, plot-whole.png, table.png)

#include "core/Clock.h"
#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "link/BathLink.h"
#include "link/hid/DormantHidPlatform.h"
#include "tests/support/WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    QDateTime now(QDate(2024, 1, 30), QTime(9, 0));
    SetClockForTesting([&] { return now; });
    QTemporaryDir dir;
    DormantHidPlatform platform;
    QtDialogs dialogs;
    TMainFrmSeams seams{&platform, &dialogs, dir.filePath(QStringLiteral("Quintara.ini")),
                        dir.filePath(QStringLiteral("recording.journal")),
                        dir.filePath(QStringLiteral("last-program.qtprog"))};
    TMainFrm frm(seams);
    frm.show();
    Form::RecordBtn(frm)->setEnabled(true);
    Form::RecordBtn(frm)->click();
    // Three days at one cycle a minute: past the month's end.
    for (int i = 0; i < 3 * 1440; ++i) {
        now = now.addSecs(60);
        const double t = i / 1440.0;
        emit frm.link().readingTaken(TSeries::Internal, std::round((30 + 10 * std::sin(t * 6.283)) * 1000) / 1000);
        emit frm.link().readingTaken(TSeries::External, std::round((24 + 2 * std::cos(t * 3.1)) * 1000) / 1000);
        emit frm.link().readingTaken(TSeries::Power, std::round((50 + 40 * std::sin(t * 20)) * 1000) / 1000);
    }
    Form::TrackBar(frm)->setValue(1);
    frm.chart()->replot();
    QApplication::processEvents();
    frm.grab().save(out.filePath(QStringLiteral("plot.png")));
    Form::cbXAuto(frm)->click();
    Form::cbYAuto(frm)->click();
    frm.chart()->replot();
    QApplication::processEvents();
    frm.grab().save(out.filePath(QStringLiteral("plot-whole.png")));
    Form::Tabs(frm)->setCurrentWidget(Form::ValTab(frm));
    QApplication::processEvents();
    frm.grab().save(out.filePath(QStringLiteral("table.png")));
    SetClockForTesting({});
    return 0;
}
