// The recorder's logic in this process, on the virtual bath in virtual time:
// what it records and saves, where it refuses to start, a record continued,
// an unplugged bath waited for, a named bath waited for, baths another
// program holds, and a journal left by a run that did not end.

#include "RecordCheck.h"

#include "cli/Recorder.h"
#include "cli/RecorderOptions.h"
#include "core/Clock.h"
#include "link/BathLink.h"
#include "link/BathLock.h"
#include "link/hid/HidDevice.h"
#include "record/Record.h"
#include "record/RecordJournal.h"
#include "record/RecordLines.h"
#include "record/RecordPoints.h"
#include "record/RecordTime.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LockChild.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// The program's clock and the virtual bath's: both move only when a poll
// cycle of the test says so.
QDateTime testNow;
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0));
// Read by the bath on the threads that deliver its answers.
std::atomic<qint64> virtualMs{0};

void SetTestNow(const QDateTime& now)
{
    testNow = now;
    virtualMs = kStart.msecsTo(now);
}

// A recorder on a virtual platform, with its output, data folder (journals)
// in a temporary folder, and what it told.
struct RecorderFixture {
    explicit RecorderFixture(const QString& outputName = QStringLiteral("run.csv"))
    {
        platform.setClock([] { return double(virtualMs.load()) / 1000.0; });
        config.Output = dir.filePath(outputName);
        config.JournalFileName = dir.filePath(QStringLiteral("data/recording.journal"));
        // A test that wants the periodic save sets it.
        config.SaveEveryMs = 3600 * 1000;
    }

    void addBath(const QString& serial)
    {
        platform.addBath(VirtualBathConfig{.serial = serial, .replyDelayMs = 0});
    }
    void plugBath(const QString& serial)
    {
        platform.plugBath(VirtualBathConfig{.serial = serial, .replyDelayMs = 0});
    }

    // Makes the recorder with config and starts it.
    std::optional<int> start()
    {
        recorder = std::make_unique<TRecorder>(platform, config);
        QObject::connect(recorder.get(), &TRecorder::message, [this](const QString& text) { messages << text; });
        QObject::connect(recorder.get(), &TRecorder::finished, [this](int code) { finishes << code; });
        return recorder->Start();
    }
    TBathLink& link() const { return recorder->link(); }
    TRecord& record() const { return recorder->record(); }

    // Spins the event loop until no request is outstanding.
    [[nodiscard]] bool idle() const
    {
        return QTest::qWaitFor([this] { return link().RequestQueue.empty(); }, 5000);
    }
    // Waits until a bath is selected and what selecting it asked is answered;
    // from then on the poll cycles come from the test.
    [[nodiscard]] bool selected() const
    {
        if (!QTest::qWaitFor([this] { return link().Selected() != nullptr; }, 5000) || !idle())
            return false;
        link().DataTimer->start(3600 * 1000);
        return true;
    }
    // Poll cycles, each a poll period after the one before.
    [[nodiscard]] bool poll(int cycles = 1) const
    {
        for (int i = 0; i < cycles; ++i) {
            if (!idle())
                return false;
            SetTestNow(testNow.addMSecs(link().PollTime()));
            link().DataTimerTimer();
            if (!idle())
                return false;
        }
        return true;
    }
    QString journalPath(const QString& bath) const { return BathJournalPath(config.JournalFileName, bath); }
    QStringList recordLines() const
    {
        QStringList lines;
        for (qsizetype i = 0; i < record().RecordLines.count(); ++i)
            lines << record().RecordLines.line(i);
        return lines;
    }
    QString startMarker(const QDateTime& at) const
    {
        return FormatStartMarker(DateTimeFromQt(at), record().DisplayFormat);
    }

    QTemporaryDir dir;
    VirtualHidPlatform platform;
    TRecorderConfig config;
    std::unique_ptr<TRecorder> recorder;
    QStringList messages;
    QList<int> finishes;
};

