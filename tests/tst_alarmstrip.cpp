// The alarm strip above the window's pages: what each row shows, its colours,
// its buttons, and its texts in both languages, on the real widget.

#include "alarm/AlarmText.h"
#include "app/AlarmStrip.h"
#include "app/Language.h"
#include "support/RecordingHelpers.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The test clock's now. Rows raised on this date show the time alone; others show the date too.
const QDateTime kNoon(QDate(2024, 3, 10), QTime(12, 0));

// Builds an alarm of the given kind, with a default bath and severity Alarm. The raise time is
// parsed from "yyyy-MM-dd hh:mm:ss" and converted with DateTimeFromQt.
TAlarm alarm(TAlarmKind kind, const QString& raised, const QString& text, const QString& bath = "KT-1234",
             TAlarmSeverity severity = TAlarmSeverity::Alarm)
{
    TAlarm a;
    a.kind = kind;
    a.severity = severity;
    a.bath = bath;
    a.text = text;
    a.raisedAt = DateTimeFromQt(QDateTime::fromString(raised, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return a;
}

// Takes a copy, so the shared constants below stay as they are. cleared does the same with the
// active flag.
TAlarm acknowledged(TAlarm a)
{
    a.acknowledged = true;
    return a;
}

TAlarm cleared(TAlarm a)
{
    a.active = false;
    return a;
}

// The strip where the window puts it: in a shown window, above a page.
struct StripFixture {
    // Declared first, so it is made before the strip and destroyed after the window that owns the
    // strip. Advancing it moves the time the strip stamps on a clearing.
    TestClock clock{kNoon};
    QWidget window;
    // A child of window, which deletes it.
    TAlarmStrip* strip = new TAlarmStrip(&window);
    // The stretched page below keeps the strip at the top at its own height. The window is shown
    // because isVisible is false for every widget of a hidden window.
    StripFixture()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(strip);
        layout->addWidget(new QWidget(&window), 1);
        window.resize(900, 400);
        window.show();
    }
    // Rows and buttons are found by object names that end in the kind's name. findChild returns
    // null once no child has that name, which tests use to see that a row is gone.
    QLabel* text(TAlarmKind kind) const
    {
        return strip->findChild<QLabel*>(QStringLiteral("AlarmText_") + AlarmKindName(kind));
    }
    QPushButton* acknowledge(TAlarmKind kind) const
    {
        return strip->findChild<QPushButton*>(QStringLiteral("AlarmAcknowledge_") + AlarmKindName(kind));
    }
    QPushButton* acknowledgeAll() const
    {
        return strip->findChild<QPushButton*>(QStringLiteral("AlarmAcknowledgeAll"));
    }
};

// Raised on now's date before noon, so it is shown with its time only.
const TAlarm kOutOfBand = alarm(TAlarmKind::OutOfBand, "2024-03-10 10:15:07",
                                "The temperature is 3.20 °C from the setpoint 35.00 °C");
// Raised one second before midnight on the day before, so it is shown with its date.
const TAlarm kBathOff = alarm(TAlarmKind::BathOff, "2024-03-09 23:59:59", "The bath is off");
// A warning with no bath, so its row has no bath field.
const TAlarm kBroker = alarm(TAlarmKind::BrokerUnreachable, "2024-03-10 11:00:00",
                             "No broker at mqtt.example.org for 10 min", QString(), TAlarmSeverity::Warning);

} // namespace

// Lets TAlarm be a column type of the data tables.
Q_DECLARE_METATYPE(TAlarm)

class TestAlarmStrip : public QObject {
    Q_OBJECT
private slots:
    void hiddenWhileNothingIsListed();
    void rowShowsItsAlarm_data();
    void rowShowsItsAlarm();
    void clearingTimeIsWhenTheStripFirstSawIt();
    void acknowledgeButtonsAskForTheirAlarms();
    void buttonPressedWhileItsListGoesAway();
    void redForAlarmsAmberForWarnings_data();
    void redForAlarmsAmberForWarnings();
    void screenReadersHearTheCountAndTheRows();
    void textsFollowTheLanguage();
};

