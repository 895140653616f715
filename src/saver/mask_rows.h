// Composing rows of a masked frame: each pixel of the overlap shows the frame, the background or
// a blend of both, as the mask's level there says.
#pragma once

#include <array>
#include <cstdint>

namespace saver {

// What the rows of one composition read besides their pixels.
struct TMaskRows {
    std::array<uint8_t, 3> colour;      // the background where there is no background picture
    std::array<uint8_t, 256> stretch;   // the contrast transform of the levels
    std::array<float, 256> weight;      // a level's weight of the frame in a blend: v / 255
    std::array<float, 256> backWeight;  // and of the background: 1 - v / 255
    int32_t threshold;                  // without the blend, levels from here on show the frame
    int32_t width;                      // the composed overlap
};

// The overlap's pixels of one row into `px` from the frame's row `from` (which may be `px`
// itself) and the background's row `bg` (none: the mask colour), at the mask levels `level`:
// blended by the level, or (without `blend`) the frame or the background whole by the threshold.
void ComposeMaskRow(const TMaskRows& rows, bool blend, const uint8_t* level, const uint8_t* from, const uint8_t* bg,
                    uint8_t* px);

// Channels [first, end) mixed at one level, trunc(frame x a + background x w) each, one at a time:
// the reference of the lanes, and what they leave at a run's end. `back` steps along with
// `from`, or (without `backSteps`) is the three bytes of one colour.
void MixChannelsOneByOne(const uint8_t* from, const uint8_t* back, bool backSteps, float a, float w, uint8_t* px,
                         int32_t first, int32_t end);

}  // namespace saver