// Journal lines of an earlier recording of a bath, as a run that was killed
// leaves them.
const QStringList kLeftLines{QStringLiteral(">01/03/2026 08:00:00"), QStringLiteral("1;00:00:00; 20.50; 20.00; 80.00"),
                             QStringLiteral("1;00:00:02; 20.55; 20.01; 80.00")};

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        SetTestNow(kStart);
        SetClockForTesting([] { return testNow; });
    }
    void cleanup() { SetClockForTesting({}); }

    void aShortRecordingOpensWithItsRows();
    void theRecordIsSavedEverySaveEveryAndAtTheEnd();
    void theLastStatusCountsTheRowsSaved();
    void anOutputThatCannotBeWrittenRefusesTheStart_data();
    void anOutputThatCannotBeWrittenRefusesTheStart();
    void aRecordAtTheOutputIsContinued();
    void anUnpluggedBathIsWaitedForAndTheRecordGoesOn();
    void aNamedBathIsWaitedForAndNoOtherTaken();
    void aNamedBathHeldWhenItArrivesIsTakenOnceFree();
    void whichBathIsRecorded_data();
    void whichBathIsRecorded();
    void aLeftJournalIsSavedBesideTheOutput_data();
    void aLeftJournalIsSavedBesideTheOutput();
    void aFinalSaveThatFailsKeepsTheJournal();
};

void TestRecorder::aShortRecordingOpensWithItsRows()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(5));

    // While it records: the bath's journal, and the status.
    QVERIFY(QFile::exists(f.journalPath(QStringLiteral("VB-0001"))));
    QCOMPARE(JournalLines(f.journalPath(QStringLiteral("VB-0001"))), f.recordLines());
    const TRecorderStatus& status = f.recorder->Status();
    QCOMPARE(status.Bath, QStringLiteral("VB-0001"));
    QVERIFY(!status.Waiting);
    QCOMPARE(status.Rows, qsizetype(f.record().Points().Count(TSeries::Internal)));
    QCOMPARE(status.Setpoint, std::optional<double>(25.0));
    QVERIFY(status.Internal.has_value());
    QVERIFY(!status.LastSave);
    QVERIFY(!QFile::exists(f.config.Output));

    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    QVERIFY(f.recorder->IsFinished());
    const RecordSummary saved = ReadRecord(f.config.Output);
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.lines, f.recordLines());
    QCOMPARE(saved.markers, 1);
    QCOMPARE(saved.lines.first(), f.startMarker(kStart));
    QVERIFY2(saved.rows >= 5, qPrintable(saved.lines.join(u'\n')));
    QCOMPARE(saved.rows, f.record().Points().Count(TSeries::Internal));
    for (const TSeriesPoints& series : saved.series)
        QCOMPARE(series.x.size(), saved.rows);
    QVERIFY(saved.timesRise());
    QVERIFY2(saved.valuesOutOfRange().isEmpty(), qPrintable(saved.valuesOutOfRange()));
    QVERIFY(f.recorder->Status().LastSave.has_value());
    // Saved: the journal is not needed any more.
    QVERIFY(!QFile::exists(f.journalPath(QStringLiteral("VB-0001"))));
    QCOMPARE(f.messages, QStringList());

    // Finished once only.
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
}

void TestRecorder::theRecordIsSavedEverySaveEveryAndAtTheEnd()
{
    RecorderFixture f;
    f.config.SaveEveryMs = 50;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    QStringList lines = f.recordLines();
    QTRY_COMPARE(ReadRecord(f.config.Output).lines, lines);
    QVERIFY(!f.record().Modified);
    QVERIFY(f.recorder->Status().LastSave.has_value());

    QVERIFY(f.poll(2));
    lines = f.recordLines();
    QTRY_COMPARE(ReadRecord(f.config.Output).lines, lines);

    QVERIFY(f.poll(1));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    const RecordSummary saved = ReadRecord(f.config.Output);
    QCOMPARE(saved.lines, f.recordLines());
    QCOMPARE(saved.markers, 1);
    QVERIFY(saved.rows >= 6);
    QCOMPARE(f.messages, QStringList());
}

void TestRecorder::theLastStatusCountsTheRowsSaved()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QList<TRecorderStatus> shown;
    QObject::connect(f.recorder.get(), &TRecorder::statusChanged,
                     [&shown](const TRecorderStatus& status) { shown << status; });
    // Selecting the bath reads its values once: a row before any poll cycle,
    // as a row is when the recorder ends in the middle of a cycle.
    QVERIFY(f.selected());
    QCOMPARE(f.record().Points().Count(TSeries::Internal), 1);
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(ReadRecord(f.config.Output).rows, 1);
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown.last().LastSave.has_value());
    QCOMPARE(shown.last().Rows, qsizetype(1));
}

