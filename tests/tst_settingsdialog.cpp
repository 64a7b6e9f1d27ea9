// The settings dialog, driven as the user drives it: typing, OK, Cancel, Escape,
// the close box.

#include "alarm/AlarmEngine.h"
#include "app/MainForm.h"
#include "app/SettingsForm.h"
#include "program/Stability.h"
#include "support/LinkParts.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

namespace {

// Ways out that leaveDialog knows. Enter is not a way out but a key that must leave the dialog
// open, so that case closes it afterwards with Cancel.
enum class Leave { Ok, Cancel, Escape, CloseBox, Enter };

// The dialog as the window the user works in. (QWindow::isActive() is true
// for a dialog already when its parent is the active window.)
bool waitUntilActive(QWidget& dialog)
{
    // qWaitFor polls until the lambda holds or its default timeout of five seconds runs out. A
    // false return lets a script report -1 rather than send keys to a window that does not have
    // the keyboard.
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; });
}

// What the user saw when the dialog came up.
struct Shown {
    // Text of the period field at the moment the dialog became active, before any key was sent.
    QString text;
    // Selected part of that text. It equals text when the whole of it is selected, which is what
    // lets typing replace the shown period instead of adding to it.
    QString selected;
    // True when the period field held the keyboard focus as the dialog came up.
    bool focused = false;
};

// Leaves the shown dialog as said, from the field that has the focus; the
// dialog's result, or a negative number when it did not close as it should.
int leaveDialog(TSettingsFrm& settings, QWidget* focus, Leave leave)
{
    // Each case sends the event a user would produce; one check after the switch tells whether the
    // dialog closed. QDialog results are 0 and 1, so the negative codes can never be mistaken for
    // a result.
    switch (leave) {
    case Leave::Ok:
        QTest::mouseClick(settings.OkBtn, Qt::LeftButton);
        break;
    case Leave::Cancel:
        QTest::mouseClick(settings.CancelBtn, Qt::LeftButton);
        break;
    case Leave::Escape:
        // Escape goes to the focused field, so it travels as a real key press does: through the
        // field's own key handling and then up to the dialog.
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
    case Leave::CloseBox:
        // close() stands for the close box: it goes through the close event rather than any
        // button.
        settings.close();
        break;
    case Leave::Enter:
        // With neither button default nor autoDefault (createdHiddenAtStartUp checks this), Return
        // is expected to leave the dialog shown.
        QTest::keyClick(focus, Qt::Key_Return);
        if (!settings.isVisible())
            return -2; // Enter must not leave the dialog
        // Cancel then closes it, so an Enter run ends Rejected like the other ways out, and a
        // script that got this far never returns -3 from this case unless Cancel itself fails.
        QTest::mouseClick(settings.CancelBtn, Qt::LeftButton);
        break;
    }
    // -3 means the dialog is still on screen after the way out was taken; otherwise the caller
    // gets QDialog::Accepted or QDialog::Rejected.
    return settings.isVisible() ? -3 : settings.result();
}

// A dialog script, as a person uses the dialog: it comes up, the user types
// into the field that has the focus (without selecting anything first) and
// leaves the dialog as said. shown records what the field showed first.
std::function<int(QDialog&)> typeAndLeave(const QString& typed, Leave leave, Shown* shown = nullptr)
{
    // Captures by value, so the script outlives the call that built it. Only the pointer shown is
    // copied, so the Shown it points to must live until the script has run.
    return [=](QDialog& dialog) {
        // The cast is unchecked: the script must only ever be handed the settings dialog.
        auto& settings = static_cast<TSettingsFrm&>(dialog);
        // The script shows the dialog itself and waits for it to be active before any key is sent.
        settings.show();
        if (!waitUntilActive(settings))
            return -1;
        // Keys go to whatever holds the focus, as a user's keys would, not straight to the period
        // field. The tests that record Shown check that this is the period field.
        QWidget* focus = QApplication::focusWidget();
        // Recorded before typing, so it is what the dialog came up with.
        if (shown)
            *shown = {settings.edPollingTime->text(), settings.edPollingTime->selectedText(),
                      focus == settings.edPollingTime};
        // Without a focused widget keys would land nowhere, so the script stops with -4.
        if (!focus)
            return -4;
        QTest::keyClicks(focus, typed);
        // keyClicks with an empty string sends nothing. Delete then removes the selected text, so
        // an empty string means a cleared field. Example: 2000 shown and all selected, typed ""
        // gives Delete and an empty field, which OK reads as 0 and raises to 2000.
        if (typed.isEmpty())
            QTest::keyClick(focus, Qt::Key_Delete);
        return leaveDialog(settings, focus, leave);
    };
}

// What the stability fields showed, after the period's field.
struct ShownFields {
    // The period field as typeAndLeave records it.
    Shown period;
    QStringList stability; // window, band, tolerance
};

// Like typeAndLeave, for the stability fields: the user leaves the period as
// it is and goes on with Tab to the window, the band and the tolerance in
// turn, typing over each (an empty text deletes what is there).
std::function<int(QDialog&)> typeStabilityAndLeave(const QStringList& typed, Leave leave,
                                                   ShownFields* shown = nullptr)
{
    // Same shape as typeAndLeave; the captured list and pointer follow the same lifetime rule.
    return [=](QDialog& dialog) {
        auto& settings = static_cast<TSettingsFrm&>(dialog);
        settings.show();
        if (!waitUntilActive(settings))
            return -1;
        QWidget* focus = QApplication::focusWidget();
        // All three stability texts are read before the first Tab, so they are what this showing
        // filled in.
        if (shown) {
            *shown = {{settings.edPollingTime->text(), settings.edPollingTime->selectedText(),
                       focus == settings.edPollingTime},
                      {settings.edStableWindow->text(), settings.edStableBand->text(),
                       settings.edStableTolerance->text()}};
        }
        if (!focus)
            return -4;
        // Expected Tab targets in order. Entry i of typed must land on fields[i], so typed may
        // hold at most three entries.
        QLineEdit* const fields[] = {settings.edStableWindow, settings.edStableBand, settings.edStableTolerance};
        // An empty typed list sends no Tab at all: the dialog is only shown, recorded and left.
        for (qsizetype i = 0; i < typed.size(); ++i) {
            // Tab from whatever has the focus. The first Tab leaves the period field untouched;
            // later ones leave the stability field typed before.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focus = QApplication::focusWidget();
            // -5 when the tab order differs from window, band, tolerance.
            if (focus != fields[i])
                return -5;
            // A QLineEdit entered with Tab selects all of its text, so these keys replace what the
            // field showed rather than add to it.
            QTest::keyClicks(focus, typed[i]);
            if (typed[i].isEmpty())
                QTest::keyClick(focus, Qt::Key_Delete);
        }
        // focus is the last stability field typed into, or still the period field when typed is
        // empty; Escape and Enter go there.
        return leaveDialog(settings, focus, leave);
    };
}

