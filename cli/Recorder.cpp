#include "cli/Recorder.h"

#include "alarm/AlarmCommand.h"
#include "alarm/AlarmEngine.h"
#include "alarm/AlarmText.h"
#include "cli/RecorderOptions.h"
#include "core/DeviceText.h"
#include "core/Errors.h"
#include "core/FileWriter.h"
#include "link/BathLink.h"
#include "mqtt/MqttPublisher.h"
#include "record/RecordEvents.h"
#include "record/RecordFileWriter.h"
#include "record/RecordJournal.h"
#include "web/WebServer.h"
#include "web/WebState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <limits>

namespace {

// A file beside the output, named after it, what it holds and a moment
// ("run.csv" → "run.<kind>-20261213-101500.csv"; attempt 2 and on add "-2", ...).
QString BesideOutput(const QString& output, QLatin1String kind, const QDateTime& now, int attempt)
{
    const QFileInfo info(output);
    QString base = info.fileName();
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    QString name = base + u'.' + kind + u'-' + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (attempt > 1)
        name += QStringLiteral("-%1").arg(attempt);
    return info.dir().filePath(name + QStringLiteral(".csv"));
}

// Where a left journal's record goes, beside the output: "run.csv" →
// "run.recovered-20261213-101500.csv", at the moment it was found.
QString RecoveredFileName(const QString& output, const QDateTime& now, int attempt)
{
    return BesideOutput(output, QLatin1String("recovered"), now, attempt);
}

// A new file beside the output, for a recording that goes on after the
// output was replaced or moved ("run.csv" → "run.continued-20261213-101500.csv").
QString ContinuedFileName(const QString& output, const QDateTime& now, int attempt)
{
    return BesideOutput(output, QLatin1String("continued"), now, attempt);
}

// A bath that has not finished a poll cycle for this many poll periods does
// not answer.
constexpr int kSilentPeriods = 3;

} // namespace


