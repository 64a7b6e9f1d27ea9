// What the window shows of the bath's readings: the temperature and the
// setpoint in the locale's format, the readiness colour, the alarm caption in
// either language, and the poll period kept in the settings file. The readings
// come in through the link; what the link makes of the bath's answers is
// tested in tst_polling, and the number formats in tst_numberformats.

#include "app/MainForm.h"
#include "support/BathFixture.h"
#include "support/LinkParts.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QFile>
#include <QTest>
#include <QTimer>

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the test
// of the same name, and cleanup runs after each of them.
class TestReadings : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void shownInTheLocalesFormat_data();
    void shownInTheLocalesFormat();
    void readinessColour_data();
    void readinessColour();
    void alarmCaption_data();
    void alarmCaption();
    void noBathLeavesTheFieldsEmpty();
    void aBathGoneEmptiesTheFields();
    void pollTimeFromTheSettingsFile_data();
    void pollTimeFromTheSettingsFile();
};

void TestReadings::cleanup()
{
    // shownInTheLocalesFormat sets the default locale per row. Resetting it here means no later
    // row or test inherits a comma locale.
    QLocale::setDefault(QLocale::c());
}

void TestReadings::shownInTheLocalesFormat_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("temperature"); // stTemp
    QTest::addColumn<QString>("setpoint");    // edSet

    // The kind column holds int, so the request constants are stored as int and turned back with
    // RequestKind when dispatched.
    const int internal = kReadInternal;
    const int setpoint = kReadSetpoint;
    QTest::newRow("temperature, point locale") << "en_US" << internal << "24.5" << "24.50" << "";
    QTest::newRow("temperature, comma locale") << "de_DE" << internal << "24.5" << "24,50" << "";
    QTest::newRow("temperature, negative") << "ru_RU" << internal << "-10" << "-10,00" << "";
    // A non-number answer is shown as NAN rather than left empty, and the test also requires that
    // no dialog appears.
    QTest::newRow("temperature no number") << "en_US" << internal << "abc" << "NAN" << "";
    // External temperature and power answers fill neither field, so both expected texts stay
    // empty.
    QTest::newRow("the external temperature is not shown") << "en_US" << int(kReadExternal) << "20.01" << ""
                                                           << "";
    QTest::newRow("the power is not shown") << "en_US" << int(kReadPower) << "40.0" << "" << "";
    QTest::newRow("setpoint, point locale") << "en_US" << setpoint << "21.5" << "" << "21.50";
    QTest::newRow("setpoint, comma locale") << "de_DE" << setpoint << "21.5" << "" << "21,50";
    // The bath's answer is read with a point whatever the locale. "21,5" gives NAN under de_DE,
    // while "21.5" gives "21,50", so only the shown text follows the locale.
    QTest::newRow("comma from the bath is no number") << "de_DE" << setpoint << "21,5" << "" << "NAN";
    QTest::newRow("setpoint, negative") << "ru_RU" << setpoint << "-10" << "" << "-10,00";
}

void TestReadings::shownInTheLocalesFormat()
{
    QFETCH(QString, locale);
    QFETCH(int, kind);
    QFETCH(QString, answer);
    QFETCH(QString, temperature);
    QFETCH(QString, setpoint);
    QLocale::setDefault(QLocale(locale)); // before the window and its link take their formats
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    // Only one answer goes in, so the field it does not concern keeps its empty start, which the
    // rows' empty expectations rely on.
    DispatchLine(frm.link(), RequestKind(kind), QStringLiteral(":00000000 0 ") + answer);
    QCOMPARE(Form::stTemp(frm)->text(), temperature);
    QCOMPARE(Form::edSet(frm)->text(), setpoint);
    QVERIFY(fixture.dialogs.shownNow().empty());
}

