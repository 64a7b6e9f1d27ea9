// Who else may read or change the settings file: the password in it is as
// private as the file, and a command in it may run only while nobody but the
// user (and root) can change the file or its folder.

#include "core/IniFile.h"
#include "core/SettingsPrivacy.h"

#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a file with the given mode bits (the umask does not apply).
[[nodiscard]] bool MakeFile(const QString& path, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The contents hold a password line, the kind of secret whose readability the tests judge.
    file.write("[MQTT]\nPassword=s3cret\n");
    file.close();
    // The mode is set only after the file is written and closed, so whatever bits the file was
    // created with are replaced by exactly the given ones. A failing open or chmod makes the
    // helper return false, which callers wrap in QVERIFY.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Only changes the bits of a path that already exists, file or folder, and reports whether chmod
// succeeded.
[[nodiscard]] bool SetMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// An account that is neither root nor this user: nobody.
constexpr uid_t kOtherUid = 65534;

} // namespace

// Each slot is one Qt Test case. A slot with a _data companion runs once per row added there, and
// reads the row's columns through QFETCH and QTEST.
class TestSettingsPrivacy : public QObject {
    Q_OBJECT
private slots:
    void othersMayRead_data();
    void othersMayRead();
    void shellQuoted_data();
    void shellQuoted();
    void commandsAreRefusedWhenOthersMayChangeTheFile_data();
    void commandsAreRefusedWhenOthersMayChangeTheFile();
    void aLinkIsJudgedWhereItLeads();
    void aFileOrFolderOfAnotherUserRefusesCommands_data();
    void aFileOrFolderOfAnotherUserRefusesCommands();
    void aPrivateSettingsFileStaysPrivateWhenWritten();
};

// Only the group and other read bits decide the answer. 0640 and 0604 give true, while 0620 gives
// false because the group may write but not read. The owner's own bits never matter, as the 0400,
// 0600 and 0700 rows show.
void TestSettingsPrivacy::othersMayRead_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("others");
    QTest::newRow("0600") << 0600 << false;
    QTest::newRow("0400") << 0400 << false;
    QTest::newRow("0700") << 0700 << false;
    QTest::newRow("0640: the group reads") << 0640 << true;
    QTest::newRow("0604: everyone reads") << 0604 << true;
    QTest::newRow("0644: as a new file is made") << 0644 << true;
    QTest::newRow("0620: the group only writes") << 0620 << false;
}

// A fresh QTemporaryDir per row keeps earlier rows' files out. The last check expects a file that
// does not exist to count as unreadable by others.
void TestSettingsPrivacy::othersMayRead()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quintara.ini"));
    QVERIFY(MakeFile(path, mode_t(mode)));
    QTEST(OthersMayRead(path), "others");
    QVERIFY(!OthersMayRead(dir.filePath(QStringLiteral("missing.ini"))));
}

// Text made only of plain path characters is expected back unchanged. A blank, a shell character
// or empty text is wrapped in single quotes. An embedded single quote becomes '\'' (close, escaped
// quote, reopen), so the shell sees one word and expands nothing.
void TestSettingsPrivacy::shellQuoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain path") << "/home/lab/.config/Orvelle/Quintara/Quintara.ini"
                                << "/home/lab/.config/Orvelle/Quintara/Quintara.ini";
    QTest::newRow("a blank") << "/opt/lab bath/Quintara.ini" << "'/opt/lab bath/Quintara.ini'";
    QTest::newRow("a quote") << "/tmp/it's/Quintara.ini" << "'/tmp/it'\\''s/Quintara.ini'";
    QTest::newRow("shell characters") << "/tmp/$(reboot);x" << "'/tmp/$(reboot);x'";
    QTest::newRow("empty") << "" << "''";
}

void TestSettingsPrivacy::shellQuoted()
{
    QFETCH(QString, text);
    QTEST(ShellQuoted(text), "quoted");
    // The suggested command is chmod 600 followed by the quoted path, so a path with blanks or
    // shell characters still names a single file.
    QCOMPARE(PrivateFileCommand(text), QStringLiteral("chmod 600 ") + ShellQuoted(text));
}

// Only the group and other write bits count as a fault: 0644 with 0755 passes, while 0620 or 0703
// fails. The 01777 row expects the sticky bit to be no excuse. When both are fine, the empty fault
// means no refusal.
void TestSettingsPrivacy::commandsAreRefusedWhenOthersMayChangeTheFile_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("fault"); // "", "file" or "folder"

    QTest::newRow("file 0600, folder 0700") << 0600 << 0700 << "";
    QTest::newRow("file 0644, folder 0755: others read, none writes") << 0644 << 0755 << "";
    QTest::newRow("file 0620: the group writes") << 0620 << 0700 << "file";
    QTest::newRow("file 0602: everyone writes") << 0602 << 0700 << "file";
    QTest::newRow("file 0666") << 0666 << 0755 << "file";
    QTest::newRow("folder 0770: the group makes files there") << 0600 << 0770 << "folder";
    QTest::newRow("folder 0703") << 0600 << 0703 << "folder";
    QTest::newRow("folder 1777, sticky as /tmp") << 0600 << 01777 << "folder";
}

