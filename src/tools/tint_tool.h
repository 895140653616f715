// TintTool: tints the picture with hue bands about a centre.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

// TintPrms, the class option block.
#pragma pack(push, 1)
struct TTintBlock {
    int16_t size;
    int16_t pattern;  // 0 lattice, 1 rings, 2 squares, 3 noise
    int16_t steps;    // the tone curve, 0 to 6
    int16_t strength;
    int16_t size2;
    int16_t hue;             // degrees
    int16_t phases[3];       // degrees, one per channel
    int16_t shifts[4];       // the centre shifts t1 to t4 in their low bytes
    uint8_t unused26[14];
    uint8_t periods[3];      // K, L, M
    uint8_t weights[3];      // E, F, G
    uint8_t wholePicture;
    uint8_t dragMode;
    uint8_t edgeFade;
    uint8_t randomPrms;
    uint8_t wrap;
    uint8_t unused51;
    uint8_t strokeQuality;
    uint8_t unused53;
    uint8_t replayQuality;
    uint8_t unused55[3];
    uint8_t finalQuality;
    uint8_t unused59;
};
#pragma pack(pop)
static_assert(sizeof(TTintBlock) == sizeof(class_block_defaults::kTintPrms));
static_assert(offsetof(TTintBlock, phases) == 12 && offsetof(TTintBlock, shifts) == 18);
static_assert(offsetof(TTintBlock, periods) == 40 && offsetof(TTintBlock, wholePicture) == 46);
static_assert(offsetof(TTintBlock, randomPrms) == 49 && offsetof(TTintBlock, finalQuality) == 58);
inline constexpr TTintBlock kTintDefaults = std::bit_cast<TTintBlock>(class_block_defaults::kTintPrms);

// Tint's names of the stroke block's fields.
struct [[gnu::may_alias]] TTintPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;  // w2 x 100
    int16_t size3;
    int16_t strength;  // w1 x 100
    int16_t pattern;
    uint8_t effectsArea;
    uint8_t wholePicture;
    uint8_t edgeFade;
    uint8_t unused19;
    uint32_t tick;
    int16_t hue;
    int16_t steps;
    int8_t shifts[4];  // t1 to t4 x 100
    uint8_t useCanvasWrap;
    uint8_t weights[3];
    int16_t phases[3];
    int16_t periods[3];
};
static_assert(offsetof(TTintPrms, hue) == 24 && offsetof(TTintPrms, shifts) == 28);
static_assert(offsetof(TTintPrms, weights) == 33 && offsetof(TTintPrms, phases) == 36);
static_assert(offsetof(TTintPrms, periods) == 42);

class TintTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1707;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "TintTool",
        .blockName = "TintPrms",
        .presetCount = 7,
        .strokeQualityAt = 52,
        .replayQualityAt = 54,
        .finalQualityAt = 58,
        .randomByteAt = 49,
        .qualityRender = 0,
        .qualityMode = TQualityMode::Stored,
        .needs = {.snapshot = true},
        .drag = {.budget = {{33, 44}, {44, 101}}, .presetBudget = {{33, 44}, {44, 101}}, .resignSteps = false, .xOnlyMode = 2},
        .linePlan = {}};

    TintTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~TintTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
    void RandomizeParams() override;
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;

    void SetParams(bool random);
    void ApplyWarp();
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;

    int32_t centreX = 0, centreY = 0;

    int16_t dragMode = 0;
    int16_t kind = 0;
    int16_t tintVariant = 0;
    int16_t tintStrength = 0;
    float weight2 = 0.0f;     // size 2 / 100
    int16_t hue = 0;          // degrees
    float hueRad = 0.0f;
    float weight1 = 0.0f;     // strength / 100
    int16_t steps = 0;
    int16_t bandBytes[3] = {0, 0, 0};
    float bandWidths[3] = {0.0f, 0.0f, 0.0f};
    float hueAngles[3] = {0.0f, 0.0f, 0.0f};
    float levels[3] = {0.0f, 0.0f, 0.0f};
    float shifts[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t plain = 0;
    int16_t fadeWidth = 25;
};
