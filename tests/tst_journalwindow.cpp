// The recording journal through the window: the window's record is journaled
// where the window keeps its journal, the journal goes when the record is safe
// or the program closes normally, a window made while one is left over offers
// to restore it, and a failure shows in the status bar. With a bath selected
// the record is journaled in the bath's own journal, and a bath's journal left
// over is offered when that bath is selected. How the record keeps its journal
// is tested without a window in tst_record.

#include "core/Astr.h"
#include "record/RecordJournal.h"
#include "link/hid/HidDevice.h"
#include "support/FakeHidPlatform.h"
#include "support/RecordingHelpers.h"
#include "support/SmallTmpfs.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>

namespace {

QStringList journalLines(const QString& path)
{
    const std::optional<TJournalReplay> replay = TRecordJournal::read(path);
    if (!replay)
        return {QStringLiteral("no journal")};
    QStringList lines;
    for (qsizetype i = 0; i < replay->lineCount(); ++i)
        lines << QString::fromUtf8(replay->line(i));
    return lines;
}

// Leaves a journal of these lines at path, as a run that did not end normally does.
bool leaveJournal(const QString& path, const QStringList& lines)
{
    TRecordLines table;
    for (const QString& line : lines)
        table.append(line);
    TRecordJournal journal(path);
    return journal.begin(table);
}

FakeHidPlatform::Traits bath(const QString& id, const QString& serial)
{
    FakeHidPlatform::Traits traits;
    traits.id = id;
    traits.serial = serial;
    return traits;
}

QString selectedSerial(const TMainFrm& frm)
{
    return frm.link().Selected() ? frm.link().Selected()->Serial : QString();
}

// Chooses the bath at index in the "Bath" menu.
void choose(TMainFrm& frm, int index)
{
    frm.devPopup()->actions().at(index)->trigger();
}

// Per series, "ms:value" for each point: times in whole milliseconds, so a
// time read back from the table's text compares equal to the time recorded.
QStringList pointsOf(const TMainFrm& frm)
{
    QStringList points;
    for (int s = 0; s < 3; ++s) {
        const TLineSeries& series = *frm.chart()->Series(s);
        for (int i = 0; i < series.Count(); ++i)
            points << QStringLiteral("%1/%2:%3")
                          .arg(s)
                          .arg(std::llround(series.XValue(i) * kMsPerDay))
                          .arg(series.YValue(i), 0, 'g', 17);
    }
    return points;
}

// Two recordings of one record with a pause between them.
void recordTwoRecordings(TMainFrm& frm, TestClock& clock)
{
    ClickRecord(frm);
    clock.advance(2);
    TakeCycle(frm, 25.03, 24.87, 12.5);
    clock.advance(2);
    TakeCycle(frm, 25.1, qQNaN(), 13);
    ClickRecord(frm);
    clock.advance(600);
    ClickRecord(frm);
    clock.advance(2);
    emit frm.link().readingTaken(TSeries::Internal, 26); // a cycle that lost two readings
    clock.advance(2);
    TakeCycle(frm, 26.5, 25.25, 49.75);
}

} // namespace

class TestJournalWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowsRecordingIsJournaledQuietly();
    void recordingOnAfterOpeningJournalsTheOpenedLines();
    void safeRecordOrNormalClosingDropsTheJournal_data();
    void safeRecordOrNormalClosingDropsTheJournal();
    void leftJournalIsOfferedAtStartUp_data();
    void leftJournalIsOfferedAtStartUp();
    void leftJournalWithoutLinesGoesUnasked();
    void leftJournalWithoutMarkerIsNamedByItsFileTime();
    void unwritableJournalIsShownInTheStatusBar();
    void aFullDiskIsShownWithItsReasonAndTheJournalComesBackWhole();
    void journalOfAnotherRunningProgramIsNeitherOfferedNorTouched();
    void numberedTextsPastTheTableStayTheFirst();

    void aBathsRecordingIsJournaledInItsOwnJournal();
    void aLeftJournalIsOfferedWhenItsBathIsSelected_data();
    void aLeftJournalIsOfferedWhenItsBathIsSelected();
    void aBathJournalAnotherProgramKeepsIsNeitherOfferedNorTouched();
    void theOlderJournalIsAskedBeforeTheBathsAndThenNeverWritten();