// What the user does on the Alarms page, after choosing its tab: types over
// the band and then, with Tab, the delay (an empty text deletes what is
// there); goes on with Tab past every switch to the command and types over it
// when typeCommand; clicks the switches of toggled and then, if said, the
// desktop notifications' switch.
struct AlarmEdits {
    // At most two entries, because editAlarmsAndLeave indexes a two-field array with them.
    QStringList typed; // band, delay
    // Kinds as ints, each clicked once per entry, so a kind listed twice ends as it started.
    QList<int> toggled;
    // When false, the command field is neither reached nor typed into, and command is ignored.
    bool typeCommand = false;
    QString command;
    bool toggleNotify = false;
};

// The Alarms page as shown: band, delay, the switches as "1" and "0" in the
// order of the kinds, the command, and Notify as "1" or "0".
QStringList alarmPage(const TSettingsFrm& settings)
{
    // One character per kind, for k from 0 to kAlarmKindCount - 1. The expected strings in the
    // data rows hold eight characters.
    QString switches;
    for (int k = 0; k < kAlarmKindCount; ++k)
        switches += settings.AlarmSwitch(TAlarmKind(k))->isChecked() ? u'1' : u'0';
    // The order is band, delay, switches, command, Notify, matching the rows of
    // everyShowingFillsTheAlarmsPage_data.
    return {settings.edAlarmBand->text(), settings.edAlarmDelay->text(), switches, settings.edAlarmCommand->text(),
            settings.cbAlarmNotify->isChecked() ? QStringLiteral("1") : QStringLiteral("0")};
}

// What the dialog showed as it came up, and the Alarms page once chosen.
struct ShownAlarms {
    Shown period;
    // -1 until the script records the current tab index.
    int page = -1;
    // Filled only after the Alarms tab is chosen, through alarmPage.
    QStringList alarms;
};

// Shared by the Alarms script: types text, and for empty text deletes the selection. The caller
// must make sure the whole field is selected first, or Delete removes only one character.
void typeOver(QWidget* field, const QString& text)
{
    QTest::keyClicks(field, text);
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
}

// Error codes mark where the script went astray: -1 not active, -6 the tab click failed, -5 wrong
// focus on the page, -7 the Tab chain to the command broke.
std::function<int(QDialog&)> editAlarmsAndLeave(const AlarmEdits& edits, Leave leave, ShownAlarms* shown = nullptr)
{
    return [=](QDialog& dialog) {
        auto& settings = static_cast<TSettingsFrm&>(dialog);
        settings.show();
        if (!waitUntilActive(settings))
            return -1;
        QWidget* focus = QApplication::focusWidget();
        if (shown) {
            shown->period = {settings.edPollingTime->text(), settings.edPollingTime->selectedText(),
                             focus == settings.edPollingTime};
            // Taken before the tab click below changes it, so it is the page the dialog came up
            // on.
            shown->page = settings.SettingsTabs->currentIndex();
        }
        QTabBar* tabs = settings.SettingsTabs->tabBar();
        // Clicks the centre of tab 1's rectangle, in tab bar coordinates. -6 follows when that did
        // not make tabAlarms current.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        if (settings.SettingsTabs->currentWidget() != settings.tabAlarms)
            return -6;
        if (shown)
            shown->alarms = alarmPage(settings);
        // The band takes the focus, all of it selected, as its page comes up.
        focus = QApplication::focusWidget();
        // The band must hold the focus with its whole text selected, so the first typeOver
        // replaces it entirely.
        if (focus != settings.edAlarmBand || settings.edAlarmBand->selectedText() != settings.edAlarmBand->text())
            return -5;
        QWidget* const fields[] = {settings.edAlarmBand, settings.edAlarmDelay};
        // The band is typed without a Tab because it already has the focus. Each later entry first
        // moves on with one Tab and must land on the delay.
        for (qsizetype i = 0; i < edits.typed.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(focus, Qt::Key_Tab);
                focus = QApplication::focusWidget();
                if (focus != fields[i])
                    return -5;
            }
            typeOver(focus, edits.typed[i]);
        }
        if (edits.typeCommand) {
            // Tab goes from the delay past the switches, in the order of the kinds.
            QList<QWidget*> chain;
            for (int k = 0; k < kAlarmKindCount; ++k)
                chain << settings.AlarmSwitch(TAlarmKind(k));
            chain << settings.edAlarmCommand;
            // With nothing or only the band typed, the focus is still on the band. One extra Tab
            // puts it on the delay, so the chain check starts where it would after typing both
            // fields.
            if (focus == settings.edAlarmBand) {
                QTest::keyClick(focus, Qt::Key_Tab);
                focus = QApplication::focusWidget();
            }
            // Every Tab must land on the next widget in the chain. The last one is the command
            // field, which is then typed over; the Tab selected its text.
            for (QWidget* next : chain) {
                QTest::keyClick(focus, Qt::Key_Tab);
                focus = QApplication::focusWidget();
                if (focus != next)
                    return -7;
            }
            typeOver(focus, edits.command);
        }
        // The switches are clicked only after all typing, so these clicks cannot upset the Tab
        // chain checks above.
        QList<QAbstractButton*> clicked;
        for (int kind : edits.toggled)
            clicked << settings.AlarmSwitch(TAlarmKind(kind));
        if (edits.toggleNotify)
            clicked << settings.cbAlarmNotify;
        for (QAbstractButton* box : clicked) {
            // On the box itself, as a user clicks it.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
            // A click can move the focus to the box. Recording it sends Escape or Enter to what
            // really has the focus.
            focus = QApplication::focusWidget();
        }
        // Every path that reaches this line gives leaveDialog a non-null focus, taken from the
        // page after the tab click.
        return leaveDialog(settings, focus, leave);
    };
}

// The alarms in use at the start of the alarm tests, none of them a default.
TAlarmSettings alarmsInUse()
{
    // All other members keep their defaults. The expected switch strings show every kind on except
    // the one cleared below.
    TAlarmSettings settings;
    settings.Band = 2.0;
    settings.DelayMinutes = 15;
    // The only switch turned off. With the kinds in their index order, it gives the trailing 0 in
    // "11111110".
    settings.Enabled[size_t(TAlarmKind::BrokerUnreachable)] = false;
    settings.Command = QStringLiteral("/usr/local/bin/page-me --bath");
    // Notify on, so toggling it in a row shows up as "0".
    settings.Notify = true;
    return settings;
}

