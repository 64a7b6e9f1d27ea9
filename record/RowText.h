#pragma once

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Series.h"

#include <QByteArray>

#include <array>
#include <optional>

// The text of a data row as the intake writes it, "d;hh:nn:ss; v1; v2; v3",
// made from the row's time and values. A long record keeps most of its rows as
// their points only and writes their text again when it is shown or saved.

// What a row's text depends on besides its values: the record's day 1 and the
// separators of the format it was written with.
struct TRowFormat {
    TDateTime origin = 0;
    char decimalSeparator = '.';
    char timeSeparator = ':';
    bool operator==(const TRowFormat&) const = default;
};

// The row format of a record with that origin written with format; none when
// a separator is not a single byte.
std::optional<TRowFormat> RowFormatOf(TDateTime origin, const TFormatSettings& format);

// Appends the row of a reading of all three series at x: the same bytes as
// FormatRowTime and FormatFixed2 give, joined by "; ".
void AppendRowText(QByteArray& out, const TRowFormat& format, double x, const std::array<double, kSeriesCount>& values);
