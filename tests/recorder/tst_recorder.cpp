// The recorder's logic in this process, on the virtual bath in virtual time:
// what it records and how it streams it into its file, the files it refuses
// and leaves alone, a record continued from its head and tail (a torn last
// line ended first), a file replaced under it, a full disk (a real tmpfs) and
// a failing one, an unplugged bath waited for, a named bath waited for, baths
// another program holds, a journal a window left, and what the service
// manager hears.

#include "RecordCheck.h"

#include "alarm/AlarmEngine.h"
#include "cli/Recorder.h"
#include "cli/RecorderOptions.h"
#include "cli/ServiceNotifier.h"
#include "core/Clock.h"
#include "link/BathLink.h"
#include "link/BathLock.h"
#include "link/hid/HidDevice.h"
#include "record/RecordJournal.h"
#include "record/RecordLines.h"
#include "record/RecordTime.h"
#include "sim/VirtualHidPlatform.h"
#include "support/FileFaults.h"
#include "support/HttpGet.h"
#include "support/LinkParts.h"
#include "support/LockChild.h"
#include "support/SmallTmpfs.h"
#include "web/WebServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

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
        // A test that wants the periodic sync sets it.
        config.SyncEveryMs = 3600 * 1000;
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

    // Spins the event loop until no request is outstanding.
    [[nodiscard]] bool idle() const
    {
        return QTest::qWaitFor([this] { return link().PendingRequests().empty(); }, 5000);
    }
    // Waits until a bath is selected and what selecting it asked is answered;
    // from then on the poll cycles come from the test.
    [[nodiscard]] bool selected() const
    {
        if (!QTest::qWaitFor([this] { return link().Selected().has_value(); }, 5000) || !idle())
            return false;
        LinkTimer(link(), "DataTimer")->start(3600 * 1000);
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
    // The output as the window reads it.
    RecordSummary output() const { return ReadRecord(config.Output); }
    QString startMarker(const QDateTime& at) const
    {
        return FormatStartMarker(DateTimeFromQt(at), MakeDisplayFormat());
    }
    QString eventLine(const QDateTime& at, const QString& text) const
    {
        return FormatEventLine(DateTimeFromQt(at), text, MakeDisplayFormat());
    }
    // Rows the recorder made in this run.
    int rowsMade() const { return int(recorder->output().RowsMade()); }

    QTemporaryDir dir;
    VirtualHidPlatform platform;
    TRecorderConfig config;
    std::unique_ptr<TRecorder> recorder;
    QStringList messages;
    QList<int> finishes;
};

// The line after each start marker of the virtual bath the tests record.
const QString kBathLine = QStringLiteral("Bath VB-0001 Kelmora thermostat connected directly");

// Journal lines of an earlier recording of a bath, as a run that was killed
// leaves them.
const QStringList kLeftLines{QStringLiteral(">01/03/2026 08:00:00"), QStringLiteral("1;00:00:00; 20.50; 20.00; 80.00"),
                             QStringLiteral("1;00:00:02; 20.55; 20.01; 80.00")};


// The modification time of the file at path (not following a link), to the
// nanosecond; a file the recorder refuses keeps it.
qint64 ModificationTime(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// A record file made by hand, each line ended with CR LF.
void WriteLines(const QString& path, const QStringList& lines, const QByteArray& tail = QByteArray())
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    for (const QString& line : lines)
        file.write(line.toUtf8() + "\r\n");
    file.write(tail);
}

// A record of size bytes: a start marker and an event line that fills it up.
// Made a few rows short of a page of tmpfs, its page fills after a few rows.
void WritePaddedRecord(const QString& path, qint64 size)
{
    const QByteArray marker = ">02/03/2026 08:00:00\r\n";
    const QByteArray event = "!02/03/2026 08:00:00 ";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(marker + event + QByteArray(size - marker.size() - event.size() - 2, 'x') + "\r\n");
}

// A raise or clear as the recorder says it of its bath.
QString AlarmSaid(const QString& change, const QString& text, const QString& bath = QStringLiteral("VB-0001"))
{
    return QStringLiteral("Bath %1: Alarm: %2: %3").arg(bath, change, text);
}

// The alarm of a small disk, as the engine words it when it measures bytes free.
QString LowSpaceText(qint64 bytes)
{
    return QStringLiteral("Only %1 MB free on the record's disk").arg(double(bytes) / 1048576.0, 0, 'f', 2);
}

// An alarm's line in the record, as the recorder writes it at now.
QString AlarmEventLine(const QDateTime& now, const QString& change, const QString& text)
{
    return FormatEventLine(DateTimeFromQt(now), QStringLiteral("Alarm: %1: %2").arg(change, text), MakeDisplayFormat());
}

// A datagram socket that stands in for systemd's NOTIFY_SOCKET, and what it heard.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd_ < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        bound_ = true;
        timer_.start();
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { take(); });
    }
    ~NotifySocket()
    {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
        QFile::remove(path_);
    }
    bool bound() const { return bound_; }

    struct Heard {
        qint64 ms;
        QString text;
    };
    // Every datagram, with when it came (ms since the socket was made).
    std::vector<Heard> heard;
    QStringList starting(const QString& prefix) const
    {
        QStringList found;
        for (const Heard& h : heard)
            if (h.text.startsWith(prefix))
                found << h.text;
        return found;
    }
    std::vector<qint64> times(const QString& text) const
    {
        std::vector<qint64> found;
        for (const Heard& h : heard)
            if (h.text == text)
                found.push_back(h.ms);
        return found;
    }

private:
    void take()
    {
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
            // sd_notify may send several assignments in one datagram, one a line.
            for (const QString& line : QString::fromUtf8(buffer, int(got)).split(u'\n', Qt::SkipEmptyParts))
                heard.push_back({timer_.elapsed(), line});
        }
    }

    QString path_;
    int fd_ = -1;
    bool bound_ = false;
    QElapsedTimer timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The environment of a service of Type=notify for as long as it lives.
