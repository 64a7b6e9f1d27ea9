#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

// Another program holding a bath: bath_lock_child, started with the lock
// folder and the bath's name, or with --node and the bath's nodes. It holds
// the bath until it is ended or killed; the kernel lets go of its locks
// either way.
struct LockChild {
    // Starts the tool and waits for what it says: "held <pid>" or "in use <pid>".
    QString start(const QString& tool, const QStringList& arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(tool, arguments);
        if (!process.waitForStarted())
            return process.errorString();
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    qint64 pid() const { return process.processId(); }
    // Ends it as a program that closes normally.
    bool end()
    {
        process.closeWriteChannel();
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit;
    }
    // Ends it as a crash does: its lock files stay, held by no one.
    bool kill()
    {
        return ::kill(pid_t(process.processId()), SIGKILL) == 0 && process.waitForFinished(10000);
    }
    ~LockChild()
    {
        if (process.state() != QProcess::NotRunning)
            end();
    }

    QProcess process;
};
