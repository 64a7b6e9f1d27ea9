// One bath, one Quintara as the programs run it. Whatever stands where older
// versions kept their locks (/run/lock/quintara) or where this user's locks
// go, a recorder and the window take their bath within one poll period, never
// wait on what they find, and never hold one bath together. Serials a device
// chose badly (300 characters, escape sequences) give bounded file names and
// are shown escaped in --list, in messages, in the window and in MQTT topics.

#include "RecorderProcess.h"

#include "app/MainForm.h"
#include "link/BathLink.h"
#include "link/BathLock.h"
#include "link/hid/HidDevice.h"
#include "mqtt/Broker.h"
#include "sim/VirtualHidPlatform.h"
#include "support/PlantedFiles.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The shortest poll period: a bath must be taken within it.
constexpr int kPollMs = 2000;
const QString kSerial = QStringLiteral("VB-0001");

// A recorder of the home's user with the locks where a program finds them
// (the runtime folder, else the cache folder), not in the test's own folder.
struct Recorder : RecorderProcess {
    explicit Recorder(const RecorderHome& home) : RecorderProcess(home), home_(home) {}
    [[nodiscard]] bool startWith(const QStringList& arguments)
    {
        QProcessEnvironment environment = home_.environment();
        environment.remove(QStringLiteral("QUINTARA_LOCK_DIR"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path(QStringLiteral("cache")));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home_.dir.path());
        process.start(QStringLiteral(QUINTARA_RECORD_BINARY),
                      arguments + QStringList{QStringLiteral("--settings"), home_.settingsPath()});
        return process.waitForStarted(kRecorderWaitMs);
    }
    const RecorderHome& home_;
};

// The lock folder the home's programs choose, as DefaultBathLockFolder() does.
QString HomeLockFolder(const RecorderHome& home)
{
    return ChooseLockFolder({home.path(QStringLiteral("runtime/quintara")), home.path(QStringLiteral("cache/quintara/locks"))});
}

// Per item of the Bath menu: enabled or not, and its hint.
QStringList MenuStates(TMainFrm& w)
{
    w.devPopup()->popup(QPoint(0, 0));
    w.devPopup()->hide();
    QStringList states;
    for (QAction* item : w.devPopup()->actions())
        states << (item->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled: ") + item->toolTip());
    return states;
}

// What a second user, or an older version, left in /run/lock/quintara: made
// here when it is missing and removed again with this object.
struct OldFolder {
    static constexpr const char* kPath = "/run/lock/quintara";
    QString plant()
    {
        const QString folder = QString::fromLatin1(kPath);
        made = !QFileInfo::exists(folder);
        if (made && !QDir().mkdir(folder))
            return QStringLiteral("cannot make %1").arg(folder);
        // Named as older versions named the locks of the first nodes (the
        // virtual bath's names are left alone: an older version running on
        // this computer beside the test would take them for locks).
        const QStringList names{"@%2Fdev%2Fhidraw0.lock", "@%2Fdev%2Fhidraw1.lock", "@%2Fdev%2Fhidraw2.lock",
                                "@%2Fdev%2Fhidraw3.lock", "@%2Fdev%2Fhidraw4.lock"};
        const QList<Planted> kinds{Planted::Regular, Planted::Fifo, Planted::Sparse, Planted::Symlink,
                                   Planted::OpenFolder};
        for (int i = 0; i < names.size(); ++i) {
            const QString path = folder + QLatin1Char('/') + names[i];
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                continue;
            const QString why = Plant(kinds[i], path, QStringLiteral("/etc/passwd"));
            if (!why.isEmpty())
                return why;
            planted << path;
        }
        return QString();
    }
    ~OldFolder()
    {
        if (made) {
            QDir(QString::fromLatin1(kPath)).removeRecursively();
            return;
        }
        for (const QString& path : planted)
            if (!QFile::remove(path))
                QDir().rmdir(path);
    }
    bool made = false;
    QStringList planted;
};

} // namespace

