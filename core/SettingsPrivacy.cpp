/*
 * Tests with stat whether people other than the user could change the settings file or its
 * folders, and builds the message and chmod command for a finding. SettingsChangeableByOthers
 * checks the file's link target first, then each distinct folder, and returns the first finding. A
 * path is flagged when it is owned by neither the effective user nor root, or else when group or
 * others may write to it.
 */
#include "core/SettingsPrivacy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<struct stat> StatOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

std::optional<TSettingsChangeableByOthers> ChangeableByOthers(const QString& path, bool folder)
{
    const std::optional<struct stat> info = StatOf(path);
    // A path that stat cannot reach gives none, so a missing or unreadable path raises no finding.
    if (!info)
        return std::nullopt;
    using Reason = TSettingsChangeableByOthers::Reason;
    // Root's ownership is accepted, so a root-owned file or folder is flagged only when its mode
    // lets group or others write.
    if (info->st_uid != ::geteuid() && info->st_uid != 0)
        return TSettingsChangeableByOthers{path, folder, Reason::OwnedByAnotherUser};
    if (info->st_mode & (S_IWGRP | S_IWOTH))
        return TSettingsChangeableByOthers{path, folder, Reason::GroupOrOthersMayWrite};
    return std::nullopt;
}

} // namespace

bool OthersMayRead(const QString& path)
{
    const std::optional<struct stat> info = StatOf(path);
    // A path that stat cannot reach counts as not readable by others.
    return info && (info->st_mode & (S_IRGRP | S_IROTH));
}

QString ShellQuoted(const QString& text)
{
    // Characters a POSIX shell takes literally; text made only of them is returned bare, and empty
    // text is quoted as ''.
    static const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,=@%");
    const bool needsQuotes =
        text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return !plain.contains(c); });
    if (!needsQuotes)
        return text;
    QString quoted = text;
    // Each quote becomes '\'' (close the run, an escaped quote, reopen): it's gives 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString PrivateFileCommand(const QString& path)
{
    return QStringLiteral("chmod 600 ") + ShellQuoted(QDir::toNativeSeparators(path));
}

std::optional<QString> TSettingsChangeableByOthers::fixCommand() const
{
    // An owned-by-another-user finding gets no command, and text() dereferences fixCommand only on
    // the write-permission branch.
    if (reason != Reason::GroupOrOthersMayWrite)
        return std::nullopt;
    return QStringLiteral("chmod go-w ") + ShellQuoted(QDir::toNativeSeparators(path));
}

QString TSettingsChangeableByOthers::text() const
{
    const QString where = QDir::toNativeSeparators(path);
    if (reason == Reason::OwnedByAnotherUser) {
        return folder ? QCoreApplication::translate("Settings",
                                                    "The folder %1 of the settings file belongs to another user")
                            .arg(where)
                      : QCoreApplication::translate("Settings", "The settings file %1 belongs to another user")
                            .arg(where);
    }
    return folder ? QCoreApplication::translate(
                        "Settings", "The folder %1 of the settings file can be changed by other users: run %2")
                        .arg(where, *fixCommand())
                  : QCoreApplication::translate("Settings",
                                                "The settings file %1 can be changed by other users: run %2")
                        .arg(where, *fixCommand());
}

std::optional<TSettingsChangeableByOthers> SettingsChangeableByOthers(const QString& iniPath)
{
    const QFileInfo file(iniPath);
    if (!file.exists())
        return std::nullopt;
    // The folder the path names may hold a link to a file elsewhere: whoever
    // may change either folder may put another file in its place.
    const QString target = file.canonicalFilePath();
    // The folder of the path as named and the folder of its link target; removeDuplicates leaves
    // one entry when they are the same.
    QStringList folders{QFileInfo(file.absolutePath()).canonicalFilePath(), QFileInfo(target).absolutePath()};
    folders.removeDuplicates();
    if (std::optional<TSettingsChangeableByOthers> fault = ChangeableByOthers(target, false))
        return fault;
    for (const QString& folder : folders) {
        if (std::optional<TSettingsChangeableByOthers> fault = ChangeableByOthers(folder, true))
            return fault;
    }
    return std::nullopt;
}
