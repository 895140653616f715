/*
 * Queries and overrides Highway's process-wide target setting, so a target forced here shows in
 * later queries.
 */
#include "platform/lanes/lanes.h"

#include <hwy/highway.h>
#include <hwy/targets.h>

namespace platform::lanes {

std::vector<std::string> RunnableTargets()
{
    std::vector<std::string> names;
    for (const int64_t target : hwy::SupportedAndGeneratedTargets())
        names.emplace_back(hwy::TargetName(target));
    return names;
}

std::string ChosenTarget()
{
    // The widest supported target is the one every dispatch table picks.
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    // Highway gives better targets lower bits and lists the lowest first, hence front().
    return targets.empty() ? std::string(hwy::TargetName(HWY_STATIC_TARGET)) : hwy::TargetName(targets.front());
}

bool UseOnlyTarget(const std::string& name)
{
    // While a target is forced this list holds it alone, so switching to another goes through
    // UseBestTarget first.
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        if (name == hwy::TargetName(target)) {
            hwy::SetSupportedTargetsForTest(target);
            return true;
        }
    }
    return false;
}

// Zero lifts the override.
void UseBestTarget() { hwy::SetSupportedTargetsForTest(0); }

}  // namespace platform::lanes
