// How an effect run gets its parameters: preset numbers, stored runs fitted to the current
// picture, and the spectrum table of the colour effects. The members of TQuoEff that choose
// presets, load Sequons, pick positions and set run colours live in eff_presets.cpp.
#pragma once

#include <cstdint>

class TQuoEngine;

namespace eff_presets {

inline constexpr int32_t kStoredBase = 1000;  // stored Sequons are numbered 1001, 1002, ...
inline constexpr int kPositionCandidates = 22;
inline constexpr int32_t kNoDistance = 999999;
inline constexpr int32_t kMinPickRange = 2;

// The preset number of a random draw r (1-based) over the built-in presets and then the stored
// Sequons.
int32_t PresetFromDraw(int32_t r, int32_t presetCount);

// The effects-area value a replayed Sequon runs with: the current value whole when keepCurrent,
// otherwise the stored units digit with the current tens digit.
uint8_t MergeEffectsArea(uint8_t stored, uint8_t current, bool keepCurrent);

// How a stored run recorded on a recW x recH picture fits an effect area of areaW x areaH.
struct TSequonScale {
    bool rescale = false;
    float x = 1.0f;
    float y = 1.0f;
    float size = 1.0f;
};
TSequonScale SequonScaleFor(bool rescaleAsked, uint16_t recW, uint16_t recH, int32_t areaW,
                            int32_t areaH);

// Rounds half away from zero and truncates, as replayed amplitudes are.
int32_t RoundHalfAway(float value);

}  // namespace eff_presets
