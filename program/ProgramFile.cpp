/*
 * Converts temperature programs between TProgram and a versioned JSON file, and reads or writes
 * them on disk. ParseProgram checks the text, the format tag, the version, the name and the step
 * list in that order, and hands each step to parseStep. The first failing check throws EAppError
 * through refuse, so a caller gets a whole program or none. SerializeProgram writes the same keys
 * back. ReadProgramFile and WriteProgramFile add the size limit, folder creation and
 * WriteFileSafely, and wrap every error in a message that names the file.
 */
#include "program/ProgramFile.h"

#include "core/Errors.h"
#include "core/FileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStandardPaths>

#include <cmath>

namespace {

constexpr const char* kFormatTag = "quintara-program";
// A program of 99 steps is a few kilobytes; anything near this is no program.
constexpr qint64 kMaxFileBytes = qint64(1) << 20;

// Every message in this file is translated under the one context "ProgramFile".
QString tr(const char* text)
{
    return QCoreApplication::translate("ProgramFile", text);
}

// Up to ten significant digits keep bounds out of exponent form: -273.15 prints as "-273.15" and
// 100000 as "100000".
QString limit(double value)
{
    return QString::number(value, 'g', 10);
}

[[noreturn]] void refuse(const QString& reason)
{
    throw EAppError(reason);
}

// Example: 37.456 becomes 3745.6, rounds to 3746 and returns 37.46.
double roundToHundredths(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Only a JSON number passes: 2 and 2.0 pass, while 1.5 and the string "1" fail.
bool isWholeNumber(const QJsonValue& value)
{
    return value.isDouble() && std::isfinite(value.toDouble()) && std::floor(value.toDouble()) == value.toDouble();
}

// Both bounds are inclusive. A string, a bool, null or a missing key fails, because none of them
// is a double.
bool isNumberWithin(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number >= low && number <= high;
}

// number is the step's position counted from 1 and is used only in messages. The keys are checked
// as target, ramp, wait_stable, hold, and the first bad one throws.
TProgramStep parseStep(const QJsonValue& value, int number)
{
    using namespace ProgramLimits;
    if (!value.isObject())
        refuse(tr("step %1 must be a JSON object").arg(number));
    const QJsonObject object = value.toObject();
    TProgramStep step;

    // A missing target reads as undefined and fails the check, so every step must have one. The
    // stored value is rounded: 25.004 is kept as 25.0.
    const QJsonValue target = object.value(QLatin1String("target"));
    if (!isNumberWithin(target, kMinTarget, kMaxTarget))
        refuse(tr("step %1: target must be a number of °C from %2 to %3")
                   .arg(number)
                   .arg(limit(kMinTarget), limit(kMaxTarget)));
    step.Target = roundToHundredths(target.toDouble());

    const QJsonValue ramp = object.value(QLatin1String("ramp"));
    // An absent key and an explicit null both mean a jump. A ramp that is given is kept unrounded.
    if (!ramp.isUndefined() && !ramp.isNull()) {
        if (!isNumberWithin(ramp, kMinRate, kMaxRate))
            refuse(tr("step %1: ramp must be a number of °C/min from %2 to %3, or null for a jump")
                       .arg(number)
                       .arg(limit(kMinRate), limit(kMaxRate)));
        step.RampRate = ramp.toDouble();
    }

    const QJsonValue waitStable = object.value(QLatin1String("wait_stable"));
    // wait_stable is required, and only true or false will do: 1 or "true" is refused.
    if (!waitStable.isBool())
        refuse(tr("step %1: wait_stable must be true or false").arg(number));
    step.WaitStable = waitStable.toBool();

    // hold is required as well. A hold of 0 is allowed.
    const QJsonValue hold = object.value(QLatin1String("hold"));
    if (!isNumberWithin(hold, kMinHold, kMaxHold))
        refuse(tr("step %1: hold must be a number of minutes from %2 to %3")
                   .arg(number)
                   .arg(limit(kMinHold), limit(kMaxHold)));
    step.HoldMinutes = hold.toDouble();
    return step;
}

// The path is shown with the platform's separators.
QString cannotWrite(const QString& path, const QString& reason)
{
    return tr("The program file %1 cannot be written: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

// Keys this version does not know are ignored, at the top and in the steps, so
// a file that a later version wrote with an extra optional field still opens;
// a change that older versions must not misread raises the format version.
TProgram ParseProgram(const QByteArray& json)
{
    using namespace ProgramLimits;
    // UTF-8 is checked first, so a binary or wrongly encoded file gets its own message rather than
    // a JSON error.
    if (!QByteArrayView(json).isValidUtf8())
        refuse(tr("it is not UTF-8 text"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // error.offset counts bytes from the start of the file.
    if (error.error != QJsonParseError::NoError)
        refuse(tr("it is not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        refuse(tr("it is not a JSON object"));
    const QJsonObject root = document.object();

    // A missing format, or one that is not text, fails this comparison as well.
    if (root.value(QLatin1String("format")).toString() != QLatin1String(kFormatTag))
        refuse(tr("format must be \"%1\"").arg(QLatin1String(kFormatTag)));

    const QJsonValue version = root.value(QLatin1String("version"));
    // 1 and 1.0 pass; 0, 1.5 and "1" are refused.
    if (!isWholeNumber(version) || version.toDouble() < 1)
        refuse(tr("version must be a whole number from 1"));
    // A version above what this code writes gets a message of its own, telling which version the
    // file has.
    if (version.toDouble() > ProgramFile::kFormatVersion)
        refuse(tr("the file is from a newer version of Quintara (format version %1; this one reads up to %2)")
                   .arg(limit(version.toDouble()))
                   .arg(ProgramFile::kFormatVersion));

    const QJsonValue name = root.value(QLatin1String("name"));
    // The length is counted in UTF-16 code units. An empty name is allowed.
    if (!name.isString() || name.toString().size() > ProgramFile::kMaxNameLength)
        refuse(tr("name must be text of at most %1 characters").arg(ProgramFile::kMaxNameLength));

    const QJsonValue steps = root.value(QLatin1String("steps"));
    // list is read even when steps is not an array, and is then empty. The isArray test is what
    // decides.
    const QJsonArray list = steps.toArray();
    if (!steps.isArray() || list.size() < kMinSteps || list.size() > kMaxSteps)
        refuse(tr("steps must be a list of %1 to %2 steps").arg(kMinSteps).arg(kMaxSteps));

    TProgram program;
    program.Name = name.toString();
    program.Steps.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        program.Steps.push_back(parseStep(list.at(i), int(i) + 1));
    return program;
}

QByteArray SerializeProgram(const TProgram& program)
{
    QJsonArray steps;
    for (const TProgramStep& step : program.Steps) {
        QJsonObject object;
        // Only the target is rounded on the way out. Ramp and hold are written exactly as held.
        object.insert(QLatin1String("target"), roundToHundredths(step.Target));
        // null rather than absent: a reader of the file sees that the step jumps.
        object.insert(QLatin1String("ramp"), step.RampRate ? QJsonValue(*step.RampRate) : QJsonValue(QJsonValue::Null));
        object.insert(QLatin1String("wait_stable"), step.WaitStable);
        object.insert(QLatin1String("hold"), step.HoldMinutes);
        steps.append(object);
    }
    QJsonObject root;
    root.insert(QLatin1String("format"), QLatin1String(kFormatTag));
    // Every file is written with the current format version, whatever version it was read from.
    root.insert(QLatin1String("version"), ProgramFile::kFormatVersion);
    root.insert(QLatin1String("name"), program.Name);
    root.insert(QLatin1String("steps"), steps);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TProgram ReadProgramFile(const QString& path)
{
    // Every read error, including a parse error, becomes one message that names the path.
    const auto cannotRead = [&path](const QString& reason) {
        return EAppError(tr("The program file %1 cannot be read: %2").arg(QDir::toNativeSeparators(path), reason));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cannotRead(file.errorString());
    // One byte past the limit tells a file that is too large, whatever size it reports.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // A failure during the read is caught here; a failure to open was caught above.
    if (file.error() != QFileDevice::NoError)
        throw cannotRead(file.errorString());
    if (bytes.size() > kMaxFileBytes)
        throw cannotRead(tr("it is larger than 1 MB"));
    // The parser's own message becomes the reason, e.g. "…cannot be read: step 3: hold must be…".
    try {
        return ParseProgram(bytes);
    } catch (const EAppError& error) {
        throw cannotRead(error.message());
    }
}

void WriteProgramFile(const QString& path, const TProgram& program)
{
    // The folder of the last program does not exist before the first run has
    // kept anything; a folder a user chose to save in does.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A folder at the path gets its own message before any write is tried.
    if (QFileInfo(path).isDir())
        throw EAppError(cannotWrite(path, tr("it is a folder")));
    try {
        WriteFileSafely(path, SerializeProgram(program));
    } catch (const EFileError& error) {
        // Only EFileError is turned into the "cannot be written" message; any other exception
        // passes through unchanged.
        throw EAppError(cannotWrite(path, error.reason()));
    }
}

QString DefaultLastProgramFileName()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a writable data location this returns an empty string, and a caller must check for
    // it.
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/last-program.qtprog");
}
