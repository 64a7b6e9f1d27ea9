// One bath, one Quintara: the names of a bath's files, the folder of the
// locks, and the bath link taking, refusing and letting go of a bath's lock,
// against another program that holds it (bath_lock_child) and against a
// second link of this one. The Bath menu's side is in tst_bathmenu.

#include "link/BathLink.h"
#include "link/BathLock.h"
#include "link/hid/HidDevice.h"
#include "support/FakeHidPlatform.h"
#include "support/LockChild.h"
#include "support/TestFiles.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>

namespace {

FakeHidPlatform::Traits bath(const QString& id, const QString& serial)
{
    FakeHidPlatform::Traits traits;
    traits.id = id;
    traits.serial = serial;
    return traits;
}

// A link on fake, its locks in folder, once its first scan has listed the baths.
struct Link {
    Link(FakeHidPlatform& fake, const QString& folder) : link(fake)
    {
        link.SetLockFolder(folder);
        QObject::connect(&link, &TBathLink::errorRaised, [this](const QString& text) { errors << text; });
    }
    // False when the first scan did not run in time.
    bool scanned(const FakeHidPlatform& fake)
    {
        if (!QTest::qWaitFor([&fake] { return fake.scans() > 0; }, 5000))
            return false;
        link.DataTimer->stop();
        link.Timeout->stop();
        return true;
    }
    THidDevice* at(int index) const { return *std::next(link.Baths().begin(), index); }
    QString selected() const { return link.Selected() ? link.Selected()->SerialNumber() : QStringLiteral("none"); }

    TBathLink link;
    QStringList errors;
};

QString lockFile(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

QString inUse(const QString& caption, qint64 pid)
{
    return QStringLiteral("The bath %1 is in use by another Quintara (process %2)").arg(caption).arg(pid);
}

} // namespace

class TestBathLock : public QObject {
    Q_OBJECT
private slots:
    void namesAreSafeFileNames_data();
    void namesAreSafeFileNames();
    void differentBathsNeverShareAName();
    void theSharedFolderIsOpenToEveryUser();
    void aFolderThatCannotBeWrittenIsPassedOver();
    void testsKeepTheirLocksApart();

    void aBathHeldElsewhereIsSkippedAndRefused_data();
    void aBathHeldElsewhereIsSkippedAndRefused();
    void theLockGoesWithTheSelection();
    void aStaleLockIsTakenOver();
    void twoLinksOfOneProgramCannotShareABath();
    void bathsSharingASerialAreLockedApart();
    void withoutALockFolderABathIsStillUsed_data();
    void withoutALockFolderABathIsStillUsed();
};

void TestBathLock::namesAreSafeFileNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("repeated");
    QTest::addColumn<QString>("name");
    const QString path = QStringLiteral("/dev/hidraw4");
    QTest::newRow("plain") << "B-0001" << path << false << "B-0001";
    QTest::newRow("dot and underscore kept") << "v1.2_x" << path << false << "v1.2_x";
    QTest::newRow("empty: by the device path") << "" << path << false << "@%2Fdev%2Fhidraw4";
    QTest::newRow("slash") << "A/B" << path << false << "A%2FB";
    QTest::newRow("space and tab") << "A B\tC" << path << false << "A%20B%09C";
    QTest::newRow("percent") << "50%" << path << false << "50%25";
    QTest::newRow("at sign") << "@x" << path << false << "%40x";
    QTest::newRow("unicode, as UTF-8") << "Термо" << path << false << "%D0%A2%D0%B5%D1%80%D0%BC%D0%BE";
    QTest::newRow("dot dot") << ".." << path << false << "%2E.";
    QTest::newRow("dot") << "." << path << false << "%2E";
    QTest::newRow("hidden") << ".hidden" << path << false << "%2Ehidden";
    QTest::newRow("dots inside kept") << "a..b" << path << false << "a..b";
    QTest::newRow("repeated serial: and its path") << "B-0001" << path << true << "B-0001@%2Fdev%2Fhidraw4";
    QTest::newRow("repeated empty serial: its path") << "" << path << true << "@%2Fdev%2Fhidraw4";
}

void TestBathLock::namesAreSafeFileNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, path);
    QFETCH(bool, repeated);
    QFETCH(QString, name);
    QCOMPARE(BathFileName(serial, path, repeated), name);
}

