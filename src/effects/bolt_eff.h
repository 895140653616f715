// BoltEff: lightning bolts over the picture.
//
// Each event grows a jagged, branching path of straight segments from its start point, its turns
// and lengths taken from a digit sequence derived from the event's parameters alone, so that a
// replay draws the same bolt. The segments are painted as thick glowing strokes: a white-hot or
// spectrum-coloured core, a glow fading into the picture, flicker, an optional ring-like profile
// and branch-by-branch reveal. An event's strength only decides how long it keeps flickering; every
// bolt stays drawn until the run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/quo_eff.h"
#include "effects/spectrum_colour.h"

#pragma pack(push, 1)
// BoltPrms: "d" fields for single bolts, "p" fields for trail bolts.
struct TBoltBlock {
    int16_t dThickness;
    int16_t pad2;
    int16_t dShape, dColourStep, dSpecStep, dReveal, dDepth, dColourMode;
    int16_t pThickness, pWord14, pShape, pColourStep, pSpecStep, pReveal, pDepth, pColourMode;
    int16_t speed;
    uint8_t randomPrms, pad35;
    int16_t quality[4];
    uint8_t edgeOpt, pad45;
    uint8_t dBand, pBand;
    uint8_t pad48[12];
};

struct TBoltEvent {
    char kind;  // 'd' or 'p'
    uint8_t pad1;
    int16_t colourMode;  // 0..6
    int16_t x, y;        // start point
    int16_t startFrame;
    int16_t shape;       // path shape 0..4
    int16_t thickness;   // at least 2
    int16_t word14;      // from the block only ("p")
    int16_t depth;       // branch depth
    int16_t reveal;      // reveal mode 0, 1 or 2
    float direction;     // radians
    float colourStep;    // per frame: the negative of colourStepParam
    float specIndex0;
    float colourStepParam;
    float specStep;      // spectrum entries along the path
    float strength;
    float specIndex;     // current
    float specStepCopy;
    float maxLength;
    float digitPhase;    // radians
    float digitStep;     // radians
    int16_t revealCounter;
    int16_t pad66;
    float flicker;       // 0..1
    float flickerPhase;
    float thicknessF;
    uint8_t pad80[24];
    uint8_t band;
    uint8_t pad105[3];
};
#pragma pack(pop)

static_assert(sizeof(TBoltBlock) == 60);
static_assert(offsetof(TBoltBlock, pThickness) == 16 && offsetof(TBoltBlock, pColourMode) == 30);
static_assert(offsetof(TBoltBlock, speed) == 32 && offsetof(TBoltBlock, randomPrms) == 34);
static_assert(offsetof(TBoltBlock, quality) == 36 && offsetof(TBoltBlock, edgeOpt) == 44);
static_assert(offsetof(TBoltBlock, dBand) == 46);
static_assert(sizeof(TBoltEvent) == sizeof(TEffEvent));
static_assert(offsetof(TBoltEvent, depth) == 16 && offsetof(TBoltEvent, direction) == 20);
static_assert(offsetof(TBoltEvent, strength) == 40 && offsetof(TBoltEvent, maxLength) == 52);
static_assert(offsetof(TBoltEvent, revealCounter) == 64 && offsetof(TBoltEvent, thicknessF) == 76);
static_assert(offsetof(TBoltEvent, band) == 104);

// One straight piece of a bolt, with the state a branch drawn back from it starts again from.
struct TBoltSegment {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float thickness = 0.0f;
    float length = 0.0f;
    float cumLength = 0.0f;  // along the path up to its end
    float angle = 0.0f;
    int32_t level = 0;       // branch level; 1001 marks first-level branches drawn back
    float phase = 0.0f;      // digit phase after it
    float zigzag = 0.0f;
    int32_t branchCounter = 0;
};

// The segments of one event: [first, end) of the run's segment list.
struct TBoltPath {
    int32_t first = 0;
    int32_t end = 0;
};

class BoltEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2900;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kDeadStrength = 0.05f;
    // A path, and all paths of a run, never grow beyond these many segments, whatever a stored
    // run asks for (a run of the presets makes some ten thousand).
    static constexpr int32_t kMaxPathSegments = 1 << 16;
    static constexpr size_t kMaxRunSegments = size_t(1) << 19;

    BoltEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

    void BeginRun(bool fromOptions) override;
    void StartAt(int16_t x, int16_t y, char kind) override;
    void RandomizeParams() override;
    void ChoosePreset(int32_t preset, bool random, int32_t unused1, int32_t unused2,
                      int32_t unused3) override;
    bool StepRun() override;
    void PlaceStep() override;
    bool AnimateStep() override;
    void ReleaseBuffers() override;
    void ReplayRecord(const TEffRunRec* record) override;
    void ScriptStep(int32_t code) override;
    void ScaleScriptEvent() override;
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    void SetParams(char kind, bool random);
    // Grows the path of the newest event of the run.
    void BuildBoltPath(float scale);
    void RenderFrame();
    TBoltBlock Block() const;

    // The spectrum entry of a position along the spectrum, wrapped into the table.
    static int32_t SpectrumEntry(int32_t i, int32_t count);

    std::vector<TBoltPath> Paths;  // one per event of the run
    std::vector<TBoltSegment> Segments;
    bool DrawingOn = true;
    int16_t State = 0;  // pattern 1: vertical offset unit; pattern 3: stage; free runs: trail length
    int16_t Step = 0;   // pattern 1: horizontal centre; pattern 3: bolts of the stage; free: trail index
    int16_t SavedShape = 0;
    int16_t SavedRadius = 0;
    float Turn = 0.0f;  // pattern 3: angle added per bolt

private:
    void PlacePresetEvents();
    void PlaceFreeEvent();
    void NewParams(char kind, bool random);
};
