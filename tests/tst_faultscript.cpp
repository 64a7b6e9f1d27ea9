// The virtual bath's fault script (QUINTARA_VIRTUAL_FAULTS): what a good
// script gives, and the message that names a bad item and where it is.

#include "sim/FaultScript.h"

#include <QTest>

// Checks ParseFaultScript, which turns a comma-separated script of ACTION[=VALUE]@TIME[+DURATION]
// items into FaultItem records, and FaultActionText, which words one item for the log. Good
// scripts are compared item by item against the expected action, value, start and duration in
// milliseconds. Bad scripts must give exactly the expected message and no items at all; that
// message names the item's number, its text and the character where it starts. Times need a
// lowercase unit of ms, s or min, may be fractional and reach at most seven days. The metatype
// declaration lets QList<FaultItem> serve as a data column.
Q_DECLARE_METATYPE(QList<FaultItem>)

namespace {

// Takes the time before the value, so most rows can leave value and duration at 0, and reorders
// them into the field order action, value, atMs, durationMs.
FaultItem Item(FaultAction action, qint64 atMs, double value = 0, qint64 durationMs = 0)
{
    return FaultItem{action, value, atMs, durationMs};
}

} // namespace

class TestFaultScript : public QObject {
    Q_OBJECT

private slots:
    void goodScripts_data();
    void goodScripts();
    void badScripts_data();
    void badScripts();
    void eachActionIsSaidForTheLog_data();
    void eachActionIsSaidForTheLog();
};

void TestFaultScript::goodScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<FaultItem>>("items");

    // An empty or blank script is valid and gives no items.
    QTest::newRow("empty") << "" << QList<FaultItem>{};
    QTest::newRow("blank") << "  " << QList<FaultItem>{};
    // Times become milliseconds, so 10s is 10000 and unplug's +10s is a duration of 10000. alarm=3
    // and drift=5 carry their number as the value.
    QTest::newRow("the README's example")
        << "off@10s,on@20s,unplug@30s+10s,alarm=3@45s,drift=5@50s"
        << QList<FaultItem>{Item(FaultAction::SwitchOff, 10000), Item(FaultAction::SwitchOn, 20000),
                            Item(FaultAction::Unplug, 30000, 0, 10000), Item(FaultAction::SetAlarm, 45000, 3),
                            Item(FaultAction::Drift, 50000, 5)};
    // Fractions work in the units: 2.5s is 2500 and 0.5min is 30000, while 2min is 120000.
    QTest::newRow("every unit") << "off@1500ms,on@2.5s,nocommands@2min,commands@0.5min"
                                << QList<FaultItem>{Item(FaultAction::SwitchOff, 1500),
                                                    Item(FaultAction::SwitchOn, 2500),
                                                    Item(FaultAction::StopCommands, 120000),
                                                    Item(FaultAction::TakeCommands, 30000)};
    // Without a +TIME, an unplug lasts kDefaultUnplugMs.
    QTest::newRow("unplug's default duration")
        << "unplug@0s" << QList<FaultItem>{Item(FaultAction::Unplug, 0, 0, kDefaultUnplugMs)};
    QTest::newRow("clearing and repairing") << "alarm=0@1s,drift=0@2s"
                                            << QList<FaultItem>{Item(FaultAction::SetAlarm, 1000, 0),
                                                                Item(FaultAction::Drift, 2000, 0)};
    // Drift takes a sign and a fraction; a plus sign simply drops out, so +100 is 100.
    QTest::newRow("signed and fractional drift") << "drift=-2.5@1s,drift=+100@2s"
                                                 << QList<FaultItem>{Item(FaultAction::Drift, 1000, -2.5),
                                                                     Item(FaultAction::Drift, 2000, 100)};
    // Blanks around actions, @, + and commas are ignored.
    QTest::newRow("blanks around the parts") << " off @ 10s , unplug @ 1s + 2s "
                                             << QList<FaultItem>{Item(FaultAction::SwitchOff, 10000),
                                                                 Item(FaultAction::Unplug, 1000, 0, 2000)};
    // Items keep script order and are not sorted by time.
    QTest::newRow("out of time order, kept") << "on@20s,off@10s"
                                             << QList<FaultItem>{Item(FaultAction::SwitchOn, 20000),
                                                                 Item(FaultAction::SwitchOff, 10000)};
    // 10080min is seven days, 604800000 ms, which must equal kMaxFaultTimeMs; the limit itself is
    // accepted.
    QTest::newRow("the longest time") << "off@10080min" << QList<FaultItem>{Item(FaultAction::SwitchOff, kMaxFaultTimeMs)};
    // 6 is the highest alarm cause that is accepted.
    QTest::newRow("the highest cause") << "alarm=6@1s" << QList<FaultItem>{Item(FaultAction::SetAlarm, 1000, 6)};
}

