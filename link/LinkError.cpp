// The texts of the link's errors, made when they are shown, in the language
// active then. The contexts are those the texts had when the link made them
// itself, so their translations still apply.

#include "link/LinkError.h"

#include "core/Astr.h"

#include <QCoreApplication>

QString LinkStatusExplanation(int status)
{
    // Codes 1..6 select entries 0..5 of the explanation table; e.g. status 3 takes entry 2.
    return status >= 1 && status <= 6 ? IdsText(Ids::StatusExplanation1, status - 1) : QString();
}

TLinkError TLinkError::Of(TLinkErrorKind kind, std::optional<RequestKind> request)
{
    TLinkError error;
    error.Kind = kind;
    error.Request = request;
    return error;
}

TLinkError TLinkError::Refused(RequestKind request, int status)
{
    // Status is the only field filled in beyond the kind and the request.
    TLinkError error = Of(TLinkErrorKind::StatusError, request);
    error.Status = status;
    return error;
}

QString TLinkError::Text() const
{
    // Only the Unplugged and InUse texts use the caption with the adapter suffix; the CannotOpen
    // and NoAccess texts show Device bare.
    const QString caption = Adapter ? Device + IdsText(Ids::AdapterSuffix) : Device;
    switch (Kind) {
    case TLinkErrorKind::StatusError:
        // A code the table does not name is still shown, without an explanation.
        return IdsText(Ids::InvalidRequestStatus) + QString::number(Status) + LinkStatusExplanation(Status);
    case TLinkErrorKind::BathOff:
        return IdsText(Ids::BathIsOff);
    case TLinkErrorKind::Unanswered:
        return QCoreApplication::translate("Protocol", "The bath did not answer");
    case TLinkErrorKind::NotTakingCommands:
        return QCoreApplication::translate("Protocol", "The bath does not take commands");
    case TLinkErrorKind::CannotOpen:
        // The multi-argument arg fills %1 and %2 in one pass, so a node path or reason that
        // contains "%1" is not substituted again.
        return QCoreApplication::translate("Selection",
                                           "The bath %1 cannot be opened for reading and writing (%2). "
                                           "Nothing can be sent to it or read from it.")
            .arg(Device, Reason);
    case TLinkErrorKind::NoAccess:
        return QCoreApplication::translate("Selection",
                                           "The bath %1 cannot be opened for reading and writing (%2). "
                                           "Install the udev rule 70-quintara.rules (see \"Using a real bath\" "
                                           "in the README), then run \"sudo udevadm trigger\" or plug the bath "
                                           "in again.")
            .arg(Device, Reason);
    case TLinkErrorKind::Unplugged:
        return QCoreApplication::translate("Selection", "The bath %1 was unplugged").arg(caption);
    case TLinkErrorKind::MalformedAnswer:
        return IdsText(Ids::UnexpectedResponse);
    case TLinkErrorKind::Exception:
        return Reason;
    case TLinkErrorKind::InUse:
        // A holder of 0, which the system does not name, falls through to the text without a
        // process number.
        if (Holder > 0)
            return QCoreApplication::translate("Selection", "The bath %1 is in use by another Quintara (process %2)")
                .arg(caption)
                .arg(Holder);
        return QCoreApplication::translate("Selection", "The bath %1 is in use by another program").arg(caption);
    case TLinkErrorKind::InvalidPattern:
        // Pattern, Source and Reason are filled in one pass, so a "%2" inside the user's pattern
        // stays as typed.
        return QCoreApplication::translate("Selection",
                                           "The product pattern \"%1\" (usb/pname in %2) is not a valid "
                                           "regular expression: %3. No bath can be recognised until it is corrected.")
            .arg(Pattern, Source, Reason);
    case TLinkErrorKind::SetpointNotANumber:
        return IdsText(Ids::SetpointNotANumber);
    case TLinkErrorKind::DeviceDataError:
        // Shown in English in both languages, like the framework's own texts.
        return QStringLiteral("Device data error");
    }
    // Reached only when Kind holds a value that none of the enumerators has.
    return QString();
}
