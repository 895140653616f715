// StretchTool: drags the picture from the stroke's start point to the current point.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// StrcPrms, the class option block.
#pragma pack(push, 1)
struct TStretchBlock {
    // SetParams raises it to at least 2 when it takes the block's value.
    int16_t size;
    uint8_t unused2[2];
    int16_t variant;
    uint8_t unused6[2];
    uint8_t wrap;
    uint8_t unused9[7];
    uint8_t randomPrms;
    uint8_t unused17;
    uint8_t strokeQuality;
    uint8_t unused19;
    uint8_t replayQuality;
    uint8_t unused21[3];
    uint8_t finalQuality;
    uint8_t unused25[3];
};
#pragma pack(pop)
// Both sides are 28 bytes, as std::bit_cast below requires. The offset checks guard the layout,
// because packing to 1 leaves the unused arrays to fill the gaps.
static_assert(sizeof(TStretchBlock) == sizeof(class_block_defaults::kStrcPrms));
static_assert(offsetof(TStretchBlock, variant) == 4 && offsetof(TStretchBlock, wrap) == 8);
static_assert(offsetof(TStretchBlock, randomPrms) == 16 && offsetof(TStretchBlock, strokeQuality) == 18);
static_assert(offsetof(TStretchBlock, replayQuality) == 20 && offsetof(TStretchBlock, finalQuality) == 24);
inline constexpr TStretchBlock kStretchDefaults = std::bit_cast<TStretchBlock>(class_block_defaults::kStrcPrms);

class StretchTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1110;
    // The three presets line up with path kinds 1 to 3, since PlanStroke uses curPreset as the
    // kind. The byte offsets must follow TStretchBlock. No snapshot is asked for, and StrokeTo
    // does not test for one.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "StretchTool",
        .blockName = "StrcPrms",
        .presetCount = 3,
        .strokeQualityAt = 18,
        .replayQualityAt = 20,
        .finalQualityAt = 24,
        .randomByteAt = 16,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.sizeCheck = false},
        .drag = {},
        .linePlan = {}};

    StretchTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~StretchTool() override;

    void PrepareStroke() override;
    // Prepares the stroke without drawing; a stretch needs a second point.
    void StartAt(int32_t x, int32_t y) override;
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;
    void RenderLastStep() override;

    // Leaves the brush size alone; StrokeTo sets it on the first drawn step.
    void SetParams(bool random);
    void ApplyWarp();

    // Fixed by PrepareStroke from prms. StepStroke measures its distance from here and places each
    // target around it, so moving it mid-stroke would shift the whole path.
    int32_t startX = 0, startY = 0;
    float startXF = 0.0f, startYF = 0.0f;
    uint8_t replayDefer = 0;  // set while a replay records points without drawing them
};
