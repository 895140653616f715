// What the run asks of the script player, and of the history replay.
#pragma once

#include <string>

class TQuoRun;

// Plays the next step of the running script; stops the script once it has ended.
void PlayScriptStep(TQuoRun& run);
// Starts the loaded script, or stops the one playing.
void ToggleScript(TQuoRun& run);
// Loads a script file into the player (made on first need); false when it cannot be played.
bool LoadScriptFile(TQuoRun& run, const std::string& path);
// Rebuilds the work image by replaying the history in improved quality, keeping the current
// tool and effect.
void ReplayHistoryKeep(TQuoRun& run);
// Rebuilds the work image by replaying the history, the current tool and effect released.
void ReplayHistoryFresh(TQuoRun& run);
// Applies the running script's view block after a size change.
void ApplyWanderState(TQuoRun& run);
