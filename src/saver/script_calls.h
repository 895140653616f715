// What the saver window asks of the script player, and of the history replay. The script player
// is not part of the program yet; until it is, its stand-ins keep the window's roads in place:
// no script ever loads or plays.
#pragma once

#include <string>

class TQuoScr;

// Plays the next step of the running script (stand-in: stops the script).
void PlayScriptStep(TQuoScr& window);
// Starts or stops the loaded script (stand-in: only stops).
void ToggleScript(TQuoScr& window);
// Loads a script file into the player (stand-in: no script loads).
bool LoadScriptFile(TQuoScr& window, const std::string& path);
// Rebuilds the work image by replaying the history in improved quality, keeping the current
// tool and effect.
void ReplayHistoryKeep(TQuoScr& window);
// Applies the running script's view block after a size change (stand-in: nothing).
void ApplyWanderState(TQuoScr& window);
