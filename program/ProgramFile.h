#pragma once

#include "program/Program.h"

#include <QByteArray>
#include <QString>

// Program files: JSON with a format version, extension ".qtprog".
namespace ProgramFile {
inline constexpr int kFormatVersion = 1;
inline constexpr const char* kExtension = "qtprog";
// The longest name a program may have; a file with a longer one is refused.
inline constexpr int kMaxNameLength = 200;
} // namespace ProgramFile

// The program a file's bytes hold. Every field is checked; the first bad one
// raises EAppError with a message naming it (for example "step 3: hold must be
// a number of minutes from 0 to 100000"), and nothing is loaded.
[[nodiscard]] TProgram ParseProgram(const QByteArray& json);
[[nodiscard]] QByteArray SerializeProgram(const TProgram& program);

// Reads a program file; EAppError "The program file %1 cannot be read: %2"
// when it cannot be opened or does not hold a valid program.
[[nodiscard]] TProgram ReadProgramFile(const QString& path);
// Writes through TFileWriter, forced to disk: a failed write leaves the old
// file as it was and raises EAppError "The program file %1 cannot be written:
// %2" with the system's reason.
void WriteProgramFile(const QString& path, const TProgram& program);

// Where the last program shown is kept between runs, in the user's data folder.
QString DefaultLastProgramFileName();
