// Switching the interface between English and Russian, on the real windows.

#include "core/Astr.h"
#include "app/Language.h"
#include "app/SettingsForm.h"
#include "link/LinkError.h"
#include "record/RecordFormat.h"
#include "support/BathFixture.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Everything a window shows from its translation data, in both languages.
struct TranslationRow {
    // The name the row is checked against: a child object's name, TMainFrm or TSettingsFrm for the
    // two windows, or OpenDlg or SaveDlg for the file dialogs. shownText resolves it in that
    // order.
    const char* component;
    // A component can appear in several rows, one per property. For example, cbYAuto has both a
    // caption row and a hint row.
    const char* property; // caption, hint, title or filter
    const char* english;
    const char* russian;
};

// Each row becomes one data row of translationData, and startsInRussianWhenTheSettingsSaySo walks
// the whole table. Rows whose two texts are equal, such as the window caption or Panel5, check
// that a switch leaves those texts unchanged.
const TranslationRow kTranslationData[] = {
{"TMainFrm", "caption", "Quintara v7.3 - Orvelle", "Quintara v7.3 - Orvelle"},
        {"GraphTab", "caption", "Plot", "Графики"},
        {"RecordBtn", "caption", "Record", "Запись"},
        {"ClearBtn", "caption", "Clear", "Очистка"},
        {"CatchBtn", "caption", "Trace", "Захват"},
        {"stYScale", "caption", "0.001", "0.001"},
        {"cbYAuto", "caption", "Auto", "Авто"},
        {"FrameBtn", "caption", "Frame", "Фрейм"},
        {"CatchPnl", "caption", "Nope", "Нет"},
        {"cbXAuto", "caption", "Whole record", "Вся запись"},
        {"ValTab", "caption", "Table", "Таблица"},
        {"ConsoleTab", "caption", "Console", "Консоль"},
        {"ChangeSetBtn", "caption", "Apply", "Изменить"},
        {"ReadSetBtn", "caption", "Read", "Прочитать"},
        {"StaticText1", "caption", "Safety:", "Защита:"},
        {"stAlarm", "caption", "no alarm", "норма"},
        {"SettingsBtn", "caption", "Settings", "Настройки"},
        {"AdaptersBtn", "caption", "Bath", "Термостаты"},
        {"OpenAction", "caption", "Open", "Открыть"},
        {"SaveAction", "caption", "Save", "Сохранить"},
        {"PrintAction", "caption", "Print", "Печать"},
        {"CopyAction", "caption", "Copy", "Копировать"},
        {"FramePopupItem", "caption", "5 minutes", "5 минут"},
        {"N151", "caption", "15 minutes", "15 минут"},
        {"N301", "caption", "30 minutes", "30 минут"},
        {"N11", "caption", "1 hour", "1 час"},
        {"N21", "caption", "2 hours", "2 часа"},
        {"lbTemp", "caption", "Temperature, °C", "Температура, °C"},
        {"lbSet", "caption", "Setpoint, °C", "Уставка, °C"},
        {"stYScale", "hint", "Scale factor", "Коэффициент масштаба"},
        {"cbYAuto", "hint", "Auto scale", "Автомасштаб"},
        {"TrackBar", "hint", "Scale", "Масштаб"},
        {"cbXAuto", "hint", "View whole plot", "Показать всю запись"},
        {"edConsole", "hint", "clr - clear console", "clr - очищает консоль"},
        {"ChangeSetBtn", "hint", "New setpoint", "Задать новую уставку"},
        {"ReadSetBtn", "hint", "Read bath's setpoint", "Прочитать из термостата текущую уставку"},
        {"SettingsBtn", "hint", "Application settings", "Настройки программы"},
        {"AdaptersBtn", "hint", "List of connected baths", "Список подключенных термостатов"},
        {"OpenAction", "hint", "Open plot", "Открыть графики"},
        {"SaveAction", "hint", "Save plot", "Сохранить графики"},
        {"PrintAction", "hint", "Print plot", "Печать графиков"},
        {"CopyAction", "hint", "Copy plot to clipboard", "Копировать графики в буфер обмена"},
        {"TSettingsFrm", "caption", "Application settings", "Настройки программы"},
        {"Label1", "caption", "Polling time, ms", "Период опроса термостата, мс"},
        {"lbStableWindow", "caption", "Stability window, min", "Окно стабильности, мин"},
        {"lbStableBand", "caption", "Stability band, °C", "Полоса стабильности, °C"},
        {"lbStableTolerance", "caption", "Setpoint tolerance, °C", "Допуск уставки, °C"},
        {"lbAlarmBand", "caption", "Alarm band around the setpoint, °C", "Допуск тревоги от уставки, °C"},
        {"lbAlarmDelay", "caption", "Alarm delay, min", "Задержка тревоги, мин"},
        {"cbAlarmOutOfBand", "caption", "Out of band", "Вне допуска"},
        {"cbAlarmBathAlarm", "caption", "Bath alarm", "Авария термостата"},
        {"cbAlarmBathOff", "caption", "Bath off", "Термостат выключен"},
        {"cbAlarmNoReadings", "caption", "No readings", "Нет показаний"},
        {"cbAlarmNoCommands", "caption", "Not taking commands", "Не принимает команды"},
        {"cbAlarmProgramFault", "caption", "Program fault", "Сбой программы"},
        {"cbAlarmRecordNotWritten", "caption", "Record not written", "Запись не сохраняется"},
        {"cbAlarmBrokerUnreachable", "caption", "Broker unreachable", "Брокер недоступен"},
        {"lbAlarmCommand", "caption", "Command run at each alarm and clearing:",
         "Команда при каждой тревоге и её снятии:"},
        {"cbAlarmNotify", "caption", "Desktop notifications", "Уведомления на рабочем столе"},
        {"OkBtn", "caption", "OK", "ОК"},
        {"CancelBtn", "caption", "Cancel", "Отмена"},
        {"Panel5", "caption", "Panel5", "Panel5"},
        {"ToolBar1", "caption", "ToolBar", "ToolBar"},
        {"ToolButton5", "caption", "ToolButton5", "ToolButton5"},
        {"ToolButton2", "caption", "ToolButton2", "ToolButton2"},
        {"OpenDlg", "title", "Open plot file", "Открытие файла данных"},
        {"OpenDlg", "filter", "Application files (*.csv);;All files (*)", "Файлы приложения (*.csv);;Все файлы (*)"},
        {"SaveDlg", "title", "Save plot file", "Сохранение данных в файл"},
        {"SaveDlg", "filter", "Application files (*.csv);;All files (*)", "Файлы приложения (*.csv);;Все файлы (*)"},
};

