// The paths of the many-at-once sines and cosines that this processor can run.
#pragma once

#include <vector>

#include "platform/fast_trig.h"

namespace quoril_test {

// Every path from `first` to `last`, one at a time first.
inline std::vector<fast_trig::TManyPath> ManyPathsHere(fast_trig::TManyPath first = fast_trig::TManyPath::kSingle,
                                                       fast_trig::TManyPath last = fast_trig::TManyPath::kLanes)
{
    std::vector<fast_trig::TManyPath> paths;
    for (int p = int(first); p <= int(last) && p <= int(fast_trig::WidestManyPath()); ++p)
        paths.push_back(fast_trig::TManyPath(p));
    return paths;
}

}  // namespace quoril_test
