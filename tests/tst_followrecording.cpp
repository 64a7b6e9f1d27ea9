// The window follows a recording: a record file that a recorder holds is
// offered for following when it is opened, and the rows the recorder appends
// then reach the table and the plot as they are written, until the user stops
// following, clears or opens another file. The window never writes into the
// file it follows, and records nothing of its own meanwhile.

#include "app/MainForm.h"
#include "app/RecordFiles.h"
#include "core/Clock.h"
#include "core/Formats.h"
#include "record/RecordFileWriter.h"
#include "record/RecordFollower.h"
#include "support/BathFixture.h"
#include "support/RecordingHelpers.h"
#include "support/TestFiles.h"
#include "support/WindowParts.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

int Points(const TMainFrm& frm)
{
    return frm.chart()->Series(0)->Count();
}

qsizetype TableCount(const TMainFrm& frm)
{
    return Form::Memo(frm)->lines()->count();
}

// Opens path through the Open button and says yes to following it.
bool OpenAndFollow(WindowFixture& f, const QString& path)
{
    f.dialogs.fileAnswers = {path};
    f.dialogs.yesNoAnswers = {true};
    Form::OpenGraphBtn(f.window())->click();
    return f.window().recordFiles().IsFollowing();
}

// A recorder appending to its file in this process, one poll cycle at a time.
struct Recorder {
    explicit Recorder(const QString& path) : appender(MakeDisplayFormat(QLocale(QLocale::English)))
    {
        appender.OpenNew(path);
        appender.StartRecording(start, QStringLiteral("Bath VB-0001 Kelmora thermostat connected directly"));
    }
    // One cycle's row, on the disk at once.
    void cycle()
    {
        const TDateTime now = start + cycles++ * 2.0 / 86400;
        appender.TakeReading(TSeries::Internal, 25 + cycles / 100.0, now);
        appender.TakeReading(TSeries::External, 24.5, now);
        appender.TakeReading(TSeries::Power, 12.5, now);
        QCOMPARE(appender.Write(), 0);
    }

    const TDateTime start = DateTimeFromQt(QDateTime(QDate(2024, 3, 5), QTime(10, 15, 0)));
    int cycles = 0;
    TRecordAppender appender;
};

} // namespace

class TestFollowRecording : public QObject {
    Q_OBJECT
private slots:
    void rowsArriveWhileTheWindowFollows();
    void theFollowedFileIsNeverSavedOver();
    void aReplacedFileEndsTheFollowingWithANotice();
    void clearingOrOpeningAnotherFileEndsTheFollowing_data();
    void clearingOrOpeningAnotherFileEndsTheFollowing();
    void aFileNobodyHoldsIsOpenedWithoutTheOffer();

private:
    QTemporaryDir dir;
};

void TestFollowRecording::rowsArriveWhileTheWindowFollows()
{
    const QString path = dir.filePath(QStringLiteral("follow.csv"));
    Recorder recorder(path);
    recorder.cycle();
    recorder.cycle();

    BathFixture fx;
    QVERIFY(fx.start());
    TMainFrm& frm = fx.w();
    QVERIFY(Form::RecordBtn(frm)->isEnabled());
    QVERIFY(!Form::StopFollowBtn(frm)->isVisibleTo(&frm));

    fx.window.dialogs.fileAnswers = {path};
    fx.window.dialogs.yesNoAnswers = {true};
    Form::OpenGraphBtn(frm)->click();
    const QStringList questions = fx.window.dialogs.texts(QStringLiteral("question"));
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].endsWith(QLatin1String("Follow this recording?")), qPrintable(questions[0]));
    QVERIFY2(questions[0].contains(path), qPrintable(questions[0]));
    QVERIFY(fx.window.dialogs.texts(QStringLiteral("exception")).isEmpty());
    // The marker, the bath and two rows.
    QCOMPARE(TableCount(frm), 4);
    QCOMPARE(Points(frm), 2);
    QVERIFY(Form::StopFollowBtn(frm)->isVisibleTo(&frm));
    QVERIFY(!Form::RecordBtn(frm)->isEnabled());
    QVERIFY(!Form::RecordBtn(frm)->toolTip().isEmpty());

    // The recorder's rows arrive as it writes them.
    recorder.cycle();
    QTRY_COMPARE(Points(frm), 3);
    QCOMPARE(TableCount(frm), 5);
    recorder.cycle();
    recorder.cycle();
    QTRY_COMPARE(Points(frm), 5);
    QCOMPARE(TableCount(frm), 7);
    QCOMPARE(TableLines(frm).last(), QStringLiteral("1;00:00:08; 25.05; 24.50; 12.50"));

    // A row caught half written waits for its end.
    AppendBytes(path, "1;00:00:10; 25.0");
    frm.recordFiles().follower().ReadAppended();
    QCOMPARE(Points(frm), 5);
    QCOMPARE(TableCount(frm), 7);
    AppendBytes(path, "6; 24.50; 12.50\r\n");
    QTRY_COMPARE(Points(frm), 6);
    QCOMPARE(TableLines(frm).last(), QStringLiteral("1;00:00:10; 25.06; 24.50; 12.50"));
    // The record is the recorder's: nothing of it waits to be saved here.
    QVERIFY(!frm.record().IsModified());

    QTest::mouseClick(Form::StopFollowBtn(frm), Qt::LeftButton);
    QVERIFY(!frm.recordFiles().IsFollowing());
    QVERIFY(!Form::StopFollowBtn(frm)->isVisibleTo(&frm));
    QVERIFY(Form::RecordBtn(frm)->isEnabled());
    QVERIFY(Form::RecordBtn(frm)->toolTip().isEmpty());
    // Rows written after it stay out, however long one waits for them.
    recorder.cycle();
    frm.recordFiles().follower().ReadAppended();
    QTest::qWait(3 * TRecordFollower::kLookIntervalMs);
    QCOMPARE(Points(frm), 6);
    QCOMPARE(TableCount(frm), 8);
    QVERIFY(fx.window.dialogs.unexpectedCalls.isEmpty());
}

