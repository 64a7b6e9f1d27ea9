// The recording journal on its own: what it writes replays to the table, a torn
// or damaged end loses no more than itself, when the file goes away, and how a
// journal that cannot be written is reported.

#include "record/RecordJournal.h"
#include "record/RecordLines.h"
#include "support/FileFaults.h"
#include "support/RecordFixture.h"
#include "support/SmallTmpfs.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList linesOf(const TRecordLines& lines)
{
    QStringList result;
    for (qsizetype i = 0; i < lines.count(); ++i)
        result << lines.line(i);
    return result;
}

QStringList linesOf(const TJournalReplay& replay)
{
    QStringList result;
    for (qsizetype i = 0; i < replay.lineCount(); ++i)
        result << QString::fromUtf8(replay.line(i));
    return result;
}

// Reads the journal at path and returns its lines. When it cannot be read, it returns one line of
// message text, so a comparison with any table fails and shows why. The complete flag is written
// only when the caller passes somewhere to put it.
QStringList replayed(const QString& path, bool* complete = nullptr)
{
    const std::optional<TJournalReplay> replay = TRecordJournal::read(path);
    if (!replay)
        return {QStringLiteral("cannot read the journal")};
    if (complete)
        *complete = replay->complete;
    return linesOf(*replay);
}

// Changes the table as the intake does, with the journal following: "L:text"
// adds a line, "A:text" appends text to the last line.
void apply(const QStringList& steps, TRecordLines& lines, TRecordJournal& journal)
{
    for (const QString& step : steps) {
        // Each step drops its two-character prefix, so "L:" and "A:" are removed. Any step that
        // does not begin with "L:" is treated as an append to the last line.
        const QByteArray text = step.mid(2).toUtf8();
        if (step.startsWith(QLatin1String("L:"))) {
            lines.append(QByteArrayView(text));
            journal.lineAdded(lines);
        } else {
            // The journal hears of an extension only when the table already had a line to extend,
            // so an append made to an empty table is never journaled.
            const bool hadLines = !lines.isEmpty();
            lines.appendToLast(QByteArrayView(text));
            if (hadLines)
                journal.lastLineExtended(lines, text);
        }
    }
}

// Returns an empty array when the file cannot be opened, so a later check on the bytes fails
// rather than the helper.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRecordJournal : public QObject {
    Q_OBJECT
private slots:
    void replayEqualsTheTable_data();
    void replayEqualsTheTable();
    void damagedEndLosesOnlyItself_data();
    void damagedEndLosesOnlyItself();
    void notAJournalReplaysToNothing_data();
    void notAJournalReplaysToNothing();
    void firstMarkerTimeAsItStands();

    void removeRetireAndAnEndWithoutEither();
    void beginReplacesAnEarlierJournal();
    void aJournalHeldByAnotherIsLeftAlone();
    void aJournalMovesOnlyWhileNoneIsOpen();
    void adoptTakesOverPlaceAndClaim();
    void bathJournalsLiveBesideTheOlderOne();
    void unwritableLocationIsReportedOnce_data();
    void unwritableLocationIsReportedOnce();
    void aFailureStopsAppendingUntilARetry();
    void syncIsNeededOnlyAfterAppending();
    void aFullDiskIsToldAndTheJournalResumesWholeOnceAMinute();
    void aLockFileOnAFullDiskIsToldWithTheRealReason();
    void aFailingDiskIsToldWithItsReason_data();
    void aFailingDiskIsToldWithItsReason();
};