void TestRecorder::anOutputThatCannotBeWrittenRefusesTheStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder is a file") << "folder is a file";
    QTest::newRow("folder missing") << "folder missing";
    QTest::newRow("in /proc") << "in /proc";
    QTest::newRow("output is a folder") << "output is a folder";
    QTest::newRow("not a record") << "not a record";
}

void TestRecorder::anOutputThatCannotBeWrittenRefusesTheStart()
{
    QFETCH(QString, kind);
    RecorderFixture f;
    QByteArray untouched; // what a file there holds, and keeps
    if (kind == QLatin1String("folder is a file")) {
        QFile file(f.dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        f.config.Output = f.dir.filePath(QStringLiteral("plain/run.csv"));
    } else if (kind == QLatin1String("folder missing")) {
        f.config.Output = f.dir.filePath(QStringLiteral("missing/run.csv"));
    } else if (kind == QLatin1String("in /proc")) {
        // Not even root makes a file there.
        f.config.Output = QStringLiteral("/proc/quintara-recorder-test.csv");
    } else if (kind == QLatin1String("output is a folder")) {
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("run.csv")));
    } else {
        // A line far longer than any record's: no record file.
        untouched = QByteArray(kMaxRecordLineLength + 100, 'x') + "\r\n";
        QFile file(f.config.Output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(untouched);
    }
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::optional<int>(RecorderExit::CannotWriteOutput));
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().contains(QFileInfo(f.config.Output).fileName()), qPrintable(f.messages.first()));

    // Nothing more happens: the link's first scan finds the bath, but a
    // recorder that did not start neither takes it nor records.
    QTRY_COMPARE(f.link().Baths().size(), size_t(1));
    QVERIFY(f.idle());
    QVERIFY2(!f.link().Selected(), "a recorder refused at start took the bath");
    QVERIFY2(!QFile::exists(f.journalPath(QStringLiteral("VB-0001"))), "a recorder refused at start journals");
    QCOMPARE(f.finishes, QList<int>());
    QCOMPARE(f.messages.size(), 1);
    if (kind == QLatin1String("output is a folder")) {
        QVERIFY(QFileInfo(f.config.Output).isDir());
    } else if (untouched.isEmpty()) {
        QVERIFY(!QFileInfo::exists(f.config.Output));
    } else {
        QFile file(f.config.Output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == untouched);
    }
}

void TestRecorder::aRecordAtTheOutputIsContinued()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    f.recorder->Finish(RecorderExit::Ok);
    const RecordSummary first = ReadRecord(f.config.Output);
    QCOMPARE(first.markers, 1);
    f.recorder.reset();

    // Started again an hour later with the same output.
    const QDateTime later = testNow.addSecs(3600);
    SetTestNow(later);
    f.finishes.clear();
    QCOMPARE(f.start(), std::nullopt);
    QCOMPARE(f.recorder->Status().Rows, qsizetype(first.rows));
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});

    const RecordSummary both = ReadRecord(f.config.Output);
    QCOMPARE(both.error, QString());
    QCOMPARE(both.lines.mid(0, first.lines.size()), first.lines);
    QCOMPARE(both.markers, 2);
    QCOMPARE(both.lines.value(first.lines.size()), f.startMarker(later));
    QVERIFY(both.rows >= first.rows + 3);
    QVERIFY2(both.timesRise(), qPrintable(both.lines.join(u'\n')));
    QCOMPARE(f.messages, QStringList());
}