private:
    std::unique_ptr<TestClock> clock;
};

void TestJournalWindow::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
}

void TestJournalWindow::cleanup()
{
    clock.reset();
}

void TestJournalWindow::windowsRecordingIsJournaledQuietly()
{
    WindowFixture f;
    TMainFrm& w = f.window();
    QVERIFY(!QFile::exists(f.journalPath()));
    ClickRecord(w);
    clock->advance(2);
    TakeCycle(w, 25.03, 24.87, 12.5);
    ClickRecord(w);
    QCOMPARE(TableLines(w).size(), 2);
    QCOMPARE(journalLines(f.journalPath()), TableLines(w));
    QVERIFY(f.dialogs.shownNow().empty());
    QVERIFY(Form::StatusBar(w)->panelText(2).isEmpty());
}

void TestJournalWindow::recordingOnAfterOpeningJournalsTheOpenedLines()
{
    WindowFixture f;
    TMainFrm& w = f.window();
    f.dialogs.fileAnswers = {TestDataPath(QStringLiteral("record_march.csv"))};
    Form::OpenAction(w)->trigger();
    const QStringList opened = TableLines(w);
    QVERIFY(opened.size() > 1);
    QVERIFY(!QFile::exists(f.journalPath()));

    ClickRecord(w);
    clock->advance(2);
    TakeCycle(w, 25, 24, 12);
    QCOMPARE(journalLines(f.journalPath()), TableLines(w));
    QCOMPARE(journalLines(f.journalPath()).mid(0, opened.size()), opened);

    // Saved during the recording: the journal goes, and the next reading
    // brings it back with the whole record.
    f.dialogs.fileAnswers = {f.dir.filePath(QStringLiteral("saved.csv"))};
    Form::SaveAction(w)->trigger();
    QVERIFY(!QFile::exists(f.journalPath()));
    clock->advance(2);
    TakeCycle(w, 25.5, 24.5, 12.5);
    QCOMPARE(journalLines(f.journalPath()), TableLines(w));
}

void TestJournalWindow::safeRecordOrNormalClosingDropsTheJournal_data()
{
    // After a short recording the user does one thing, with these answers
    // (Yes/No questions, then file dialogs; "file" is a file in the temporary
    // folder, "folder" a folder there, which cannot be written as a file).
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("journalLeft");

    QTest::newRow("saved") << "save" << QList<bool>{} << QStringList{"file"} << false;
    QTest::newRow("save cancelled") << "save" << QList<bool>{} << QStringList{""} << true;
    QTest::newRow("save failed") << "save" << QList<bool>{} << QStringList{"folder"} << true;
    QTest::newRow("cleared") << "clear" << QList<bool>{true} << QStringList{} << false;
    QTest::newRow("clear declined") << "clear" << QList<bool>{false} << QStringList{} << true;
    QTest::newRow("replaced by an opened file") << "open" << QList<bool>{true} << QStringList{"march"} << false;
    QTest::newRow("open declined") << "open" << QList<bool>{false} << QStringList{} << true;
    QTest::newRow("closed, not saved") << "close" << QList<bool>{false} << QStringList{} << false;
    QTest::newRow("closed and saved") << "close" << QList<bool>{true} << QStringList{"file"} << false;
    QTest::newRow("closed, save dialog cancelled") << "close" << QList<bool>{true} << QStringList{""} << false;
    QTest::newRow("closing whose save fails stays open") << "close" << QList<bool>{true} << QStringList{"folder"}
                                                         << true;
    QTest::newRow("saved, recording on, closed unmodified")
        << "save+record+close" << QList<bool>{} << QStringList{"file"} << false;
}

