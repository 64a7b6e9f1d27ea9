// Program files: what is written reads back the same, and a file with any bad
// field is refused with one message naming it, loading nothing.

#include "core/Errors.h"
#include "program/ProgramFile.h"
#include "support/FileFaults.h"
#include "support/SmallTmpfs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Registers TProgram with Qt's meta-type system, which QTest::addColumn<TProgram> and QFETCH need
// before a whole program can be a data row's value.
Q_DECLARE_METATYPE(TProgram)

namespace {

// A step with no rate (std::nullopt) is a jump: the file writes its "ramp" as null and reads it
// back as no rate. The fields go in TProgramStep's order: target, rate, wait_stable, hold.
TProgramStep jump(double target, bool waitStable, double hold)
{
    return TProgramStep{target, std::nullopt, waitStable, hold};
}

// The same as jump, but with a rate, so the step is a ramp at that many degrees per minute.
TProgramStep ramp(double target, double rate, bool waitStable, double hold)
{
    return TProgramStep{target, rate, waitStable, hold};
}

// A file whose steps are the given JSON text, everything else good.
QByteArray withSteps(const QByteArray& steps)
{
    // The envelope is one raw string with format, version and name all good and the name "Series",
    // which the goodFiles rows expect. The steps text is spliced in unchanged, so a row can break
    // the steps field alone, even into text that is not JSON.
    return R"({"format":"quintara-program","version":1,"name":"Series","steps":)" + steps + "}";
}

QByteArray withStep(const QByteArray& step)
{
    // Wraps a single step object in brackets, so every error about it is reported as step 1.
    return withSteps("[" + step + "]");
}

// count good steps, as a JSON array.
QByteArray goodSteps(int count)
{
    // Every step is a jump to 20 with no wait and a hold of 1, and the steps are joined by commas.
    // For example, count 2 gives "[{...},{...}]" and count 0 gives "[]". The only "]" in the
    // result is the closing one, so badFiles can replace "]" to append a step.
    QByteArrayList steps;
    for (int i = 0; i < count; ++i)
        steps << R"({"target":20,"wait_stable":false,"hold":1})";
    return "[" + steps.join(',') + "]";
}

// A program nothing reads from a file, to see that a refused one leaves it.
TProgram untouched()
{
    // Its name and its step differ from anything the tests write. After a refused read, comparing
    // against it shows whether the variable was assigned.
    return TProgram{QStringLiteral("before"), {jump(42.0, true, 7)}};
}

// The refusal of text that is not JSON: Qt's words for the fault and where
// its parser stopped, which is at or just after the fault.
QString notJson(const QByteArray& json, const char* fault)
{
    // Asks Qt's own parser for its wording and the offset where it stopped, so the expected
    // refusal follows Qt's text rather than a copy of it.
    QJsonParseError error;
    (void)QJsonDocument::fromJson(json, &error);
    // If Qt names another fault, the returned text can never match the reader's message, so the
    // row fails and shows Qt's wording instead of passing on a guess.
    if (error.errorString() != QLatin1String(fault))
        return QStringLiteral("Qt sees another fault: ") + error.errorString();
    // For example, a fault "unterminated string" at offset 40 gives "it is not JSON: unterminated
    // string at byte 40".
    return QStringLiteral("it is not JSON: %1 at byte %2").arg(QLatin1String(fault)).arg(error.offset);
}

QString readMessage(const QString& path, const QString& reason)
{
    // ReadProgramFile's refusal wraps the bare reason with the path. The path uses native
    // separators (backslashes on Windows), so the expected text matches on every platform.
    return QStringLiteral("The program file %1 cannot be read: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

// Each x_data slot fills the rows that its slot x runs once per row, through QFETCH.
class ProgramFileTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void theFileSaysWhatItHolds();
    void goodFiles_data();
    void goodFiles();
    void badFiles_data();
    void badFiles();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void aMissingFileIsRefused();
    void aFailedWriteKeepsTheEarlierFile_data();
    void aFailedWriteKeepsTheEarlierFile();
    void aDiskThatFailsKeepsTheEarlierFile_data();
    void aDiskThatFailsKeepsTheEarlierFile();
    void theLastProgramIsKeptInTheDataFolder();
};

void ProgramFileTest::roundTrip_data()
{
    // One column holds a whole program, so each row checks both the file path and the in-memory
    // path for it.
    QTest::addColumn<TProgram>("program");

    QTest::newRow("a jump and a ramp")
        << TProgram{QStringLiteral("Calibration"), {jump(0.0, true, 30), ramp(-12.34, 0.5, false, 0.25)}};
    // Both ends of every limit, in one file with an empty name: the lowest target, rate and hold
    // with wait on, and the highest ones with wait off.
    QTest::newRow("limits") << TProgram{QString(),
                                        {ramp(ProgramLimits::kMinTarget, ProgramLimits::kMinRate, true,
                                              ProgramLimits::kMinHold),
                                         ramp(ProgramLimits::kMaxTarget, ProgramLimits::kMaxRate, false,
                                              ProgramLimits::kMaxHold)}};
    // The name is exactly kMaxNameLength characters. Odd i gives jumps and even i gives ramps, and
    // the values change with i so that a swap of steps would show. Targets have at most two
    // decimals, for example i = 3 gives 303 / 100.0 = 3.03, so rounding to hundredths on writing
    // leaves them unchanged.
    TProgram longest{QString(ProgramFile::kMaxNameLength, u'x'), {}};
    for (int i = 0; i < ProgramLimits::kMaxSteps; ++i)
        longest.Steps.push_back(i % 2 ? jump(i * 101 / 100.0, i % 3 == 0, i)
                                       : ramp(-i * 37 / 100.0, 0.01 * (i + 1), i % 5 == 0, 0.5 * i));
    QTest::newRow("99 steps, the longest name") << longest;
    // The name has non-Latin letters, a quote that JSON must escape, a newline and a character
    // outside the Basic Multilingual Plane, which QString holds as a surrogate pair.
    QTest::newRow("unicode name") << TProgram{QStringLiteral("Вязкость · 粘度 \"№5\" 🌡\n"), {jump(25.5, false, 10)}};
}

void ProgramFileTest::roundTrip()
{
    QFETCH(TProgram, program);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program.qtprog"));
    // There is already a file at the path, so WriteProgramFile must replace it rather than create
    // one.
    WriteBytes(path, "an earlier file, replaced");
    WriteProgramFile(path, program);
    QCOMPARE(ReadProgramFile(path), program);
    // SerializeProgram and ParseProgram give the same program without touching the disk.
    QCOMPARE(ParseProgram(SerializeProgram(program)), program);
    // Hidden entries are listed too. Only the program file is left, so the write leaves no
    // temporary or backup file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"program.qtprog"});
}

void ProgramFileTest::theFileSaysWhatItHolds()
{
    // Read as plain JSON, as another tool would: the format tag and version, a
    // jump as a null ramp, and targets to the hundredth.
    const TProgram program{QStringLiteral("Ageing"), {jump(60.126, true, 120), ramp(20, 0.5, false, 0)}};
    // The bytes are read with QJsonDocument alone, with no program parser involved, so this checks
    // what another tool would see in the file.
    const QJsonObject root = QJsonDocument::fromJson(SerializeProgram(program)).object();
    QCOMPARE(root.value("format").toString(), QStringLiteral("quintara-program"));
    QCOMPARE(root.value("version").toInt(), ProgramFile::kFormatVersion);
    QCOMPARE(root.value("name").toString(), QStringLiteral("Ageing"));
    const QJsonArray steps = root.value("steps").toArray();
    QCOMPARE(steps.size(), 2);
    const QJsonObject first = steps.at(0).toObject();
    // The target 60.126 is written as 60.13, rounded to the hundredth.
    QCOMPARE(first.value("target").toDouble(), 60.13);
    // isNull is true only for a JSON null, not for a missing key, so a jump writes "ramp": null
    // explicitly.
    QVERIFY(first.value("ramp").isNull());
    QCOMPARE(first.value("wait_stable").toBool(), true);
    QCOMPARE(first.value("hold").toDouble(), 120.0);
    const QJsonObject second = steps.at(1).toObject();
    QCOMPARE(second.value("ramp").toDouble(), 0.5);
    QCOMPARE(second.value("wait_stable").toBool(), false);
}

// Each row pairs file text that must be accepted with the program it must give.
void ProgramFileTest::goodFiles_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<TProgram>("program");

    const QByteArray step = R"({"target":25,"wait_stable":false,"hold":30})";
    const TProgram plain{QStringLiteral("Series"), {jump(25, false, 30)}};
    // Both a missing "ramp" key and a null one give the same jump.
    QTest::newRow("no ramp: a jump") << withStep(step) << plain;
    QTest::newRow("null ramp: a jump") << withStep(R"({"target":25,"ramp":null,"wait_stable":false,"hold":30})")
                                       << plain;
    QTest::newRow("a ramp") << withStep(R"({"target":25,"ramp":0.5,"wait_stable":true,"hold":0})")
                            << TProgram{QStringLiteral("Series"), {ramp(25, 0.5, true, 0)}};
    // Rounding to hundredths happens on reading too. 25.126 becomes 25.13, -0.004 becomes zero,
    // and -273.15 is kept exactly at the lowest limit.
    QTest::newRow("target to the hundredth")
        << withSteps(R"([{"target":25.126,"wait_stable":false,"hold":30},)"
                     R"({"target":-0.004,"wait_stable":false,"hold":30},)"
                     R"({"target":-273.15,"wait_stable":false,"hold":30}])")
        << TProgram{QStringLiteral("Series"), {jump(25.13, false, 30), jump(0, false, 30), jump(-273.15, false, 30)}};
    // replace edits a copy of withStep's result. A version of 1.0 is accepted as the whole number
    // 1.
    QTest::newRow("version written with a point") << QByteArray(withStep(step)).replace(R"("version":1)", R"("version":1.0)")
                                                   << plain;
    // Unknown keys are skipped both at the top and inside a step, even when they hold nested
    // objects and arrays.
    QTest::newRow("unknown keys are ignored")
        << QByteArray(R"({"format":"quintara-program","version":1,"name":"Series","author":"lab 3",)"
                      R"("steps":[{"target":25,"wait_stable":false,"hold":30,"note":{"x":[1]}}]})")
        << plain;
    // The text begins with the UTF-8 byte order mark and then CRLF line ends. Spaces surround the
    // colons and every key is in reverse order, and none of this changes the result.
    QTest::newRow("keys in any order, blanks and a UTF-8 mark")
        << QByteArray("\xEF\xBB\xBF\r\n{ \"steps\" : [ {\"hold\":30, \"wait_stable\":false, \"target\":25} ],\r\n"
                      "  \"name\":\"Series\", \"version\":1, \"format\":\"quintara-program\" }\r\n")
        << plain;
    // An empty "name" reads as an empty name; QString() equals an empty QString in Qt.
    QTest::newRow("empty name") << QByteArray(withStep(step)).replace(R"("name":"Series")", R"("name":"")")
                                << TProgram{QString(), plain.Steps};
    // 99 steps are accepted; the "100 steps" row in badFiles is refused, so the limit sits between
    // them.
    QTest::newRow("99 steps") << withSteps(goodSteps(99))
                              << TProgram{QStringLiteral("Series"), std::vector<TProgramStep>(99, jump(20, false, 1))};
}

void ProgramFileTest::goodFiles()
{
    QFETCH(QByteArray, json);
    QFETCH(TProgram, program);
    QCOMPARE(ParseProgram(json), program);
}

// Each row pairs file text with the exact reason it must be refused with. The same reason then has
// to appear, wrapped with the path, when the text is read from a file.
void ProgramFileTest::badFiles_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    const QString hold = QStringLiteral("step 1: hold must be a number of minutes from 0 to 100000");
    const QString target = QStringLiteral("step 1: target must be a number of °C from -273.15 to 1000");
    const QString rate = QStringLiteral("step 1: ramp must be a number of °C/min from 0.01 to 100, or null for a jump");
    const QString wait = QStringLiteral("step 1: wait_stable must be true or false");
    const QString format = QStringLiteral("format must be \"quintara-program\"");
    const QString version = QStringLiteral("version must be a whole number from 1");
    const QString name = QStringLiteral("name must be text of at most 200 characters");
    const QString steps = QStringLiteral("steps must be a list of 1 to 99 steps");
    const QByteArray good = withStep(R"({"target":25,"wait_stable":false,"hold":30})");
    // Copies good and replaces every match. Each pattern used here appears once in good, so each
    // row changes exactly one field.
    const auto replaced = [&good](const char* from, const char* to) { return QByteArray(good).replace(from, to); };