struct ServiceEnvironment {
    ServiceEnvironment(const QString& socket, qint64 watchdogUsec)
    {
        qputenv("NOTIFY_SOCKET", QFile::encodeName(socket));
        qputenv("WATCHDOG_USEC", QByteArray::number(watchdogUsec));
        qunsetenv("WATCHDOG_PID");
    }
    ~ServiceEnvironment()
    {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
    }
};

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
    void withHttpTheRecordAndItsMetricsAreServed();
    void aWebServerThatCannotStartLeavesTheRecordAlone();
    void eachRowIsWrittenAsItIsReadAndSyncedAtMostEverySyncEvery();
    void theLastStatusCountsTheRowsSaved();
    void anOutputThatCannotBeWrittenRefusesTheStart_data();
    void anOutputThatCannotBeWrittenRefusesTheStart();
    void aFileThatIsNotTheRecordersIsLeftAsItWas_data();
    void aFileThatIsNotTheRecordersIsLeftAsItWas();
    void anEmptyFileStartsARecord_data();
    void anEmptyFileStartsARecord();
    void aRecordAtTheOutputIsContinued();
    void aRecordIsContinuedInItsOwnNumbersAndDays_data();
    void aRecordIsContinuedInItsOwnNumbersAndDays();
    void aRecordIsContinuedInTheLanguageOfItsEventLines_data();
    void aRecordIsContinuedInTheLanguageOfItsEventLines();
    void aSetpointTheBathTakesIsRecorded();
    void aTornLastLineIsEndedBeforeTheNewMarker_data();
    void aTornLastLineIsEndedBeforeTheNewMarker();
    void aReplacedOrMovedOutputGoesOnInANewFile_data();
    void aReplacedOrMovedOutputGoesOnInANewFile();
    void rowsThatCannotGoAnywhereAreCountedLostWithExit5();
    void aFullDiskKeepsTheRowsWaitingUntilThereIsRoom_data();
    void aFullDiskKeepsTheRowsWaitingUntilThereIsRoom();
    void aFullQueueDropsTheOldestRowsAndEndsWithExit5();
    void anIoErrorOnWriteKeepsTheRowsWaiting();
    void aFailedSyncCountsItsRowsLost();
    void anUnpluggedBathIsWaitedForAndTheRecordGoesOn();
    void aNamedBathIsWaitedForAndNoOtherTaken();
    void aNamedBathHeldWhenItArrivesIsTakenOnceFree();
    void whichBathIsRecorded_data();
    void whichBathIsRecorded();
    void aLeftJournalIsSavedBesideTheOutputOnce_data();
    void aLeftJournalIsSavedBesideTheOutputOnce();
    void theServiceManagerHearsReadinessWatchdogAndStatus();
    void withoutANotifySocketNothingIsSent();
};

void TestRecorder::withHttpTheRecordAndItsMetricsAreServed()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    f.config.Http.Port = 0;
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    TWebServer* server = f.recorder->webServer();
    QVERIFY(server && server->IsListening());
    QCOMPARE(f.recorder->Status().HttpPort, std::optional<quint16>(server->Port()));
    QVERIFY2(f.messages.contains(QStringLiteral("The page of the bath is served on http://127.0.0.1:%1/")
                                     .arg(server->Port())),
             qPrintable(f.messages.join(u'\n')));
    // The record as the recorder wrote it, up to now.
    const QByteArray record = HttpGet(server->Port(), "/record.csv");
    QVERIFY2(record.startsWith("HTTP/1.1 200"), record.constData());
    QFile output(f.config.Output);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(record.mid(record.indexOf("\r\n\r\n") + 4), output.readAll());
    const QByteArray metrics = HttpGet(server->Port(), "/metrics");
    QVERIFY2(metrics.contains("quintara_rows_recorded_total{bath=\"VB-0001\"} " + QByteArray::number(f.rowsMade())),
             metrics.constData());
    // Nothing more is served of a recording that ended.
    const quint16 port = server->Port();
    f.recorder->Finish(RecorderExit::Ok);
    QVERIFY(!f.recorder->webServer());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(2000));
}

void TestRecorder::aWebServerThatCannotStartLeavesTheRecordAlone()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    f.config.Http.Port = other.serverPort();
    QCOMPARE(f.start(), std::optional<int>(RecorderExit::WebServerFailed));
    QVERIFY2(f.messages.join(u'\n').contains(QStringLiteral("The web server cannot listen on 127.0.0.1:%1")
                                                 .arg(other.serverPort())),
             qPrintable(f.messages.join(u'\n')));
    QVERIFY(!QFile::exists(f.config.Output));
}

void TestRecorder::aShortRecordingOpensWithItsRows()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(5));

    // While it records, the file holds the record: its marker and every row
    // read so far; the recorder keeps no journal of its own.
    const RecordSummary recording = f.output();
    QCOMPARE(recording.error, QString());
    QCOMPARE(recording.lines.first(), f.startMarker(kStart));
    QCOMPARE(recording.rows, f.rowsMade());
    QVERIFY(recording.rows >= 5);
    QVERIFY(EveryLineWhole(recording));
    QVERIFY(!QFile::exists(f.journalPath(QStringLiteral("VB-0001"))));
    const TRecorderStatus& status = f.recorder->Status();
    QCOMPARE(status.Bath, QStringLiteral("VB-0001"));
    // The file's name for the status line, not its folder.
    QCOMPARE(status.Output, QFileInfo(f.config.Output).fileName());
    QVERIFY(!status.Waiting);
    QCOMPARE(status.Rows, qsizetype(recording.rows));
    QCOMPARE(status.Setpoint, std::optional<double>(25.0));
    QVERIFY(status.Internal.has_value());
    // Still heating from the room's temperature.
    QCOMPARE(status.Readiness, std::optional<int>(0));
    QCOMPARE(status.BrokerState, TRecorderStatus::Broker::NotSet);

    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    QVERIFY(f.recorder->IsFinished());
    const RecordSummary saved = f.output();
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.lines, recording.lines);
    QCOMPARE(saved.markers, 1);
    QCOMPARE(saved.lines.first(), f.startMarker(kStart));
    for (const TSeriesPoints& series : saved.series)
        QCOMPARE(series.x.size(), saved.rows);
    QVERIFY(saved.timesRise());
    QVERIFY2(saved.valuesOutOfRange().isEmpty(), qPrintable(saved.valuesOutOfRange()));
    QVERIFY(f.recorder->Status().LastSave.has_value());
    QVERIFY(!QFile::exists(f.journalPath(QStringLiteral("VB-0001"))));
    QCOMPARE(f.messages, QStringList());
    // Every byte written is the rows' and the marker's own.
    QCOMPARE(f.recorder->output().BytesWritten(), QFileInfo(f.config.Output).size());

    // Finished once only.
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
}

