#pragma once

#include "core/Formats.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The write command for the setpoint as edited in edSet: commas become points
// and the text goes out as typed (not re-formatted). None when the text is not a
// finite number (empty, "1.2.3", anything with "inf" in it).
[[nodiscard]] std::optional<QByteArray> SetpointWriteCommand(const QString& edited, const TFormatSettings& valueFormat);

// The setpoint a command writes: the program's own write, or a console line
// ":<address> set.val wr <value>" (its words in any letter case: whether the
// bath takes it is told by its answer). None for any other command, or for a
// value that is no finite number.
[[nodiscard]] std::optional<double> SetpointWrittenBy(const QByteArray& command, const TFormatSettings& valueFormat);