    // The text as a whole.
    QTest::newRow("empty") << QByteArray() << "it is not JSON: illegal value at byte 0";
    // The cut keeps the text up to "Ser" (index of "Series" plus 3), so it ends inside the name's
    // string.
    const QByteArray cut = good.left(good.indexOf("Series") + 3);
    QTest::newRow("cut short") << cut << notJson(cut, "unterminated string");
    const QByteArray noColon = replaced(R"("name":"Series")", R"("name" "Series")");
    QTest::newRow("a colon missing") << noColon << notJson(noColon, "missing name separator");
    // good.size() is the index of the space, so the stray "x" sits at good.size() + 1, and that is
    // the byte the message names.
    QTest::newRow("text after the object") << good + " x" << QStringLiteral("it is not JSON: garbage at the end of the document at byte %1").arg(good.size() + 1);
    // The single byte 0xE9 is not valid UTF-8. The refusal names the encoding, not a JSON fault.
    QTest::newRow("not UTF-8") << replaced("Series", "S\xE9ries") << "it is not UTF-8 text";
    // The length is given because the bytes hold NULs; the const char* constructor alone would
    // stop at the first one. The text is UTF-16 with its byte order mark.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE{\0}\0", 6) << "it is not UTF-8 text";
    // The text is valid JSON, but its top level is an array, so it is refused.
    QTest::newRow("an array") << QByteArray("[" + good + "]") << "it is not a JSON object";

