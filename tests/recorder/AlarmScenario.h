#pragma once

// One run of quintara-record --virtual whose fault script makes every
// condition the virtual bath can make, each raised and cleared, with a band
// and a delay short enough for a test: what tst_recordercli checks on stderr,
// in the record and by the alarm command, and tst_recordermqtt on the broker.
//
// The bath is selected at the start and polled every 2 s from then, so each
// fault comes between two poll cycles (P2 is the cycle at 2 s):
//   0 s    the bath reads 20 °C, within the band of 5.5 °C around its setpoint
//          of 25 °C: the band is watched from the first reading.
//   1 s    the heater breaks (down at 60 °C a minute), cause 3 (pump) in the
//          alarm field: P2 reads 18 °C, out of band from then, and the cause.
//   3 s    switched off: P4 is answered "Bath is off".
//   5 s    switched on, the cause cleared, the heater pulls up at 90 °C a
//          minute: P6 reads 19 °C, still out of band 4 s after P2 (raised at
//          the latest here, 3 s after P2), and clears the cause and the bath off.
//   P8     22 °C: within the band again.
//   8.5 s  the heater is repaired; the bath takes no commands: P10's first
//          write waits, and the link's time-out tells it 1.5 s later.
//   12.5 s it takes commands again: the cycle that waited goes on.
//   12.9 s unplugged for 0.4 s: no readings at once, until the first reading
//          after it is back.
// Readings are never three poll periods (6 s) apart, so none of these is a
// bath that went silent as well.

#include "RecorderProcess.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <csignal>
#include <functional>

namespace AlarmScenario {

using SteadyTime = std::chrono::steady_clock::time_point;

inline const QString kBath = QStringLiteral("VB-AL");
inline const QString kScript = QStringLiteral(
    "drift=-60@1s,alarm=3@1s,off@3s,on@5s,alarm=0@5s,drift=90@5s,drift=0@8.5s,nocommands@8.5s,commands@12.5s,"
    "unplug@12.9s+400ms");

// The script's items as the recorder says them, with their times (ms).
struct Fault {
    qint64 atMs;
    QString said; // after "Virtual bath VB-AL: "
};
inline const QList<Fault> kFaults{
    {1000, QStringLiteral("heater broken: the temperature drifts at -60 °C a minute")},
    {1000, QStringLiteral("alarm cause 3 set")},
    {3000, QStringLiteral("switched off")},
    {5000, QStringLiteral("switched on")},
    {5000, QStringLiteral("alarm cause cleared")},
    {5000, QStringLiteral("heater broken: the temperature drifts at 90 °C a minute")},
    {8500, QStringLiteral("heater repaired")},
    {8500, QStringLiteral("stops taking commands")},
    {12500, QStringLiteral("takes commands again")},
    {12900, QStringLiteral("unplugged for 0.4 s")},
    {13300, QStringLiteral("plugged back in")},
};

// A condition, the faults that raise and end it, and its text; the
// out-of-band text holds a number (the reading the engine had), matched by
// textPattern.
struct Condition {
    QString kind; // as MQTT and the command name it
    QString raisedBy;
    QString clearedBy;
    QString text;
    QString textPattern;
};
inline const QList<Condition> kConditions{
    {QStringLiteral("out-of-band"), kFaults[0].said, kFaults[5].said, QString(),
     QStringLiteral("^The temperature is (\\d+\\.\\d\\d) °C below the setpoint 25\\.00 °C$")},
    {QStringLiteral("bath-alarm"), kFaults[1].said, kFaults[4].said, QStringLiteral("The bath reports an alarm: pump"), {}},
    {QStringLiteral("bath-off"), kFaults[2].said, kFaults[3].said, QStringLiteral("The bath is switched off"), {}},
    {QStringLiteral("no-commands"), kFaults[7].said, kFaults[8].said, QStringLiteral("The bath does not take commands"),
     {}},
    {QStringLiteral("no-readings"), kFaults[9].said, kFaults[10].said,
     QStringLiteral("The bath was unplugged or deselected"), {}},
};

// The settings file: the band and the delay (0.05 min, 3 s), and the command.
inline QString Settings(const QString& command = QString())
{
    return QStringLiteral("[Alarm]\r\nBand=5.5\r\nDelay=0.05\r\nCommand=%1\r\n").arg(command);
}

// A line of stderr and when the test read it.
struct TimedLine {
    QString text;
    SteadyTime at;
};

// The recorder's stderr, line by line as it comes.
class StderrLines {
public:
    // Lines are stamped as the event loop hears of them, however the test waits.
    explicit StderrLines(RecorderProcess& run) : run_(run)
    {
        QObject::connect(&run.process, &QProcess::readyReadStandardError, &context_, [this] { take(); });
    }

