// One bath, one Quintara: the names of a bath's files, the folder of the
// locks, and the bath link taking, refusing and letting go of a bath's locks —
// on its nodes, or on a file of the lock folder for a bath without one —
// against another program that holds it (bath_lock_child), against a second
// link of this one, against whatever stands in a lock's place, and against
// another user. The Bath menu's side is in tst_bathmenu.

#include "core/FileLocks.h"
#include "link/BathLink.h"
#include "link/BathLock.h"
#include "link/hid/HidDevice.h"
#include "support/FakeHidPlatform.h"
#include "support/LinkParts.h"
#include "support/LockChild.h"
#include "support/PlantedFiles.h"
#include "support/TestFiles.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <optional>

#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

FakeHidPlatform::Traits bath(const QString& id, const QString& serial, const QString& node = QString())
{
    FakeHidPlatform::Traits traits;
    traits.id = id;
    traits.serial = serial;
    traits.lockNode = node;
    return traits;
}

// A link on fake, its locks in folder, once its first scan has listed the baths.
struct Link {
    Link(FakeHidPlatform& fake, const QString& folder) : link(fake)
    {
        link.SetLockFolder(folder);
        QObject::connect(&link, &TBathLink::errorRaised, [this](const TLinkError& error) { errors << error.Text(); });
    }
    // False when the first scan did not run in time.
    bool scanned(const FakeHidPlatform& fake)
    {
        if (!QTest::qWaitFor([&fake] { return fake.scans() > 0; }, 5000))
            return false;
        LinkTimer(link, "DataTimer")->stop();
        LinkTimer(link, "Timeout")->stop();
        return true;
    }
    TBathInfo at(int index) const { return link.Baths().at(size_t(index)); }
    // The place of the selected bath in the list; -1 for none.
    int selectedAt() const
    {
        const std::vector<TBathInfo> baths = link.Baths();
        const auto found = std::find_if(baths.begin(), baths.end(),
                                        [this](const TBathInfo& bath) { return SameBath(bath, link.Selected()); });
        return found == baths.end() ? -1 : int(found - baths.begin());
    }
    QString selected() const { return link.Selected() ? link.Selected()->Serial : QStringLiteral("none"); }

    TBathLink link;
    QStringList errors;
};

QString lockFile(const QString& folder, const QString& name)
{
    return BathLockFile(folder, name);
}

QString inUse(const QString& caption, qint64 pid)
{
    return QStringLiteral("The bath %1 is in use by another Quintara (process %2)").arg(caption).arg(pid);
}

// Files that stand for device nodes: a program locks a bath on them as on a
// hidraw node, which they are in every way the lock can tell.
struct Nodes {
    QString operator()(const QString& name) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.close();
        return path;
    }
    QTemporaryDir dir;
};

const std::optional<qint64> us() { return QCoreApplication::applicationPid(); }

} // namespace

class TestBathLock : public QObject {
    Q_OBJECT
private slots:
    void namesAreSafeFileNames_data();
    void namesAreSafeFileNames();
    void differentBathsNeverShareAName();
    void theLockFolderIsTheUsersOwn();
    void aFolderThatCannotBeWrittenIsPassedOver();
    void theFolderComesFromTheRuntimeFolderOrTheHome();
    void testsKeepTheirLocksApart();
    void aFlockIsTheKernels();

    void aBathHeldElsewhereIsSkippedAndRefused_data();
    void aBathHeldElsewhereIsSkippedAndRefused();
    void theLockGoesWithTheSelection_data();
    void theLockGoesWithTheSelection();
    void aLockDiesWithItsProcess();
    void twoLinksOfOneProgramCannotShareABath();
    void bathsWithoutANodeSharingASerialAreLockedApart();
    void nodesSharingASerialAreLockedTogether();
    void aNodeIsWrittenToOnlyOnceItIsLocked();
    void withoutALockFolderABathIsStillUsed_data();
    void withoutALockFolderABathIsStillUsed();

