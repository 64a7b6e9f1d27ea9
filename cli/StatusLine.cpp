#include "cli/StatusLine.h"

#include "cli/Recorder.h"
#include "core/Astr.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TRecorderConsole", text);
}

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

QString StatusLineText(const TRecorderStatus& status, const TFormatSettings& format)
{
    if (status.Waiting) {
        QString line = WaitingText(status) + QStringLiteral("  ") + tr("rows %1").arg(status.Rows);
        if (status.LastSave)
            line += QStringLiteral("  ") + SavedText(status);
        if (!status.Alarms.isEmpty())
            line += QStringLiteral("  ") + tr("ALARM %1").arg(status.Alarms.join(QStringLiteral(", ")));
        return line;
    }
    QStringList parts;
    parts << (status.Time.isValid() ? status.Time.toString(QStringLiteral("HH:mm:ss")) : status.Bath);
    parts << tr("T(int) %1 °C").arg(Value(status.Internal, 2, format));
    parts << tr("T(ext) %1 °C").arg(Value(status.External, 2, format));
    parts << tr("power %1 %").arg(Value(status.Power, 1, format));
    parts << tr("setpoint %1 °C").arg(Value(status.Setpoint, 2, format));
    parts << tr("rows %1").arg(status.Rows);
    parts << SavedText(status);
    if (!status.Alarms.isEmpty())
        parts << tr("ALARM %1").arg(status.Alarms.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("  "));
}

TRecorderConsole::TRecorderConsole(std::FILE* out, std::FILE* err, bool terminal)
    : out_(out), err_(err), terminal_(terminal)
{
}

void TRecorderConsole::ShowStatus(const QString& line)
{
    if (!terminal_)
        return;
    // Back to the line's start, the new text, the rest of the old one erased.
    std::fprintf(out_, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(out_);
    statusShown_ = true;
}

void TRecorderConsole::ShowMessage(const QString& text)
{
    if (terminal_ && statusShown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        statusShown_ = false;
    }
    std::fprintf(err_, "quintara-record: %s\n", text.toLocal8Bit().constData());
    std::fflush(err_);
}

void TRecorderConsole::Close()
{
    if (terminal_ && statusShown_) {
        std::fputs("\n", out_);
        std::fflush(out_);
        statusShown_ = false;
    }
}