class TestRecorderLocks : public QObject {
    Q_OBJECT
private slots:
    void whatStandsInALocksPlaceNeitherDelaysNorSharesABath_data();
    void whatStandsInALocksPlaceNeitherDelaysNorSharesABath();
    void serialsADeviceChoseAreBoundedAndShownEscaped_data();
    void serialsADeviceChoseAreBoundedAndShownEscaped();
};

void TestRecorderLocks::whatStandsInALocksPlaceNeitherDelaysNorSharesABath_data()
{
    QTest::addColumn<QString>("place");        // "old folder", "runtime folder" or "lock file"
    QTest::addColumn<QList<int>>("kinds");     // Planted, at the place (lock file: its names in order)
    QTest::addColumn<QString>("lockFile");     // in the home: where the bath is locked then

    const QString runtimeLock = QStringLiteral("runtime/quintara/VB-0001.lock");
    const QString cacheLock = QStringLiteral("cache/quintara/locks/VB-0001.lock");
    QTest::newRow("the old shared folder, filled") << "old folder" << QList<int>{} << runtimeLock;
    QTest::newRow("runtime folder: a file") << "runtime folder" << QList<int>{int(Planted::Regular)} << cacheLock;
    QTest::newRow("runtime folder: a FIFO") << "runtime folder" << QList<int>{int(Planted::Fifo)} << cacheLock;
    QTest::newRow("runtime folder: a sparse 20 GB file")
        << "runtime folder" << QList<int>{int(Planted::Sparse)} << cacheLock;
    QTest::newRow("runtime folder: a link to another folder")
        << "runtime folder" << QList<int>{int(Planted::Symlink)} << cacheLock;
    // This user's own: closed to others, then used.
    QTest::newRow("runtime folder: open to everyone")
        << "runtime folder" << QList<int>{int(Planted::OpenFolder)} << runtimeLock;
    QTest::newRow("runtime folder: another owner's")
        << "runtime folder" << QList<int>{int(Planted::ForeignFolder)} << cacheLock;
    // Locked as it is, whatever it holds: it is never read.
    QTest::newRow("lock file: an older version's") << "lock file" << QList<int>{int(Planted::Regular)} << runtimeLock;
    QTest::newRow("lock file: a sparse 20 GB file") << "lock file" << QList<int>{int(Planted::Sparse)} << runtimeLock;
    QTest::newRow("lock file: a link, a FIFO, a folder")
        << "lock file" << QList<int>{int(Planted::Symlink), int(Planted::Fifo), int(Planted::OpenFolder)}
        << QStringLiteral("runtime/quintara/VB-0001+3.lock");
    QTest::newRow("lock file: another owner's folder and file")
        << "lock file" << QList<int>{int(Planted::ForeignFolder), int(Planted::ForeignFile)}
        << QStringLiteral("runtime/quintara/VB-0001+1.lock");
}