void TestJournalWindow::safeRecordOrNormalClosingDropsTheJournal()
{
    QFETCH(QString, action);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, files);
    QFETCH(bool, journalLeft);
    WindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("folder")));
    TMainFrm& w = f.window();
    ClickRecord(w);
    clock->advance(2);
    TakeCycle(w, 25.03, 24.87, 12.5);
    ClickRecord(w);
    QVERIFY(QFile::exists(f.journalPath()));

    f.dialogs.yesNoAnswers.assign(answers.begin(), answers.end());
    for (const QString& file : files) {
        if (file == QLatin1String("march"))
            f.dialogs.fileAnswers.push_back(TestDataPath(QStringLiteral("record_march.csv")));
        else
            f.dialogs.fileAnswers.push_back(file.isEmpty() ? QString() : f.dir.filePath(file));
    }
    if (action == QLatin1String("save"))
        Form::SaveAction(w)->trigger();
    else if (action == QLatin1String("clear"))
        Form::ClearBtn(w)->click();
    else if (action == QLatin1String("open"))
        Form::OpenAction(w)->trigger();
    else if (action == QLatin1String("close"))
        f.close();
    else if (action == QLatin1String("save+record+close")) {
        Form::SaveAction(w)->trigger();
        ClickRecord(w);
        QVERIFY(QFile::exists(f.journalPath()));
        QVERIFY(!w.record().IsModified());
        QVERIFY(f.close());
    }

    QCOMPARE(QFile::exists(f.journalPath()), journalLeft);
    QVERIFY(f.dialogs.yesNoAnswers.empty());
    QVERIFY(f.dialogs.fileAnswers.empty());
    if (journalLeft && f.frm)
        QCOMPARE(journalLines(f.journalPath()), TableLines(*f.frm));
}

void TestJournalWindow::leftJournalIsOfferedAtStartUp_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("question");
    const QString english = QStringLiteral("A recording from 10/03/2024 12:00:00 was not saved. Restore it?");
    QTest::newRow("Yes restores") << true << true << english;
    QTest::newRow("No deletes") << true << false << english;
    QTest::newRow("asked in Russian")
        << false << true << QStringLiteral("Запись от 10/03/2024 12:00:00 не была сохранена. Восстановить её?");
}

void TestJournalWindow::leftJournalIsOfferedAtStartUp()
{
    QFETCH(bool, english);
    QFETCH(bool, restore);
    QFETCH(QString, question);
    const QString settings = english ? QString() : QStringLiteral("[App]\r\nEn=0\r\n");

    // A run that ends without closing, as a crash does, leaves its journal.
    QStringList lines;
    QStringList points;
    QByteArray journal;
    {
        WindowFixture crashed(nullptr, settings);
        TMainFrm& w = crashed.window();
        recordTwoRecordings(w, *clock);
        lines = TableLines(w);
        points = pointsOf(w);
        crashed.frm.reset();
        QFile file(crashed.journalPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        journal = file.readAll();
    }
    QCOMPARE(lines.size(), 6);

    WindowFixture f(nullptr, settings);
    QFile file(f.journalPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(journal), journal.size());
    file.close();
    f.dialogs.yesNoAnswers = {restore};
    clock->advance(3600);
    TMainFrm& w = f.window();
    QVERIFY(f.dialogs.shown.empty()); // asked once the event loop runs
    QTRY_COMPARE(f.dialogs.texts("question"), QStringList{question});
    QCOMPARE(f.dialogs.shown.back().icon, Dialogs::Icon::Question);
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());

    if (!restore) {
        QVERIFY(!QFile::exists(f.journalPath()));
        QVERIFY(TableLines(w).isEmpty());
        QVERIFY(!w.record().IsModified());
        return;
    }
    QCOMPARE(TableLines(w), lines);
    // The points are those the table's rows give, which are the recorded
    // ones with their times to the second.
    QCOMPARE(w.chart()->Series(0)->Count(), 4);
    QCOMPARE(w.chart()->Series(1)->Count(), 3);
    QCOMPARE(w.chart()->Series(2)->Count(), 3);
    QCOMPARE(pointsOf(w), points);
    // The record clock as opening a saved file sets it: from the first marker.
    QCOMPARE(w.record().RecStart(), DateTimeFromQt(QDateTime(QDate(2024, 3, 10), QTime(12, 0))));
    QVERIFY(w.record().IsModified());
    QVERIFY(Form::ProgressBar(w)->isHidden());
    // Still journaled: a second crash before saving loses nothing either.
    QCOMPARE(journalLines(f.journalPath()), lines);

    // Recording on continues the restored record and its journal.
    ClickRecord(w);
    clock->advance(2);
    TakeCycle(w, 27, 26, 50);
    QCOMPARE(journalLines(f.journalPath()), TableLines(w));
    QCOMPARE(TableLines(w).mid(0, 6), lines);

    // Closing asks to save as for any modified record.
    f.dialogs.yesNoAnswers = {false};
    QVERIFY(f.close());
    QVERIFY(!QFile::exists(f.journalPath()));
}

