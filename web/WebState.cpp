/*
 * Keeps the latest view of one bath and builds the web bodies from it on demand. Follow connects
 * to the link's signals, whose handlers store readings, setpoint, cycle times, counters and
 * history in Private and emit changed; alarms and the program runner are only held as guarded
 * pointers and read when a body is built. NowJson, MetricsText and PageHtml each assemble a byte
 * string by hand, and Stale decides whether readings count as fresh in both JSON and metrics. The
 * page's style and script are read once and reused both inlined on the page and hashed into the
 * Content-Security-Policy, so the two always match.
 */
#include "web/WebState.h"

#include "alarm/AlarmEngine.h"
#include "core/Astr.h"
#include "core/Clock.h"
#include "core/DeviceText.h"
#include "core/Formats.h"
#include "link/BathLink.h"
#include "link/ReadingJson.h"
#include "program/ProgramRunner.h"
#include "web/Metrics.h"
#include "web/RecordHistory.h"
#include "web/WebHistory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace {

// No poll cycle for this many periods makes the values old.
constexpr int kStalePeriods = 3;

// The page's texts, in the order of the page's keys; the translations are the
// window's, context TWebState.
struct TPageText {
    // key names both the {{key}} placeholder in page.html and the key in the JSON texts for the
    // script; source is the untranslated English marked for the translation tool.
    const char* key;
    const char* source;
};
// PageHtml takes the "noBath" text by index (kPageTexts[2]), so an entry inserted before it
// changes the page's fallback bath name.
const TPageText kPageTexts[] = {
    {"title", QT_TRANSLATE_NOOP("TWebState", "Quintara: watching a bath")},
    {"bath", QT_TRANSLATE_NOOP("TWebState", "Bath")},
    {"noBath", QT_TRANSLATE_NOOP("TWebState", "No bath is selected")},
    {"now", QT_TRANSLATE_NOOP("TWebState", "Readings now")},
    {"tInt", QT_TRANSLATE_NOOP("TWebState", "Internal temperature")},
    {"tExt", QT_TRANSLATE_NOOP("TWebState", "External temperature")},
    {"power", QT_TRANSLATE_NOOP("TWebState", "Power")},
    {"setpoint", QT_TRANSLATE_NOOP("TWebState", "Setpoint")},
    {"readiness", QT_TRANSLATE_NOOP("TWebState", "Readiness")},
    {"ready", QT_TRANSLATE_NOOP("TWebState", "Ready")},
    {"notReady", QT_TRANSLATE_NOOP("TWebState", "Not ready")},
    {"bathAlarm", QT_TRANSLATE_NOOP("TWebState", "Bath's alarm state")},
    {"notRead", QT_TRANSLATE_NOOP("TWebState", "not read")},
    {"alarms", QT_TRANSLATE_NOOP("TWebState", "Active alarms")},
    {"noAlarms", QT_TRANSLATE_NOOP("TWebState", "No alarm is active")},
    {"since", QT_TRANSLATE_NOOP("TWebState", "since %1")},
    {"warning", QT_TRANSLATE_NOOP("TWebState", "Warning")},
    {"alarm", QT_TRANSLATE_NOOP("TWebState", "Alarm")},
    {"program", QT_TRANSLATE_NOOP("TWebState", "Program")},
    {"noProgram", QT_TRANSLATE_NOOP("TWebState", "No program is running")},
    {"step", QT_TRANSLATE_NOOP("TWebState", "Step %1 of %2")},
    {"expectedEnd", QT_TRANSLATE_NOOP("TWebState", "Expected end: %1")},
    {"plot", QT_TRANSLATE_NOOP("TWebState", "The last hours")},
    {"span", QT_TRANSLATE_NOOP("TWebState", "Time shown")},
    {"hours1", QT_TRANSLATE_NOOP("TWebState", "1 hour")},
    {"hours6", QT_TRANSLATE_NOOP("TWebState", "6 hours")},
    {"hours24", QT_TRANSLATE_NOOP("TWebState", "24 hours")},
    {"plotEmpty", QT_TRANSLATE_NOOP("TWebState", "No readings in this time")},
    {"plotSummary", QT_TRANSLATE_NOOP("TWebState", "%1 from %2 to %3, last %4")},
    {"tIntShort", QT_TRANSLATE_NOOP("TWebState", "T(int)")},
    {"tExtShort", QT_TRANSLATE_NOOP("TWebState", "T(ext)")},
    {"updated", QT_TRANSLATE_NOOP("TWebState", "Last reading: %1")},
    {"stale", QT_TRANSLATE_NOOP("TWebState", "No fresh readings: the values shown are old")},
    {"away", QT_TRANSLATE_NOOP("TWebState", "The bath is not connected")},
    {"unreachable", QT_TRANSLATE_NOOP("TWebState", "The recorder does not answer")},
    {"fresh", QT_TRANSLATE_NOOP("TWebState", "Readings are coming in")},
};

