// CombTool: drags the picture along the stroke with a row of teeth.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// CombPrms, the class option block.
#pragma pack(push, 1)
struct TCombBlock {
    // The fields lie at fixed byte positions of kCombPrms, and the packing of 1 stops the compiler
    // from adding gaps of its own. They add up to 40 bytes, so a new field has to take its room
    // from an unused gap rather than push later fields along.
    int16_t size;
    uint8_t unused2[2];
    int16_t size2;
    uint8_t unused6[2];
    int16_t toothCount;
    uint8_t unused10[2];
    int16_t toothSpacing;
    uint8_t unused14[2];
    int16_t variant;
    uint8_t unused18[2];
    int16_t colourMode;
    int16_t option;
    uint8_t wrap;
    uint8_t unused25[3];
    uint8_t randomPrms;
    uint8_t unused29;
    uint8_t strokeQuality;
    uint8_t unused31;
    uint8_t replayQuality;
    uint8_t unused33[3];
    uint8_t finalQuality;
    uint8_t unused37[3];
};
#pragma pack(pop)
// std::bit_cast below compiles only when both sizes agree. The offset checks after this one catch
// what a size check can't: two fields swapped within the same 40 bytes.
static_assert(sizeof(TCombBlock) == sizeof(class_block_defaults::kCombPrms));
static_assert(offsetof(TCombBlock, size2) == 4 && offsetof(TCombBlock, toothCount) == 8);
static_assert(offsetof(TCombBlock, toothSpacing) == 12 && offsetof(TCombBlock, variant) == 16);
static_assert(offsetof(TCombBlock, colourMode) == 20 && offsetof(TCombBlock, option) == 22);
static_assert(offsetof(TCombBlock, wrap) == 24 && offsetof(TCombBlock, randomPrms) == 28);
static_assert(offsetof(TCombBlock, strokeQuality) == 30 && offsetof(TCombBlock, replayQuality) == 32);
static_assert(offsetof(TCombBlock, finalQuality) == 36);
// Converted at compile time from the byte table, so the named defaults and the raw block can't
// drift apart.
inline constexpr TCombBlock kCombDefaults = std::bit_cast<TCombBlock>(class_block_defaults::kCombPrms);

class CombTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1020;
    // The four offsets here repeat positions in TCombBlock: 28 is randomPrms, 30 strokeQuality, 32
    // replayQuality and 36 finalQuality. The asserts above check the struct alone, so a field that
    // moves must be changed here as well.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "CombTool",
        .blockName = "CombPrms",
        .presetCount = 7,
        .strokeQualityAt = 30,
        .replayQualityAt = 32,
        .finalQualityAt = 36,
        .randomByteAt = 28,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    CombTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~CombTool() override;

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
    bool BuildFalloff();
    // Brush, tooth and footprint sizes from the parameter block.
    void TakeToothSizes();

    float toothCount = 0.0f;
    // Kept as float although the block holds int16_t. Kernel code takes the spacing from
    // ToothSpacing(), where the lower limit of a pixel applies, not from this field.
    float toothSpacing = 0.0f;
    float halfWidth = 0.0f;
    int32_t footprintMargin = 0;
    uint8_t evenTeeth = 0;
    int32_t falloffLength = 0;

    // The tooth spacing the kernel uses: at least a pixel.
    float ToothSpacing() const;
};