void TestFaultScript::goodScripts()
{
    QFETCH(QString, script);
    QFETCH(QList<FaultItem>, items);
    const FaultScriptResult result = ParseFaultScript(script);
    // The error is compared first, so a failing row shows the parser's own message.
    QCOMPARE(result.error, QString());
    QVERIFY(result.ok());
    QCOMPARE(result.items.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Actions are compared as int so that QCOMPARE can print them.
        QCOMPARE(int(result.items[i].action), int(items[i].action));
        QCOMPARE(result.items[i].value, items[i].value);
        QCOMPARE(result.items[i].atMs, items[i].atMs);
        QCOMPARE(result.items[i].durationMs, items[i].durationMs);
    }
}

void TestFaultScript::badScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");

    // Items are counted from 1, and characters from 1 at the item's start: after "off@1s," (7
    // characters) the bad item begins at character 8.
    QTest::newRow("unknown action")
        << "off@1s,explode@2s"
        << "item 2 \"explode@2s\" (at character 8): unknown action \"explode\"; the actions are off, on, unplug, "
           "alarm, nocommands, commands, drift";
    QTest::newRow("missing @") << "off"
                               << "item 1 \"off\" (at character 1): no time: write ACTION@TIME, for example off@10s";
    // An empty or blank item has no text to quote, so only its number and start are given; a
    // trailing comma makes an empty last item.
    QTest::newRow("empty item in the middle") << "off@1s,,on@2s" << "item 2 (at character 8) is empty";
    QTest::newRow("trailing comma") << "off@1s," << "item 2 (at character 8) is empty";
    QTest::newRow("blank item") << "off@1s,  ,on@2s" << "item 2 (at character 8) is empty";
    // The position skips blanks before the item: 7 characters of "off@1s," plus three blanks put
    // on@ at character 11.
    QTest::newRow("position after blanks") << "off@1s,   on@" << "item 2 \"on@\" (at character 11): \"\" is not a "
                                                                 "time such as 1500ms, 10s or 2min";
    QTest::newRow("negative time") << "off@-5s" << "item 1 \"off@-5s\" (at character 1): a time cannot be negative: "
                                                   "\"-5s\"";
    // A bare number is refused and the message asks for a unit; an unknown lowercase unit gets a
    // message naming it.
    QTest::newRow("unit missing") << "off@10" << "item 1 \"off@10\" (at character 1): the time \"10\" needs a unit: "
                                                 "ms, s or min";
    QTest::newRow("unit unknown") << "off@2h" << "item 1 \"off@2h\" (at character 1): unknown unit \"h\" in \"2h\": "
                                                 "use ms, s or min";
    // A capital unit is not taken as a unit at all, so it falls to the general not-a-time message,
    // as do a second decimal point and an exponent.
    QTest::newRow("unit in capitals") << "off@2S" << "item 1 \"off@2S\" (at character 1): \"2S\" is not a time such "
                                                     "as 1500ms, 10s or 2min";
    QTest::newRow("bad number") << "off@1.2.3s" << "item 1 \"off@1.2.3s\" (at character 1): \"1.2.3s\" is not a time "
                                                   "such as 1500ms, 10s or 2min";
    QTest::newRow("exponent") << "off@1e3s" << "item 1 \"off@1e3s\" (at character 1): \"1e3s\" is not a time "
                                               "such as 1500ms, 10s or 2min";
    // A number too large to convert is reported as too long rather than as not a number, and the
    // same seven-day limit applies to durations.
    QTest::newRow("huge time") << "off@99999999999999999999s"
                               << "item 1 \"off@99999999999999999999s\" (at character 1): "
                                  "\"99999999999999999999s\" is too long: at most 7 days (10080min)";
    // 10081min is one minute over the 10080min limit.
    QTest::newRow("just over a week") << "off@10081min" << "item 1 \"off@10081min\" (at character 1): \"10081min\" "
                                                           "is too long: at most 7 days (10080min)";
    QTest::newRow("huge duration") << "unplug@1s+8000000s"
                                   << "item 1 \"unplug@1s+8000000s\" (at character 1): \"8000000s\" is too long: at "
                                      "most 7 days (10080min)";
    // An unplug needs a duration above zero, and a duration needs its own unit.
    QTest::newRow("zero duration") << "unplug@1s+0s" << "item 1 \"unplug@1s+0s\" (at character 1): an unplug must "
                                                        "last longer than 0";
    QTest::newRow("duration without a unit") << "unplug@1s+5" << "item 1 \"unplug@1s+5\" (at character 1): the time "
                                                                 "\"5\" needs a unit: ms, s or min";
    // Only unplug takes a duration, and off takes no value.
    QTest::newRow("duration on another action") << "off@1s+5s" << "item 1 \"off@1s+5s\" (at character 1): only "
                                                                  "unplug takes a duration (+TIME)";
    QTest::newRow("value where none is taken") << "off=1@1s" << "item 1 \"off=1@1s\" (at character 1): off takes "
                                                                "no value";
    QTest::newRow("alarm without a value") << "alarm@1s" << "item 1 \"alarm@1s\" (at character 1): alarm needs a "
                                                            "value: alarm=VALUE@TIME";
    // Causes above 6, too large to convert, negative or empty all get the same range message,
    // which quotes the text as written.
    QTest::newRow("alarm cause 7") << "alarm=7@1s" << "item 1 \"alarm=7@1s\" (at character 1): the alarm cause must "
                                                      "be a whole number from 0 to 6, not \"7\"";
    QTest::newRow("alarm cause huge") << "alarm=99999999999@1s"
                                      << "item 1 \"alarm=99999999999@1s\" (at character 1): the alarm cause must be a "
                                         "whole number from 0 to 6, not \"99999999999\"";
    QTest::newRow("alarm cause negative") << "alarm=-1@1s" << "item 1 \"alarm=-1@1s\" (at character 1): the alarm "
                                                              "cause must be a whole number from 0 to 6, not \"-1\"";
    QTest::newRow("alarm cause empty") << "alarm=@1s" << "item 1 \"alarm=@1s\" (at character 1): the alarm cause "
                                                         "must be a whole number from 0 to 6, not \"\"";
    // Drift must be a finite number from -100 to 100, so words, 1000 and inf are all refused.
    QTest::newRow("drift not a number") << "drift=fast@1s" << "item 1 \"drift=fast@1s\" (at character 1): the drift "
                                                              "must be a rate in °C a minute from -100 to 100, not "
                                                              "\"fast\"";
    QTest::newRow("drift huge") << "drift=1000@1s" << "item 1 \"drift=1000@1s\" (at character 1): the drift must be "
                                                      "a rate in °C a minute from -100 to 100, not \"1000\"";
    QTest::newRow("drift not finite") << "drift=inf@1s" << "item 1 \"drift=inf@1s\" (at character 1): the drift must "
                                                           "be a rate in °C a minute from -100 to 100, not \"inf\"";
    // The item text goes into the message as typed: a %1 in it is not replaced the way a
    // QString::arg placeholder would be.
    QTest::newRow("a percent sign stays as typed") << "%1@1s" << "item 1 \"%1@1s\" (at character 1): unknown action "
                                                                 "\"%1\"; the actions are off, on, unplug, alarm, "
                                                                 "nocommands, commands, drift";
}

