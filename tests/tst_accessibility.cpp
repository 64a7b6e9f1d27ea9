// What a screen reader sees, through Qt's accessibility interfaces: the status
// bar's panels named by what they show and described by which panel they are,
// the changes of their names announced, the language tag's press action, and
// the record table's rows, made only for the rows asked for.

#include "app/StatusBar.h"
#include "record/RecordLines.h"
#include "app/RecordView.h"
#include "app/RecordViewAccessible.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A record file of the given number of rows under one start marker.
QString writeRecord(const QTemporaryDir& dir, const QString& name, int rows, int firstValue)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray text = ">01/05/2024 08:00:00\r\n";
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("1;%1; %2.00\r\n")
                    .arg(QTime(8, 0).addSecs(2 * i).toString(QStringLiteral("hh:mm:ss")))
                    .arg(firstValue + i)
                    .toUtf8();
    file.write(text);
    return path;
}

TRecordViewAccessible* tableOf(TMainFrm& frm)
{
    return dynamic_cast<TRecordViewAccessible*>(QAccessible::queryAccessibleInterface(Form::Memo(frm)));
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void statusPanelsAreNamedByTheirTexts_data();
    void statusPanelsAreNamedByTheirTexts();
    void statusPanelNameChangesAreAnnounced();
    void languageTagCanBePressed();
    void recordTableRowsAreMadeWhenAskedFor();
    void recordTableFollowsTheRecording();

private:
    QTemporaryDir dir;
};

// Through AT-SPI the status bar had no children: its panels are painted. Then
// their names were "Bath", "Errors", ...: a screen reader's status-bar command
// reads names, and read no panel's text.
void TestAccessibility::statusPanelsAreNamedByTheirTexts_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QString>("errorsPanel");

    // An empty panel is named by what it is: silence would not tell the user
    // which panel the reader is on.
    QTest::newRow("English") << "[App]\nEn=1\n"
                             << QStringList{"Bath: not selected", "Bath state", "Errors", "RUS"}
                             << QStringList{"Bath", "Bath state", "Errors", "Language"} << "Errors";
    QTest::newRow("Russian") << "[App]\nEn=0\n"
                             << QStringList{"Термостат: не выбран", "Состояние термостата", "Ошибки", "ENG"}
                             << QStringList{"Термостат", "Состояние термостата", "Ошибки", "Язык"} << "Ошибки";
}

void TestAccessibility::statusPanelsAreNamedByTheirTexts()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, names);
    QFETCH(QStringList, descriptions);
    QFETCH(QString, errorsPanel);

    WindowFixture fixture(nullptr, ini);
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Form::StatusBar(frm));
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::StatusBar);
    QCOMPARE(bar->childCount(), 4);
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* panel = bar->child(i);
        QVERIFY(panel && panel->isValid());
        QCOMPARE(panel->text(QAccessible::Name), names[i]);
        QCOMPARE(panel->text(QAccessible::Description), descriptions[i]);
        // Read once, as a label's text is: not again as a value.
        QCOMPARE(panel->text(QAccessible::Value), QString());
        QCOMPARE(panel->role(), i == 3 ? QAccessible::Button : QAccessible::StaticText);
        QCOMPARE(panel->parent(), bar);
        QCOMPARE(bar->indexOfChild(panel), i);
        QCOMPARE(bar->child(i), panel); // made once
        // Where it is painted: a screen reader's pointer finds it there.
        const QRect place = panel->rect();
        QVERIFY(!place.isEmpty());
        QCOMPARE(bar->childAt(place.center().x(), place.center().y()), panel);
    }
    // A message in a panel is read as it is shown; gone, the panel is called
    // by what it is again.
    QAccessibleInterface* errors = bar->child(kPanelNotices);
    Form::StatusBar(frm)->setPanelText(kPanelNotices, QStringLiteral("Device data error"));
    QCOMPARE(errors->text(QAccessible::Name), QStringLiteral("Device data error"));
    QCOMPARE(errors->text(QAccessible::Description), errorsPanel);
    Form::StatusBar(frm)->setPanelText(kPanelNotices, QString());
    QCOMPARE(errors->text(QAccessible::Name), errorsPanel);
}

void TestAccessibility::statusPanelNameChangesAreAnnounced()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Form::StatusBar(frm));
    // What a screen reader is told: the event, its panel, and that panel's
    // name then.
    QStringList told;
    Form::StatusBar(frm)->setAccessibleEvents([&told](QAccessibleEvent& event) {
        const QAccessibleInterface* panel = event.accessibleInterface();
        told << QStringLiteral("%1 %2 %3")
                    .arg(event.type() == QAccessible::NameChanged          ? "name"
                         : event.type() == QAccessible::DescriptionChanged ? "description"
                                                                           : "other")
                    .arg(event.child())
                    .arg(panel ? panel->text(QAccessible::Name) : QStringLiteral("?"));
    });
    QCOMPARE(bar->child(kPanelNotices)->text(QAccessible::Name), QStringLiteral("Errors"));

    Form::StatusBar(frm)->setPanelText(kPanelNotices, QStringLiteral("Device data error"));
    Form::StatusBar(frm)->setPanelText(kPanelNotices, QStringLiteral("Device data error")); // no change
    Form::StatusBar(frm)->setPanelText(kPanelNotices, QStringLiteral("Bath is not taking commands"));
    Form::StatusBar(frm)->setPanelText(kPanelNotices, QString());
    QCOMPARE(told, (QStringList{"name 2 Device data error", "name 2 Bath is not taking commands", "name 2 Errors"}));

    // Another language: each panel is described anew, and an empty one also
    // called anew; a panel with a text keeps the name it shows until the
    // text changes.
    told.clear();
    frm.SwitchLanguage();
    QVERIFY(told.contains(QStringLiteral("description 1 Состояние термостата")));
    QVERIFY(told.contains(QStringLiteral("name 1 Состояние термостата")));
    QVERIFY(told.contains(QStringLiteral("name 2 Ошибки")));
    QVERIFY(told.contains(QStringLiteral("name 0 Термостат: не выбран")));
    QVERIFY(told.contains(QStringLiteral("name 3 ENG")));
    Form::StatusBar(frm)->setAccessibleEvents({});
}