// Builds expected stability values for QCOMPARE. Any other members keep their defaults on both
// sides.
TStabilitySettings stability(int window, double band, double tolerance)
{
    // Built from defaults; only the three values under test are set below.
    TStabilitySettings settings;
    settings.WindowMinutes = window;
    settings.Band = band;
    settings.Tolerance = tolerance;
    return settings;
}

// The values in use at the start of the stability tests, none of them a default.
const char* const kStabilityInUse = "[Stable]\nWindow=20\nBand=0.03\nTolerance=0.2\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so it compares unequal to any
    // non-empty expected text instead of failing here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs the private slots in declaration order. Each _data slot supplies the rows for the
// test of the same name.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    // Two tests set the default locale. Resetting it to C after every test keeps number formatting
    // in the later tests independent of them.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void createdHiddenAtStartUp();
    void okBringsThePeriodIntoRange_data();
    void okBringsThePeriodIntoRange();
    void otherWaysOutKeepThePeriod_data();
    void otherWaysOutKeepThePeriod();
    void onlyDigitsCanBeTyped();
    void editingShortcutsPassTheKeyFilter_data();
    void editingShortcutsPassTheKeyFilter();
    void typingReplacesThePeriodShownAtEveryShowing();
    void nextShowingShowsThePeriodInForce();
    void periodReachesTheFileAtClosing();

    void okTakesTheStabilityFields_data();
    void okTakesTheStabilityFields();
    void otherWaysOutKeepTheStability_data();
    void otherWaysOutKeepTheStability();
    void everyShowingFillsTheStabilityFields_data();
    void everyShowingFillsTheStabilityFields();
    void stabilityFieldsTakeWhatTheyRead_data();
    void stabilityFieldsTakeWhatTheyRead();
    void nothingIsClipped_data();
    void nothingIsClipped();

    void okTakesTheAlarmsPage_data();
    void okTakesTheAlarmsPage();
    void otherWaysOutKeepTheAlarms_data();
    void otherWaysOutKeepTheAlarms();
    void everyShowingFillsTheAlarmsPage_data();
    void everyShowingFillsTheAlarmsPage();
    void alarmFieldsTakeWhatTheyRead_data();
    void alarmFieldsTakeWhatTheyRead();
    void alarmsFromTexts_data();
    void alarmsFromTexts();
};

void TestSettingsDialog::createdHiddenAtStartUp()
{
    // The fixture builds the main window; this test needs no show, only the dialog's state as
    // created.
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
        QVERIFY(!frm.settingsForm().isVisible());
    // The main window is the dialog's parent, which is what waitUntilActive's note about isActive
    // refers to.
    QCOMPARE(frm.settingsForm().parentWidget(), &frm);
    QCOMPARE(frm.settingsForm().windowTitle(), QString("Application settings"));
    // Neither button is default nor autoDefault, so Return in a field presses neither. The Enter
    // case of leaveDialog relies on this.
    QVERIFY(!frm.settingsForm().OkBtn->isDefault() && !frm.settingsForm().OkBtn->autoDefault());
    QVERIFY(!frm.settingsForm().CancelBtn->isDefault() && !frm.settingsForm().CancelBtn->autoDefault());
}

void TestSettingsDialog::okBringsThePeriodIntoRange_data()
{
    QTest::addColumn<QString>("typed");
    // Value OK is expected to leave in force; the range runs from 2000 to 60000.
    QTest::addColumn<int>("pollTime");

    // 1500 is below 2000 and raised to it; 90000 is above 60000 and lowered to it.
    QTest::newRow("1500 is raised") << "1500" << 2000;
    QTest::newRow("90000 is lowered") << "90000" << 60000;
    QTest::newRow("empty reads as 0, raised") << "" << 2000;
    QTest::newRow("2000 kept") << "2000" << 2000;
    QTest::newRow("60000 kept") << "60000" << 60000;
    QTest::newRow("in between") << "12345" << 12345;
    // Eleven digits exceed the 32-bit maximum of 2147483647. Such a value still ends at the upper
    // end, 60000, rather than wrapping round.
    QTest::newRow("too large for 32 bits") << "99999999999" << 60000;
    // Leading zeros are read as decimal: 0003000 gives 3000, inside the range.
    QTest::newRow("leading zeros") << "0003000" << 3000;
}

void TestSettingsDialog::okBringsThePeriodIntoRange()
{
    QFETCH(QString, typed);
    QFETCH(int, pollTime);
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // The script is queued before the click that brings the dialog up.
    fixture.dialogs.dialogScripts.push_back(typeAndLeave(typed, Leave::Ok));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    // An empty queue shows that the click brought the dialog up and its script was taken.
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    // Exactly one dialog, with this title, came up for the click.
    QCOMPARE(fixture.dialogs.texts("dialog"), QStringList{"Application settings"});
    QCOMPARE(frm.link().PollTime(), pollTime);
    // The data timer's interval follows the new period as soon as OK is pressed.
    QCOMPARE(LinkTimer(frm.link(), "DataTimer")->interval(), pollTime);
}

void TestSettingsDialog::otherWaysOutKeepThePeriod_data()
{
    QTest::addColumn<int>("leave");
    QTest::newRow("Cancel") << int(Leave::Cancel);
    QTest::newRow("Escape") << int(Leave::Escape);
    QTest::newRow("close box") << int(Leave::CloseBox);
    QTest::newRow("Enter does not press OK") << int(Leave::Enter);
}

void TestSettingsDialog::otherWaysOutKeepThePeriod()
{
    QFETCH(int, leave);
    // The file starts with 5000, so a kept value differs both from the default 2000 and from the
    // 30000 typed.
    WindowFixture fixture(nullptr, "[Chart]\nPollTime=5000\n");
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QTimer* timer = LinkTimer(frm.link(), "DataTimer");
    // Started here, so the isActive check below shows that leaving without OK does not stop the
    // timer.
    timer->start();
    // The rows store the enum as int because that is the column type; it is cast back here.
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("30000", Leave(leave)));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    QCOMPARE(frm.link().PollTime(), 5000);
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(timer->isActive());
    // Every way out in the rows, Enter included (followed by Cancel), ends Rejected.
    QCOMPARE(frm.settingsForm().result(), int(QDialog::Rejected));
}