void TestJournalWindow::leftJournalWithoutLinesGoesUnasked()
{
    WindowFixture f;
    {
        TRecordJournal journal(f.journalPath());
        QVERIFY(journal.begin(TRecordLines()));
    }
    QVERIFY(QFile::exists(f.journalPath()));
    f.window();
    QTRY_VERIFY(!QFile::exists(f.journalPath()));
    QVERIFY(f.dialogs.shownNow().empty());
}

void TestJournalWindow::leftJournalWithoutMarkerIsNamedByItsFileTime()
{
    WindowFixture f;
    {
        TRecordLines lines;
        lines.append(QByteArrayView("1;00:00:02; 25.03; 24.87; 12.50"));
        TRecordJournal journal(f.journalPath());
        QVERIFY(journal.begin(lines));
    }
    QFile file(f.journalPath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2024, 3, 9), QTime(8, 30, 15)), QFileDevice::FileModificationTime));
    file.close();
    f.dialogs.yesNoAnswers = {false};
    f.window();
    QTRY_COMPARE(f.dialogs.texts("question"),
                 QStringList{"A recording from 09/03/2024 08:30:15 was not saved. Restore it?"});
    QVERIFY(!QFile::exists(f.journalPath()));
}

void TestJournalWindow::unwritableJournalIsShownInTheStatusBar()
{
    WindowFixture f;
    QFile plain(f.dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    f.journalFile = f.dir.filePath(QStringLiteral("plain/recording.journal"));
    TMainFrm& w = f.window();

    ClickRecord(w);
    const QString report = Form::StatusBar(w)->panelText(2);
    QVERIFY2(report.startsWith(QLatin1String("Recording journal cannot be written: the folder ")), qPrintable(report));
    // Told there and by an alarm, in no box; the window goes on recording,
    // the alarm's line after the start marker.
    clock->advance(2);
    TakeCycle(w, 25.03, 24.87, 12.5);
    const QStringList lines = TableLines(w);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[1].contains(QLatin1String(" Alarm: raised: ")), qPrintable(lines[1]));
    QCOMPARE(Form::StatusBar(w)->panelText(1), QStringLiteral("Alarm: Record not written"));
    QVERIFY(f.dialogs.shownNow().empty());
}

