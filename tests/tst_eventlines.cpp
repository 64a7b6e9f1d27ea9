// What a record says besides its readings, and in which language: the texts in
// a language of the caller's choice whatever language is active; after each
// start marker the bath and the program that runs; every setpoint the bath
// takes, from the setpoint field, a program and the console; one language per
// record across a language switch, a record cleared and started again in the
// other language, and a record opened in a window of the other language.

#include "app/Language.h"
#include "app/ProgramPage.h"
#include "core/Astr.h"
#include "core/TextLanguage.h"
#include "plot/AlarmMarks.h"
#include "plot/StepMarks.h"
#include "program/ProgramRunner.h"
#include "record/RecordEvents.h"
#include "sim/VirtualHidPlatform.h"
#include "support/LinkParts.h"
#include "support/ProgramPageHelpers.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(TTextLanguage)

namespace {

const QString kSerial = QStringLiteral("VB-0001");

// A window on a virtual bath that answers at once; the poll timer is the test's.
struct VirtualBathWindow {
    VirtualBathWindow() { platform.addBath(VirtualBathConfig{.serial = kSerial, .replyDelayMs = 0}); }

    [[nodiscard]] bool start()
    {
        TMainFrm& frm = w();
        if (!settled())
            return false;
        LinkTimer(frm.link(), "DataTimer")->start(3600 * 1000);
        ShowProgramPage(frm);
        return true;
    }

    // Until the bath is selected and nothing is outstanding: what was sent is answered.
    [[nodiscard]] bool settled()
    {
        return QTest::qWaitFor([this] { return w().link().Selected() && w().link().PendingRequests().empty(); }, 5000);
    }

    // Until the record's event lines number count (what was asked is answered).
    [[nodiscard]] bool eventLines(qsizetype count)
    {
        return QTest::qWaitFor([&] { return EventTexts(w()).size() >= count; }, 5000) && settled();
    }

    // Types value into the setpoint field and clicks Apply, as a user does.
    void applySetpoint(const QString& value)
    {
        Form::edSet(w())->selectAll();
        QTest::keyClicks(Form::edSet(w()), value);
        QTest::mouseClick(Form::ChangeSetBtn(w()), Qt::LeftButton);
    }

    // Types a command into the console and presses Enter.
    void runCommand(const QString& command)
    {
        Form::Tabs(w())->setCurrentWidget(Form::ConsoleTab(w()));
        QTest::keyClicks(Form::edConsole(w()), command);
        QTest::keyClick(Form::edConsole(w()), Qt::Key_Return);
    }

    void runProgram(const TProgram& program)
    {
        Form::Tabs(w())->setCurrentWidget(Form::ProgramTab(w()));
        w().programPage().ShowProgram(program);
        // Run asks first; the question is answered Yes and leaves no box behind.
        f.dialogs.yesNoAnswers = {true};
        w().programPage().RunBtn->click();
        QVERIFY(f.dialogs.yesNoAnswers.empty());
        f.dialogs.clear();
    }

    // Switches the language as the status bar's panel does.
    void switchLanguage() { w().SwitchLanguage(); }

    TMainFrm& w() { return f.window(); }

    VirtualHidPlatform platform;
    WindowFixture f{&platform};
};

// A text of the bath the window records, in either language.
QString BathLine(TTextLanguage language)
{
    return language == TTextLanguage::English
               ? QStringLiteral("Bath VB-0001 Kelmora thermostat connected directly")
               : QStringLiteral("Термостат VB-0001 Kelmora thermostat подключён напрямую");
}

} // namespace

class TestEventLines : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // ---- Texts in a language of the caller's choice ----
    void textsInEitherLanguageWhateverIsActive_data();
    void textsInEitherLanguageWhateverIsActive();
    void statusTextsInEitherLanguage();
    void whatIsRecordedInBothLanguages_data();
    void whatIsRecordedInBothLanguages();

    // ---- The window's record ----
    void aRecordSaysWhatHappenedInTheLanguageItStartedIn_data();
    void aRecordSaysWhatHappenedInTheLanguageItStartedIn();
    void anOpenedRecordGoesOnInItsOwnLanguage_data();
    void anOpenedRecordGoesOnInItsOwnLanguage();

private:
    std::unique_ptr<TestClock> clock;
    QTemporaryDir dir;
};

void TestEventLines::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
}

void TestEventLines::cleanup()
{
    clock.reset();
}

// ---- Texts in a language of the caller's choice ----

