#pragma once

// Running a program of the build as another user. The build folder may lie
// where that user cannot go (a checkout in /root, mode 0700), so the program
// is first copied into a folder of its own under /tmp that every user may
// enter, removed again with this object.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <grp.h>
#include <unistd.h>

// nobody: no rights of its own anywhere a test makes.
inline constexpr uid_t kOtherUserId = 65534;

class TOtherUserProgram {
public:
    explicit TOtherUserProgram(const QString& program)
        : folder_(QStringLiteral("/tmp/quintara-other-user-XXXXXX"))
    {
        if (!folder_.isValid()) {
            error_ = QStringLiteral("no folder under /tmp: %1").arg(folder_.errorString());
            return;
        }
        const QFile::Permissions enter = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        path_ = folder_.filePath(QFileInfo(program).fileName());
        QFile::remove(path_);
        if (!QFile::setPermissions(folder_.path(), enter) || !QFile::copy(program, path_) ||
            !QFile::setPermissions(path_, enter)) {
            error_ = QStringLiteral("cannot copy %1 to %2 for another user").arg(program, path_);
            path_.clear();
        }
    }

    // The copy another user can run; empty when it could not be made (error()).
    const QString& path() const { return path_; }
    const QString& error() const { return error_; }
    // A place beside the program that the other user may enter.
    QString folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QString path_;
    QString error_;
};

// Makes child run as kOtherUserId when this process is root (else as it is).
inline void RunAsOtherUser(QProcess& child)
{
    if (::geteuid() != 0)
        return;
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUserId) != 0 || ::setuid(kOtherUserId) != 0)
            _exit(127);
    });
}

// Starts program and waits until it ends; empty when it ran to its end, else
// why not: that it could not be started (with the system's reason), not a time-out.
inline QString RunToEnd(QProcess& child, const QString& program, const QStringList& arguments, int ms = 30000)
{
    child.start(program, arguments);
    if (!child.waitForStarted())
        return QStringLiteral("%1 could not be started: %2").arg(program, child.errorString());
    if (!child.waitForFinished(ms))
        return QStringLiteral("%1 did not end within %2 ms").arg(program).arg(ms);
    return {};
}
