// SprayTool: sprays displaced drops of the picture around the stroke.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// A forward declaration is enough, as SprayDrop takes the frame by reference.
struct TWarpFrame;

// SpryPrms, the class option block.
#pragma pack(push, 1)
struct TSprayBlock {
    int16_t size;
    // The order differs from the smear block: size3 comes second and size2 follows strength.
    int16_t size3;
    int16_t variant;
    int16_t strength;
    int16_t size2;
    // Packing to 1 adds no padding, so these two bytes are what puts colour at offset 12.
    uint8_t unused10[2];
    uint32_t colour;  // 0x00BBGGRR
    int16_t colourCycle;  // non-zero: a random colour cycle
    // Copied to prms.option; SetParams takes the block's colour along with it whatever the value.
    int16_t paint;
    uint8_t wrap;
    uint8_t unused21[3];
    uint8_t randomPrms;
    uint8_t unused25;
    uint8_t strokeQuality;
    uint8_t unused27;
    uint8_t replayQuality;
    uint8_t unused29[3];
    uint8_t finalQuality;
    uint8_t unused33[3];
};
#pragma pack(pop)
// The block is 36 bytes, and std::bit_cast below compiles only while both sizes agree.
static_assert(sizeof(TSprayBlock) == sizeof(class_block_defaults::kSpryPrms));
static_assert(offsetof(TSprayBlock, size3) == 2 && offsetof(TSprayBlock, variant) == 4);
static_assert(offsetof(TSprayBlock, strength) == 6 && offsetof(TSprayBlock, size2) == 8);
static_assert(offsetof(TSprayBlock, colour) == 12 && offsetof(TSprayBlock, colourCycle) == 16);
static_assert(offsetof(TSprayBlock, paint) == 18 && offsetof(TSprayBlock, wrap) == 20);
static_assert(offsetof(TSprayBlock, randomPrms) == 24 && offsetof(TSprayBlock, strokeQuality) == 26);
static_assert(offsetof(TSprayBlock, replayQuality) == 28 && offsetof(TSprayBlock, finalQuality) == 32);
inline constexpr TSprayBlock kSprayDefaults = std::bit_cast<TSprayBlock>(class_block_defaults::kSpryPrms);

class SprayTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1330;
    // The quality and random byte offsets repeat the layout of TSprayBlock, so a field that moves
    // there needs its number changed here as well.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "SprayTool",
        .blockName = "SpryPrms",
        .presetCount = 6,
        .strokeQualityAt = 26,
        .replayQualityAt = 28,
        .finalQualityAt = 32,
        .randomByteAt = 24,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {.snapshot = true},
        .drag = {},
        .linePlan = {20, 33, 44, 2, 99, false}};

    SprayTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~SprayTool() override;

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
    bool BuildSprayTables();
    void FreeTables();

    // PrepareStroke sets origin and anchor to the same start point.
    int32_t originX = 0, originY = 0;
    int32_t anchorX = 0, anchorY = 0;
    // Float copies of the anchor, refreshed from the integers at each StrokeTo that finds its
    // images.
    float anchorXF = 0.0f, anchorYF = 0.0f;
    // Length from the anchor to the point of the latest step that passed the checks.
    float distance = 0.0f;
    // Least distance from the anchor before another step is drawn, once the brush is built; at
    // least 1.
    int16_t spacing = 1;
    // What spacing leaves beyond size3, never below 1.
    int16_t jitter = 1;
    // PrepareStroke sets it to 1; presets and scripts then replace it with the inverse of the size
    // scale.
    float shadeScale = 1.0f;

    // One cell of the drop table: the source shift and the shade of a sixth of a pixel.
    struct TDropCell {
        float shiftX = 0.0f, shiftY = 0.0f, shade = 0.0f;
    };
    std::vector<TDropCell> dropTable;  // tableSide x tableSide cells
    // Goes back to 0 whenever FreeTables empties the table.
    int32_t tableSide = 0;
    int16_t colourIndex = 0;  // row of the colour multipliers in use

private:
    struct TDropColour;
    void SprayDrop(const TWarpFrame& frame, const TDropColour& colour, int32_t x, int32_t y);
    void NextColourRow(TDropColour& colour);
};