void TestRecorder::eachRowIsWrittenAsItIsReadAndSyncedAtMostEverySyncEvery()
{
    TFileFaults counted; // counts the syncs of every save in this process
    RecorderFixture f;
    f.config.SyncEveryMs = 300;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    // Each poll cycle's row is in the file as soon as the cycle ends, and a
    // cycle makes no sync of its own.
    const int syncsBefore = counted.calls(TFileStep::Sync);
    for (int cycle = 0; cycle < 4; ++cycle) {
        const int rows = f.output().rows;
        QVERIFY(f.poll(1));
        QCOMPARE(f.output().rows, rows + 1);
    }
    QVERIFY(counted.calls(TFileStep::Sync) - syncsBefore <= 1);

    // Within the interval the rows reach the disk, once.
    QTRY_VERIFY(f.recorder->Status().LastSave.has_value());
    QTRY_COMPARE(f.recorder->output().RowsUnsynced(), qint64(0));
    const int synced = counted.calls(TFileStep::Sync);
    // Nothing new, nothing to sync.
    QTest::qWait(700);
    QCOMPARE(counted.calls(TFileStep::Sync), synced);
    QVERIFY(f.poll(1));
    QTRY_COMPARE(counted.calls(TFileStep::Sync), synced + 1);

    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    const RecordSummary saved = f.output();
    QCOMPARE(saved.markers, 1);
    QCOMPARE(saved.rows, f.rowsMade());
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
    QCOMPARE(f.rowsMade(), 1);
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.output().rows, 1);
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
        QVERIFY(FileBytes(f.config.Output) == untouched);
    }
}

void TestRecorder::aFileThatIsNotTheRecordersIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes"); // of the file, or of the file a link names
    QTest::addColumn<QString>("said");     // in the message, after the file's name

    const QByteArray record = ">02/03/2026 09:00:00\r\n1;00:00:00; 20.01; 20.00; 100.00\r\n";
    QTest::newRow("a text file") << "file" << QByteArray("Notes of Monday, 2 March\nBath 3 drifts; check it.\n")
                                 << "is not a Quintara record; choose another file";
    QTest::newRow("another program's CSV")
        << "file" << QByteArray("time,t_int,t_ext\r\n2026-03-02 09:00:00,25.01,24.87\r\n")
        << "is not a Quintara record; choose another file";
    static const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10";
    QTest::newRow("a binary") << "file" << QByteArray(png, sizeof png - 1)
                              << "is not a Quintara record; choose another file";
    QTest::newRow("a previous-version record")
        << "file" << QByteArray("09:00:00; 20.01; 20.00; 100.00\r\n09:00:02; 20.03; 20.00; 100.00\r\n")
        << "is not a Quintara record; choose another file";
    QTest::newRow("a marker whose time does not read")
        << "file" << QByteArray(">Monday\r\n1;00:00:00; 20.01; 20.00; 100.00\r\n")
        << "is not a Quintara record; choose another file";
    // The window would read no row of it.
    QTest::newRow("empty lines above a record")
        << "file" << QByteArray("\r\n>02/03/2026 09:00:00\r\n1;00:00:00; 20.01; 20.00; 100.00\r\n")
        << "is not a Quintara record; choose another file";
    QTest::newRow("a record in UTF-16") << "file" << QByteArray("\xFF\xFE>\0" "0\0" "2\0", 8)
                                        << "is not a Quintara record; choose another file";
    QTest::newRow("a symbolic link to a record") << "link" << record << "is a symbolic link; choose another file";
    QTest::newRow("a symbolic link to nothing") << "dangling link" << QByteArray()
                                                << "is a symbolic link; choose another file";
    QTest::newRow("another user's record") << "other user" << record
                                           << "belongs to another user; choose another file";
    QTest::newRow("a FIFO") << "fifo" << QByteArray()
                            << "is not a regular file (a device, a FIFO or a socket); choose another file";
    QTest::newRow("a device") << "device" << QByteArray()
                              << "is not a regular file (a device, a FIFO or a socket); choose another file";
    QTest::newRow("a folder") << "folder" << QByteArray() << "is a folder; choose a file";
}

void TestRecorder::aFileThatIsNotTheRecordersIsLeftAsItWas()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    RecorderFixture f;
    const QString& output = f.config.Output;
    // The file whose bytes must stay: the output, or what a link there names.
    QString kept = output;
    const QByteArray name = QFile::encodeName(output);
    if (kind == QLatin1String("file") || kind == QLatin1String("other user")) {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (kind == QLatin1String("other user")) {
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
        }
    } else if (kind == QLatin1String("link") || kind == QLatin1String("dangling link")) {
        // As root, the link's target is root's own file: only the link is foreign.
        kept = f.dir.filePath(QStringLiteral("target.csv"));
        if (kind == QLatin1String("link")) {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QVERIFY(QFile::link(kept, output));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    } else if (kind == QLatin1String("device")) {
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        // The null device's numbers.
        QVERIFY(::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0);
    } else {
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("run.csv")));
    }
    const qint64 timeBefore = ModificationTime(kept);
    const qint64 linkTimeBefore = ModificationTime(output);

    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::optional<int>(RecorderExit::CannotWriteOutput));
    QCOMPARE(f.messages, QStringList{QDir::toNativeSeparators(output) + u' ' + said});
    QTRY_COMPARE(f.link().Baths().size(), size_t(1));
    QVERIFY(f.idle());
    QVERIFY(!f.link().Selected());
    f.recorder.reset();

    // Byte for byte as it was, with the same modification time; a link is
    // still a link, and nothing was made where a dangling one points.
    if (!bytes.isEmpty())
        QVERIFY(FileBytes(kept) == bytes);
    QCOMPARE(ModificationTime(kept), timeBefore);
    QCOMPARE(ModificationTime(output), linkTimeBefore);
    if (kind.contains(QLatin1String("link"))) {
        QVERIFY(QFileInfo(output).isSymLink());
        QCOMPARE(QFileInfo::exists(kept), kind == QLatin1String("link"));
    }
    const QStringList left = QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& entry : left)
        QVERIFY2(entry == QLatin1String("run.csv") || entry == QLatin1String("target.csv"), qPrintable(entry));
}

void TestRecorder::anEmptyFileStartsARecord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no bytes") << QByteArray();
    QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF");
}

