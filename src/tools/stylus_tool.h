// StylusTool: pushes the picture along the stroke like a finger in wet paint.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// StylPrms, the class option block.
#pragma pack(push, 1)
struct TStylusBlock {
    // The block is read as raw bytes, so the fields must keep their order and widths. The unused
    // bytes hold the later fields at their offsets, and the packing stops the compiler from adding
    // padding of its own.
    int16_t size;
    uint8_t unused2[2];
    int16_t size2;
    uint8_t unused6[2];
    int16_t variant;
    uint8_t unused10[2];
    // Values above 99 carry an extra 100 that RandomizeParams keeps when it redraws the rest.
    int16_t colourMode;
    int16_t option;
    uint8_t wrap;
    uint8_t unused17[3];
    uint8_t randomPrms;
    uint8_t unused21;
    uint8_t strokeQuality;
    uint8_t unused23;
    uint8_t replayQuality;
    uint8_t unused25[3];
    uint8_t finalQuality;
    uint8_t unused29[3];
};
#pragma pack(pop)
// The bit_cast below needs both sizes to be equal; the fields here add up to 32 bytes.
static_assert(sizeof(TStylusBlock) == sizeof(class_block_defaults::kStylPrms));
static_assert(offsetof(TStylusBlock, size2) == 4 && offsetof(TStylusBlock, variant) == 8);
static_assert(offsetof(TStylusBlock, colourMode) == 12 && offsetof(TStylusBlock, option) == 14);
// The offsets of randomPrms and of the three quality bytes also appear as plain numbers in kTraits
// (20, 22, 24 and 28), so moving a field means changing both places.
static_assert(offsetof(TStylusBlock, wrap) == 16 && offsetof(TStylusBlock, randomPrms) == 20);
static_assert(offsetof(TStylusBlock, strokeQuality) == 22 && offsetof(TStylusBlock, replayQuality) == 24);
static_assert(offsetof(TStylusBlock, finalQuality) == 28);
inline constexpr TStylusBlock kStylusDefaults = std::bit_cast<TStylusBlock>(class_block_defaults::kStylPrms);

class StylusTool : public TQuoTool {
public:
    // The tool factory finds the class by this code through kTraits and takes the first match, so
    // no other class may share it.
    static constexpr int32_t kTypeCode = 1010;
    // The marker of its automatic row strokes (the line tools mark theirs with another).
    static constexpr int32_t kRowStrokeMarker = 181;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "StylusTool",
        .blockName = "StylPrms",
        .presetCount = 6,
        .strokeQualityAt = 22,
        .replayQualityAt = 24,
        .finalQualityAt = 28,
        .randomByteAt = 20,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    StylusTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~StylusTool() override;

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

    // Fills prms and the brush sizes from draws or from the option block. StartAt and PlanStroke
    // call it before PrepareStroke, which reads the result.
    void SetParams(bool random);
    void ApplyWarp();
    bool BuildFalloff();

    int32_t falloffLength = 0;
};