    // Reads what has come; each whole line is stamped now.
    void take()
    {
        partial_ += QString::fromLocal8Bit(run_.process.readAllStandardError());
        const SteadyTime now = std::chrono::steady_clock::now();
        qsizetype end;
        while ((end = partial_.indexOf(u'\n')) >= 0) {
            QString line = partial_.left(end);
            partial_.remove(0, end + 1);
            run_.err += line + u'\n';
            if (line.startsWith(QLatin1String("quintara-record: ")))
                line.remove(0, 17);
            lines << TimedLine{line, now};
        }
    }
    [[nodiscard]] bool waitFor(const QString& text, int timeoutMs = kRecorderWaitMs)
    {
        return QTest::qWaitFor(
            [&] {
                take();
                return indexOf(text) >= 0;
            },
            timeoutMs);
    }
    qsizetype indexOf(const QString& text) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).text == text)
                return i;
        return -1;
    }
    QStringList texts() const
    {
        QStringList all;
        for (const TimedLine& line : lines)
            all << line.text;
        return all;
    }

    QList<TimedLine> lines;

private:
    RecorderProcess& run_;
    QString partial_;
    // Ends the connection with this object.
    QObject context_;
};

inline QString FaultSaid(const QString& said)
{
    return QStringLiteral("Virtual bath %1: %2").arg(kBath, said);
}
inline QString AlarmSaid(const QString& change, const QString& text)
{
    return QStringLiteral("Bath %1: Alarm: %2: %3").arg(kBath, change, text);
}

// Starts the run: its settings, the script, and a record at output.
[[nodiscard]] inline bool Start(RecorderProcess& run, const QString& output, const QStringList& more = {})
{
    run.extraEnvironment.insert(QStringLiteral("QUINTARA_VIRTUAL_FAULTS"), kScript);
    return run.start(QStringList{QStringLiteral("--virtual=") + kBath, QStringLiteral("--out"), output,
                                 QStringLiteral("--period"), QStringLiteral("2")} +
                     more);
}

// What the run said of its alarms, checked: every fault said in the
// script's order; each condition raised once after the fault that makes it
// (when the bath is unplugged, as its going is said) and cleared once after
// the fault that ends it; the other messages those faults bring and nothing
// else. Fills checked: the alarm lines' texts, in order, and the conditions
// with the out-of-band text found. A failure is QTest's (currentTestFailed()).
struct Checked {
    QStringList alarms;    // "Alarm: raised: ...", as the record and the command have them
    QList<TimedLine> said; // the alarm lines as they came
    QList<Condition> conditions;
};

// An alarm line of the run taken apart: its change ("raised", "cleared"),
// its text, and the kind of the checked condition with that text.
struct AlarmLineParts {
    QString change;
    QString text;
    QString kind;
};
inline AlarmLineParts PartsOf(const Checked& checked, const QString& line)
{
    AlarmLineParts parts{line.section(u':', 1, 1).trimmed(), line.section(QStringLiteral(": "), 2), QString()};
    for (const Condition& condition : std::as_const(checked.conditions))
        if (condition.text == parts.text)
            parts.kind = condition.kind;
    return parts;
}