    // The envelope, in the order it is checked.
    QTest::newRow("no format") << replaced(R"("format":"quintara-program",)", "") << format;
    // Each field is checked in the order format, version, name, steps, and each has one fixed
    // message whatever is wrong with it.
    QTest::newRow("another format") << replaced("quintara-program", "quintara-record") << format;
    QTest::newRow("format not text") << replaced(R"("quintara-program")", "1") << format;
    QTest::newRow("no version") << replaced(R"("version":1,)", "") << version;
    QTest::newRow("version as text") << replaced(R"("version":1)", R"("version":"1")") << version;
    QTest::newRow("version 0") << replaced(R"("version":1)", R"("version":0)") << version;
    QTest::newRow("version not whole") << replaced(R"("version":1)", R"("version":1.5)") << version;
    // A version above the one this reader knows gets its own message, which names the number found
    // and the highest one it reads.
    QTest::newRow("a newer version")
        << replaced(R"("version":1)", R"("version":2)")
        << "the file is from a newer version of Quintara (format version 2; this one reads up to 1)";
    // The version is judged before anything else. A file with no name and no steps is refused for
    // its version 7 alone.
    QTest::newRow("a newer version, whatever it holds")
        << QByteArray(R"({"format":"quintara-program","version":7,"programs":[]})")
        << "the file is from a newer version of Quintara (format version 7; this one reads up to 1)";
    QTest::newRow("no name") << replaced(R"("name":"Series",)", "") << name;
    QTest::newRow("name not text") << replaced(R"("Series")", "42") << name;
    // constData of a 201-character buffer is NUL-terminated, so replace takes it as a C string.
    // 201 is one more than the 200 in the message.
    QTest::newRow("name too long") << replaced("Series", QByteArray(201, 'x').constData()) << name;
    QTest::newRow("no steps") << QByteArray(R"({"format":"quintara-program","version":1,"name":""})") << steps;
    // The steps are given as a single object rather than a list.
    QTest::newRow("steps not a list") << withSteps(R"({"target":25,"wait_stable":false,"hold":30})") << steps;
    QTest::newRow("no step") << withSteps("[]") << steps;
    QTest::newRow("100 steps") << withSteps(goodSteps(100)) << steps;