void TestRecorder::anEmptyFileStartsARecord()
{
    QFETCH(QByteArray, bytes);
    RecorderFixture f;
    {
        QFile file(f.config.Output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(2));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    QVERIFY(FileBytes(f.config.Output).startsWith(bytes + f.startMarker(kStart).toUtf8() + "\r\n"));
    const RecordSummary saved = f.output();
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.markers, 1);
    QCOMPARE(saved.rows, 3);
    QVERIFY(saved.timesRise());
    QCOMPARE(f.messages, QStringList());
}

void TestRecorder::aRecordAtTheOutputIsContinued()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    f.recorder->Finish(RecorderExit::Ok);
    const RecordSummary first = f.output();
    const QByteArray firstBytes = FileBytes(f.config.Output);
    QCOMPARE(first.markers, 1);
    f.recorder.reset();

    // Started again an hour later with the same output.
    const QDateTime later = testNow.addSecs(3600);
    SetTestNow(later);
    f.finishes.clear();
    QCOMPARE(f.start(), std::nullopt);
    // Only the file's head and tail are read: this run counts its own rows.
    QCOMPARE(f.recorder->Status().Rows, qsizetype(0));
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});

    // The record before is never rewritten: the file begins with its bytes.
    QVERIFY(FileBytes(f.config.Output).startsWith(firstBytes));
    const RecordSummary both = f.output();
    QCOMPARE(both.error, QString());
    QCOMPARE(both.lines.mid(0, first.lines.size()), first.lines);
    QCOMPARE(both.markers, 2);
    QCOMPARE(both.lines.value(first.lines.size()), f.startMarker(later));
    QCOMPARE(both.rows, first.rows + f.rowsMade());
    QVERIFY(f.rowsMade() >= 4);
    QVERIFY2(both.timesRise(), qPrintable(both.lines.join(u'\n')));
    // The clock goes on from the last row: the hour away is not on it.
    QCOMPARE(both.series[0].x.value(first.rows), first.series[0].x.last());
    QCOMPARE(f.messages, QStringList());
}

void TestRecorder::aRecordIsContinuedInItsOwnNumbersAndDays_data()
{
    // Event lines above the first row and below the last, more than the
    // first look at the head and the tail takes in.
    QTest::addColumn<int>("eventsAbove");
    QTest::addColumn<int>("eventsBelow");
    QTest::newRow("a few lines") << 1 << 0;
    QTest::newRow("long runs of event lines") << 300 << 300;
}

void TestRecorder::aRecordIsContinuedInItsOwnNumbersAndDays()
{
    QFETCH(int, eventsAbove);
    QFETCH(int, eventsBelow);
    // Written with a decimal comma, begun in January and at day 40 now; a row
    // of only T(int) last. The rows that follow take the file's comma, count
    // the days from its January and go on from its last time.
    RecorderFixture f;
    QStringList before{QStringLiteral(">05/01/2026 10:00:00")};
    for (int i = 0; i < eventsAbove; ++i)
        before << QStringLiteral("!05/01/2026 10:00:01 note %1").arg(i);
    before << QStringLiteral("5;10:00:02; 20,50; 20,00; 80,00") << QStringLiteral("40;12:00:00; 21,00");
    for (int i = 0; i < eventsBelow; ++i)
        before << QStringLiteral("!09/02/2026 12:00:01 note %1").arg(i);
    WriteLines(f.config.Output, before);
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(2));
    f.recorder->Finish(RecorderExit::Ok);

    const QStringList lines =
        QString::fromUtf8(FileBytes(f.config.Output)).split(QStringLiteral("\r\n")).mid(before.size());
    QCOMPARE(lines.value(0), f.startMarker(kStart));
    QCOMPARE(lines.value(1), QStringLiteral("!02/03/2026 09:00:00 ") + kBathLine);
    const QRegularExpression commaRow(QStringLiteral("^40;12:00:0[0-9]; \\d+,\\d\\d; \\d+,\\d\\d; \\d+,\\d\\d$"));
    for (int i = 2; i < 5; ++i)
        QVERIFY2(commaRow.match(lines.value(i)).hasMatch(), qPrintable(lines.value(i)));
    QCOMPARE(lines.value(2).left(12), QStringLiteral("40;12:00:00;"));
    QCOMPARE(lines.value(3).left(12), QStringLiteral("40;12:00:02;"));
    const RecordSummary saved = f.output();
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.rows, 5);
    QVERIFY(saved.timesRise());
    QVERIFY2(saved.valuesOutOfRange().isEmpty(), qPrintable(saved.valuesOutOfRange()));
}

void TestRecorder::aRecordIsContinuedInTheLanguageOfItsEventLines_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("russian");

    const QString marker = QStringLiteral(">05/01/2026 10:00:00");
    const QString row = QStringLiteral("5;10:00:02; 20.50; 20.00; 80.00");
    QTest::newRow("Russian") << QStringList{marker, "!05/01/2026 10:00:00 Термостат VB-0001 подключён напрямую", row}
                             << true;
    QTest::newRow("English") << QStringList{marker, "!05/01/2026 10:00:00 " + kBathLine, row} << false;
    // No event line yet: the language active now (English here).
    QTest::newRow("no event line") << QStringList{marker, row} << false;
}

void TestRecorder::aRecordIsContinuedInTheLanguageOfItsEventLines()
{
    QFETCH(QStringList, before);
    QFETCH(bool, russian);
    RecorderFixture f;
    WriteLines(f.config.Output, before);
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(1));
    QCOMPARE(f.recorder->output().EventLanguage(), russian ? TTextLanguage::Russian : TTextLanguage::English);
    f.recorder->Finish(RecorderExit::Ok);
    // The lines written go on from those there; the file's readers tell it too.
    const TRecordFileContent content = ReadRecordFile(f.config.Output, MakeDisplayFormat());
    QCOMPARE(content.eventLanguage.value_or(TTextLanguage::English),
             russian ? TTextLanguage::Russian : TTextLanguage::English);
}

void TestRecorder::aSetpointTheBathTakesIsRecorded()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(1));
    // The recorder writes none itself; whoever does, the record says so.
    const QDateTime taken = testNow;
    f.link().WriteSetpoint(QStringLiteral("30,5"));
    QVERIFY(f.idle());
    f.link().WriteSetpoint(QStringLiteral("500"));
    QVERIFY(f.idle());
    QVERIFY(f.poll(1));
    f.recorder->Finish(RecorderExit::Ok);
    const RecordSummary saved = f.output();
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.lines.filter(QStringLiteral("Setpoint")), QStringList{f.eventLine(taken, "Setpoint 30.50 °C")});
    QVERIFY2(EveryLineWhole(saved), qPrintable(saved.lines.join(u'\n')));
}