void TestSettingsDialog::onlyDigitsCanBeTyped()
{
    WindowFixture fixture;
    TSettingsFrm& settings = fixture.window().settingsForm();
    // Cleared first, so the text checked below holds only what the filter let through.
    settings.edPollingTime->clear();
    // Only the digits reach the field: "1a2- 3+b4.5,6" gives "123456".
    QTest::keyClicks(settings.edPollingTime, "1a2- 3+b4.5,6");
    QCOMPARE(settings.edPollingTime->text(), QString("123456"));
    // Backspace still edits, so the filter does not swallow editing keys.
    QTest::keyClick(settings.edPollingTime, Qt::Key_Backspace);
    QCOMPARE(settings.edPollingTime->text(), QString("12345"));

    // Checks the static filter one character at a time. '0', '9' and code 8, the backspace code,
    // pass; a letter, a minus, a blank, code 22 and a code point outside ASCII are refused.
    const std::pair<int, bool> cases[] = {{'0', true}, {'9', true}, {8, true},     {'a', false},
                                          {'-', false}, {' ', false}, {22, false}, {0x0663, false}};
    for (const auto& [code, accepted] : cases)
        QCOMPARE(TSettingsFrm::edPollingTimeKeyPress(QChar(char16_t(code))), accepted);
}

void TestSettingsDialog::editingShortcutsPassTheKeyFilter_data()
{
    QTest::addColumn<QString>("clipboard");
    // Each step is either a key sequence or "type:" followed by text that is typed.
    QTest::addColumn<QStringList>("keys"); // key sequences, or "type:" and the text typed
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboardAfter");

    // The dialog comes up showing 2000, all of it selected.
    QTest::newRow("Ctrl+A selects all again") << "" << QStringList{"End", "Ctrl+A", "type:5000"} << "5000" << "";
    // Copy leaves the field as it was and puts the selection, 2000, on the clipboard.
    QTest::newRow("Ctrl+C copies") << "" << QStringList{"Ctrl+C"} << "2000" << "2000";
    // Cut empties the field, because all of it was selected.
    QTest::newRow("Ctrl+X cuts") << "" << QStringList{"Ctrl+X"} << "" << "2000";
    // End drops the selection, so the paste lands after the text: 2000 followed by 9 gives 20009.
    QTest::newRow("Ctrl+V pastes") << "9" << QStringList{"End", "Ctrl+V"} << "20009" << "9";
    QTest::newRow("Ctrl+V replaces the selection") << "7000" << QStringList{"Ctrl+V"} << "7000" << "7000";
    // The pasted text is filtered like typed keys. "20 000 ms" comes in as 20000 and replaces the
    // selected 2000, while the clipboard keeps its own text.
    QTest::newRow("a paste keeps its digits only") << "20 000 ms" << QStringList{"Ctrl+V"} << "20000" << "20 000 ms";
    // With no digit in the clipboard, the paste adds nothing and the field still shows 2000.
    QTest::newRow("a paste without digits adds nothing") << "abc" << QStringList{"End", "Ctrl+V"} << "2000" << "abc";
    // Undo after typing 1 at the end takes 20001 back to 2000.
    QTest::newRow("Ctrl+Z undoes") << "" << QStringList{"End", "type:1", "Ctrl+Z"} << "2000" << "";
    QTest::newRow("Ctrl+Shift+Z redoes")
        << "" << QStringList{"End", "type:1", "Ctrl+Z", "Ctrl+Shift+Z"} << "20001" << "";
    // After End, only the 1 of "x-1 y" gets in, giving 20001.
    QTest::newRow("letters still stay out") << "" << QStringList{"End", "type:x-1 y"} << "20001" << "";
}

void TestSettingsDialog::editingShortcutsPassTheKeyFilter()
{
    QFETCH(QString, clipboard);
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QFETCH(QString, clipboardAfter);

    WindowFixture fixture;
    TSettingsFrm& settings = fixture.window().settingsForm();
    // The clipboard is set before the dialog is shown. Rows that neither copy nor cut expect it
    // unchanged afterwards.
    QGuiApplication::clipboard()->setText(clipboard);
    settings.show();
    QVERIFY(waitUntilActive(settings));
    QWidget* field = QApplication::focusWidget();
    QCOMPARE(field, settings.edPollingTime);
    for (const QString& key : keys) {
        if (key.startsWith(QLatin1String("type:"))) {
            QTest::keyClicks(field, key.mid(5));
        } else {
            // QKeySequence parses the portable text, for example "Ctrl+Shift+Z". Entry [0] is its
            // first combination, split into key and modifiers for keyClick.
            const QKeyCombination combination = QKeySequence(key)[0];
            QTest::keyClick(field, combination.key(), combination.keyboardModifiers());
        }
    }
    QCOMPARE(settings.edPollingTime->text(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
    // No script runs here, so the dialog that show() brought up is dismissed directly.
    settings.reject();
}

// Typing 7000 into the dialog as it came up gave 20007000 (stored as 60000):
// the period shown was not selected.
void TestSettingsDialog::typingReplacesThePeriodShownAtEveryShowing()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    Shown first;
    Shown second;
    // Two scripts, taken in order, one for each click below.
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("7000", Leave::Ok, &first));
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("9000", Leave::Ok, &second));

    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    // The first showing shows the default 2000, all of it selected, so typing 7000 replaces it.
    QCOMPARE(first.text, QString("2000"));
    QCOMPARE(first.selected, QString("2000"));
    QVERIFY(first.focused);
    QCOMPARE(frm.link().PollTime(), 7000);

    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    // The second showing must select the 7000 left by the first OK as well. Without that, typing
    // 9000 would append to it.
    QCOMPARE(second.text, QString("7000"));
    QCOMPARE(second.selected, QString("7000"));
    QVERIFY(second.focused);
    QCOMPARE(frm.link().PollTime(), 9000);
    QCOMPARE(LinkTimer(frm.link(), "DataTimer")->interval(), 9000);
}

void TestSettingsDialog::nextShowingShowsThePeriodInForce()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    Shown first;
    Shown second;
    // 1500 is raised to 2000 by OK, so 2000 is what the next showing should show.
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("1500", Leave::Ok, &first));
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("7000", Leave::Cancel, &second));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QCOMPARE(first.text, QString("2000"));
    // Shows the period in force, 2000, not the 1500 that was typed.
    QCOMPARE(second.text, QString("2000"));
    // Cancel on the second showing drops the 7000 typed there.
    QCOMPARE(frm.link().PollTime(), 2000);
}

