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
class TWebHistory;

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

    // ---- What it follows (each must outlive the state, or be destroyed first) ----
    void Follow(TBathLink& link);
    void FollowAlarms(TAlarmEngine& alarms);
    void FollowProgram(TProgramRunner& runner);

    // ---- Told by the owner ----
    // The language of the page's texts.
    void SetLanguage(TTextLanguage language);
    [[nodiscard]] TTextLanguage Language() const;
    void SetRecordFile(const QString& path);
    [[nodiscard]] QString RecordFile() const;
    void SetRecordCounts(qint64 rows, qint64 bytes);
    // The messages waiting for the broker; none without MQTT.
    void SetMqttQueue(std::optional<qint64> messages);
    // Fills the history with the record's last 24 hours, read from its tail;
    // what the history held goes.
    void FillFromRecord(const QString& path);

    // ---- The bodies ----
    // The MQTT reading's fields and "bath", "alarms", "program", "stale", "poll_ms".
    [[nodiscard]] QByteArray NowJson() const;
    // The last minutes (brought into 1..1440) up to now (TWebHistory::Json).
    [[nodiscard]] QByteArray HistoryJson(int minutes) const;
    [[nodiscard]] QByteArray MetricsText() const;
    // The page in the state's language, its style and script inline.
    [[nodiscard]] QByteArray PageHtml() const;
    // The page loads nothing besides itself (a token in its address would not
    // reach a file it loads): none for every path.
    [[nodiscard]] static std::optional<TWebAsset> Asset(const QString& path);
    // A Content-Security-Policy that lets the page run its own inline script
    // and style and nothing else: no outside script, font or frame.
    [[nodiscard]] static QByteArray ContentSecurityPolicy();

    [[nodiscard]] const TWebHistory& History() const;
    // Whether the values shown are old: no poll cycle for three periods, or no bath.
    [[nodiscard]] bool Stale() const;

signals:
    // After each poll cycle, and when what is shown changed otherwise.
    void changed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