void TestRecordJournal::replayEqualsTheTable_data()
{
    // These lines are in the table before begin, so the journal must write them whole, not as
    // appended records.
    QTest::addColumn<QStringList>("before"); // in the table when the journal begins
    QTest::addColumn<QStringList>("steps");

    // Row values include "nan" and "inf" as text, which must come back unchanged from the replay.
    QTest::newRow("a recording") << QStringList{}
                                 << QStringList{"L:>10/12/2026 17:13:06", "L:1;00:00:02; 25.03", "A:; 24.87",
                                                "A:; 12.50", "L:1;00:00:04; 25.10", "A:; nan", "A:; inf"};
    // "A:" steps right after the marker extend the marker line itself, because no row has been
    // added yet.
    QTest::newRow("values before the first row join the marker")
        << QStringList{} << QStringList{"L:>10/12/2026 17:13:06", "A:; 24.87", "A:; 12.50", "L:1;00:00:02; 25.03"};
    QTest::newRow("a short row, then the next")
        << QStringList{} << QStringList{"L:>01/03/2024 00:00:00", "L:1;00:00:02; 25.03", "L:1;00:00:04; 25.04", "A:; 1,5"};
    // The table begins with a line that is not a row and an empty line, and begin must keep both
    // in order.
    QTest::newRow("the record's lines first, then more")
        << QStringList{">01/03/2024 08:00:00", "1;00:00:02; 25.03; 24.87; 12.50", "not a row", ""}
        << QStringList{"L:>02/03/2024 09:00:00", "L:1;01:00:02; 26.00", "A:; 25.00"};
    // The extensions go to a line the journal received in its whole write, never through
    // lineAdded.
    QTest::newRow("text appended to a line the journal began with")
        << QStringList{">01/03/2024 08:00:00", "1;00:00:02; 25.03"} << QStringList{"A:; 24.87", "A:; 12.50"};
    // Backslashes, tabs, an embedded newline and a carriage return must replay as the same lines.
    // For example, "line\nend inside" stays one line, not two.
    QTest::newRow("escapes, tabs, empty text, other scripts")
        << QStringList{"back\\slash \\n not a line end", "tab\there"}
        << QStringList{"L:", "A:", "L:line\nend inside", "A:\\", "L:Запись от 10/12/2026", "L:\t1234", "A:\r"};
    // No steps at all: begin's whole write alone must replay to the table.
    QTest::newRow("nothing recorded yet") << QStringList{">01/03/2024 08:00:00"} << QStringList{};
}

void TestRecordJournal::replayEqualsTheTable()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QTemporaryDir dir;
    // The "data" folder does not exist yet; begin is expected to succeed, so it makes the missing
    // folder.
    const QString path = dir.filePath(QStringLiteral("data/recording.journal"));
    TRecordLines lines;
    for (const QString& line : before)
        lines.append(line);
    TRecordJournal journal(path);
    QVERIFY(journal.begin(lines));
    QVERIFY(journal.isOpen());
    apply(steps, lines, journal);
    journal.sync();

    bool complete = false;
    // An intact journal must replay to exactly the table and report itself complete.
    QCOMPARE(replayed(path, &complete), linesOf(lines));
    QVERIFY(complete);
    // No failure may be pending after a successful begin, appends and sync.
    QVERIFY(!journal.takeFailure());
}