    void whatStandsInALocksPlaceIsPassedOver_data();
    void whatStandsInALocksPlaceIsPassedOver();
    void anotherUserCanNeitherHoldNorDenyABath();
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
    QTest::newRow("plus and tilde") << "a+b~c" << path << false << "a%2Bb%7Ec";
    QTest::newRow("unicode, as UTF-8") << "Термо" << path << false << "%D0%A2%D0%B5%D1%80%D0%BC%D0%BE";
    QTest::newRow("dot dot") << ".." << path << false << "%2E.";
    QTest::newRow("dot") << "." << path << false << "%2E";
    QTest::newRow("hidden") << ".hidden" << path << false << "%2Ehidden";
    QTest::newRow("dots inside kept") << "a..b" << path << false << "a..b";
    QTest::newRow("repeated serial: and its path") << "B-0001" << path << true << "B-0001@%2Fdev%2Fhidraw4";
    QTest::newRow("repeated empty serial: its path") << "" << path << true << "@%2Fdev%2Fhidraw4";
    QTest::newRow("escape sequences") << "\x1b[2J\r\nfree" << path << false << "%1B%5B2J%0D%0Afree";
    // Up to the limit as it is; beyond it, the beginning, never half of a
    // %XX, and the first 16 hex digits of the SHA-256 of the whole name.
    QTest::newRow("120 characters") << QString(120, u'S') << path << false << QString(120, u'S');
    QTest::newRow("121 characters") << QString(121, u'S') << path << false
                                    << QString(103, u'S') + "~" + "0cf83081223fb5f8";
    QTest::newRow("a cut inside %XX") << QString(102, u'S') + "/" + QString(40, u'S') << path << false
                                      << QString(102, u'S') + "~" + "7f6c89028345cc23";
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
    // like a repeated serial's name, or like a shortened name; long ones that
    // differ only at their end.
    struct Bath {
        QString serial;
        QString path;
        bool repeated;
    };
    const QString x = QStringLiteral("/dev/x");
    const QString longSerial(300, u'L');
    const QString shortened = BathFileName(longSerial, x);
    std::vector<Bath> baths{
        {"A/B", x, false},         {"A%2FB", x, false},       {"", x, false},
        {"@%2Fdev%2Fx", x, false}, {"%2Fdev%2Fx", x, false},  {"B", x, true},
        {"B@%2Fdev%2Fx", x, false}, {"..", x, false},          {"%2E.", x, false},
        {".", x, false},           {"%2E", x, false},         {"é", x, false},
        {"%C3%A9", x, false},      {"e\u0301", x, false},     {"B", x, false},
        {"", "/dev/y", false},     {"B", "/dev/y", true},     {"b", x, false},
        {longSerial, x, false},    {longSerial + "M", x, false}, {longSerial.left(299) + "M", x, false},
        {shortened, x, false},     {longSerial, x, true},     {"", "/dev/" + longSerial, false},
        {QString(200, QChar(0x0416)), x, false},
    };
    QTemporaryDir dir;
    QSet<QString> names;
    for (const Bath& b : baths) {
        const QString name = BathFileName(b.serial, b.path, b.repeated);
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        QVERIFY(!name.isEmpty());
        QVERIFY2(name.size() <= kMaxBathFileName, qPrintable(name));
        QVERIFY2(!name.startsWith(u'.') && !name.contains(u'/'), qPrintable(name));
        // A plain file of the folder by that name, and its journal's.
        for (const char* suffix : {".lock", "+3.lock", ".journal"}) {
            QFile file(dir.filePath(name + QLatin1String(suffix)));
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.fileName() + ": " + file.errorString()));
        }
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), names.size() * 3);
}

void TestBathLock::theLockFolderIsTheUsersOwn()
{
    QTemporaryDir dir;
    struct stat made {};
    // Made with its parents, closed to everyone else.
    const QString own = dir.filePath(QStringLiteral("cache/quintara/locks"));
    QVERIFY(PrepareLockFolder(own));
    QCOMPARE(::stat(QFile::encodeName(own).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0700));

    // One of this user's that others may write in is closed first: nobody
    // else can plant or remove a lock there.
    const QString open = dir.filePath(QStringLiteral("open"));
    QCOMPARE(Plant(Planted::OpenFolder, open), QString());
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 01777) == 0);
    QVERIFY(PrepareLockFolder(open));
    QCOMPARE(::stat(QFile::encodeName(open).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0700));
    // One that only its owner writes in is taken as it is.
    QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                            QFile::ExeOther));
    QVERIFY(PrepareLockFolder(open));
    QCOMPARE(::stat(QFile::encodeName(open).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0705));

    // A symbolic link to a folder of this user's is not the folder.
    const QString link = dir.filePath(QStringLiteral("link"));
    QCOMPARE(Plant(Planted::Symlink, link, own), QString());
    QVERIFY(!PrepareLockFolder(link));
    QCOMPARE(ChooseLockFolder({link, own}), own);

    if (::geteuid() != 0)
        QSKIP("a folder of another owner takes root to make");
    const QString foreign = dir.filePath(QStringLiteral("foreign"));
    QCOMPARE(Plant(Planted::ForeignFolder, foreign), QString());
    QVERIFY(!PrepareLockFolder(foreign));
    QCOMPARE(ChooseLockFolder({foreign, own}), own);
    // Left as it was.
    QCOMPARE(::stat(QFile::encodeName(foreign).constData(), &made), 0);
    QCOMPARE(made.st_uid, kThrowAwayUserId);
    QCOMPARE(made.st_mode & 07777, mode_t(0755));
}