QString Text(TTextLanguage language, const char* source)
{
    return TextIn(language, "TWebState", source);
}

// Escapes the text with Qt's HTML escaping before UTF-8, so a device or translated text placed
// into the markup cannot open a tag or break an attribute.
QByteArray HtmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// A resource that cannot be opened gives an empty array rather than an error, so a missing page,
// style or script is served as empty.
QByteArray Resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Read once on first use and kept in a function-local static; the page inlines and the CSP hashes
// these same bytes, so both must come from here.
const QByteArray& PageStyle()
{
    static const QByteArray style = Resource(QStringLiteral(":/web/page.css"));
    return style;
}

const QByteArray& PageScript()
{
    static const QByteArray script = Resource(QStringLiteral(":/web/page.js"));
    return script;
}

// Builds a CSP source expression 'sha256-<base64 digest>' of the exact bytes; a browser refuses
// inline text whose bytes differ even slightly from the hashed ones.
QByteArray CspHash(const QByteArray& text)
{
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + '\'';
}

// Converts the local time to UTC and gives it as a quoted JSON string in ISO 8601 with
// milliseconds.
QByteArray IsoUtc(TDateTime local)
{
    return JsonString(UtcFromLocal(local).toString(Qt::ISODateWithMs));
}

} // namespace

struct TWebState::Private {
    TTextLanguage language = TTextLanguage::English;
    QString recordFile;
    // These stay empty until the owner sets them, and an empty one leaves its metric sample out.
    std::optional<qint64> rows;
    std::optional<qint64> bytes;
    std::optional<qint64> mqttQueue;

    // QPointer becomes null when the followed object is destroyed, which is what the checks before
    // each use rely on.
    QPointer<TBathLink> link;
    QPointer<TAlarmEngine> alarms;
    QPointer<TProgramRunner> runner;

    std::optional<TBathInfo> bath;
    // The name the metrics go by: the bath last selected.
    QString bathLabel;
    TPollReadings readings;
    std::optional<double> setpoint;
    // Wall clock (Now()) and MonotonicMs of the last poll cycle.
    std::optional<TDateTime> cycleWall;
    // Stale measures age on this monotonic time rather than the wall clock, so a clock change
    // neither ages nor refreshes the values; a bath change resets it but leaves cycleWall.
    std::optional<qint64> cycleMs;
    // Neither counter is ever reset, not even on a bath change; both are reported as counters.
    qint64 pollCycles = 0;
    qint64 unanswered = 0;
    TWebHistory history;

    // Falls back to 2000 ms when no link is followed or the link is gone.
    int PollMs() const { return link ? link->PollTime() : 2000; }
};

TWebState::TWebState(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
}

TWebState::~TWebState() = default;