void TestRecordJournal::damagedEndLosesOnlyItself_data()
{
    // The journal holds a marker and two rows of three values (seven records);
    // its end is then damaged as a crash or a power cut may leave it.
    QTest::addColumn<QString>("damage");
    // A count of bytes: chopped from the end for "cut", or appended as zero bytes for "zeros". The
    // other kinds of damage ignore it.
    QTest::addColumn<int>("amount");
    QTest::addColumn<QStringList>("expected");
    // The complete flag the replay must report. Any damage, even after intact records, clears it.
    QTest::addColumn<bool>("complete");

    const QString marker = QStringLiteral(">10/12/2026 17:13:06");
    const QStringList whole{marker, "1;00:00:02; 25.03; 24.87; 12.50", "1;00:00:04; 25.10; 24.90; 12.75"};
    const QStringList lastValueLost{marker, "1;00:00:02; 25.03; 24.87; 12.50", "1;00:00:04; 25.10; 24.90"};

    QTest::newRow("intact") << "cut" << 0 << whole << true;
    // Each cut amount is counted in bytes from the file's end and lands in the part of the last
    // record that its row name gives. Only that record, the ", 12.75" extension, is lost.
    QTest::newRow("line end lost") << "cut" << 1 << lastValueLost << false;
    QTest::newRow("cut in the checksum") << "cut" << 3 << lastValueLost << false;
    QTest::newRow("cut after the tab") << "cut" << 5 << lastValueLost << false;
    QTest::newRow("cut in the text") << "cut" << 9 << lastValueLost << false;
    QTest::newRow("only the kind left") << "cut" << 13 << lastValueLost << false;
    // The trailing zeros lose no line, yet the replay no longer counts as complete.
    QTest::newRow("zeros after the end") << "zeros" << 4096 << whole << false;
    // An unterminated record after the last line end is dropped, and the lines before it replay
    // whole.
    QTest::newRow("half a record after the end") << "append" << 0 << whole << false;
    // Changing one byte of "24.87" breaks that record. The replay stops there, so every later
    // record, intact or not, is dropped too.
    QTest::newRow("a changed value in the second row stops there")
        << "flip" << 0 << QStringList{marker, "1;00:00:02; 25.03"} << false;
    // Damaging the checksum of the "; 24.90" record drops that record and the "; 12.75" one after
    // it.
    QTest::newRow("a checksum that does not match")
        << "checksum" << 0 << QStringList{marker, "1;00:00:02; 25.03; 24.87; 12.50", "1;00:00:04; 25.10"} << false;
}

void TestRecordJournal::damagedEndLosesOnlyItself()
{
    QFETCH(QString, damage);
    QFETCH(int, amount);
    QFETCH(QStringList, expected);
    QFETCH(bool, complete);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.journal"));
    {
        TRecordLines lines;
        TRecordJournal journal(path);
        apply({"L:>10/12/2026 17:13:06", "L:1;00:00:02; 25.03", "A:; 24.87", "A:; 12.50", "L:1;00:00:04; 25.10",
               "A:; 24.90", "A:; 12.75"},
              lines, journal);
    }
    QByteArray bytes = fileBytes(path);
    // The damage below assumes the written journal ends on a line end.
    QVERIFY(bytes.endsWith('\n'));
    if (damage == QLatin1String("cut")) {
        bytes.chop(amount);
    } else if (damage == QLatin1String("zeros")) {
        bytes.append(QByteArray(amount, '\0'));
    } else if (damage == QLatin1String("append")) {
        bytes.append("L1;00:00:06; 25.2");
    } else if (damage == QLatin1String("flip")) {
        const qsizetype at = bytes.indexOf("24.87");
        QVERIFY(at > 0);
        // Turns "24.87" into "34.87", so the text no longer matches its stored checksum.
        bytes[at] = '3';
    } else if (damage == QLatin1String("checksum")) {
        // 8 is the length of "; 24.90\t", so at is the first checksum byte after the tab.
        const qsizetype at = bytes.indexOf("; 24.90\t") + 8;
        // Toggles between '0' and '1' so the byte always changes, whatever it was.
        bytes[at] = bytes[at] == '0' ? '1' : '0';
    }
    WriteBytes(path, bytes);

    // Starts opposite to the expected value, so the check proves that replayed really set the
    // flag.
    bool wasComplete = !complete;
    QCOMPARE(replayed(path, &wasComplete), expected);
    QCOMPARE(wasComplete, complete);
}

void TestRecordJournal::notAJournalReplaysToNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // Readable text that is not a journal, here lines ending in CRLF, reads as an empty replay
    // rather than as an error.
    QTest::newRow("a record file") << QByteArray(">10/12/2026 17:13:06\r\n1;00:00:02; 25.03\r\n");
    // A first line cut before its end counts as not a journal, and no line is recovered.
    QTest::newRow("a torn first line") << QByteArray("Quintara recording jou");
}