// The strip shows only while its list has alarms, and Alarms gives back the list it was handed.
void TestAlarmStrip::hiddenWhileNothingIsListed()
{
    StripFixture f;
    QVERIFY(f.strip->isHidden());
    f.strip->SetAlarms({kOutOfBand});
    QVERIFY(f.strip->isVisible());
    QCOMPARE(f.strip->Alarms(), QList<TAlarm>{kOutOfBand});
    // The strip takes no focus when it comes up: typing goes on where it was.
    QVERIFY(!f.strip->isAncestorOf(QApplication::focusWidget()));
    f.strip->SetAlarms({});
    QVERIFY(f.strip->isHidden());
    QVERIFY(f.strip->Alarms().isEmpty());
}

// Each row holds one alarm, the text its row should show, and whether its Acknowledge button is
// shown. Fields are joined by two blanks: the raise time (with the date only when it is not
// today), the bath if any, the kind's title, then the alarm's text after a colon.
void TestAlarmStrip::rowShowsItsAlarm_data()
{
    QTest::addColumn<TAlarm>("listed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("canAcknowledge");

    // Now is 10/03/2024 12:00:00.
    QTest::newRow("raised today") << kOutOfBand
                                  << "10:15:07  KT-1234  Out of band: The temperature is 3.20 °C from the setpoint "
                                     "35.00 °C"
                                  << true;
    QTest::newRow("raised on an earlier day") << kBathOff << "09/03/2024 23:59:59  KT-1234  Bath off: The bath is off"
                                              << true;
    QTest::newRow("without a bath") << kBroker
                                    << "11:00:00  Broker unreachable: No broker at mqtt.example.org for 10 min" << true;
    // Once the alarm is acknowledged its button goes, even though the alarm still holds.
    QTest::newRow("acknowledged, still holding")
        << acknowledged(kBathOff) << "09/03/2024 23:59:59  KT-1234  Bath off: The bath is off  (acknowledged)" << false;
    // Cleared but not acknowledged, the alarm keeps its button and gains the time the strip saw it
    // clear. That is noon here, since the clock hasn't moved.
    QTest::newRow("cleared, waiting for an acknowledgement")
        << cleared(kOutOfBand)
        << "10:15:07  KT-1234  Out of band: The temperature is 3.20 °C from the setpoint 35.00 °C"
           "  (cleared at 12:00:00)"
        << true;
    // The row is plain text, so tags appear as typed.
    QTest::newRow("markup in the bath's name is shown as it is")
        << alarm(TAlarmKind::NoCommands, "2024-03-10 11:59:00", "<i>x</i>", "<b>KT</b>")
        << "11:59:00  <b>KT</b>  Not taking commands: <i>x</i>" << true;
    // With no text, or a text equal to the title, only the title is shown, without a colon.
    QTest::newRow("without a text") << alarm(TAlarmKind::ProgramFault, "2024-03-10 11:59:00", QString())
                                    << "11:59:00  KT-1234  Program fault" << true;
    QTest::newRow("a text that only repeats the title") << alarm(TAlarmKind::BathOff, "2024-03-10 11:59:00", "Bath off")
                                                        << "11:59:00  KT-1234  Bath off" << true;
}

void TestAlarmStrip::rowShowsItsAlarm()
{
    QFETCH(TAlarm, listed);
    QFETCH(QString, text);
    QFETCH(bool, canAcknowledge);
    StripFixture f;
    f.strip->SetAlarms({listed});
    QLabel* row = f.text(listed.kind);
    QVERIFY(row);
    QCOMPARE(row->text(), text);
    // The plain text format is what keeps markup from being rendered.
    QCOMPARE(row->textFormat(), Qt::PlainText);
    QVERIFY(row->isVisible());
    // The button exists whether or not it is shown.
    QVERIFY(f.acknowledge(listed.kind));
    QCOMPARE(f.acknowledge(listed.kind)->isVisible(), canAcknowledge);
    QCOMPARE(f.acknowledge(listed.kind)->text(), QStringLiteral("Acknowledge"));
    // One alarm needs no "Acknowledge all".
    QVERIFY(!f.acknowledgeAll()->isVisible());
}

// Clearing times come from the strip's clock, not from the alarm. At 12:00 both alarms are active;
// five minutes later OutOfBand arrives cleared, so its row reads 12:05:00.
void TestAlarmStrip::clearingTimeIsWhenTheStripFirstSawIt()
{
    StripFixture f;
    f.strip->SetAlarms({kOutOfBand, kBathOff});
    f.clock.advance(5 * 60);
    f.strip->SetAlarms({cleared(kOutOfBand), kBathOff});
    const QString clearedAt = QStringLiteral("(cleared at 12:05:00)");
    QVERIFY2(f.text(TAlarmKind::OutOfBand)->text().endsWith(clearedAt),
             qPrintable(f.text(TAlarmKind::OutOfBand)->text()));
    // Later lists keep the time it cleared, while it waits.
    f.clock.advance(5 * 60);
    // BathOff is first seen cleared at 12:10, so it gets 12:10:00 while OutOfBand keeps 12:05:00.
    f.strip->SetAlarms({cleared(kOutOfBand), cleared(kBathOff)});
    QVERIFY(f.text(TAlarmKind::OutOfBand)->text().endsWith(clearedAt));
    QVERIFY(f.text(TAlarmKind::BathOff)->text().endsWith(QStringLiteral("(cleared at 12:10:00)")));
    // A raise of the same kind later is another alarm, with a clearing of its own.
    TAlarm again = kOutOfBand;
    // This alarm is raised at 12:10 with the earlier one gone from the list. It clears a minute
    // later, so its text ends with 12:11:00 and not with the first alarm's 12:05:00.
    again.raisedAt = Now();
    f.strip->SetAlarms({again});
    f.clock.advance(60);
    f.strip->SetAlarms({cleared(again)});
    QCOMPARE(f.text(TAlarmKind::OutOfBand)->text(),
             QStringLiteral("12:10:00  KT-1234  Out of band: The temperature is 3.20 °C from the setpoint 35.00 °C"
                            "  (cleared at 12:11:00)"));
    // Cleared on another day than today: the date is shown.
    f.clock.advance(86400);
    f.strip->SetAlarms({cleared(again)});
    QVERIFY(f.text(TAlarmKind::OutOfBand)->text().endsWith(QStringLiteral("(cleared at 10/03/2024 12:11:00)")));
}

// Each row's button emits acknowledgeRequested with its kind, in click order, and never emits
// acknowledgeAllRequested.
void TestAlarmStrip::acknowledgeButtonsAskForTheirAlarms()
{
    StripFixture f;
    QSignalSpy one(f.strip, &TAlarmStrip::acknowledgeRequested);
    QSignalSpy all(f.strip, &TAlarmStrip::acknowledgeAllRequested);
    f.strip->SetAlarms({kOutOfBand, acknowledged(kBathOff), kBroker});
    // The already-acknowledged alarm's button is hidden.
    QVERIFY(!f.acknowledge(TAlarmKind::BathOff)->isVisible());
    QTest::mouseClick(f.acknowledge(TAlarmKind::BrokerUnreachable), Qt::LeftButton);
    QTest::mouseClick(f.acknowledge(TAlarmKind::OutOfBand), Qt::LeftButton);
    QCOMPARE(one.size(), 2);
    QCOMPARE(one[0][0].value<TAlarmKind>(), TAlarmKind::BrokerUnreachable);
    QCOMPARE(one[1][0].value<TAlarmKind>(), TAlarmKind::OutOfBand);
    QCOMPARE(all.size(), 0);

    // Two wait: "Acknowledge all" is there, below the rows.
    QVERIFY(f.acknowledgeAll()->isVisible());
    QCOMPARE(f.acknowledgeAll()->text(), QStringLiteral("Acknowledge all"));
    // Comparing top edges in the strip's coordinates shows the all button lies below the last row.
    QVERIFY(f.acknowledgeAll()->mapTo(f.strip, QPoint()).y() >
            f.text(TAlarmKind::BrokerUnreachable)->mapTo(f.strip, QPoint()).y());
    // Acknowledge all emits only its own signal, once, and no per-row one.
    QTest::mouseClick(f.acknowledgeAll(), Qt::LeftButton);
    QCOMPARE(all.size(), 1);
    QCOMPARE(one.size(), 2);

    // One waits: no "Acknowledge all".
    f.strip->SetAlarms({acknowledged(kOutOfBand), acknowledged(kBathOff), kBroker});
    QVERIFY(!f.acknowledgeAll()->isVisible());
    QVERIFY(!f.acknowledge(TAlarmKind::OutOfBand)->isVisible());
    QVERIFY(f.acknowledge(TAlarmKind::BrokerUnreachable)->isVisible());
}

// The engine answers an Acknowledge with a new list at once, from within the
// button's click: the button must outlive it, and later lists reuse the rows.
void TestAlarmStrip::buttonPressedWhileItsListGoesAway()
{
    // The handler empties the list from inside the click. The checks after mouseClick run only if
    // the strip got through that.
    StripFixture f;
    QList<TAlarmKind> asked;
    connect(f.strip, &TAlarmStrip::acknowledgeRequested, f.strip, [&](TAlarmKind kind) {
        asked << kind;
        f.strip->SetAlarms({});
    });
    f.strip->SetAlarms({kOutOfBand, kBathOff});
    QTest::mouseClick(f.acknowledge(TAlarmKind::BathOff), Qt::LeftButton);
    QCOMPARE(asked, QList<TAlarmKind>{TAlarmKind::BathOff});
    // With the list empty, the strip hides and no button carries BathOff's name any more.
    QVERIFY(f.strip->isHidden());
    QVERIFY(!f.acknowledge(TAlarmKind::BathOff));

    // The first row now holds another alarm; its button asks for that one.
    f.strip->SetAlarms({kBroker});
    QVERIFY(f.strip->isVisible());
    QTest::mouseClick(f.acknowledge(TAlarmKind::BrokerUnreachable), Qt::LeftButton);
    // The second click adds BrokerUnreachable after the earlier BathOff.
    QCOMPARE(asked, (QList<TAlarmKind>{TAlarmKind::BathOff, TAlarmKind::BrokerUnreachable}));
    // No row keeps OutOfBand's name from the earlier list either.
    QVERIFY(!f.text(TAlarmKind::OutOfBand));
}

// The strip counts as warnings only when every listed alarm is a warning. Acknowledging doesn't
// change that, and a cleared alarm still counts as an alarm.
void TestAlarmStrip::redForAlarmsAmberForWarnings_data()
{
    QTest::addColumn<QList<TAlarm>>("listed");
    QTest::addColumn<bool>("warningsOnly");
    QTest::newRow("an alarm") << QList<TAlarm>{kOutOfBand} << false;
    QTest::newRow("a warning") << QList<TAlarm>{kBroker} << true;
    QTest::newRow("a warning and an alarm") << QList<TAlarm>{kBroker, cleared(kBathOff)} << false;
    QTest::newRow("a warning, acknowledged") << QList<TAlarm>{acknowledged(kBroker)} << true;
}

// Colours come from the palette: black text on the warning colour, white text on the alarm colour.
// autoFillBackground makes the Window colour get painted, and the grabbed pixel at (1,1) checks
// that it is. The row label must take the strip's text colour.
void TestAlarmStrip::redForAlarmsAmberForWarnings()
{
    QFETCH(QList<TAlarm>, listed);
    QFETCH(bool, warningsOnly);
    StripFixture f;
    f.strip->SetAlarms(listed);
    QCOMPARE(f.strip->WarningsOnly(), warningsOnly);
    QVERIFY(f.strip->autoFillBackground());
    const QColor background = warningsOnly ? TAlarmStrip::WarningColor() : TAlarmStrip::AlarmColor();
    QCOMPARE(f.strip->palette().color(QPalette::Window), background);
    QCOMPARE(f.strip->palette().color(QPalette::WindowText), warningsOnly ? QColor(Qt::black) : QColor(Qt::white));
    // As drawn: the strip's background where no row covers it.
    const QImage image = f.strip->grab().toImage();
    QCOMPARE(image.pixelColor(1, 1), background);
    QCOMPARE(f.text(listed.front().kind)->palette().color(QPalette::WindowText),
             f.strip->palette().color(QPalette::WindowText));
}

// The accessible name counts every listed alarm. The description is the rows' texts, one per line,
// in list order.
void TestAlarmStrip::screenReadersHearTheCountAndTheRows()
{
    StripFixture f;
    f.strip->SetAlarms({kOutOfBand, kBathOff});
    QCOMPARE(f.strip->accessibleName(), QStringLiteral("Alarms: 2"));
    QCOMPARE(f.strip->accessibleDescription(),
             f.text(TAlarmKind::OutOfBand)->text() + u'\n' + f.text(TAlarmKind::BathOff)->text());
    QPushButton* button = f.acknowledge(TAlarmKind::BathOff);
    QCOMPARE(button->accessibleName(), QStringLiteral("Acknowledge"));
    // A button's description names the kind's title and the bath, or just the title when the alarm
    // has no bath (the BrokerUnreachable check below).
    QCOMPARE(button->accessibleDescription(), QStringLiteral("Acknowledges the alarm: Bath off, KT-1234"));
    // The count here is the number of alarms still waiting for an acknowledgement.
    QCOMPARE(f.acknowledgeAll()->accessibleDescription(),
             QStringLiteral("Acknowledges every alarm that waits for it (2)"));
    // What the accessibility layer hands on.
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(f.strip);
    QVERIFY(strip);
    QCOMPARE(strip->text(QAccessible::Name), QStringLiteral("Alarms: 2"));

    f.strip->SetAlarms({kBroker});
    QCOMPARE(f.strip->accessibleName(), QStringLiteral("Alarms: 1"));
    QCOMPARE(f.acknowledge(TAlarmKind::BrokerUnreachable)->accessibleDescription(),
             QStringLiteral("Acknowledges the alarm: Broker unreachable"));
}

namespace {

// Whether every shown button of the strip, laid out again, shows its text whole.
bool buttonsShowTheirTexts(TAlarmStrip& strip)
{
    // Delivers pending posted events, so layout work queued by changed texts is done before widths
    // are read.
    QCoreApplication::sendPostedEvents();
    for (QPushButton* button : strip.findChildren<QPushButton*>()) {
        // A shown button narrower than its size hint would cut its text. The warning names the
        // button, its width and its text.
        if (button->isVisible() && button->width() < button->sizeHint().width()) {
            qWarning("%s is %d wide for %s", qPrintable(button->objectName()), button->width(),
                     qPrintable(button->text()));
            return false;
        }
    }
    return true;
}

} // namespace

// Switching language redraws the rows: kind titles, the acknowledged and cleared notes, and the
// buttons change. Alarm texts stay as raised, and times keep their format. Switching back must
// give the English text exactly as before.
void TestAlarmStrip::textsFollowTheLanguage()
{
    StripFixture f;
    f.strip->SetAlarms({cleared(kOutOfBand), acknowledged(kBathOff), kBroker});
    const QString english = f.text(TAlarmKind::BathOff)->text();
    TLangDispatcher language;
    language.SetActiveLanguage(TLangDispatcher::kRussian);
    // No event loop runs here, so the test delivers the posted LanguageChange events itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(f.text(TAlarmKind::OutOfBand)->text(),
             QStringLiteral("10:15:07  KT-1234  Вне допуска: The temperature is 3.20 °C from the setpoint "
                            "35.00 °C  (снята в 12:00:00)"));
    QCOMPARE(f.text(TAlarmKind::BathOff)->text(),
             QStringLiteral("09/03/2024 23:59:59  KT-1234  Термостат выключен: The bath is off  (подтверждена)"));
    QCOMPARE(f.text(TAlarmKind::BrokerUnreachable)->text(),
             QStringLiteral("11:00:00  Брокер недоступен: No broker at mqtt.example.org for 10 min"));
    QCOMPARE(f.acknowledge(TAlarmKind::OutOfBand)->text(), QStringLiteral("Подтвердить"));
    QCOMPARE(f.acknowledgeAll()->text(), QStringLiteral("Подтвердить все"));
    // The longer Russian labels must still fit their buttons.
    QVERIFY(buttonsShowTheirTexts(*f.strip));
    // The count includes the cleared alarm and the acknowledged one.
    QCOMPARE(f.strip->accessibleName(), QStringLiteral("Тревоги: 3"));
    QCOMPARE(f.acknowledge(TAlarmKind::OutOfBand)->accessibleDescription(),
             QStringLiteral("Подтверждает тревогу: Вне допуска, KT-1234"));
    // Every kind has its title in both languages.
    for (int k = 0; k < kAlarmKindCount; ++k) {
        // Read while Russian is active. The loop switches to English and back, so Russian stays
        // active after it.
        const QString russian = AlarmKindTitle(TAlarmKind(k));
        language.SetActiveLanguage(TLangDispatcher::kEnglish);
        const QString title = AlarmKindTitle(TAlarmKind(k));
        language.SetActiveLanguage(TLangDispatcher::kRussian);
        QVERIFY2(!title.isEmpty() && russian != title, qPrintable(title));
    }

    language.SetActiveLanguage(TLangDispatcher::kEnglish);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(f.text(TAlarmKind::BathOff)->text(), english);
    QCOMPARE(f.acknowledge(TAlarmKind::OutOfBand)->text(), QStringLiteral("Acknowledge"));
    QCOMPARE(f.strip->accessibleName(), QStringLiteral("Alarms: 3"));
    QVERIFY(buttonsShowTheirTexts(*f.strip));
}

// A full application, because the strip is a widget.
QTEST_MAIN(TestAlarmStrip)
#include "tst_alarmstrip.moc"
