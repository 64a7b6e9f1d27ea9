// What alarms say, in English and in Russian: the kinds' titles, the record's
// event lines in the record's language (the plot finds alarm marks by their
// prefixes), and the texts the engine gives each alarm in the language active
// when it is raised.

#include "alarm/AlarmEngine.h"
#include "alarm/AlarmText.h"
#include "app/Language.h"
#include "support/RecordFixture.h"

#include <QTest>

#include <functional>

// Registers the enum types, and Raising below, for use as data-table columns.
Q_DECLARE_METATYPE(TAlarmKind)
Q_DECLARE_METATYPE(TAlarmChange)
Q_DECLARE_METATYPE(TTextLanguage)

namespace {

using Feed = std::function<void(TAlarmEngine&, TestWallClock&)>;

// A feed that raises one alarm, as a row of a table.
struct Raising {
    // Drives an engine and its test clock until one alarm is raised. Raising wraps it so a data
    // row can carry it.
    Feed feed;
};

} // namespace

Q_DECLARE_METATYPE(Raising)

class TestAlarmText : public QObject {
    Q_OBJECT
private slots:
    void kindTitles_data();
    void kindTitles();
    void eventLines_data();
    void eventLines();
    void anEventLineIsOneLine();
    void engineTextsInRussian_data();
    void engineTextsInRussian();
    void anAlarmKeepsTheLanguageOfItsRaise();
};

// Gives each kind's title in English and in Russian.
void TestAlarmText::kindTitles_data()
{
    QTest::addColumn<TAlarmKind>("kind");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("out of band") << TAlarmKind::OutOfBand << "Out of band" << "Вне допуска";
    QTest::newRow("bath alarm") << TAlarmKind::BathAlarm << "Bath alarm" << "Авария термостата";
    QTest::newRow("bath off") << TAlarmKind::BathOff << "Bath off" << "Термостат выключен";
    QTest::newRow("no readings") << TAlarmKind::NoReadings << "No readings" << "Нет показаний";
    QTest::newRow("no commands") << TAlarmKind::NoCommands << "Not taking commands" << "Не принимает команды";
    QTest::newRow("program fault") << TAlarmKind::ProgramFault << "Program fault" << "Сбой программы";
    QTest::newRow("record not written") << TAlarmKind::RecordNotWritten << "Record not written"
                                        << "Запись не сохраняется";
    QTest::newRow("broker unreachable") << TAlarmKind::BrokerUnreachable << "Broker unreachable"
                                        << "Брокер недоступен";
}

void TestAlarmText::kindTitles()
{
    QFETCH(TAlarmKind, kind);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    // A fresh dispatcher. The first check expects English to be active without setting it.
    TLangDispatcher language;
    // Without a language argument the title follows the active language; with one, the active
    // language is ignored.
    QCOMPARE(AlarmKindTitle(kind), english);
    QCOMPARE(AlarmKindTitle(kind, TTextLanguage::Russian), russian);
    language.SetActiveLanguage(TLangDispatcher::kRussian);
    QCOMPARE(AlarmKindTitle(kind), russian);
    QCOMPARE(AlarmKindTitle(kind, TTextLanguage::English), english);
}