void TestFollowRecording::theFollowedFileIsNeverSavedOver()
{
    const QString path = dir.filePath(QStringLiteral("saved-over.csv"));
    Recorder recorder(path);
    recorder.cycle();

    WindowFixture f;
    TMainFrm& frm = f.window();
    QVERIFY(OpenAndFollow(f, path));
    const QByteArray before = ReadBytes(path);

    // Save asks for a file, as Save as does; the followed one is refused.
    f.dialogs.fileAnswers = {path};
    Form::SaveGraphBtn(frm)->click();
    const QStringList refused = f.dialogs.texts(QStringLiteral("exception"));
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused[0].contains(QLatin1String("is the recording being followed")), qPrintable(refused[0]));
    QCOMPARE(ReadBytes(path), before);

    // Another file takes the record as it stands, and the following goes on.
    const QString copy = dir.filePath(QStringLiteral("copy.csv"));
    f.dialogs.fileAnswers = {copy};
    Form::SaveGraphBtn(frm)->click();
    QCOMPARE(ReadBytes(copy), before);
    QVERIFY(frm.recordFiles().IsFollowing());
    recorder.cycle();
    QTRY_COMPARE(Points(frm), 2);
}

void TestFollowRecording::aReplacedFileEndsTheFollowingWithANotice()
{
    const QString path = dir.filePath(QStringLiteral("replaced.csv"));
    Recorder recorder(path);
    recorder.cycle();

    WindowFixture f;
    TMainFrm& frm = f.window();
    QVERIFY(OpenAndFollow(f, path));

    // Moved away: a recorder that finds its output gone goes on in a new file.
    QVERIFY(QFile::rename(path, dir.filePath(QStringLiteral("replaced-moved.csv"))));
    QTRY_VERIFY(!frm.recordFiles().IsFollowing());
    QCOMPARE(Form::StatusBar(frm)->panelText(kPanelNotices),
             QStringLiteral("Following ended: the file was moved or replaced (a recorder may go on in a new file)"));
    QVERIFY(!Form::StopFollowBtn(frm)->isVisibleTo(&frm));
    // A notice, no box.
    QCOMPARE(f.dialogs.shownNow().size(), size_t(2));
    QCOMPARE(Points(frm), 1);
}

void TestFollowRecording::clearingOrOpeningAnotherFileEndsTheFollowing_data()
{
    QTest::addColumn<bool>("clear");
    QTest::newRow("Clear") << true;
    QTest::newRow("another file opened") << false;
}

void TestFollowRecording::clearingOrOpeningAnotherFileEndsTheFollowing()
{
    QFETCH(bool, clear);
    const QString path = dir.filePath(QStringLiteral("ended-%1.csv").arg(clear));
    Recorder recorder(path);
    recorder.cycle();
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    WriteBytes(other, ">05/03/2024 09:00:00\r\n1;00:00:02; 20.00; 20.00; 20.00\r\n1;00:00:04; 20.00; 20.00; 20.00\r\n");

    WindowFixture f;
    TMainFrm& frm = f.window();
    QVERIFY(OpenAndFollow(f, path));

    if (clear) {
        f.dialogs.yesNoAnswers = {true};
        QTest::mouseClick(Form::ClearBtn(frm), Qt::LeftButton);
        QCOMPARE(Points(frm), 0);
    } else {
        f.dialogs.fileAnswers = {other};
        Form::OpenGraphBtn(frm)->click();
        QCOMPARE(Points(frm), 2);
    }
    QVERIFY(!frm.recordFiles().IsFollowing());
    QVERIFY(!Form::StopFollowBtn(frm)->isVisibleTo(&frm));
    recorder.cycle();
    frm.recordFiles().follower().ReadAppended();
    QCOMPARE(Points(frm), clear ? 0 : 2);
    QVERIFY(f.dialogs.unexpectedCalls.isEmpty());
}

void TestFollowRecording::aFileNobodyHoldsIsOpenedWithoutTheOffer()
{
    const QString path = dir.filePath(QStringLiteral("let-go.csv"));
    {
        Recorder recorder(path);
        recorder.cycle();
    }
    WindowFixture f;
    TMainFrm& frm = f.window();
    f.dialogs.fileAnswers = {path};
    Form::OpenGraphBtn(frm)->click();
    QVERIFY(f.dialogs.texts(QStringLiteral("question")).isEmpty());
    QVERIFY(!frm.recordFiles().IsFollowing());
    QCOMPARE(Points(frm), 1);
}

QTEST_MAIN(TestFollowRecording)
#include "tst_followrecording.moc"