void TestRecorder::anUnpluggedBathIsWaitedForAndTheRecordGoesOn()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    const QStringList before = f.recordLines();

    f.platform.unplug(QStringLiteral("VB-0001"));
    QTRY_VERIFY(!f.link().Selected());
    QCOMPARE(f.messages, QStringList{"Bath VB-0001 was unplugged: waiting for it to come back"});
    QVERIFY(f.recorder->Status().Waiting);
    QVERIFY(!f.recorder->IsFinished());
    // Saved at once: what was recorded is safe while the bath is away.
    QCOMPARE(ReadRecord(f.config.Output).lines, before);
    // Another bath meanwhile is not this record's.
    f.plugBath(QStringLiteral("VB-0002"));
    QTRY_COMPARE(f.link().Baths().size(), size_t(1));
    QVERIFY(!f.link().Selected());
    QCOMPARE(f.messages.size(), 1);

    // Back ten minutes later: a start marker, then rows again.
    const QDateTime back = testNow.addSecs(600);
    SetTestNow(back);
    f.platform.replug(QStringLiteral("VB-0001"));
    QVERIFY(f.selected());
    QCOMPARE(f.link().Selected()->SerialNumber(), QStringLiteral("VB-0001"));
    QCOMPARE(f.messages, (QStringList{"Bath VB-0001 was unplugged: waiting for it to come back",
                                      "Bath VB-0001 is back: recording goes on"}));
    QVERIFY(!f.recorder->Status().Waiting);
    QVERIFY(f.poll(3));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});

    const RecordSummary saved = ReadRecord(f.config.Output);
    QCOMPARE(saved.lines.mid(0, before.size()), before);
    QCOMPARE(saved.lines.value(before.size()), f.startMarker(back));
    QCOMPARE(saved.markers, 2);
    QVERIFY(saved.rows >= RowCount(before) + 3);
    QVERIFY(saved.timesRise());
    QVERIFY(saved.endsWithARow());
    QVERIFY(!QFile::exists(f.journalPath(QStringLiteral("VB-0001"))));
}

void TestRecorder::aNamedBathIsWaitedForAndNoOtherTaken()
{
    RecorderFixture f;
    f.config.Bath = QStringLiteral("VB-LATE");
    QCOMPARE(f.start(), std::nullopt);
    QTRY_COMPARE(f.messages, QStringList{"Waiting for bath VB-LATE to be attached"});
    QVERIFY(f.recorder->Status().Waiting);
    QCOMPARE(f.recorder->Status().Bath, QStringLiteral("VB-LATE"));

    // Another bath comes: listed, left alone, and nothing more is said.
    f.plugBath(QStringLiteral("VB-OTHER"));
    QTRY_COMPARE(f.link().Baths().size(), size_t(1));
    QCoreApplication::processEvents();
    QVERIFY(!f.link().Selected());
    QCOMPARE(LockHolder(BathLockFile(f.link().LockFolder(), QStringLiteral("VB-OTHER"))), std::nullopt);
    QCOMPARE(f.messages, QStringList{"Waiting for bath VB-LATE to be attached"});
    QVERIFY(!f.recorder->IsFinished());

    f.plugBath(QStringLiteral("VB-LATE"));
    QVERIFY(f.selected());
    QCOMPARE(f.link().Selected()->SerialNumber(), QStringLiteral("VB-LATE"));
    QCOMPARE(f.messages,
             (QStringList{"Waiting for bath VB-LATE to be attached", "Bath VB-LATE is attached: recording"}));
    QVERIFY(f.poll(2));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    const RecordSummary saved = ReadRecord(f.config.Output);
    QCOMPARE(saved.markers, 1);
    QVERIFY(saved.rows >= 2);
    QVERIFY(QFile::exists(f.dir.filePath(QStringLiteral("run.csv"))));
}