// Each row gives a change, the alarm's kind and text, the record's language and the expected event
// line. The line is a prefix and the change word in the record's language, then the alarm's text.
void TestAlarmText::eventLines_data()
{
    QTest::addColumn<TAlarmChange>("change");
    QTest::addColumn<TAlarmKind>("kind");
    QTest::addColumn<QString>("text"); // the alarm's, in the language of its raise
    QTest::addColumn<TTextLanguage>("record");
    QTest::addColumn<QString>("line");

    const QString off = QStringLiteral("The bath is switched off");
    const QString offRussian = QStringLiteral("Термостат выключен");
    QTest::newRow("raised") << TAlarmChange::Raised << TAlarmKind::BathOff << off << TTextLanguage::English
                            << "Alarm: raised: The bath is switched off";
    QTest::newRow("cleared") << TAlarmChange::Cleared << TAlarmKind::BathOff << off << TTextLanguage::English
                             << "Alarm: cleared: The bath is switched off";
    QTest::newRow("acknowledged") << TAlarmChange::Acknowledged << TAlarmKind::BathOff << off << TTextLanguage::English
                                  << "Alarm: acknowledged: The bath is switched off";
    QTest::newRow("raised, Russian") << TAlarmChange::Raised << TAlarmKind::BathOff << offRussian
                                     << TTextLanguage::Russian << "Тревога: возникла: Термостат выключен";
    QTest::newRow("cleared, Russian") << TAlarmChange::Cleared << TAlarmKind::NoReadings << "Нет показаний 9 с"
                                      << TTextLanguage::Russian << "Тревога: снята: Нет показаний 9 с";
    QTest::newRow("acknowledged, Russian") << TAlarmChange::Acknowledged << TAlarmKind::BathOff << offRussian
                                           << TTextLanguage::Russian << "Тревога: подтверждена: Термостат выключен";
    // Raised in the other language: its kind's title keeps the record to one.
    QTest::newRow("English text, Russian record") << TAlarmChange::Raised << TAlarmKind::OutOfBand
                                                  << "The temperature is 3.20 °C above the setpoint 35.00 °C"
                                                  << TTextLanguage::Russian << "Тревога: возникла: Вне допуска";
    QTest::newRow("Russian text, English record") << TAlarmChange::Cleared << TAlarmKind::RecordNotWritten
                                                  << "Запись не сохраняется: No space left on device"
                                                  << TTextLanguage::English << "Alarm: cleared: Record not written";
    // An empty text is replaced by the kind's title.
    QTest::newRow("no text") << TAlarmChange::Raised << TAlarmKind::ProgramFault << "" << TTextLanguage::English
                             << "Alarm: raised: Program fault";
    // A text with no letters can't match the record's language, so the title is used.
    QTest::newRow("no letter") << TAlarmChange::Raised << TAlarmKind::ProgramFault << "42" << TTextLanguage::Russian
                               << "Тревога: возникла: Сбой программы";
}

void TestAlarmText::eventLines()
{
    QFETCH(TAlarmChange, change);
    QFETCH(TAlarmKind, kind);
    QFETCH(QString, text);
    QFETCH(TTextLanguage, record);
    QFETCH(QString, line);
    // Only the change, kind and text are set; the other fields keep their defaults.
    TAlarmEvent event;
    event.change = change;
    event.alarm.kind = kind;
    event.alarm.text = text;
    // Whatever language is active.
    TLangDispatcher language;
    // The same line must come out under English and under Russian.
    QCOMPARE(AlarmEventLineText(event, record), line);
    language.SetActiveLanguage(TLangDispatcher::kRussian);
    QCOMPARE(AlarmEventLineText(event, record), line);
}

void TestAlarmText::anEventLineIsOneLine()
{
    // A reason the system gave over lines would start lines of the record that are no rows.
    TAlarmEvent event;
    // The change is left as constructed, which the expected line shows reads as raised.
    event.alarm.kind = TAlarmKind::RecordNotWritten;
    event.alarm.text = QStringLiteral("The record is not written: No space\nleft\r\non device ");
    // Each "\n" and each "\r\n" becomes a single blank, and the trailing blank is taken off: "No
    // space\nleft\r\non device " gives "No space left on device".
    QCOMPARE(AlarmEventLineText(event, TTextLanguage::English),
             QStringLiteral("Alarm: raised: The record is not written: No space left on device"));
}

