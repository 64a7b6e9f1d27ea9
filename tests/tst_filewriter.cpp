// The one writer of every save: what a replaced or new file holds afterwards,
// what it refuses, and that every failure (a real full tmpfs; an I/O error, a
// failing fsync, close or rename through its seam) raises the system's reason
// and leaves the earlier file whole with no temporary file beside it.

#include "core/FileWriter.h"
#include "support/FileFaults.h"
#include "support/SmallTmpfs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList entries(const QString& folder)
{
    // Hidden and system names are listed too, so any temporary file left beside a target would
    // show up in these comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type;
    // a path that lstat cannot stat gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QString reasonOf(int error)
{
    // Builds the same system reason text that the writer's messages are expected to end with.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Bytes of a given length that show where a piece went missing.
QByteArray numberedBytes(qsizetype size)
{
    QByteArray bytes;
    // Each line is nine zero-padded digits plus a newline, 10 bytes, so the loop can overshoot the
    // size by at most 9 bytes; size 17 builds 20 bytes and the truncate keeps 17.
    bytes.reserve(size + 16);
    for (int line = 0; bytes.size() < size; ++line)
        bytes += QByteArray::number(line).rightJustified(9, '0') + '\n';
    bytes.truncate(size);
    return bytes;
}

// Saves bytes to path in pieces of pieceBytes; the failure's message, or
// empty when the save succeeded.
QString save(const QString& path, const QByteArray& bytes, TFileWriter::Mode mode = TFileWriter::Mode::Replace,
             qsizetype pieceBytes = 0, EFileError* failure = nullptr)
{
    try {
        TFileWriter out(path, mode);
        // A pieceBytes of 0 means the whole input in one piece; the max with 1 keeps an empty
        // input from giving a step of 0.
        const qsizetype piece = pieceBytes > 0 ? pieceBytes : std::max<qsizetype>(bytes.size(), 1);
        // The last piece is cut to what remains; for example, 3000 bytes in pieces of 1 take 3000
        // calls, and 5000 bytes in pieces of 2048 end with 904 bytes.
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            out.write(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        // Only commit completes the save; when a write or the commit throws, out is destroyed
        // uncommitted before the catch runs.
        out.commit();
    } catch (const EFileError& error) {
        // The copy lets a test check the failure's path, step, system error and reason, not just
        // its message.
        if (failure)
            *failure = error;
        return error.message();
    }
    // An empty message is how callers tell success from failure.
    return QString();
}

} // namespace

class TestFileWriter : public QObject {
    Q_OBJECT
private slots:
    void aNewFileHoldsTheBytesWrittenInAnyPieces_data();
    void aNewFileHoldsTheBytesWrittenInAnyPieces();
    void aReplacedFileKeepsItsModeAndNothingIsLeftBeside();
    void aSymbolicLinkHasTheFileItNamesReplaced();
    void replaceRefusesWhatItCannotReplace_data();
    void replaceRefusesWhatItCannotReplace();
    void createNewRefusesAnythingAlreadyThere_data();
    void createNewRefusesAnythingAlreadyThere();

    void aFullDiskRaisesItsReasonAndKeepsTheEarlierFile_data();
    void aFullDiskRaisesItsReasonAndKeepsTheEarlierFile();
    void aFullDiskRemovesANewFile();
    void aFailingStepRaisesItsReasonAndKeepsTheEarlierFile_data();
    void aFailingStepRaisesItsReasonAndKeepsTheEarlierFile();
    void aFailingFolderSyncIsToldWithTheNewFileInPlace();
    void interruptedAndShortWritesAreContinued();
    void aSpentWriterRaisesAgainAndADiscardedOneLeavesNothing();
    void appendsAreCheckedTheSameWay();

private:
    // Folder shared by several tests; those tests delete what they leave or compare its whole
    // listing.
    QTemporaryDir dir;
};

void TestFileWriter::aNewFileHoldsTheBytesWrittenInAnyPieces_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("piece");
    // The sizes are tied to the writer's buffer so that rows land exactly on one buffer, cross
    // buffer ends in pieces of a third, or pass pieces larger than the buffer.
    const qsizetype buffer = TFileWriter::kBufferBytes;
    QTest::newRow("nothing") << qsizetype(0) << qsizetype(0);
    QTest::newRow("a few bytes") << qsizetype(17) << qsizetype(0);
    QTest::newRow("bytes one at a time") << qsizetype(3000) << qsizetype(1);
    QTest::newRow("exactly one buffer") << buffer << qsizetype(0);
    QTest::newRow("pieces across the buffer's end") << 5 * buffer + 123 << buffer / 3;
    // Each piece is two buffers and a byte, so every write call carries more than the buffer
    // holds.
    QTest::newRow("pieces longer than the buffer") << 7 * buffer + 5 << 2 * buffer + 1;
}

void TestFileWriter::aNewFileHoldsTheBytesWrittenInAnyPieces()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, piece);
    QTemporaryDir folder;
    const QByteArray bytes = numberedBytes(size);
    // Both modes write into the same folder, so the closing listing proves neither left a
    // temporary file behind.
    for (const TFileWriter::Mode mode : {TFileWriter::Mode::Replace, TFileWriter::Mode::CreateNew}) {
        const QString path = folder.filePath(mode == TFileWriter::Mode::Replace ? "replace.csv" : "new.csv");
        QCOMPARE(save(path, bytes, mode, piece), QString());
        QCOMPARE(ReadBytes(path), bytes);
    }
    QCOMPARE(entries(folder.path()), (QStringList{"new.csv", "replace.csv"}));
}