void TestBathLock::differentBathsNeverShareAName()
{
    // Serials chosen to look like each other's escapes, like a name by path,
    // or like a repeated serial's name.
    struct Bath {
        QString serial;
        QString path;
        bool repeated;
    };
    const QString x = QStringLiteral("/dev/x");
    const std::vector<Bath> baths{
        {"A/B", x, false},         {"A%2FB", x, false},       {"", x, false},
        {"@%2Fdev%2Fx", x, false}, {"%2Fdev%2Fx", x, false},  {"B", x, true},
        {"B@%2Fdev%2Fx", x, false}, {"..", x, false},          {"%2E.", x, false},
        {".", x, false},           {"%2E", x, false},         {"é", x, false},
        {"%C3%A9", x, false},      {"e\u0301", x, false},     {"B", x, false},
        {"", "/dev/y", false},     {"B", "/dev/y", true},     {"b", x, false},
    };
    QTemporaryDir dir;
    QSet<QString> names;
    for (const Bath& b : baths) {
        const QString name = BathFileName(b.serial, b.path, b.repeated);
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        QVERIFY(!name.isEmpty());
        QVERIFY2(!name.startsWith(u'.') && !name.contains(u'/'), qPrintable(name));
        // A plain file of the folder, by that name.
        QFile file(dir.filePath(name + QStringLiteral(".lock")));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), names.size());
}

void TestBathLock::theSharedFolderIsOpenToEveryUser()
{
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("quintara"));
    QVERIFY(PrepareLockFolder(shared, true));
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(01777));

    // The folder of the user's own is made with its parents, left to the umask.
    const QString own = dir.filePath(QStringLiteral("runtime/quintara"));
    QVERIFY(PrepareLockFolder(own, false));
    QCOMPARE(::stat(QFile::encodeName(own).constData(), &made), 0);
    QCOMPARE(made.st_mode & S_ISVTX, mode_t(0));

    // A shared folder is made in a system folder that is there; never its parents.
    QVERIFY(!PrepareLockFolder(dir.filePath(QStringLiteral("missing/quintara")), true));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));

    // One that exists is taken as it is.
    QVERIFY(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(PrepareLockFolder(shared, true));
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0700));
}

void TestBathLock::aFolderThatCannotBeWrittenIsPassedOver()
{
    QTemporaryDir dir;
    QVERIFY(!PrepareLockFolder(QString(), false));
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!PrepareLockFolder(plain, true));
    QVERIFY(!PrepareLockFolder(plain + QStringLiteral("/quintara"), false));

    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkdir(readOnly));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    if (!PermissionsApply(readOnly))
        QSKIP("permissions do not stop this user (root)");
    QVERIFY(!PrepareLockFolder(readOnly, true));
    QVERIFY(!PrepareLockFolder(readOnly + QStringLiteral("/quintara"), false));
}

void TestBathLock::testsKeepTheirLocksApart()
{
    // The test support gives every test program a folder of its own.
    const QString folder = DefaultBathLockFolder();
    QCOMPARE(folder, qEnvironmentVariable("QUINTARA_LOCK_DIR"));
    QVERIFY(folder != QLatin1String("/run/lock/quintara"));
    QVERIFY(QFileInfo(folder).isDir());
    FakeHidPlatform fake;
    QCOMPARE(TBathLink(fake).LockFolder(), folder);
}

void TestBathLock::aBathHeldElsewhereIsSkippedAndRefused_data()
{
    // How the other program holds the bath B-0001 at /dev/fake-b1.
    QTest::addColumn<QStringList>("held");
    QTest::newRow("as a Quintara does: by serial and node") << QStringList{"B-0001", "/dev/fake-b1"};
    QTest::newRow("by its serial alone") << QStringList{"B-0001"};
    // It saw another bath with this serial first, and calls this one by its
    // node too: the node is the same.
    QTest::newRow("by another name, at its node") << QStringList{"B-0001@%2Fdev%2Ffake-b1", "/dev/fake-b1"};
}