    // A step's fields; steps are numbered from 1.
    QTest::newRow("step not an object") << withSteps(goodSteps(2).replace("]", ",25]"))
                                        << "step 3 must be a JSON object";
    QTest::newRow("no target") << withStep(R"({"wait_stable":false,"hold":30})") << target;
    QTest::newRow("target as text") << withStep(R"({"target":"25","wait_stable":false,"hold":30})") << target;
    QTest::newRow("target null") << withStep(R"({"target":null,"wait_stable":false,"hold":30})") << target;
    QTest::newRow("target too low") << withStep(R"({"target":-273.16,"wait_stable":false,"hold":30})") << target;
    QTest::newRow("target too high") << withStep(R"({"target":1000.01,"wait_stable":false,"hold":30})") << target;
    // 1e400 does not fit in a double. Qt's parser refuses it, so the text never reaches the range
    // check for the target.
    const QByteArray huge = withStep(R"({"target":1e400,"wait_stable":false,"hold":30})");
    QTest::newRow("target beyond a double")
        << huge << notJson(huge, "illegal number");
    // A rate of 0 is below the minimum and is not taken as a jump: only a null or missing ramp
    // means a jump.
    QTest::newRow("ramp 0") << withStep(R"({"target":25,"ramp":0,"wait_stable":false,"hold":30})") << rate;
    QTest::newRow("ramp too slow") << withStep(R"({"target":25,"ramp":0.009,"wait_stable":false,"hold":30})") << rate;
    QTest::newRow("ramp too fast") << withStep(R"({"target":25,"ramp":100.01,"wait_stable":false,"hold":30})") << rate;
    QTest::newRow("ramp negative") << withStep(R"({"target":25,"ramp":-0.5,"wait_stable":false,"hold":30})") << rate;
    QTest::newRow("ramp as text") << withStep(R"({"target":25,"ramp":"0.5","wait_stable":false,"hold":30})") << rate;
    QTest::newRow("ramp true") << withStep(R"({"target":25,"ramp":true,"wait_stable":false,"hold":30})") << rate;
    QTest::newRow("no wait_stable") << withStep(R"({"target":25,"hold":30})") << wait;
    QTest::newRow("wait_stable as text") << withStep(R"({"target":25,"wait_stable":"yes","hold":30})") << wait;
    // No type is converted: 1 is not a boolean, and "30" in hold is not a number.
    QTest::newRow("wait_stable as 1") << withStep(R"({"target":25,"wait_stable":1,"hold":30})") << wait;
    QTest::newRow("no hold") << withStep(R"({"target":25,"wait_stable":false})") << hold;
    QTest::newRow("hold negative") << withStep(R"({"target":25,"wait_stable":false,"hold":-1})") << hold;
    // 100000.5 is just above the longest hold, so a fraction counts against the limit.
    QTest::newRow("hold too long") << withStep(R"({"target":25,"wait_stable":false,"hold":100000.5})") << hold;
    QTest::newRow("hold as text") << withStep(R"({"target":25,"wait_stable":false,"hold":"30"})") << hold;
    QTest::newRow("hold null") << withStep(R"({"target":25,"wait_stable":false,"hold":null})") << hold;

