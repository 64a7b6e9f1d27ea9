#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QTemporaryFile>

// Gives the offscreen platform the screens a test needs instead of its
// default one. Made before the application object, kept until after it; does
// nothing on any other platform (a test run on X11 keeps its display).
class OffscreenScreens {
public:
    explicit OffscreenScreens(const QList<QRect>& screens)
    {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (platform != "offscreen" || !config_.open())
            return;
        QByteArray json = "{\"screens\": [";
        for (qsizetype i = 0; i < screens.size(); ++i) {
            const QRect& s = screens[i];
            json += QStringLiteral("%1{\"name\": \"screen%2\", \"x\": %3, \"y\": %4, \"width\": %5, \"height\": %6, "
                                   "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}")
                        .arg(i ? QStringLiteral(", ") : QString())
                        .arg(i)
                        .arg(s.x())
                        .arg(s.y())
                        .arg(s.width())
                        .arg(s.height())
                        .toUtf8();
        }
        json += "]}";
        config_.write(json);
        config_.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config_.fileName().toUtf8());
    }

private:
    QTemporaryFile config_;
};
