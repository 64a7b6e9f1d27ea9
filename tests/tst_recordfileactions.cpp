// Saving the record and opening record files through the window: the dialogs,
// what the window shows afterwards, the progress bar and the failures. What a
// record written to a file and loaded back holds is tested without a window in
// tst_record.

#include "app/TimeWindow.h"
#include "app/ValueAxis.h"
#include "core/Clock.h"
#include "core/FileLocks.h"
#include "core/FileWriter.h"
#include "support/FileFaults.h"
#include "support/FlockChild.h"
#include "support/RecordingHelpers.h"
#include "support/SmallTmpfs.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A record as the window holds it, in comparable text: the table's lines and,
// per series, "ms:value" for each point (x in whole milliseconds, so that a
// time read back from its text compares equal to the time recorded).
struct RecordState {
    QStringList lines;
    std::array<QStringList, 3> points;
    bool modified = false;
    TDateTime recStart = 0;
    TDateTime timeBase = 0;
    TDateTime recordOrigin = 0;
};

QStringList pointsOf(const TLineSeries& series)
{
    QStringList points;
    for (int i = 0; i < series.Count(); ++i)
        points << QStringLiteral("%1:%2")
                      .arg(std::llround(series.XValue(i) * kMsPerDay))
                      .arg(series.YValue(i), 0, 'g', 17);
    return points;
}

RecordState stateOf(const TMainFrm& frm)
{
    RecordState state;
    state.lines = TableLines(frm);
    for (int s = 0; s < 3; ++s)
        state.points[size_t(s)] = pointsOf(*frm.chart()->Series(s));
    state.modified = frm.record().IsModified();
    state.recStart = frm.record().RecStart();
    state.timeBase = frm.record().TimeBase();
    state.recordOrigin = frm.record().RecordOrigin();
    return state;
}