    // The first bad field is the one named.
    QTest::newRow("a bad step after good ones")
        << withSteps(goodSteps(2).replace("]", R"(,{"target":25,"wait_stable":false,"hold":-5}])"))
        << "step 3: hold must be a number of minutes from 0 to 100000";
    // Checking stops at the first bad field: step 2's hold is named, and step 3's target of 2000
    // is never reached.
    QTest::newRow("two bad steps: the first")
        << withSteps(R"([{"target":25,"wait_stable":false,"hold":1},{"target":25,"wait_stable":false,"hold":-1},)"
                     R"({"target":2000,"wait_stable":false,"hold":1}])")
        << "step 2: hold must be a number of minutes from 0 to 100000";
    // Inside a step, the target comes first, even though every field of this step is bad.
    QTest::newRow("two bad fields in a step: the target")
        << withStep(R"({"target":2000,"ramp":0,"wait_stable":"no","hold":-1})") << target;
    // Keys are case-sensitive, so renaming "hold" to "Hold" leaves the step without a hold. The
    // null name is still the one named, because the envelope is checked before the steps.
    QTest::newRow("bad name and bad steps: the name") << replaced(R"("Series")", "null").replace("hold", "Hold")
                                                      << name;
}

void ProgramFileTest::badFiles()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);

    // ParseProgram throws EAppError with the bare reason. A return without a throw fails the row.
    try {
        (void)ParseProgram(json);
        QFAIL("the text was taken");
    } catch (const EAppError& error) {
        QCOMPARE(error.message(), reason);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.qtprog"));
    // The same bytes are then written to disk, so the file path must refuse them in the same way.
    WriteBytes(path, json);
    // Set beforehand so that the final comparison shows that a throwing read assigned nothing.
    TProgram program = untouched();
    try {
        program = ReadProgramFile(path);
        QFAIL("the file was taken");
    } catch (const EAppError& error) {
        QCOMPARE(error.message(), readMessage(path, reason));
    }
    QCOMPARE(program, untouched());
}

