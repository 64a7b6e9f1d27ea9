/*
 * Runs the configured program once for each raise or clear, one run at a time. Run freezes the
 * program, its arguments and its environment into a Job and queues it. StartNext moves the front
 * job into a new QProcess and arms the time-out. Finishing, or failing to start, leads to
 * Finished, which reports any failure and queues the next StartNext.
 */
#include "alarm/AlarmCommand.h"

#include "core/Clock.h"

#include <QDateTime>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// What is kept of the program's standard error while it runs.
constexpr qsizetype kErrorOutputKept = 4096;

// The event's wall clock as local ISO 8601 with its offset from UTC.
QString IsoLocalTime(TDateTime at)
{
    // The wall clock's date and time are read as local time, then pinned to the offset in force at
    // that moment, so the ISO text ends in an offset such as +01:00.
    const QDateTime wall = DateTimeToQt(at);
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

TAlarmCommand::TAlarmCommand(QObject* parent) : QObject(parent), timeout_(new QTimer(this))
{
    timeout_->setSingleShot(true);
    // timedOut_ is set before the kill so that the finished handler reports a time-out and not a
    // crash.
    connect(timeout_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        KillRun();
    });
}

TAlarmCommand::~TAlarmCommand()
{
    if (!process_)
        return;
    // Disconnected first, so the kill cannot reach Finished, which would queue StartNext on an
    // object being destroyed.
    process_->disconnect(this);
    KillRun();
    process_->waitForFinished(1000);
    delete process_;
}

void TAlarmCommand::SetCommand(const QString& command)
{
    command_ = command.trimmed();
}

void TAlarmCommand::Run(const TAlarmEvent& event)
{
    if (event.change == TAlarmChange::Acknowledged)
        return;
    // A blank command splits into no arguments, so nothing is queued.
    QStringList arguments = QProcess::splitCommand(command_);
    if (arguments.isEmpty())
        return;
    Job job;
    job.program = arguments.takeFirst();
    job.arguments = arguments;
    job.environment = QProcessEnvironment::systemEnvironment();
    const TAlarm& alarm = event.alarm;
    job.environment.insert(QStringLiteral("QUINTARA_BATH"), alarm.bath);
    job.environment.insert(QStringLiteral("QUINTARA_ALARM"), AlarmKindName(alarm.kind));
    job.environment.insert(QStringLiteral("QUINTARA_STATE"), AlarmChangeName(event.change));
    job.environment.insert(QStringLiteral("QUINTARA_SEVERITY"), AlarmSeverityName(alarm.severity));
    job.environment.insert(QStringLiteral("QUINTARA_TEXT"), alarm.text);
    job.environment.insert(QStringLiteral("QUINTARA_TIME"), IsoLocalTime(event.at));
    // At the limit the oldest job is dropped to make room, and the drop is reported through Fail.
    if (qsizetype(waiting_.size()) >= kMaxWaiting) {
        Fail(tr("The alarm command %1 does not keep up: an alarm event was not passed to it")
                 .arg(waiting_.front().program));
        waiting_.pop_front();
    }
    waiting_.push_back(std::move(job));
    if (!process_)
        StartNext();
}

void TAlarmCommand::StartNext()
{
    // Only one process runs at a time; both Run and the call that Finished queues land here.
    if (process_ || waiting_.empty())
        return;
    const Job job = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = job.program;
    timedOut_ = false;
    errorOutput_.clear();
    process_ = new QProcess(this);
    process_->setProgram(job.program);
    process_->setArguments(job.arguments);
    process_->setProcessEnvironment(job.environment);
    process_->setStandardInputFile(QProcess::nullDevice());
    // What it prints goes where ours goes (the terminal, the journal); its errors
    // are read for the failure's text.
    process_->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // A group of its own: the time-out kills whatever the program started too.
    process_->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process_, &QProcess::readyReadStandardError, this, &TAlarmCommand::ReadErrorOutput);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // The other errors end in finished().
        if (error == QProcess::FailedToStart)
            Finished(tr("The alarm command %1 could not be started: %2").arg(running_, process_->errorString()));
    });
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        ReadErrorOutput();
        const QString said = ErrorOutputLine();
        const QString told = said.isEmpty() ? QString() : tr(" (it said: %1)").arg(said);
        // The time-out is checked first because a killed process otherwise looks like a crash or a
        // nonzero exit.
        if (timedOut_)
            Finished(tr("The alarm command %1 was stopped after %2 s without ending")
                         .arg(running_)
                         .arg(timeoutMs_ / 1000.0, 0, 'g', 3));
        else if (status == QProcess::CrashExit)
            Finished(tr("The alarm command %1 crashed%2").arg(running_, told));
        else if (exitCode != 0)
            Finished(tr("The alarm command %1 ended with exit code %2%3").arg(running_).arg(exitCode).arg(told));
        else
            Finished(QString());
    });
    timeout_->start(timeoutMs_);
    process_->start();
}

void TAlarmCommand::Finished(const QString& failure)
{
    timeout_->stop();
    // Disconnecting means later signals from the dying process cannot run Finished a second time.
    process_->disconnect(this);
    process_->deleteLater();
    process_ = nullptr;
    if (failure.isEmpty())
        saidFailure_ = false;
    else
        Fail(failure);
    // Not from inside the finished process's signal, nor from Run() when a program cannot start.
    QMetaObject::invokeMethod(this, &TAlarmCommand::StartNext, Qt::QueuedConnection);
}

void TAlarmCommand::ReadErrorOutput()
{
    if (!process_)
        return;
    errorOutput_ += process_->readAllStandardError();
    // Only the last kErrorOutputKept bytes stay: after 5000 bytes are read, the final 4096 remain.
    if (errorOutput_.size() > kErrorOutputKept)
        errorOutput_.remove(0, errorOutput_.size() - kErrorOutputKept);
}

QString TAlarmCommand::ErrorOutputLine() const
{
    // Scans backwards, so the result is the last non-blank line, trimmed; if there is none, the
    // result is empty.
    const QList<QByteArray> lines = errorOutput_.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (const QByteArray text = line->trimmed(); !text.isEmpty())
            return QString::fromUtf8(text);
    return QString();
}

void TAlarmCommand::KillRun()
{
    if (!process_)
        return;
    // A negative pid signals the whole group the child made with setpgid; before the start there
    // is no pid, and only kill() applies.
    if (const qint64 pid = process_->processId(); pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process_->kill();
}

void TAlarmCommand::Fail(const QString& text)
{
    // Once a failure is said, later ones stay silent until Finished sees a success and resets
    // saidFailure_.
    if (saidFailure_)
        return;
    saidFailure_ = true;
    emit failed(text);
}