void TestRecorder::aTornLastLineIsEndedBeforeTheNewMarker_data()
{
    QTest::addColumn<QByteArray>("tail");      // after two whole rows
    QTest::addColumn<QByteArray>("ended");     // what the file then holds
    QTest::addColumn<int>("rowsRead");         // of the earlier lines
    // A row cut short may be cut in a value ("2" of "20.15"): its ">" keeps
    // it from being read as a row, and the clock goes on from the row above.
    QTest::newRow("cut in a value") << QByteArray("1;00:00:04; 2") << QByteArray("1;00:00:04; 2>\r\n") << 2;
    QTest::newRow("cut in its time") << QByteArray("1;00:00:0") << QByteArray("1;00:00:0>\r\n") << 2;
    QTest::newRow("cut between CR and LF") << QByteArray("1;00:00:04; 20.10; 20.00; 99.00\r")
                                           << QByteArray("1;00:00:04; 20.10; 20.00; 99.00\r\n") << 3;
    // A power cut can leave the file longer than what reached it, zeros in the rest.
    QTest::newRow("zeros of a power cut") << QByteArray(12, '\0') << QByteArray(12, '\0') + ">\r\n" << 2;
}

void TestRecorder::aTornLastLineIsEndedBeforeTheNewMarker()
{
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, ended);
    QFETCH(int, rowsRead);
    RecorderFixture f;
    const QByteArray before = ">02/03/2026 08:00:00\r\n1;00:00:00; 20.00; 20.00; 99.00\r\n1;00:00:02; 20.05; 20.00; 99.00\r\n";
    {
        QFile file(f.config.Output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before + tail);
    }
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(1));
    f.recorder->Finish(RecorderExit::Ok);

    // No row glued to the torn one: the marker on a line of its own.
    const QByteArray bytes = FileBytes(f.config.Output);
    QVERIFY2(bytes.startsWith(before + ended + f.startMarker(kStart).toUtf8() + "\r\n"), bytes.constData());
    const RecordSummary saved = f.output();
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.markers, 2);
    QCOMPARE(saved.rows, rowsRead + 2);
    QVERIFY(saved.lines.contains(f.startMarker(kStart)));
    QVERIFY(saved.endsWithARow());
    // No value of the torn row, and the new rows go on from the last whole one.
    for (const double value : saved.series[0].y)
        QVERIFY2(value >= 19.5, qPrintable(QString::number(value)));
    QCOMPARE(saved.series[0].x.value(rowsRead), saved.series[0].x.value(rowsRead - 1));
}

void TestRecorder::aReplacedOrMovedOutputGoesOnInANewFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("beside"); // a new name beside the output, or the output's own
    QTest::newRow("a window saved over it") << "replaced" << true;
    QTest::newRow("moved away") << "moved" << false;
    QTest::newRow("deleted") << "deleted" << false;
}

void TestRecorder::aReplacedOrMovedOutputGoesOnInANewFile()
{
    QFETCH(QString, how);
    QFETCH(bool, beside);
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(2));
    const QByteArray written = FileBytes(f.config.Output);
    const QString moved = f.dir.filePath(QStringLiteral("moved.csv"));
    const QByteArray other = ">02/03/2026 08:00:00\r\n1;00:00:00; 1.00; 1.00; 1.00\r\n";
    if (how == QLatin1String("replaced")) {
        // A save writes a new file and renames it over the old one.
        const QString saved = f.dir.filePath(QStringLiteral("run.csv.saving"));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(other);
        file.close();
        QVERIFY(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(f.config.Output).constData()) == 0);
    } else if (how == QLatin1String("moved")) {
        QVERIFY(QFile::rename(f.config.Output, moved));
    } else {
        QVERIFY(QFile::remove(f.config.Output));
    }
    SetTestNow(testNow.addSecs(60));
    // The new record starts at the first row that goes into it.
    const QDateTime firstRow = testNow.addMSecs(f.link().PollTime());
    QVERIFY(f.poll(2));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});

    QString next = f.config.Output;
    if (beside) {
        const QStringList found = QDir(f.dir.path()).entryList({QStringLiteral("run.continued-*.csv")});
        QCOMPARE(found.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^run\\.continued-\\d{8}-\\d{6}\\.csv$")).match(found.first()).hasMatch(),
                 qPrintable(found.first()));
        next = f.dir.filePath(found.first());
        // What was saved over the old one is left as it was.
        QVERIFY(FileBytes(f.config.Output) == other);
    }
    QCOMPARE(f.messages, QStringList{QStringLiteral("The record file %1 was replaced or moved: recording goes on in %2")
                                         .arg(QDir::toNativeSeparators(f.config.Output), QDir::toNativeSeparators(next))});
    if (how == QLatin1String("moved"))
        QVERIFY(FileBytes(moved) == written);
    // A record of its own: a start marker at its first row, the bath it is
    // of, the rows after.
    const RecordSummary continued = ReadRecord(next);
    QCOMPARE(continued.error, QString());
    QCOMPARE(continued.lines.first(), f.startMarker(firstRow));
    QCOMPARE(continued.lines.value(1), f.eventLine(firstRow, kBathLine));
    QCOMPARE(continued.markers, 1);
    QCOMPARE(continued.rows, 2);
    QCOMPARE(continued.lines.value(2).left(11), QStringLiteral("1;00:00:00;"));
    QVERIFY(EveryLineWhole(continued));
}