void TestReadings::readinessColour_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QColor>("expected");

    const QColor red(255, 0, 0);
    const QColor green(0, 128, 0);
    const QColor black(0, 0, 0);
    QTest::newRow("0 not ready") << QStringList{"0 0"} << red;
    QTest::newRow("1 ready") << QStringList{"0 1"} << green;
    QTest::newRow("2 unknown to the bath") << QStringList{"0 2"} << black;
    QTest::newRow("another number") << QStringList{"0 7"} << black;
    // "x" is not an integer, so it is taken as 0 (not ready) and shows red.
    QTest::newRow("not an integer counts as 0") << QStringList{"0 x"} << red;
    // A bare "3" after a ready answer turns the colour black, overriding the earlier green.
    QTest::newRow("status 3: the bath has no readiness") << QStringList{"0 1", "3"} << black;
    // Only the last answer counts: the sequence ends on 1, so the colour is green.
    QTest::newRow("changes follow") << QStringList{"0 1", "0 0", "0 2", "0 1"} << green;
}

void TestReadings::readinessColour()
{
    QFETCH(QStringList, answers);
    QFETCH(QColor, expected);
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    // All answers go to one window in order, so each row checks the colour the last one left.
    for (const QString& answer : answers)
        DispatchLine(frm.link(), kReadReadiness, QStringLiteral(":00000000 ") + answer);
    // The readiness colour is the Text colour of the temperature field's palette.
    QCOMPARE(Form::stTemp(frm)->palette().color(QPalette::Text), expected);
    QVERIFY(fixture.dialogs.shownNow().empty());
}

void TestReadings::alarmCaption_data()
{
    QTest::addColumn<QString>("field"); // as the bath writes it
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");

    const QString none = "no alarm";
    const QString noneRu = QString::fromUtf8("норма");
    QTest::newRow("all zeros") << "000000" << none << noneRu;
    // The field may come quoted; a quoted empty field means no alarm.
    QTest::newRow("empty") << "\"\"" << none << noneRu;
    QTest::newRow("last one") << "000001" << "overheat" << QString::fromUtf8("перегрев");
    // With several characters set, the rightmost wins: "000011" shows overheat, not low level.
    QTest::newRow("last two: the last wins") << "000011" << "overheat" << QString::fromUtf8("перегрев");
    QTest::newRow("second last") << "000010" << "low level" << QString::fromUtf8("уровень");
    QTest::newRow("third last") << "000100" << "pump" << QString::fromUtf8("насос");
    QTest::newRow("fourth last") << "001000" << "heater" << QString::fromUtf8("ТЭНы");
    QTest::newRow("fifth last") << "010000" << "ADC" << QString::fromUtf8("АЦП");
    QTest::newRow("sixth last") << "100000" << "sensor" << QString::fromUtf8("датчик");
    // Only the last six characters are examined, so a '1' in the seventh from the end gives no
    // alarm.
    QTest::newRow("seven characters, only the first set") << "1000000" << none << noneRu;
    // A shorter field is still read from its end: in "10", the second last is set, giving low
    // level.
    QTest::newRow("shorter field") << "10" << "low level" << QString::fromUtf8("уровень");
    // Only '1' counts as set; '2', 'x' and spaces leave no alarm.
    QTest::newRow("other characters are no alarm") << "\"2x2 2 \"" << none << noneRu;
}

void TestReadings::alarmCaption()
{
    QFETCH(QString, field);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    // The caption is switched twice with no new answer, so the window must rebuild it from the
    // alarm it holds.
    DispatchLine(frm.link(), kReadAlarm, QStringLiteral(":00000000 0 ") + field);
    QCOMPARE(Form::stAlarm(frm)->text(), english);
    // The caption shown follows the language, both ways.
    frm.SwitchLanguage();
    QCOMPARE(Form::stAlarm(frm)->text(), russian);
    frm.SwitchLanguage();
    QCOMPARE(Form::stAlarm(frm)->text(), english);
    QVERIFY(fixture.dialogs.shownNow().empty());
}