void TestRecorder::aNamedBathHeldWhenItArrivesIsTakenOnceFree()
{
    RecorderFixture f;
    f.config.Bath = QStringLiteral("VB-BUSY");
    QCOMPARE(f.start(), std::nullopt);
    QTRY_COMPARE(f.messages, QStringList{"Waiting for bath VB-BUSY to be attached"});

    // It arrives while another program holds it (a window took it first):
    // left to that program, said once, and no device event follows its release.
    LockChild other;
    const QString said = other.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD),
                                     {DefaultBathLockFolder(), QStringLiteral("VB-BUSY")});
    QCOMPARE(said, QStringLiteral("held %1").arg(other.pid()));
    f.plugBath(QStringLiteral("VB-BUSY"));
    const QString inUse =
        QStringLiteral("The bath VB-BUSY is in use by another Quintara (process %1): waiting until it is free")
            .arg(other.pid());
    QTRY_COMPARE(f.messages, (QStringList{"Waiting for bath VB-BUSY to be attached", inUse}));
    QVERIFY(!f.link().Selected());
    QVERIFY(!f.recorder->IsFinished());

    QVERIFY(other.end());
    QTRY_VERIFY_WITH_TIMEOUT(f.link().Selected() != nullptr, 15000);
    QCOMPARE(f.link().Selected()->SerialNumber(), QStringLiteral("VB-BUSY"));
    QCOMPARE(f.messages, (QStringList{"Waiting for bath VB-BUSY to be attached", inUse,
                                      "Bath VB-BUSY is attached: recording"}));
    QVERIFY(f.selected());
    QVERIFY(f.poll(1));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    QVERIFY(ReadRecord(f.config.Output).rows >= 1);
}

void TestRecorder::whichBathIsRecorded_data()
{
    QTest::addColumn<QStringList>("baths"); // attached at start
    QTest::addColumn<QString>("held");      // by another process; empty: none
    QTest::addColumn<QString>("bath");      // --bath; empty: none
    QTest::addColumn<QString>("recorded");  // empty: none, the recorder ends
    QTest::addColumn<QString>("message");   // %1: the holder's process id

    QTest::newRow("none attached") << QStringList{} << "" << "" << "" << "No bath is attached";
    QTest::newRow("the only bath is held")
        << QStringList{"VB-H"} << "VB-H" << "" << "" << "Every attached bath is in use by another Quintara";
    QTest::newRow("the named bath is held")
        << QStringList{"VB-H", "VB-F"} << "VB-H" << "VB-H" << ""
        << "The bath VB-H is in use by another Quintara (process %1)";
    QTest::newRow("the first free bath") << QStringList{"VB-H", "VB-F"} << "VB-H" << "" << "VB-F" << "";
    QTest::newRow("the named bath") << QStringList{"VB-A", "VB-B"} << "" << "VB-B" << "VB-B" << "";
    QTest::newRow("the first bath") << QStringList{"VB-A", "VB-B"} << "" << "" << "VB-A" << "";
}

void TestRecorder::whichBathIsRecorded()
{
    QFETCH(QStringList, baths);
    QFETCH(QString, held);
    QFETCH(QString, bath);
    QFETCH(QString, recorded);
    QFETCH(QString, message);
    LockChild other;
    if (!held.isEmpty()) {
        const QString said =
            other.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {DefaultBathLockFolder(), held});
        QCOMPARE(said, QStringLiteral("held %1").arg(other.pid()));
    }
    RecorderFixture f;
    for (const QString& serial : baths)
        f.addBath(serial);
    if (!bath.isEmpty())
        f.config.Bath = bath;
    QCOMPARE(f.start(), std::nullopt);

    if (recorded.isEmpty()) {
        QTRY_COMPARE(f.finishes, QList<int>{RecorderExit::NoBath});
        QCOMPARE(f.messages, QStringList{message.contains(QLatin1String("%1")) ? message.arg(other.pid()) : message});
        QVERIFY(!f.link().Selected());
        // Nothing recorded, nothing written.
        QVERIFY(!QFileInfo::exists(f.config.Output));
        QVERIFY(!QFileInfo::exists(f.journalPath(held.isEmpty() ? QStringLiteral("VB-H") : held)));
    } else {
        QVERIFY(f.selected());
        QCOMPARE(f.link().Selected()->SerialNumber(), recorded);
        QVERIFY(f.poll(1));
        QVERIFY(QFile::exists(f.journalPath(recorded)));
        f.recorder->Finish(RecorderExit::Ok);
        QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
        QCOMPARE(f.messages, QStringList());
        QVERIFY(ReadRecord(f.config.Output).rows >= 1);
    }
    if (!held.isEmpty()) {
        // The other program's lock is left as it was.
        QCOMPARE(LockHolder(BathLockFile(DefaultBathLockFolder(), held)), std::optional(other.pid()));
        QVERIFY(other.end());
    }
}