void TestRecorder::rowsThatCannotGoAnywhereAreCountedLostWithExit5()
{
    RecorderFixture f(QStringLiteral("sub/run.csv"));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("sub")));
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(2));
    const int before = f.rowsMade();

    // The output's folder goes and a file takes its name: the file held is
    // gone, and no new one can be made there.
    QVERIFY(QDir(f.dir.filePath(QStringLiteral("sub"))).removeRecursively());
    {
        QFile file(f.dir.filePath(QStringLiteral("sub")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(f.poll(1));
    QCOMPARE(f.messages.size(), 3);
    QVERIFY2(f.messages.first().startsWith(
                 QStringLiteral("The record file %1 was replaced or moved, and no new one can be made beside it: ")
                     .arg(QDir::toNativeSeparators(f.config.Output))),
             qPrintable(f.messages.first()));
    QVERIFY2(f.messages.value(1).endsWith(QLatin1String(": 1 rows waiting")), qPrintable(f.messages.value(1)));
    // Someone must see to it: an alarm, raised once.
    QCOMPARE(f.messages.value(2), AlarmSaid("raised", QStringLiteral("The record is not written: Not a directory")));
    // Told once while it goes on failing.
    QVERIFY(f.poll(2));
    QVERIFY(!f.recorder->Sync());
    QCOMPARE(f.messages.size(), 3);
    QCOMPARE(f.recorder->Status().RowsWaiting, qsizetype(3));

    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::RowsLost});
    QCOMPARE(f.messages.size(), 4);
    QCOMPARE(f.messages.last(), QStringLiteral("3 rows are lost: they could not be written to %1")
                                    .arg(QDir::toNativeSeparators(f.config.Output)));
    QCOMPARE(f.rowsMade(), before + 3);
}

void TestRecorder::aFullDiskKeepsTheRowsWaitingUntilThereIsRoom_data()
{
    QTest::addColumn<bool>("fullAtStart");
    QTest::newRow("full at start") << true;
    QTest::newRow("fills while it records") << false;
}

void TestRecorder::aFullDiskKeepsTheRowsWaitingUntilThereIsRoom()
{
    QFETCH(bool, fullAtStart);
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    RecorderFixture f;
    f.config.Output = disk.filePath(QStringLiteral("run.csv"));
    f.addBath(QStringLiteral("VB-0001"));
    // A record whose page has room for a few rows more.
    if (!fullAtStart)
        WritePaddedRecord(f.config.Output, TSmallTmpfs::kPageBytes - 200);
    if (fullAtStart)
        QVERIFY(disk.fill());
    QCOMPARE(f.start(), std::nullopt);
    // The engine measures the record's disk at its first look, which its
    // timer would make at any moment: made here, so the alarm of a small disk
    // comes first. The full disk is that alarm still, in other words.
    const QString lowSpaceText = LowSpaceText(disk.freeBytes());
    // No bath is found yet: the line names none.
    const QStringList lowSpace{"Alarm: raised: " + lowSpaceText};
    f.recorder->alarms().Evaluate();
    QCOMPARE(f.messages, lowSpace);
    QVERIFY(f.selected());
    if (!fullAtStart) {
        QVERIFY(f.poll(3));
        QCOMPARE(f.messages, lowSpace);
        QVERIFY(disk.fill());
    }
    // Rows go on into the file's last page while it has room, then wait; a
    // row the disk took part of goes on where it stopped.
    int cycles = 0;
    while (f.recorder->Status().RowsWaiting < 5 && cycles++ < 200)
        QVERIFY(f.poll(1));
    QCOMPARE(f.messages, lowSpace + QStringList{QStringLiteral("No space left on device: 1 rows waiting")});
    QCOMPARE(f.recorder->Status().RowsWaiting, qsizetype(5));

    // Space again: the rows that waited go, in order, at the next cycle.
    disk.release();
    QVERIFY(f.poll(1));
    QCOMPARE(f.recorder->Status().RowsWaiting, qsizetype(0));
    QCOMPARE(f.messages.size(), 3);
    QVERIFY2(QRegularExpression(QStringLiteral("^The \\d+ rows that waited are written$")).match(f.messages.last()).hasMatch(),
             qPrintable(f.messages.last()));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    QCOMPARE(f.messages.size(), 3);

    // Every row, whole and in order: nothing lost within the queue.
    const RecordSummary saved = ReadRecord(f.config.Output);
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.markers, fullAtStart ? 1 : 2);
    QCOMPARE(saved.rows, f.rowsMade());
    QVERIFY2(EveryLineWhole(saved), qPrintable(saved.lines.join(u'\n')));
    QVERIFY(saved.timesRise());
    // The alarm's line waited with the rows, and went with them.
    QCOMPARE(AlarmEventTexts(saved), QStringList{"Alarm: raised: " + lowSpaceText});
}

void TestRecorder::aFullQueueDropsTheOldestRowsAndEndsWithExit5()
{
    TSmallTmpfs disk;
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    RecorderFixture f;
    f.config.Output = disk.filePath(QStringLiteral("run.csv"));
    f.config.MaxWaitingRows = 3;
    WritePaddedRecord(f.config.Output, TSmallTmpfs::kPageBytes - 100);
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    // The small disk's alarm first, as in aFullDiskKeepsTheRowsWaitingUntilThereIsRoom.
    const QString lowSpace = "Alarm: raised: " + LowSpaceText(disk.freeBytes());
    f.recorder->alarms().Evaluate();
    QVERIFY(f.selected());
    QVERIFY(disk.fill());
    int cycles = 0;
    while (f.recorder->Status().RowsWaiting == 0 && cycles++ < 200)
        QVERIFY(f.poll(1));
    // Three wait; every row beyond them pushes the oldest out (not the one
    // the disk took part of).
    QVERIFY(f.poll(6));
    QCOMPARE(f.recorder->Status().RowsWaiting, qsizetype(3));
    QCOMPARE(f.recorder->output().RowsDropped(), qint64(4));
    QCOMPARE(f.messages, (QStringList{lowSpace, QStringLiteral("No space left on device: 1 rows waiting"),
                                      QStringLiteral("No room for more rows waiting: the oldest are dropped")}));

    // It ends while the disk is still full: what waits is lost too.
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::RowsLost});
    const qint64 lost = f.rowsMade() - f.recorder->output().RowsWritten();
    QCOMPARE(lost, qint64(7));
    QCOMPARE(f.recorder->Status().RowsLost, lost);
    QCOMPARE(f.messages.size(), 4);
    QCOMPARE(f.messages.last(), QStringLiteral("7 rows are lost: they could not be written to %1")
                                    .arg(QDir::toNativeSeparators(f.config.Output)));
}