void TestFaultScript::badScripts()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    const FaultScriptResult result = ParseFaultScript(script);
    QCOMPARE(result.error, error);
    QVERIFY(!result.ok());
    // Nothing of a bad script is done, not even its good items.
    QVERIFY(result.items.isEmpty());
}

void TestFaultScript::eachActionIsSaidForTheLog_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("text");
    QTest::newRow("off") << "off@1s" << "switched off";
    QTest::newRow("on") << "on@1s" << "switched on";
    // The duration is said in seconds, so 2500ms is worded as 2.5 s.
    QTest::newRow("unplug") << "unplug@1s+2500ms" << "unplugged for 2.5 s";
    QTest::newRow("alarm") << "alarm=4@1s" << "alarm cause 4 set";
    // A cause of 0 reads as cleared, and a drift of 0 as repaired, instead of quoting the number.
    QTest::newRow("alarm cleared") << "alarm=0@1s" << "alarm cause cleared";
    QTest::newRow("nocommands") << "nocommands@1s" << "stops taking commands";
    QTest::newRow("commands") << "commands@1s" << "takes commands again";
    QTest::newRow("drift") << "drift=-5@1s" << "heater broken: the temperature drifts at -5 °C a minute";
    QTest::newRow("repaired") << "drift=0@1s" << "heater repaired";
}

void TestFaultScript::eachActionIsSaidForTheLog()
{
    QFETCH(QString, script);
    QFETCH(QString, text);
    const FaultScriptResult result = ParseFaultScript(script);
    // If parsing fails, the parser's message is shown instead of only a false check.
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(FaultActionText(result.items.at(0)), text);
}

QTEST_APPLESS_MAIN(TestFaultScript)
#include "tst_faultscript.moc"