void TestFileWriter::aReplacedFileKeepsItsModeAndNothingIsLeftBeside()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    WriteBytes(path, "earlier");
    // A mode other than the usual default, so keeping the earlier file's mode is visible after the
    // replace.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QCOMPARE(save(path, "later"), QString());
    QCOMPARE(ReadBytes(path), QByteArray("later"));
    QCOMPARE(modeOf(path), mode_t(0640));

    // A new file gets the mode the umask leaves, as any program's new file.
    const mode_t mask = ::umask(022);
    const QString fresh = folder.filePath(QStringLiteral("fresh.ini"));
    // The save runs between setting and restoring the umask, and the checks come after the
    // restore, so a failing check can't leave the process umask changed.
    const QString failure = save(fresh, "new");
    ::umask(mask);
    QCOMPARE(failure, QString());
    // Under umask 022 the new file is expected to get 0644.
    QCOMPARE(modeOf(fresh), mode_t(0644));
    QCOMPARE(entries(folder.path()), (QStringList{"fresh.ini", "settings.ini"}));
}

void TestFileWriter::aSymbolicLinkHasTheFileItNamesReplaced()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("real")));
    const QString target = folder.filePath(QStringLiteral("real/record.csv"));
    const QString link = folder.filePath(QStringLiteral("record.csv"));
    WriteBytes(target, "earlier");
    QVERIFY(QFile::link(target, link));

    // Saving through the link must leave the link in place and put the new bytes into the file it
    // names.
    QCOMPARE(save(link, "later"), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadBytes(target), QByteArray("later"));
    // Nothing but the target stays in the target's folder, so no temporary file is left there.
    QCOMPARE(entries(folder.filePath(QStringLiteral("real"))), QStringList{"record.csv"});

    // A link to a file not there yet names the file to make.
    const QString dangling = folder.filePath(QStringLiteral("next.csv"));
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("real/next.csv")), dangling));
    // The writer must follow a dangling link to make its target, not replace the link with a plain
    // file.
    QCOMPARE(save(dangling, "new"), QString());
    QVERIFY(QFileInfo(dangling).isSymLink());
    QCOMPARE(ReadBytes(folder.filePath(QStringLiteral("real/next.csv"))), QByteArray("new"));
}

void TestFileWriter::replaceRefusesWhatItCannotReplace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "folder" << reasonOf(EISDIR);
    // A FIFO has no system error number for this refusal, so the writer's own reason text is
    // expected.
    QTest::newRow("a FIFO") << "fifo" << "it is not a regular file";
    QTest::newRow("a missing folder") << "missing folder" << reasonOf(ENOENT);
    QTest::newRow("below a file") << "below a file" << reasonOf(ENOTDIR);
    QTest::newRow("a read-only file") << "read-only file" << reasonOf(EACCES);
    QTest::newRow("a read-only folder") << "read-only folder" << reasonOf(EACCES);
}

