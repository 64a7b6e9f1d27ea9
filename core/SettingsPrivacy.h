#pragma once

// Who besides the user may read or change the settings file. A password in
// the file is exactly as private as the file; a command in it runs with the
// user's rights, so whoever may change the file, or put another one in its
// place, may run what they like as that user. Judged by the owner and the
// mode bits the system keeps, as ssh judges its own files.

#include <QString>

#include <optional>

// Whether users other than the file's owner may read it: its group or others
// have read permission (a symbolic link is followed). False for a file that
// is not there.
[[nodiscard]] bool OthersMayRead(const QString& path);

// text quoted for a POSIX shell when it needs it ("/a b" → '/a b'), so a
// command shown to the user can be pasted as it is.
[[nodiscard]] QString ShellQuoted(const QString& text);

// The command that keeps a file to its owner: chmod 600 <path>.
[[nodiscard]] QString PrivateFileCommand(const QString& path);

// Why a command the settings file names may not be run.
struct TSettingsChangeableByOthers {
    enum class Reason {
        GroupOrOthersMayWrite, // the mode lets the group or everyone write
        OwnedByAnotherUser,    // neither this user nor root owns it
    };
    // The file or the folder at fault (with symbolic links resolved).
    QString path;
    bool folder = false;
    Reason reason = Reason::GroupOrOthersMayWrite;

    // What fixes it, for the user to run: chmod go-w <path>; none when only
    // its owner can fix it.
    std::optional<QString> fixCommand() const;
    // "The settings file /x/Quintara.ini can be changed by other users: ...",
    // in the active language, with the command when there is one.
    QString text() const;
};

// Whether commands that the settings file at iniPath names must be refused:
// the file, or the folder it is in, may be changed by someone other than
// this user and root. Both the folder the path names and, for a symbolic
// link, the file it leads to and that file's folder count. Nothing when the
// file is not there (it names no command then) or it is safe.
[[nodiscard]] std::optional<TSettingsChangeableByOthers> SettingsChangeableByOthers(const QString& iniPath);
