// CloneTool: stamps copies of the picture around the start point along the stroke.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"

// Lays out the data behind the clone stamps. TCloneBlock maps the packed option bytes, TClonePrms
// gives the shared stroke block this tool's field names, and CloneTool copies settings from the
// first into the second when a stroke begins. The class owns the picture copy, its mask and the
// scaled frames, and keeps the anchor and spacing that decide when the next stamp is due.
struct TWarpFrame;

// ClonPrms, the class option block.
#pragma pack(push, 1)
struct TCloneBlock {
    int16_t size;
    int16_t size3;
    uint8_t unused4[2];
    int16_t variant;
    int16_t strength;
    int16_t pulse;
    int16_t fixedTurn;
    uint8_t wrap;
    uint8_t unused15[11];
    // This offset, 26, and those of the three quality bytes below are repeated as numbers in
    // kTraits.
    uint8_t randomPrms;
    uint8_t frames;
    uint8_t unused28[2];
    uint8_t strokeQuality;
    uint8_t unused31;
    uint8_t replayQuality;
    uint8_t unused33[3];
    uint8_t finalQuality;
    uint8_t unused37;
};
#pragma pack(pop)
static_assert(sizeof(TCloneBlock) == sizeof(class_block_defaults::kClonPrms));
// The block is packed and read straight from bytes, so an inserted or resized field would shift
// those after it; these checks stop the build if that happens.
static_assert(offsetof(TCloneBlock, size3) == 2 && offsetof(TCloneBlock, variant) == 6);
static_assert(offsetof(TCloneBlock, strength) == 8 && offsetof(TCloneBlock, pulse) == 10);
static_assert(offsetof(TCloneBlock, fixedTurn) == 12 && offsetof(TCloneBlock, wrap) == 14);
static_assert(offsetof(TCloneBlock, randomPrms) == 26 && offsetof(TCloneBlock, frames) == 27);
static_assert(offsetof(TCloneBlock, strokeQuality) == 30 && offsetof(TCloneBlock, replayQuality) == 32);
static_assert(offsetof(TCloneBlock, finalQuality) == 36);
// Converted at compile time; bit_cast needs both types to have the same size, which the first
// check above confirms.
inline constexpr TCloneBlock kCloneDefaults = std::bit_cast<TCloneBlock>(class_block_defaults::kClonPrms);

// Clone's names of the stroke block's fields.
struct [[gnu::may_alias]] TClonePrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t size3;
    int16_t strength;
    int16_t variant;
    uint8_t effectsArea;
    uint8_t frames;      // stamps from a row of scaled frames
    int16_t fixedTurn;   // the stamps keep their direction
    uint32_t tick;
    int16_t colourMode;
    int16_t pulse;       // the frames grow and shrink; a relative script replay in its low byte
    uint32_t colour;
    uint8_t useCanvasWrap;
    uint8_t byteE, byteF, byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
// prms.As lays this struct over the shared stroke block, so a field that moved would read and
// write another setting's bytes.
static_assert(offsetof(TClonePrms, frames) == 17 && offsetof(TClonePrms, fixedTurn) == 18);
static_assert(offsetof(TClonePrms, pulse) == 26);

class CloneTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1551;
    // The four offsets ending in At are byte positions in TCloneBlock and must be changed together
    // with it.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "CloneTool",
        .blockName = "ClonPrms",
        .presetCount = 3,
        .strokeQualityAt = 30,
        .replayQualityAt = 32,
        .finalQualityAt = 36,
        .randomByteAt = 26,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    CloneTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~CloneTool() override;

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
    bool BuildCloneStamp();

    // The point StrokeTo measures from, set to the stroke's start by PrepareStroke.
    int32_t anchorX = 0, anchorY = 0;
    // Back to 0 for each stroke; the pulsing path will not end until it exceeds 7.
    int32_t frameIndex = 0;
    int32_t frameDirection = 1;
    float distance = 0.0f;
    // Direction from the anchor to the current point, renewed just before each stamp.
    float direction = 0.0f;
    // The least distance from the anchor at which StrokeTo stamps; a copy of stepC.
    float stampSpacing = 0.0f;

    static constexpr int kFrames = 10;
    std::unique_ptr<TDib> brush;          // W x W picture copy; also frame 0
    std::unique_ptr<TImgMask> brushMask;  // its outline
    std::array<std::unique_ptr<TDib>, kFrames> frameImages;  // frames 1..9: scaled copies
    std::array<std::unique_ptr<TImgMask>, kFrames> frameMasks;
    std::array<int32_t, kFrames> frameSizes{};
    std::array<float, kFrames> frameSteps{};
    float anchorXF = 0.0f, anchorYF = 0.0f;

private:
    void FreeFrames();
    bool DrawOutline();
    bool MakeFrames();
    void StampAt(const TWarpFrame& frame, float cx, float cy, int32_t side, float turn);
};