inline void CheckStderr(const StderrLines& err, Checked& checked)
{
    const QStringList texts = err.texts();
    QStringList faults;
    QStringList others;
    for (const TimedLine& line : err.lines) {
        if (line.text.startsWith(FaultSaid(QString())))
            faults << line.text.mid(FaultSaid(QString()).size());
        else if (line.text.startsWith(QStringLiteral("Bath %1: Alarm: ").arg(kBath)))
            checked.said << line;
        else
            others << line.text;
    }
    QStringList expectedFaults;
    for (const Fault& fault : kFaults)
        expectedFaults << fault.said;
    QCOMPARE(faults, expectedFaults);
    // The link tells the bath off once per request of the cycle that met it.
    const qsizetype offTold = others.count(QStringLiteral("Bath is off"));
    QVERIFY(offTold >= 1);
    const QStringList expectedOthers =
        QStringList(offTold, QStringLiteral("Bath is off")) +
        QStringList{QStringLiteral("The bath does not take commands"),
                    QStringLiteral("Bath %1 was unplugged: waiting for it to come back").arg(kBath),
                    QStringLiteral("Bath %1 is back: recording goes on").arg(kBath)};
    QCOMPARE(others, expectedOthers);

    QCOMPARE(checked.said.size(), 2 * kConditions.size());
    for (Condition condition : kConditions) {
        if (!condition.textPattern.isEmpty()) {
            // The number is the reading the engine had: found here, checked against the record.
            const QString prefix = AlarmSaid(QStringLiteral("raised"), QString());
            QString found;
            for (const TimedLine& line : checked.said)
                if (line.text.startsWith(prefix) &&
                    QRegularExpression(condition.textPattern).match(line.text.mid(prefix.size())).hasMatch())
                    found = line.text.mid(prefix.size());
            QVERIFY2(!found.isEmpty(), qPrintable(texts.join(u'\n')));
            condition.text = found;
        }
        const qsizetype raised = texts.indexOf(AlarmSaid(QStringLiteral("raised"), condition.text));
        const qsizetype cleared = texts.indexOf(AlarmSaid(QStringLiteral("cleared"), condition.text));
        QVERIFY2(raised >= 0 && cleared > raised, qPrintable(condition.kind + u'\n' + texts.join(u'\n')));
        QCOMPARE(texts.count(AlarmSaid(QStringLiteral("raised"), condition.text)), 1);
        QCOMPARE(texts.count(AlarmSaid(QStringLiteral("cleared"), condition.text)), 1);
        QVERIFY2(texts.indexOf(FaultSaid(condition.clearedBy)) < cleared, qPrintable(condition.kind));
        if (condition.kind == QLatin1String("no-readings")) {
            // Said as the device goes, before the fault's own line.
            QCOMPARE(texts.value(raised - 1), QStringLiteral("Bath %1 was unplugged: waiting for it to come back").arg(kBath));
            QVERIFY(texts.indexOf(QStringLiteral("Bath %1 is back: recording goes on").arg(kBath)) < cleared);
        } else {
            QVERIFY2(texts.indexOf(FaultSaid(condition.raisedBy)) < raised, qPrintable(condition.kind));
        }
        // The heater pulls the bath back before the delay is over, while it
        // is still out of band; every other condition is raised before its end.
        if (condition.kind != QLatin1String("out-of-band"))
            QVERIFY2(raised < texts.indexOf(FaultSaid(condition.clearedBy)), qPrintable(condition.kind));
        // What the link says comes just before the alarm it brings.
        if (condition.kind == QLatin1String("bath-off"))
            QCOMPARE(texts.value(raised - 1), QStringLiteral("Bath is off"));
        if (condition.kind == QLatin1String("no-commands"))
            QCOMPARE(texts.value(raised - 1), QStringLiteral("The bath does not take commands"));
        checked.conditions << condition;
    }
    const QString prefix = QStringLiteral("Bath %1: ").arg(kBath);
    for (const TimedLine& line : std::as_const(checked.said))
        checked.alarms << line.text.mid(prefix.size());
}

// Runs the script to its end: waits until the last alarm is cleared (and,
// with done, until whatever else it waits for), then ends the recorder.
[[nodiscard]] inline bool RunToTheEnd(RecorderProcess& run, StderrLines& err,
                                      const std::function<bool()>& done = {})
{
    const QString last = AlarmSaid(QStringLiteral("cleared"), kConditions.last().text);
    if (!err.waitFor(last))
        return false;
    if (done && !QTest::qWaitFor(done, kRecorderWaitMs))
        return false;
    if (!run.stop(SIGTERM))
        return false;
    err.take();
    return run.exitCode() == 0;
}

// When the script began on the test's clock: its faults are done on time,
// said at once; the earliest of them, less its time, is the start.
inline SteadyTime ScriptStart(const StderrLines& err)
{
    SteadyTime start = SteadyTime::max();
    for (const Fault& fault : kFaults) {
        const qsizetype i = err.indexOf(FaultSaid(fault.said));
        if (i >= 0)
            start = std::min(start, err.lines.at(i).at - std::chrono::milliseconds(fault.atMs));
    }
    return start;
}

inline qint64 FaultAtMs(const QString& said)
{
    for (const Fault& fault : kFaults)
        if (fault.said == said)
            return fault.atMs;
    return -1;
}

// Milliseconds from the fault said to at.
inline qint64 MsAfter(SteadyTime start, const QString& fault, SteadyTime at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count() - FaultAtMs(fault);
}

} // namespace AlarmScenario