QString dateText(TDateTime value)
{
    return DateTimeToQt(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QStringList shownKinds(ScriptedDialogs& dialogs)
{
    QStringList kinds;
    for (const ScriptedDialogs::Shown& box : dialogs.shownNow())
        kinds << box.kind;
    return kinds;
}

// A recording that holds what the intake writes: two recordings of one
// record, the second running past the end of the month the record began in,
// values with two decimals, not a number and infinity.
void recordTwoRecordings(TMainFrm& frm, TestClock& clock)
{
    ClickRecord(frm);
    clock.advance(2);
    TakeCycle(frm, 25.03, 24.87, 12.5);
    clock.advance(2);
    TakeCycle(frm, 25.1, -0.5, 13);
    clock.advance(2);
    TakeCycle(frm, qQNaN(), qInf(), 0);
    ClickRecord(frm);
    clock.advance(3600);
    ClickRecord(frm);
    clock.advance(32 * 86400);
    TakeCycle(frm, 99999.99, -12.5, 100);
    clock.advance(2);
    TakeCycle(frm, 26, 25.25, 49.75);
    ClickRecord(frm);
}

// A record of rows every two seconds, as a file holds it.
QByteArray recordBytes(int rows)
{
    QByteArray bytes(">10/03/2024 12:00:00\r\n");
    for (int row = 1; row <= rows; ++row) {
        const QTime time = QTime(0, 0).addSecs(2 * row);
        bytes += "1;" + time.toString(QStringLiteral("hh:mm:ss")).toLatin1() + "; 25.03; 24.87; 12.50\r\n";
    }
    return bytes;
}

// The bytes the window saves its record as.
QByteArray savedBytes(const TMainFrm& frm)
{
    QByteArray bytes;
    for (const QString& line : TableLines(frm))
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Opens path in the window, then records one cycle more: a modified record.
void openAndRecordMore(WindowFixture& f, const QString& path)
{
    TMainFrm& frm = f.window();
    f.dialogs.fileAnswers = {path};
    Form::OpenGraphBtn(frm)->click();
    ClickRecord(frm);
    TakeCycle(frm, 25.5, 24.5, 12.5);
    ClickRecord(frm);
    QVERIFY(frm.record().IsModified());
    f.dialogs.clear();
}

QStringList filesIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.removeAll(QStringLiteral(".filler"));
    return files;
}

} // namespace

class TestRecordFileActions : public QObject {
    Q_OBJECT
private slots:
    void saveAndOpenThroughTheButtons();
    void saveOffersTheDialogAndWritesTheTable();
    void failedSaveKeepsTheEarlierFileAndModified_data();
    void failedSaveKeepsTheEarlierFileAndModified();
    void aSaveTheDiskFailsLeavesTheRecordUnsaved_data();
    void aSaveTheDiskFailsLeavesTheRecordUnsaved();
    void aFileAnotherProcessHoldsIsNotReplaced_data();
    void aFileAnotherProcessHoldsIsNotReplaced();
    void aFileARecorderWritesOpensWithoutDisturbingIt();

    void openThatEndsEarlyChangesNothing_data();
    void openThatEndsEarlyChangesNothing();
    void openingShowsTheLoadedRecord();
    void rowsOutOfTimeOrderShowAndSaveAsTheFileHasThem();
    void previousVersionIsOpenedWithANotice();
    void openingDuringARecordingKeepsRecording();

private:
    QTemporaryDir dir;
};

void TestRecordFileActions::saveAndOpenThroughTheButtons()
{
    const QString path = dir.filePath(QStringLiteral("round trip.csv"));
    TestClock clock(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 50)));

    RecordState saved;
    {
        WindowFixture f;
        TMainFrm& frm = f.window();
        recordTwoRecordings(frm, clock);
        f.dialogs.fileAnswers = {path};
        Form::SaveGraphBtn(frm)->click();
        QCOMPARE(shownKinds(f.dialogs), QStringList{"save"});
        QVERIFY(!frm.record().IsModified());
        saved = stateOf(frm);
    }
    QCOMPARE(saved.lines.size(), 7);

    clock.advance(200 * 86400); // opened much later
    WindowFixture g;
    TMainFrm& frm = g.window();
    g.dialogs.fileAnswers = {path};
    Form::OpenGraphBtn(frm)->click();
    QCOMPARE(shownKinds(g.dialogs), QStringList{"open"}); // an unmodified record asks nothing
    QVERIFY(g.dialogs.unexpectedCalls.isEmpty());

    // The window shows the saved record on the file's clock, not on one
    // restarted when it emptied itself for the file.
    const RecordState opened = stateOf(frm);
    QCOMPARE(opened.lines, saved.lines);
    QCOMPARE(dateText(opened.recordOrigin), dateText(saved.recordOrigin));
    QCOMPARE(dateText(opened.recStart), QStringLiteral("2024-01-31 23:59:50"));
    QCOMPARE(dateText(opened.timeBase), QStringLiteral("2024-01-01 00:00:00"));
    QVERIFY(!opened.modified);
}

void TestRecordFileActions::saveOffersTheDialogAndWritesTheTable()
{
    TestClock clock(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    WindowFixture f;
    TMainFrm& frm = f.window();
    ClickRecord(frm);
    clock.advance(2);
    TakeCycle(frm, 25.03, 24.87, 12.5);
    const QString path = dir.filePath(QStringLiteral("saved.csv"));

    // Ctrl+S works during a recording; a cancelled dialog writes nothing.
    f.dialogs.fileAnswers = {QString()};
    Form::SaveAction(frm)->trigger();
    QVERIFY(frm.record().IsModified());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(f.dialogs.shownNow().back().kind, QStringLiteral("save"));
    QCOMPARE(f.dialogs.shown.back().text, QStringLiteral("Save plot file"));
    QCOMPARE(f.dialogs.shown.back().filter, QStringLiteral("Application files (*.csv);;All files (*)"));
    QCOMPARE(f.dialogs.shown.back().suffix, QStringLiteral("csv"));

    f.dialogs.fileAnswers = {path};
    Form::SaveAction(frm)->trigger();
    QVERIFY(!frm.record().IsModified());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(">10/03/2024 12:00:00\r\n1;00:00:02; 25.03; 24.87; 12.50\r\n"));
    QVERIFY(f.dialogs.texts("exception").isEmpty());
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestRecordFileActions::failedSaveKeepsTheEarlierFileAndModified_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("onto a folder") << "folder";
    QTest::newRow("into a read-only folder") << "read-only folder";
}