void TestBathLock::aBathHeldElsewhereIsSkippedAndRefused()
{
    QFETCH(QStringList, held);
    QTemporaryDir folder;
    LockChild other;
    const QString said = other.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), QStringList{folder.path()} + held);
    QCOMPARE(said, QStringLiteral("held %1").arg(other.pid()));

    FakeHidPlatform fake;
    FakeHidPlatform::Device& first = fake.add(bath("b1", "B-0001"));
    fake.add(bath("b2", "B-0002"));
    Link l(fake, folder.path());
    QVERIFY(l.scanned(fake));
    // Skipped, silently: the first bath no one holds is selected.
    QCOMPARE(l.selected(), QStringLiteral("B-0002"));
    QVERIFY(l.errors.isEmpty());
    QCOMPARE(l.link.HolderPid(l.at(0)), std::optional<qint64>(other.pid()));
    QCOMPARE(l.link.HolderPid(l.at(1)), std::nullopt);

    // Chosen all the same: refused, naming the holder; nothing goes to it.
    l.link.SelectBath(0);
    QCOMPARE(l.errors, QStringList{inUse(QStringLiteral("B-0001"), other.pid())});
    QCOMPARE(l.selected(), QStringLiteral("B-0002"));
    QVERIFY(first.writes().empty());

    // Once the other program has let go, it can be chosen, and the other bath is free.
    QVERIFY(other.end());
    QCOMPARE(l.link.HolderPid(l.at(0)), std::nullopt);
    l.link.SelectBath(0);
    QCOMPARE(l.selected(), QStringLiteral("B-0001"));
    QCOMPARE(l.errors.size(), 1);
    QCOMPARE(LockHolder(lockFile(folder.path(), QStringLiteral("B-0001"))),
             std::optional<qint64>(QCoreApplication::applicationPid()));
    QVERIFY(!QFile::exists(lockFile(folder.path(), QStringLiteral("B-0002"))));
}

void TestBathLock::theLockGoesWithTheSelection()
{
    QTemporaryDir folder;
    const QString b1 = lockFile(folder.path(), QStringLiteral("B-0001"));
    const QString b1Node = lockFile(folder.path(), BathFileName(QString(), QStringLiteral("/dev/fake-b1")));
    const QString b2 = lockFile(folder.path(), QStringLiteral("B-0002"));
    const QString b2Node = lockFile(folder.path(), BathFileName(QString(), QStringLiteral("/dev/fake-b2")));
    const std::optional<qint64> us(QCoreApplication::applicationPid());
    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001"));
    FakeHidPlatform::Device& second = fake.add(bath("b2", "B-0002"));
    auto l = std::make_unique<Link>(fake, folder.path());
    QVERIFY(l->scanned(fake));
    QCOMPARE(l->selected(), QStringLiteral("B-0001"));
    QCOMPARE(LockHolder(b1), us);
    QCOMPARE(LockHolder(b1Node), us);
    QVERIFY(!QFile::exists(b2));

    // Another bath chosen: the first one is free.
    l->link.SelectBath(1);
    QCOMPARE(l->selected(), QStringLiteral("B-0002"));
    QVERIFY(!QFile::exists(b1) && !QFile::exists(b1Node));
    QCOMPARE(LockHolder(b2), us);
    QCOMPARE(LockHolder(b2Node), us);

    // Unplugged: free.
    fake.unplug(second);
    QTRY_COMPARE(l->selected(), QStringLiteral("none"));
    QVERIFY(!QFile::exists(b2) && !QFile::exists(b2Node));

    // The link goes with a bath selected: free.
    l->link.SelectBath(0);
    QCOMPARE(LockHolder(b1), us);
    l.reset();
    QVERIFY(!QFile::exists(b1) && !QFile::exists(b1Node));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void TestBathLock::aStaleLockIsTakenOver()
{
    QTemporaryDir folder;
    const QString b1 = lockFile(folder.path(), QStringLiteral("B-0001"));
    LockChild crashed;
    const QString said =
        crashed.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {folder.path(), "B-0001", "/dev/fake-b1"});
    QCOMPARE(said, QStringLiteral("held %1").arg(crashed.pid()));
    QCOMPARE(LockHolder(b1), std::optional<qint64>(crashed.pid()));
    QVERIFY(crashed.kill());
    // Left behind, but no one holds it.
    QVERIFY(QFile::exists(b1));
    QCOMPARE(LockHolder(b1), std::nullopt);

    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001"));
    Link l(fake, folder.path());
    QVERIFY(l.scanned(fake));
    QCOMPARE(l.selected(), QStringLiteral("B-0001"));
    QVERIFY(l.errors.isEmpty());
    QCOMPARE(LockHolder(b1), std::optional<qint64>(QCoreApplication::applicationPid()));

    // Another program that comes now finds it in use, by this one.
    LockChild later;
    QCOMPARE(later.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {folder.path(), "B-0001"}),
             QStringLiteral("in use %1").arg(QCoreApplication::applicationPid()));
}

