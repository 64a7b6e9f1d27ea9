// Two recorders and a window on one computer: each records a bath of its own,
// the window's Bath menu shows the recorders' baths as taken (by which
// process), every bath has a journal of its own, and a third recorder for a
// bath that is taken is refused.

#include "RecorderProcess.h"

#include "app/MainForm.h"
#include "link/BathLink.h"
#include "link/hid/HidDevice.h"
#include "record/Record.h"
#include "sim/VirtualHidPlatform.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <csignal>

namespace {

// The menu's items, the checked one marked "*".
QStringList MenuCaptions(TMainFrm& w)
{
    QStringList captions;
    for (QAction* item : w.devPopup()->actions())
        captions << item->text() + (item->isChecked() ? QStringLiteral("*") : QString());
    return captions;
}

// Per item: enabled or not, and its hint when it has one besides its caption.
QStringList MenuStates(TMainFrm& w)
{
    QStringList states;
    for (QAction* item : w.devPopup()->actions()) {
        QString state = item->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
        if (item->toolTip() != item->text())
            state += QStringLiteral(": ") + item->toolTip();
        states << state;
    }
    return states;
}

// Opens the "Bath" menu and closes it again: it looks at the locks anew.
void OpenMenu(TMainFrm& w)
{
    w.devPopup()->popup(QPoint(0, 0));
    w.devPopup()->hide();
}

} // namespace

class TestRecorderWindow : public QObject {
    Q_OBJECT
private slots:
    void twoRecordersAndAWindowShareTheBaths();
};

void TestRecorderWindow::twoRecordersAndAWindowShareTheBaths()
{
    RecorderHome home;
    const QString outputA = home.path(QStringLiteral("a.csv"));
    const QString outputB = home.path(QStringLiteral("b.csv"));
    RecorderProcess recorderA(home);
    RecorderProcess recorderB(home);
    QVERIFY(recorderA.start({QStringLiteral("--virtual=A"), QStringLiteral("--out"), outputA}));
    QVERIFY(recorderB.start({QStringLiteral("--virtual=B"), QStringLiteral("--out"), outputB}));
    QVERIFY(WaitForJournalRows(home.journalPath(QStringLiteral("A")), 1));
    QVERIFY(WaitForJournalRows(home.journalPath(QStringLiteral("B")), 1));

    // The window sees all three baths and takes the one that is free.
    VirtualHidPlatform platform;
    for (const char* serial : {"A", "B", "C"})
        platform.addBath(VirtualBathConfig{.serial = QLatin1String(serial)});
    WindowFixture f(&platform);
    // The same user's data folder as the recorders'.
    f.journalFile = home.dataFolder() + QStringLiteral("/recording.journal");
    TMainFrm& w = f.window();
    QTRY_VERIFY(w.link().Selected());
    QCOMPARE(w.link().Selected()->SerialNumber(), QStringLiteral("C"));
    OpenMenu(w);
    QCOMPARE(MenuCaptions(w), (QStringList{"A", "B", "C*"}));
    QCOMPARE(MenuStates(w), (QStringList{QStringLiteral("disabled: In use by process %1").arg(recorderA.pid()),
                                         QStringLiteral("disabled: In use by process %1").arg(recorderB.pid()),
                                         QStringLiteral("enabled")}));
    QVERIFY(f.dialogs.shown.empty());

    // The window records too: three journals, one per bath.
    QTRY_VERIFY(w.RecordBtn->isEnabled());
    w.RecordBtn->click();
    QVERIFY(w.record().Recording);
    QVERIFY(WaitForJournalRows(home.journalPath(QStringLiteral("C")), 1));
    QCOMPARE(w.record().Journal.path(), home.journalPath(QStringLiteral("C")));
    QVERIFY(WaitForJournalRows(home.journalPath(QStringLiteral("A")), 2));
    QVERIFY(WaitForJournalRows(home.journalPath(QStringLiteral("B")), 2));
    QCOMPARE(QDir(home.dataFolder() + QStringLiteral("/journals")).entryList({QStringLiteral("*.journal")}, QDir::Files),
             (QStringList{"A.journal", "B.journal", "C.journal"}));

    // A third recorder for a bath that is taken.
    RecorderProcess third(home);
    QVERIFY(third.start({QStringLiteral("--virtual=A"), QStringLiteral("--out"), home.path(QStringLiteral("third.csv"))}));
    QVERIFY(third.finish());
    QCOMPARE(third.exitCode(), 3);
    QCOMPARE(third.out, QString());
    QCOMPARE(third.errLines(), QStringList{QStringLiteral("The bath A is in use by another Quintara (process %1)")
                                               .arg(recorderA.pid())});
    QVERIFY(!QFile::exists(home.path(QStringLiteral("third.csv"))));

    // The recorders end as a service stop ends them, each with its record.
    QVERIFY(recorderA.stop(SIGTERM));
    QVERIFY(recorderB.stop(SIGTERM));
    for (RecorderProcess* recorder : {&recorderA, &recorderB}) {
        QCOMPARE(recorder->exitCode(), 0);
        QCOMPARE(recorder->err, QString());
    }
    for (const QString& output : {outputA, outputB}) {
        const RecordSummary saved = ReadRecord(output);
        QCOMPARE(saved.error, QString());
        QCOMPARE(saved.markers, 1);
        QVERIFY(saved.rows >= 2);
        QVERIFY(saved.endsWithARow());
    }
    QVERIFY(!QFile::exists(home.journalPath(QStringLiteral("A"))));
    QVERIFY(!QFile::exists(home.journalPath(QStringLiteral("B"))));
    // The window records on, and now may take the baths the recorders left.
    QVERIFY(QFile::exists(home.journalPath(QStringLiteral("C"))));
    OpenMenu(w);
    QCOMPARE(MenuStates(w), (QStringList{"enabled", "enabled", "enabled"}));
}

QTEST_MAIN(TestRecorderWindow)
#include "tst_recorderwindow.moc"
