/*
 * Fills the engine's wavelength colour table. Linear ramps give each wavelength its red, green and
 * blue shares, an intensity factor dims both ends of the range, and a gamma curve shapes the
 * product into a byte. The engine's spectrumCount must be set beforehand, as it decides the
 * table's length.
 */
#include "engine/spectrum.h"

#include <cmath>
#include <new>

#include "engine/engine.h"

namespace {

constexpr int32_t kFirstWavelength = 380;
constexpr float kGamma = 0.8f;

struct TSpectralColour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

TSpectralColour ColourOfWavelength(int32_t w)
{
    TSpectralColour c;
    if (w < 440)
        c.r = float(440 - w) / 60.0f;
    else if (w < 510)
        c.r = 0.0f;
    else if (w < 570)
        c.r = float(w - 510) / 60.0f;
    else
        c.r = 1.0f;

    if (w < 440)
        c.g = 0.0f;
    else if (w < 490)
        c.g = float(w - 440) / 50.0f;
    else if (w < 570)
        c.g = 1.0f;
    else if (w < 635)
        c.g = float(635 - w) / 65.0f;
    else
        c.g = 0.0f;

    if (w < 490)
        c.b = 1.0f;
    else if (w < 510)
        c.b = float(510 - w) / 20.0f;
    else
        c.b = 0.0f;
    return c;
}

float IntensityOfWavelength(int32_t w)
{
    // Rises from 0.3 at 380 nm to full at 420 nm; 400 nm gives 0.65.
    if (w < 420)
        return 0.3f + 0.7f * float(w - 380) / 40.0f;
    if (w > 670)
        return 0.3f + 0.7f * float(740 - w) / 70.0f;
    return 1.0f;
}

uint8_t SpectrumByte(float component, float intensity)
{
    const float lit = component * intensity;
    // Past about 770 nm the intensity falls below zero, and pow of a negative base with a
    // fractional exponent would give NaN.
    if (component <= 0.0f || !(lit > 0.0f))
        return 0;
    const float shaped = float(std::pow(double(lit), double(kGamma)));
    return uint8_t(int32_t(255.0f * shaped));
}

}  // namespace

void BuildSpectrum(TQuoEngine& engine)
{
    constexpr int32_t kMaxEntries = 4096;  // far beyond the visible range
    engine.spectrum.clear();
    engine.spectrum.shrink_to_fit();
    const int32_t count = engine.spectrumCount;
    if (count <= 0 || count > kMaxEntries)
        return;
    try {
        engine.spectrum.resize(size_t(count) * 3);
    } catch (const std::bad_alloc&) {
        engine.spectrum.clear();
        return;
    }
    // Entry 20 is 400 nm: red 40/60 times 0.65 is about 0.433, shaped to 0.512 and stored as 130;
    // green is 0 and blue 180.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = kFirstWavelength + i;
        const TSpectralColour c = ColourOfWavelength(w);
        const float f = IntensityOfWavelength(w);
        uint8_t* entry = engine.spectrum.data() + size_t(i) * 3;
        entry[0] = SpectrumByte(c.r, f);
        entry[1] = SpectrumByte(c.g, f);
        entry[2] = SpectrumByte(c.b, f);
    }
}
