#pragma once

// The three readings a poll cycle takes, in the one numbering that the link,
// the record, its file and the chart share (0-based, in the order of a row).
enum class TSeries : int { Internal = 0, External = 1, Power = 2 };

inline constexpr int kSeriesCount = 3;

constexpr int SeriesIndex(TSeries series) { return int(series); }
