// The layers depend one way: every production file's #include lines are read
// and each must point to a folder its own folder may use.

#include <QtTest>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// What each folder may include besides itself. Only the link uses link/hid/:
// above it a bath is a value (link/BathInfo.h), not a HID device.
const QHash<QString, QStringList>& AllowedDirections()
{
    // A layer maps to the other layers its files may include. Violation always allows a file's own
    // layer, so core's empty list means core may include only core. A folder that is not a key
    // counts as outside the layers. For example, "web" does not list "mqtt", so a web/ file that
    // includes mqtt/ breaks the rule.
    static const QHash<QString, QStringList> allowed{
        {"core", {}},
        {"link/hid", {"core"}},
        {"link", {"link/hid", "core"}},
        {"record", {"core"}},
        {"program", {"link", "record", "core"}},
        {"alarm", {"program", "link", "record", "core"}},
        {"alarm/notify", {"alarm", "core"}},
        {"mqtt", {"alarm", "program", "link", "record", "core"}},
        {"web", {"alarm", "program", "link", "record", "core"}},
        {"plot", {"record", "core"}},
        {"app", {"plot", "alarm", "alarm/notify", "program", "mqtt", "web", "link", "record", "core"}},
        {"cli", {"alarm", "alarm/notify", "program", "mqtt", "web", "link", "record", "sim", "core"}},
        {"sim", {"link/hid", "core"}},
    };
    // A function-local static is built once, on the first call, and every later caller shares that
    // one table.
    return allowed;
}

// Files that join layers on purpose: the entry points choose the HID platform,
// and the demo's puts the window on the virtual bath.
const QHash<QString, QStringList>& EntryPoints()
{
    // Keyed by the exact path relative to the source root, not by layer. Only these three files
    // get the extra layer, and every other file in app/, cli/ or sim/ keeps the plain rule:
    // app/main.cpp may include link/hid/, but app/Application.cpp may not.
    static const QHash<QString, QStringList> entries{
        {"app/main.cpp", {"link/hid"}},
        {"cli/main.cpp", {"link/hid"}},
        {"sim/main_demo.cpp", {"app"}},
    };
    return entries;
}

// The layer of a path inside the source tree: "link/hid" for link/hid/…,
// "alarm/notify" for alarm/notify/…, else the first folder.
QString LayerOf(const QString& path)
{
    // The two nested layers are checked before the first-folder fallback, which would put
    // "link/hid/HidDevice.h" into "link", and link may use link/hid. So "link/BathInfo.h" gives
    // "link", "link/hid/HidDevice.h" gives "link/hid", and "support/LinkFixture.h" gives
    // "support".
    if (path.startsWith(QLatin1String("link/hid/")))
        return QStringLiteral("link/hid");
    if (path.startsWith(QLatin1String("alarm/notify/")))
        return QStringLiteral("alarm/notify");
    return path.section(u'/', 0, 0);
}

// One quoted include found in a production file: the file's path relative to the source root, its
// 1-based line number, and the target exactly as written between the quotes.
struct Include {
    QString file;
    int line = 0;
    QString target;
};

// The project's own includes ("folder/file.h") of every production file.
QList<Include> ProductionIncludes(const QString& root)
{
    // Matches only quoted includes, allowing spaces before and after the '#'. Angle-bracket
    // includes never match, so system and Qt headers never reach the check. Group 1 is the text
    // between the quotes.
    static const QRegularExpression quoted(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    QList<Include> result;
    // Walks only the top-level layer folders. QHash key order is unspecified, so the order of the
    // result, and of any failure messages, may differ between runs.
    for (const QString& layer : AllowedDirections().keys()) {
        if (layer.contains(u'/'))
            continue; // walked with its parent folder
        // The walk is recursive, so link/ also covers link/hid/ and alarm/ covers alarm/notify/. A
        // layer folder that does not exist yields no files.
        QDirIterator files(root + u'/' + layer, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            // Unreadable files are skipped without a message; the size check in the test catches a
            // walk that found too little.
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            // Drops the root and the slash after it, giving paths such as
            // "link/hid/HidDevice.cpp", the form that LayerOf and EntryPoints expect. This assumes
            // the root has no trailing slash.
            const QString relative = path.mid(root.size() + 1);
            int number = 0;
            while (!file.atEnd()) {
                const QString text = QString::fromUtf8(file.readLine());
                ++number;
                const QRegularExpressionMatch match = quoted.match(text);
                // Generated headers (ui_*.h, *.moc) have no folder.
                if (match.hasMatch() && match.captured(1).contains(u'/'))
                    result.append({relative, number, match.captured(1)});
            }
        }
    }
    return result;
}

// Why include breaks the direction; empty when it does not.
QString Violation(const Include& include)
{
    // An include passes when it stays within its layer, when the source layer's list names the
    // target layer, or when the file is an entry point allowed that layer. An unknown source layer
    // gets an empty list from value(), so only same-layer includes pass for it.
    const QString from = LayerOf(include.file);
    const QString to = LayerOf(include.target);
    if (from == to || AllowedDirections().value(from).contains(to)
        || EntryPoints().value(include.file).contains(to))
        return QString();
    if (!AllowedDirections().contains(to))
        return QStringLiteral("%1:%2 includes %3 from outside the layers")
            .arg(include.file)
            .arg(include.line)
            .arg(include.target);
    // Otherwise both layers are named: "web/WebState.cpp:1 includes mqtt/MqttMessage.h: web/ may
    // not use mqtt/". The three-argument arg() fills %3, %4 and %5 in one call.
    return QStringLiteral("%1:%2 includes %3: %4/ may not use %5/")
        .arg(include.file)
        .arg(include.line)
        .arg(include.target, from, to);
}

} // namespace