// The bath selected now is taken at once, so name and label are known before the first cycle. The
// handlers use this as their context, so they disconnect when the state is destroyed.
void TWebState::Follow(TBathLink& link)
{
    d->link = &link;
    d->bath = link.Selected();
    if (d->bath)
        d->bathLabel = d->bath->ShownName();
    connect(&link, &TBathLink::pollCycleFinished, this, [this](const TPollReadings& readings) {
        d->readings = readings;
        d->cycleWall = Now();
        d->cycleMs = MonotonicMs();
        ++d->pollCycles;
        // History is keyed by UTC milliseconds since the epoch, the same clock HistoryJson uses
        // for its end.
        d->history.Append(UtcFromLocal(*d->cycleWall).toMSecsSinceEpoch(), readings.values);
        emit changed();
    });
    // Setpoint reads and accepted writes update the value without emitting changed; the page sees
    // it with the next poll cycle.
    connect(&link, &TBathLink::setpointRead, this, [this](double value) { d->setpoint = value; });
    connect(&link, &TBathLink::setpointAccepted, this, [this](double value, RequestKind) { d->setpoint = value; });
    connect(&link, &TBathLink::requestUnanswered, this, [this] { ++d->unanswered; });
    connect(&link, &TBathLink::selectionChanged, this, [this](const std::optional<TBathInfo>& selected, quint64) {
        // readings, setpoint and cycleMs are dropped only for a different bath, which makes Stale
        // true until its first cycle. The history and bathLabel are kept; the label keeps the last
        // name when nothing is selected.
        if (!SameBath(d->bath, selected)) {
            // Another bath's readings are not this one's.
            d->readings = {};
            d->setpoint.reset();
            d->cycleMs.reset();
        }
        d->bath = selected;
        if (selected)
            d->bathLabel = selected->ShownName();
        emit changed();
    });
}

void TWebState::FollowAlarms(TAlarmEngine& alarms)
{
    d->alarms = &alarms;
    connect(&alarms, &TAlarmEngine::alarmsChanged, this, &TWebState::changed);
}

void TWebState::FollowProgram(TProgramRunner& runner)
{
    d->runner = &runner;
    connect(&runner, &TProgramRunner::stateChanged, this, &TWebState::changed);
}

void TWebState::SetLanguage(TTextLanguage language)
{
    d->language = language;
}

TTextLanguage TWebState::Language() const
{
    return d->language;
}

void TWebState::SetRecordFile(const QString& path)
{
    d->recordFile = path;
}

QString TWebState::RecordFile() const
{
    return d->recordFile;
}

void TWebState::SetRecordCounts(qint64 rows, qint64 bytes)
{
    d->rows = rows;
    d->bytes = bytes;
}

void TWebState::SetMqttQueue(std::optional<qint64> messages)
{
    d->mqttQueue = messages;
}

void TWebState::FillFromRecord(const QString& path)
{
    // Reads at most the last TWebHistory::kSpanMs of the record, parsing it with the display
    // format; the history is cleared only after the read, then refilled in the order read.
    const TRecordHistory read = ReadRecordHistory(path, TWebHistory::kSpanMs, MakeDisplayFormat());
    d->history.Clear();
    for (const THistoryEntry& entry : read.entries)
        d->history.Append(entry.ms, entry.values);
}

const TWebHistory& TWebState::History() const
{
    return d->history;
}

bool TWebState::Stale() const
{
    // Example: with a 2000 ms poll, values turn stale once more than 6000 ms have passed since the
    // last cycle; exactly 6000 ms is still fresh.
    return !d->bath || !d->cycleMs || MonotonicMs() - *d->cycleMs > qint64(kStalePeriods) * d->PollMs();
}