void TestBathLock::aFolderThatCannotBeWrittenIsPassedOver()
{
    QTemporaryDir dir;
    QVERIFY(!PrepareLockFolder(QString()));
    QCOMPARE(ChooseLockFolder({}), QString());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QCOMPARE(Plant(Planted::Empty, plain), QString());
    QVERIFY(!PrepareLockFolder(plain));
    QVERIFY(!PrepareLockFolder(plain + QStringLiteral("/quintara")));

    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkdir(readOnly));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    if (!PermissionsApply(readOnly))
        QSKIP("permissions do not stop this user (root)");
    QVERIFY(!PrepareLockFolder(readOnly));
    QVERIFY(!PrepareLockFolder(readOnly + QStringLiteral("/quintara")));
}

void TestBathLock::theFolderComesFromTheRuntimeFolderOrTheHome()
{
    // DefaultBathLockFolder() is read once per process: a child of this test
    // shows what a program finds with its environment.
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkdir(runtime));
    const auto folderOf = [&](const QString& runtimeDir) -> QString {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QUINTARA_LOCK_DIR"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        if (runtimeDir.isEmpty())
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {QStringLiteral("--folder")});
        if (!child.waitForFinished(10000))
            return QStringLiteral("did not end");
        return QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    };
    QCOMPARE(folderOf(runtime), runtime + QStringLiteral("/quintara"));
    QCOMPARE(folderOf(QString()), cache + QStringLiteral("/quintara/locks"));
    // A runtime folder's "quintara" that is not this user's own folder: the home's.
    const QString otherRuntime = dir.filePath(QStringLiteral("other-runtime"));
    QVERIFY(QDir().mkdir(otherRuntime));
    QCOMPARE(Plant(Planted::Symlink, otherRuntime + QStringLiteral("/quintara"), runtime), QString());
    QCOMPARE(folderOf(otherRuntime), cache + QStringLiteral("/quintara/locks"));
    QCOMPARE(folderOf(QStringLiteral("relative/runtime")), cache + QStringLiteral("/quintara/locks"));
}

void TestBathLock::testsKeepTheirLocksApart()
{
    // The test support gives every test program a folder of its own.
    const QString folder = DefaultBathLockFolder();
    QCOMPARE(folder, qEnvironmentVariable("QUINTARA_LOCK_DIR"));
    QVERIFY(!folder.startsWith(QLatin1String("/run/")));
    QVERIFY(QFileInfo(folder).isDir());
    FakeHidPlatform fake;
    QCOMPARE(TBathLink(fake).LockFolder(), folder);
}

void TestBathLock::aFlockIsTheKernels()
{
    // Two open files of one file meet, in one process as in two; the lock
    // goes with the object, and a shared one with the last of its owners.
    Nodes nodes;
    const QString node = nodes(QStringLiteral("hidraw0"));
    TFlock first;
    QCOMPARE(first.take(node, false), TFlock::Outcome::Taken);
    QCOMPARE(LockHolder(node), us());
    TFlock second;
    QCOMPARE(second.take(node, false), TFlock::Outcome::InUse);
    QVERIFY(!second.held());
    TFlock shared = first.share();
    QVERIFY(shared.held());
    QCOMPARE(shared.identity(), first.identity());
    first.release();
    QCOMPARE(second.take(node, false), TFlock::Outcome::InUse);
    shared = TFlock();
    QCOMPARE(second.take(node, false), TFlock::Outcome::Taken);
    QCOMPARE(second.identity(), FileIdentityOf(node));

    // A node is never made; a file of a lock folder is, for this user alone.
    const QString missing = nodes.dir.filePath(QStringLiteral("hidraw9"));
    QCOMPARE(TFlock().take(missing, false), TFlock::Outcome::CannotOpen);
    QVERIFY(!QFile::exists(missing));
    TFlock madeLock;
    QCOMPARE(madeLock.take(missing, true), TFlock::Outcome::Taken);
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(missing).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0600));
}