void TestRecorder::anIoErrorOnWriteKeepsTheRowsWaiting()
{
    const QString notWritten = QStringLiteral("The record is not written: Input/output error");
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(1));
    {
        // The next two writes of the record fail as a failing disk fails them.
        TFileFaults faults;
        faults.fail(TFileStep::Write, EIO, 1, QStringLiteral("run.csv"), 2);
        QVERIFY(f.poll(2));
        // The alarm's line is not a write of its own: it waits with the rows.
        QCOMPARE(f.messages, (QStringList{QStringLiteral("Input/output error: 1 rows waiting"),
                                          AlarmSaid("raised", notWritten)}));
        QCOMPARE(f.recorder->Status().RowsWaiting, qsizetype(2));
        QVERIFY(f.poll(1));
    }
    QCOMPARE(f.messages, (QStringList{QStringLiteral("Input/output error: 1 rows waiting"),
                                      AlarmSaid("raised", notWritten), QStringLiteral("The 3 rows that waited are written"),
                                      AlarmSaid("cleared", notWritten)}));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    const RecordSummary saved = f.output();
    QCOMPARE(saved.rows, f.rowsMade());
    QVERIFY(EveryLineWhole(saved));
    QVERIFY(saved.timesRise());
    QCOMPARE(AlarmEventTexts(saved), (QStringList{"Alarm: raised: " + notWritten, "Alarm: cleared: " + notWritten}));
}

void TestRecorder::aFailedSyncCountsItsRowsLost()
{
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(2));
    QVERIFY(f.recorder->Sync());
    QVERIFY(f.poll(2));
    {
        // The disk could not take what was written since the last sync.
        TFileFaults faults;
        faults.fail(TFileStep::Sync, EIO, 1, QStringLiteral("run.csv"));
        QVERIFY(!f.recorder->Sync());
    }
    const QString failed = QStringLiteral("The record file %1 cannot be forced to disk: Input/output error. "
                                          "The rows written since it last was may be lost")
                               .arg(QDir::toNativeSeparators(f.config.Output));
    const QString notWritten = QStringLiteral("The record is not written: Input/output error");
    QCOMPARE(f.messages, (QStringList{failed, AlarmSaid("raised", notWritten)}));
    QCOMPARE(f.recorder->Status().RowsLost, qint64(2));
    // Later rows sync again, which ends the alarm; the end tells the loss and exits with 5.
    QVERIFY(f.poll(1));
    QVERIFY(f.recorder->Sync());
    QCOMPARE(f.messages, (QStringList{failed, AlarmSaid("raised", notWritten), AlarmSaid("cleared", notWritten)}));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::RowsLost});
    QCOMPARE(f.messages.size(), 4);
    QCOMPARE(f.messages.last(), QStringLiteral("2 rows are lost: they could not be written to %1")
                                    .arg(QDir::toNativeSeparators(f.config.Output)));
    QCOMPARE(AlarmEventTexts(f.output()),
             (QStringList{"Alarm: raised: " + notWritten, "Alarm: cleared: " + notWritten}));
}

void TestRecorder::anUnpluggedBathIsWaitedForAndTheRecordGoesOn()
{
    TFileFaults counted;
    RecorderFixture f;
    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    QVERIFY(f.poll(3));
    const QStringList before = f.output().lines;
    const int syncs = counted.calls(TFileStep::Sync);

    const QString unplugged = QStringLiteral("The bath was unplugged or deselected");
    const QDateTime gone = testNow;
    f.platform.unplug(QStringLiteral("VB-0001"));
    QTRY_VERIFY(!f.link().Selected());
    QCOMPARE(f.messages, (QStringList{"Bath VB-0001 was unplugged: waiting for it to come back",
                                      AlarmSaid("raised", unplugged)}));
    QVERIFY(f.recorder->Status().Waiting);
    QVERIFY(!f.recorder->IsFinished());
    // On the disk at once: what was recorded is safe while the bath is away;
    // the alarm's line follows it.
    QCOMPARE(counted.calls(TFileStep::Sync), syncs + 1);
    QCOMPARE(f.output().lines, before + QStringList{AlarmEventLine(gone, "raised", unplugged)});
    // Another bath meanwhile is not this record's.
    f.plugBath(QStringLiteral("VB-0002"));
    QTRY_COMPARE(f.link().Baths().size(), size_t(1));
    QVERIFY(!f.link().Selected());
    QCOMPARE(f.messages.size(), 2);

    // Back ten minutes later: a start marker, then rows again.
    const QDateTime back = testNow.addSecs(600);
    SetTestNow(back);
    f.platform.replug(QStringLiteral("VB-0001"));
    QVERIFY(f.selected());
    QCOMPARE(f.link().Selected()->Serial, QStringLiteral("VB-0001"));
    // Its first reading ends the alarm.
    QCOMPARE(f.messages, (QStringList{"Bath VB-0001 was unplugged: waiting for it to come back",
                                      AlarmSaid("raised", unplugged), "Bath VB-0001 is back: recording goes on",
                                      AlarmSaid("cleared", unplugged)}));
    QVERIFY(!f.recorder->Status().Waiting);
    QVERIFY(f.poll(3));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});

    const RecordSummary saved = f.output();
    QCOMPARE(saved.lines.mid(0, before.size()), before);
    QCOMPARE(saved.lines.value(before.size()), AlarmEventLine(gone, "raised", unplugged));
    // Each stretch says which bath it is of.
    QCOMPARE(before.mid(0, 2), (QStringList{f.startMarker(kStart), f.eventLine(kStart, kBathLine)}));
    QCOMPARE(saved.lines.value(before.size() + 1), f.startMarker(back));
    QCOMPARE(saved.lines.value(before.size() + 2), f.eventLine(back, kBathLine));
    // The clear after the row whose reading ended it, never inside the row.
    QCOMPARE(saved.lines.value(before.size() + 4), AlarmEventLine(back, "cleared", unplugged));
    QVERIFY2(EveryLineWhole(saved), qPrintable(saved.lines.join(u'\n')));
    QCOMPARE(AlarmEventTexts(saved), (QStringList{"Alarm: raised: " + unplugged, "Alarm: cleared: " + unplugged}));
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
    QCOMPARE(f.link().Selected()->Serial, QStringLiteral("VB-LATE"));
    QCOMPARE(f.messages,
             (QStringList{"Waiting for bath VB-LATE to be attached", "Bath VB-LATE is attached: recording"}));
    QVERIFY(f.poll(2));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    const RecordSummary saved = f.output();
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
    QTRY_VERIFY_WITH_TIMEOUT(f.link().Selected().has_value(), 15000);
    QCOMPARE(f.link().Selected()->Serial, QStringLiteral("VB-BUSY"));
    QCOMPARE(f.messages, (QStringList{"Waiting for bath VB-BUSY to be attached", inUse,
                                      "Bath VB-BUSY is attached: recording"}));
    QVERIFY(f.selected());
    QVERIFY(f.poll(1));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    QVERIFY(f.output().rows >= 1);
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
        // Nothing recorded, nothing left: the file made at start is gone again.
        QVERIFY(!QFileInfo::exists(f.config.Output));
        QVERIFY(!QFileInfo::exists(f.journalPath(held.isEmpty() ? QStringLiteral("VB-H") : held)));
    } else {
        QVERIFY(f.selected());
        QCOMPARE(f.link().Selected()->Serial, recorded);
        QVERIFY(f.poll(1));
        QVERIFY(f.output().rows >= 1);
        f.recorder->Finish(RecorderExit::Ok);
        QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
        QCOMPARE(f.messages, QStringList());
        QVERIFY(f.output().rows >= 2);
    }
    if (!held.isEmpty()) {
        // The other program's lock is left as it was.
        QCOMPARE(LockHolder(BathLockFile(DefaultBathLockFolder(), held)), std::optional(other.pid()));
        QVERIFY(other.end());
    }
}