// One entry of the numbered string table read through IdsText: the id, then its text in each
// language.
struct IdsRow {
    int id;
    const char* english;
    const char* russian;
};

// Ids run from 0 to 33 without gaps, so idsTextFallsBackToIds0 can use 34 as the first unused id.
// IDS_11 is followed by a status number and one of IDS_13 to IDS_18, as linkErrorText_data shows:
// "Invalid request. Status code" + "5" + ": value out of range".
const IdsRow kStringTable[] = {
        {0, "Bath: ", "Термостат: "},
        {1, "Bath: not selected", "Термостат: не выбран"},
        {2, "Record", "Запись"},
        {3, "Stop", "Стоп"},
        {4, " ", " "},
        {5, "All measured data will be deleted. Proceed?", "Все измеренные значения будут удалены.\nПродолжить?"},
        {6, "Nope", "Нет"},
        {7, "Void", "Пустой"},
        {8, "Tracking:", "Захват: "},
        {9, "Click on the graph line to get coordinates", "Клик по графику - для получения координат"},
        {10, "Unexpected response", "Неожиданный ответ термостата"},
        {11, "Invalid request. Status code", "Ошибочный запрос. Код статуса"},
        {12, "Setpoint value is not a number", "Введенное значение уставки не является числом"},
        {13, ": invalid request format", ": неверный формат запроса"},
        {14, ": invalid value format", ": неверный формат значения"},
        {15, ": unknown addressee", ": неизвестный адресат"},
        {16, ": unknown command", ": неизвестная операция"},
        {17, ": value out of range", ": значение вне диапазона"},
        {18, ": command not available in \"OFF\" state", ": команда не доступна в состоянии \"выключено\""},
        {19, "Bath is off", "Термостат выключен"},
        {20, "no alarm", "норма"},
        {21, "overheat", "перегрев"},
        {22, "low level", "уровень"},
        {23, "pump", "насос"},
        {24, "heater", "ТЭНы"},
        {25, "ADC", "АЦП"},
        {26, "sensor", "датчик"},
        {27, "Unsaved data will be lost. Open the file anyway?", "Не сохраненные данные будут потеряны. Все равно открыть файл?"},
        {28, "Data was modified. Save changes?", "Дaнные были изменены. Сохранить изменения?"},
        {29, " (adapter)", " (адаптер)"},
        {30, "T(int)", "T(внутр)"},
        {31, "T(ext)", "T(внеш)"},
        {32, "Power", "Мощность"},
        {33, "The previous version of the file will be loaded", "Будет загружен файл предыдущей версии программы"},
};