void TestBathLock::twoLinksOfOneProgramCannotShareABath()
{
    // Two windows of one program hold their locks apart as two programs do.
    QTemporaryDir folder;
    const qint64 us = QCoreApplication::applicationPid();
    FakeHidPlatform fake1;
    fake1.add(bath("b1", "B-0001"));
    FakeHidPlatform fake2;
    fake2.add(bath("other-node", "B-0001"));
    auto first = std::make_unique<Link>(fake1, folder.path());
    QVERIFY(first->scanned(fake1));
    QCOMPARE(first->selected(), QStringLiteral("B-0001"));
    QCOMPARE(first->link.HolderPid(first->at(0)), std::nullopt); // its own

    Link second(fake2, folder.path());
    QVERIFY(second.scanned(fake2));
    QCOMPARE(second.selected(), QStringLiteral("none"));
    QCOMPARE(second.link.HolderPid(second.at(0)), std::optional<qint64>(us));
    second.link.SelectBath(0);
    QCOMPARE(second.errors, QStringList{inUse(QStringLiteral("B-0001"), us)});
    QCOMPARE(second.selected(), QStringLiteral("none"));

    first.reset();
    QCOMPARE(second.link.HolderPid(second.at(0)), std::nullopt);
    second.link.SelectBath(0);
    QCOMPARE(second.selected(), QStringLiteral("B-0001"));
    QCOMPARE(second.errors.size(), 1);
}

void TestBathLock::bathsSharingASerialAreLockedApart()
{
    QTemporaryDir folder;
    const qint64 us = QCoreApplication::applicationPid();
    FakeHidPlatform fake;
    fake.add(bath("b1", "S"));
    fake.add(bath("b2", "S"));
    Link one(fake, folder.path());
    QVERIFY(one.scanned(fake));
    QCOMPARE(one.link.BathName(one.at(0)), QStringLiteral("S"));
    QCOMPARE(one.link.BathName(one.at(1)), QStringLiteral("S@%2Fdev%2Ffake-b2"));
    QCOMPARE(one.link.Selected(), one.at(0));

    // A second program sees both as well: it takes the other one.
    FakeHidPlatform same;
    same.add(bath("b1", "S"));
    same.add(bath("b2", "S"));
    auto two = std::make_unique<Link>(same, folder.path());
    QVERIFY(two->scanned(same));
    QCOMPARE(two->link.Selected(), two->at(1));
    QCOMPARE(two->link.HolderPid(two->at(0)), std::optional<qint64>(us));
    QVERIFY(two->errors.isEmpty());
    two.reset();

    // The first program moves to the second bath; a program that sees only
    // that one calls it "S", and still finds it in use, at its node.
    one.link.SelectBath(1);
    QCOMPARE(one.link.Selected(), one.at(1));
    FakeHidPlatform onlySecond;
    onlySecond.add(bath("b2", "S"));
    Link three(onlySecond, folder.path());
    QVERIFY(three.scanned(onlySecond));
    QCOMPARE(three.link.BathName(three.at(0)), QStringLiteral("S"));
    QCOMPARE(three.selected(), QStringLiteral("none"));
    QCOMPARE(three.link.HolderPid(three.at(0)), std::optional<qint64>(us));
}

void TestBathLock::withoutALockFolderABathIsStillUsed_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("no folder") << "";
    QTest::newRow("a file in its place") << "plain";
}

void TestBathLock::withoutALockFolderABathIsStillUsed()
{
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001"));
    Link l(fake, folder.isEmpty() ? QString() : dir.filePath(folder));
    QVERIFY(l.scanned(fake));
    QCOMPARE(l.selected(), QStringLiteral("B-0001"));
    QVERIFY(l.errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestBathLock)
#include "tst_bathlock.moc"