void TestSettingsPrivacy::commandsAreRefusedWhenOthersMayChangeTheFile()
{
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quintara"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Quintara.ini");
    QVERIFY(MakeFile(path, mode_t(fileMode)));
    // The folder's mode is applied after the file is made inside it, so creating the file does not
    // depend on the row's folder bits.
    QVERIFY(SetMode(folder, mode_t(folderMode)));

    const std::optional<TSettingsChangeableByOthers> refusal = SettingsChangeableByOthers(path);
    QCOMPARE(refusal.has_value(), !fault.isEmpty());
    if (refusal) {
        // For a folder fault the refusal names the folder, not the file, and its folder flag is
        // true only then.
        const QString faulty = fault == QLatin1String("file") ? path : folder;
        QCOMPARE(refusal->path, faulty);
        QCOMPARE(refusal->folder, fault == QLatin1String("folder"));
        QCOMPARE(refusal->reason, TSettingsChangeableByOthers::Reason::GroupOrOthersMayWrite);
        // The suggested fix removes group and other write bits from the faulty path. The message
        // text must quote both that path and the command.
        QCOMPARE(refusal->fixCommand(), QStringLiteral("chmod go-w ") + faulty);
        QVERIFY2(refusal->text().contains(faulty) && refusal->text().contains(*refusal->fixCommand()),
                 qPrintable(refusal->text()));
    }
    // A settings file that is not there names no command.
    QVERIFY(!SettingsChangeableByOthers(folder + QStringLiteral("/missing.ini")));
    // Returns the folder to owner-only bits before the QTemporaryDir destructor removes the tree.
    QVERIFY(SetMode(folder, 0700));
}

// A link in a private folder leads to a file in a folder anyone may write. The check is expected
// to follow the link and judge the target's folder, and then also the link's own folder.
void TestSettingsPrivacy::aLinkIsJudgedWhereItLeads()
{
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(own) && QDir().mkpath(shared));
    QVERIFY(SetMode(own, 0700) && SetMode(shared, 0777));
    const QString target = shared + QStringLiteral("/Quintara.ini");
    QVERIFY(MakeFile(target, 0600));
    const QString link = own + QStringLiteral("/Quintara.ini");
    // QFile::link makes a symbolic link at link that leads to target.
    QVERIFY(QFile::link(target, link));

    // Anyone may replace the file the link leads to.
    std::optional<TSettingsChangeableByOthers> refusal = SettingsChangeableByOthers(link);
    QVERIFY(refusal);
    QCOMPARE(refusal->path, shared);
    QVERIFY(refusal->folder);

    // And a link in a folder others may change may be made to lead anywhere.
    QVERIFY(SetMode(shared, 0700) && SetMode(own, 0757));
    refusal = SettingsChangeableByOthers(link);
    QVERIFY(refusal);
    QCOMPARE(refusal->path, own);

    QVERIFY(SetMode(own, 0700));
    // With both folders at 0700 and the target at 0600, nothing is reported. OthersMayRead is
    // expected to judge the 0600 target, not the link itself.
    QVERIFY(!SettingsChangeableByOthers(link));
    QVERIFY(!OthersMayRead(link));
}

void TestSettingsPrivacy::aFileOrFolderOfAnotherUserRefusesCommands_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("the file") << false;
    QTest::newRow("the folder") << true;
}

void TestSettingsPrivacy::aFileOrFolderOfAnotherUserRefusesCommands()
{
    // Giving a path to another uid needs root, so the test skips otherwise. Each row hands either
    // the file or its folder to kOtherUid, and gid_t(-1) leaves the group unchanged.
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("Quintara"));
    QVERIFY(QDir().mkpath(own));
    QVERIFY(SetMode(own, 0700));
    const QString path = own + QStringLiteral("/Quintara.ini");
    QVERIFY(MakeFile(path, 0600));
    const QString given = folder ? own : path;
    QVERIFY(::chown(QFile::encodeName(given).constData(), kOtherUid, gid_t(-1)) == 0);

    const std::optional<TSettingsChangeableByOthers> refusal = SettingsChangeableByOthers(path);
    QVERIFY(refusal);
    QCOMPARE(refusal->path, given);
    QCOMPARE(refusal->folder, folder);
    QCOMPARE(refusal->reason, TSettingsChangeableByOthers::Reason::OwnedByAnotherUser);
    // Only its owner (or root) can mend that: no command to suggest.
    QVERIFY(!refusal->fixCommand());
    QVERIFY2(refusal->text().contains(given), qPrintable(refusal->text()));

    // Root's own files are trusted, as a system-wide settings file would be.
    QVERIFY(::chown(QFile::encodeName(given).constData(), 0, gid_t(-1)) == 0);
    // Once the same path belongs to uid 0, nothing is reported, so ownership by root is accepted
    // like ownership by the user.
    QVERIFY(!SettingsChangeableByOthers(path));
}

// Closing the window writes the settings through a file renamed over the
// old one: the mode the user gave it must survive that.
void TestSettingsPrivacy::aPrivateSettingsFileStaysPrivateWhenWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quintara.ini"));
    QVERIFY(MakeFile(path, 0600));
    // The two writes go through TIniFile. Reading back with a fresh TIniFile proves the value
    // landed. stat then checks that the permission bits, masked with 07777 to drop the file type,
    // are still exactly 0600.
    TIniFile ini(path);
    ini.WriteInteger(QStringLiteral("Chart"), QStringLiteral("PollTime"), 2000);
    ini.WriteString(QStringLiteral("App"), QStringLiteral("En"), QStringLiteral("1"));
    QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("Chart"), QStringLiteral("PollTime"), 0), 2000);
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 07777), 0600);
    QVERIFY(!OthersMayRead(path));
}

QTEST_GUILESS_MAIN(TestSettingsPrivacy)
#include "tst_settingsprivacy.moc"
