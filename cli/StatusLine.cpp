/*
 * Builds the recorder's one-line terminal status from a TRecorderStatus and keeps it drawn in
 * place. StatusLineText joins the parts in order of importance and drops the empty ones, and
 * FitToColumns cuts the result to the width given by TerminalColumns or by an injected function.
 * TRecorderConsole keeps the last line and whether it is on screen (statusShown_). ShowMessage
 * erases the line, prints the message to err and draws the line again. Draw rewrites the line with
 * a carriage return and erase-to-end, and Close either ends the line with a newline or erases a
 * waiting line. Nothing is drawn unless the console was built for a terminal.
 */
#include "cli/StatusLine.h"

#include "cli/Recorder.h"
#include "core/Astr.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Every text here is looked up under the context "TRecorderConsole", so the translation file must
// hold it there.
QString tr(const char* text)
{
    return QCoreApplication::translate("TRecorderConsole", text);
}

// An absent or non-finite reading (NaN, infinity) shows as a dash. Otherwise the value gets fixed
// decimals and the format's separator: 25.006 with 2 decimals and ',' gives "25,01".
QString Value(const std::optional<double>& value, int decimals, const TFormatSettings& format)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("—");
    QString text = QString::number(*value, 'f', decimals);
    return text.replace(u'.', format.DecimalSeparator);
}

} // namespace

QString WaitingText(const TRecorderStatus& status)
{
    return status.Bath.isEmpty() ? tr("Looking for a bath") : tr("Waiting for bath %1").arg(status.Bath);
}

QString SavedText(const TRecorderStatus& status)
{
    return status.LastSave ? tr("saved %1").arg(status.LastSave->toString(QStringLiteral("HH:mm:ss")))
                           : tr("not saved yet");
}

// Only 1 and 0 are named; any other value gives an empty part, which StatusLineText drops.
QString ReadinessText(const TRecorderStatus& status)
{
    if (status.Readiness == 1)
        return tr("ready");
    if (status.Readiness == 0)
        return tr("not ready");
    return QString();
}

// NotSet breaks out of the switch to the empty return, so no broker part appears.
QString BrokerText(const TRecorderStatus& status)
{
    switch (status.BrokerState) {
    case TRecorderStatus::Broker::NotSet:
        break;
    case TRecorderStatus::Broker::Connecting:
        return tr("connecting to the broker");
    case TRecorderStatus::Broker::Connected:
        return tr("broker connected");
    case TRecorderStatus::Broker::Unreachable:
        return tr("broker unreachable");
    }
    return QString();
}

QString StatusLineText(const TRecorderStatus& status, const TFormatSettings& format)
{
    QStringList parts;
    parts << (status.Waiting ? WaitingText(status) : tr("bath %1").arg(status.Bath));
    if (!status.Output.isEmpty())
        parts << tr("file %1").arg(status.Output);
    // Before the readings: a narrow terminal cuts the line's end.
    if (!status.Alarms.isEmpty())
        parts << tr("ALARM %1").arg(status.Alarms.join(QStringLiteral(", ")));
    // While waiting, the time and the bath's readings are left out; the bath name comes from
    // WaitingText instead.
    if (!status.Waiting) {
        if (status.Time.isValid())
            parts << status.Time.toString(QStringLiteral("HH:mm:ss"));
        parts << tr("T(int) %1 °C").arg(Value(status.Internal, 2, format));
        parts << tr("setpoint %1 °C").arg(Value(status.Setpoint, 2, format));
        parts << ReadinessText(status);
    }
    // The row count is shown in every state, waiting too.
    parts << tr("rows %1").arg(status.Rows);
    // While waiting, "not saved yet" would say nothing new.
    if (!status.Waiting || status.LastSave)
        parts << SavedText(status);
    // What the bath itself does not go by: last.
    if (!status.Waiting) {
        parts << tr("T(ext) %1 °C").arg(Value(status.External, 2, format));
        parts << tr("power %1 %").arg(Value(status.Power, 1, format));
    }
    parts << BrokerText(status);
    if (status.HttpPort)
        parts << tr("http :%1").arg(*status.HttpPort);
    // Empty parts (readiness not told, no broker) are dropped here, so the two-space separator
    // never doubles.
    parts.removeAll(QString());
    return parts.join(QStringLiteral("  "));
}

// The loop counts characters, taking a surrogate pair as one. cut remembers where the
// (columns-1)th character ends. For example, "abcdef" with columns 4 gives cut 3, and once 4
// characters are counted with more left the result is "abc…", which is 4 columns. A line of
// exactly 4 characters comes back whole. With columns 1 the result is just "…".
QString FitToColumns(const QString& line, int columns)
{
    if (columns <= 0)
        return line;
    // Where the line is cut when it is longer: one column is left for the "…".
    qsizetype cut = 0;
    int counted = 0;
    for (qsizetype i = 0; i < line.size();) {
        // This is reached only when characters remain after columns of them have been counted.
        if (counted == columns)
            return line.left(cut) + u'\u2026';
        // A lone surrogate counts as one column on its own.
        const bool pair = line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        if (++counted == columns - 1)
            cut = i;
    }
    return line;
}

// The ioctl fails when fd is not a terminal, and a width of 0 also falls through to COLUMNS. A
// COLUMNS value that is not a number, or is not positive, gives 0.
int TerminalColumns(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 0;
}

TRecorderConsole::TRecorderConsole(std::FILE* out, std::FILE* err, bool terminal, std::function<int()> columns)
    : out_(out), err_(err), terminal_(terminal), columns_(std::move(columns))
{
    // The default is asked again on each Draw, so a resized terminal is followed.
    if (!columns_)
        columns_ = [out] { return TerminalColumns(::fileno(out)); };
}

void TRecorderConsole::ShowStatus(const QString& line, bool waiting)
{
    // Off a terminal the line is dropped entirely; status_ keeps its old value.
    if (!terminal_)
        return;
    status_ = line;
    waiting_ = waiting;
    Draw();
}

void TRecorderConsole::ShowMessage(const QString& text)
{
    // Taken before Erase, which clears statusShown_. Messages go to err even when out is no
    // terminal.
    const bool shown = statusShown_;
    Erase();
    std::fprintf(err_, "quintara-record: %s\n", text.toLocal8Bit().constData());
    std::fflush(err_);
    // Under the message: the line is still what holds.
    if (shown)
        Draw();
}

void TRecorderConsole::Close()
{
    if (!terminal_ || !statusShown_)
        return;
    // A waiting line is erased, while any other line is ended with a newline and stays on screen
    // as the last status.
    if (waiting_) {
        Erase();
        return;
    }
    std::fputs("\n", out_);
    std::fflush(out_);
    statusShown_ = false;
}

void TRecorderConsole::Draw()
{
    // One column short of the width: a character in the last column makes
    // some terminals wrap, and the next status would start a line lower.
    const int columns = columns_();
    // std::max keeps one column on a one-column terminal; an unknown width (0) shows the whole
    // line.
    const QString shown = columns > 0 ? FitToColumns(status_, std::max(columns - 1, 1)) : status_;
    // Back to the line's start, the new text, the rest of the old one erased.
    std::fprintf(out_, "\r%s\033[K", shown.toLocal8Bit().constData());
    std::fflush(out_);
    statusShown_ = true;
}

void TRecorderConsole::Erase()
{
    if (!terminal_ || !statusShown_)
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    statusShown_ = false;
}