// Captions the window sets from its state once a bath or the scale is known;
// for them the translation data is checked, and the shown text by
// stateTextsFollowTheLanguage.
bool showsState(const QString& component, const QString& property)
{
    // For these two captions the label text depends on window state (the alarm code, the track bar
    // value). So shownText asks the translator for the design caption instead of reading the
    // label.
    return property == QLatin1String("caption") &&
           (component == QLatin1String("stYScale") || component == QLatin1String("stAlarm"));
}

// The tool buttons that show an action's caption and hint.
QAbstractButton* boundButton(TMainFrm& frm, const QString& action)
{
    // Only these four actions have a tool button that mirrors them. translationData then also
    // checks the button's text or tooltip; any other component gets nullptr and no button check.
    if (action == QLatin1String("OpenAction"))
        return Form::OpenGraphBtn(frm);
    if (action == QLatin1String("SaveAction"))
        return Form::SaveGraphBtn(frm);
    if (action == QLatin1String("PrintAction"))
        return Form::PrintBtn(frm);
    if (action == QLatin1String("CopyAction"))
        return Form::CopyBtn(frm);
    return nullptr;
}

// The text a component shows for one property of the translation data.
QString shownText(TMainFrm& frm, const QString& component, const QString& property)
{
    // The state captions are looked up under the TMainFrm context, so the comparison checks the
    // loaded translation even while the label itself is empty or shows a value such as "0.5".
    if (showsState(component, property))
        return QCoreApplication::translate("TMainFrm", component == QLatin1String("stAlarm") ? "no alarm" : "0.001");
    // The file dialogs are not children of the window. Their title and filter come from
    // RecordFileDialogTexts, which is called afresh here, so a call made after a switch sees the
    // new language.
    if (component == QLatin1String("OpenDlg") || component == QLatin1String("SaveDlg")) {
        const TRecordFileDialogTexts texts = RecordFileDialogTexts();
        if (property == QLatin1String("filter"))
            return texts.filter;
        return component == QLatin1String("OpenDlg") ? texts.openTitle : texts.saveTitle;
    }
    // The settings form is reached through settingsForm(). Every other name is searched among the
    // main window's descendants by object name, and the first match is taken.
    QObject* object = component == QLatin1String("TMainFrm")       ? &frm
                      : component == QLatin1String("TSettingsFrm") ? static_cast<QObject*>(&frm.settingsForm())
                                                                   : frm.findChild<QObject*>(component);
    // An unknown name yields a marker text that cannot equal any expected value, so the comparison
    // fails and its message shows the missing name.
    if (!object)
        return QStringLiteral("<no component %1>").arg(component);
    // Hints are read through the toolTip property, which actions and widgets both provide.
    if (property == QLatin1String("hint"))
        return object->property("toolTip").toString();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->text();
    auto* widget = qobject_cast<QWidget*>(object);
    // Tab pages are checked before buttons and labels because a page's caption lives in the tab
    // bar, not on the page widget. indexOf returns -1 for any widget that is not a page.
    if (const int page = Form::Tabs(frm)->indexOf(widget); page >= 0)
        return Form::Tabs(frm)->tabText(page);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    // The two windows fall through to here. For example, TSettingsFrm gives "Application settings"
    // while English is active.
    return widget->windowTitle();
}

// The fixed size makes the status bar 970 pixels wide. onlyALeftClickOnTheTagSwitches checks that
// width and derives its click positions from it.
void showWide(TMainFrm& frm)
{
    frm.resize(970, 629);
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
}

void clickStatusBar(TMainFrm& frm, int x, Qt::MouseButton button = Qt::LeftButton)
{
    // The click is at half the bar's height with no keyboard modifiers, so only x and the button
    // decide what is hit.
    QTest::mouseClick(Form::StatusBar(frm), button, {}, QPoint(x, Form::StatusBar(frm)->height() / 2));
}