// Each row gives a feed that raises one alarm while Russian is active, and the text that alarm
// should carry.
void TestAlarmText::engineTextsInRussian_data()
{
    QTest::addColumn<Raising>("raising");
    QTest::addColumn<QString>("russian");
    const auto row = [](const char* name, Feed feed, const char* russian) {
        QTest::newRow(name) << Raising{std::move(feed)} << QString::fromUtf8(russian);
    };
    // With the setpoint at 35.0, a reading of 38.2 is 3.20 °C above.
    row("out of band above", [](TAlarmEngine& e, TestWallClock&) {
        e.OnSetpointRead(35.0);
        e.OnReading(35.0);
        e.OnReading(38.2);
    }, "Температура на 3.20 °C выше уставки 35.00 °C");
    // A reading of 33.0 is 2.00 °C below the same setpoint.
    row("out of band below", [](TAlarmEngine& e, TestWallClock&) {
        e.OnSetpointRead(35.0);
        e.OnReading(35.0);
        e.OnReading(33.0);
    }, "Температура на 2.00 °C ниже уставки 35.00 °C");
    row("bath alarm", [](TAlarmEngine& e, TestWallClock&) { e.OnAlarmField(QStringLiteral("000001")); },
        "Термостат сообщает об аварии: перегрев");
    row("bath off", [](TAlarmEngine& e, TestWallClock&) { e.OnBathOff(); }, "Термостат выключен");
    row("no commands", [](TAlarmEngine& e, TestWallClock&) { e.OnTakesCommands(false); },
        "Термостат не принимает команды");
    // Recording starts with no bath selected.
    row("no bath", [](TAlarmEngine& e, TestWallClock&) {
        e.OnSelection(QString());
        e.SetRecording(true);
    }, "Термостат не выбран");
    // A bath is selected when recording starts and the selection is then dropped, which gives a
    // different text from never having one.
    row("unplugged", [](TAlarmEngine& e, TestWallClock&) {
        e.OnSelection(QStringLiteral("B-1"));
        e.SetRecording(true);
        e.OnSelection(QString());
    }, "Термостат отключён, или его выбор снят");
    // Recording runs with no reading for 7 s of the test clock, and Evaluate is called after the
    // clock moves.
    row("silent", [](TAlarmEngine& e, TestWallClock& clock) {
        e.SetRecording(true);
        clock.advance(7);
        e.Evaluate();
    }, "Нет показаний внутренней температуры уже 7 с");
    // 601 s unreachable is shown as 10 whole minutes.
    row("broker", [](TAlarmEngine& e, TestWallClock& clock) {
        e.BrokerReachable(false);
        clock.advance(601);
        e.Evaluate();
    }, "Брокер MQTT недоступен уже 10 мин");
    row("record not written",
        [](TAlarmEngine& e, TestWallClock&) { e.RecordWriteFailed(QStringLiteral("Нет места на устройстве")); },
        "Запись не сохраняется: Нет места на устройстве");
    // 1048576 bytes free is shown as 1.00 МБ.
    row("record's disk", [](TAlarmEngine& e, TestWallClock&) { e.FreeSpaceMeasured(1048576); },
        "На диске записи свободно только 1.00 МБ");
}

void TestAlarmText::engineTextsInRussian()
{
    QFETCH(Raising, raising);
    QFETCH(QString, russian);
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TLangDispatcher language;
    language.SetActiveLanguage(TLangDispatcher::kRussian);
    TAlarmSettings settings;
    settings.DelayMinutes = 0;
    TAlarmEngine engine;
    // The engine gets zero-delay settings before any feed runs. Each feed must then yield exactly
    // one alarm with the Russian text.
    engine.SetSettings(settings);
    raising.feed(engine, clock);
    const QList<TAlarm> alarms = engine.Alarms();
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms.at(0).text, russian);
}

// An alarm's text is fixed in the language active at its raise. Raised in Russian and cleared
// after the switch to English, its cleared event still carries the Russian text.
void TestAlarmText::anAlarmKeepsTheLanguageOfItsRaise()
{
    TestWallClock clock(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    TLangDispatcher language;
    language.SetActiveLanguage(TLangDispatcher::kRussian);
    TAlarmEngine engine;
    QList<TAlarmEvent> events;
    // Collects every alarmChanged event: the bath-off raise and the clearing make two.
    connect(&engine, &TAlarmEngine::alarmChanged, this, [&events](const TAlarmEvent& event) { events << event; });
    engine.OnBathOff();
    language.SetActiveLanguage(TLangDispatcher::kEnglish);
    // A reading after the raise clears the bath-off alarm, as the second event shows.
    engine.OnReading(25.0);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(1).alarm.text, QStringLiteral("Термостат выключен"));
    // A record keeps to its own language.
    QCOMPARE(AlarmEventLineText(events.at(1), TTextLanguage::Russian),
             QStringLiteral("Тревога: снята: Термостат выключен"));
    // An English record meets a Russian text, so it uses the kind's English title instead.
    QCOMPARE(AlarmEventLineText(events.at(1), TTextLanguage::English), QStringLiteral("Alarm: cleared: Bath off"));
}

QTEST_MAIN(TestAlarmText)
#include "tst_alarmtext.moc"
