// Two recorders and a window on one computer: each records a bath of its own,
// the window's Bath menu shows the recorders' baths as taken (by which
// process), the window journals its own bath while the recorders' files are
// their own journals, a third recorder for a bath that is taken is refused,
// and the window opens a recorder's file while it is appended to without
// disturbing the recorder, and does not save over it.

#include "RecorderProcess.h"

#include "app/MainForm.h"
#include "link/BathLink.h"
#include "link/hid/HidDevice.h"
#include "record/Record.h"
#include "record/RecordPoints.h"
#include "sim/VirtualHidPlatform.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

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
    QVERIFY(WaitForRecordRows(outputA, 1));
    QVERIFY(WaitForRecordRows(outputB, 1));

    // The window sees all three baths and takes the one that is free.
    VirtualHidPlatform platform;
    for (const char* serial : {"A", "B", "C"})
        platform.addBath(VirtualBathConfig{.serial = QLatin1String(serial)});
    WindowFixture f(&platform);
    // The same user's data folder as the recorders'.
    f.journalFile = home.dataFolder() + QStringLiteral("/recording.journal");
    TMainFrm& w = f.window();
    QTRY_VERIFY(w.link().Selected());
    QCOMPARE(w.link().Selected()->Serial, QStringLiteral("C"));
    OpenMenu(w);
    QCOMPARE(MenuCaptions(w), (QStringList{"A", "B", "C*"}));
    QCOMPARE(MenuStates(w), (QStringList{QStringLiteral("disabled: In use by process %1").arg(recorderA.pid()),
                                         QStringLiteral("disabled: In use by process %1").arg(recorderB.pid()),
                                         QStringLiteral("enabled")}));
    QVERIFY(f.dialogs.shownNow().empty());

    // The window records too, into the journal of its bath; the recorders'
    // records are their files, with no journal beside them.
    QTRY_VERIFY(Form::RecordBtn(w)->isEnabled());
    Form::RecordBtn(w)->click();
    QVERIFY(w.record().IsRecording());
    QTRY_VERIFY_WITH_TIMEOUT(RowCount(JournalLines(home.journalPath(QStringLiteral("C")))) >= 1, kRecorderWaitMs);
    QCOMPARE(w.record().Journal().path(), home.journalPath(QStringLiteral("C")));
    QVERIFY(WaitForRecordRows(outputA, 2));
    QVERIFY(WaitForRecordRows(outputB, 2));
    QCOMPARE(QDir(home.dataFolder() + QStringLiteral("/journals")).entryList({QStringLiteral("*.journal")}, QDir::Files),
             QStringList{"C.journal"});

    // A third recorder for a bath that is taken.
    RecorderProcess third(home);
    QVERIFY(third.start({QStringLiteral("--virtual=A"), QStringLiteral("--out"), home.path(QStringLiteral("third.csv"))}));
    QVERIFY(third.finish());
    QCOMPARE(third.exitCode(), 3);
    QCOMPARE(third.out, QString());
    QCOMPARE(third.errLines(), QStringList{QStringLiteral("The bath A is in use by another Quintara (process %1)")
                                               .arg(recorderA.pid())});
    QVERIFY(!QFile::exists(home.path(QStringLiteral("third.csv"))));

    // A second window opens recorder A's file while A appends to it and
    // follows it: the rows A appends arrive; it only reads, and A goes on in
    // the same file.
    {
        WindowFixture reader(&platform);
        reader.journalFile = home.dataFolder() + QStringLiteral("/reader.journal");
        TMainFrm& r = reader.window();
        const int rowsBefore = ReadRecord(outputA).rows;
        const QByteArray bytesBefore = FileBytes(outputA);
        reader.dialogs.fileAnswers = {outputA};
        reader.dialogs.yesNoAnswers = {true};
        Form::OpenGraphBtn(r)->click();
        QVERIFY2(reader.dialogs.unexpectedCalls.isEmpty(), qPrintable(reader.dialogs.unexpectedCalls.join(u'\n')));
        QCOMPARE(reader.dialogs.texts(QStringLiteral("error")), QStringList());
        const QStringList offered = reader.dialogs.texts(QStringLiteral("question"));
        QCOMPARE(offered.size(), 1);
        QVERIFY2(offered.first().contains(QStringLiteral("quintara-record (process %1)").arg(recorderA.pid())) &&
                     offered.first().endsWith(QLatin1String("Follow this recording?")),
                 qPrintable(offered.first()));
        QVERIFY(r.record().Points().Count(TSeries::Internal) >= rowsBefore);
        QVERIFY(!r.record().IsModified());
        QVERIFY(WaitForRecordRows(outputA, rowsBefore + 2));
        QVERIFY(FileBytes(outputA).startsWith(bytesBefore));
        QTRY_VERIFY_WITH_TIMEOUT(r.record().Points().Count(TSeries::Internal) >= rowsBefore + 2, kRecorderWaitMs);
        QVERIFY(!r.record().IsModified());

        // While it follows, its Save never goes into the followed file.
        reader.dialogs.fileAnswers = {outputA};
        Form::SaveGraphBtn(r)->click();
        QCOMPARE(reader.dialogs.texts(QStringLiteral("exception")).size(), 1);
        QVERIFY(reader.dialogs.texts(QStringLiteral("exception")).first().contains(
            QLatin1String("is the recording being followed")));
        QTest::mouseClick(Form::StopFollowBtn(r), Qt::LeftButton);

        // Once it follows no longer, its Save over the file the recorder holds
        // is refused, naming the recorder; saved under another name, the
        // record is saved.
        const QByteArray recording = FileBytes(outputA);
        reader.dialogs.fileAnswers = {outputA};
        Form::SaveGraphBtn(r)->click();
        const QStringList refused = reader.dialogs.texts(QStringLiteral("exception"));
        QCOMPARE(refused.size(), 2);
        QVERIFY2(refused.last().contains(QStringLiteral("quintara-record (process %1)").arg(recorderA.pid())),
                 qPrintable(refused.last()));
        QVERIFY(FileBytes(outputA).startsWith(recording));
        const QString copy = home.path(QStringLiteral("copy.csv"));
        reader.dialogs.fileAnswers = {copy};
        Form::SaveGraphBtn(r)->click();
        QCOMPARE(reader.dialogs.texts(QStringLiteral("exception")).size(), 2);
        QCOMPARE(ReadRecord(copy).rows, int(r.record().Points().Count(TSeries::Internal)));
        QVERIFY(WaitForRecordRows(outputA, ReadRecord(outputA).rows + 1));
    }
    QCOMPARE(recorderA.process.state(), QProcess::Running);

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
        QVERIFY(EveryLineWhole(saved));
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