void TestEventLines::textsInEitherLanguageWhateverIsActive_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("russian");

    QTest::newRow("a program's line") << QByteArray("TProgramRunner") << QByteArray("Resumed") << "Продолжено";
    QTest::newRow("a step") << QByteArray("TProgramRunner") << QByteArray("Step %1 of %2 jump to %3 °C")
                            << "Шаг %1 из %2 переход на %3 °C";
    QTest::newRow("an alarm") << QByteArray("Alarm") << QByteArray("Alarm: cleared: %1") << "Тревога: снята: %1";
    QTest::newRow("a setpoint") << QByteArray("RecordEvents") << QByteArray("Setpoint %1 °C") << "Уставка %1 °C";
    // A text without a translation stays as it is in either language.
    QTest::newRow("no translation") << QByteArray("RecordEvents") << QByteArray("VB-0001") << "VB-0001";
}

void TestEventLines::textsInEitherLanguageWhateverIsActive()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, russian);
    TLangDispatcher language;
    for (const int active : {TLangDispatcher::kEnglish, TLangDispatcher::kRussian, TLangDispatcher::kEnglish}) {
        language.SetActiveLanguage(active);
        QCOMPARE(ActiveTextLanguage(),
                 active == TLangDispatcher::kRussian ? TTextLanguage::Russian : TTextLanguage::English);
        QCOMPARE(TextIn(TTextLanguage::English, context.constData(), source.constData()), QString::fromUtf8(source));
        QCOMPARE(TextIn(TTextLanguage::Russian, context.constData(), source.constData()), russian);
    }
}

void TestEventLines::statusTextsInEitherLanguage()
{
    // The bath's explanations of its status codes, for a program's cause.
    TLangDispatcher language;
    language.SetActiveLanguage(TLangDispatcher::kRussian);
    QCOMPARE(IdsText(TTextLanguage::English, Ids::StatusExplanation1, 4), QStringLiteral(": value out of range"));
    QCOMPARE(IdsText(TTextLanguage::Russian, Ids::StatusExplanation1, 4), QStringLiteral(": значение вне диапазона"));
    language.SetActiveLanguage(TLangDispatcher::kEnglish);
    QCOMPARE(IdsText(TTextLanguage::Russian, Ids::InvalidRequestStatus),
             QStringLiteral("Ошибочный запрос. Код статуса"));
    QCOMPARE(IdsText(TTextLanguage::Russian, 99), IdsText(TTextLanguage::Russian, 0));
}

void TestEventLines::whatIsRecordedInBothLanguages_data()
{
    QTest::addColumn<QString>("kind"); // bath, adapter, program, setpoint
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name"); // the product, the program's name, or the setpoint
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");

    QTest::newRow("a bath reached directly") << "bath" << "VB-0001" << "Kelmora thermostat" << '.'
                                             << "Bath VB-0001 Kelmora thermostat connected directly"
                                             << "Термостат VB-0001 Kelmora thermostat подключён напрямую";
    QTest::newRow("a bath behind an adapter") << "adapter" << "VB-0002" << "USB-RS adapter" << '.'
                                              << "Bath VB-0002 USB-RS adapter connected through an adapter"
                                              << "Термостат VB-0002 USB-RS adapter подключён через адаптер";
    // No number of the record: a reader must not take them for its separator.
    QTest::newRow("a product with . and ,") << "bath" << "SN.1,2" << "Kelmora v2.1, rev. B" << ','
                                            << "Bath SN12 Kelmora v21 rev B connected directly"
                                            << "Термостат SN12 Kelmora v21 rev B подключён напрямую";
    QTest::newRow("a product that would start lines") << "bath" << "VB-0001" << "Kelmora\r\n>01/01/2026 00:00:00"
                                                       << '.'
                                                       << "Bath VB-0001 Kelmora\\x0d\\x0a>01/01/2026 00:00:00 connected directly"
                                                       << "Термостат VB-0001 Kelmora\\x0d\\x0a>01/01/2026 00:00:00 "
                                                          "подключён напрямую";
    QTest::newRow("a bath without a product") << "bath" << "VB-0001" << "" << '.' << "Bath VB-0001 connected directly"
                                              << "Термостат VB-0001 подключён напрямую";
    QTest::newRow("a program") << "program" << "" << "Ramp test" << '.' << "Program Ramp test"
                               << "Программа Ramp test";
    QTest::newRow("a program's name over lines, with . and ,")
        << "program" << "" << "  Ramp,\n test 1.5 " << '.' << "Program Ramp test 15" << "Программа Ramp test 15";
    QTest::newRow("a program without a name") << "program" << "" << " " << '.' << "" << "";
    QTest::newRow("a setpoint") << "setpoint" << "" << "35" << '.' << "Setpoint 35.00 °C" << "Уставка 35.00 °C";
    QTest::newRow("a setpoint, comma record") << "setpoint" << "" << "-12.5" << ',' << "Setpoint -12,50 °C"
                                              << "Уставка -12,50 °C";
}