void ProgramFileTest::fileSizeLimit_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("taken");
    // 1 << 20 is 1048576 bytes, which is accepted. The row after it is one byte longer and is
    // refused.
    QTest::newRow("1 MB") << (qsizetype(1) << 20) << true;
    QTest::newRow("a byte more") << (qsizetype(1) << 20) + 1 << false;
}

void ProgramFileTest::fileSizeLimit()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, taken);
    QByteArray json = withStep(R"({"target":25,"wait_stable":false,"hold":30})");
    // Pads with spaces up to exactly size bytes. Trailing whitespace is valid JSON, so the size
    // alone decides the row.
    json.append(QByteArray(size - json.size(), ' '));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.qtprog"));
    WriteBytes(path, json);
    try {
        const TProgram program = ReadProgramFile(path);
        QVERIFY(taken);
        QCOMPARE(program, (TProgram{QStringLiteral("Series"), {jump(25, false, 30)}}));
    } catch (const EAppError& error) {
        // If a size that should be accepted throws, QVERIFY2 shows the message that came with it.
        QVERIFY2(!taken, qPrintable(error.message()));
        QCOMPARE(error.message(), readMessage(path, QStringLiteral("it is larger than 1 MB")));
    }
}

void ProgramFileTest::aMissingFileIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.qtprog"));
    // Opening the same missing path with QFile gives the platform's own error text, which is the
    // reason the refusal must carry.
    QFile probe(path);
    QVERIFY(!probe.open(QIODevice::ReadOnly));
    try {
        (void)ReadProgramFile(path);
        QFAIL("a missing file was read");
    } catch (const EAppError& error) {
        QCOMPARE(error.message(), readMessage(path, probe.errorString()));
        // An empty error text would let the comparison pass with no reason at all, so it must hold
        // something.
        QVERIFY(!probe.errorString().isEmpty());
    }
}

void ProgramFileTest::aFailedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("kind");
    // Three ways the target cannot be written: its folder is read-only, a folder already stands at
    // its path, or its parent is a file.
    QTest::newRow("into a read-only folder") << "read-only folder";
    QTest::newRow("over a folder") << "folder";
    QTest::newRow("below a file") << "below a file";
}

