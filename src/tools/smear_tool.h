// SmearTool: smears the picture along the stroke.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// SmerPrms, the class option block.
#pragma pack(push, 1)
struct TSmearBlock {
    int16_t size;
    int16_t size2;
    int16_t variant;
    int16_t strength;
    uint8_t unused8[2];
    uint8_t wrap;
    uint8_t unused11[3];
    uint8_t randomPrms;
    uint8_t unused15[9];
};
#pragma pack(pop)
// std::bit_cast needs both sides to be the same size, here 24 bytes. The offset checks below catch
// a field that shifts: packing to 1 adds no padding, so the unused arrays alone hold the gaps.
static_assert(sizeof(TSmearBlock) == sizeof(class_block_defaults::kSmerPrms));
static_assert(offsetof(TSmearBlock, size2) == 2 && offsetof(TSmearBlock, variant) == 4);
static_assert(offsetof(TSmearBlock, strength) == 6 && offsetof(TSmearBlock, wrap) == 10);
static_assert(offsetof(TSmearBlock, randomPrms) == 14);
inline constexpr TSmearBlock kSmearDefaults = std::bit_cast<TSmearBlock>(class_block_defaults::kSmerPrms);

class SmearTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1440;
    // The random byte offset has to match randomPrms in TSmearBlock, and the snapshot need matches
    // StrokeTo, which ends the step when there is none.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "SmearTool",
        .blockName = "SmerPrms",
        .presetCount = 6,
        .randomByteAt = 14,
        .qualityRender = 0,
        .qualityMode = TQualityMode::Stored,
        .needs = {.snapshot = true},
        .drag = {},
        .linePlan = {50, 44, 44, 0, 66, true}};

    SmearTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~SmearTool() override;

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

    // Leaves prms within the limits PrepareStroke works with: size at least 2 and size2 at least
    // 1.
    void SetParams(bool random);
    // Averages the pixels under the brush along the current segment and lays them as trail.
    void ApplyWarp();

    // Set by PrepareStroke from size2, doubled for variant 1 and those above 3; secondSizeF holds
    // the same value.
    float smearLength = 0.0f;
};