void TestSettingsDialog::periodReachesTheFileAtClosing()
{
    WindowFixture fixture(nullptr, "[Chart]\nPollTime=3000\n");
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("5000", Leave::Ok));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QCOMPARE(frm.link().PollTime(), 5000);
    // Right after OK the file still holds its old text: the new period is not written at OK.
    QCOMPARE(readAll(fixture.iniPath()), QByteArray("[Chart]\nPollTime=3000\n"));
    // fixture.close() reports whether the window closed. The file may then hold other sections
    // too, so only this section is looked for.
    QVERIFY(fixture.close());
    QVERIFY(readAll(fixture.iniPath()).contains("[Chart]\nPollTime=5000\n"));
}

void TestSettingsDialog::okTakesTheStabilityFields_data()
{
    // The ranges, as the rows show them: window 1 to 240 minutes, band and tolerance 0.001 to 10.
    QTest::addColumn<QStringList>("typed"); // window, band, tolerance
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("tolerance");

    // In use when the dialog comes up: 20 min, 0.03, 0.2.
    QTest::newRow("in range, points") << QStringList{"30", "0.02", "0.25"} << 30 << 0.02 << 0.25;
    // A comma is read as the decimal separator just as a point is.
    QTest::newRow("in range, commas") << QStringList{"30", "0,02", "0,25"} << 30 << 0.02 << 0.25;
    QTest::newRow("the ends of the ranges") << QStringList{"1", "0.001", "10"} << 1 << 0.001 << 10.0;
    // 0 becomes 1 for the window and 0.001 for the band; a tolerance of 0.0004 is raised to 0.001.
    QTest::newRow("below the ranges is raised") << QStringList{"0", "0", "0.0004"} << 1 << 0.001 << 0.001;
    QTest::newRow("above the ranges is lowered") << QStringList{"241", "10.5", "99"} << 240 << 10.0 << 10.0;
    // A window beyond 32 bits ends at the upper end, 240.
    QTest::newRow("a window too large for 32 bits") << QStringList{"99999999999", "0.03", "0.2"} << 240 << 0.03
                                                    << 0.2;
    QTest::newRow("empty keeps the values in use") << QStringList{"", "", ""} << 20 << 0.03 << 0.2;
    // An empty window, a lone point and "1,2.3" do not read as numbers, so the values in use are
    // kept.
    QTest::newRow("unreadable keeps the values in use") << QStringList{"", ".", "1,2.3"} << 20 << 0.03 << 0.2;
    // The filter leaves "15", "0.05" and "0.31": signs, letters and the exponent letter never get
    // in.
    QTest::newRow("letters and signs stay out") << QStringList{"1a5", "-0.x05", "+0.3e1"} << 15 << 0.05 << 0.31;
    // One entry means one Tab and the window only; band and tolerance are never reached.
    QTest::newRow("only the window") << QStringList{"45"} << 45 << 0.03 << 0.2;
}

void TestSettingsDialog::okTakesTheStabilityFields()
{
    QFETCH(QStringList, typed);
    QFETCH(int, window);
    QFETCH(double, band);
    QFETCH(double, tolerance);

    WindowFixture fixture(nullptr, kStabilityInUse);
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // Baseline from the file, checked before the dialog changes anything.
    QCOMPARE(frm.stability().Settings(), stability(20, 0.03, 0.2));
    fixture.dialogs.dialogScripts.push_back(typeStabilityAndLeave(typed, Leave::Ok));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    QCOMPARE(frm.settingsForm().result(), int(QDialog::Accepted));
    // Applied at once; the period, not touched, stays.
    QCOMPARE(frm.stability().Settings(), stability(window, band, tolerance));
    // The period field was left as shown, so the default 2000 stays in force.
    QCOMPARE(frm.link().PollTime(), 2000);
}

void TestSettingsDialog::otherWaysOutKeepTheStability_data()
{
    // Same four ways out, Enter included.
    otherWaysOutKeepThePeriod_data();
}

void TestSettingsDialog::otherWaysOutKeepTheStability()
{
    QFETCH(int, leave);
    WindowFixture fixture(nullptr, kStabilityInUse);
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // In range and unlike the values in use, so any of them being taken would show.
    fixture.dialogs.dialogScripts.push_back(typeStabilityAndLeave({"60", "1", "2"}, Leave(leave)));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    QCOMPARE(frm.settingsForm().result(), int(QDialog::Rejected));
    QCOMPARE(frm.stability().Settings(), stability(20, 0.03, 0.2));
}

void TestSettingsDialog::everyShowingFillsTheStabilityFields_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("first");  // as the first showing shows them
    QTest::addColumn<QStringList>("second"); // after OK with 45, 0.125, 1.5

    // en_US formats with a point and de_DE with a comma. The expected texts show the tolerance
    // with two decimals, 0.20 and 1.50, and the band as 0.03 and 0.125.
    QTest::newRow("point locale") << "en_US" << QStringList{"20", "0.03", "0.20"}
                                  << QStringList{"45", "0.125", "1.50"};
    QTest::newRow("comma locale") << "de_DE" << QStringList{"20", "0,03", "0,20"}
                                  << QStringList{"45", "0,125", "1,50"};
}

void TestSettingsDialog::everyShowingFillsTheStabilityFields()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    // Set before the fixture is built, so the dialog formats with this locale; cleanup puts C
    // back.
    QLocale::setDefault(QLocale(locale));

    WindowFixture fixture(nullptr, kStabilityInUse);
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    ShownFields shown[3];
    // The tolerance is typed as "1,5" with a comma under either locale and is taken as 1.5.
    fixture.dialogs.dialogScripts.push_back(typeStabilityAndLeave({"45", "0.125", "1,5"}, Leave::Ok, &shown[0]));
    fixture.dialogs.dialogScripts.push_back(typeStabilityAndLeave({"5", "5", "5"}, Leave::Cancel, &shown[1]));
    // An empty list sends no Tab: this showing only records the fields and is cancelled.
    fixture.dialogs.dialogScripts.push_back(typeStabilityAndLeave({}, Leave::Cancel, &shown[2]));
    // Each click takes the next script in the queue.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());

    QCOMPARE(shown[0].stability, first);
    // The second showing shows what the first OK applied, in the locale's format.
    QCOMPARE(shown[1].stability, second);
    // What Cancel left in the fields is not shown again.
    QCOMPARE(shown[2].stability, second);
    for (const ShownFields& showing : shown) {
        // The period keeps the focus, all of it selected.
        QCOMPARE(showing.period.text, QString("2000"));
        QCOMPARE(showing.period.selected, QString("2000"));
        QVERIFY(showing.period.focused);
    }
    // Only the first showing's OK took effect; the two cancelled showings changed nothing.
    QCOMPARE(frm.stability().Settings(), stability(45, 0.125, 1.5));
}