void TestBathLock::aBathHeldElsewhereIsSkippedAndRefused_data()
{
    QTest::addColumn<bool>("onNodes");
    QTest::newRow("a bath without a node: by its name") << false;
    QTest::newRow("a bath on its node") << true;
}

void TestBathLock::aBathHeldElsewhereIsSkippedAndRefused()
{
    QFETCH(bool, onNodes);
    QTemporaryDir folder;
    Nodes nodes;
    const QString b1 = onNodes ? nodes(QStringLiteral("b1")) : lockFile(folder.path(), QStringLiteral("B-0001"));
    const QString b2 = onNodes ? nodes(QStringLiteral("b2")) : lockFile(folder.path(), QStringLiteral("B-0002"));
    LockChild other;
    const QStringList held = onNodes ? QStringList{"--node", b1} : QStringList{folder.path(), "B-0001"};
    const QString said = other.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), held);
    QCOMPARE(said, QStringLiteral("held %1").arg(other.pid()));

    FakeHidPlatform fake;
    FakeHidPlatform::Device& first = fake.add(bath("b1", "B-0001", onNodes ? b1 : QString()));
    fake.add(bath("b2", "B-0002", onNodes ? b2 : QString()));
    Link l(fake, folder.path());
    QVERIFY(l.scanned(fake));
    // Skipped, silently: the first bath no one holds is selected.
    QCOMPARE(l.selected(), QStringLiteral("B-0002"));
    QVERIFY(l.errors.isEmpty());
    QCOMPARE(l.at(0).Holder, std::optional<qint64>(other.pid()));
    QCOMPARE(l.at(1).Holder, std::nullopt);
    QCOMPARE(LockHolder(b2), us());

    // Chosen all the same: refused, naming the holder; nothing goes to it.
    l.link.SelectBath(0);
    QCOMPARE(l.errors, QStringList{inUse(QStringLiteral("B-0001"), other.pid())});
    QCOMPARE(l.selected(), QStringLiteral("B-0002"));
    QVERIFY(first.writes().empty());

    // Once the other program has let go, it can be chosen, and the other bath is free.
    QVERIFY(other.end());
    QCOMPARE(l.at(0).Holder, std::nullopt);
    l.link.SelectBath(0);
    QCOMPARE(l.selected(), QStringLiteral("B-0001"));
    QCOMPARE(l.errors.size(), 1);
    QCOMPARE(LockHolder(b1), us());
    QCOMPARE(LockHolder(b2), std::nullopt);
}

void TestBathLock::theLockGoesWithTheSelection_data()
{
    QTest::addColumn<bool>("onNodes");
    QTest::newRow("baths without a node") << false;
    QTest::newRow("baths on their nodes") << true;
}

void TestBathLock::theLockGoesWithTheSelection()
{
    QFETCH(bool, onNodes);
    QTemporaryDir folder;
    Nodes nodes;
    const QString b1 = onNodes ? nodes(QStringLiteral("b1")) : lockFile(folder.path(), QStringLiteral("B-0001"));
    const QString b2 = onNodes ? nodes(QStringLiteral("b2")) : lockFile(folder.path(), QStringLiteral("B-0002"));
    FakeHidPlatform fake;
    fake.add(bath("b1", "B-0001", onNodes ? b1 : QString()));
    FakeHidPlatform::Device& second = fake.add(bath("b2", "B-0002", onNodes ? b2 : QString()));
    auto l = std::make_unique<Link>(fake, folder.path());
    QVERIFY(l->scanned(fake));
    QCOMPARE(l->selected(), QStringLiteral("B-0001"));
    QCOMPARE(LockHolder(b1), us());
    QCOMPARE(LockHolder(b2), std::nullopt);

    // Another bath chosen: the first one is free.
    l->link.SelectBath(1);
    QCOMPARE(l->selected(), QStringLiteral("B-0002"));
    QCOMPARE(LockHolder(b1), std::nullopt);
    QCOMPARE(LockHolder(b2), us());

    // Unplugged: free.
    fake.unplug(second);
    QTRY_COMPARE(l->selected(), QStringLiteral("none"));
    QCOMPARE(LockHolder(b2), std::nullopt);

    // The link goes with a bath selected: free.
    l->link.SelectBath(0);
    QCOMPARE(LockHolder(b1), us());
    l.reset();
    QCOMPARE(LockHolder(b1), std::nullopt);
    // Nothing but the lock files themselves, empty: nothing in them counts.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, onNodes ? QStringList() : QStringList({"B-0001.lock", "B-0002.lock"}));
    for (const QString& name : left)
        QCOMPARE(QFileInfo(folder.filePath(name)).size(), 0);
}

