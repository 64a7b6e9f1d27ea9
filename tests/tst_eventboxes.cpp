// The boxes for what happens by itself: posted, not opened inside the report's
// handling; one per group while it stands. And the scripted seam the window
// tests read them from: a box on its way is seen by shownNow() and texts(), so
// that a test's "no box" after an action also means none is coming.

#include "app/EventBoxes.h"
#include "support/ScriptedDialogs.h"

#include <QSignalSpy>
#include <QTest>

using Group = TEventBoxes::Group;
Q_DECLARE_METATYPE(TEventBoxes::Group)

class TestEventBoxes : public QObject {
    Q_OBJECT
private slots:
    void aPostedBoxOpensOnTheNextTurnAndTheSeamSeesIt_data();
    void aPostedBoxOpensOnTheNextTurnAndTheSeamSeesIt();
    void aBoxPostedFromAQueuedReportIsSeenToo();
    void whileABoxStandsTheGroupsReportsAreCounted();
};

void TestEventBoxes::aPostedBoxOpensOnTheNextTurnAndTheSeamSeesIt_data()
{
    QTest::addColumn<Group>("group");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughTexts"); // read through texts() rather than shownNow()
    QTest::newRow("link, shownNow") << Group::Link << "error" << false;
    QTest::newRow("link, texts") << Group::Link << "error" << true;
    QTest::newRow("program") << Group::Program << "error" << false;
    QTest::newRow("alarm") << Group::Alarm << "error" << true;
    QTest::newRow("exception, shownNow") << Group::Exception << "exception" << false;
    QTest::newRow("exception, texts") << Group::Exception << "exception" << true;
}

void TestEventBoxes::aPostedBoxOpensOnTheNextTurnAndTheSeamSeesIt()
{
    QFETCH(Group, group);
    QFETCH(QString, kind);
    QFETCH(bool, throughTexts);
    ScriptedDialogs dialogs;
    TEventBoxes boxes(dialogs, nullptr);
    boxes.Post(group, QStringLiteral("Unexpected response"));
    // Not inside Post: the log read as it stands has nothing yet.
    QVERIFY(dialogs.shown.empty());
    QVERIFY(boxes.Standing(group));
    if (throughTexts) {
        QCOMPARE(dialogs.texts(kind), QStringList{"Unexpected response"});
    } else {
        QCOMPARE(dialogs.shownNow().size(), size_t(1));
        QCOMPARE(dialogs.shown.front().kind, kind);
        QCOMPARE(dialogs.shown.front().text, QStringLiteral("Unexpected response"));
    }
    QVERIFY(!dialogs.shown.front().blocking);
    // Closed at once by the seam: the group may open its next box.
    QVERIFY(!boxes.Standing(group));
}

void TestEventBoxes::aBoxPostedFromAQueuedReportIsSeenToo()
{
    // A report that itself arrives queued (from another thread's signal) is
    // two turns from its box.
    ScriptedDialogs dialogs;
    TEventBoxes boxes(dialogs, nullptr);
    QMetaObject::invokeMethod(
        &boxes, [&boxes] { boxes.Post(Group::Link, QStringLiteral("Device data error")); }, Qt::QueuedConnection);
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(dialogs.texts(QStringLiteral("error")), QStringList{"Device data error"});
}

void TestEventBoxes::whileABoxStandsTheGroupsReportsAreCounted()
{
    ScriptedDialogs dialogs;
    dialogs.keepOpen = true;
    TEventBoxes boxes(dialogs, nullptr);
    QSignalSpy heldBack(&boxes, &TEventBoxes::heldBackChanged);
    boxes.Post(Group::Program, QStringLiteral("first"));
    QCOMPARE(dialogs.openBoxes(), 0); // posted, not open yet
    boxes.Post(Group::Program, QStringLiteral("second"));
    boxes.Post(Group::Link, QStringLiteral("other group"));
    QCOMPARE(dialogs.texts(QStringLiteral("error")), (QStringList{"first", "other group"}));
    QCOMPARE(dialogs.openBoxes(), 2);
    QCOMPARE(boxes.HeldBack(), 1);
    QCOMPARE(heldBack.count(), 1);

    // The user closes them: the count goes, and the next report has its own box.
    dialogs.closeOpenBoxes();
    QCOMPARE(boxes.HeldBack(), 0);
    QCOMPARE(heldBack.count(), 2);
    QCOMPARE(heldBack.last().value(0).toInt(), 0);
    boxes.Post(Group::Program, QStringLiteral("third"));
    QCOMPARE(dialogs.texts(QStringLiteral("error")), (QStringList{"first", "other group", "third"}));
    dialogs.closeOpenBoxes();
}

QTEST_MAIN(TestEventBoxes)
#include "tst_eventboxes.moc"