void TestSettingsDialog::stabilityFieldsTakeWhatTheyRead_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("window: digits") << "edStableWindow" << "" << "1a2-3+b4.5,6 " << "123456";
    // The field keeps digits and both separators, even several of them, as in "1234.5,6". Whether
    // the text reads as a number is decided at OK (see the "unreadable" row).
    QTest::newRow("band: digits and both separators") << "edStableBand" << "" << "1a2-3+b4.5,6 e" << "1234.5,6";
    QTest::newRow("tolerance: digits and both separators") << "edStableTolerance" << "" << "-0,1e" << "0,1";
    // A pasted "15 min" keeps only its digits, 15.
    QTest::newRow("window: a paste keeps its digits") << "edStableWindow" << "15 min" << "" << "15";
    // From "0,05 °C" only the number, 0,05, comes in.
    QTest::newRow("band: a paste keeps its number") << "edStableBand" << "0,05 °C" << "" << "0,05";
}

void TestSettingsDialog::stabilityFieldsTakeWhatTheyRead()
{
    QFETCH(QString, field);
    QFETCH(QString, clipboard);
    QFETCH(QString, typed);
    QFETCH(QString, text);

    WindowFixture fixture;
    TSettingsFrm& settings = fixture.window().settingsForm();
    // Looked up by object name from the row; QVERIFY fails on a name that matches no line edit.
    auto* edit = settings.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, typed);
    // The paste follows the typing, and happens only in rows that give a clipboard text.
    if (!clipboard.isEmpty()) {
        QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), text);

    // The decimal filter also passes '.' and ','. It refuses '+', 'e', a blank, code 22 and a code
    // point outside ASCII.
    const std::pair<int, bool> cases[] = {{'0', true},  {'9', true},  {'.', true},  {',', true},  {8, true},
                                          {'a', false}, {'-', false}, {'+', false}, {'e', false}, {' ', false},
                                          {22, false},  {0x066B, false}};
    for (const auto& [code, accepted] : cases)
        QCOMPARE(TSettingsFrm::edDecimalKeyPress(QChar(char16_t(code))), accepted);
}

void TestSettingsDialog::nothingIsClipped_data()
{
    QTest::addColumn<QString>("iniText");
    // The rows differ only in the text the fixture's file starts with; an empty text leaves every
    // setting at its default.
    QTest::newRow("English") << QString();
    QTest::newRow("Russian") << "[App]\nEn=0\n";
}

// Each label shows all of its text, and every control lies inside its parent.
void TestSettingsDialog::nothingIsClipped()
{
    QFETCH(QString, iniText);
    WindowFixture fixture(nullptr, iniText);
    TSettingsFrm& settings = fixture.window().settingsForm();
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    // Every page as it is shown.
    QStringList checked;
    // Pages are measured one at a time, because the controls of hidden pages are skipped below.
    for (int page = 0; page < settings.SettingsTabs->count(); ++page) {
        settings.SettingsTabs->setCurrentIndex(page);
        // Waits until the chosen page is really visible before any geometry is read.
        QVERIFY(QTest::qWaitFor([&] { return settings.SettingsTabs->widget(page)->isVisible(); }));
        // All descendants of the dialog; only those visible on the current page get past the
        // filter below.
        const QList<QWidget*> controls = settings.findChildren<QWidget*>(Qt::FindChildrenRecursively);
        for (QWidget* control : controls) {
            // Skips separate windows, anything not visible, and Qt's own helper widgets whose
            // object names start with qt_.
            if (control->isWindow() || !control->isVisible() ||
                control->objectName().startsWith(QLatin1String("qt_")))
                continue;
            const QString name = control->objectName();
            // Names are collected across all pages for the check after the loop.
            checked << name;
            // Both rectangles are in the parent's coordinates, so the control must lie within the
            // parent's margins.
            QVERIFY2(control->parentWidget()->contentsRect().contains(control->geometry()), qPrintable(name));
            if (auto* label = qobject_cast<QLabel*>(control))
                QVERIFY2(label->sizeHint().width() <= label->width() && label->sizeHint().height() <= label->height(),
                         qPrintable(name + QStringLiteral(": ") + label->text()));
            if (auto* button = qobject_cast<QPushButton*>(control))
                QVERIFY2(button->sizeHint().width() <= button->width() + 10, qPrintable(name));
            if (auto* box = qobject_cast<QCheckBox*>(control))
                QVERIFY2(box->sizeHint().width() <= box->width() && box->sizeHint().height() <= box->height(),
                         qPrintable(name + QStringLiteral(": ") + box->text()));
            if (auto* group = qobject_cast<QGroupBox*>(control))
                QVERIFY2(group->minimumSizeHint().width() <= group->width(), qPrintable(name));
        }
        // Every tab's title shows whole.
        const QTabBar* tabs = settings.SettingsTabs->tabBar();
        // tabRect is in tab bar coordinates, so its right edge must fall within the bar's width.
        QVERIFY2(tabs->tabRect(page).right() < tabs->width(), qPrintable(tabs->tabText(page)));
    }
    // Each named control must have been measured while visible on some page, so one missing or
    // never shown fails with its own name.
    for (const char* name : {"edPollingTime", "lbStableTolerance", "edAlarmBand", "cbAlarmBrokerUnreachable",
                             "edAlarmCommand", "cbAlarmNotify", "OkBtn", "CancelBtn"})
        QVERIFY2(checked.contains(QLatin1String(name)), name);
    // The fields stand one under the other, the period first.
    QVERIFY(settings.edPollingTime->geometry().bottom() < settings.edStableWindow->geometry().top());
    QVERIFY(settings.edStableWindow->geometry().bottom() < settings.edStableBand->geometry().top());
    QVERIFY(settings.edStableBand->geometry().bottom() < settings.edStableTolerance->geometry().top());
    // And on the Alarms page: the band, the delay, the switches, the command, Notify.
    const auto top = [&settings](QWidget* w) { return w->mapTo(&settings, QPoint()).y(); };
    // Subtracting 1 matches QRect::bottom, so bottom(a) < top(b) means a ends above where b
    // starts.
    const auto bottom = [&](QWidget* w) { return top(w) + w->height() - 1; };
    QVERIFY(bottom(settings.edAlarmBand) < top(settings.edAlarmDelay));
    // OutOfBand's switch is first in kind order and BrokerUnreachable's is last, as the switch
    // strings show. Together these checks place all the switches between the delay and the
    // command.
    QVERIFY(bottom(settings.edAlarmDelay) < top(settings.AlarmSwitch(TAlarmKind::OutOfBand)));
    QVERIFY(bottom(settings.AlarmSwitch(TAlarmKind::BrokerUnreachable)) < top(settings.edAlarmCommand));
    QVERIFY(bottom(settings.edAlarmCommand) < top(settings.cbAlarmNotify));
    // Dismissed directly, since no script was queued.
    settings.reject();
}