void TestBathLock::aLockDiesWithItsProcess()
{
    QTemporaryDir folder;
    const QString b1 = lockFile(folder.path(), QStringLiteral("B-0001"));
    LockChild crashed;
    const QString said = crashed.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {folder.path(), "B-0001"});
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
    QCOMPARE(LockHolder(b1), us());

    // Another program that comes now finds it in use, by this one.
    LockChild later;
    QCOMPARE(later.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {folder.path(), "B-0001"}),
             QStringLiteral("in use %1").arg(QCoreApplication::applicationPid()));
}

void TestBathLock::twoLinksOfOneProgramCannotShareABath()
{
    // Two windows of one program hold their locks apart as two programs do:
    // a flock() is held by an open file, not by a process.
    QTemporaryDir folder;
    const qint64 self = QCoreApplication::applicationPid();
    FakeHidPlatform fake1;
    fake1.add(bath("b1", "B-0001"));
    FakeHidPlatform fake2;
    fake2.add(bath("other-node", "B-0001"));
    auto first = std::make_unique<Link>(fake1, folder.path());
    QVERIFY(first->scanned(fake1));
    QCOMPARE(first->selected(), QStringLiteral("B-0001"));
    QCOMPARE(first->at(0).Holder, std::nullopt); // its own

    Link second(fake2, folder.path());
    QVERIFY(second.scanned(fake2));
    QCOMPARE(second.selected(), QStringLiteral("none"));
    QCOMPARE(second.at(0).Holder, std::optional<qint64>(self));
    second.link.SelectBath(0);
    QCOMPARE(second.errors, QStringList{inUse(QStringLiteral("B-0001"), self)});
    QCOMPARE(second.selected(), QStringLiteral("none"));

    first.reset();
    QCOMPARE(second.at(0).Holder, std::nullopt);
    second.link.SelectBath(0);
    QCOMPARE(second.selected(), QStringLiteral("B-0001"));
    QCOMPARE(second.errors.size(), 1);
}

void TestBathLock::bathsWithoutANodeSharingASerialAreLockedApart()
{
    // Two virtual baths with one serial are two baths: by their names.
    QTemporaryDir folder;
    const qint64 self = QCoreApplication::applicationPid();
    FakeHidPlatform fake;
    fake.add(bath("b1", "S"));
    fake.add(bath("b2", "S"));
    Link one(fake, folder.path());
    QVERIFY(one.scanned(fake));
    QCOMPARE(one.at(0).Name, QStringLiteral("S"));
    QCOMPARE(one.at(1).Name, QStringLiteral("S@%2Fdev%2Ffake-b2"));
    QCOMPARE(one.selectedAt(), 0);

    // A second program sees both as well: it takes the other one.
    FakeHidPlatform same;
    same.add(bath("b1", "S"));
    same.add(bath("b2", "S"));
    Link two(same, folder.path());
    QVERIFY(two.scanned(same));
    QCOMPARE(two.selectedAt(), 1);
    QCOMPARE(two.at(0).Holder, std::optional<qint64>(self));
    QVERIFY(two.errors.isEmpty());
    QCOMPARE(LockHolder(lockFile(folder.path(), QStringLiteral("S@%2Fdev%2Ffake-b2"))), std::optional<qint64>(self));
}