void TestRecordFileActions::failedSaveKeepsTheEarlierFileAndModified()
{
    QFETCH(QString, kind);
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("record.csv"));
    const QByteArray earlier(">01/01/2024 00:00:00\r\n1;00:00:02; 1.00\r\n");
    const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(target.path()).mkdir(QStringLiteral("record.csv")));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
        file.close();
        QFile::setPermissions(target.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (!PermissionsApply(target.path())) {
            QFile::setPermissions(target.path(), writable);
            QSKIP("Running as root: permissions do not stop writing");
        }
    }

    TestClock clock(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    WindowFixture f;
    TMainFrm& frm = f.window();
    ClickRecord(frm);
    TakeCycle(frm, 25, 24, 10);
    ClickRecord(frm);
    f.dialogs.fileAnswers = {path};
    Form::SaveGraphBtn(frm)->click();
    QFile::setPermissions(target.path(), writable);

    const QStringList errors = f.dialogs.texts("exception");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QDir::toNativeSeparators(path)), qPrintable(errors[0]));
    QVERIFY(frm.record().IsModified());
    if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
    }
}

void TestRecordFileActions::aSaveTheDiskFailsLeavesTheRecordUnsaved_data()
{
    // The record is saved as two buffers' worth written straight from its
    // text, then the rest at the final flush. The disk has room for none of
    // it, for half of the direct write, or for all but the rest's last page;
    // or it gives an I/O error, or a failing fsync.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full at the first write") << "first" << "No space left on device";
    QTest::newRow("full in the middle") << "middle" << "No space left on device";
    QTest::newRow("full at the final flush") << "final" << "No space left on device";
    // A record of a few rows is written whole at the final flush.
    QTest::newRow("full, a short record") << "short" << "No space left on device";
    QTest::newRow("an I/O error") << "EIO" << "Input/output error";
    QTest::newRow("a failing fsync") << "fsync" << "Input/output error";
}