class TestLayering : public QObject {
    Q_OBJECT
private slots:
    void everyIncludeFollowsTheLayers()
    {
        // The source root comes from a macro given at build time; paths are made relative to it.
        const QList<Include> includes = ProductionIncludes(QStringLiteral(QUINTARA_SOURCE_DIR));
        // The walk found the program: a broken path must not pass as "no violation".
        QVERIFY(includes.size() > 100);
        // Every violation is collected, so one run reports all broken includes, one per line,
        // instead of stopping at the first.
        QStringList violations;
        for (const Include& include : includes)
            if (const QString why = Violation(include); !why.isEmpty())
                violations << why;
        if (!violations.isEmpty())
            QFAIL(qPrintable(violations.join(u'\n')));
    }

    void theRuleItself_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("app uses the link") << "app/MainForm.cpp" << "link/BathLink.h" << true;
        QTest::newRow("link uses hid") << "link/BathLink.h" << "link/hid/HidDevice.h" << true;
        // app's list has "link" but not "link/hid", so this row is false only because LayerOf
        // treats link/hid/ as its own layer.
        QTest::newRow("the window does not use hid") << "app/BathControls.cpp" << "link/hid/HidDevice.h" << false;
        QTest::newRow("the window's start does not") << "app/Application.cpp" << "link/hid/HidPlatform.h" << false;
        QTest::newRow("the window's entry point chooses the platform")
            << "app/main.cpp" << "link/hid/LinuxHidPlatform.h" << true;
        QTest::newRow("the recorder does not use hid") << "cli/Recorder.cpp" << "link/hid/HidDevice.h" << false;
        QTest::newRow("the recorder's entry point chooses the platform")
            << "cli/main.cpp" << "link/hid/LinuxHidPlatform.h" << true;
        QTest::newRow("mqtt does not use hid") << "mqtt/MqttPublisher.cpp" << "link/hid/HidDevice.h" << false;
        QTest::newRow("web uses the alarms") << "web/WebState.cpp" << "alarm/AlarmEngine.h" << true;
        QTest::newRow("web does not use mqtt") << "web/WebState.cpp" << "mqtt/MqttMessage.h" << false;
        QTest::newRow("web does not use the window") << "web/WebState.cpp" << "app/MainForm.h" << false;
        QTest::newRow("web does not use hid") << "web/WebState.cpp" << "link/hid/HidDevice.h" << false;
        QTest::newRow("the recorder uses web") << "cli/Recorder.cpp" << "web/WebState.h" << true;
        QTest::newRow("alarm does not use hid") << "alarm/AlarmEngine.cpp" << "link/hid/HidDevice.h" << false;
        QTest::newRow("the notifier does not use hid") << "alarm/notify/DesktopNotifier.cpp" << "link/hid/HidDevice.h"
                                                       << false;
        QTest::newRow("program does not use hid") << "program/ProgramRunner.cpp" << "link/hid/HidDevice.h" << false;
        QTest::newRow("alarm uses the link") << "alarm/AlarmEngine.cpp" << "link/BathInfo.h" << true;
        QTest::newRow("the notifier uses alarm") << "alarm/notify/DesktopNotifier.cpp" << "alarm/Alarm.h" << true;
        QTest::newRow("the notifier does not use the link") << "alarm/notify/DesktopNotifier.cpp" << "link/BathLink.h"
                                                            << false;
        QTest::newRow("hid does not use the link") << "link/hid/HidDevice.cpp" << "link/BathLink.h" << false;
        QTest::newRow("link does not use the window") << "link/Protocol.cpp" << "app/MainForm.h" << false;
        QTest::newRow("record does not use the link") << "record/Record.cpp" << "link/BathLink.h" << false;
        QTest::newRow("plot uses the record") << "plot/ChartPoints.h" << "record/RecordPoints.h" << true;
        QTest::newRow("plot does not use the window") << "plot/AxisMath.cpp" << "app/MainForm.h" << false;
        // "sim" is in cli's list but not in app's, so only the command-line side may reach the
        // virtual bath.
        QTest::newRow("the window never uses the virtual bath") << "app/Application.cpp" << "sim/VirtualBath.h"
                                                               << false;
        QTest::newRow("the demo joins window and bath") << "sim/main_demo.cpp" << "app/Application.h" << true;
        QTest::newRow("the rest of sim does not") << "sim/VirtualBath.cpp" << "app/MainForm.h" << false;
        QTest::newRow("core uses nothing else") << "core/Formats.cpp" << "record/RecordTime.h" << false;
        QTest::newRow("tests are no layer") << "link/Framing.cpp" << "support/LinkFixture.h" << false;
    }

    void theRuleItself()
    {
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        // "Allowed" means Violation returned an empty message.
        QCOMPARE(Violation({file, 1, target}).isEmpty(), allowed);
    }
};

QTEST_APPLESS_MAIN(TestLayering)
#include "tst_layering.moc"