void TestBathLock::nodesSharingASerialAreLockedTogether()
{
    // One bath on two nodes (an interface each), or two baths with one
    // serial: a program that selects one holds every node with the serial, so
    // no program can reach the bath through another node.
    QTemporaryDir folder;
    Nodes nodes;
    const QString n1 = nodes(QStringLiteral("n1"));
    const QString n2 = nodes(QStringLiteral("n2"));
    const QString n3 = nodes(QStringLiteral("n3"));
    const QString other = nodes(QStringLiteral("other"));
    const qint64 self = QCoreApplication::applicationPid();
    FakeHidPlatform fake;
    fake.add(bath("b1", "S", n1));
    fake.add(bath("b2", "S", n2));
    fake.add(bath("b3", "T", other));
    Link one(fake, folder.path());
    QVERIFY(one.scanned(fake));
    QCOMPARE(one.selectedAt(), 0);
    QCOMPARE(LockHolder(n1), us());
    QCOMPARE(LockHolder(n2), us());
    QCOMPARE(LockHolder(other), std::nullopt);
    // The other node of its own bath is not another's.
    QCOMPARE(one.at(1).Holder, std::nullopt);

    // A second program that sees them all takes the bath with another serial.
    {
        FakeHidPlatform same;
        same.add(bath("b1", "S", n1));
        same.add(bath("b2", "S", n2));
        same.add(bath("b3", "T", other));
        Link two(same, folder.path());
        QVERIFY(two.scanned(same));
        QCOMPARE(two.selected(), QStringLiteral("T"));
        QCOMPARE(two.at(0).Holder, std::optional<qint64>(self));
        QCOMPARE(two.at(1).Holder, std::optional<qint64>(self));
        two.link.SelectBath(1);
        QCOMPARE(two.errors, QStringList{inUse(QStringLiteral("S"), self)});
        QCOMPARE(two.selected(), QStringLiteral("T"));
    }

    // The first program moves to the second node: it holds both still, and
    // another program that sees only one of them finds it in use.
    one.link.SelectBath(1);
    QCOMPARE(one.selectedAt(), 1);
    QVERIFY(one.errors.isEmpty());
    QCOMPARE(LockHolder(n1), us());
    QCOMPARE(LockHolder(n2), us());
    LockChild onlyFirst;
    QCOMPARE(onlyFirst.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {"--node", n1}),
             QStringLiteral("in use %1").arg(self));

    // A third node with the serial arrives: locked with them; one that goes is let go.
    FakeHidPlatform::Device& third = fake.plug(bath("b4", "S", n3));
    QTRY_COMPARE(one.link.Baths().size(), size_t(4));
    QCOMPARE(LockHolder(n3), us());
    fake.unplug(third);
    QTRY_COMPARE(one.link.Baths().size(), size_t(3));
    QCOMPARE(LockHolder(n3), std::nullopt);
    QCOMPARE(LockHolder(n1), us());
}

void TestBathLock::aNodeIsWrittenToOnlyOnceItIsLocked()
{
    // The node cannot be opened when the bath is selected (no access yet): it
    // is selected, nothing is written; access comes, but another program has
    // taken the node meanwhile: still nothing, said once; it lets go: the
    // node is locked before the first write.
    QTemporaryDir folder;
    Nodes nodes;
    const QString node = nodes.dir.filePath(QStringLiteral("hidraw0"));
    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add(bath("b1", "B-0001", node));
    Link l(fake, folder.path());
    QVERIFY(l.scanned(fake));
    QCOMPARE(l.selected(), QStringLiteral("B-0001"));
    QVERIFY(l.errors.isEmpty());
    QVERIFY(device.writes().empty());

    QCOMPARE(nodes(QStringLiteral("hidraw0")), node);
    LockChild other;
    const QString said = other.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {"--node", node});
    QCOMPARE(said, QStringLiteral("held %1").arg(other.pid()));
    l.link.TimeoutTimer();
    l.link.TimeoutTimer();
    QCOMPARE(l.errors, QStringList{inUse(QStringLiteral("B-0001"), other.pid())});
    QVERIFY(device.writes().empty());
    QCOMPARE(l.at(0).Holder, std::nullopt); // the selected bath is its own

    QVERIFY(other.end());
    l.link.TimeoutTimer();
    QCOMPARE(LockHolder(node), us());
    QTRY_VERIFY(!device.writes().empty());
    QCOMPARE(l.errors.size(), 1);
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
    QCOMPARE(Plant(Planted::Empty, dir.filePath(QStringLiteral("plain"))), QString());
    FakeHidPlatform fake;
    FakeHidPlatform::Device& device = fake.add(bath("b1", "B-0001"));
    Link l(fake, folder.isEmpty() ? QString() : dir.filePath(folder));
    QVERIFY(l.scanned(fake));
    QCOMPARE(l.selected(), QStringLiteral("B-0001"));
    QVERIFY(l.errors.isEmpty());
    QTRY_VERIFY(!device.writes().empty());
}