TRecorder::TRecorder(HidPlatform& platform, TRecorderConfig config, QObject* parent)
    : QObject(parent), Config_(std::move(config)), Display_(MakeDisplayFormat())
{
    Output_ = std::make_unique<TRecordAppender>(Display_, Config_.MaxWaitingRows);
    Link_ = new TBathLink(platform, this);
    Link_->SetAutoSelect(false);
    if (!Config_.LockFolder.isEmpty())
        Link_->SetLockFolder(Config_.LockFolder);
    Link_->ApplyPollTime(Config_.PollMs);
    if (!Config_.ProductPattern.isEmpty())
        Link_->SetProductPattern(Config_.ProductPattern, Config_.ProductPatternSource);

    // Direct: each reading is taken while the link handles its report. A row
    // goes to the file as soon as it is whole: one write per poll cycle.
    connect(Link_, &TBathLink::readingTaken, this, [this](TSeries series, double value) {
        const qint64 made = Output_->RowsMade();
        Output_->TakeReading(series, value, Now());
        // The power ends the row; any other reading leaves one being made.
        RowOpen_ = Output_->Recording() && series != TSeries::Power;
        // Lines that waited for the row go with it, in one write.
        if (!RowOpen_ && !AlarmLines_.isEmpty())
            AddAlarmLines();
        else if (Output_->RowsMade() != made)
            WriteRows();
    }, Qt::DirectConnection);
    connect(Link_, &TBathLink::pollCycleFinished, this, &TRecorder::TakeCycle, Qt::DirectConnection);
    connect(Link_, &TBathLink::setpointRead, this, [this](double value) {
        Status_.Setpoint = value;
        emit statusChanged(Status_);
    }, Qt::DirectConnection);
    // The recorder writes no setpoint itself; one the bath takes is recorded all the same.
    connect(Link_, &TBathLink::setpointAccepted, this, [this](double value) {
        AlarmLines_.push_back({Now(), SetpointEventText(Output_->EventLanguage(), value, Display_)});
        AddAlarmLines();
    }, Qt::DirectConnection);
    connect(Link_, &TBathLink::bathsChanged, this, [this] { LookForBath(); });
    connect(Link_, &TBathLink::selectionChanged, this, [this](const std::optional<TBathInfo>& selected) {
        if (selected)
            BathSelected(*selected);
        else
            BathGone();
    });
    // Each told in the language active when it is printed.
    connect(Link_, &TBathLink::errorRaised, this, [this](const TLinkError& error) { emit message(error.Text()); });
    connect(Link_, &TBathLink::exceptionRaised, this, &TRecorder::message);
    connect(Link_, &TBathLink::bathOff, this,
            [this] { emit message(TLinkError::Of(TLinkErrorKind::BathOff).Text()); });
    connect(Link_, &TBathLink::takesCommandsChanged, this, [this](bool takes) {
        if (!takes)
            emit message(TLinkError::Of(TLinkErrorKind::NotTakingCommands).Text());
    });

    // No one acknowledges here: an alarm leaves the list when it clears.
    Alarms_ = new TAlarmEngine(this);
    Alarms_->SetLatching(false);
    Alarms_->SetSettings(Config_.Alarms);
    Alarms_->FollowLink(*Link_);
    connect(Alarms_, &TAlarmEngine::alarmChanged, this, &TRecorder::AlarmChanged, Qt::DirectConnection);
    connect(Alarms_, &TAlarmEngine::alarmsChanged, this, [this] {
        Status_.Alarms.clear();
        for (const TAlarm& alarm : Alarms_->Alarms())
            Status_.Alarms << AlarmKindTitle(alarm.kind);
        emit statusChanged(Status_);
    }, Qt::DirectConnection);
    AlarmCmd_ = new TAlarmCommand(this);
    AlarmCmd_->SetCommand(Config_.Alarms.Command);
    connect(AlarmCmd_, &TAlarmCommand::failed, this, &TRecorder::message);

    SyncTimer_ = new QTimer(this);
    SyncTimer_->setInterval(int(std::clamp<qint64>(Config_.SyncEveryMs, 1, std::numeric_limits<int>::max())));
    connect(SyncTimer_, &QTimer::timeout, this, [this] { Sync(); });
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
    AnswerTimer_ = new QTimer(this);
    AnswerTimer_->setInterval(1000);
    connect(AnswerTimer_, &QTimer::timeout, this, &TRecorder::CheckAnswers);
}

TRecorder::~TRecorder()
{
    // The page follows the link and the alarms: it goes before them.
    delete WebServer_;
    delete Web_;
    // The alarms write into the output and follow the link.
    delete Alarms_;
    Alarms_ = nullptr;
    // The link first: it hands readings to the output until it is gone.
    delete Mqtt_;
    delete Link_;
}