void TestJournalWindow::aFullDiskIsShownWithItsReasonAndTheJournalComesBackWhole()
{
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    WindowFixture f;
    f.journalFile = disk.filePath(QStringLiteral("recording.journal"));
    TMainFrm& w = f.window();
    ClickRecord(w);
    clock->advance(2);
    TakeCycle(w, 25.03, 24.87, 12.5);
    QCOMPARE(journalLines(f.journalPath()), TableLines(w));

    QVERIFY(disk.fill());
    for (int i = 0; i < 300 && Form::StatusBar(w)->panelText(2).isEmpty(); ++i) {
        clock->advance(2);
        TakeCycle(w, 25.1, 24.9, 13);
    }
    QCOMPARE(Form::StatusBar(w)->panelText(2), QStringLiteral("Recording journal cannot be written: No space left on device (%1)")
                                            .arg(f.journalPath()));
    QVERIFY(f.dialogs.shownNow().empty());

    // Space again: within a minute the journal holds the whole record, and the notice goes.
    disk.release();
    for (int i = 0; i < 40 && !Form::StatusBar(w)->panelText(2).isEmpty(); ++i) {
        clock->advance(2);
        TakeCycle(w, 25.2, 24.8, 14);
    }
    QCOMPARE(Form::StatusBar(w)->panelText(2), QString());
    QCOMPARE(journalLines(f.journalPath()), TableLines(w));
    QVERIFY(TableLines(w).size() > 30);
    QVERIFY(w.record().IsModified());
}

void TestJournalWindow::journalOfAnotherRunningProgramIsNeitherOfferedNorTouched()
{
    WindowFixture f;
    TRecordLines theirs;
    theirs.append(QByteArrayView(">09/03/2024 08:00:00"));
    TRecordJournal other(f.journalPath());
    QVERIFY(other.begin(theirs));

    TMainFrm& w = f.window();
    QTest::qWait(50);
    QVERIFY(f.dialogs.shown.empty());
    ClickRecord(w);
    QVERIFY2(Form::StatusBar(w)->panelText(2).contains(QLatin1String("another running Quintara")),
             qPrintable(Form::StatusBar(w)->panelText(2)));
    f.dialogs.yesNoAnswers = {false};
    w.record().TakeReading(TSeries::Internal, 25); // a reading: the record is modified
    QVERIFY(f.close());
    QCOMPARE(journalLines(f.journalPath()), QStringList{">09/03/2024 08:00:00"});
}

void TestJournalWindow::numberedTextsPastTheTableStayTheFirst()
{
    // The journal's texts live outside the numbered table.
    WindowFixture f(nullptr, QStringLiteral("[App]\r\nEn=0\r\n"));
    f.window();
    QCOMPARE(IdsText(34), IdsText(0));
    QCOMPARE(IdsText(34), QStringLiteral("Термостат: "));
}

void TestJournalWindow::aBathsRecordingIsJournaledInItsOwnJournal()
{
    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001"));
    WindowFixture f(&fake);
    TMainFrm& w = f.window();
    QTRY_COMPARE(selectedSerial(w), QStringLiteral("B-0001"));
    const QString first = f.bathJournalPath(QStringLiteral("B-0001"));
    const QString second = f.bathJournalPath(QStringLiteral("B-0002"));

    ClickRecord(w);
    clock->advance(2);
    TakeCycle(w, 25.03, 24.87, 12.5);
    QCOMPARE(TableLines(w).size(), 3); // the start marker, the bath's line, a row
    QCOMPARE(journalLines(first), TableLines(w));
    QVERIFY(!QFile::exists(f.journalPath()));

    // Another bath chosen while recording: the record keeps its journal.
    fake.plug(bath("b2", "B-0002"));
    QTRY_COMPARE(w.devPopup()->actions().size(), 2);
    choose(w, 1);
    QCOMPARE(selectedSerial(w), QStringLiteral("B-0002"));
    clock->advance(2);
    TakeCycle(w, 30, 29, 60);
    QCOMPARE(journalLines(first), TableLines(w));
    // The record says its rows come from another bath now.
    QVERIFY(TableLines(w).at(3).endsWith(QLatin1String(" Bath B-0002 Kelmora thermostat connected directly")));
    QVERIFY(!QFile::exists(second));

    // Saved: its journal goes, and the next reading begins the journal of the
    // bath selected now, with the whole record.
    f.dialogs.fileAnswers = {f.dir.filePath(QStringLiteral("saved.csv"))};
    Form::SaveAction(w)->trigger();
    QVERIFY(!QFile::exists(first));
    clock->advance(2);
    TakeCycle(w, 30.5, 29.5, 61);
    QCOMPARE(journalLines(second), TableLines(w));
    QCOMPARE(TableLines(w).size(), 6);
    QVERIFY(!QFile::exists(first));
    QVERIFY(!QFile::exists(f.journalPath()));

    // Closed normally: nothing is left.
    f.dialogs.yesNoAnswers = {false};
    QVERIFY(f.close());
    QVERIFY(!QFile::exists(second));
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestJournalWindow::aLeftJournalIsOfferedWhenItsBathIsSelected_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("unsaved"); // the window's record holds unsaved data
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("left"); // what becomes of the left journal: restored, deleted, kept

    const QString english =
        QStringLiteral("A recording of bath B-0002 from 09/03/2024 08:00:00 was not saved. Restore it?");
    const QString lose = QStringLiteral("Unsaved data will be lost. Restore the recording anyway?");
    QTest::newRow("Yes restores") << "" << false << QList<bool>{true} << QStringList{english} << "restored";
    QTest::newRow("No deletes") << "" << false << QList<bool>{false} << QStringList{english} << "deleted";
    QTest::newRow("asked in Russian")
        << "[App]\r\nEn=0\r\n" << false << QList<bool>{true}
        << QStringList{QStringLiteral("Запись термостата B-0002 от 09/03/2024 08:00:00 не сохранена. Восстановить?")}
        << "restored";
    QTest::newRow("unsaved record kept") << "" << true << QList<bool>{true, false} << QStringList{english, lose}
                                         << "kept";
    QTest::newRow("unsaved record given up") << "" << true << QList<bool>{true, true}
                                             << QStringList{english, lose} << "restored";
    QTest::newRow("No beside an unsaved record") << "" << true << QList<bool>{false} << QStringList{english}
                                                 << "deleted";
}