void TestRecordJournal::notAJournalReplaysToNothing()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.journal"));
    WriteBytes(path, bytes);
    const std::optional<TJournalReplay> replay = TRecordJournal::read(path);
    QVERIFY(replay);
    QCOMPARE(replay->lineCount(), 0);
    QVERIFY(!replay->complete);

    QString error;
    // A missing file is the one case where read fails outright. Its error names the file.
    QVERIFY(!TRecordJournal::read(dir.filePath(QStringLiteral("missing.journal")), &error));
    QVERIFY(error.contains(QLatin1String("missing.journal")));
}

void TestRecordJournal::firstMarkerTimeAsItStands()
{
    // The replay is built by hand to test firstMarkerTime and text without any file.
    TJournalReplay replay;
    const auto add = [&](QByteArrayView line) {
        // Each line's start offset is recorded before its bytes are appended. Lines sit back to
        // back in lineBuffer with no separator between them.
        replay.lineStarts.push_back(replay.lineBuffer.size());
        replay.lineBuffer.append(line);
    };
    QVERIFY(!replay.firstMarkerTime());
    add("1;00:00:02; 25.03");
    add("a > inside");
    // Only a line that begins with '>' is a marker; a '>' inside a line does not count.
    QVERIFY(!replay.firstMarkerTime());
    add(">10/12/2026 17:13:06");
    add(">11/12/2026 08:00:00");
    // The first marker wins, and its leading '>' is dropped from the returned time.
    QCOMPARE(replay.firstMarkerTime(), QStringLiteral("10/12/2026 17:13:06"));
    // text() ends every line, the last one included, with '\n'.
    QCOMPARE(replay.text(), QByteArray("1;00:00:02; 25.03\na > inside\n>10/12/2026 17:13:06\n>11/12/2026 08:00:00\n"));
}

void TestRecordJournal::removeRetireAndAnEndWithoutEither()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.journal"));
    TRecordLines lines;
    {
        TRecordJournal journal(path);
        // No begin call: the first change opens the journal and writes it whole.
        apply({"L:>01/03/2024 08:00:00", "L:1;00:00:02; 25.03"}, lines, journal);
        QVERIFY(journal.exists());

        // Removed (saved, cleared, replaced): the next change begins anew with
        // every line of the table.
        journal.remove();
        QVERIFY(!journal.exists());
        QVERIFY(!journal.isOpen());
        // After remove, the next change writes every line of the table again. The replay therefore
        // still holds the lines from before the removal, not only the new text.
        apply({"A:; 24.87"}, lines, journal);
        QCOMPARE(replayed(path), linesOf(lines));
        apply({"L:1;00:00:04; 25.10"}, lines, journal);
        QCOMPARE(replayed(path), linesOf(lines));
        // The lock stays while this object lives, even after remove, so the claim on the place is
        // kept.
        QVERIFY(QFile::exists(TRecordJournal::lockPath(path)));
    }
    // An end without remove (a crash) leaves the journal, but not the lock.
    QCOMPARE(replayed(path), linesOf(lines));
    // The object's end frees the lock but leaves the journal in place for a later replay.
    QVERIFY(!QFile::exists(TRecordJournal::lockPath(path)));

    // Retired (a normal closing): gone, and nothing brings it back.
    TRecordJournal journal(path);
    QVERIFY(journal.claim());
    // retire deletes the journal. From then on, neither a change nor begin recreates it, and begin
    // returns false.
    journal.retire();
    QVERIFY(!journal.exists());
    apply({"L:1;00:00:06; 25.20"}, lines, journal);
    QVERIFY(!journal.begin(lines));
    QVERIFY(!journal.exists());
}