void TestRecorderLocks::whatStandsInALocksPlaceNeitherDelaysNorSharesABath()
{
    QFETCH(QString, place);
    QFETCH(QList<int>, kinds);
    QFETCH(QString, lockFile);
    RecorderHome home;
    const QString elsewhere = home.path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    OldFolder old;
    if (place == QLatin1String("old folder")) {
        const QString why = old.plant();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    } else if (place == QLatin1String("runtime folder")) {
        const QString why = Plant(Planted(kinds[0]), home.path(QStringLiteral("runtime/quintara")), elsewhere);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    } else {
        QVERIFY(QDir().mkdir(home.path(QStringLiteral("runtime/quintara"))));
        for (int i = 0; i < kinds.size(); ++i) {
            const QString name = i == 0 ? QStringLiteral("VB-0001.lock") : QStringLiteral("VB-0001+%1.lock").arg(i);
            const QString why = Plant(Planted(kinds[i]), home.path(QStringLiteral("runtime/quintara/") + name),
                                      elsewhere);
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
    }
    const QString lock = home.path(lockFile);
    const qint64 self = QCoreApplication::applicationPid();

    // The window takes its bath within one poll period.
    {
        VirtualHidPlatform platform;
        platform.addBath(VirtualBathConfig{.serial = kSerial});
        WindowFixture f(&platform);
        TMainFrm& w = f.window();
        w.link().SetLockFolder(HomeLockFolder(home));
        QTRY_VERIFY_WITH_TIMEOUT(w.link().Selected(), kPollMs);
        QCOMPARE(LockHolder(lock), std::optional<qint64>(self));

        // A recorder finds it taken, says so, and ends at once.
        Recorder refused(home);
        QElapsedTimer running;
        running.start();
        QVERIFY(refused.startWith({QStringLiteral("--virtual"), QStringLiteral("--out"), home.path("refused.csv")}));
        QVERIFY(refused.finish());
        QCOMPARE(refused.exitCode(), 3);
        QCOMPARE(refused.errLines(),
                 QStringList{QStringLiteral("The bath VB-0001 is in use by another Quintara (process %1)").arg(self)});
        QVERIFY2(running.elapsed() < kRecorderWaitMs / 3, qPrintable(QString::number(running.elapsed())));
        QVERIFY(f.close());
    }
    QCOMPARE(LockHolder(lock), std::nullopt);

    // A recorder takes it within one poll period of its start, and a window
    // finds it taken.
    Recorder recorder(home);
    QVERIFY(recorder.startWith({QStringLiteral("--virtual"), QStringLiteral("--out"), home.path("run.csv")}));
    QElapsedTimer taking;
    taking.start();
    QTRY_COMPARE_WITH_TIMEOUT(LockHolder(lock), std::optional<qint64>(recorder.pid()), kPollMs);
    {
        VirtualHidPlatform platform;
        platform.addBath(VirtualBathConfig{.serial = kSerial});
        WindowFixture f(&platform);
        TMainFrm& w = f.window();
        w.link().SetLockFolder(HomeLockFolder(home));
        QTRY_COMPARE(MenuStates(w), QStringList{QStringLiteral("disabled: In use by process %1").arg(recorder.pid())});
        QVERIFY(!w.link().Selected());
        QVERIFY(f.close());
    }
    QVERIFY(recorder.stop(SIGTERM));
    QCOMPARE(recorder.exitCode(), 0);
    QCOMPARE(recorder.err, QString());
    QVERIFY(ReadRecord(home.path("run.csv")).rows >= 1);

    // What was planted is as it was: nothing was read, written or followed.
    if (place == QLatin1String("lock file") && kinds[0] == int(Planted::Regular))
        QCOMPARE(QFileInfo(lock).size(), 18);
    if (kinds.contains(int(Planted::Sparse)))
        QCOMPARE(QFileInfo(home.path(place == QLatin1String("lock file") ? "runtime/quintara/VB-0001.lock"
                                                                         : "runtime/quintara"))
                     .size(),
                 qint64(20) << 30);
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestRecorderLocks::serialsADeviceChoseAreBoundedAndShownEscaped_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("shown");
    // A device's strings are kept to 254 characters; a name made of one is shorter still.
    QTest::newRow("300 characters") << QString(300, u'S') << QString(254, u'S');
    // It would clear the screen, and forge a "free" field and a line of --list.
    QTest::newRow("escape sequences") << QStringLiteral("A\x1b[2J\x1b[H\tfree\nB")
                                      << QStringLiteral("A\\x1b[2J\\x1b[H\\x09free\\x0aB");
}

void TestRecorderLocks::serialsADeviceChoseAreBoundedAndShownEscaped()
{
    QFETCH(QString, serial);
    QFETCH(QString, shown);
    TestBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    TestSubscriber subscriber(broker.plainPort());
    QVERIFY(subscriber.subscribe(QStringLiteral("quintara/#")));
    RecorderHome home;
    const QString virtualBath = QStringLiteral("--virtual=") + serial;

    // --list: one line, six fields, nothing raw.
    RecorderProcess list(home);
    QVERIFY(list.start({virtualBath, QStringLiteral("--list")}));
    QVERIFY(list.finish());
    QCOMPARE(list.exitCode(), 0);
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QStringList fields = lines[0].split(u'\t');
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields[0], shown);
    QCOMPARE(fields[3], QStringLiteral("/dev/virtual-bath/") + shown);
    QCOMPARE(fields[5], QStringLiteral("free"));
    for (const QChar c : list.out)
        QVERIFY2(c == u'\t' || c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7f), qPrintable(list.out));

    // Recorded, published and locked under bounded names; a second recorder
    // is refused.
    RecorderProcess recorder(home);
    QVERIFY(recorder.start({virtualBath, QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                            QStringLiteral("--out"), home.path(QStringLiteral("run.csv"))}));
    const QString kept = serial.left(kMaxDeviceStringUnits);
    const QString name = BathFileName(kept, QStringLiteral("/dev/virtual-bath/") + kept);
    QVERIFY(name.size() <= kMaxBathFileName);
    // Recording: the recorder's rows go straight into its file (it keeps no journal).
    QVERIFY(WaitForRecordRows(home.path(QStringLiteral("run.csv")), 1));
    QCOMPARE(LockHolder(BathLockFile(DefaultBathLockFolder(), name)), std::optional<qint64>(recorder.pid()));
    const QString topic = QStringLiteral("quintara/%1/reading").arg(shown);
    QVERIFY2(QTest::qWaitFor([&] { return !subscriber.payloads(topic).isEmpty(); }, kRecorderWaitMs),
             qPrintable(topic));

    RecorderProcess second(home);
    QVERIFY(second.start({virtualBath, QStringLiteral("--out"), home.path(QStringLiteral("second.csv"))}));
    QVERIFY(second.finish());
    QCOMPARE(second.exitCode(), 3);
    // A recorder that waits for a bath by that serial names it escaped.
    RecorderProcess waiting(home);
    QVERIFY(waiting.start({QStringLiteral("--bath"), serial, QStringLiteral("--out"),
                           home.path(QStringLiteral("waiting.csv"))}));

    // The window: its menu, its status bar and its refusal, escaped.
    {
        VirtualHidPlatform platform;
        platform.addBath(VirtualBathConfig{.serial = kept});
        WindowFixture f(&platform);
        TMainFrm& w = f.window();
        QTRY_COMPARE(MenuStates(w), QStringList{QStringLiteral("disabled: In use by process %1").arg(recorder.pid())});
        QCOMPARE(w.devPopup()->actions().value(0)->text(), shown);
        w.link().SelectBath(0);
        // The box opens once the choice's handling has returned.
        QCoreApplication::processEvents();
        QCOMPARE(f.dialogs.texts("error"),
                 QStringList{QStringLiteral("The bath %1 is in use by another Quintara (process %2)")
                                 .arg(shown)
                                 .arg(recorder.pid())});
        QVERIFY(f.close());
    }
    QVERIFY(recorder.stop(SIGTERM));
    QCOMPARE(recorder.exitCode(), 0);
    QCOMPARE(recorder.err, QString());
    QVERIFY(waiting.stop(SIGTERM));
    QVERIFY2(waiting.errLines().contains(QStringLiteral("Waiting for bath %1 to be attached").arg(shown)),
             qPrintable(waiting.err));
    {
        VirtualHidPlatform platform;
        platform.addBath(VirtualBathConfig{.serial = kept});
        WindowFixture f(&platform);
        TMainFrm& w = f.window();
        QTRY_VERIFY(w.link().Selected());
        QCOMPARE(Form::StatusBar(w)->panelText(0), QStringLiteral("Bath: ") + shown);
        QVERIFY(f.close());
    }
}

QTEST_MAIN(TestRecorderLocks)
#include "tst_recorderlocks.moc"