void TestFileWriter::replaceRefusesWhatItCannotReplace()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("record.csv"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("record.csv")));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind == QLatin1String("missing folder")) {
        path = folder.filePath(QStringLiteral("gone/record.csv"));
    } else if (kind == QLatin1String("below a file")) {
        WriteBytes(path, "earlier");
        path += QStringLiteral("/inner.csv");
    } else if (kind == QLatin1String("read-only file")) {
        WriteBytes(path, "earlier");
        QVERIFY(::chmod(native.constData(), 0444) == 0);
        // Root ignores mode bits, so the case can't fail for root and is skipped.
        if (::geteuid() == 0)
            QSKIP("Running as root: permissions do not stop writing");
    } else {
        WriteBytes(path, "earlier");
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Write permission is given back before skipping so the QTemporaryDir can still remove the
        // folder.
        if (!PermissionsApply(folder.path())) {
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("Running as root: permissions do not stop writing");
        }
    }
    const QStringList before = entries(folder.path());

    // Placeholder values; the later checks pass only if save replaced them with the caught error.
    EFileError failure(QString(), TFileStep::Open, 0);
    const QString message = save(path, "later", TFileWriter::Mode::Replace, 0, &failure);
    // Permissions are restored before any check, since a failing QCOMPARE returns at once and
    // would leave an undeletable folder.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    QCOMPARE(failure.path(), path);
    QCOMPARE(failure.step(), TFileStep::Open);
    QCOMPARE(entries(folder.path()), before);
    // Only in these cases does a regular record.csv exist, and it must keep its earlier bytes;
    // "below a file" wrote to record.csv/inner.csv.
    if (kind.startsWith(QLatin1String("read-only")) || kind == QLatin1String("below a file"))
        QCOMPARE(ReadBytes(folder.filePath(QStringLiteral("record.csv"))), QByteArray("earlier"));
}

void TestFileWriter::createNewRefusesAnythingAlreadyThere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    // CreateNew expects EEXIST for every kind, a dangling link included, so an existing link is
    // never followed to make its target.
    QTest::newRow("a file") << "file" << EEXIST;
    QTest::newRow("a symbolic link to a file") << "link" << EEXIST;
    QTest::newRow("a dangling symbolic link") << "dangling" << EEXIST;
    QTest::newRow("a folder") << "folder" << EEXIST;
}

void TestFileWriter::createNewRefusesAnythingAlreadyThere()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("recovered.csv"));
    const QString other = folder.filePath(QStringLiteral("other.csv"));
    if (kind == QLatin1String("file")) {
        WriteBytes(path, "earlier");
    } else if (kind == QLatin1String("link")) {
        WriteBytes(other, "earlier");
        QVERIFY(QFile::link(other, path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(other, path));
    } else {
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("recovered.csv")));
    }
    const QStringList before = entries(folder.path());

    EFileError failure(QString(), TFileStep::Write, 0);
    const QString message = save(path, "new", TFileWriter::Mode::CreateNew, 0, &failure);
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path, reasonOf(error)));
    QCOMPARE(failure.systemError(), error);
    QCOMPARE(entries(folder.path()), before);
    if (kind == QLatin1String("file"))
        QCOMPARE(ReadBytes(path), QByteArray("earlier"));
    if (kind == QLatin1String("link")) {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(ReadBytes(other), QByteArray("earlier"));
    }
    // The refused save must not create the file the dangling link names.
    if (kind == QLatin1String("dangling"))
        QVERIFY(!QFileInfo::exists(other));
}