void TestRecordJournal::beginReplacesAnEarlierJournal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.journal"));
    TRecordLines lines;
    // This journal is opened by its first change and then replaced by begin with a shorter table.
    TRecordJournal journal(path);
    apply({"L:>01/03/2024 08:00:00", "L:1;00:00:02; 25.03", "A:; 24.87"}, lines, journal);

    TRecordLines restored;
    restored.append(QByteArrayView(">01/03/2024 08:00:00"));
    // begin over an existing journal replaces its content with the given table. Here three lines
    // become the one marker line.
    QVERIFY(journal.begin(restored));
    QCOMPARE(replayed(path), linesOf(restored));
    // Only the journal itself is there: the bulk write's temporary file is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"recording.journal", "recording.journal.lock"}));
}

void TestRecordJournal::aJournalHeldByAnotherIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.journal"));
    TRecordLines lines;
    // Held by a pointer so the first journal can be ended partway through the test, which releases
    // its lock.
    auto first = std::make_unique<TRecordJournal>(path);
    apply({"L:>01/03/2024 08:00:00", "L:1;00:00:02; 25.03"}, lines, *first);

    // A second program neither writes into the journal nor deletes it.
    TRecordJournal second(path);
    // The claim fails while the first journal holds the lock.
    QVERIFY(!second.claim());
    TRecordLines other;
    // The second journal's change and remove leave the file alone. The replay after the first
    // journal's append still equals the first table.
    apply({"L:>05/03/2024 10:00:00"}, other, second);
    second.remove();
    apply({"A:; 24.87"}, lines, *first);
    QCOMPARE(replayed(path), linesOf(lines));
    // The refusal is kept as a failure whose text names another running instance as the reason.
    const std::optional<QString> failure = second.takeFailure();
    QVERIFY(failure);
    QVERIFY2(failure->contains(QLatin1String("another running Quintara")), qPrintable(*failure));

    // Once the first has ended, its journal can be taken over.
    first.reset();
    QVERIFY(second.claim());
    QVERIFY(second.exists());
}

void TestRecordJournal::aJournalMovesOnlyWhileNoneIsOpen()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("journals/A.journal"));
    const QString b = dir.filePath(QStringLiteral("journals/B.journal"));
    TRecordLines lines;
    TRecordJournal journal(a);
    apply({"L:>01/03/2024 08:00:00"}, lines, journal);

    // Open: it stays where it began.
    journal.setPath(b);
    QCOMPARE(journal.path(), a);
    apply({"L:1;00:00:02; 25.03"}, lines, journal);
    QCOMPARE(replayed(a), linesOf(lines));
    QVERIFY(!QFile::exists(b));

    // Removed: it moves, and lets go of the old place for another program.
    journal.remove();
    // Once removed, setPath moves the journal and gives up the claim on a, which a fresh object
    // can then take.
    journal.setPath(b);
    QCOMPARE(journal.path(), b);
    QVERIFY(!journal.claimed());
    QVERIFY(TRecordJournal(a).claim());
    // The next change writes the whole table at b, and nothing at a is recreated.
    apply({"A:; 24.87"}, lines, journal);
    QCOMPARE(replayed(b), linesOf(lines));
    QVERIFY(!QFile::exists(a));
}

void TestRecordJournal::adoptTakesOverPlaceAndClaim()
{
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own.journal"));
    const QString leftPath = dir.filePath(QStringLiteral("left.journal"));
    TRecordLines lines;
    TRecordJournal journal(own);
    apply({"L:>01/03/2024 08:00:00"}, lines, journal);
    TRecordJournal left(leftPath);
    QVERIFY(left.claim());

    // adopt takes over left's path and its claim and leaves left empty. The journal that was open
    // is closed, and its file is kept.
    journal.adopt(left);
    QCOMPARE(journal.path(), leftPath);
    QVERIFY(journal.claimed());
    QVERIFY(!journal.isOpen());
    QVERIFY(left.path().isEmpty());
    QVERIFY(!left.claimed());
    // Held all along: no other program can take it.
    QVERIFY(!TRecordJournal(leftPath).claim());
    // The journal it had is closed, not deleted: the caller decides.
    QCOMPARE(replayed(own), linesOf(lines));
    // begin after adopt writes the table at the adopted path.
    QVERIFY(journal.begin(lines));
    QCOMPARE(replayed(leftPath), linesOf(lines));
}