void TestEventLines::whatIsRecordedInBothLanguages()
{
    QFETCH(QString, kind);
    QFETCH(QString, serial);
    QFETCH(QString, name);
    QFETCH(char, separator);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    const TFormatSettings format = MakeDisplayFormat(QLocale(separator == ',' ? QLocale::German : QLocale::English));
    const auto text = [&](TTextLanguage language) {
        if (kind == QLatin1String("program"))
            return ProgramEventText(language, name);
        if (kind == QLatin1String("setpoint"))
            return SetpointEventText(language, name.toDouble(), format);
        return BathEventText(language, TRecordedBath{serial, name, kind == QLatin1String("adapter")});
    };
    // Whatever language is active.
    TLangDispatcher language;
    for (const int active : {TLangDispatcher::kEnglish, TLangDispatcher::kRussian}) {
        language.SetActiveLanguage(active);
        QCOMPARE(text(TTextLanguage::English), english);
        QCOMPARE(text(TTextLanguage::Russian), russian);
    }
}

// ---- The window's record ----

void TestEventLines::aRecordSaysWhatHappenedInTheLanguageItStartedIn_data()
{
    QTest::addColumn<TTextLanguage>("start");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("started in English, Russian later")
        << TTextLanguage::English
        << QStringList{BathLine(TTextLanguage::English),
                       "Setpoint 31.50 °C",
                       // Switched to Russian from here on.
                       "Setpoint 32.00 °C",
                       "Program Jump test",
                       "Step 1 of 1 jump to 30.00 °C",
                       "Setpoint 30.00 °C",
                       // Recording stopped and started again while the program runs.
                       BathLine(TTextLanguage::English),
                       "Program Jump test",
                       "Paused paused by the user",
                       "Resumed",
                       "Stopped",
                       "Program Too hot",
                       "Step 1 of 1 jump to 500.00 °C",
                       "Paused value out of range",
                       // Raised in Russian: its kind's title in the record's language.
                       "Alarm: raised: Program fault",
                       "Stopped",
                       "Alarm: cleared: Program fault",
                       "Alarm: raised: Bath off"};
    QTest::newRow("started in Russian, English later")
        << TTextLanguage::Russian
        << QStringList{BathLine(TTextLanguage::Russian),
                       "Уставка 31.50 °C",
                       "Уставка 32.00 °C",
                       "Программа Jump test",
                       "Шаг 1 из 1 переход на 30.00 °C",
                       "Уставка 30.00 °C",
                       BathLine(TTextLanguage::Russian),
                       "Программа Jump test",
                       "Пауза приостановлено пользователем",
                       "Продолжено",
                       "Остановлено",
                       "Программа Too hot",
                       "Шаг 1 из 1 переход на 500.00 °C",
                       "Пауза значение вне диапазона",
                       "Тревога: возникла: Сбой программы",
                       "Остановлено",
                       "Тревога: снята: Сбой программы",
                       "Тревога: возникла: Термостат выключен"};
}

