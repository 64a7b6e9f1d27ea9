#include "cli/Recorder.h"

#include "cli/RecorderOptions.h"
#include "core/Astr.h"
#include "core/DeviceText.h"
#include "core/Errors.h"
#include "link/BathLink.h"
#include "link/hid/HidDevice.h"
#include "mqtt/MqttPublisher.h"
#include "record/Record.h"
#include "record/RecordFile.h"
#include "record/RecordJournal.h"
#include "record/RecordLines.h"
#include "record/RecordPoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <limits>

namespace {

// The name a bath goes by in messages: its serial, or its node without one,
// escaped (a device chooses its serial).
QString BathCaption(THidDevice* device)
{
    const QString serial = device->SerialNumber();
    return ShownText(serial.isEmpty() ? device->PnPInfo().DevicePath : serial);
}

// Where a left journal's record goes: beside the output, named after it and
// the moment it was found ("run.csv" → "run.recovered-20261213-101500.csv"),
// never over a file that is there.
QString RecoveredFileName(const QString& output, const QDateTime& now)
{
    const QFileInfo info(output);
    QString base = info.fileName();
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    const QString stem =
        info.dir().filePath(base + QStringLiteral(".recovered-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = stem + QStringLiteral(".csv");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral("-%1.csv").arg(n);
    return name;
}

} // namespace

TRecorder::TRecorder(HidPlatform& platform, TRecorderConfig config, QObject* parent)
    : QObject(parent), Config_(std::move(config)), Points_(std::make_unique<TVectorPoints>())
{
    // The journal's place is known once the bath is: journals are per bath.
    Record_ = new TRecord(*Points_, QString(), this);
    Link_ = new TBathLink(platform, this);
    Link_->SetAutoSelect(false);
    if (!Config_.LockFolder.isEmpty())
        Link_->SetLockFolder(Config_.LockFolder);
    Link_->ApplyPollTime(Config_.PollMs);
    if (!Config_.ProductPattern.isEmpty())
        Link_->SetProductPattern(Config_.ProductPattern, Config_.ProductPatternSource);

    // Direct: the record takes a reading while the link handles its report,
    // as in the window.
    connect(Link_, &TBathLink::readingTaken, Record_, &TRecord::TakeReading, Qt::DirectConnection);
    connect(Link_, &TBathLink::pollCycleFinished, this, &TRecorder::TakeCycle, Qt::DirectConnection);
    connect(Link_, &TBathLink::setpointRead, this, [this](double value) {
        Status_.Setpoint = value;
        emit statusChanged(Status_);
    }, Qt::DirectConnection);
    connect(Link_, &TBathLink::bathsChanged, this, [this] { LookForBath(); });
    connect(Link_, &TBathLink::selectionChanged, this, [this](THidDevice* selected) {
        if (selected)
            BathSelected(selected);
        else
            BathGone();
    });
    connect(Link_, &TBathLink::errorRaised, this, &TRecorder::message);
    connect(Link_, &TBathLink::exceptionRaised, this, &TRecorder::message);
    connect(Link_, &TBathLink::bathOff, this, [this] { emit message(IdsText(Ids::BathIsOff)); });
    connect(Link_, &TBathLink::takesCommandsChanged, this, [this](bool takes) {
        if (!takes)
            emit message(QCoreApplication::translate("Protocol", "The bath does not take commands"));
    });
    connect(Record_, &TRecord::journalFailed, this, [this](const QString& reason) {
        emit message(QCoreApplication::translate("Journal", "Recording journal cannot be written: %1").arg(reason));
    });

    SaveTimer_ = new QTimer(this);
    SaveTimer_->setInterval(int(std::min<qint64>(Config_.SaveEveryMs, std::numeric_limits<int>::max())));
    connect(SaveTimer_, &QTimer::timeout, this, [this] { Save(); });
    DurationTimer_ = new QTimer(this);
    DurationTimer_->setSingleShot(true);
    // A QTimer runs for at most 24 days: a longer run is timed in laps.
    connect(DurationTimer_, &QTimer::timeout, this, [this] {
        const qint64 left = DurationEnd_.remainingTime();
        if (left > 0)
            DurationTimer_->start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        else
            Finish(RecorderExit::Ok);
    });
    // The poll cycle does not read the setpoint; someone at the bath may change it.
    SetpointTimer_ = new QTimer(this);
    SetpointTimer_->setInterval(60 * 1000);
    connect(SetpointTimer_, &QTimer::timeout, this, [this] { Link_->ReadSetpoint(); });
    // A bath waited for may be attached and held by another program, which
    // lets go of it without any device event.
    LookAgainTimer_ = new QTimer(this);
    LookAgainTimer_->setInterval(5000);
    connect(LookAgainTimer_, &QTimer::timeout, this, [this] { LookForBath(); });
}

TRecorder::~TRecorder()
{
    // The link first: it hands readings to the record until it is gone, and
    // the record keeps its points in Points_.
    delete Mqtt_;
    delete Link_;
    delete Record_;
}

std::optional<int> TRecorder::Start()
{
    const QString& output = Config_.Output;
    try {
        if (QFileInfo::exists(output)) {
            // A record there is continued, never overwritten with a shorter one.
            Record_->Load(ReadRecordFile(output, Record_->DisplayFormat));
            Record_->Modified = false;
        }
        CheckRecordFileWritable(output);
    } catch (const EAppError& error) {
        emit message(error.message());
        return RecorderExit::CannotWriteOutput;
    }
    Status_.Rows = Points_->Count(TSeries::Internal);
    Status_.Bath = ShownText(Config_.Bath.value_or(QString()));

    if (Config_.Mqtt.Enabled()) {
        Mqtt_ = new TMqttPublisher(Config_.Mqtt);
        // Told once per outage by the publisher, and its end.
        connect(Mqtt_, &TMqttPublisher::unreachable, this, &TRecorder::message);
        connect(Mqtt_, &TMqttPublisher::reachableAgain, this, &TRecorder::message);
        connect(Mqtt_, &TMqttPublisher::notDelivered, this, [this](qint64, const QString& text) { emit message(text); });
        connect(Mqtt_, &TMqttPublisher::messagesDropped, this, [this](qint64 count) {
            emit message(tr("Readings not published while the MQTT broker was away: %1").arg(count));
        });
        Mqtt_->Follow(*Link_);
    }
    SaveTimer_->start();
    if (Config_.DurationMs) {
        DurationEnd_ = QDeadlineTimer(*Config_.DurationMs);
        DurationTimer_->start(int(std::min<qint64>(*Config_.DurationMs, std::numeric_limits<int>::max())));
    }
    SetpointTimer_->start();
    LookAgainTimer_->start();
    Started_ = true;
    // After the link's first scan, which is posted already.
    QMetaObject::invokeMethod(this, &TRecorder::FirstScanDone, Qt::QueuedConnection);
    return std::nullopt;
}

void TRecorder::FirstScanDone()
{
    const auto scanned = qScopeGuard([this] { FirstScanDone_ = true; });
    if (Finished_ || Link_->Selected())
        return;
    LookForBath();
    if (Link_->Selected())
        return;
    const QString wanted = Wanted_.value_or(Config_.Bath.value_or(QString()));
    if (Config_.Bath) {
        for (THidDevice* device : Link_->Baths()) {
            if (device->SerialNumber() == wanted) {
                // Attached, and another program's: its refusal tells whose.
                const int index = int(std::distance(Link_->Baths().begin(),
                                                    std::find(Link_->Baths().begin(), Link_->Baths().end(), device)));
                Link_->SelectBath(index);
                if (!Link_->Selected())
                    Finish(RecorderExit::NoBath);
                return;
            }
        }
        WaitingTold_ = true;
        emit message(tr("Waiting for bath %1 to be attached").arg(ShownText(wanted)));
        emit statusChanged(Status_);
        return;
    }
    if (Link_->Baths().empty())
        emit message(tr("No bath is attached"));
    else
        emit message(tr("Every attached bath is in use by another Quintara"));
    Finish(RecorderExit::NoBath);
}

void TRecorder::LookForBath()
{
    // Nothing is taken before the output is known to be writable, nor after the end.
    if (!Started_ || Finished_ || Link_->Selected())
        return;
    const std::optional<QString> wanted = Wanted_ ? Wanted_ : Config_.Bath;
    int index = 0;
    for (THidDevice* device : Link_->Baths()) {
        // One that another program holds is left to it, silently here; the
        // first scan tells of a wanted bath that is held.
        if (!wanted || device->SerialNumber() == *wanted) {
            const std::optional<qint64> holder = Link_->HolderPid(device);
            if (!holder) {
                Link_->SelectBath(index);
                if (Link_->Selected())
                    return;
            } else if (wanted && FirstScanDone_ && HolderTold_ != *holder) {
                // Taken once the other program lets go of it: said once per holder.
                HolderTold_ = *holder;
                emit message(tr("The bath %1 is in use by another Quintara (process %2): waiting until it is free")
                                 .arg(ShownText(*wanted))
                                 .arg(*holder));
            }
        }
        ++index;
    }
}

void TRecorder::BathSelected(THidDevice* device)
{
    Status_.Bath = BathCaption(device);
    Status_.Waiting = false;
    if (!EverSelected_) {
        EverSelected_ = true;
        Wanted_ = device->SerialNumber();
        const QString journal = BathJournalPath(Config_.JournalFileName, Link_->BathName(device));
        if (!journal.isEmpty())
            SaveLeftJournal(journal, Status_.Bath);
        if (Finished_)
            return;
        Record_->SetJournalPath(journal);
        if (WaitingTold_)
            emit message(tr("Bath %1 is attached: recording").arg(Status_.Bath));
    } else {
        emit message(tr("Bath %1 is back: recording goes on").arg(Status_.Bath));
    }
    // A start marker begins every stretch, the first and each after a return.
    Record_->StartRecording();
    emit statusChanged(Status_);
}

void TRecorder::BathGone()
{
    if (Finished_)
        return;
    Status_.Waiting = true;
    Status_.Internal.reset();
    Status_.External.reset();
    Status_.Power.reset();
    if (Record_->Recording)
        Record_->StopRecording();
    emit message(tr("Bath %1 was unplugged: waiting for it to come back").arg(Status_.Bath));
    // What was recorded is safe on disk while the bath is away.
    Save();
    emit statusChanged(Status_);
}

void TRecorder::SaveLeftJournal(const QString& journalPath, const QString& bath)
{
    TRecordJournal left(journalPath);
    // A journal another live program writes is not left.
    if (!left.claim() || !left.exists())
        return;
    QString error;
    const std::optional<TJournalReplay> replay = TRecordJournal::read(journalPath, &error);
    if (!replay) {
        emit message(QCoreApplication::translate("Journal", "Recording journal cannot be read: %1").arg(error));
        Finish(RecorderExit::Failed);
        return;
    }
    if (replay->lineCount() == 0) {
        left.remove();
        return;
    }
    const QString name = RecoveredFileName(Config_.Output, QDateTime::currentDateTime());
    try {
        TRecordLines lines;
        lines.assign(replay->lineBuffer, replay->lineStarts);
        WriteRecordFile(name, lines);
    } catch (const EAppError& failure) {
        // The journal stays: recording into it would replace what it holds.
        emit message(failure.message());
        emit message(tr("A recording of bath %1 that was not saved stays in %2").arg(bath, journalPath));
        Finish(RecorderExit::CannotWriteOutput);
        return;
    }
    left.remove();
    emit message(tr("A recording of bath %1 from %2 was not saved: it is saved as %3")
                     .arg(bath, replay->firstMarkerTime().value_or(QString()), QDir::toNativeSeparators(name)));
}

void TRecorder::TakeCycle(const TPollReadings& readings)
{
    Status_.Time = QDateTime::currentDateTime();
    Status_.Internal = readings.values[size_t(SeriesIndex(TSeries::Internal))];
    Status_.External = readings.values[size_t(SeriesIndex(TSeries::External))];
    Status_.Power = readings.values[size_t(SeriesIndex(TSeries::Power))];
    Status_.Rows = Points_->Count(TSeries::Internal);
    emit statusChanged(Status_);
}

bool TRecorder::Save()
{
    // Counted here too: a reading that came after the last poll cycle ended
    // (at selection, or a cycle cut short by the end) is saved as well.
    Status_.Rows = Points_->Count(TSeries::Internal);
    if (!Record_->Modified)
        return true;
    try {
        WriteRecordFile(Config_.Output, Record_->RecordLines);
    } catch (const EAppError& error) {
        ReportSaveFailure(error.message());
        return false;
    }
    Record_->Modified = false;
    SaveFailureTold_ = false;
    Status_.LastSave = QDateTime::currentDateTime();
    emit statusChanged(Status_);
    return true;
}

void TRecorder::ReportSaveFailure(const QString& reason)
{
    if (SaveFailureTold_)
        return;
    SaveFailureTold_ = true;
    emit message(reason);
}

void TRecorder::Finish(int code)
{
    if (Finished_)
        return;
    Finished_ = true;
    SaveTimer_->stop();
    DurationTimer_->stop();
    SetpointTimer_->stop();
    LookAgainTimer_->stop();
    if (Record_->Recording)
        Record_->StopRecording();
    // The last save is told even when an earlier one was.
    SaveFailureTold_ = false;
    if (Save()) {
        // Saved: the journal is not needed.
        Record_->Journal.retire();
    } else {
        emit message(tr("The recording stays in its journal %1; the next start of quintara-record for this bath "
                        "saves it beside the record file")
                         .arg(QDir::toNativeSeparators(Record_->Journal.path())));
        if (code == RecorderExit::Ok)
            code = RecorderExit::CannotWriteOutput;
    }
    if (Mqtt_)
        Mqtt_->Stop();
    emit statusChanged(Status_);
    emit finished(code);
}
