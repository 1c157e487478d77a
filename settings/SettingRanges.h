#pragma once
// Ranges of the machine settings whose values later divide a quantity or size
// a buffer. The settings editor refuses a number outside its range when it is
// typed; the machine, which reads a value from a hand-edited file as well,
// falls back to the factory value for one outside the range it can use. The
// entry range always lies inside the range the machine accepts.
#include <optional>

#include "settings/Schema.h"

struct SettingRange {
    int id;
    double minimum;
    double maximum;
};

// A nominal speed divides the turn set-point; the revolution-mark timeout and
// the speed averaging buffer size what the board waits for and keeps; the
// test points size the certification runs.
inline constexpr SettingRange kSettingRanges[] = {
    {setting::nominalSpeed, 1, 100000},
    {setting::testPoints, 1, 10000},
    {setting::speedBuffer, 0, 65536},
    {setting::zTimeout, 1, 3600},
};

// The entry range of a setting, none for a setting without one.
inline std::optional<SettingRange> settingRange(int id) {
    for (const SettingRange& range : kSettingRanges)
        if (range.id == id) return range;
    return std::nullopt;
}
