// WipeTool: wipes the original picture back in along the stroke.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// WipePrms, the class option block.
#pragma pack(push, 1)
struct TWipeBlock {
    int16_t size;
    int16_t variant;
    int16_t size2;
    int16_t strength;
    // PrepareStroke takes red from the low byte, so 0x00112233 tints with 0x33, 0x22 and 0x11.
    uint32_t colour;  // 0x00BBGGRR
    int16_t keepOriginal;
    uint8_t unused14[8];
    // The offsets of this byte and the three quality bytes, 22, 24, 26 and 30, are repeated as
    // plain numbers in kTraits, so both places have to change together.
    uint8_t randomPrms;
    uint8_t unused23;
    uint8_t strokeQuality;
    uint8_t unused25;
    uint8_t replayQuality;
    uint8_t unused27[3];
    uint8_t finalQuality;
    uint8_t unused31;
};
#pragma pack(pop)
// std::bit_cast below needs both sizes to be equal; the fields add up to 32 bytes.
static_assert(sizeof(TWipeBlock) == sizeof(class_block_defaults::kWipePrms));
static_assert(offsetof(TWipeBlock, variant) == 2 && offsetof(TWipeBlock, size2) == 4);
static_assert(offsetof(TWipeBlock, strength) == 6 && offsetof(TWipeBlock, colour) == 8);
static_assert(offsetof(TWipeBlock, keepOriginal) == 12 && offsetof(TWipeBlock, randomPrms) == 22);
static_assert(offsetof(TWipeBlock, strokeQuality) == 24 && offsetof(TWipeBlock, replayQuality) == 26);
static_assert(offsetof(TWipeBlock, finalQuality) == 30);
inline constexpr TWipeBlock kWipeDefaults = std::bit_cast<TWipeBlock>(class_block_defaults::kWipePrms);

class WipeTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1880;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "WipeTool",
        .blockName = "WipePrms",
        .presetCount = 6,
        .strokeQualityAt = 24,
        .replayQualityAt = 26,
        .finalQualityAt = 30,
        .randomByteAt = 22,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {.snapshot = true, .original = true},
        .minHistory = 4,  // some strokes to wipe away
        .drag = {},
        .linePlan = {50, 44, 44, -1, 99, true}};

    WipeTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~WipeTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
    void RandomizeParams() override;
    // Returns false when the move was too short to draw, and true otherwise, even if the images or
    // the memory for the step were not there.
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;

    void SetParams(bool random);
    // Called once coverage has the frame's size and BuildLineSegment has run for the new point.
    void ApplyWarp();

    // Set by PrepareStroke; it is also 0 when the history holds no work at all.
    uint8_t othersBefore = 0;  // the history holds other work before this stroke
    float factor = 1.0f;
    // 1 for variants 1 to 3. Only variant 3 fills tintRgb; the other two shift factor instead.
    uint8_t tinted = 0;
    uint8_t tintRgb[3] = {0, 0, 0};
    // Empty until the first step, then coverageWidth * coverageHeight bytes that start at 0.
    std::vector<uint8_t> coverage;  // one byte per frame pixel
    int32_t coverageWidth = 0, coverageHeight = 0;
};