QByteArray TWebState::NowJson() const
{
    const TDateTime now = Now();
    // ReadingJson's object is reopened by chopping its closing brace so more fields can follow.
    // With no cycle yet, everything before the first comma is replaced by a null time, which needs
    // time to be its first field.
    QByteArray json = ReadingJson(UtcFromLocal(d->cycleWall.value_or(now)), d->readings, d->setpoint);
    json.chop(1);
    if (!d->cycleWall) // no cycle yet: no time to tell either
        json = "{\"time\":null" + json.mid(json.indexOf(','));

    // The bath's alarm field as the window shows it: the cause nearest its end.
    QByteArray alarmText = "null";
    // The field is read as a row of '0' and '1' characters. At most its last six are scanned from
    // the end, and the first '1' picks AlarmCause1 with its distance: "000100" finds '1' at
    // distance 2. No '1' gives NoAlarm; no field read gives null.
    if (d->readings.alarm) {
        const QString& field = *d->readings.alarm;
        QString caption = IdsText(d->language, Ids::NoAlarm);
        constexpr qsizetype kCauses = 6;
        for (qsizetype distance = 0; distance < std::min(field.size(), kCauses); ++distance) {
            if (field.at(field.size() - 1 - distance) == u'1') {
                caption = IdsText(d->language, Ids::AlarmCause1, int(distance));
                break;
            }
        }
        alarmText = JsonString(caption);
    }
    json += ",\"alarm_text\":" + alarmText;

    json += ",\"bath\":";
    if (d->bath)
        json += "{\"name\":" + JsonString(d->bath->ShownName()) + ",\"serial\":" + JsonString(ShownText(d->bath->Serial)) +
                ",\"product\":" + JsonString(ShownText(d->bath->Product)) + '}';
    else
        json += "null";

    // Only active alarms are listed; without an alarm engine the array is empty.
    json += ",\"alarms\":[";
    if (d->alarms) {
        bool first = true;
        for (const TAlarm& alarm : d->alarms->Alarms()) {
            if (!alarm.active)
                continue;
            json += first ? "{" : ",{";
            first = false;
            json += "\"kind\":" + JsonString(AlarmKindName(alarm.kind));
            json += ",\"severity\":" + JsonString(AlarmSeverityName(alarm.severity));
            json += ",\"text\":" + JsonString(alarm.text);
            json += ",\"since\":" + IsoUtc(alarm.raisedAt) + '}';
        }
    }
    json += ']';

    json += ",\"program\":";
    // Without a runner or an active program the field is null; an active one is either paused or
    // running.
    if (d->runner && d->runner->Active()) {
        const TProgramRunner& runner = *d->runner;
        const double remaining = runner.ExpectedRemainingMinutes();
        json += "{\"name\":" + JsonString(runner.program().Name);
        // StepIndex counts from 0; the page shows steps counted from 1.
        json += ",\"step\":" + QByteArray::number(runner.StepIndex() + 1);
        json += ",\"steps\":" + QByteArray::number(qsizetype(runner.program().Steps.size()));
        json += ",\"state\":";
        json += runner.state() == TProgramRunner::State::Paused ? "\"paused\"" : "\"running\"";
        json += ",\"status\":" + JsonString(runner.StatusText());
        json += ",\"expected_end\":";
        // Minutes are turned into days for TDateTime: 90 minutes remaining adds 0.0625. A
        // remaining time that is not finite gives a null end.
        json += std::isfinite(remaining) ? IsoUtc(now + remaining / (24.0 * 60.0)) : QByteArray("null");
        json += '}';
    } else {
        json += "null";
    }

    json += ",\"stale\":";
    json += Stale() ? "true" : "false";
    json += ",\"poll_ms\":" + QByteArray::number(d->PollMs());
    json += '}';
    return json;
}

QByteArray TWebState::HistoryJson(int minutes) const
{
    return d->history.Json(minutes, UtcFromLocal(Now()).toMSecsSinceEpoch());
}

