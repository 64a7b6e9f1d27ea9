// Reading and changing the bath's setpoint.

#include "link/Setpoint.h"

#include "link/BathLink.h"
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