void TestRecorder::aLeftJournalIsSavedBesideTheOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("recovered"); // a pattern of the saved file's name; \1 its time

    QTest::newRow("run.csv") << "run.csv" << "run\\.recovered-(\\d{8}-\\d{6})\\.csv";
    QTest::newRow("capital CSV") << "Run.CSV" << "Run\\.recovered-(\\d{8}-\\d{6})\\.csv";
    QTest::newRow("another suffix") << "run.dat" << "run\\.dat\\.recovered-(\\d{8}-\\d{6})\\.csv";
    QTest::newRow("no suffix") << "run" << "run\\.recovered-(\\d{8}-\\d{6})\\.csv";
}

void TestRecorder::aLeftJournalIsSavedBesideTheOutput()
{
    QFETCH(QString, output);
    QFETCH(QString, recovered);
    RecorderFixture f(output);
    const QString journal = f.journalPath(QStringLiteral("VB-J"));
    {
        // Written and left as a run that was killed leaves it.
        TRecordJournal left(journal);
        TRecordLines lines;
        for (const QString& line : kLeftLines)
            lines.append(line);
        QVERIFY(left.claim());
        QVERIFY(left.begin(lines));
    }
    QCOMPARE(JournalLines(journal), kLeftLines);

    f.addBath(QStringLiteral("VB-J"));
    // The name tells the wall-clock moment the journal was found.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList saved = QDir(f.dir.path()).entryList({QStringLiteral("*.recovered-*")}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    const QRegularExpressionMatch name =
        QRegularExpression(QRegularExpression::anchoredPattern(recovered)).match(saved.first());
    QVERIFY2(name.hasMatch(), qPrintable(saved.first()));
    const QDateTime found = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    QVERIFY2(found >= before && found <= after, qPrintable(name.captured(1)));
    const QString savedPath = f.dir.filePath(saved.first());
    QCOMPARE(f.messages, QStringList{QStringLiteral("A recording of bath VB-J from 01/03/2026 08:00:00 was not saved: "
                                                    "it is saved as %1")
                                         .arg(QDir::toNativeSeparators(savedPath))});
    const RecordSummary recoveredRecord = ReadRecord(savedPath);
    QCOMPARE(recoveredRecord.error, QString());
    QCOMPARE(recoveredRecord.lines, kLeftLines);

    // A fresh record, journaled in the left journal's place.
    QVERIFY(f.poll(2));
    QCOMPARE(f.recordLines().first(), f.startMarker(kStart));
    QCOMPARE(JournalLines(journal), f.recordLines());
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    QVERIFY(!QFile::exists(journal));
    const RecordSummary fresh = ReadRecord(f.config.Output);
    QCOMPARE(fresh.markers, 1);
    QCOMPARE(fresh.lines, f.recordLines());
    for (const QString& line : kLeftLines)
        QVERIFY(!fresh.lines.contains(line));
    QCOMPARE(f.messages.size(), 1);
}

void TestRecorder::aFinalSaveThatFailsKeepsTheJournal()
{
    RecorderFixture f(QStringLiteral("sub/run.csv"));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("sub")));
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(2));

    // The output's folder becomes a file: no save can succeed from now on.
    QVERIFY(QDir(f.dir.filePath(QStringLiteral("sub"))).removeRecursively());
    {
        QFile file(f.dir.filePath(QStringLiteral("sub")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(!f.recorder->Save());
    QCOMPARE(f.messages.size(), 1);
    const QString failure = f.messages.first();
    QVERIFY2(failure.contains(QStringLiteral("run.csv")), qPrintable(failure));
    // Told once while it goes on failing.
    QVERIFY(f.poll(1));
    QVERIFY(!f.recorder->Save());
    QCOMPARE(f.messages.size(), 1);

    QVERIFY(f.poll(1));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::CannotWriteOutput});
    const QString journal = f.journalPath(QStringLiteral("VB-0001"));
    QCOMPARE(f.messages,
             (QStringList{failure, failure,
                          QStringLiteral("The recording stays in its journal %1; the next start of quintara-record "
                                         "for this bath saves it beside the record file")
                              .arg(QDir::toNativeSeparators(journal))}));
    // Everything recorded is in the journal.
    QCOMPARE(JournalLines(journal), f.recordLines());
    QVERIFY(RowCount(f.recordLines()) >= 4);
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
