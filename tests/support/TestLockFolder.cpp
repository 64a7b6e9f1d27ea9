// Compiled into every program that links the test support: it keeps the
// locks of baths without a node (the virtual bath's, the scripted ones') in a
// temporary folder of its own, made before main runs (the link reads
// QUINTARA_LOCK_DIR once). Tests never meet the locks of a running Quintara,
// nor those of tests running beside them; a test tool started by a test finds
// the variable set and shares its parent's folder. (A scripted bath locked on
// a node is locked on a file the test names.)

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

struct TestLockFolder {
    TestLockFolder()
    {
        if (!qEnvironmentVariableIsEmpty("QUINTARA_LOCK_DIR"))
            return;
        folder.emplace(QDir::tempPath() + QStringLiteral("/quintara-locks-XXXXXX"));
        if (folder->isValid())
            qputenv("QUINTARA_LOCK_DIR", QFile::encodeName(folder->path()));
    }
    std::optional<QTemporaryDir> folder;
};

const TestLockFolder testLockFolder;

} // namespace