void TestEventLines::aRecordSaysWhatHappenedInTheLanguageItStartedIn()
{
    QFETCH(TTextLanguage, start);
    QFETCH(QStringList, lines);
    VirtualBathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    TProgramPage& page = w.programPage();
    if (start == TTextLanguage::Russian)
        bath.switchLanguage();

    Form::RecordBtn(w)->click();
    QVERIFY(w.record().IsRecording());
    QVERIFY(bath.eventLines(1));
    // A setpoint from the field, then one from the console in the other language.
    bath.applySetpoint(QStringLiteral("31,5"));
    QVERIFY(bath.eventLines(2));
    bath.switchLanguage();
    QVERIFY(ActiveTextLanguage() != start);
    bath.runCommand(QStringLiteral(":00000000 set.val wr 32"));
    QVERIFY(bath.eventLines(3));
    // A program's jump: its name, its step, the setpoint it wrote.
    bath.runProgram(TProgram{QStringLiteral("Jump test"), {JumpStep(30, 600)}});
    QVERIFY(bath.eventLines(6));
    QCOMPARE(w.runner().state(), TProgramRunner::State::Running);
    Form::RecordBtn(w)->click();
    Form::RecordBtn(w)->click();
    QVERIFY(bath.eventLines(8));
    page.PauseBtn->click();
    page.PauseBtn->click();
    page.StopBtn->click();
    QVERIFY(bath.eventLines(11));
    // A write the bath refuses pauses the program with the bath's reason.
    bath.runProgram(TProgram{QStringLiteral("Too hot"), {JumpStep(500, 1)}});
    QVERIFY(bath.eventLines(15));
    QCOMPARE(w.runner().state(), TProgramRunner::State::Paused);
    page.StopBtn->click();
    QVERIFY(bath.eventLines(17));
    // An alarm raised now, in the language now active.
    bath.platform.setFaults(kSerial, VirtualBathFaults{.off = true});
    w.link().DataTimerTimer();
    QVERIFY(bath.eventLines(18));
    QCOMPARE(EventTexts(w), lines);

    // Cleared and started again: the language active now.
    bath.platform.setFaults(kSerial, VirtualBathFaults{});
    w.link().DataTimerTimer();
    QVERIFY(bath.settled());
    bath.f.dialogs.yesNoAnswers = {true};
    Form::ClearBtn(w)->click();
    QVERIFY(bath.eventLines(1));
    bath.applySetpoint(QStringLiteral("25"));
    const TTextLanguage now = start == TTextLanguage::English ? TTextLanguage::Russian : TTextLanguage::English;
    QVERIFY(bath.eventLines(2));
    QCOMPARE(EventTexts(w).mid(0, 2),
             (QStringList{BathLine(now), now == TTextLanguage::English ? QStringLiteral("Setpoint 25.00 °C")
                                                                        : QStringLiteral("Уставка 25.00 °C")}));
    QVERIFY(bath.f.dialogs.unexpectedCalls.isEmpty());
}

void TestEventLines::anOpenedRecordGoesOnInItsOwnLanguage_data()
{
    QTest::addColumn<TTextLanguage>("recorded");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QString>("setpoint"); // the line of a setpoint applied after it is opened

    const QStringList russian{
        ">14/02/2026 09:00:00",
        "!14/02/2026 09:00:00 Термостат VB-0001 Kelmora thermostat подключён напрямую",
        "1;09:00:02; 25.00; 24.90; 10.00",
        "!14/02/2026 09:00:03 Шаг 1 из 1 переход на 30.00 °C",
        "1;09:00:04; 25.10; 24.90; 80.00",
        "!14/02/2026 09:00:05 Тревога: возникла: Термостат выключен",
        "1;09:00:06; 25.20; 24.90; 80.00"};
    QStringList english = russian;
    english[1] = "!14/02/2026 09:00:00 Bath VB-0001 Kelmora thermostat connected directly";
    english[3] = "!14/02/2026 09:00:03 Step 1 of 1 jump to 30.00 °C";
    english[5] = "!14/02/2026 09:00:05 Alarm: raised: The bath is switched off";
    QTest::newRow("Russian, in an English window") << TTextLanguage::Russian << russian << "Уставка 27.00 °C";
    QTest::newRow("English, in a Russian window") << TTextLanguage::English << english << "Setpoint 27.00 °C";
}

void TestEventLines::anOpenedRecordGoesOnInItsOwnLanguage()
{
    QFETCH(TTextLanguage, recorded);
    QFETCH(QStringList, file);
    QFETCH(QString, setpoint);
    const QString path = dir.filePath(QStringLiteral("opened.csv"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((file.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    VirtualBathWindow bath;
    QVERIFY(bath.start());
    TMainFrm& w = bath.w();
    if (recorded == TTextLanguage::English)
        bath.switchLanguage();
    QVERIFY(ActiveTextLanguage() != recorded);

    bath.f.dialogs.fileAnswers = {path};
    Form::OpenGraphBtn(w)->click();
    QVERIFY(bath.f.dialogs.unexpectedCalls.isEmpty());
    QCOMPARE(TableLines(w), file);
    // Its marks show whatever the window's language.
    QCOMPARE(w.chart()->StepMarks().Count(), 1);
    QCOMPARE(w.chart()->AlarmMarks().Count(), 1);
    QVERIFY(w.record().Language() == recorded);

    // Recorded on, in the record's language.
    Form::RecordBtn(w)->click();
    bath.applySetpoint(QStringLiteral("27"));
    // Its three event lines, the bath's and the setpoint's.
    QVERIFY(bath.eventLines(3 + 2));
    const QStringList events = EventTexts(w);
    QCOMPARE(events.mid(events.size() - 2), (QStringList{BathLine(recorded), setpoint}));
    QVERIFY(bath.f.dialogs.unexpectedCalls.isEmpty());
}

QTEST_MAIN(TestEventLines)
#include "tst_eventlines.moc"