void ProgramFileTest::aFailedWriteKeepsTheEarlierFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QByteArray earlier = withStep(R"({"target":25,"wait_stable":false,"hold":30})");
    QString path = dir.filePath(QStringLiteral("program.qtprog"));
    // A folder with the file's name stands at the path, so no file can replace it.
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("program.qtprog")));
    } else if (kind == QLatin1String("below a file")) {
        // The earlier file is used as a parent folder, so the path leads below a plain file.
        WriteBytes(path, earlier);
        path += QStringLiteral("/inner.qtprog");
    } else {
        WriteBytes(path, earlier);
        // The folder keeps read and search rights but loses write, so no new entry can be made in
        // it.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Root ignores permission bits. Write is restored before skipping, so QTemporaryDir can
        // still delete the folder.
        if (!PermissionsApply(dir.path())) {
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("Running as root: permissions do not stop writing");
        }
    }

    const QString prefix = QStringLiteral("The program file %1 cannot be written: ").arg(QDir::toNativeSeparators(path));
    bool raised = false;
    try {
        WriteProgramFile(path, TProgram{QStringLiteral("new"), {jump(30, true, 5)}});
    } catch (const EAppError& error) {
        raised = true;
        // The message must be the prefix with a nonempty reason after it. The reason's wording
        // differs between the three cases and between platforms.
        QVERIFY2(error.message().startsWith(prefix) && error.message().size() > prefix.size(),
                 qPrintable(error.message()));
    }
    // Write is restored before the check below, which may end the test, so the folder can be
    // cleaned up.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(raised);

    // This is the original path; in the "below a file" case, path was extended past it.
    const QString earlierPath = dir.filePath(QStringLiteral("program.qtprog"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(earlierPath).isDir());
        QVERIFY(QDir(earlierPath).isEmpty());
    } else {
        QCOMPARE(ReadBytes(earlierPath), earlier);
    }
    // No half-written file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"program.qtprog"});
}

void ProgramFileTest::aDiskThatFailsKeepsTheEarlierFile_data()
{
    // The reasons are the system's texts for ENOSPC and EIO.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full disk") << "full" << "No space left on device";
    QTest::newRow("an I/O error on the write") << "write" << "Input/output error";
    QTest::newRow("a failing fsync") << "sync" << "Input/output error";
}

void ProgramFileTest::aDiskThatFailsKeepsTheEarlierFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    // Only the "full" row needs the small file system. It is skipped where such a file system is
    // not available, and the other rows write into a plain temporary folder.
    TSmallTmpfs disk;
    QTemporaryDir dir;
    QString folder = dir.path();
    if (fault == QLatin1String("full")) {
        SKIP_WITHOUT_SMALL_TMPFS(disk);
        folder = disk.path();
    }
    const QString path = folder + QStringLiteral("/last-program.qtprog");
    const QByteArray earlier = withStep(R"({"target":25,"wait_stable":false,"hold":30})");
    WriteBytes(path, earlier);
    TFileFaults faults;
    // A full disk comes from filling the small file system. The other two rows make TFileFaults
    // fail the write or the sync step with EIO.
    if (fault == QLatin1String("full"))
        QVERIFY(disk.fill());
    else
        faults.fail(fault == QLatin1String("write") ? TFileStep::Write : TFileStep::Sync, EIO);

    // message stays empty if nothing throws, so the comparison below then fails and shows the
    // empty text.
    QString message;
    try {
        WriteProgramFile(path, TProgram{QStringLiteral("new"), {jump(30, true, 5)}});
    } catch (const EAppError& error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("The program file %1 cannot be written: %2").arg(path, reason));
    QCOMPARE(ReadBytes(path), earlier);
    // A file named .filler is left out of the listing; any other name beside the program file
    // would be left over from the failed write.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral(".filler"));
    QCOMPARE(left, QStringList{"last-program.qtprog"});
}

void ProgramFileTest::theLastProgramIsKeptInTheDataFolder()
{
    // In test mode, QStandardPaths gives folders kept apart from the user's real data.
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!folder.isEmpty());
    // The default file is named last-program.qtprog, inside the writable application data folder.
    QCOMPARE(DefaultLastProgramFileName(), folder + QStringLiteral("/last-program.qtprog"));

    // The folder need not exist before the first program is kept.
    QTemporaryDir dir;
    // Neither of the two folders above the file exists, so WriteProgramFile has to create them
    // first.
    const QString path = dir.filePath(QStringLiteral("data/Quintara/last-program.qtprog"));
    const TProgram program{QStringLiteral("last"), {ramp(40, 1.5, true, 60)}};
    WriteProgramFile(path, program);
    QCOMPARE(ReadProgramFile(path), program);
}

// QCoreApplication is enough, since no widgets are made here.
QTEST_GUILESS_MAIN(ProgramFileTest)
#include "tst_programfile.moc"