void TestRecorder::aLeftJournalIsSavedBesideTheOutputOnce_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("recovered"); // a pattern of the saved file's name; \1 its time

    QTest::newRow("run.csv") << "run.csv" << "run\\.recovered-(\\d{8}-\\d{6})\\.csv";
    QTest::newRow("capital CSV") << "Run.CSV" << "Run\\.recovered-(\\d{8}-\\d{6})\\.csv";
    QTest::newRow("another suffix") << "run.dat" << "run\\.dat\\.recovered-(\\d{8}-\\d{6})\\.csv";
    QTest::newRow("no suffix") << "run" << "run\\.recovered-(\\d{8}-\\d{6})\\.csv";
}

void TestRecorder::aLeftJournalIsSavedBesideTheOutputOnce()
{
    QFETCH(QString, output);
    QFETCH(QString, recovered);
    RecorderFixture f(output);
    const QString journal = f.journalPath(QStringLiteral("VB-J"));
    {
        // Written and left as a window that was killed leaves it.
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

    // A fresh record at the output; the journal is gone and none is kept.
    QVERIFY(f.poll(2));
    QVERIFY(!QFile::exists(journal));
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(f.finishes, QList<int>{RecorderExit::Ok});
    const RecordSummary fresh = f.output();
    QCOMPARE(fresh.markers, 1);
    QCOMPARE(fresh.lines.first(), f.startMarker(kStart));
    for (const QString& line : kLeftLines)
        QVERIFY(!fresh.lines.contains(line));
    QCOMPARE(f.messages.size(), 1);

    // The next start finds nothing to save again.
    f.recorder.reset();
    f.messages.clear();
    QCOMPARE(f.start(), std::nullopt);
    QVERIFY(f.selected());
    f.recorder->Finish(RecorderExit::Ok);
    QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("*.recovered-*")}, QDir::Files), saved);
    QCOMPARE(f.messages, QStringList());
}

void TestRecorder::theServiceManagerHearsReadinessWatchdogAndStatus()
{
    RecorderFixture f;
    NotifySocket manager(f.dir.filePath(QStringLiteral("notify")));
    QVERIFY(manager.bound());
    // A watchdog of 400 ms: a ping every 200 ms.
    const ServiceEnvironment service(f.dir.filePath(QStringLiteral("notify")), 400000);
    TServiceNotifier notifier;
    QVERIFY(notifier.Active());
    QCOMPARE(notifier.WatchdogIntervalMs(), std::optional<int>(200));

    f.addBath(QStringLiteral("VB-0001"));
    QCOMPARE(f.start(), std::nullopt);
    notifier.Follow(*f.recorder);
    QVERIFY(f.selected());
    QTRY_VERIFY(!manager.starting(QStringLiteral("READY=1")).isEmpty());
    QCOMPARE(manager.starting(QStringLiteral("READY=1")).size(), 1);
    QVERIFY2(manager.starting(QStringLiteral("STATUS=")).value(0).startsWith(QLatin1String("STATUS=Recording bath VB-0001: ")),
             qPrintable(manager.starting(QStringLiteral("STATUS=")).join(u'|')));

    // The pings come from the event loop at about half the watchdog's time.
    QTest::qWait(1100);
    const std::vector<qint64> pings = manager.times(QStringLiteral("WATCHDOG=1"));
    // (A busy machine may hold a timer back a little, never bring it early.)
    QVERIFY2(pings.size() >= 3 && pings.size() <= 7, qPrintable(QString::number(pings.size())));
    const double mean = double(pings.back() - pings.front()) / double(pings.size() - 1);
    QVERIFY2(mean >= 180 && mean <= 350, qPrintable(QString::number(mean)));

    // The bath stops answering: said in the status, and the pings go on.
    f.platform.setFaults(QStringLiteral("VB-0001"), VirtualBathFaults{.noReply = true});
    SetTestNow(testNow.addSecs(10));
    f.link().DataTimerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(f.recorder->Status().SilentSince.has_value(), 3000);
    QTRY_VERIFY(!manager.starting(QStringLiteral("STATUS=Bath VB-0001 does not answer since ")).isEmpty());
    // Said by the recorder's timer and raised by the engine's, in either order.
    QCOMPARE(SplitAlarmLines(f.messages).others, QStringList{QStringLiteral("Bath VB-0001 does not answer")});
    QTRY_COMPARE(SplitAlarmLines(f.messages).alarms,
                 QStringList{AlarmSaid("raised", QStringLiteral("No reading of the internal temperature for 10 s"))});
    const size_t before = manager.times(QStringLiteral("WATCHDOG=1")).size();
    QTRY_VERIFY(manager.times(QStringLiteral("WATCHDOG=1")).size() >= before + 2);
    QVERIFY(!f.recorder->IsFinished());

    f.recorder->Finish(RecorderExit::Ok);
    QTRY_VERIFY(!manager.starting(QStringLiteral("STOPPING=1")).isEmpty());
}

void TestRecorder::withoutANotifySocketNothingIsSent()
{
    qunsetenv("NOTIFY_SOCKET");
    qputenv("WATCHDOG_USEC", "400000");
    TServiceNotifier notifier;
    qunsetenv("WATCHDOG_USEC");
    QVERIFY(!notifier.Active());
    QCOMPARE(notifier.WatchdogIntervalMs(), std::nullopt);
    QVERIFY(notifier.findChildren<QTimer*>().isEmpty());
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