void TestFileWriter::aFullDiskRaisesItsReasonAndKeepsTheEarlierFile_data()
{
    // A file of 40 pages saved in pieces of 10 pages into a disk with room for
    // none of it, for some of its pieces, and for all but its last bytes,
    // which wait in the buffer for the final flush.
    QTest::addColumn<qint64>("room");
    QTest::addColumn<qsizetype>("size");
    // With pieces of 10 pages, room 0 fails at the first write, and 20 pages of room fail partway
    // through the 40-page file.
    const qsizetype page = TSmallTmpfs::kPageBytes;
    QTest::newRow("at the first write") << qint64(0) << 40 * page;
    QTest::newRow("in the middle") << qint64(20 * page) << 40 * page;
    // Room for 40 pages but a file 3 pages and 11 bytes longer, so space runs out only on the last
    // bytes.
    QTest::newRow("at the final flush") << qint64(40 * page) << 40 * page + 3 * page + 11;
    // A two-page file goes in one piece, since a 10-page piece is longer, and fails with only one
    // page free.
    QTest::newRow("a short file at its only write") << qint64(page) << 2 * page;
}

void TestFileWriter::aFullDiskRaisesItsReasonAndKeepsTheEarlierFile()
{
    QFETCH(qint64, room);
    QFETCH(qsizetype, size);
    // A 1 MiB tmpfs; the macro skips the test where such a filesystem can't be made.
    TSmallTmpfs disk(1024 * 1024);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    const QString path = disk.filePath(QStringLiteral("record.csv"));
    const QByteArray earlier = numberedBytes(3000);
    WriteBytes(path, earlier);
    // Leaves exactly room bytes free; the freeBytes check after the failed save shows the partial
    // temporary file's space was returned.
    QVERIFY(disk.fill(room));

    EFileError failure(QString(), TFileStep::Open, 0);
    const QString message = save(path, numberedBytes(size), TFileWriter::Mode::Replace, 10 * TSmallTmpfs::kPageBytes,
                                 &failure);
    QCOMPARE(message, QStringLiteral("Cannot write file \"%1\". No space left on device").arg(path));
    QCOMPARE(failure.systemError(), ENOSPC);
    QCOMPARE(failure.step(), TFileStep::Write);
    QCOMPARE(ReadBytes(path), earlier);
    // .filler is what fill made; besides it only the untouched record.csv is left.
    QCOMPARE(entries(disk.path()), (QStringList{".filler", "record.csv"}));
    QCOMPARE(disk.freeBytes(), room);

    // Space again: the same save goes through.
    disk.release();
    // With the filler released, the same replace must succeed and leave only record.csv.
    QCOMPARE(save(path, numberedBytes(size)), QString());
    QCOMPARE(ReadBytes(path), numberedBytes(size));
    QCOMPARE(entries(disk.path()), QStringList{"record.csv"});
}

void TestFileWriter::aFullDiskRemovesANewFile()
{
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    // Filled with no argument, the disk is expected to have no room for any new bytes.
    QVERIFY(disk.fill());
    const QString path = disk.filePath(QStringLiteral("record.recovered.csv"));
    EFileError failure(QString(), TFileStep::Open, 0);
    QCOMPARE(save(path, numberedBytes(5000), TFileWriter::Mode::CreateNew, 0, &failure),
             QStringLiteral("Cannot write file \"%1\". No space left on device").arg(path));
    QCOMPARE(failure.systemError(), ENOSPC);
    // The failed CreateNew leaves no partial file beside the filler.
    QCOMPARE(entries(disk.path()), QStringList{".filler"});
}

void TestFileWriter::aFailingStepRaisesItsReasonAndKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("nth");
    QTest::newRow("an I/O error at the first write") << int(TFileStep::Write) << EIO << 1;
    QTest::newRow("an I/O error at a later write") << int(TFileStep::Write) << EIO << 3;
    QTest::newRow("the fsync fails") << int(TFileStep::Sync) << EIO << 1;
    QTest::newRow("the fsync finds the disk full") << int(TFileStep::Sync) << ENOSPC << 1;
    QTest::newRow("the close fails") << int(TFileStep::Close) << EIO << 1;
    QTest::newRow("the rename fails") << int(TFileStep::Rename) << EIO << 1;
    QTest::newRow("the temporary file cannot be made") << int(TFileStep::Open) << EDQUOT << 1;
}