// A left click on the language tag, in the last 50 pixels of the bar.
void clickLanguageTag(TMainFrm& frm)
{
    // Ten pixels from the right edge, which is x 960 when the bar is 970 wide, well inside the
    // tag.
    clickStatusBar(frm, Form::StatusBar(frm)->width() - 10);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the rows that the slot of
// the same name without the suffix reads through QFETCH, and that slot runs once per row.
class TestLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translationData_data();
    void translationData();
    void onlyALeftClickOnTheTagSwitches_data();
    void onlyALeftClickOnTheTagSwitches();
    void switchRedoesTheStatusBarAndTheTexts();
    void stateTextsFollowTheLanguage();
    void settingsDialogFollowsWhileHidden();
    void startsInEnglishWithoutSettings();
    void startsInRussianWhenTheSettingsSaySo();
    void messageBoxesKeepEnglishTitlesAndButtons();
    void idsText_data();
    void idsText();
    void idsTextFallsBackToIds0();
    void linkErrorText_data();
    void linkErrorText();
};

void TestLanguage::translationData_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // Row names are "component property", for example "cbYAuto hint", so a failure names the
    // entry.
    for (const TranslationRow& row : kTranslationData) {
        QTest::addRow("%s %s", row.component, row.property)
            << QString::fromUtf8(row.component) << QString::fromUtf8(row.property) << QString::fromUtf8(row.english)
            << QString::fromUtf8(row.russian);
    }
}

void TestLanguage::translationData()
{
    QFETCH(QString, component);
    QFETCH(QString, property);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    // Each row gets a fresh window, so every row starts in English whatever the previous row left
    // behind.
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    showWide(frm);
    QAbstractButton* button = boundButton(frm, component);

    // The check runs in English, then Russian, then English again, with a tag click after each.
    // The third comparison proves that switching back restores the first text; the last click only
    // leaves the window in Russian before it is destroyed.
    for (const QString& expected : {english, russian, english}) {
        QCOMPARE(shownText(frm, component, property), expected);
        if (button)
            QCOMPARE(property == QLatin1String("hint") ? button->toolTip() : button->text(), expected);
        clickLanguageTag(frm);
    }
}

void TestLanguage::onlyALeftClickOnTheTagSwitches_data()
{
    QTest::addColumn<int>("fromRight"); // x = width - fromRight
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("switches");

    // With the bar 970 wide, fromRight 1 clicks x 969 and 50 clicks x 920, both on the tag. 51
    // clicks x 919, just outside it, and 965 clicks x 5 in the first panel.
    QTest::newRow("left, last pixel") << 1 << Qt::LeftButton << true;
    QTest::newRow("left, 50 from the right") << 50 << Qt::LeftButton << true;
    QTest::newRow("left, 51 from the right") << 51 << Qt::LeftButton << false;
    QTest::newRow("left, first panel") << 965 << Qt::LeftButton << false;
    // Right and middle clicks land on the tag but must not switch.
    QTest::newRow("right, on the tag") << 10 << Qt::RightButton << false;
    QTest::newRow("middle, on the tag") << 10 << Qt::MiddleButton << false;
}

void TestLanguage::onlyALeftClickOnTheTagSwitches()
{
    QFETCH(int, fromRight);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, switches);

    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    showWide(frm);
    // The click positions assume the bar spans the whole 970-pixel window width.
    QCOMPARE(Form::StatusBar(frm)->width(), 970);
    // An earlier left press on the tag must not turn a later click elsewhere
    // into a switch.
    QTest::mousePress(Form::StatusBar(frm), Qt::LeftButton, {}, QPoint(Form::StatusBar(frm)->width() - 5, 5));
    // The release happens at (5, -20) in bar coordinates, that is, left of the tag and above the
    // bar.
    QTest::mouseRelease(Form::StatusBar(frm), Qt::LeftButton, {}, QPoint(5, -20));
    // English is still active, so the press alone did not count as a switch.
    QVERIFY(frm.english());

    clickStatusBar(frm, Form::StatusBar(frm)->width() - fromRight, button);

    QCOMPARE(frm.english(), !switches);
    // Panel 3 names the language a click switches to. It reads "  RUS" with two leading spaces
    // while English is shown, and " ENG" with one while Russian is.
    QCOMPARE(Form::StatusBar(frm)->panelText(3), switches ? QStringLiteral(" ENG") : QStringLiteral("  RUS"));
    QCOMPARE(Form::Tabs(frm)->tabText(0), switches ? QStringLiteral("Графики") : QStringLiteral("Plot"));
}

