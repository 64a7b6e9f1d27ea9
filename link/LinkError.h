#pragma once

#include "link/Request.h"

#include <QMetaType>
#include <QString>

#include <optional>

// What went wrong on the link, as data: a listener decides by the kind (and the
// request) what to do with it, and asks for the text only when it shows it.
enum class TLinkErrorKind {
    StatusError,        // the bath answered a request with a non-zero status
    BathOff,            // the bath answered that it is switched off (status 6)
    Unanswered,         // a request got no answer
    NotTakingCommands,  // a write has hung for a whole time-out
    CannotOpen,         // the bath's node cannot be opened, for a reason other than access
    NoAccess,           // the bath's node may not be opened by this user
    Unplugged,          // the selected bath went away
    MalformedAnswer,    // an answer that is not a status line, or a success without its value
    Exception,          // a handler of the link raised
    InUse,              // another program holds the bath
    InvalidPattern,     // the product pattern does not compile
    SetpointNotANumber, // the edited setpoint is no number
    DeviceDataError,    // reading the bath's reports failed
};

struct TLinkError {
    TLinkErrorKind Kind = TLinkErrorKind::MalformedAnswer;
    // The request the error answers; none for errors outside a request.
    std::optional<RequestKind> Request;
    // The status the bath answered with (StatusError).
    int Status = 0;
    // The bath: its serial (InUse, Unplugged) or its node (NoAccess,
    // CannotOpen), already escaped with ShownText.
    QString Device;
    // The bath is behind the maker's adapter: its caption says so.
    bool Adapter = false;
    // Why: the system's reason for an open that failed, the pattern's compile
    // error, an exception's message.
    QString Reason;
    // The process that holds the bath (InUse); 0 when the system does not name it.
    qint64 Holder = 0;
    // The product pattern and where it came from (InvalidPattern).
    QString Pattern;
    QString Source;

    // The text for the user, in the language active now.
    [[nodiscard]] QString Text() const;

    // The kinds that carry no more than themselves (and perhaps a request).
    static TLinkError Of(TLinkErrorKind kind, std::optional<RequestKind> request = std::nullopt);
    static TLinkError Refused(RequestKind request, int status);
};

// The explanation of a status code the bath answered with (with its leading
// separator); none for a code the table does not name.
QString LinkStatusExplanation(int status);

Q_DECLARE_METATYPE(TLinkError)