void TestBathLock::whatStandsInALocksPlaceIsPassedOver_data()
{
    QTest::addColumn<int>("kind");
    for (int kind = 0; kind < PlantedNames().size(); ++kind)
        QTest::newRow(qPrintable(PlantedNames()[kind])) << kind;
}

void TestBathLock::whatStandsInALocksPlaceIsPassedOver()
{
    // Planted where the bath's lock file goes, and where the next name would
    // go too: the link takes the bath at its first scan, never reads what
    // stands there, never waits for it, and two programs still never hold
    // the bath at once.
    QFETCH(int, kind);
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    QCOMPARE(Plant(Planted::Empty, target), QString());
    const QString first = lockFile(folder.path(), QStringLiteral("VB-0001"));
    const QString second = folder.filePath(QStringLiteral("VB-0001+1.lock"));
    for (const QString& path : {first, second}) {
        const QString planted = Plant(Planted(kind), path, target);
        if (!planted.isEmpty())
            QSKIP(qPrintable(planted));
    }
    const bool regular = QFileInfo(first).isFile() && !QFileInfo(first).isSymLink() &&
                         Planted(kind) != Planted::Fifo;

    QElapsedTimer taking;
    taking.start();
    FakeHidPlatform fake;
    fake.add(bath("b1", "VB-0001"));
    Link l(fake, folder.path());
    QVERIFY(l.scanned(fake));
    QCOMPARE(l.selected(), QStringLiteral("VB-0001"));
    QVERIFY(l.errors.isEmpty());
    QVERIFY2(taking.elapsed() < 2000, qPrintable(QString::number(taking.elapsed())));

    // A regular file is locked as it is, whatever it holds; anything else is
    // passed over for the next name that can be a lock file.
    const QString held = regular ? first : folder.filePath(QStringLiteral("VB-0001+2.lock"));
    QCOMPARE(LockHolder(held), us());
    QCOMPARE(LockHolder(target), std::nullopt);
    QCOMPARE(QFileInfo(target).size(), 0);
    if (Planted(kind) == Planted::Regular)
        QCOMPARE(QFileInfo(first).size(), 18);

    // Another program finds it in use, and so does another link of this one.
    LockChild other;
    QCOMPARE(other.start(QStringLiteral(QUINTARA_BATH_LOCK_CHILD), {folder.path(), "VB-0001"}),
             QStringLiteral("in use %1").arg(QCoreApplication::applicationPid()));
    FakeHidPlatform again;
    again.add(bath("b1", "VB-0001"));
    Link two(again, folder.path());
    QVERIFY(two.scanned(again));
    QCOMPARE(two.selected(), QStringLiteral("none"));
    QCOMPARE(two.at(0).Holder, us());
}

