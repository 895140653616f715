#include "platform/lanes/upper_halves.h"

#include <hwy/targets.h>

namespace platform::lanes_detail {

bool HasUpperHalves()
{
#if defined(__x86_64__) || defined(__i386__)
    // Asked once: a run whose dispatch a test has narrowed below AVX2 before then skips the
    // clearing, which changes its speed alone.
    constexpr int64_t kWide = HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL;
    return (hwy::SupportedTargets() & kWide) != 0;
#else
    return false;
#endif
}

}  // namespace platform::lanes_detail
