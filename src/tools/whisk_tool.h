// WhiskTool: whisks stamps of the picture round the stroke.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"

// WhskPrms, the class option block.
#pragma pack(push, 1)
struct TWhiskBlock {
    int16_t size;
    int16_t size3;
    int16_t variant;
    int16_t size2;
    uint8_t unused8[4];
    int16_t strength;
    uint8_t unused14[18];
    uint8_t wrap;
    uint8_t unused33[2];
    // The offsets of this byte and the three quality bytes, 35, 36, 38 and 42, are repeated as
    // plain numbers in kTraits and have to change with them.
    uint8_t randomPrms;
    uint8_t strokeQuality;
    uint8_t unused37;
    uint8_t replayQuality;
    uint8_t unused39[3];
    uint8_t finalQuality;
    uint8_t unused43;
};
#pragma pack(pop)
// std::bit_cast below needs both sizes to be equal; the fields add up to 44 bytes.
static_assert(sizeof(TWhiskBlock) == sizeof(class_block_defaults::kWhskPrms));
static_assert(offsetof(TWhiskBlock, size3) == 2 && offsetof(TWhiskBlock, variant) == 4);
static_assert(offsetof(TWhiskBlock, size2) == 6 && offsetof(TWhiskBlock, strength) == 12);
static_assert(offsetof(TWhiskBlock, wrap) == 32 && offsetof(TWhiskBlock, randomPrms) == 35);
static_assert(offsetof(TWhiskBlock, strokeQuality) == 36 && offsetof(TWhiskBlock, replayQuality) == 38);
static_assert(offsetof(TWhiskBlock, finalQuality) == 42);
inline constexpr TWhiskBlock kWhiskDefaults = std::bit_cast<TWhiskBlock>(class_block_defaults::kWhskPrms);

// Whisk's names of the stroke block's fields.
struct [[gnu::may_alias]] TWhiskPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t size3;
    int16_t strength;
    int16_t variant;
    uint8_t effectsArea;
    uint8_t flagA;
    uint8_t byteC, byteD;
    uint32_t tick;
    int16_t colourMode;
    int16_t option;
    uint32_t colour;
    uint8_t useCanvasWrap;
    uint8_t byteE;
    uint8_t scaleStrength;  // a script replay scales the strength too
    uint8_t byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
// ScriptStep reads this byte through As<TWhiskPrms>(), so its place in the stroke block is fixed.
// The may_alias attribute allows this view over storage of another type.
static_assert(offsetof(TWhiskPrms, scaleStrength) == 34);

// PrepareStroke has to run before StrokeTo, since it sets the anchor, the spacing and the step's
// ends that StrokeTo works from.
class WhiskTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1441;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "WhiskTool",
        .blockName = "WhskPrms",
        .presetCount = 3,
        .strokeQualityAt = 36,
        .replayQualityAt = 38,
        .finalQualityAt = 42,
        .randomByteAt = 35,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    WhiskTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~WhiskTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
    void RandomizeParams() override;
    // Returns false when the point was only recorded, and true after a drawn step or when the step
    // could not be drawn.
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;

    void SetParams(bool random);
    void ApplyWarp();
    // StrokeTo calls this again whenever brush or brushMask is empty, and gives up the step if it
    // returns false.
    bool BuildWhiskStamp();

    std::unique_ptr<TDib> brush;        // the picture under the stroke's start, or its shape fill
    std::unique_ptr<TImgMask> brushMask;  // inside 252 or 255, outside 0
    int32_t pointAX = 0, pointAY = 0;  // the step's end
    int32_t pointBX = 0, pointBY = 0;  // the step's start
    int32_t brushW = 0, brushH = 0;
    // The stroke's start, then the last drawn point. Both the spacing test and the straight and
    // wave paths measure from it; points that are only recorded leave it alone.
    int32_t anchorX = 0, anchorY = 0;
    int32_t count = 0;
    float countF = 0.0f;
    // Equal to the strength, so at least 4 after PrepareStroke.
    float stampSpacing = 0.0f;
    // Grows by the length of drawn steps only.
    float travelled = 0.0f;
    int32_t counterA = 0, counterB = 0;
    // Stored in the aux field of each point and read back from there on replay.
    int16_t mode = 0;
};