void TestLanguage::switchRedoesTheStatusBarAndTheTexts()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    showWide(frm);
    // Before any switch, panel 0 shows IDS_1 and panel 3 offers Russian.
    QCOMPARE(Form::StatusBar(frm)->panelText(0), QStringLiteral("Bath: not selected"));
    QCOMPARE(Form::StatusBar(frm)->panelText(3), QStringLiteral("  RUS"));

    // The expected texts after each of the two switches in turn: first into Russian, then back
    // into English.
    const struct {
        const char* panel0;
        const char* panel3;
        const char* chartHint;
        const char* status1;
        const char* alarm0;
    } languages[] = {
        {"Термостат: не выбран", " ENG", "Клик по графику - для получения координат", ": неверный формат запроса",
         "перегрев"},
        {"Bath: not selected", "  RUS", "Click on the graph line to get coordinates", ": invalid request format",
         "overheat"},
    };
    for (const auto& language : languages) {
        // Before each switch, panels 1 and 2 get a bath status and a chart coordinate. The switch
        // must empty both instead of keeping or translating them.
        Form::StatusBar(frm)->setPanelText(1, IdsText(19));
        Form::StatusBar(frm)->setPanelText(2, QStringLiteral("X = 2 13:05:07, Y = 25.37"));
        clickLanguageTag(frm);

        QCOMPARE(Form::StatusBar(frm)->panelText(0), QString::fromUtf8(language.panel0));
        QCOMPARE(Form::StatusBar(frm)->panelText(1), QString());
        QCOMPARE(Form::StatusBar(frm)->panelText(2), QString());
        QCOMPARE(Form::StatusBar(frm)->panelText(3), QString::fromUtf8(language.panel3));
        // The chart's hint is IDS_9 in the new language.
        QCOMPARE(frm.chart()->toolTip(), QString::fromUtf8(language.chartHint));
        // Dialog texts collect across calls, so they are cleared for the count below to see
        // exactly one error per language.
        fixture.dialogs.clear();
        // A setpoint read is answered with status 1. The error text must end with IDS_13 in the
        // active language, the same status-to-text pairing as status 5 with IDS_17 in
        // linkErrorText_data.
        DispatchLine(frm.link(), kReadSetpoint, QStringLiteral(":00000000 1"));
        // The box opens once the link's handling has returned.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.dialogs.texts("error").size(), 1);
        QVERIFY(fixture.dialogs.texts("error").at(0).endsWith(QString::fromUtf8(language.status1)));
        // Alarm code "000001" maps to IDS_21, looked up at call time.
        QCOMPARE(frm.AlarmCaption(QStringLiteral("000001")), QString::fromUtf8(language.alarm0));
    }
}

void TestLanguage::stateTextsFollowTheLanguage()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    showWide(frm);
    // Without a bath the alarm label is empty, not its design caption.
    QCOMPARE(Form::stAlarm(frm)->text(), QString());
    clickLanguageTag(frm);
    QCOMPARE(Form::stAlarm(frm)->text(), QString());
    clickLanguageTag(frm);

    // Recording and a track bar value produce captions that differ from the design ones. The
    // record button shows IDS_3 and the scale label shows "0.5" for value 5, neither of which a
    // plain retranslation of the design captions would give.
    frm.record().StartRecording();
    Form::RecordBtn(frm)->setText(IdsText(3));
    Form::TrackBar(frm)->setValue(5);
    // ShowAlarm sets the label from the alarm code; "000001" gives IDS_21, "overheat" in English.
    frm.ShowAlarm(QStringLiteral("000001"));
    QCOMPARE(Form::stAlarm(frm)->text(), QStringLiteral("overheat"));

    clickLanguageTag(frm);
    // Qt posts its own LanguageChange afterwards; it must not undo the switch.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // While recording, the switch must give the Russian IDS_3 instead of the design caption IDS_2.
    // The scale label must keep its computed value rather than revert to 0.001.
    QCOMPARE(Form::RecordBtn(frm)->text(), QStringLiteral("Стоп"));
    QCOMPARE(Form::stYScale(frm)->text(), QStringLiteral("0.5"));
    QCOMPARE(Form::stAlarm(frm)->text(), QStringLiteral("перегрев"));
    QCOMPARE(Form::StatusBar(frm)->panelText(3), QStringLiteral(" ENG"));

    // With recording stopped, the next switch must show the design caption again. Code "000000"
    // gives IDS_20 in the language active at that moment.
    frm.record().StopRecording();
    frm.ShowAlarm(QStringLiteral("000000"));
    QCOMPARE(Form::stAlarm(frm)->text(), QStringLiteral("норма"));
    clickLanguageTag(frm);
    QCoreApplication::sendPostedEvents();
    // Back in English, and with recording stopped, the button shows IDS_2 and the scale value is
    // still kept.
    QCOMPARE(Form::RecordBtn(frm)->text(), QStringLiteral("Record"));
    QCOMPARE(Form::stYScale(frm)->text(), QStringLiteral("0.5"));
    QCOMPARE(Form::stAlarm(frm)->text(), QStringLiteral("no alarm"));
}

