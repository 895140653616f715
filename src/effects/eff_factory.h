// Makes an effect object from its type code.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/quo_eff.h"

// A new effect of the code's class, working on `canvas` (the engine's current canvas when none);
// none for a code that names no effect, or a class that is not part of the program yet.
std::unique_ptr<TQuoEff> MakeEffect(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