void TestSettingsDialog::okTakesTheAlarmsPage_data()
{
    QTest::addColumn<QStringList>("typed"); // band, delay
    QTest::addColumn<QList<int>>("toggled");
    QTest::addColumn<bool>("typeCommand");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("toggleNotify");
    QTest::addColumn<double>("band");
    // A double: the delay may hold a fraction, as in 1.5 minutes.
    QTest::addColumn<double>("delay");
    QTest::addColumn<QString>("switches");
    QTest::addColumn<QString>("commandTaken");
    QTest::addColumn<bool>("notify");

    // In use when the dialog comes up: 2 °C, 15 min, all switches on but the
    // broker's, a command, notifications on.
    const QString inUse = QStringLiteral("/usr/local/bin/page-me --bath");
    // Row helper for field-only cases. With no switch, command or Notify touched, the switches
    // stay "11111110", the command stays in use and Notify stays on.
    const auto fields = [&](const char* name, QStringList typed, double band, double delay) {
        QTest::newRow(name) << typed << QList<int>{} << false << QString() << false << band << delay << "11111110"
                            << inUse << true;
    };
    fields("in range, points", {"2.5", "10"}, 2.5, 10);
    fields("in range, commas", {"0,5", "1,5"}, 0.5, 1.5);
    // The low ends are 0.1 for the band and 0 for the delay.
    fields("the low ends of the ranges", {"0.1", "0"}, 0.1, 0);
    // The high ends are 50 for the band and 240 for the delay.
    fields("the high ends of the ranges", {"50", "240"}, 50, 240);
    fields("below the band's range is raised", {"0.05", "0"}, 0.1, 0);
    // A zero band is raised to 0.1 rather than taken.
    fields("zero band is raised", {"0", "5"}, 0.1, 5);
    fields("above the ranges is lowered", {"50.5", "241"}, 50, 240);
    // Both fields end at their upper ends, 50 and 240.
    fields("too large for 32 bits", {"99999999999", "99999999999"}, 50, 240);
    fields("empty keeps the values in use", {"", ""}, 2, 15);
    fields("unreadable keeps the values in use", {".", "1,2.3"}, 2, 15);
    // The filter leaves "1.5" and "30" from what was typed.
    fields("letters and signs stay out", {"1a.5", "-3x0"}, 1.5, 30);
    // The delay is never reached, so it keeps 15.
    fields("only the band", {"3"}, 3, 15);

    // Kinds 0 and 6 go off and kind 7 comes on, so "11111110" becomes "01111101".
    QTest::newRow("switches toggled") << QStringList{} << QList<int>{int(TAlarmKind::OutOfBand),
                                                                     int(TAlarmKind::BrokerUnreachable),
                                                                     int(TAlarmKind::RecordNotWritten)}
                                      << false << QString() << false << 2.0 << 15.0 << "01111101" << inUse << true;
    // Kinds 0 to 6 go off and kind 7 was already off, giving "00000000". Notify is toggled off as
    // well.
    QTest::newRow("every switch off") << QStringList{} << QList<int>{0, 1, 2, 3, 4, 5, 6} << false << QString()
                                      << true << 2.0 << 15.0 << "00000000" << inUse << false;
    QTest::newRow("a command typed over") << QStringList{} << QList<int>{} << true
                                          << "notify-send 'Bath KT-1234' \"alarm\"" << false << 2.0 << 15.0
                                          << "11111110" << "notify-send 'Bath KT-1234' \"alarm\"" << true;
    // Deleting leaves an empty command, and OK takes it as empty.
    QTest::newRow("the command deleted") << QStringList{} << QList<int>{} << true << "" << false << 2.0 << 15.0
                                         << "11111110" << "" << true;
    // Blanks at the ends are dropped; the blank inside is kept.
    QTest::newRow("the command's blanks at its ends dropped")
        << QStringList{} << QList<int>{} << true << "  /opt/alarm/ring --loud  " << false << 2.0 << 15.0
        << "11111110" << "/opt/alarm/ring --loud" << true;
    // Band 0.25 and delay 0; the BathOff switch at index 2 goes off, and Notify goes off.
    QTest::newRow("everything at once") << QStringList{"0,25", "0"} << QList<int>{int(TAlarmKind::BathOff)} << true
                                        << "/bin/true" << true << 0.25 << 0.0 << "11011110" << "/bin/true" << false;
}

void TestSettingsDialog::okTakesTheAlarmsPage()
{
    QFETCH(QStringList, typed);
    QFETCH(QList<int>, toggled);
    QFETCH(bool, typeCommand);
    QFETCH(QString, command);
    QFETCH(bool, toggleNotify);
    QFETCH(double, band);
    QFETCH(double, delay);
    QFETCH(QString, switches);
    QFETCH(QString, commandTaken);
    QFETCH(bool, notify);

    WindowFixture fixture(nullptr, kStabilityInUse);
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // Applied before the dialog comes up, so it fills its page from these values rather than from
    // the defaults.
    frm.ApplyAlarmSettings(alarmsInUse());
    fixture.dialogs.dialogScripts.push_back(
        editAlarmsAndLeave({typed, toggled, typeCommand, command, toggleNotify}, Leave::Ok));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    QCOMPARE(frm.settingsForm().result(), int(QDialog::Accepted));

    // The values the dialog took at OK.
    const TAlarmSettings& taken = frm.settingsForm().Alarms();
    QCOMPARE(taken.Band, band);
    QCOMPARE(taken.DelayMinutes, delay);
    QString taking;
    // Enabled is walked in index order, the same order alarmPage uses for the switches.
    for (bool on : taken.Enabled)
        taking += on ? u'1' : u'0';
    QCOMPARE(taking, switches);
    QCOMPARE(taken.Command, commandTaken);
    QCOMPARE(taken.Notify, notify);
    // What OK took is what the alarms now follow.
    QVERIFY(frm.alarms().Settings() == taken);
    // The other page's values, not touched, stay.
    QCOMPARE(frm.stability().Settings(), stability(20, 0.03, 0.2));
    QCOMPARE(frm.link().PollTime(), 2000);
}

void TestSettingsDialog::otherWaysOutKeepTheAlarms_data()
{
    otherWaysOutKeepThePeriod_data();
}