std::optional<int> TRecorder::Start()
{
    // Before the record is touched: a server that cannot start leaves it as it was.
    if (const std::optional<int> refused = StartWebServer())
        return refused;
    try {
        // A record there is continued, never rewritten; anything else is left alone.
        Output_->Open(Config_.Output);
    } catch (const EAppError& error) {
        emit message(error.message());
        return RecorderExit::CannotWriteOutput;
    }
    Status_.Rows = 0;
    Status_.Bath = ShownText(Config_.Bath.value_or(QString()));
    Status_.Output = ShownText(QFileInfo(Output_->Path()).fileName());
    if (Config_.AlarmCommandRefusal)
        emit message(*Config_.AlarmCommandRefusal);

    if (Config_.Mqtt.Enabled()) {
        Mqtt_ = new TMqttPublisher(Config_.Mqtt);
        // Told once per outage by the publisher, and its end.
        connect(Mqtt_, &TMqttPublisher::unreachable, this, &TRecorder::message);
        connect(Mqtt_, &TMqttPublisher::reachableAgain, this, &TRecorder::message);
        connect(Mqtt_, &TMqttPublisher::notDelivered, this, [this](qint64, const QString& text) { emit message(text); });
        connect(Mqtt_, &TMqttPublisher::eventsDropped, this, [this](qint64, const QString& text) { emit message(text); });
        connect(Mqtt_, &TMqttPublisher::messagesDropped, this, [this](qint64 count) {
            emit message(tr("Readings not published while the MQTT broker was away: %1").arg(count));
        });
        Mqtt_->Follow(*Link_);
        Status_.BrokerState = TRecorderStatus::Broker::Connecting;
        connect(Mqtt_, &TMqttPublisher::reachableChanged, this, [this](bool reachable) {
            Status_.BrokerState = reachable ? TRecorderStatus::Broker::Connected : TRecorderStatus::Broker::Unreachable;
            emit statusChanged(Status_);
        });
        connect(Mqtt_, &TMqttPublisher::reachableChanged, Alarms_, &TAlarmEngine::BrokerReachable);
        connect(Alarms_, &TAlarmEngine::alarmChanged, Mqtt_, &TMqttPublisher::PublishEvent, Qt::DirectConnection);
        connect(Alarms_, &TAlarmEngine::alarmsChanged, Mqtt_, [this] { Mqtt_->PublishAlarms(Alarms_->Alarms()); },
                Qt::DirectConnection);
        Mqtt_->PublishAlarms(Alarms_->Alarms());
    }
    // The recorder records from its start to its end: a bath that goes away
    // or stops answering meanwhile is an alarm.
    Alarms_->SetRecording(true);
    Alarms_->WatchRecordDisk(Config_.Output);
    SyncTimer_->start();
    if (Config_.DurationMs) {
        DurationEnd_ = QDeadlineTimer(*Config_.DurationMs);
        DurationTimer_->start(int(std::min<qint64>(*Config_.DurationMs, std::numeric_limits<int>::max())));
    }
    SetpointTimer_->start();
    LookAgainTimer_->start();
    AnswerTimer_->start();
    if (Web_)
        Web_->SetRecordFile(Output_->Path());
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
        const std::vector<TBathInfo> baths = Link_->Baths();
        for (size_t index = 0; index < baths.size(); ++index) {
            if (baths[index].Serial == wanted) {
                // Attached, and another program's: its refusal tells whose.
                Link_->SelectBath(int(index));
                if (!Link_->Selected())
                    Finish(RecorderExit::NoBath);
                return;
            }
        }
        WaitingTold_ = true;
        emit message(tr("Waiting for bath %1 to be attached").arg(ShownText(wanted)));
        emit statusChanged(Status_);
        TellReady();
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
    for (const TBathInfo& bath : Link_->Baths()) {
        // One that another program holds is left to it, silently here; the
        // first scan tells of a wanted bath that is held.
        if (!wanted || bath.Serial == *wanted) {
            const std::optional<qint64> holder = bath.Holder;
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

void TRecorder::BathSelected(const TBathInfo& bath)
{
    Status_.Bath = bath.ShownName();
    Status_.Waiting = false;
    Status_.SilentSince.reset();
    LastAnswerMs_ = MonotonicMs();
    if (!EverSelected_) {
        EverSelected_ = true;
        Wanted_ = bath.Serial;
        const QString journal = BathJournalPath(Config_.JournalFileName, bath.Name);
        if (!journal.isEmpty())
            SaveLeftJournal(journal, Status_.Bath);
        if (Finished_)
            return;
        if (WaitingTold_)
            emit message(tr("Bath %1 is attached: recording").arg(Status_.Bath));
    } else {
        emit message(tr("Bath %1 is back: recording goes on").arg(Status_.Bath));
    }
    // A start marker begins every stretch, the first and each after a return,
    // with the bath it is recorded from; it is written at once, so the file
    // tells when recording began.
    Output_->StartRecording(
        Now(), BathEventText(Output_->EventLanguage(),
                             TRecordedBath{bath.Serial, bath.Product, bath.Adapter}));
    RowOpen_ = false;
    AddAlarmLines();
    WriteRows();
    emit statusChanged(Status_);
    TellReady();
}

void TRecorder::BathGone()
{
    if (Finished_)
        return;
    Status_.Waiting = true;
    Status_.SilentSince.reset();
    Status_.Internal.reset();
    Status_.External.reset();
    Status_.Power.reset();
    Status_.Readiness.reset();
    Output_->StopRecording();
    RowOpen_ = false;
    AddAlarmLines();
    emit message(tr("Bath %1 was unplugged: waiting for it to come back").arg(Status_.Bath));
    // What was recorded is on the disk while the bath is away.
    Sync();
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
    const QDateTime now = QDateTime::currentDateTime();
    QString name;
    try {
        // Made new (O_EXCL | O_NOFOLLOW): never over a file or through a link
        // that someone put where the name points.
        for (int attempt = 1;; ++attempt) {
            name = RecoveredFileName(Config_.Output, now, attempt);
            try {
                TFileWriter out(name, TFileWriter::Mode::CreateNew);
                for (qsizetype i = 0; i < replay->lineCount(); ++i) {
                    out.write(replay->line(i));
                    out.write("\r\n");
                }
                out.commit();
                break;
            } catch (const EFileError& failure) {
                if (failure.systemError() != EEXIST || attempt >= 100)
                    throw;
            }
        }
    } catch (const EAppError& failure) {
        // The journal stays for a later start.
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
    // A cycle whose power reading failed ends its row here.
    const bool ended = Output_->EndRow();
    RowOpen_ = false;
    if (!AlarmLines_.isEmpty())
        AddAlarmLines();
    else if (ended)
        WriteRows();
    LastAnswerMs_ = MonotonicMs();
    if (Status_.SilentSince) {
        Status_.SilentSince.reset();
        emit message(tr("Bath %1 answers again").arg(Status_.Bath));
    }
    Status_.Time = QDateTime::currentDateTime();
    Status_.Internal = readings.values[size_t(SeriesIndex(TSeries::Internal))];
    Status_.External = readings.values[size_t(SeriesIndex(TSeries::External))];
    Status_.Power = readings.values[size_t(SeriesIndex(TSeries::Power))];
    Status_.Readiness = readings.readiness;
    UpdateCounts();
    emit statusChanged(Status_);
}

void TRecorder::CheckAnswers()
{
    if (Finished_ || Status_.Waiting || Status_.SilentSince || !Link_->Selected())
        return;
    const qint64 silentMs = MonotonicMs() - LastAnswerMs_;
    if (silentMs <= qint64(kSilentPeriods) * Link_->PollTime())
        return;
    // It is only told: the bath may come back, and the service is alive.
    Status_.SilentSince = QDateTime::currentDateTime().addMSecs(-silentMs);
    emit message(tr("Bath %1 does not answer").arg(Status_.Bath));
    emit statusChanged(Status_);
}

void TRecorder::TellReady()
{
    if (ReadyTold_)
        return;
    ReadyTold_ = true;
    emit ready();
}

void TRecorder::UpdateCounts()
{
    Status_.Rows = Output_->RowsMade();
    Status_.RowsWaiting = Output_->RowsWaiting();
    Status_.RowsLost = Output_->RowsDropped() + Output_->RowsNotSynced();
    if (Web_) {
        Web_->SetRecordCounts(Output_->RowsWritten(), Output_->BytesWritten());
        Web_->SetMqttQueue(Mqtt_ ? std::optional<qint64>(Mqtt_->Pending()) : std::nullopt);
    }
}

std::optional<int> TRecorder::StartWebServer()
{
    if (!Config_.Http.Enabled())
        return std::nullopt;
    Web_ = new TWebState(this);
    Web_->SetLanguage(ActiveTextLanguage());
    // The page's plot shows the last day at once, the record's part of it
    // read from the file's tail.
    if (QFileInfo(Config_.Output).isFile())
        Web_->FillFromRecord(Config_.Output);
    Web_->Follow(*Link_);
    Web_->FollowAlarms(*Alarms_);
    WebServer_ = new TWebServer(*Web_, Config_.Http, {}, this);
    if (const std::optional<QString> error = WebServer_->Start()) {
        emit message(*error);
        return RecorderExit::WebServerFailed;
    }
    Status_.HttpPort = WebServer_->Port();
    emit message(tr("The page of the bath is served on http://%1/").arg(WebServer_->Endpoint()));
    return std::nullopt;
}

void TRecorder::FollowOutput()
{
    if (Output_->IsOpen() && Output_->StillAtPath())
        return;
    const bool wasOpen = Output_->IsOpen();
    const QString held = wasOpen ? Output_->Path() : Config_.Output;
    // Never into a file nobody will find: what was written there is synced
    // and stays where it went.
    Output_->Close();
    QString reason;
    const QDateTime now = QDateTime::currentDateTime();
    // The output's own name when it is free (moved away, deleted), else a
    // new name beside it; never over anything that is there.
    for (int attempt = 0; attempt <= 9 && !Output_->IsOpen(); ++attempt) {
        const QString name = attempt == 0 ? Config_.Output : ContinuedFileName(Config_.Output, now, attempt);
        try {
            Output_->OpenNew(name);
        } catch (const EFileError& error) {
            reason = error.message();
            NoFileError_ = error.systemError() ? error.systemError() : EIO;
            if (error.systemError() != EEXIST)
                break;
        }
    }
    if (Output_->IsOpen()) {
        NoNewFileTold_ = false;
        Status_.Output = ShownText(QFileInfo(Output_->Path()).fileName());
        if (Web_)
            Web_->SetRecordFile(Output_->Path());
        if (wasOpen)
            emit message(tr("The record file %1 was replaced or moved: recording goes on in %2")
                             .arg(QDir::toNativeSeparators(held), QDir::toNativeSeparators(Output_->Path())));
        else
            emit message(tr("Recording goes on in %1").arg(QDir::toNativeSeparators(Output_->Path())));
    } else if (!NoNewFileTold_) {
        NoNewFileTold_ = true;
        emit message(tr("The record file %1 was replaced or moved, and no new one can be made beside it: %2")
                         .arg(QDir::toNativeSeparators(held), reason));
    }
}

void TRecorder::WriteRows()
{
    // An alarm that a write raises or clears is told from within: its line
    // goes with the next write, not in a second attempt inside this one.
    if (!Started_ || WritingRows_)
        return;
    WritingRows_ = true;
    const auto written = qScopeGuard([this] { WritingRows_ = false; });
    FollowOutput();
    const int error = Output_->IsOpen() ? Output_->Write() : (Output_->RowsWaiting() > 0 ? NoFileError_ : 0);
    if (error)
        LastWriteError_ = error;
    UpdateCounts();
    if (error) {
        // Said once, when a row waits; the rows wait, in order, and go at the
        // next cycle that finds room.
        if (!WriteFailureTold_ && Output_->RowsWaiting() > 0) {
            WriteFailureTold_ = true;
            RowsWrittenAtFailure_ = Output_->RowsWritten();
            emit message(tr("%1: %2 rows waiting").arg(qt_error_string(error)).arg(Output_->RowsWaiting()));
            TellRecordWrites();
        }
    } else if (WriteFailureTold_ && Output_->IsOpen() && Output_->RowsWaiting() == 0) {
        WriteFailureTold_ = false;
        emit message(tr("The %1 rows that waited are written").arg(Output_->RowsWritten() - RowsWrittenAtFailure_));
        TellRecordWrites();
    }
    if (Output_->RowsDropped() > 0 && !DropTold_) {
        DropTold_ = true;
        emit message(tr("No room for more rows waiting: the oldest are dropped"));
    }
}

bool TRecorder::Sync()
{
    WriteRows();
    const bool needed = Output_->NeedsSync();
    const int error = Output_->Sync();
    UpdateCounts();
    if (error) {
        if (!SyncFailureTold_) {
            SyncFailureTold_ = true;
            emit message(tr("The record file %1 cannot be forced to disk: %2. The rows written since it last was "
                            "may be lost")
                             .arg(QDir::toNativeSeparators(Output_->Path()), qt_error_string(error)));
            SyncFailure_ = qt_error_string(error);
            TellRecordWrites();
        }
        emit statusChanged(Status_);
        return false;
    }
    if (SyncFailureTold_) {
        SyncFailureTold_ = false;
        SyncFailure_.reset();
        TellRecordWrites();
    }
    if (needed) {
        Status_.LastSave = QDateTime::currentDateTime();
        emit statusChanged(Status_);
    }
    return Output_->IsOpen() && Output_->RowsWaiting() == 0;
}

void TRecorder::Finish(int code)
{
    if (Finished_)
        return;
    Finished_ = true;
    Alarms_->SetRecording(false);
    SyncTimer_->stop();
    DurationTimer_->stop();
    SetpointTimer_->stop();
    LookAgainTimer_->stop();
    AnswerTimer_->stop();
    Output_->StopRecording();
    RowOpen_ = false;
    AddAlarmLines();
    Sync();
    // What still waits cannot be written any more.
    const qint64 lost = Output_->RowsDropped() + Output_->RowsWaiting() + Output_->RowsNotSynced();
    Status_.RowsLost = lost;
    if (lost > 0) {
        emit message(tr("%1 rows are lost: they could not be written to %2")
                         .arg(lost)
                         .arg(QDir::toNativeSeparators(Output_->IsOpen() ? Output_->Path() : Config_.Output)));
        if (code == RecorderExit::Ok)
            code = RecorderExit::RowsLost;
    }
    // A file made at the start for a recording that never came is removed.
    Output_->Close();
    if (Mqtt_)
        Mqtt_->Stop();
    // Nothing more is served of a record that has ended.
    delete WebServer_;
    WebServer_ = nullptr;
    Status_.HttpPort.reset();
    emit statusChanged(Status_);
    emit finished(code);
}

void TRecorder::TellRecordWrites()
{
    if (WriteFailureTold_)
        Alarms_->RecordWriteFailed(qt_error_string(LastWriteError_));
    else if (SyncFailure_)
        Alarms_->RecordWriteFailed(*SyncFailure_);
    else
        Alarms_->RecordWriteResumed();
}

void TRecorder::AlarmChanged(const TAlarmEvent& event)
{
    // Cleared alarms are said too: whoever reads the log sees both ends.
    const QString bath = event.alarm.bath.isEmpty() ? Status_.Bath : event.alarm.bath;
    const QString line = AlarmEventLineText(event, ActiveTextLanguage());
    // Before a bath was found (a small disk at the start) there is none to name.
    emit message(bath.isEmpty() ? line : tr("Bath %1: %2").arg(bath, line));
    // The record's line in the record's language.
    AlarmLines_.push_back({event.at, AlarmEventLineText(event, Output_->EventLanguage())});
    AddAlarmLines();
    AlarmCmd_->Run(event);
}

void TRecorder::AddAlarmLines()
{
    // Most changes come with a reading: a line between a row's readings would
    // cut the row in two, so it follows the row.
    if (RowOpen_ || AlarmLines_.empty())
        return;
    for (const auto& [at, text] : std::as_const(AlarmLines_))
        Output_->AddEventLine(at, text);
    AlarmLines_.clear();
    WriteRows();
}