void TestJournalWindow::aLeftJournalIsOfferedWhenItsBathIsSelected()
{
    QFETCH(QString, settings);
    QFETCH(bool, unsaved);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, questions);
    QFETCH(QString, left);
    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001"));
    fake.add(bath("b2", "B-0002"));
    WindowFixture f(&fake, settings);
    const QString first = f.bathJournalPath(QStringLiteral("B-0001"));
    const QString second = f.bathJournalPath(QStringLiteral("B-0002"));
    const QStringList theirs{">09/03/2024 08:00:00", "1;00:00:02; 25.03; 24.87; 12.50", "1;00:00:04; 25.10"};
    QVERIFY(leaveJournal(second, theirs));

    // Not asked while another bath is selected.
    TMainFrm& w = f.window();
    QTRY_COMPARE(selectedSerial(w), QStringLiteral("B-0001"));
    QCoreApplication::processEvents();
    QVERIFY(f.dialogs.shown.empty());
    if (unsaved) {
        ClickRecord(w);
        clock->advance(2);
        TakeCycle(w, 25, 24, 12);
        ClickRecord(w);
        QVERIFY(w.record().IsModified());
    }
    const QStringList before = TableLines(w);

    f.dialogs.yesNoAnswers.assign(answers.begin(), answers.end());
    clock->advance(3600);
    choose(w, 1);
    QVERIFY(f.dialogs.shown.empty()); // asked once the event loop runs
    QTRY_COMPARE(f.dialogs.texts("question"), questions);
    QVERIFY(f.dialogs.yesNoAnswers.empty());
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
    QCOMPARE(selectedSerial(w), QStringLiteral("B-0002"));

    if (left == QLatin1String("restored")) {
        QCOMPARE(TableLines(w), theirs);
        QVERIFY(w.record().IsModified());
        QCOMPARE(w.record().RecStart(), DateTimeFromQt(QDateTime(QDate(2024, 3, 9), QTime(8, 0))));
        // Journaled anew where it was left; the record it replaced has none.
        QCOMPARE(journalLines(second), theirs);
        QVERIFY(!QFile::exists(first));
        ClickRecord(w);
        clock->advance(2);
        TakeCycle(w, 27, 26, 50);
        QCOMPARE(journalLines(second), TableLines(w));
        QCOMPARE(TableLines(w).mid(0, 3), theirs);
        return;
    }
    QCOMPARE(TableLines(w), before);
    QCOMPARE(w.record().IsModified(), unsaved);
    if (unsaved)
        QCOMPARE(journalLines(first), before);
    if (left == QLatin1String("deleted")) {
        QVERIFY(!QFile::exists(second));
        return;
    }
    // Kept: offered again when the bath is selected next.
    QCOMPARE(journalLines(second), theirs);
    f.dialogs.yesNoAnswers = {false};
    choose(w, 0);
    choose(w, 1);
    QTRY_COMPARE(f.dialogs.texts("question").size(), questions.size() + 1);
    QCOMPARE(f.dialogs.texts("question").last(), questions.first());
    QVERIFY(!QFile::exists(second));
    QCOMPARE(TableLines(w), before);
}

