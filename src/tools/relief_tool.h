// ReliefTool: embosses the picture along the stroke.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// RelfPrms, the class option block.
#pragma pack(push, 1)
struct TReliefBlock {
    // Byte image of the option block: order and unused bytes fix the offsets that the asserts
    // below check. The order differs from the stroke block, where size2 follows size directly, so
    // SetParams copies field by field.
    int16_t size;
    int16_t variant;
    int16_t size2;
    int16_t size3;
    int16_t strength;
    uint8_t unused10[2];
    int16_t colourMode;
    uint8_t unused14[2];
    int16_t triple;  // the colour triple of colour mode 2
    uint8_t unused18[16];
    uint8_t randomPrms;
    uint8_t unused35;
    uint8_t strokeQuality;
    uint8_t unused37;
    uint8_t replayQuality;
    uint8_t unused39[3];
    uint8_t finalQuality;
    uint8_t unused43;
};
#pragma pack(pop)
// std::bit_cast compiles only for equal sizes; the offset asserts catch a moved field that leaves
// the size unchanged.
static_assert(sizeof(TReliefBlock) == sizeof(class_block_defaults::kRelfPrms));
static_assert(offsetof(TReliefBlock, variant) == 2 && offsetof(TReliefBlock, size2) == 4);
static_assert(offsetof(TReliefBlock, size3) == 6 && offsetof(TReliefBlock, strength) == 8);
static_assert(offsetof(TReliefBlock, colourMode) == 12 && offsetof(TReliefBlock, triple) == 16);
static_assert(offsetof(TReliefBlock, randomPrms) == 34 && offsetof(TReliefBlock, strokeQuality) == 36);
static_assert(offsetof(TReliefBlock, replayQuality) == 38 && offsetof(TReliefBlock, finalQuality) == 42);
inline constexpr TReliefBlock kReliefDefaults = std::bit_cast<TReliefBlock>(class_block_defaults::kRelfPrms);

class ReliefTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1771;
    // The quality and random byte offsets repeat those of TReliefBlock (36, 38, 42 and 34), so a
    // change to the layout must be made in both places.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "ReliefTool",
        .blockName = "RelfPrms",
        .presetCount = 6,
        .strokeQualityAt = 36,
        .replayQualityAt = 38,
        .finalQualityAt = 42,
        .randomByteAt = 34,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {.snapshot = true},
        .neverRepeated = true,
        .drag = {},
        .linePlan = {50, 44, 55, -1, 99, false}};

    ReliefTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~ReliefTool() override;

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

    // True draws the parameters at random, false copies them from the option block; either way
    // RandomizeParams runs last and may replace variant, colourMode and option.
    void SetParams(bool random);
    void ApplyWarp();

    // The latest segment, written by StrokeTo just before ApplyWarp.
    float fromX = 0.0f, fromY = 0.0f, toX = 0.0f, toY = 0.0f;
    float distance = 0.0f;
    // Filled from the engine's table in colour mode 2; PrepareStroke sets it back to ones for
    // other modes, so no triple carries over from an earlier stroke.
    int32_t triple[3] = {1, 1, 1};
};