QByteArray TWebState::MetricsText() const
{
    using Type = TMetricsText::Type;
    // The label of the last selected bath; it is empty until one has been selected.
    const QString& bath = d->bathLabel;
    const bool fresh = !Stale();
    TMetricsText metrics;

    // Each family is declared even when it gets no sample, except the MQTT queue, which appears
    // only when the queue is known.
    metrics.Family("quintara_bath_up", Type::Gauge, "Whether the bath answers its poll cycles (1) or not (0).");
    metrics.Sample({{"bath", bath}}, fresh ? 1 : 0);

    // Old readings would be taken for new ones: only a fresh cycle's values are told.
    const auto value = [&](TSeries series) -> std::optional<double> {
        const std::optional<double>& read = d->readings.values[size_t(SeriesIndex(series))];
        // A value is told only when the readings are fresh, present and finite, so NaN and
        // infinities are left out.
        return fresh && read && std::isfinite(*read) ? read : std::nullopt;
    };
    metrics.Family("quintara_temperature_celsius", Type::Gauge, "Temperature the bath measures, by sensor.");
    if (const auto internal = value(TSeries::Internal))
        metrics.Sample({{"bath", bath}, {"sensor", QStringLiteral("internal")}}, *internal);
    if (const auto external = value(TSeries::External))
        metrics.Sample({{"bath", bath}, {"sensor", QStringLiteral("external")}}, *external);
    metrics.Family("quintara_power_percent", Type::Gauge, "Heater power of the bath, in percent.");
    if (const auto power = value(TSeries::Power))
        metrics.Sample({{"bath", bath}}, *power);
    metrics.Family("quintara_setpoint_celsius", Type::Gauge, "Setpoint the bath holds, as last read.");
    if (fresh && d->setpoint && std::isfinite(*d->setpoint))
        metrics.Sample({{"bath", bath}}, *d->setpoint);
    metrics.Family("quintara_ready", Type::Gauge, "Whether the bath is ready (1) or not (0).");
    // A readiness that is missing or other than 0 or 1 gives no sample.
    if (fresh && (d->readings.readiness == 0 || d->readings.readiness == 1))
        metrics.Sample({{"bath", bath}}, *d->readings.readiness);

    metrics.Family("quintara_alarm_active", Type::Gauge, "Whether an alarm of the kind is active (1) or not (0).");
    // Every kind gets a sample, 0 or 1, so each series exists even when no alarm of its kind is
    // active; alarm kinds index the array and must be below kAlarmKindCount.
    bool active[kAlarmKindCount] = {};
    if (d->alarms)
        for (const TAlarm& alarm : d->alarms->Alarms())
            if (alarm.active)
                active[int(alarm.kind)] = true;
    for (int kind = 0; kind < kAlarmKindCount; ++kind)
        metrics.Sample({{"bath", bath}, {"kind", AlarmKindName(TAlarmKind(kind))}}, active[kind] ? 1 : 0);

    metrics.Family("quintara_poll_cycles_total", Type::Counter, "Poll cycles finished.");
    metrics.Sample({{"bath", bath}}, double(d->pollCycles));
    metrics.Family("quintara_unanswered_requests_total", Type::Counter,
                   "Requests to the bath that went a whole time-out without an answer.");
    metrics.Sample({{"bath", bath}}, double(d->unanswered));
    metrics.Family("quintara_rows_recorded_total", Type::Counter, "Rows written to the record file.");
    if (d->rows)
        metrics.Sample({{"bath", bath}}, double(*d->rows));
    metrics.Family("quintara_record_bytes_written_total", Type::Counter, "Bytes written to the record file.");
    if (d->bytes)
        metrics.Sample({{"bath", bath}}, double(*d->bytes));
    if (d->mqttQueue) {
        metrics.Family("quintara_mqtt_queue_messages", Type::Gauge, "Messages waiting to be sent to the MQTT broker.");
        metrics.Sample({{"bath", bath}}, double(*d->mqttQueue));
    }
    return metrics.Text();
}

QByteArray TWebState::PageHtml() const
{
    // The page is read on every call, unlike the style and script; each text fills its {{key}}
    // escaped and also goes into the JSON texts.
    QByteArray page = Resource(QStringLiteral(":/web/page.html"));
    QJsonObject texts;
    for (const TPageText& text : kPageTexts) {
        const QString translated = Text(d->language, text.source);
        texts.insert(QLatin1String(text.key), translated);
        page.replace("{{" + QByteArray(text.key) + "}}", HtmlEscaped(translated));
    }
    page.replace("{{lang}}", d->language == TTextLanguage::Russian ? "ru" : "en");
    // The script reads its texts from a block of data, which runs nothing; "<"
    // is escaped so that no text can end the block.
    QByteArray json = QJsonDocument(texts).toJson(QJsonDocument::Compact);
    json.replace("<", "\\u003c");
    page.replace("{{texts}}", json);
    // Inserted after the text replacements, so those leave the inlined bytes as
    // ContentSecurityPolicy hashes them.
    page.replace("{{style}}", PageStyle());
    page.replace("{{script}}", PageScript());
    // Last: a device's text must not be taken for a place of the page.
    page.replace("{{bathName}}", HtmlEscaped(d->bath ? d->bath->ShownName() : Text(d->language, kPageTexts[2].source)));
    return page;
}

// The path is ignored: every request for an asset gets none.
std::optional<TWebAsset> TWebState::Asset(const QString&)
{
    return std::nullopt;
}

QByteArray TWebState::ContentSecurityPolicy()
{
    // connect-src 'self' lets the page fetch its JSON from its own origin; img-src data: allows
    // only inline data images.
    return "default-src 'none'; script-src " + CspHash(PageScript()) + "; style-src " + CspHash(PageStyle()) +
           "; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}