void TestRecordFileActions::aSaveTheDiskFailsLeavesTheRecordUnsaved()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const bool full = fault == QLatin1String("first") || fault == QLatin1String("middle") ||
                      fault == QLatin1String("final") || fault == QLatin1String("short");
    const bool shortRecord = fault == QLatin1String("short");
    TSmallTmpfs disk(1024 * 1024);
    if (full)
        SKIP_WITHOUT_SMALL_TMPFS(disk);
    TestClock clock(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    QTemporaryDir elsewhere;
    const QString opened = elsewhere.filePath(QStringLiteral("opened.csv"));
    WriteBytes(opened, recordBytes(shortRecord ? 3 : 5000));
    const QString folder = full ? disk.path() : elsewhere.path();
    const QString path = folder + QStringLiteral("/record.csv");
    const QByteArray earlier = recordBytes(3);
    WriteBytes(path, earlier);

    WindowFixture f;
    TMainFrm& frm = f.window();
    openAndRecordMore(f, opened);
    const qint64 size = savedBytes(frm).size();
    const qint64 direct = size - size % TFileWriter::kBufferBytes;
    QVERIFY2(shortRecord || (direct == 2 * TFileWriter::kBufferBytes && size % TSmallTmpfs::kPageBytes != 0),
             qPrintable(QString::number(size)));
    TFileFaults faults;
    if (fault == QLatin1String("first") || shortRecord)
        QVERIFY(disk.fill(0));
    else if (fault == QLatin1String("middle"))
        QVERIFY(disk.fill(direct / 2));
    else if (fault == QLatin1String("final"))
        QVERIFY(disk.fill(size / TSmallTmpfs::kPageBytes * TSmallTmpfs::kPageBytes));
    else
        faults.fail(fault == QLatin1String("EIO") ? TFileStep::Write : TFileStep::Sync, EIO, 1,
                    QStringLiteral("record.csv"), -1);

    f.dialogs.fileAnswers = {path};
    Form::SaveGraphBtn(frm)->click();
    QCOMPARE(f.dialogs.texts("exception"), QStringList{QStringLiteral("Cannot write file \"%1\". %2").arg(path, reason)});
    QVERIFY(frm.record().IsModified());
    QCOMPARE(ReadBytes(path), earlier);
    QCOMPARE(filesIn(folder), full ? QStringList{"record.csv"} : (QStringList{"opened.csv", "record.csv"}));
    QVERIFY(QFile::exists(f.journalPath())); // the journal still keeps the record

    // Closing still asks, and a save that fails again keeps the window open.
    f.dialogs.clear();
    f.dialogs.yesNoAnswers = {true};
    f.dialogs.fileAnswers = {path};
    QVERIFY(!f.close());
    QCOMPARE(f.dialogs.texts("exception").size(), 1);
    QVERIFY(frm.record().IsModified());

    // The disk is well again: the same save goes through.
    disk.release();
    faults.clear();
    f.dialogs.clear();
    f.dialogs.fileAnswers = {path};
    Form::SaveGraphBtn(frm)->click();
    QVERIFY(f.dialogs.texts("exception").isEmpty());
    QVERIFY(!frm.record().IsModified());
    QCOMPARE(ReadBytes(path), savedBytes(frm));
    QVERIFY(f.close());
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestRecordFileActions::aFileAnotherProcessHoldsIsNotReplaced_data()
{
    QTest::addColumn<bool>("throughLink"); // the save names a symbolic link to the held file
    QTest::newRow("the file") << false;
    QTest::newRow("a link to it") << true;
}

void TestRecordFileActions::aFileAnotherProcessHoldsIsNotReplaced()
{
    QFETCH(bool, throughLink);
    TestClock clock(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    QTemporaryDir folder;
    const QString held = folder.filePath(QStringLiteral("bath.csv"));
    const QByteArray recorded = recordBytes(3);
    WriteBytes(held, recorded);
    const QString path = throughLink ? folder.filePath(QStringLiteral("link.csv")) : held;
    if (throughLink)
        QVERIFY(QFile::link(held, path));
    const std::optional<TFileIdentity> before = FileIdentityOf(held);
    TFlockChild recorder(held);
    QVERIFY(recorder.holding());

    WindowFixture f;
    TMainFrm& frm = f.window();
    ClickRecord(frm);
    TakeCycle(frm, 25, 24, 10);
    ClickRecord(frm);
    f.dialogs.fileAnswers = {path};
    Form::SaveGraphBtn(frm)->click();
    QCOMPARE(f.dialogs.texts("exception"),
             QStringList{QStringLiteral("The file %1 is held by quintara-record (process %2), which writes to it: it is "
                                        "not replaced. Save the record under another name.")
                             .arg(path)
                             .arg(recorder.pid())});
    QVERIFY(frm.record().IsModified());
    QCOMPARE(ReadBytes(held), recorded);
    QCOMPARE(FileIdentityOf(held)->inode, before->inode);
    QCOMPARE(FlockHolder(*FileIdentityOf(held)), std::optional<qint64>(recorder.pid()));
    QCOMPARE(filesIn(folder.path()), throughLink ? (QStringList{"bath.csv", "link.csv"}) : QStringList{"bath.csv"});

    // Under another name it is saved.
    f.dialogs.clear();
    const QString other = folder.filePath(QStringLiteral("copy.csv"));
    f.dialogs.fileAnswers = {other};
    Form::SaveGraphBtn(frm)->click();
    QVERIFY(f.dialogs.texts("exception").isEmpty());
    QVERIFY(!frm.record().IsModified());
    QCOMPARE(ReadBytes(other), savedBytes(frm));

    // Once the recorder has let go, the file is the window's to replace.
    recorder.end();
    f.dialogs.fileAnswers = {path};
    Form::SaveGraphBtn(frm)->click();
    QVERIFY(f.dialogs.texts("exception").isEmpty());
    QCOMPARE(ReadBytes(held), savedBytes(frm));
}

void TestRecordFileActions::aFileARecorderWritesOpensWithoutDisturbingIt()
{
    // Caught between two writes of its recorder: the last row has no line end yet.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bath.csv"));
    const QByteArray bytes = recordBytes(3) + "1;00:00:08; 25.0";
    WriteBytes(path, bytes);
    const QDateTime modified = QFileInfo(path).lastModified();
    TFlockChild recorder(path);
    QVERIFY(recorder.holding());

    WindowFixture f;
    TMainFrm& frm = f.window();
    f.dialogs.fileAnswers = {path};
    // Offered for following; opened as it stands.
    f.dialogs.yesNoAnswers = {false};
    Form::OpenGraphBtn(frm)->click();
    QVERIFY(f.dialogs.texts("exception").isEmpty());
    QCOMPARE(f.dialogs.texts("question").size(), 1);
    QVERIFY(f.dialogs.texts("question")[0].endsWith(QLatin1String("Follow this recording?")));
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
    QCOMPARE(TableLines(frm).size(), 5);
    // The row being written is no point: its value may not be whole yet. The
    // ">" shown after it keeps it from reading as a row in a file saved from here.
    QCOMPARE(TableLines(frm).last(), QStringLiteral("1;00:00:08; 25.0>"));
    QCOMPARE(frm.chart()->Series(0)->Count(), 3);
    QVERIFY(!frm.record().IsModified());

    QCOMPARE(ReadBytes(path), bytes);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QCOMPARE(FlockHolder(*FileIdentityOf(path)), std::optional<qint64>(recorder.pid()));
}

void TestRecordFileActions::openThatEndsEarlyChangesNothing_data()
{
    QTest::addColumn<bool>("yes"); // the answer to "Unsaved data will be lost..."
    QTest::addColumn<QString>("file"); // the open dialog's answer; "" = Cancel
    QTest::addColumn<QStringList>("shown");

    const QStringList asked{"question", "open"};
    QTest::newRow("No to the question") << false << QString() << QStringList{"question"};
    QTest::newRow("cancelled dialog") << true << QString() << asked;
    QTest::newRow("missing file") << true << "missing.csv" << asked + QStringList{"exception"};
    QTest::newRow("a folder") << true << "folder.csv" << asked + QStringList{"exception"};
}

void TestRecordFileActions::openThatEndsEarlyChangesNothing()
{
    QFETCH(bool, yes);
    QFETCH(QString, file);
    QFETCH(QStringList, shown);
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.csv")));
    const QString path = file.isEmpty() ? QString() : dir.filePath(file);

    TestClock clock(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    WindowFixture f;
    TMainFrm& frm = f.window();
    ClickRecord(frm);
    clock.advance(2);
    TakeCycle(frm, 25, 24, 10);
    ClickRecord(frm);
    clock.advance(3600); // RecStart would move if the record were cleared
    const RecordState before = stateOf(frm);

    f.dialogs.yesNoAnswers = {yes};
    if (yes)
        f.dialogs.fileAnswers = {path};
    Form::OpenGraphBtn(frm)->click();

    QCOMPARE(shownKinds(f.dialogs), shown);
    QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("Unsaved data will be lost. Open the file anyway?"));
    QCOMPARE(f.dialogs.shown[0].icon, Dialogs::Icon::Question);
    if (shown.contains(QLatin1String("exception")))
        QVERIFY2(f.dialogs.shown.back().text.contains(QDir::toNativeSeparators(path)),
                 qPrintable(f.dialogs.shown.back().text));
    const RecordState after = stateOf(frm);
    QCOMPARE(after.lines, before.lines);
    for (size_t s = 0; s < 3; ++s)
        QCOMPARE(after.points[s], before.points[s]);
    QVERIFY(after.modified);
    QCOMPARE(after.recStart, before.recStart);
    QCOMPARE(after.timeBase, before.timeBase);
    QCOMPARE(after.recordOrigin, before.recordOrigin);
    QVERIFY(Form::ProgressBar(frm)->isHidden());
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestRecordFileActions::openingShowsTheLoadedRecord()
{
    TestClock clock(QDateTime(QDate(2025, 7, 14), QTime(9, 30)));
    WindowFixture f;
    TMainFrm& frm = f.window();
    frm.show();
    ChooseTracked(frm, 1);
    ClickRecord(frm);
    TakeCycle(frm, 25, 24, 10);
    ClickRecord(frm);
    Form::Memo(frm)->verticalScrollBar()->setValue(Form::Memo(frm)->verticalScrollBar()->maximum());

    f.dialogs.yesNoAnswers = {true};
    f.dialogs.fileAnswers = {TestDataPath(QStringLiteral("record_two_recordings.csv"))};
    Form::OpenGraphBtn(frm)->click();

    QCOMPARE(shownKinds(f.dialogs), (QStringList{"question", "open"}));
    const QStringList fileLines = TestDataLines(QStringLiteral("record_two_recordings.csv"));
    QCOMPARE(Form::Memo(frm)->firstVisibleLine(), qsizetype(0));
    QCOMPARE(frm.chart()->Series(0)->Count(), 4); // the chart draws the loaded points
    // The file's clock, not one restarted when the window emptied itself.
    QCOMPARE(dateText(frm.record().RecStart()), QStringLiteral("2024-03-05 10:15:00"));
    QCOMPARE(dateText(frm.record().TimeBase()), QStringLiteral("2024-03-01 00:00:00"));
    QCOMPARE(frm.record().RecordOrigin(), frm.record().TimeBase());
    QVERIFY(!frm.record().IsModified());
    QVERIFY(!frm.record().IsRecording());

    // Tracking off, the window ends at the last point, days count from the file's month.
    QCOMPARE(frm.valueAxis().catchSeries(), 0);
    QCOMPARE(Form::CatchPnl(frm)->text(), QStringLiteral("Nope"));
    const TChartAxis& time = frm.chart()->BottomAxis();
    QCOMPARE(time.Maximum(), frm.record().LastTime());
    QCOMPARE(dateText(time.Maximum()), QStringLiteral("2024-03-01 00:00:09"));
    QVERIFY(std::abs(time.Maximum() - time.Minimum() - frm.timeWindow().frameSpan()) < 1e-9);
    QCOMPARE(time.DayOrigin(), frm.record().RecordOrigin());

    // The bar followed every line and is gone again.
    QVERIFY(Form::ProgressBar(frm)->isHidden());
    QCOMPARE(Form::ProgressBar(frm)->maximum(), int(fileLines.size() - 1));
    QCOMPARE(Form::ProgressBar(frm)->value(), Form::ProgressBar(frm)->maximum());
}

// The table keeps most rows as the chart's points and writes their text again;
// rows whose times go back (the chart then keeps them in the order added as
// well as in time order) come back as the file has them.
void TestRecordFileActions::rowsOutOfTimeOrderShowAndSaveAsTheFileHasThem()
{
    const QByteArray text = ">05/03/2024 10:15:00\r\n"
                            "2;00:00:02; 25.00; 24.00; 10.00\r\n"
                            "2;00:00:04; 25.01; 24.01; 10.01\r\n"
                            "2;00:00:06; 25.02; 24.02; 10.02\r\n"
                            ">06/03/2024 08:00:00\r\n"
                            "1;00:00:02; -1.50; 0.00; 99.99\r\n"
                            "1;00:00:04; -1.51; 0.01; 99.98\r\n"
                            "!06/03/2024 08:00:05 note\r\n"
                            "3;23:59:58; 1.00; 2.00; 3.00\r\n"
                            "1;00:00:06; 1.10; 2.10; 3.10\r\n";
    const QString path = dir.filePath(QStringLiteral("back in time.csv"));
    const QString copy = dir.filePath(QStringLiteral("saved again.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    TestClock clock(QDateTime(QDate(2025, 7, 14), QTime(9, 30)));
    WindowFixture f;
    TMainFrm& frm = f.window();
    f.dialogs.fileAnswers = {path, copy};
    Form::OpenGraphBtn(frm)->click();
    QCOMPARE(frm.chart()->Series(0)->Count(), 7);
    QCOMPARE(TableLines(frm).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), QString::fromUtf8(text));
    Form::SaveGraphBtn(frm)->click();
    QCOMPARE(shownKinds(f.dialogs), (QStringList{"open", "save"}));
    QFile saved(copy);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), text);
}

void TestRecordFileActions::previousVersionIsOpenedWithANotice()
{
    TestClock clock(QDateTime(QDate(2025, 7, 14), QTime(9, 30, 15)));
    WindowFixture f;
    TMainFrm& frm = f.window();
    f.dialogs.fileAnswers = {TestDataPath(QStringLiteral("record_previous.csv"))};
    Form::OpenGraphBtn(frm)->click();

    QCOMPARE(shownKinds(f.dialogs), (QStringList{"open", "information"}));
    QCOMPARE(f.dialogs.shown[1].text, QStringLiteral("The previous version of the file will be loaded"));
    QCOMPARE(TableLines(frm).size(), TestDataLines(QStringLiteral("record_previous.csv")).size() + 1);
    QCOMPARE(dateText(frm.record().RecStart()), QStringLiteral("2025-07-14 09:30:15"));
    QCOMPARE(dateText(frm.record().TimeBase()), QStringLiteral("2025-07-01 00:00:00"));
    QVERIFY(!frm.record().IsModified());
    QVERIFY(Form::ProgressBar(frm)->isHidden());
}

void TestRecordFileActions::openingDuringARecordingKeepsRecording()
{
    TestClock clock(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    WindowFixture f;
    TMainFrm& frm = f.window();
    frm.show();
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    ClickRecord(frm);
    TakeCycle(frm, 25, 24, 10);

    // The tool button is disabled; the shortcut still opens.
    QVERIFY(!Form::OpenGraphBtn(frm)->isEnabled());
    f.dialogs.yesNoAnswers = {true};
    f.dialogs.fileAnswers = {TestDataPath(QStringLiteral("record_two_recordings.csv"))};
    QTest::keyClick(&frm, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(shownKinds(f.dialogs), (QStringList{"question", "open"}));
    QVERIFY(frm.record().IsRecording());
    QCOMPARE(Form::RecordBtn(frm)->text(), QStringLiteral("Stop"));
    QVERIFY(!Form::OpenGraphBtn(frm)->isEnabled());
    QVERIFY(!frm.record().IsModified());

    // The next points use the file's clock (started 5 March 10:15, days from
    // 1 March), and no marker is written for them.
    clock.advance(2);
    TakeCycle(frm, 26, 25, 11);
    QCOMPARE(TableLines(frm), TestDataLines(QStringLiteral("record_two_recordings.csv"))
                                  + QStringList{"6;01:45:02; 26.00; 25.00; 11.00"});
    QCOMPARE(dateText(frm.chart()->Series(0)->XValue(4)), QStringLiteral("2024-03-06 01:45:02"));
    QVERIFY(frm.record().IsModified());
}

QTEST_MAIN(TestRecordFileActions)
#include "tst_recordfileactions.moc"