void TestFileWriter::aFailingStepRaisesItsReasonAndKeepsTheEarlierFile()
{
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(int, nth);
    const QString path = dir.filePath(QStringLiteral("program.qtprog"));
    const QByteArray earlier = numberedBytes(1000);
    WriteBytes(path, earlier);
    const QByteArray later = numberedBytes(6 * TFileWriter::kBufferBytes);

    for (const TFileWriter::Mode mode : {TFileWriter::Mode::Replace, TFileWriter::Mode::CreateNew}) {
        // A CreateNew save never reaches a rename step, so a rename fault can't fire there.
        if (mode == TFileWriter::Mode::CreateNew && TFileStep(step) == TFileStep::Rename)
            continue; // a new file is never renamed
        const QString target = mode == TFileWriter::Mode::Replace ? path : dir.filePath(QStringLiteral("new.qtprog"));
        TFileFaults faults;
        // Makes the nth call of that step fail with the given error; at Write with pieces of two
        // buffers, nth 3 fails after earlier writes succeeded.
        faults.fail(TFileStep(step), error, nth);
        EFileError failure(QString(), TFileStep::Open, 0);
        const QString message = save(target, later, mode, 2 * TFileWriter::kBufferBytes, &failure);
        // Open failures read "Cannot create file" and failures at every later step read "Cannot
        // write file".
        QCOMPARE(message, QStringLiteral("%1 \"%2\". %3")
                              .arg(TFileStep(step) == TFileStep::Open ? "Cannot create file" : "Cannot write file",
                                   target, reasonOf(error)));
        QCOMPARE(int(failure.step()), step);
        QCOMPARE(failure.systemError(), error);
        QCOMPARE(failure.reason(), reasonOf(error));
        // Each of these failures ends the save before the folder sync is tried.
        QCOMPARE(faults.calls(TFileStep::SyncFolder), 0);
    }
    QCOMPARE(ReadBytes(path), earlier);
    // The earlier file is whole, and neither the new.qtprog target nor a temporary file remains.
    QCOMPARE(entries(dir.path()), QStringList{"program.qtprog"});
}

void TestFileWriter::aFailingFolderSyncIsToldWithTheNewFileInPlace()
{
    // The rename is done when the folder's sync fails: the new file stays, and
    // the save is not called done, since its name may not survive a power cut.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("record.csv"));
    WriteBytes(path, "earlier");
    TFileFaults faults;
    // Injects an EIO failure at the folder sync, after the rename has already put the new bytes
    // under the target's name.
    faults.fail(TFileStep::SyncFolder, EIO, 1, QString(), -1);
    EFileError failure(QString(), TFileStep::Open, 0);
    QCOMPARE(save(path, "later", TFileWriter::Mode::Replace, 0, &failure),
             QStringLiteral("Cannot write file \"%1\". %2").arg(path, reasonOf(EIO)));
    QCOMPARE(failure.step(), TFileStep::SyncFolder);
    QCOMPARE(ReadBytes(path), QByteArray("later"));
    QCOMPARE(entries(folder.path()), QStringList{"record.csv"});

    const QString fresh = folder.filePath(QStringLiteral("new.csv"));
    // The folder-sync fault still applies to this CreateNew save, so it reports a failure too, yet
    // its file stays in place with the new bytes.
    QVERIFY(!save(fresh, "new", TFileWriter::Mode::CreateNew).isEmpty());
    QCOMPARE(ReadBytes(fresh), QByteArray("new"));
}