void TestLanguage::settingsDialogFollowsWhileHidden()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    showWide(frm);
    // The settings form exists from construction but stays hidden. The switch must translate it
    // without showing it.
    QVERIFY(frm.settingsForm().isHidden());
    clickLanguageTag(frm);
    QVERIFY(frm.settingsForm().isHidden());

    // Opened after the switch, it shows the new language.
    QString shownTitle;
    QString shownLabel;
    // The script records what the dialog shows while it is open, then answers Rejected, as Cancel
    // would, so no setting changes.
    fixture.dialogs.dialogScripts.push_back([&](QDialog& dialog) {
        shownTitle = dialog.windowTitle();
        shownLabel = frm.settingsForm().Label1->text();
        return int(QDialog::Rejected);
    });
    Form::SettingsBtn(frm)->click();
    QCOMPARE(shownTitle, QStringLiteral("Настройки программы"));
    QCOMPARE(shownLabel, QStringLiteral("Период опроса термостата, мс"));
    // The OK button text is checked on the form after the dialog has closed.
    QCOMPARE(frm.settingsForm().OkBtn->text(), QStringLiteral("ОК"));
    // No dialog was opened outside the script given above.
    QVERIFY(fixture.dialogs.unexpectedCalls.isEmpty());
}

void TestLanguage::startsInEnglishWithoutSettings()
{
    // The window is not shown here, so construction alone must set the English texts, including
    // the title of the hidden settings form.
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    QVERIFY(frm.english());
    QCOMPARE(Form::StatusBar(frm)->panelText(3), QStringLiteral("  RUS"));
    QCOMPARE(Form::Tabs(frm)->tabText(0), QStringLiteral("Plot"));
    QCOMPARE(frm.settingsForm().windowTitle(), QStringLiteral("Application settings"));
}

void TestLanguage::startsInRussianWhenTheSettingsSaySo()
{
    // Settings text in INI form with CRLF line ends. En=0 under [App] asks for Russian from the
    // start.
    WindowFixture fixture(nullptr, QStringLiteral("[App]\r\nEn=0\r\n"));
    TMainFrm& frm = fixture.window();

    QVERIFY(!frm.english());
    QCOMPARE(Form::StatusBar(frm)->panelText(3), QStringLiteral(" ENG"));
    QCOMPARE(Form::StatusBar(frm)->panelText(0), QStringLiteral("Термостат: не выбран"));
    // Every row, including the state captions and file-dialog texts, must already be Russian
    // without a single click.
    for (const TranslationRow& row : kTranslationData) {
        const QString component = QString::fromUtf8(row.component);
        const QString property = QString::fromUtf8(row.property);
        QVERIFY2(shownText(frm, component, property) == QString::fromUtf8(row.russian),
                 qPrintable(component + u' ' + property));
    }
    // IdsText follows the starting language as well.
    QCOMPARE(IdsText(1), QStringLiteral("Термостат: не выбран"));
}