void TestAccessibility::languageTagCanBePressed()
{
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Form::StatusBar(frm));
    QAccessibleInterface* tag = bar->child(3);
    QAccessibleActionInterface* action = tag->actionInterface();
    QVERIFY(action);
    QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    QVERIFY(!bar->child(0)->actionInterface()); // the other panels are only read

    action->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!frm.english());
    QCOMPARE(Form::Tabs(frm)->tabText(0), QStringLiteral("Графики"));
    QCOMPARE(tag->text(QAccessible::Name), QStringLiteral("ENG"));
    QCOMPARE(tag->text(QAccessible::Description), QStringLiteral("Язык"));
    QCOMPARE(bar->child(0)->text(QAccessible::Description), QStringLiteral("Термостат"));

    action->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(frm.english());
    QCOMPARE(Form::Tabs(frm)->tabText(0), QStringLiteral("Plot"));
    QCOMPARE(tag->text(QAccessible::Name), QStringLiteral("RUS"));
    QCOMPARE(tag->text(QAccessible::Description), QStringLiteral("Language"));
}

// The Table page exposed no rows. A month of recording has 1.3 million: a
// row's interface is made only when asked for.
void TestAccessibility::recordTableRowsAreMadeWhenAskedFor()
{
    const QString first = writeRecord(dir, QStringLiteral("first.csv"), 20000, 0);
    const QString second = writeRecord(dir, QStringLiteral("second.csv"), 300, 1000);
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    fixture.dialogs.fileAnswers = {first};
    Form::OpenGraphBtn(frm)->click();
    Form::Tabs(frm)->setCurrentWidget(Form::ValTab(frm));

    TRecordViewAccessible* table = tableOf(frm);
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Record"));
    QAccessibleTableInterface* rows = table->tableInterface();
    QVERIFY(rows);
    QCOMPARE(rows->rowCount(), 20001);
    QCOMPARE(rows->columnCount(), 1);
    QCOMPARE(table->childCount(), 20001);
    QCOMPARE(table->rowInterfaceCount(), 0); // none made by opening, counting or looking

    QAccessibleInterface* row = rows->cellAt(12345, 0);
    QVERIFY(row && row->isValid());
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("1;14:51:28; 12344.00"));
    QCOMPARE(row->role(), QAccessible::Cell);
    QCOMPARE(row->tableCellInterface()->rowIndex(), 12345);
    QCOMPARE(row->parent(), table);
    QCOMPARE(table->indexOfChild(row), 12345);
    QCOMPARE(table->child(12345), row);
    QCOMPARE(table->child(0)->text(QAccessible::Name), QStringLiteral(">01/05/2024 08:00:00"));
    QCOMPARE(table->rowInterfaceCount(), 2);
    QVERIFY(row->state().offscreen);
    QVERIFY(!table->child(1)->state().offscreen);
    QVERIFY(!table->child(20001));

    // A screen reader selects as the user does.
    QVERIFY(rows->selectRow(12345));
    QCOMPARE(Form::Memo(frm)->selectionFirst(), 12345);
    QVERIFY(rows->isRowSelected(12345) && row->tableCellInterface()->isSelected());
    QCOMPARE(rows->selectedRows(), QList<int>{12345});
    QVERIFY(rows->unselectRow(12345));
    QVERIFY(!Form::Memo(frm)->hasSelection());

    // Another record replaces the lines: the rows made for the first go.
    fixture.dialogs.fileAnswers = {second};
    Form::OpenGraphBtn(frm)->click();
    QCOMPARE(table->rowInterfaceCount(), 0);
    QCOMPARE(rows->rowCount(), 301);
    QCOMPARE(rows->cellAt(300, 0)->text(QAccessible::Name), QStringLiteral("1;08:09:58; 1299.00"));
}

void TestAccessibility::recordTableFollowsTheRecording()
{
    TestClock clock(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0)));
    WindowFixture fixture;
    TMainFrm& frm = fixture.window();
    TRecordViewAccessible* table = tableOf(frm);
    QCOMPARE(table->childCount(), 0);
    ClickRecord(frm);
    clock.advance(2);
    TakeCycle(frm, 25.03, 24.87, 12.5);
    QCOMPARE(table->childCount(), 2);
    QAccessibleInterface* row = table->child(1);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("1;00:00:02; 25.03; 24.87; 12.50"));
    clock.advance(2);
    emit frm.link().readingTaken(TSeries::Internal, 25.1);
    QCOMPARE(table->childCount(), 3);
    QCOMPARE(table->child(1), row); // rows made before stay
    QCOMPARE(table->child(2)->text(QAccessible::Name), QStringLiteral("1;00:00:04; 25.10"));
    emit frm.link().readingTaken(TSeries::External, 24.9);
    QCOMPARE(table->child(2)->text(QAccessible::Name), QStringLiteral("1;00:00:04; 25.10; 24.90")); // read as it grows
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
