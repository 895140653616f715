#include "saver/script_calls.h"

#include "engine/engine.h"
#include "saver/quo_scr.h"

// STAND-IN until the script player exists: the engine's script-playing flag is never set by
// this build, so a tick that finds it set only clears it.
void PlayScriptStep(TQuoScr& window)
{
    ToggleScript(window);
}

// STAND-IN until the script player exists.
void ToggleScript(TQuoScr& window)
{
    TQuoEngine& engine = window.Engine();
    if (!engine.scriptPlaying)
        return;
    engine.scriptPlaying = 0;
    engine.frameInterval = engine.defaultFrameInterval;
}

// STAND-IN until the script player exists.
bool LoadScriptFile(TQuoScr&, const std::string&)
{
    return false;
}

// STAND-IN until the script player exists.
void ApplyWanderState(TQuoScr&) {}