void TestLanguage::messageBoxesKeepEnglishTitlesAndButtons()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    showWide(frm);
    // The box is built afresh on each call, so it reflects the language active at that moment. The
    // list holds the title, the message, then the Yes, No, Ok and Cancel button texts, in that
    // order.
    const auto buttonTexts = [&frm] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), IdsText(28),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel, &frm);
        QStringList texts{box.windowTitle(), box.text()};
        for (auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
            texts << box.button(button)->text();
        return texts;
    };
    QStringList expected = buttonTexts();
    // Index 2 is the Yes button. Its text carries the "&" mnemonic marker, so the expected value
    // must include it.
    QCOMPARE(expected.value(2), QStringLiteral("&Yes"));

    clickLanguageTag(frm);
    QVERIFY(!frm.english());
    // Only the message follows the language.
    expected[1] = QStringLiteral("Дaнные были изменены. Сохранить изменения?");
    // The title stays "Confirm" and all four buttons keep the texts from the first call.
    QCOMPARE(buttonTexts(), expected);
}

void TestLanguage::idsText_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    for (const IdsRow& row : kStringTable) {
        // Rows are named IDS_0 to IDS_33 after the id.
        QTest::addRow("IDS_%d", row.id) << row.id << QString::fromUtf8(row.english)
                                        << QString::fromUtf8(row.russian);
    }
}

void TestLanguage::idsText()
{
    QFETCH(int, id);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    // A fresh dispatcher is expected to start in English. SetActiveLanguage changes what the free
    // function IdsText returns, so each check goes through IdsText, not through the dispatcher.
    TLangDispatcher dispatcher;
    QCOMPARE(IdsText(id), english);
    dispatcher.SetActiveLanguage(TLangDispatcher::kRussian);
    QCOMPARE(IdsText(id), russian);
    dispatcher.SetActiveLanguage(TLangDispatcher::kEnglish);
    QCOMPARE(IdsText(id), english);
}

void TestLanguage::idsTextFallsBackToIds0()
{
    TLangDispatcher dispatcher;
    // 34 is one past the last id and 1000 is far beyond it. Both return IDS_0's text rather than
    // an empty string.
    QCOMPARE(IdsText(34), QStringLiteral("Bath: "));
    QCOMPARE(IdsText(1000), QStringLiteral("Bath: "));
    dispatcher.SetActiveLanguage(TLangDispatcher::kRussian);
    // The fallback uses IDS_0 in the active language.
    QCOMPARE(IdsText(34), QStringLiteral("Термостат: "));
    // IDS_5 is two lines in Russian.
    QCOMPARE(IdsText(5).split(u'\n'),
             (QStringList{"Все измеренные значения будут удалены.", "Продолжить?"}));
}