void TestFileWriter::interruptedAndShortWritesAreContinued()
{
    const QString path = dir.filePath(QStringLiteral("interrupted.csv"));
    const QByteArray bytes = numberedBytes(3 * TFileWriter::kBufferBytes + 999);
    TFileFaults faults;
    faults.fail(TFileStep::Open, EINTR);
    faults.fail(TFileStep::Write, EINTR, 1, QString(), 3);
    faults.fail(TFileStep::Sync, EINTR);
    faults.fail(TFileStep::Rename, EINTR);
    // Interrupted open, write, sync and rename calls and writes capped at 4093 bytes must all be
    // retried, so the file still ends up whole; the write-count check below needs at least one
    // call per 4093 bytes plus the three interrupted ones.
    faults.shortWrites(4093);
    QCOMPARE(save(path, bytes, TFileWriter::Mode::Replace, 5000), QString());
    QCOMPARE(ReadBytes(path), bytes);
    // Every write gave at most 4093 bytes and three were interrupted.
    QVERIFY2(faults.calls(TFileStep::Write) >= bytes.size() / 4093 + 3, qPrintable(QString::number(faults.calls(TFileStep::Write))));
    // Two sync calls: the interrupted one and its retry.
    QCOMPARE(faults.calls(TFileStep::Sync), 2);
    // dir is shared with other tests, so this file is removed.
    QVERIFY(QFile::remove(path));
}

void TestFileWriter::aSpentWriterRaisesAgainAndADiscardedOneLeavesNothing()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("record.csv"));
    WriteBytes(path, "earlier");
    {
        TFileFaults faults;
        // The next write call fails with EIO and the fault is then spent.
        faults.fail(TFileStep::Write, EIO);
        TFileWriter out(path);
        // Half a buffer stays buffered, so the failing write happens inside commit, which must
        // throw.
        out.write(numberedBytes(TFileWriter::kBufferBytes / 2));
        QVERIFY_THROWS_EXCEPTION(EFileError, out.commit());
        // With the fault cleared, anything thrown later comes from the writer's own spent state.
        faults.clear();
        // Nothing more goes into a file that lost bytes; the first reason stays.
        try {
            // The spent writer must refuse more bytes and repeat the EIO reason it first met, not
            // a new one.
            out.write("more");
            QFAIL("a spent writer took more bytes");
        } catch (const EFileError& again) {
            QCOMPARE(again.reason(), reasonOf(EIO));
        }
        QVERIFY_THROWS_EXCEPTION(EFileError, out.commit());
    }
    {
        TFileWriter out(path);
        out.write(numberedBytes(3 * TFileWriter::kBufferBytes));
        // Three buffers have reached the disk, so the temporary file sits beside record.csv.
        QCOMPARE(entries(folder.path()).size(), 2);
        // discard removes the temporary and leaves the earlier file as it was.
        out.discard();
        QCOMPARE(entries(folder.path()), QStringList{"record.csv"});
    }
    {
        // Going out of scope uncommitted must leave no new.csv behind.
        TFileWriter out(folder.filePath(QStringLiteral("new.csv")), TFileWriter::Mode::CreateNew);
        out.write("half");
        // Destroyed without commit, as when the caller raised meanwhile.
    }
    // After all three writers, the earlier file is untouched and nothing else is left in the
    // folder.
    QCOMPARE(ReadBytes(path), QByteArray("earlier"));
    QCOMPARE(entries(folder.path()), QStringList{"record.csv"});
}

void TestFileWriter::appendsAreCheckedTheSameWay()
{
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    const QString path = disk.filePath(QStringLiteral("journal"));
    // An appending descriptor outside TFileWriter, written and synced through the same raising
    // helpers.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    WriteAllOrRaise(fd, "first\n", path);
    SyncOrRaise(fd, path, true);
    // The disk fills after the first line is written and synced.
    QVERIFY(disk.fill());
    try {
        // Three pages can't fit on the full disk, so the append must raise the no-space message.
        WriteAllOrRaise(fd, numberedBytes(3 * TSmallTmpfs::kPageBytes), path);
        QFAIL("an append to a full disk went through");
    } catch (const EFileError& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot write file \"%1\". No space left on device").arg(path));
    }
    {
        TFileFaults faults;
        faults.fail(TFileStep::Sync, EIO);
        // An injected sync failure must raise through SyncOrRaise too.
        QVERIFY_THROWS_EXCEPTION(EFileError, SyncOrRaise(fd, path));
    }
    disk.release();
    WriteAllOrRaise(fd, "after\n", path);
    // Only the start and end are checked, since part of the failed append may sit between them.
    QVERIFY(ReadBytes(path).startsWith("first\n"));
    QVERIFY(ReadBytes(path).endsWith("after\n"));
}

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
