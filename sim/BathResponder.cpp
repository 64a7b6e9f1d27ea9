/*
 * Turns one command line into one response line for a simulated bath, reading and writing through
 * the shared ThermalModel. answer splits the line into fields and moves the model to the given
 * time. It then checks, in order, that the bath is on, any forced status, the request's shape, the
 * parameter, the operation and, for a write, the value; the first check that fails gives the
 * status. Each response is built by respond from the fixed address and a status, with a value only
 * after a successful read.
 */
#include "sim/BathResponder.h"

#include <QList>

#include <cmath>

namespace {

enum Status { kDone = 0, kBadRequest = 1, kBadValue = 2, kUnknownParameter = 3, kUnknownOperation = 4,
              kOutOfRange = 5, kOff = 6 };

const QByteArray kAddress = QByteArrayLiteral(":00000000");

QByteArray Fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

// One character per cause, the first cause in the last character.
constexpr int kAlarmCauses = 6;
QByteArray AlarmField(int cause)
{
    QByteArray field(kAlarmCauses, '0');
    // Cause 1 marks the last character and cause 6 the first ("000001" and "100000"); any other
    // cause leaves all six zeros.
    if (cause >= 1 && cause <= kAlarmCauses)
        field[kAlarmCauses - cause] = '1';
    return field;
}

} // namespace

QByteArray BathResponder::respond(int status, const QByteArray& value) const
{
    QByteArray line = kAddress + ' ' + QByteArray::number(status);
    if (!value.isEmpty())
        line += ' ' + value;
    return line;
}

std::optional<QByteArray> BathResponder::answer(const QByteArray& line, double now)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    // A blank or whitespace-only line simplifies to empty, and splitting that gives one empty
    // field.
    if (fields.size() == 1 && fields[0].isEmpty())
        return std::nullopt;
    // The model moves on before the fault checks, so its time advances even when the answer is an
    // error.
    model_.advanceTo(now);
    if (off_)
        return respond(kOff);
    if (forcedStatus_ != 0)
        return respond(forcedStatus_);

    // ":" + an eight-character address, a parameter, an operation.
    if (fields.size() < 3 || fields[0].size() != 9 || !fields[0].startsWith(':'))
        return respond(kBadRequest);
    const QByteArray& parameter = fields[1];
    const QByteArray& operation = fields[2];

    struct Readable {
        const char* name;
        QByteArray value;
    };
    // Every readable value is worked out on each call, before the parameter is known.
    const Readable readable[] = {
        {"dat.t.1", Fixed(model_.internal(), 2)},
        {"dat.t.2", Fixed(model_.external(), 2)},
        {"pid.1.pwr", Fixed(model_.power(), 1)},
        {"alm.status", AlarmField(alarmCause_)},
        {"isrdy", model_.ready() ? QByteArrayLiteral("1") : QByteArrayLiteral("0")},
        {"set.val", Fixed(model_.setpoint(), 2)},
    };
    const Readable* known = nullptr;
    for (const Readable& entry : readable)
        if (parameter == entry.name)
            known = &entry;
    if (!known)
        return respond(kUnknownParameter);

    if (operation == "rd")
        return respond(kDone, known->value);
    // Only set.val takes a write; a write to a read-only parameter answers as an unknown
    // operation, not an unknown parameter.
    if (operation != "wr" || parameter != "set.val")
        return respond(kUnknownOperation);
    if (fields.size() < 4)
        return respond(kBadValue);
    bool ok = false;
    const double value = fields[3].toDouble(&ok);
    // A number that parses but is not finite is refused as malformed and never reaches the range
    // check.
    if (!ok || !std::isfinite(value))
        return respond(kBadValue);
    // The bounds themselves pass: -40 and 200 are accepted.
    if (value < kMinSetpoint || value > kMaxSetpoint)
        return respond(kOutOfRange);
    model_.setSetpoint(value);
    return respond(kDone);
}
