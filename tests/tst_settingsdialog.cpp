// The settings dialog, driven as the user drives it: typing, OK, Cancel, Escape,
// the close box.

#include "app/MainForm.h"
#include "app/SettingsForm.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

namespace {

enum class Leave { Ok, Cancel, Escape, CloseBox, Enter };

// The dialog as the window the user works in. (QWindow::isActive() is true
// for a dialog already when its parent is the active window.)
bool waitUntilActive(QWidget& dialog)
{
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; });
}

// What the user saw when the dialog came up.
struct Shown {
    QString text;
    QString selected;
    bool focused = false;
};

// A dialog script, as a person uses the dialog: it comes up, the user types
// into the field that has the focus (without selecting anything first) and
// leaves the dialog as said. shown records what the field showed first.
std::function<int(QDialog&)> typeAndLeave(const QString& typed, Leave leave, Shown* shown = nullptr)
{
    return [=](QDialog& dialog) {
        auto& settings = static_cast<TSettingsFrm&>(dialog);
        settings.show();
        if (!waitUntilActive(settings))
            return -1;
        QWidget* focus = QApplication::focusWidget();
        if (shown)
            *shown = {settings.edPollingTime->text(), settings.edPollingTime->selectedText(),
                      focus == settings.edPollingTime};
        if (!focus)
            return -4;
        QTest::keyClicks(focus, typed);
        if (typed.isEmpty())
            QTest::keyClick(focus, Qt::Key_Delete);
        switch (leave) {
        case Leave::Ok:
            QTest::mouseClick(settings.OkBtn, Qt::LeftButton);
            break;
        case Leave::Cancel:
            QTest::mouseClick(settings.CancelBtn, Qt::LeftButton);
            break;
        case Leave::Escape:
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Leave::CloseBox:
            settings.close();
            break;
        case Leave::Enter:
            QTest::keyClick(focus, Qt::Key_Return);
            if (!settings.isVisible())
                return -2; // Enter must not leave the dialog
            QTest::mouseClick(settings.CancelBtn, Qt::LeftButton);
            break;
        }
        return settings.isVisible() ? -3 : settings.result();
    };
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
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
};

void TestSettingsDialog::createdHiddenAtStartUp()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
        QVERIFY(!frm.settingsForm().isVisible());
    QCOMPARE(frm.settingsForm().parentWidget(), &frm);
    QCOMPARE(frm.settingsForm().windowTitle(), QString("Application settings"));
    QVERIFY(!frm.settingsForm().OkBtn->isDefault() && !frm.settingsForm().OkBtn->autoDefault());
    QVERIFY(!frm.settingsForm().CancelBtn->isDefault() && !frm.settingsForm().CancelBtn->autoDefault());
}

void TestSettingsDialog::okBringsThePeriodIntoRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("pollTime");

    QTest::newRow("1500 is raised") << "1500" << 2000;
    QTest::newRow("90000 is lowered") << "90000" << 60000;
    QTest::newRow("empty reads as 0, raised") << "" << 2000;
    QTest::newRow("2000 kept") << "2000" << 2000;
    QTest::newRow("60000 kept") << "60000" << 60000;
    QTest::newRow("in between") << "12345" << 12345;
    QTest::newRow("too large for 32 bits") << "99999999999" << 60000;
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
    fixture.dialogs.dialogScripts.push_back(typeAndLeave(typed, Leave::Ok));
    QTest::mouseClick(frm.SettingsBtn, Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    QCOMPARE(fixture.dialogs.texts("dialog"), QStringList{"Application settings"});
    QCOMPARE(frm.link().PollTime(), pollTime);
    QCOMPARE(frm.link().DataTimer->interval(), pollTime);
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
    WindowFixture fixture(nullptr, "[Chart]\nPollTime=5000\n");
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QTimer* timer = frm.link().DataTimer;
    timer->start();
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("30000", Leave(leave)));
    QTest::mouseClick(frm.SettingsBtn, Qt::LeftButton);
    QVERIFY(fixture.dialogs.dialogScripts.empty());
    QCOMPARE(frm.link().PollTime(), 5000);
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(timer->isActive());
    QCOMPARE(frm.settingsForm().result(), int(QDialog::Rejected));
}

