// TToolTraits: the fixed numbers of a tool class. Every class keeps one as `kTraits` in its
// header; the factory, the shared stroke modules and the saver read them there instead of
// telling the classes apart by their type codes.
#pragma once

#include <cstdint>

// One random draw: Random(range) + base.
struct TDrawRange {
    int32_t range = 0;
    int32_t base = 0;
};

// A draw for the whole-picture mode and one for a figure placed in the picture.
struct TDrawPair {
    TDrawRange whole;
    TDrawRange part;
};

// The numbers of the drag tools' automatic strokes.
struct TDragTraits {
    TDrawPair budget;        // steps of a stroke with random kinds
    TDrawPair presetBudget;  // steps of a preset's stroke
    TDrawPair phase{{11, 11}, {22, 22}};  // steps until the next random kind
    bool resignSteps = true;  // a new kind draws the signs of its steps again
    int16_t xOnlyMode = -1;   // the drag mode whose steps move x only
    bool preciseReplay = false;  // a stored Sequon's motion is scaled in double precision
};

// The numbers of a line tool's automatic strokes (walk, rows or arc).
struct TLinePlan {
    int32_t startMargin = 0;
    int32_t bounceRange = 0;      // second bounce draw: Random(range) + base
    int32_t bounceBase = 0;
    int32_t rowSpacingDelta = 0;  // row spacing: brush size + delta, at least 1
    int32_t arcRange = 0;         // arc draw: Random(range) + 66
    bool rowsClearStrength = false;
};

// The pictures a stroke step needs besides the work image.
struct TStepNeeds {
    bool snapshot = false;
    bool original = false;
    bool sizeCheck = true;  // the pictures must be of the frame size
};

// What SetQuality does once the quality is stored.
enum class TQualityMode : uint8_t {
    Stored,     // the next kernel run takes it; answers true
    NoInPlace,  // the class cannot render its last stroke again; answers false
    ReRender,   // renders its last stroke again at the new quality
};

struct TToolTraits {
    int32_t typeCode = 0;
    const char* className = "";
    const char* blockName = "";  // the class option block held by the engine
    int32_t presetCount = 0;
    int32_t strokeQualityAt = -1;  // block offsets of the three quality fields; -1 for none
    int32_t replayQualityAt = -1;
    int32_t finalQualityAt = -1;
    int32_t randomByteAt = 0;     // block byte that asks for random parameters
    uint8_t qualityRender = 1;    // takes part in the final improved-quality render
    TQualityMode qualityMode = TQualityMode::NoInPlace;
    TStepNeeds needs;
    bool neverRepeated = false;  // the saver never draws the class twice in a row
    int32_t minHistory = 0;      // the saver draws the class only on a history of this many records
    TDragTraits drag;
    TLinePlan linePlan;
};
