// RumpleTool: crumples the picture with lit folds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// RumpPrms, the class option block.
#pragma pack(push, 1)
struct TRumpleBlock {
    // Byte image of the option block, 36 bytes long. Its order is not that of the stroke block:
    // size2 comes after strength here, so the fields are copied one by one.
    int16_t size;
    uint8_t unused2[2];
    int16_t variant;
    int16_t size3;
    int16_t strength;
    int16_t size2;
    int16_t shading;
    // Copied to useCanvasWrap for random and fixed parameters alike.
    uint8_t wrap;
    uint8_t unused15[11];
    uint8_t randomPrms;
    uint8_t unused27;
    uint8_t strokeQuality;
    uint8_t unused29;
    uint8_t replayQuality;
    uint8_t unused31[3];
    uint8_t finalQuality;
    uint8_t unused35;
};
#pragma pack(pop)
// Equal size is what std::bit_cast needs; the offsets below guard against fields that trade places
// within the same size.
static_assert(sizeof(TRumpleBlock) == sizeof(class_block_defaults::kRumpPrms));
static_assert(offsetof(TRumpleBlock, variant) == 4 && offsetof(TRumpleBlock, size3) == 6);
static_assert(offsetof(TRumpleBlock, strength) == 8 && offsetof(TRumpleBlock, size2) == 10);
static_assert(offsetof(TRumpleBlock, shading) == 12 && offsetof(TRumpleBlock, wrap) == 14);
static_assert(offsetof(TRumpleBlock, randomPrms) == 26 && offsetof(TRumpleBlock, strokeQuality) == 28);
static_assert(offsetof(TRumpleBlock, replayQuality) == 30 && offsetof(TRumpleBlock, finalQuality) == 34);
inline constexpr TRumpleBlock kRumpleDefaults = std::bit_cast<TRumpleBlock>(class_block_defaults::kRumpPrms);

// Rumple's names of the stroke block's fields.
struct [[gnu::may_alias]] TRumplePrms {
    // Laid over the stroke block's own bytes, so the order and width of the fields must stay as
    // they are. The may_alias attribute lets the compiler accept access to the same memory through
    // both types. The offsets agree with the constants in script_rules, such as size at 6,
    // strength at 12 and valueH at 36.
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t size3;
    int16_t strength;
    int16_t variant;
    uint8_t effectsArea;
    uint8_t flagA;
    // At offset 18, after eight 16-bit fields and two bytes; the assert below fails if something
    // before it changes width.
    int16_t shading;
    uint32_t tick;
    int16_t colourMode;
    int16_t option;
    uint32_t colour;
    uint8_t useCanvasWrap;
    uint8_t byteE, byteF, byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TRumplePrms, shading) == 18);

class RumpleTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1661;
    // The quality and random byte offsets must match TRumpleBlock. PlanStroke uses the current
    // preset directly as the path kind, where 1 bounces and other values wander.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "RumpleTool",
        .blockName = "RumpPrms",
        .presetCount = 2,
        .strokeQualityAt = 28,
        .replayQualityAt = 30,
        .finalQualityAt = 34,
        .randomByteAt = 26,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {.snapshot = true},
        .drag = {},
        .linePlan = {}};

    RumpleTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~RumpleTool() override;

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

    // Raises the strength to at least 1 whichever source is used.
    void SetParams(bool random);
    void DrawRumple();
    // Called by StrokeTo when size3 is 1; other values go to DrawRumple.
    void DrawRumpleStep();

    // 1 for an ordinary stroke, the inverse of the size scale for a scripted one.
    float lightFactor = 1.0f;

private:
    // Clamps of the stroke's first call and the sizes taken from them.
    void TakeRumpleSizes();
    // Crumples the rectangle from (ox, oy) to the current point, reading `source`; `stepwise`
    // selects the wave constants of the step renderer.
    void Crumple(const TDib& source, float ox, float oy, int32_t footX, int32_t footY, float length, bool stepwise);
};
