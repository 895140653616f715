// What the saver window asks of the script player, and of the history replay.
#pragma once

#include <string>

class TQuoScr;

// Plays the next step of the running script; stops the script once it has ended.
void PlayScriptStep(TQuoScr& window);
// Starts the loaded script, or stops the one playing.
void ToggleScript(TQuoScr& window);
// Loads a script file into the player (made on first need); false when it cannot be played.
bool LoadScriptFile(TQuoScr& window, const std::string& path);
// Rebuilds the work image by replaying the history in improved quality, keeping the current
// tool and effect.
void ReplayHistoryKeep(TQuoScr& window);
// Rebuilds the work image by replaying the history, the current tool and effect released.
void ReplayHistoryFresh(TQuoScr& window);
// Applies the running script's view block after a size change.
void ApplyWanderState(TQuoScr& window);
