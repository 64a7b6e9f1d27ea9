#pragma once

#include "core/TextLanguage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class TAlarmEngine;
class TBathLink;
class TProgramRunner;

// A file the page loads besides itself: its bytes and its MIME type.
struct TWebAsset {
    QByteArray body;
    QByteArray mimeType;
};

// What the web shows of one bath, and the bodies served from it: the page,
// the reading now as JSON, the last 24 hours as JSON and the metrics in
// Prometheus' text format. Its owner (the recorder, the window) feeds it from
// the link, the alarms and a running program, and tells it what the record
// wrote. It serves nothing itself and never writes to the bath.
class TWebState : public QObject {
    Q_OBJECT
public:
    explicit TWebState(QObject* parent = nullptr);
    ~TWebState() override;

    // ---- What it follows ----
    void Follow(TBathLink& link);
    void FollowAlarms(TAlarmEngine& alarms);
    void FollowProgram(TProgramRunner& runner);

    // ---- Told by the owner ----
    // The language the page's texts are written in.
    void SetLanguage(TTextLanguage language);
    void SetRecordFile(const QString& path);
    [[nodiscard]] QString RecordFile() const;
    void SetRecordCounts(qint64 rows, qint64 bytes);
    // The messages waiting for the broker; none without MQTT.
    void SetMqttQueue(std::optional<qint64> messages);
    // Fills the history with the record's last 24 hours, read from its tail.
    void FillFromRecord(const QString& path);

    // ---- The bodies ----
    [[nodiscard]] QByteArray NowJson() const;
    // minutes is brought into 1..1440.
    [[nodiscard]] QByteArray HistoryJson(int minutes) const;
    [[nodiscard]] QByteArray MetricsText() const;
    [[nodiscard]] QByteArray PageHtml() const;
    // The page's style sheet, script and icon by path ("/page.css"); none for another path.
    [[nodiscard]] static std::optional<TWebAsset> Asset(const QString& path);

signals:
    // After each poll cycle, and when what is shown changed otherwise.
    void changed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