void TestBathLock::anotherUserCanNeitherHoldNorDenyABath()
{
    // A second user on the computer, in a child of this test that drops to a
    // throw-away uid: it cannot open the bath's node, so it can neither lock
    // it nor keep it from us; it cannot reach this user's lock folder; and
    // what it plants in the shared folder of older versions
    // (/run/lock/quintara) and in /tmp changes nothing.
    if (::geteuid() != 0)
        QSKIP("dropping to another user takes root");
    Nodes nodes;
    QVERIFY(QFile::setPermissions(nodes.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::ExeOther));
    const QString node = nodes(QStringLiteral("hidraw0")); // root's, 0600, as a node without the rule
    QVERIFY(QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner));
    QTemporaryDir folder;
    const QString nameLock = lockFile(folder.path(), QStringLiteral("VB-0001"));
    QCOMPARE(Plant(Planted::Empty, nameLock), QString());

    // In the old shared folder, under the names of the first nodes' locks (an
    // older version running beside the test uses the virtual bath's names):
    // a file, a FIFO, a sparse 20 GB file, a link.
    const QByteArray oldFolder("/run/lock/quintara");
    const bool oldFolderWasThere = QFileInfo::exists(QString::fromLatin1(oldFolder));
    const char* const planted[] = {"/run/lock/quintara/@%2Fdev%2Fhidraw0.lock", "/run/lock/quintara/@%2Fdev%2Fhidraw1.lock",
                                   "/run/lock/quintara/@%2Fdev%2Fhidraw2.lock", "/run/lock/quintara/@%2Fdev%2Fhidraw3.lock"};
    bool wasThere[4] = {};
    for (int i = 0; i < 4; ++i)
        wasThere[i] = QFileInfo(QString::fromLatin1(planted[i])).isSymLink() || QFileInfo::exists(planted[i]);
    const QByteArray nodePath = QFile::encodeName(node);
    const QByteArray namePath = QFile::encodeName(nameLock);
    int toParent[2];
    int toChild[2];
    QVERIFY(::pipe(toParent) == 0 && ::pipe(toChild) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Plain system calls from here: this is the other user's program.
        ::close(toParent[0]);
        ::close(toChild[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kThrowAwayUserId) != 0 || ::setuid(kThrowAwayUserId) != 0)
            _exit(10);
        char said[3] = {'-', '-', '-'};
        // Open and lock the node, and this user's lock file, if it can.
        for (const QByteArray* path : {&nodePath, &namePath}) {
            const int fd = ::open(path->constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            said[path == &nodePath ? 0 : 1] = locked ? 'L' : fd >= 0 ? 'o' : errno == EACCES ? 'a' : 'e';
        }
        // The old shared folder taken first, 0755, and filled with what froze,
        // filled or denied older versions.
        if (::mkdir(oldFolder.constData(), 0755) == 0 || errno == EEXIST) {
            const int fd = ::open(planted[0], O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                (void)!::write(fd, "0\n", 2);
                ::close(fd);
            }
            ::mkfifo(planted[1], 0666);
            const int sparse = ::open(planted[2], O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
            if (sparse >= 0) {
                (void)!::ftruncate(sparse, off_t(20) << 30);
                ::close(sparse);
            }
            (void)!::symlink("/etc/passwd", planted[3]);
        }
        // And a folder in /tmp where a runtime folder of root's might be looked for.
        said[2] = ::mkdir("/tmp/runtime-root", 0777) == 0 ? 't' : '-';
        (void)!::write(toParent[1], said, sizeof said);
        char end = 0;
        (void)!::read(toChild[0], &end, 1);
        _exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char said[3] = {};
    const bool heard = ::read(toParent[0], said, sizeof said) == ssize_t(sizeof said);
    const auto cleanUp = qScopeGuard([&] {
        ::close(toChild[1]);
        ::close(toParent[0]);
        ::waitpid(child, nullptr, 0);
        if (!oldFolderWasThere)
            QDir(QString::fromLatin1(oldFolder)).removeRecursively();
        for (int i = 0; i < 4; ++i)
            if (!wasThere[i])
                ::unlink(planted[i]);
        if (said[2] == 't')
            ::rmdir("/tmp/runtime-root");
    });
    QVERIFY2(heard, "the other user's child said nothing");
    // Neither the node nor this user's lock file opens for the other user.
    QCOMPARE(said[0], 'a');
    QCOMPARE(said[1], 'a');

    // This user's programs take their baths at once, and keep out of each other's way.
    QElapsedTimer taking;
    taking.start();
    FakeHidPlatform fake;
    fake.add(bath("b0", "B-0001", node));
    fake.add(bath("v1", "VB-0001"));
    Link one(fake, folder.path());
    QVERIFY(one.scanned(fake));
    QCOMPARE(one.selected(), QStringLiteral("B-0001"));
    QCOMPARE(LockHolder(node), us());
    QCOMPARE(one.at(1).Holder, std::nullopt);
    FakeHidPlatform same;
    same.add(bath("b0", "B-0001", node));
    same.add(bath("v1", "VB-0001"));
    Link two(same, folder.path());
    QVERIFY(two.scanned(same));
    QCOMPARE(two.selected(), QStringLiteral("VB-0001"));
    QCOMPARE(two.at(0).Holder, us());
    QCOMPARE(LockHolder(nameLock), us());
    QVERIFY(one.errors.isEmpty() && two.errors.isEmpty());
    QVERIFY2(taking.elapsed() < 2000, qPrintable(QString::number(taking.elapsed())));
}

QTEST_GUILESS_MAIN(TestBathLock)
#include "tst_bathlock.moc"
