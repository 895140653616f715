// Makes a tool object from its type code.
#pragma once

#include <cstdint>
#include <memory>

#include "tools/quo_tool.h"

// A new tool of the code's class, working on `canvas` (the engine's current canvas when none);
// none for a code that names no tool.
std::unique_ptr<TQuoTool> MakeTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
