// Flow's wave angles along a line of samples, a vector of samples at a time on whatever lanes the
// processor has, with the bits of the one-sample form.
#pragma once

#include <cstdint>

namespace flow_lanes {

// What a wave's angle takes of the wave and of the line's row.
struct TWaveLine {
    float slope, intercept, norm;  // the band coordinate g = (slope x + y + intercept) norm
    float halfBand;
    float width, widthSq;  // the bend j = width - sqrt(widthSq - g^2), negated going back
    bool back;
    float sineSide, cosineSide, sine, cosine;
    float posX, posY;
    float waveNumber, invWavelength;
    bool chirped;          // the wave number grows with the distance
    float firstX, lastX;  // samples outside lie beyond the band
};

// Where the samples kept go: column, angle, wave number and falloff of each, in column order.
struct TWaveSamples {
    int32_t* at;
    float* angle;
    float* f;
    float* falloff;
};

// The wave's angle of the samples at columns px[i..end) of the row py while a whole vector is
// left, keeping those inside the span and the band at out[n], n counting them; the column reached.
int32_t WaveAnglesOfLine(const TWaveLine& w, const float* px, float py, int32_t i, int32_t end,
                         const TWaveSamples& out, int32_t& n);

}  // namespace flow_lanes
