// Who holds a flock(): read from /proc/locks, as the kernel tells it.

#include "core/FileLocks.h"

#include <QtTest>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets std::optional<qint64> serve as a QTest data column and a QFETCH type; addColumn and QFETCH
// need the type registered as a metatype.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestFileLocks : public QObject {
    Q_OBJECT
private slots:
    void holderIsReadFromTheKernelsList_data();
    void holderIsReadFromTheKernelsList();
    void aLockOfAnotherProcessNamesIt();
};

void TestFileLocks::holderIsReadFromTheKernelsList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<qint64>>("holder"); // none: not held

    // The file asked about: device fd:01 (253:1), inode 1234567.
    const std::optional<qint64> none;
    // The device fd:01 and inode 1234567 match the identity asked about in the test, so this
    // line's process number is the expected holder.
    QTest::newRow("a flock") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234567 0 EOF\n")
                             << std::optional<qint64>(4242);
    QTest::newRow("a shared flock") << QByteArray("7: FLOCK  ADVISORY  READ 77 fd:01:1234567 0 EOF\n")
                                    << std::optional<qint64>(77);
    // Lines are judged one at a time: the POSIX line is skipped and so is the line on device
    // 08:01, and the third line still counts although it has no closing newline.
    QTest::newRow("among others, without a last line end")
        << QByteArray("1: POSIX  ADVISORY  WRITE 10 fd:01:99 0 EOF\n"
                      "2: FLOCK  ADVISORY  WRITE 11 08:01:1234567 0 EOF\n"
                      "3: FLOCK  ADVISORY  WRITE 12 fd:01:1234567 0 EOF")
        << std::optional<qint64>(12);
    // Held all the same: a holder in another process namespace shows as 0.
    QTest::newRow("a flock of a process out of sight")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 0 fd:01:1234567 0 EOF\n") << std::optional<qint64>(0);
    // The "->" marks a request still waiting for the lock, so even with a matching file it holds
    // nothing.
    QTest::newRow("a waiter holds nothing")
        << QByteArray("1: -> FLOCK  ADVISORY  WRITE 5 fd:01:1234567 0 EOF\n") << none;
    QTest::newRow("a record lock is not a flock")
        << QByteArray("1: POSIX  ADVISORY  WRITE 5 fd:01:1234567 0 EOF\n") << none;
    // An OFDLCK line shows -1 where a process number stands, and the expected result is none
    // rather than -1.
    QTest::newRow("an open-file-description lock names no process")
        << QByteArray("1: OFDLCK ADVISORY  WRITE -1 fd:01:1234567 0 EOF\n") << none;
    QTest::newRow("another inode") << QByteArray("1: FLOCK  ADVISORY  WRITE 5 fd:01:12345678 0 EOF\n") << none;
    // The device field is hexadecimal, so "10" is minor 16, not the asked minor 1.
    QTest::newRow("minor in hexadecimal") << QByteArray("1: FLOCK  ADVISORY  WRITE 5 fd:10:1234567 0 EOF\n")
                                          << none;
    QTest::newRow("garbage") << QByteArray("FLOCK\n: :\n1: FLOCK x y z fd:01\n\n\xff\xfe") << none;
    QTest::newRow("empty") << QByteArray() << none;
}

void TestFileLocks::holderIsReadFromTheKernelsList()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<qint64>, holder);
    // Every row is checked against major 0xfd, minor 0x01 and inode 1234567, the same file as
    // "fd:01:1234567".
    QCOMPARE(FlockHolderIn(text, TFileIdentity{0xfd, 0x01, 1234567}), holder);
}

void TestFileLocks::aLockOfAnotherProcessNamesIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held"));
    const QByteArray native = QFile::encodeName(path);
    const int made = ::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    QVERIFY(made >= 0);
    ::close(made);
    const std::optional<TFileIdentity> file = FileIdentityOf(path);
    QVERIFY(file);
    // With no second process yet, the fresh file must show no holder.
    QVERIFY(!FlockHolder(*file));

    int ready[2];
    // The child writes one byte through this pipe after its flock call returns, so the parent
    // reads /proc/locks only once the lock is in place or has failed.
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        // LOCK_NB makes a busy lock fail at once instead of blocking the child forever.
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        (void)!::write(ready[1], locked ? "y" : "n", 1);
        ::pause();
        // Reached only if pause returns; _exit keeps the forked copy from running the parent's
        // exit handlers and destructors.
        _exit(0);
    }
    char said = 0;
    QCOMPARE(::read(ready[0], &said, 1), ssize_t(1));
    ::close(ready[0]);
    ::close(ready[1]);
    const std::optional<qint64> holder = FlockHolder(*file);
    // The second argument names a process to leave out; leaving out the only holder is expected to
    // give none.
    const std::optional<qint64> asOwn = FlockHolder(*file, qint64(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // These checks come after the kill and waitpid, so a failing check can't return early and
    // leave the child running.
    QCOMPARE(said, 'y');
    // value_or(0) turns a missing holder into 0, which never equals a real child's process number.
    QCOMPARE(holder.value_or(0), qint64(child));
    QVERIFY(!asOwn); // left out when asked to
    // The kernel drops the lock with its process.
    QVERIFY(!FlockHolder(*file));
}

QTEST_GUILESS_MAIN(TestFileLocks)
#include "tst_filelocks.moc"