void TestJournalWindow::aBathJournalAnotherProgramKeepsIsNeitherOfferedNorTouched()
{
    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001"));
    WindowFixture f(&fake);
    TRecordLines theirs;
    theirs.append(QByteArrayView(">09/03/2024 08:00:00"));
    TRecordJournal other(f.bathJournalPath(QStringLiteral("B-0001")));
    QVERIFY(other.begin(theirs));

    TMainFrm& w = f.window();
    QTRY_COMPARE(selectedSerial(w), QStringLiteral("B-0001"));
    QCoreApplication::processEvents();
    QVERIFY(f.dialogs.shown.empty());
    ClickRecord(w);
    QVERIFY2(Form::StatusBar(w)->panelText(2).contains(QLatin1String("another running Quintara")),
             qPrintable(Form::StatusBar(w)->panelText(2)));
    f.dialogs.yesNoAnswers = {false};
    QVERIFY(f.close());
    QCOMPARE(journalLines(other.path()), QStringList{">09/03/2024 08:00:00"});
}

void TestJournalWindow::theOlderJournalIsAskedBeforeTheBathsAndThenNeverWritten()
{
    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001"));
    WindowFixture f(&fake);
    const QString bathJournal = f.bathJournalPath(QStringLiteral("B-0001"));
    const QStringList older{">08/03/2024 07:00:00", "1;00:00:02; 20.00; 19.00; 5.00"};
    QVERIFY(leaveJournal(f.journalPath(), older));
    QVERIFY(leaveJournal(bathJournal, {">09/03/2024 08:00:00", "1;00:00:02; 25.03"}));

    // Restored, then the bath's is asked about, and let go. Each box runs the
    // event loop while it stands, as a modal box does: the bath is selected
    // meanwhile, and its question waits for the answer to the first.
    f.dialogs.yesNoAnswers = {true, false};
    f.dialogs.whileOpen = [](const ScriptedDialogs::Shown&) { QCoreApplication::processEvents(); };
    TMainFrm& w = f.window();
    QTRY_COMPARE(f.dialogs.texts("question").size(), 2);
    QCOMPARE(f.dialogs.texts("question"),
             (QStringList{"A recording from 08/03/2024 07:00:00 was not saved. Restore it?",
                          "A recording of bath B-0001 from 09/03/2024 08:00:00 was not saved. Restore it?"}));
    QCOMPARE(TableLines(w), older);
    QVERIFY(!QFile::exists(bathJournal));
    // The restored record is journaled where it was, until it is safe.
    QCOMPARE(journalLines(f.journalPath()), older);

    f.dialogs.fileAnswers = {f.dir.filePath(QStringLiteral("saved.csv"))};
    Form::SaveAction(w)->trigger();
    QVERIFY(!QFile::exists(f.journalPath()));
    ClickRecord(w);
    clock->advance(2);
    TakeCycle(w, 26, 25, 30);
    QCOMPARE(journalLines(bathJournal), TableLines(w));
    QVERIFY(!QFile::exists(f.journalPath()));
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

QTEST_MAIN(TestJournalWindow)
#include "tst_journalwindow.moc"