// Before any answer comes, all three fields start empty.
void TestReadings::noBathLeavesTheFieldsEmpty()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    QCOMPARE(Form::stTemp(frm)->text(), QString());
    QCOMPARE(Form::edSet(frm)->text(), QString());
    QCOMPARE(Form::stAlarm(frm)->text(), QString());
}

void TestReadings::aBathGoneEmptiesTheFields()
{
    BathFixture fx;
    QVERIFY(fx.start());
    TMainFrm& frm = fx.w();
    // Answers each pending request with the bath's answer to its command until none remain. It
    // returns false when BathAnswer has nothing for a command, so the QVERIFY around it fails.
    const auto answerAll = [&] {
        while (!frm.link().PendingRequests().empty()) {
            const QByteArray answer = BathAnswer(frm.link().PendingRequests().front().command);
            if (answer.isEmpty())
                return false;
            fx.answerDirect(answer);
        }
        return true;
    };
    // The selection's reads and then one poll cycle, answered by the bath.
    QVERIFY(answerAll());
    // The data timer is started and its handler called directly, so one poll cycle runs now
    // instead of after the poll period.
    LinkTimer(frm.link(), "DataTimer")->start();
    frm.link().DataTimerTimer();
    QVERIFY(answerAll());
    // These filled values and the green colour are what the unplug below must clear.
    QCOMPARE(Form::stTemp(frm)->text(), QString("24.50"));
    QCOMPARE(Form::edSet(frm)->text(), QString("25.00"));
    QCOMPARE(Form::stAlarm(frm)->text(), QString("no alarm"));
    QCOMPARE(Form::stTemp(frm)->palette().color(QPalette::Text), QColor(0, 128, 0));

    fx.fake.unplug(*fx.bath);
    // The link drops its selection only after the unplug is noticed, so QTRY_VERIFY waits for that
    // before the fields are checked.
    QTRY_VERIFY(!frm.link().Selected());
    QCOMPARE(Form::stTemp(frm)->text(), QString());
    QCOMPARE(Form::edSet(frm)->text(), QString());
    QCOMPARE(Form::stAlarm(frm)->text(), QString());
    QVERIFY(fx.window.dialogs.shownNow().empty());
}

void TestReadings::pollTimeFromTheSettingsFile_data()
{
    QTest::addColumn<QString>("ini"); // null: no settings file
    QTest::addColumn<int>("expected");
    // Without a settings file the poll time starts at 1000, which is below 2000 and so raised.
    QTest::newRow("no settings file: 1000, raised") << QString() << 2000;
    QTest::newRow("below 2000 is raised") << "[Chart]\nPollTime=1000\n" << 2000;
    QTest::newRow("2000 kept") << "[Chart]\nPollTime=2000\n" << 2000;
    QTest::newRow("no upper limit") << "[Chart]\nPollTime=100000\n" << 100000;
    QTest::newRow("negative is raised") << "[Chart]\nPollTime=-5\n" << 2000;
}

void TestReadings::pollTimeFromTheSettingsFile()
{
    QFETCH(QString, ini);
    QFETCH(int, expected);
    WindowFixture fixture(nullptr, ini);
    TMainFrm& frm = fixture.window();
    // Any value below 2000, negative included, becomes 2000; larger values are kept unchanged.
    QCOMPARE(frm.link().PollTime(), expected);

    // The raised value is the one the settings file gets.
    const QString path = fixture.iniPath();
    // The path is taken before closing, and the file is read only after close succeeds, since the
    // file must then hold the value.
    QVERIFY(fixture.close());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The newlines on both sides make the match whole-line: "PollTime=20000" would not pass for an
    // expected 2000.
    QVERIFY(file.readAll().contains("\nPollTime=" + QByteArray::number(expected) + "\n"));
}

// QTEST_MAIN creates the application object the window needs, then runs every private slot.
QTEST_MAIN(TestReadings)
#include "tst_readings.moc"
