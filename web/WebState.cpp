#include "web/WebState.h"

struct TWebState::Private {
    TTextLanguage language = TTextLanguage::English;
    QString recordFile;
};

TWebState::TWebState(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
}

TWebState::~TWebState() = default;

void TWebState::Follow(TBathLink&) {}
void TWebState::FollowAlarms(TAlarmEngine&) {}
void TWebState::FollowProgram(TProgramRunner&) {}
void TWebState::SetLanguage(TTextLanguage language) { d->language = language; }
void TWebState::SetRecordFile(const QString& path) { d->recordFile = path; }
QString TWebState::RecordFile() const { return d->recordFile; }
void TWebState::SetRecordCounts(qint64, qint64) {}
void TWebState::SetMqttQueue(std::optional<qint64>) {}
void TWebState::FillFromRecord(const QString&) {}
QByteArray TWebState::NowJson() const { return "{}"; }
QByteArray TWebState::HistoryJson(int) const { return "{}"; }
QByteArray TWebState::MetricsText() const { return {}; }
QByteArray TWebState::PageHtml() const { return {}; }
std::optional<TWebAsset> TWebState::Asset(const QString&) { return std::nullopt; }
