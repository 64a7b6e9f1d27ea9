#pragma once

// quintara-record run as a process (QUINTARA_RECORD_BINARY), with the user's
// folders and a settings file of its own in a temporary folder, so a run never
// touches the real user's files. Its bath locks go into the test program's
// lock folder (QUINTARA_LOCK_DIR, inherited), so recorders, the test's own
// links and windows meet there.

#include "RecordCheck.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// Waiting for a recorder: generous, since the machine may be busy. A run
// with --duration 0.1 takes 6 s.
inline constexpr int kRecorderWaitMs = 30000;

// The folders of one user: data (the journals), configuration, runtime, and
// the settings file. Runs that share a home share their journals.
struct RecorderHome {
    RecorderHome()
    {
        const QDir root(dir.path());
        for (const char* folder : {"data", "config", "runtime"})
            root.mkpath(QLatin1String(folder));
        // Qt wants the runtime folder to be the user's alone.
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeSettings(QString());
    }

    void writeSettings(const QString& text) const
    {
        QFile file(settingsPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString settingsPath() const { return path(QStringLiteral("Quintara.ini")); }
    // $XDG_DATA_HOME/Orvelle/Quintara, as the window and the recorder have it.
    QString dataFolder() const { return path(QStringLiteral("data/Orvelle/Quintara")); }
    // The journal of a bath whose name (BathFileName) is bath.
    QString journalPath(const QString& bath) const
    {
        return dataFolder() + QStringLiteral("/journals/") + bath + QStringLiteral(".journal");
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        return environment;
    }

    QTemporaryDir dir;
};

// One recorder process. One still running when the test ends is killed.
class RecorderProcess {
public:
    explicit RecorderProcess(const RecorderHome& home) : home_(home) {}
    ~RecorderProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    // Starts it with arguments and the home's settings file.
    [[nodiscard]] bool start(const QStringList& arguments)
    {
        QProcessEnvironment environment = home_.environment();
        for (auto variable = extraEnvironment.cbegin(); variable != extraEnvironment.cend(); ++variable)
            environment.insert(variable.key(), variable.value());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home_.dir.path());
        process.start(QStringLiteral(QUINTARA_RECORD_BINARY),
                      arguments + QStringList{QStringLiteral("--settings"), home_.settingsPath()});
        return process.waitForStarted(kRecorderWaitMs);
    }
    // Waits for its end and takes what it printed; false when it did not end.
    [[nodiscard]] bool finish(int timeoutMs = kRecorderWaitMs)
    {
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
        out += QString::fromLocal8Bit(process.readAllStandardOutput());
        err += QString::fromLocal8Bit(process.readAllStandardError());
        return ended;
    }
    // Sends it a signal and waits for its end.
    [[nodiscard]] bool stop(int signalNumber)
    {
        return ::kill(pid_t(process.processId()), signalNumber) == 0 && finish();
    }
    qint64 pid() const { return process.processId(); }
    // The exit code of a process that ended by itself; -1 for one a signal ended.
    int exitCode() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }
    // What it said on stderr, one line each, without the program's name.
    QStringList errLines() const
    {
        QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        for (QString& line : lines)
            if (line.startsWith(QLatin1String("quintara-record: ")))
                line.remove(0, 17);
        return lines;
    }

    QProcess process;
    QString out;
    QString err;
    // Variables set for this run on top of the home's.
    QHash<QString, QString> extraEnvironment;

private:
    const RecorderHome& home_;
};

// Waits until the record file at path holds at least rows rows: the recorder
// has selected its bath and records (each row is in the file as it is read).
[[nodiscard]] inline bool WaitForRecordRows(const QString& path, int rows, int timeoutMs = kRecorderWaitMs)
{
    return QTest::qWaitFor([&] { return ReadRecord(path).rows >= rows; }, timeoutMs);
}