void TestSettingsDialog::onlyDigitsCanBeTyped()
{
    WindowFixture fixture;
    TSettingsFrm& settings = fixture.window().settingsForm();
    settings.edPollingTime->clear();
    QTest::keyClicks(settings.edPollingTime, "1a2- 3+b4.5,6");
    QCOMPARE(settings.edPollingTime->text(), QString("123456"));
    QTest::keyClick(settings.edPollingTime, Qt::Key_Backspace);
    QCOMPARE(settings.edPollingTime->text(), QString("12345"));

    const std::pair<int, bool> cases[] = {{'0', true}, {'9', true}, {8, true},     {'a', false},
                                          {'-', false}, {' ', false}, {22, false}, {0x0663, false}};
    for (const auto& [code, accepted] : cases)
        QCOMPARE(TSettingsFrm::edPollingTimeKeyPress(QChar(char16_t(code))), accepted);
}

void TestSettingsDialog::editingShortcutsPassTheKeyFilter_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("keys"); // key sequences, or "type:" and the text typed
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboardAfter");

    // The dialog comes up showing 2000, all of it selected.
    QTest::newRow("Ctrl+A selects all again") << "" << QStringList{"End", "Ctrl+A", "type:5000"} << "5000" << "";
    QTest::newRow("Ctrl+C copies") << "" << QStringList{"Ctrl+C"} << "2000" << "2000";
    QTest::newRow("Ctrl+X cuts") << "" << QStringList{"Ctrl+X"} << "" << "2000";
    QTest::newRow("Ctrl+V pastes") << "9" << QStringList{"End", "Ctrl+V"} << "20009" << "9";
    QTest::newRow("Ctrl+V replaces the selection") << "7000" << QStringList{"Ctrl+V"} << "7000" << "7000";
    QTest::newRow("a paste keeps its digits only") << "20 000 ms" << QStringList{"Ctrl+V"} << "20000" << "20 000 ms";
    QTest::newRow("a paste without digits adds nothing") << "abc" << QStringList{"End", "Ctrl+V"} << "2000" << "abc";
    QTest::newRow("Ctrl+Z undoes") << "" << QStringList{"End", "type:1", "Ctrl+Z"} << "2000" << "";
    QTest::newRow("Ctrl+Shift+Z redoes")
        << "" << QStringList{"End", "type:1", "Ctrl+Z", "Ctrl+Shift+Z"} << "20001" << "";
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
    QGuiApplication::clipboard()->setText(clipboard);
    settings.show();
    QVERIFY(waitUntilActive(settings));
    QWidget* field = QApplication::focusWidget();
    QCOMPARE(field, settings.edPollingTime);
    for (const QString& key : keys) {
        if (key.startsWith(QLatin1String("type:"))) {
            QTest::keyClicks(field, key.mid(5));
        } else {
            const QKeyCombination combination = QKeySequence(key)[0];
            QTest::keyClick(field, combination.key(), combination.keyboardModifiers());
        }
    }
    QCOMPARE(settings.edPollingTime->text(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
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
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("7000", Leave::Ok, &first));
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("9000", Leave::Ok, &second));

    QTest::mouseClick(frm.SettingsBtn, Qt::LeftButton);
    QCOMPARE(first.text, QString("2000"));
    QCOMPARE(first.selected, QString("2000"));
    QVERIFY(first.focused);
    QCOMPARE(frm.link().PollTime(), 7000);

    QTest::mouseClick(frm.SettingsBtn, Qt::LeftButton);
    QCOMPARE(second.text, QString("7000"));
    QCOMPARE(second.selected, QString("7000"));
    QVERIFY(second.focused);
    QCOMPARE(frm.link().PollTime(), 9000);
    QCOMPARE(frm.link().DataTimer->interval(), 9000);
}

void TestSettingsDialog::nextShowingShowsThePeriodInForce()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    Shown first;
    Shown second;
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("1500", Leave::Ok, &first));
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("7000", Leave::Cancel, &second));
    QTest::mouseClick(frm.SettingsBtn, Qt::LeftButton);
    QTest::mouseClick(frm.SettingsBtn, Qt::LeftButton);
    QCOMPARE(first.text, QString("2000"));
    QCOMPARE(second.text, QString("2000"));
    QCOMPARE(frm.link().PollTime(), 2000);
}

void TestSettingsDialog::periodReachesTheFileAtClosing()
{
    WindowFixture fixture(nullptr, "[Chart]\nPollTime=3000\n");
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    fixture.dialogs.dialogScripts.push_back(typeAndLeave("5000", Leave::Ok));
    QTest::mouseClick(frm.SettingsBtn, Qt::LeftButton);
    QCOMPARE(frm.link().PollTime(), 5000);
    QCOMPARE(readAll(fixture.iniPath()), QByteArray("[Chart]\nPollTime=3000\n"));
    QVERIFY(fixture.close());
    QVERIFY(readAll(fixture.iniPath()).contains("[Chart]\nPollTime=5000\n"));
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
