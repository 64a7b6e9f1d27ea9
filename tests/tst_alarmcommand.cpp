// The alarm command: a real program (a shell script the test writes) run at
// each raise and clear, with the alarm in its environment, without a shell in
// between; its failures said once; a hanging one killed after the time-out.

#include "alarm/AlarmCommand.h"

#include <QtTest>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

namespace {

// Builds one alarm change with every field filled in. Each argument defaults to the values of the
// first data row of raiseAndClearRunWithTheAlarm, so a test names only what differs.
TAlarmEvent Event(TAlarmChange change, TAlarmKind kind = TAlarmKind::OutOfBand, const QString& bath = "SN 1204",
                  const QString& text = "Temperature 31.20 °C, 1.20 °C above the setpoint",
                  TAlarmSeverity severity = TAlarmSeverity::Alarm)
{
    TAlarmEvent event;
    event.change = change;
    event.alarm.kind = kind;
    event.alarm.bath = bath;
    event.alarm.text = text;
    event.alarm.severity = severity;
    // Every event carries the same fixed moment, so raiseAndClearRunWithTheAlarm can compare
    // QUINTARA_TIME to it exactly.
    event.at = DateTimeFromQt(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    // The alarm counts as raised at the moment of this event.
    event.alarm.raisedAt = event.at;
    return event;
}

// "a\0b\0" as a list; the script writes its environment and arguments this way
// so that a text with a line break stays one value.
QStringList NulSeparated(const QByteArray& bytes)
{
    QStringList values;
    for (const QByteArray& value : bytes.split('\0'))
        values << QString::fromUtf8(value);
    // Splitting "a\0b\0" gives "a", "b" and an empty tail, and dropping the tail leaves two
    // values. An empty file splits into one empty element and so becomes an empty list, as a run
    // without arguments should. A "<missing>" file has no terminator and also ends as an empty
    // list.
    values.removeLast(); // after the last terminator
    return values;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as the marker "<missing>". ProcessRuns compares against
    // it, and toLongLong turns it into 0, so a pid or start time not yet written reads as 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The process runs and is not a zombie waiting for its parent.
bool ProcessRuns(qint64 pid)
{
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat == "<missing>")
        return false;
    // The state letter follows the last ")" and one space. Searching from the end keeps a program
    // name that itself holds ")" from shifting the field.
    const qsizetype end = stat.lastIndexOf(')');
    // "Z" marks a process that has ended but is not yet reaped, and it counts as not running; a
    // stat with no ")" also counts as not running.
    return end >= 0 && stat.mid(end + 2, 1) != "Z";
}

} // namespace

class TestAlarmCommand : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set once in initTestCase, and emptied and made again before each run of a test function, so
    // run numbers start at 0 each time.
    QString runs_; // where the recording script puts one file set per run

    // A script of the test in its own folder, owner-only.
    QString Script(const QString& name, const QString& body)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        // The first line makes /bin/sh run the body when the file is executed. An empty path is
        // returned when the file cannot be written.
        file.write("#!/bin/sh\n" + body.toUtf8());
        file.close();
        // Permissions are set after closing, and only the owner gets execute, so the command can
        // start the file directly. failureIsSaidOnce takes execute away again for its "not
        // executable" row.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Records each run as run<n>.env (its environment), run<n>.args (its
    // arguments), run<n>.stdin (what its stdin is) and run<n>.start (when it
    // began, ns since the epoch); a run that finds another still going leaves
    // "overlap".
    QString RecordingScript()
    {
        // The start time is taken before any other work. mkdir acts as a lock: it fails while
        // another run still holds "busy", which leaves the overlap marker. n counts finished runs,
        // because an .env file appears only through the last rename. The environment goes to a
        // .tmp name and is renamed only after the lock is released, so Runs and Environment never
        // see a half-written file.
        return Script(QStringLiteral("record.sh"),
                      QStringLiteral("date +%s%N > \"$RUNS/start.tmp\"\n"
                                     "mkdir \"$RUNS/busy\" 2>/dev/null || : > \"$RUNS/overlap\"\n"
                                     "n=$(ls \"$RUNS\" | grep -c '\\.env$')\n"
                                     "mv \"$RUNS/start.tmp\" \"$RUNS/run$n.start\"\n"
                                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RUNS/run$n.args\"\n"
                                     "readlink /proc/$$/fd/0 > \"$RUNS/run$n.stdin\"\n"
                                     "env -0 > \"$RUNS/run$n.env.tmp\"\n"
                                     "rmdir \"$RUNS/busy\"\n"
                                     "mv \"$RUNS/run$n.env.tmp\" \"$RUNS/run$n.env\"\n"));
    }

