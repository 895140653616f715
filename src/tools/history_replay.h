// History replay: the newest tool stroke or effect run of the current canvas is drawn a second
// time, from the frame as it was before that stroke or run began.
//
// The final-quality render uses it when a tool cannot improve its last step in place, and a
// script step uses it to draw the last stroke again with changed parameters. The window that
// owns the frame loop provides what the replay needs of it through THistoryReplayHost.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/history_records.h"

class TQuoEngine;
class TScriptPlayer;

class THistoryReplayHost {
public:
    virtual ~THistoryReplayHost() = default;

    virtual TQuoEngine& Engine() = 0;
    virtual TScriptPlayer* Player() { return nullptr; }
    // Stops the frame timer; the current tool and effect release their buffers without a final
    // render and stay.
    virtual void ReleaseCurrent() {}
    // The window reloads the picture on a revert (the kept original is not used then).
    virtual bool RevertReloads() const { return false; }
    // Marks the picture for refitting and places the source picture anew.
    virtual void RefitPicture() {}
    virtual void RepaintNow() {}
};

// keep set: the current tool and effect are left alone, and the replay draws in improved quality
// (the final-quality render); keep clear: they are stopped first.
void ReplayHistory(THistoryReplayHost& host, bool keep);

// Draws one tool or effect record again with a new, temporary object of the code's class, then
// deletes the record and the object. improvedQuality: a tool replays with quality 1.
void ReplayHistoryStep(THistoryReplayHost& host, int16_t code, THistRecPtr record, bool improvedQuality);
