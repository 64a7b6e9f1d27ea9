#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

// The path of a file in tests/data.
inline QString TestDataPath(const QString& name)
{
    return QStringLiteral(QUINTARA_TEST_DATA "/") + name;
}

// The lines of a UTF-8 file in tests/data written with CR LF.
inline QStringList TestDataLines(const QString& name)
{
    QFile file(TestDataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot open fixture")};
    QStringList result = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    result.removeLast(); // after the last line end
    return result;
}

// Whether permissions stop this process from writing into a folder the test
// made read-only: they do not stop root, and such cases are skipped with that
// reason.
inline bool PermissionsApply(const QString& readOnlyDir)
{
    QFile probe(readOnlyDir + QStringLiteral("/probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        return false;
    }
    return true;
}

// A file's bytes, or "cannot open" (which no test writes) when it cannot be read.
inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("cannot open");
}

// Writes a file with exactly these bytes, in place of what it held.
inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Adds these bytes at a file's end, as a program appending to it would.
inline void AppendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Append), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}