void TestSettingsDialog::otherWaysOutKeepTheAlarms()
{
    QFETCH(int, leave);
    // Defaults for everything else; only the alarms are set, on the next lines.
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    frm.ApplyAlarmSettings(alarmsInUse());
    fixture.dialogs.dialogScripts.push_back(
        editAlarmsAndLeave({{"9", "99"}, {0, 3}, true, "/bin/false", true}, Leave(leave)));
    QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    QCOMPARE(frm.settingsForm().result(), int(QDialog::Rejected));
    // After rejection the dialog still holds exactly the alarms that were applied.
    QCOMPARE(frm.settingsForm().Alarms(), alarmsInUse());
}

void TestSettingsDialog::everyShowingFillsTheAlarmsPage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("first");  // as the first showing shows the page
    QTest::addColumn<QStringList>("second"); // after OK with 0.125, 7.5, the bath-off switch, Notify

    const QString command = QStringLiteral("/usr/local/bin/page-me --bath");
    // The band is shown with two decimals as 2.00 and the delay as 15. After OK they show 0.125
    // and 7.5.
    QTest::newRow("point locale") << "en_US" << QStringList{"2.00", "15", "11111110", command, "1"}
                                  << QStringList{"0.125", "7.5", "11011110", command, "0"};
    QTest::newRow("comma locale") << "de_DE" << QStringList{"2,00", "15", "11111110", command, "1"}
                                  << QStringList{"0,125", "7,5", "11011110", command, "0"};
}

void TestSettingsDialog::everyShowingFillsTheAlarmsPage()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QLocale::setDefault(QLocale(locale));

    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    frm.ApplyAlarmSettings(alarmsInUse());
    ShownAlarms shown[3];
    fixture.dialogs.dialogScripts.push_back(
        editAlarmsAndLeave({{"0.125", "7,5"}, {int(TAlarmKind::BathOff)}, false, {}, true}, Leave::Ok, &shown[0]));
    fixture.dialogs.dialogScripts.push_back(
        editAlarmsAndLeave({{"5", "5"}, {0, 1}, true, "x", true}, Leave::Cancel, &shown[1]));
    // Empty edits: the script only opens the Alarms page, records it and cancels.
    fixture.dialogs.dialogScripts.push_back(editAlarmsAndLeave({}, Leave::Cancel, &shown[2]));
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(Form::SettingsBtn(frm), Qt::LeftButton);
        // Each script must leave the dialog hidden before the next click.
        QVERIFY(!frm.settingsForm().isVisible()); // the script went through
    }
    QVERIFY(fixture.dialogs.dialogScripts.empty());

    QCOMPARE(shown[0].alarms, first);
    QCOMPARE(shown[1].alarms, second);
    // What Cancel left on the page is not shown again.
    QCOMPARE(shown[2].alarms, second);
    for (const ShownAlarms& showing : shown) {
        // Each showing comes up on the first page, the period focused and all of it selected.
        QCOMPARE(showing.page, 0);
        QCOMPARE(showing.period.text, QString("2000"));
        QCOMPARE(showing.period.selected, QString("2000"));
        QVERIFY(showing.period.focused);
    }
}

void TestSettingsDialog::alarmFieldsTakeWhatTheyRead_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("band: digits and both separators") << "edAlarmBand" << "" << "1a2-3+b4.5,6 e" << "1234.5,6";
    QTest::newRow("delay: digits and both separators") << "edAlarmDelay" << "" << "-1,5 min" << "1,5";
    // Only the number comes in; the sign in front and the unit after it are dropped.
    QTest::newRow("band: a paste keeps its number") << "edAlarmBand" << "± 0,5 °C" << "" << "0,5";
    QTest::newRow("delay: a paste keeps its number") << "edAlarmDelay" << "10 min" << "" << "10";
    QTest::newRow("command: whatever is typed")
        << "edAlarmCommand" << "" << "/bin/sh -c 'a; b' > x" << "/bin/sh -c 'a; b' > x";
    QTest::newRow("command: a paste as it is") << "edAlarmCommand" << "mail -s \"Bath\" me@example.org" << ""
                                               << "mail -s \"Bath\" me@example.org";
}

void TestSettingsDialog::alarmFieldsTakeWhatTheyRead()
{
    QFETCH(QString, field);
    QFETCH(QString, clipboard);
    QFETCH(QString, typed);
    QFETCH(QString, text);

    WindowFixture fixture;
    TSettingsFrm& settings = fixture.window().settingsForm();
    auto* edit = settings.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, typed);
    if (!clipboard.isEmpty()) {
        QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), text);
}

void TestSettingsDialog::alarmsFromTexts_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<double>("bandTaken");
    QTest::addColumn<double>("delayTaken");

    // In use: 2 °C, 15 min.
    QTest::newRow("in range") << "0.3" << "4.5" << 0.3 << 4.5;
    QTest::newRow("commas") << "0,3" << "4,5" << 0.3 << 4.5;
    // 0.01 is raised to 0.1 and -1 to 0: text coming in by other means than typing can carry a
    // sign.
    QTest::newRow("out of range, low") << "0.01" << "-1" << 0.1 << 0.0;
    // Exponent notation is read here: 1e3 is lowered to 50 and 1e9 to 240.
    QTest::newRow("out of range, high") << "1e3" << "1e9" << 50.0 << 240.0;
    QTest::newRow("empty") << "" << "" << 2.0 << 15.0;
    // "5 min" is not wholly a number, so the delay in use, 15, is kept.
    QTest::newRow("no number") << "abc" << "5 min" << 2.0 << 15.0;
    // Infinity and NaN are not taken; the values in use stay.
    QTest::newRow("not finite") << "inf" << "nan" << 2.0 << 15.0;
    // Text that overflows a double is not taken either, whatever its sign.
    QTest::newRow("too large for a double") << "1e999" << "-1e999" << 2.0 << 15.0;
}

// The texts as they reach OK other than by typing (the fields filter keys, not
// every way text gets in).
void TestSettingsDialog::alarmsFromTexts()
{
    QFETCH(QString, band);
    QFETCH(QString, delay);
    QFETCH(double, bandTaken);
    QFETCH(double, delayTaken);
    // Called directly with texts. The third argument supplies what is kept when a text does not
    // read as a number.
    const TAlarmSettings taken = TSettingsFrm::AlarmsFromTexts(band, delay, alarmsInUse());
    QCOMPARE(taken.Band, bandTaken);
    QCOMPARE(taken.DelayMinutes, delayTaken);
    // The rest is what was in use.
    TAlarmSettings rest = taken;
    rest.Band = alarmsInUse().Band;
    rest.DelayMinutes = alarmsInUse().DelayMinutes;
    QCOMPARE(rest, alarmsInUse());
}

// QTEST_MAIN supplies main with an application object, which the widgets, focus and clipboard used
// above need.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