void TestRecordJournal::bathJournalsLiveBesideTheOlderOne()
{
    // A bath journal goes into a "journals" folder beside the given journal, named by the bath id
    // with ".journal" added. An empty base path gives an empty result.
    QCOMPARE(BathJournalPath(QStringLiteral("/data/Quintara/recording.journal"), QStringLiteral("B-0001")),
             QStringLiteral("/data/Quintara/journals/B-0001.journal"));
    QCOMPARE(BathJournalPath(QString(), QStringLiteral("B-0001")), QString());
}

void TestRecordJournal::unwritableLocationIsReportedOnce_data()
{
    QTest::addColumn<QString>("where");
    // A piece of text the failure message must contain, compared without regard to case.
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder cannot be made") << "under a file" << "cannot be made";
    QTest::newRow("folder without write permission") << "read-only" << "permission";
    // No branch below sets a path for this row, so the journal gets an empty path and must report
    // that there is no folder.
    QTest::newRow("no data folder") << "nowhere" << "no folder";
}

void TestRecordJournal::unwritableLocationIsReportedOnce()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path;
    if (where == QLatin1String("under a file")) {
        // A plain file stands where a folder on the path must be made.
        WriteBytes(dir.filePath(QStringLiteral("plain")), "a file, not a folder");
        path = dir.filePath(QStringLiteral("plain/Quintara/recording.journal"));
    } else if (where == QLatin1String("read-only")) {
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        // Only read and execute for the owner, so no file can be created inside.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Some users can write in spite of permissions. The test is skipped when the folder stays
        // writable.
        if (!PermissionsApply(folder))
            QSKIP("permissions do not stop this user from writing");
        path = folder + QStringLiteral("/recording.journal");
    }

    TRecordJournal journal(path);
    // Claiming fails already, because no lock file can be made there.
    QVERIFY(!journal.claim());
    TRecordLines lines;
    apply({"L:>01/03/2024 08:00:00"}, lines, journal);
    // The first change sets the failure, and takeFailure hands it over once.
    QVERIFY(journal.failed());
    const std::optional<QString> failure = journal.takeFailure();
    QVERIFY(failure);
    QVERIFY2(failure->contains(reason, Qt::CaseInsensitive), qPrintable(*failure));

    // More changes, a retry and a sync fail the same way: nothing more to tell.
    apply({"L:1;00:00:02; 25.03", "A:; 24.87"}, lines, journal);
    journal.retry();
    apply({"L:1;00:00:04; 25.10"}, lines, journal);
    journal.sync();
    QVERIFY(!journal.takeFailure());
    QVERIFY(!journal.exists());
}

void TestRecordJournal::aFailureStopsAppendingUntilARetry()
{
    // A journal that cannot be written (here: a folder stands where its file
    // goes) is told once; later changes are not appended, since after a gap
    // they would replay onto the wrong lines. A retry begins a whole journal.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.journal"));
    TRecordLines lines;
    TRecordJournal journal(path);
    apply({"L:>01/03/2024 08:00:00", "L:1;00:00:02; 25.03"}, lines, journal);
    QVERIFY(journal.isOpen());

    // remove makes the next change need a whole write. The folder made at the file's path then
    // makes that write fail.
    journal.remove(); // as saving does: the next change begins anew, and fails
    QVERIFY(QDir().mkdir(path));
    apply({"A:; 24.87"}, lines, journal);
    QVERIFY(journal.failed());
    const std::optional<QString> failure = journal.takeFailure();
    QVERIFY(failure);
    // The message names the journal's path in native separators.
    QVERIFY2(failure->contains(QDir::toNativeSeparators(path)), qPrintable(*failure));
    // While failed, changes are neither appended nor told again.
    apply({"A:; 12.50", "L:1;00:00:04; 25.10"}, lines, journal);
    QVERIFY(!journal.takeFailure());

    // Removing the obstacle alone does not resume the journal; only a retry lets the next change
    // write.
    QVERIFY(QDir().rmdir(path));
    apply({"A:; 24.90"}, lines, journal);
    QVERIFY(journal.failed()); // no retry yet
    journal.retry();
    // After the retry, this change writes every line, including those recorded during the failure,
    // so the replay equals the table.
    apply({"A:; 12.75"}, lines, journal);
    QVERIFY(journal.isOpen());
    QCOMPARE(replayed(path), linesOf(lines));

    // A later failure is a new one, and told again.
    journal.remove();
    QVERIFY(QDir().mkdir(path));
    // A failure after a successful resume counts as new and is told again.
    apply({"L:1;00:00:06; 25.20"}, lines, journal);
    QVERIFY(journal.takeFailure());
}