void TestLanguage::linkErrorText_data()
{
    QTest::addColumn<TLinkError>("error");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // with builds an error of one kind and lets a lambda set the fields that kind's text uses,
    // such as Device, Reason or Holder.
    const auto with = [](TLinkErrorKind kind, auto&& fill) {
        TLinkError error = TLinkError::Of(kind);
        fill(error);
        return error;
    };

    // Refused pairs a command with a status. The text is IDS_11, then the number with no space,
    // then that status's explanation, so 5 gives "Status code5: value out of range".
    QTest::newRow("status with an explanation")
        << TLinkError::Refused(kWriteSetpoint, 5) << "Invalid request. Status code5: value out of range"
        << "Ошибочный запрос. Код статуса5: значение вне диапазона";
    // The table has no explanation for status 9, so the text ends at the number.
    QTest::newRow("status the table does not name")
        << TLinkError::Refused(kReadInternal, 9) << "Invalid request. Status code9"
        << "Ошибочный запрос. Код статуса9";
    // BathOff uses IDS_19.
    QTest::newRow("bath off") << TLinkError::Of(TLinkErrorKind::BathOff) << "Bath is off" << "Термостат выключен";
    QTest::newRow("unanswered") << TLinkError::Of(TLinkErrorKind::Unanswered, kConsole) << "The bath did not answer"
                                << "Термостат не ответил";
    QTest::newRow("takes no commands") << TLinkError::Of(TLinkErrorKind::NotTakingCommands)
                                       << "The bath does not take commands" << "Термостат не принимает команды";
    // Device and Reason are inserted as given. The Reason stays in English inside the Russian
    // text.
    QTest::newRow("cannot be opened")
        << with(TLinkErrorKind::CannotOpen, [](TLinkError& e) { e.Device = "/dev/hidraw3"; e.Reason = "Input/output error"; })
        << "The bath /dev/hidraw3 cannot be opened for reading and writing (Input/output error). Nothing can be "
           "sent to it or read from it."
        << "Термостат /dev/hidraw3 нельзя открыть для чтения и записи (Input/output error). Ему ничего нельзя "
           "отправить и от него ничего нельзя получить.";
    // NoAccess shares its opening with CannotOpen but ends with setup steps instead of a
    // consequence.
    QTest::newRow("no access")
        << with(TLinkErrorKind::NoAccess, [](TLinkError& e) { e.Device = "/dev/hidraw3"; e.Reason = "Permission denied"; })
        << "The bath /dev/hidraw3 cannot be opened for reading and writing (Permission denied). Install the udev "
           "rule 70-quintara.rules (see \"Using a real bath\" in the README), then run \"sudo udevadm trigger\" or "
           "plug the bath in again."
        << "Термостат /dev/hidraw3 нельзя открыть для чтения и записи (Permission denied). Установите правило udev "
           "70-quintara.rules (см. \"Using a real bath\" в README), затем выполните \"sudo udevadm trigger\" или "
           "подключите термостат заново.";
    QTest::newRow("unplugged") << with(TLinkErrorKind::Unplugged, [](TLinkError& e) { e.Device = "B-0001"; })
                               << "The bath B-0001 was unplugged" << "Термостат B-0001 отключён";
    // MalformedAnswer gives IDS_10; the command passed with it does not appear in the text.
    QTest::newRow("malformed answer") << TLinkError::Of(TLinkErrorKind::MalformedAnswer, kReadAlarm)
                                      << "Unexpected response" << "Неожиданный ответ термостата";
    // An exception's message is its own: it is not translated here.
    QTest::newRow("exception") << with(TLinkErrorKind::Exception, [](TLinkError& e) { e.Reason = "Device cannot be opened"; })
                               << "Device cannot be opened" << "Device cannot be opened";
    // With a Holder process id, the text names another copy of the program and that process.
    QTest::newRow("in use, by another Quintara")
        << with(TLinkErrorKind::InUse, [](TLinkError& e) { e.Device = "B-0002"; e.Holder = 4242; })
        << "The bath B-0002 is in use by another Quintara (process 4242)"
        << "Термостат B-0002 используется другой копией Quintara (процесс 4242)";
    // With Adapter set and no Holder, the device gets the IDS_29 suffix and the text names another
    // program.
    QTest::newRow("in use behind the adapter, by another program")
        << with(TLinkErrorKind::InUse, [](TLinkError& e) { e.Device = "A-0001"; e.Adapter = true; })
        << "The bath A-0001 (adapter) is in use by another program"
        << "Термостат A-0001 (адаптер) используется другой программой";
    // Pattern, Source and Reason are all inserted. The Reason again stays untranslated in the
    // Russian text.
    QTest::newRow("invalid pattern")
        << with(TLinkErrorKind::InvalidPattern, [](TLinkError& e) {
               e.Pattern = "thermostat(";
               e.Source = "/home/u/quintara.ini";
               e.Reason = "missing closing parenthesis";
           })
        << "The product pattern \"thermostat(\" (usb/pname in /home/u/quintara.ini) is not a valid regular "
           "expression: missing closing parenthesis. No bath can be recognised until it is corrected."
        << "Шаблон имени изделия \"thermostat(\" (usb/pname в /home/u/quintara.ini) не является правильным "
           "регулярным выражением: missing closing parenthesis. Термостаты не будут найдены, пока он не исправлен.";
    // Same text as IDS_12.
    QTest::newRow("setpoint not a number") << TLinkError::Of(TLinkErrorKind::SetpointNotANumber, kWriteSetpoint)
                                           << "Setpoint value is not a number"
                                           << "Введенное значение уставки не является числом";
    // In English in both languages, like the framework's own texts.
    QTest::newRow("device data error") << TLinkError::Of(TLinkErrorKind::DeviceDataError) << "Device data error"
                                       << "Device data error";
}

void TestLanguage::linkErrorText()
{
    // Each row's error is a value built in linkErrorText_data and passed through the test data.
    QFETCH(TLinkError, error);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    // The text follows the language active when it is asked for, not when
    // the error was made.
    TLangDispatcher dispatcher;
    // The same error object gives English, then Russian, then English again, because Text() reads
    // the active language on each call.
    QCOMPARE(error.Text(), english);
    dispatcher.SetActiveLanguage(TLangDispatcher::kRussian);
    QCOMPARE(error.Text(), russian);
    dispatcher.SetActiveLanguage(TLangDispatcher::kEnglish);
    QCOMPARE(error.Text(), english);
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