    QHash<QString, QString> Environment(int run) const
    {
        QHash<QString, QString> values;
        // Each entry is split at its first "=": the name comes before it, and the rest, further
        // "=" signs included, is the value. A missing file yields an empty hash.
        for (const QString& entry : NulSeparated(ReadAll(QStringLiteral("%1/run%2.env").arg(runs_).arg(run))))
            values.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        return values;
    }

    // Counts only finished runs: "run0.env.tmp" does not end in ".env".
    int Runs() const { return int(QDir(runs_).entryList({"*.env"}, QDir::Files).size()); }

    // Wraps the path in double quotes so the command line takes it as one program, even if the
    // temporary folder's path holds spaces.
    static QString Quoted(const QString& path) { return u'"' + path + u'"'; }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        runs_ = dir_.filePath(QStringLiteral("runs"));
        // The scripts learn where to write from the environment they inherit.
        qputenv("RUNS", runs_.toUtf8());
        // A variable of this process only. It checks that a run keeps the inherited environment
        // and gets the QUINTARA_ variables on top of it.
        qputenv("QUINTARA_TEST_OWN", "kept");
    }

    void init()
    {
        // init runs before each data row as well, so every row starts with an empty folder and
        // writes run0.
        QDir(runs_).removeRecursively();
        QVERIFY(QDir().mkpath(runs_));
    }

    void raiseAndClearRunWithTheAlarm_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("bath");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("kindName");
        QTest::addColumn<QString>("severityName");
        // The enums go in as int and are cast back in the test. The second row's bath and text are
        // Cyrillic and hold a line break, and the third's are shell syntax; each must arrive
        // unchanged.
        QTest::newRow("raised alarm") << int(TAlarmChange::Raised) << int(TAlarmKind::OutOfBand)
                                      << int(TAlarmSeverity::Alarm) << "SN 1204"
                                      << "Temperature 31.20 °C, 1.20 °C above the setpoint" << "raised"
                                      << "out-of-band" << "alarm";
        QTest::newRow("cleared warning") << int(TAlarmChange::Cleared) << int(TAlarmKind::BrokerUnreachable)
                                         << int(TAlarmSeverity::Warning) << "Термостат №2"
                                         << "Брокер недоступен\nс 14:07" << "cleared" << "broker-unreachable"
                                         << "warning";
        QTest::newRow("text with shell characters") << int(TAlarmChange::Raised) << int(TAlarmKind::BathAlarm)
                                                    << int(TAlarmSeverity::Alarm) << "$(bath)"
                                                    << "cause 3; `rm -rf ~` | \"quoted\" 'x' *" << "raised"
                                                    << "bath-alarm" << "alarm";
    }

    void raiseAndClearRunWithTheAlarm()
    {
        QFETCH(int, change);
        QFETCH(int, kind);
        QFETCH(int, severity);
        QFETCH(QString, bath);
        QFETCH(QString, text);
        QFETCH(QString, state);
        QFETCH(QString, kindName);
        QFETCH(QString, severityName);

        TAlarmCommand command;
        QSignalSpy failed(&command, &TAlarmCommand::failed);
        command.SetCommand(Quoted(RecordingScript()));
        const TAlarmEvent event = Event(TAlarmChange(change), TAlarmKind(kind), bath, text, TAlarmSeverity(severity));
        // Milliseconds times 10^6 give nanoseconds, the unit the script's date +%s%N writes. It is
        // used only for the latency printed at the end.
        const qint64 ranAtNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
        command.Run(event);
        // Run returns while the run is still going, so the command is busy until the process ends.
        QVERIFY(command.IsBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!command.IsBusy(), 20000);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(Runs(), 1);

        const QHash<QString, QString> environment = Environment(0);
        QCOMPARE(environment.value("QUINTARA_BATH"), bath);
        QCOMPARE(environment.value("QUINTARA_ALARM"), kindName);
        QCOMPARE(environment.value("QUINTARA_STATE"), state);
        QCOMPARE(environment.value("QUINTARA_SEVERITY"), severityName);
        QCOMPARE(environment.value("QUINTARA_TEXT"), text);
        const QString time = environment.value("QUINTARA_TIME");
        // The text must start with the event's local time to the second; anything after it is
        // allowed. The next line checks that it parses back to the same moment.
        QVERIFY2(time.startsWith("2026-03-05T14:07:09"), qPrintable(time));
        QCOMPARE(QDateTime::fromString(time, Qt::ISODate), QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        // On top of the program's own environment, not instead of it.
        QCOMPARE(environment.value("QUINTARA_TEST_OWN"), "kept");
        // PATH is inherited unchanged.
        QCOMPARE(environment.value("PATH"), qEnvironmentVariable("PATH"));
        // The run's standard input is /dev/null.
        QCOMPARE(ReadAll(runs_ + "/run0.stdin").trimmed(), "/dev/null");
        // With no arguments configured, the program gets none, not even an empty one.
        QCOMPARE(NulSeparated(ReadAll(runs_ + "/run0.args")), QStringList());

        const qint64 startedNs = ReadAll(runs_ + "/run0.start").trimmed().toLongLong();
        // Only printed, never checked: the time from Run to the script's first line.
        qInfo("Run() to the command's start: %.1f ms", (startedNs - ranAtNs) / 1e6);
    }

    void nothingRuns_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<int>("change");
        // The acknowledgement row has a working script, so only the kind of change keeps it from
        // running. The other two rows have no program to run.
        QTest::newRow("acknowledgement") << "record" << int(TAlarmChange::Acknowledged);
        QTest::newRow("empty command") << "" << int(TAlarmChange::Raised);
        QTest::newRow("blanks only") << " \t " << int(TAlarmChange::Cleared);
    }

    void nothingRuns()
    {
        QFETCH(QString, commandLine);
        QFETCH(int, change);
        TAlarmCommand command;
        command.SetCommand(commandLine == "record" ? Quoted(RecordingScript()) : commandLine);
        command.Run(Event(TAlarmChange(change)));
        // Nothing started and nothing waits.
        QVERIFY(!command.IsBusy());
    }

    void everyEventRunsInItsOrder()
    {
        TAlarmCommand command;
        command.SetCommand(Quoted(RecordingScript()));
        command.Run(Event(TAlarmChange::Raised, TAlarmKind::OutOfBand));
        command.Run(Event(TAlarmChange::Raised, TAlarmKind::BathOff));
        command.Run(Event(TAlarmChange::Acknowledged, TAlarmKind::OutOfBand));
        command.Run(Event(TAlarmChange::Cleared, TAlarmKind::OutOfBand));
        command.Run(Event(TAlarmChange::Cleared, TAlarmKind::BathOff));
        // Five events, but the acknowledgement runs nothing, so four runs happen in the order
        // given. The time-out allows for them running one after another.
        QTRY_VERIFY_WITH_TIMEOUT(!command.IsBusy(), 30000);

        QCOMPARE(Runs(), 4);
        const QStringList expected{"raised out-of-band", "raised bath-off", "cleared out-of-band", "cleared bath-off"};
        for (int run = 0; run < 4; ++run) {
            const QHash<QString, QString> environment = Environment(run);
            QCOMPARE(environment.value("QUINTARA_STATE") + u' ' + environment.value("QUINTARA_ALARM"),
                     expected.at(run));
        }
        // The script's mkdir lock shows that no run started while another was going.
        QVERIFY2(!QFile::exists(runs_ + "/overlap"), "two runs went at the same time");
    }

    void argumentsReachTheProgramAsTheyAre_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain") << "--to lab-7" << QStringList{"--to", "lab-7"};
        QTest::newRow("spaces in quotes") << "\"Bath room 2\" x" << QStringList{"Bath room 2", "x"};
        QTest::newRow("shell characters")
            << "\"$(touch pwned); echo $HOME | cat & `id` > out\" * ~ 'single'"
            << QStringList{"$(touch pwned); echo $HOME | cat & `id` > out", "*", "~", "'single'"};
        // Qt's rule for a literal quote: three of them.
        QTest::newRow("quote inside quotes") << "\"say \"\"\"hi\"\"\"\"" << QStringList{"say \"hi\""};
    }

    void argumentsReachTheProgramAsTheyAre()
    {
        QFETCH(QString, arguments);
        QFETCH(QStringList, expected);
        TAlarmCommand command;
        QSignalSpy failed(&command, &TAlarmCommand::failed);
        command.SetCommand(Quoted(RecordingScript()) + u' ' + arguments);
        command.Run(Event(TAlarmChange::Raised));
        QTRY_VERIFY_WITH_TIMEOUT(!command.IsBusy(), 20000);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(NulSeparated(ReadAll(runs_ + "/run0.args")), expected);
        // The relative name is looked for in the test's working folder. The text reached the
        // script as one argument, and no shell ran it.
        QVERIFY(!QFile::exists("pwned"));
    }

    void failureIsSaidOnce_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("said");
        // Rows whose body is empty or "chmod 600" are markers. The test turns them into a missing
        // program or a file without execute permission; every other body is a script.
        QTest::newRow("exit code") << "exit 3\n" << "ended with exit code 3";
        QTest::newRow("its own words") << "echo 'modem not found' >&2\nexit 1\n"
                                       << "ended with exit code 1 (it said: modem not found)";
        QTest::newRow("ended by a signal") << "kill -TERM $$\n" << "crashed";
        QTest::newRow("missing program") << "" << "could not be started";
        QTest::newRow("not executable") << "chmod 600" << "could not be started";
    }

    void failureIsSaidOnce()
    {
        QFETCH(QString, body);
        QFETCH(QString, said);
        QString program;
        // No file is written at this path, so the program cannot start.
        if (body.isEmpty()) {
            program = dir_.filePath("no-such-program");
        } else if (body == "chmod 600") {
            program = Script("plain.txt", "exit 0\n");
            // Takes away the execute bit that Script gave.
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            program = Script("fail.sh", body);
        }
        // Written before the command is made, so the later switch to a succeeding command needs
        // nothing more.
        const QString succeeding = Script("ok.sh", "exit 0\n");

        TAlarmCommand command;
        QSignalSpy failed(&command, &TAlarmCommand::failed);
        command.SetCommand(Quoted(program));
        // Three failing runs in a row give one failed signal, not three.
        command.Run(Event(TAlarmChange::Raised, TAlarmKind::OutOfBand));
        command.Run(Event(TAlarmChange::Raised, TAlarmKind::BathOff));
        command.Run(Event(TAlarmChange::Cleared, TAlarmKind::OutOfBand));
        QTRY_VERIFY_WITH_TIMEOUT(!command.IsBusy(), 20000);
        QCOMPARE(failed.count(), 1);
        // The signal's first argument is the message. It must name the program and the reason.
        const QString text = failed.at(0).at(0).toString();
        QVERIFY2(text.contains(program) && text.contains(said), qPrintable(text));

        // Said again only once a run has succeeded in between.
        command.Run(Event(TAlarmChange::Cleared, TAlarmKind::BathOff));
        QTRY_VERIFY_WITH_TIMEOUT(!command.IsBusy(), 20000);
        QCOMPARE(failed.count(), 1);
        // Each queued run keeps the command that was set when it was queued. The succeeding run in
        // between resets the state, and the failing run after it is reported again, which makes
        // two.
        command.SetCommand(Quoted(succeeding));
        command.Run(Event(TAlarmChange::Raised, TAlarmKind::BathOff));
        command.SetCommand(Quoted(program));
        command.Run(Event(TAlarmChange::Cleared, TAlarmKind::BathOff));
        QTRY_VERIFY_WITH_TIMEOUT(!command.IsBusy(), 20000);
        QCOMPARE(failed.count(), 2);
    }

    void hangingRunIsKilledAndTheNextGoesOn()
    {
        // The script starts a child in the background, writes its pid and waits for it. Killing
        // the shell alone would leave that child running.
        const QString hanging = Script("hang.sh", "sleep 600 &\necho $! > \"$RUNS/sleeper\"\nwait\n");
        TAlarmCommand command;
        QSignalSpy failed(&command, &TAlarmCommand::failed);
        // Long enough for the script to say what it started before the kill.
        command.SetTimeoutMs(2000);
        command.SetCommand(Quoted(hanging));
        command.Run(Event(TAlarmChange::Raised));
        // Waiting events keep the command of their time.
        command.SetCommand(Quoted(RecordingScript()));
        command.Run(Event(TAlarmChange::Cleared));
        QTRY_VERIFY_WITH_TIMEOUT(!command.IsBusy(), 30000);

        // One failure, from the hanging run; the recording run that follows succeeds.
        QCOMPARE(failed.count(), 1);
        const QString text = failed.at(0).at(0).toString();
        QVERIFY2(text.contains(hanging) && text.contains("stopped after 2 s"), qPrintable(text));
        // What it started went with it.
        const qint64 sleeper = ReadAll(runs_ + "/sleeper").trimmed().toLongLong();
        QVERIFY(sleeper > 0);
        // The child must be gone, or left as a zombie, within ten seconds of the kill.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(sleeper), 10000);
        // Only the second run is recorded, and it ran with the recording script and its own event,
        // a clear.
        QCOMPARE(Runs(), 1);
        QCOMPARE(Environment(0).value("QUINTARA_STATE"), "cleared");
    }

    void destroyedWhileRunningKillsTheRun()
    {
        const QString hanging = Script("hang.sh", "sleep 600 &\necho $! > \"$RUNS/sleeper\"\nwait\n");
        qint64 sleeper = 0;
        {
            TAlarmCommand command;
            command.SetCommand(Quoted(hanging));
            command.Run(Event(TAlarmChange::Raised));
            // The assignment inside the condition keeps the pid once the script has written it.
            // The command is therefore destroyed only after its run has started the child.
            QTRY_VERIFY_WITH_TIMEOUT((sleeper = ReadAll(runs_ + "/sleeper").trimmed().toLongLong()) > 0, 20000);
        }
        // Leaving the block destroyed the command, and its run's child must end too.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(sleeper), 10000);
    }
};

// A core application without GUI is enough. Its event loop is what the QTRY waits spin while runs
// finish.
QTEST_GUILESS_MAIN(TestAlarmCommand)
#include "tst_alarmcommand.moc"
