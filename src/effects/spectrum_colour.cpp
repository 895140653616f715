/*
 * Hands out a view of the engine's colour table, built on first use.
 */
#include "effects/spectrum_colour.h"

#include "engine/engine.h"
#include "engine/spectrum.h"

namespace spectrum_colour {

TSpectrum EnsureSpectrum(TQuoEngine* engine)
{
    TSpectrum table;
    if (!engine)
        return table;
    if (engine->spectrum.empty())
        BuildSpectrum(*engine);
    // Whole triples only: 10 bytes with a spectrumCount of 5 give 3 entries.
    table.count = int32_t(std::min<size_t>(engine->spectrum.size() / 3, size_t(std::max(engine->spectrumCount, 0))));
    table.rgb = table.count > 0 ? engine->spectrum.data() : nullptr;
    return table;
}

}  // namespace spectrum_colour
