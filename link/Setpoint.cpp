// Reading and changing the bath's setpoint.

#include "link/Setpoint.h"

#include "link/BathLink.h"
#include "link/Framing.h"
#include "link/Request.h"

#include <cmath>

std::optional<QByteArray> SetpointWriteCommand(const QString& edited, const TFormatSettings& valueFormat)
{
    QString text = edited;
    text.replace(u',', u'.');
    if (!std::isfinite(ParseNumber(text, valueFormat)))
        return std::nullopt;
    // Blanks and control characters around the number stay out of the command,
    // where a pasted line break would end it early.
    return Cmd::WriteSetpointPrefix + TrimBlanksAndControls(text).toLocal8Bit() + '\r';
}

std::optional<double> SetpointWrittenBy(const QByteArray& command, const TFormatSettings& valueFormat)
{
    // Split as the bath splits a line: blanks and control characters between words.
    const QStringList words = Framing::SplitResponse(QString::fromLocal8Bit(command));
    if (words.size() < 4 || !words.at(0).startsWith(u':') ||
        words.at(1).compare(QLatin1String("set.val"), Qt::CaseInsensitive) != 0 ||
        words.at(2).compare(QLatin1String("wr"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const double value = ParseNumber(words.at(3), valueFormat);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

void TBathLink::WriteSetpoint(const QString& edited)
{
    if (const std::optional<QByteArray> command = SetpointWriteCommand(edited, ValueFormat))
        AddRequest(kWriteSetpoint, *command);
    else
        emit errorRaised(TLinkError::Of(TLinkErrorKind::SetpointNotANumber, kWriteSetpoint));
    // Read back in every case: the field then shows what the bath holds.
    AddRequest(kReadSetpoint, Cmd::ReadSetpoint);
}

void TBathLink::ReadSetpoint()
{
    AddRequest(kReadSetpoint, Cmd::ReadSetpoint);
}
