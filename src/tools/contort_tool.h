// ContortTool: twists the picture into loops and waves along the stroke.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// CntrPrms, the class option block.
#pragma pack(push, 1)
struct TContortBlock {
    int16_t size;
    int16_t size2;
    int16_t variant;
    int16_t strength;
    uint8_t wrap;
    uint8_t unused9[5];
    uint8_t randomPrms;
    uint8_t unused15;
    uint8_t strokeQuality;
    uint8_t unused17;
    uint8_t replayQuality;
    uint8_t unused19[3];
    uint8_t finalQuality;
    uint8_t unused23;
};
#pragma pack(pop)
static_assert(sizeof(TContortBlock) == sizeof(class_block_defaults::kCntrPrms));
static_assert(offsetof(TContortBlock, size2) == 2 && offsetof(TContortBlock, variant) == 4);
static_assert(offsetof(TContortBlock, strength) == 6 && offsetof(TContortBlock, wrap) == 8);
static_assert(offsetof(TContortBlock, randomPrms) == 14 && offsetof(TContortBlock, strokeQuality) == 16);
static_assert(offsetof(TContortBlock, replayQuality) == 18 && offsetof(TContortBlock, finalQuality) == 22);
inline constexpr TContortBlock kContortDefaults = std::bit_cast<TContortBlock>(class_block_defaults::kCntrPrms);

class ContortTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1260;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "ContortTool",
        .blockName = "CntrPrms",
        .presetCount = 8,
        .strokeQualityAt = 16,
        .replayQualityAt = 18,
        .finalQualityAt = 22,
        .randomByteAt = 14,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    ContortTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~ContortTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;

    void SetParams(bool random);
    void DrawContort0();
    void DrawContort1();
    void DrawContort2();
    void DrawContort3();

    int32_t startX = 0, startY = 0;
    float startXF = 0.0f, startYF = 0.0f;
    float bendX = 0.0f, bendY = 0.0f;  // variant 0: centre of the ring
    float ringRadius = 0.0f;           // variants 0 and 2
    float bend = 0.0f;
    float plateau = 0.0f;              // full push within this distance
    float falloffWidth = 0.0f;         // ...fading to nothing over this one

private:
    // Sizes of a stroke's first call: the brush size, the bend from size 2 / bendDivisor, the
    // plateau and its falloff.
    void TakeContortSizes(float bendDivisor);
    // Last point := the current point, and the point recorded.
    void RecordContortStep();
};