void TestRecordJournal::syncIsNeededOnlyAfterAppending()
{
    QTemporaryDir dir;
    TRecordLines lines;
    TRecordJournal journal(dir.filePath(QStringLiteral("recording.journal")));
    apply({"L:>01/03/2024 08:00:00"}, lines, journal);
    // begin's whole write is synced as it replaces the file, so nothing is pending yet.
    QVERIFY(!journal.needsSync()); // the bulk write is synced as it replaces
    apply({"L:1;00:00:02; 25.03", "A:; 24.87"}, lines, journal);
    // Appends leave data to sync, and sync clears it.
    QVERIFY(journal.needsSync());
    journal.sync();
    QVERIFY(!journal.needsSync());
    QVERIFY(!journal.takeFailure());
}

void TestRecordJournal::aFullDiskIsToldAndTheJournalResumesWholeOnceAMinute()
{
    TSmallTmpfs disk;
    // The test is skipped when a small tmpfs cannot be made on this system.
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    // A test clock the journal reads, so the minute between retries passes without real waiting.
    TestWallClock clock(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    const QString path = disk.filePath(QStringLiteral("B-0001.journal"));
    TRecordLines lines;
    TRecordJournal journal(path);
    apply({"L:>01/03/2024 08:00:00", "L:1;00:00:02; 25.03; 24.87; 12.50"}, lines, journal);
    QVERIFY(journal.isOpen());

    // The disk fills: rows go on into the last page the journal has, then fail.
    QVERIFY(disk.fill());
    int seconds = 2;
    // One poll cycle: the clock moves on two seconds and one row with three values is added, the
    // time in its text rising with it.
    const auto cycle = [&] {
        seconds += 2;
        clock.advance(2);
        const QString time = QTime(0, 0).addSecs(seconds).toString(QStringLiteral("hh:mm:ss"));
        apply({"L:1;" + time + "; 25.03", "A:; 24.87", "A:; 12.50"}, lines, journal);
    };
    // Up to 200 cycles, stopping at the first failure.
    for (int i = 0; i < 200 && !journal.failed(); ++i)
        cycle();
    QVERIFY(journal.failed());
    const std::optional<QString> failure = journal.takeFailure();
    // The message is the system's error text followed by the journal's path in parentheses.
    QCOMPARE(failure, QStringLiteral("No space left on device (%1)").arg(path));

    // Three minutes on a full disk: the whole journal is tried again once a
    // minute, not at every poll cycle, and nothing more is told.
    TFileFaults counting;
    for (int i = 0; i < 90; ++i)
        cycle();
    QVERIFY(journal.failed());
    QVERIFY2(counting.calls(TFileStep::Open) <= 3, qPrintable(QString::number(counting.calls(TFileStep::Open))));
    QVERIFY(!journal.takeFailure());
    // Nothing resumed while the disk stays full.
    QVERIFY(!journal.takeResumed());

    // Space again: within a minute of the last try the journal begins anew
    // with every line, those recorded while it failed too.
    disk.release();
    // 30 cycles make one minute, enough to reach the next try after space is released.
    for (int i = 0; i < 30 && journal.failed(); ++i)
        cycle();
    QVERIFY(journal.isOpen());
    // A resume is reported once.
    QVERIFY(journal.takeResumed());
    QVERIFY(!journal.takeResumed());
    bool complete = false;
    // The resumed journal holds every line, including the rows recorded while it failed, and is
    // complete.
    QCOMPARE(replayed(path, &complete), linesOf(lines));
    QVERIFY(complete);
    // After the resume, appends work again and replay to the table.
    cycle();
    journal.sync();
    QCOMPARE(replayed(path), linesOf(lines));
    QVERIFY(!journal.takeFailure());
    // Failed whole writes leave no temporary file behind, only the journal and its lock.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"B-0001.journal", "B-0001.journal.lock"}));
}

void TestRecordJournal::aLockFileOnAFullDiskIsToldWithTheRealReason()
{
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    QVERIFY(disk.fill());
    TRecordJournal journal(disk.filePath(QStringLiteral("recording.journal")));
    TRecordLines lines;
    apply({"L:>01/03/2024 08:00:00"}, lines, journal);
    QVERIFY(journal.failed());
    // Making the lock file fails first, so the message names the disk's folder rather than the
    // journal, with the real reason.
    QCOMPARE(journal.takeFailure(), QStringLiteral("No space left on device (%1)").arg(disk.path()));
    // Neither a lock nor a journal is left on the full disk.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList());
}

void TestRecordJournal::aFailingDiskIsToldWithItsReason_data()
{
    // The file step TFileFaults makes fail with EIO.
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("atBegin"); // the whole journal's write, else an append
    QTest::newRow("an I/O error on an append") << int(TFileStep::Write) << false;
    QTest::newRow("a failing fdatasync") << int(TFileStep::Sync) << false;
    QTest::newRow("an I/O error as it begins") << int(TFileStep::Write) << true;
    QTest::newRow("a failing fsync as it begins") << int(TFileStep::Sync) << true;
    // Rename is tested only at begin, where the whole journal's temporary file is renamed into
    // place.
    QTest::newRow("a failing rename as it begins") << int(TFileStep::Rename) << true;
}

void TestRecordJournal::aFailingDiskIsToldWithItsReason()
{
    QFETCH(int, step);
    QFETCH(bool, atBegin);
    TestWallClock clock(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.journal"));
    TRecordLines lines;
    TRecordJournal journal(path);
    TFileFaults faults;
    // At begin, the fault is armed before the first change, so the whole write fails. Otherwise it
    // is armed after, so an append or its sync fails.
    if (atBegin) {
        faults.fail(TFileStep(step), EIO);
        apply({"L:>01/03/2024 08:00:00"}, lines, journal);
    } else {
        apply({"L:>01/03/2024 08:00:00"}, lines, journal);
        faults.fail(TFileStep(step), EIO);
        apply({"L:1;00:00:02; 25.03"}, lines, journal);
        // The sync is needed for the Sync fault to be met on the append path.
        journal.sync();
    }
    QVERIFY(journal.failed());
    QCOMPARE(journal.takeFailure(), QStringLiteral("Input/output error (%1)").arg(path));
    // A failed whole write leaves no journal in place.
    if (atBegin)
        QVERIFY(!journal.exists());

    // Once the retry interval has passed, the next change writes the whole journal again without a
    // call to retry, and reports the resume.
    clock.advance(TRecordJournal::kRetryMs / 1000);
    apply({"L:1;00:00:04; 25.10"}, lines, journal);
    QVERIFY(journal.isOpen());
    QVERIFY(journal.takeResumed());
    QCOMPARE(replayed(path), linesOf(lines));
}

QTEST_GUILESS_MAIN(TestRecordJournal)
#include "tst_recordjournal.moc"
