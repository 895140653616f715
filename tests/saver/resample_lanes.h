// The widths of lanes the map's resample can blend side by side on this processor, for tests that
// run every one.
#pragma once

#include <cstdint>
#include <vector>

#include "saver/complex_map.h"

inline std::vector<int32_t> ResampleLaneWidths()
{
    std::vector<int32_t> widths{4};
    for (const int32_t wider : {8, 16})
        if (complex_map::WidestResampleLanes() >= wider)
            widths.push_back(wider);
    return widths;
}
