// EruptTool: throws rings, jets or bursts of the picture from a moving head.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"

// ErptPrms, the class option block.
#pragma pack(push, 1)
struct TEruptBlock {
    int16_t stampDiameter;
    int16_t colourVariant;
    int16_t shape;
    uint8_t mode;
    uint8_t unused7;
    uint32_t colourB;  // 0x00BBGGRR
    uint8_t colourA[3];  // red, green, blue
    uint8_t unused15;
    int16_t frequency;
    int16_t strength;
    uint8_t unused20[2];
    int16_t burstRadius;
    uint8_t rotate;
    uint8_t unused25;
    uint8_t wrap;
    uint8_t unused27[13];
    uint8_t randomPrms;
    uint8_t unused41;
    uint8_t reverse;
    uint8_t centreFirst;
    uint8_t strokeQuality;
    uint8_t unused45;
    uint8_t replayQuality;
    uint8_t unused47[3];
    uint8_t finalQuality;
    uint8_t unused51;
};
#pragma pack(pop)
static_assert(sizeof(TEruptBlock) == sizeof(class_block_defaults::kErptPrms));
static_assert(offsetof(TEruptBlock, colourB) == 8 && offsetof(TEruptBlock, colourA) == 12);
static_assert(offsetof(TEruptBlock, frequency) == 16 && offsetof(TEruptBlock, burstRadius) == 22);
static_assert(offsetof(TEruptBlock, rotate) == 24 && offsetof(TEruptBlock, wrap) == 26);
static_assert(offsetof(TEruptBlock, randomPrms) == 40 && offsetof(TEruptBlock, reverse) == 42);
static_assert(offsetof(TEruptBlock, strokeQuality) == 44 && offsetof(TEruptBlock, finalQuality) == 50);
inline constexpr TEruptBlock kEruptDefaults = std::bit_cast<TEruptBlock>(class_block_defaults::kErptPrms);

// Erupt's names of the stroke block's fields.
struct [[gnu::may_alias]] TEruptPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t burstRadius;
    int16_t frequency;
    int16_t stampDiameter;
    int16_t strength;  // ring growth, or step length and map columns per step
    int16_t colourVariant;  // 0 picture piece, 1 or 2 two-colour gradient, 3 spectrum
    uint8_t effectsArea;
    uint8_t flagA;
    uint8_t colourARed;
    uint8_t colourAGreen;
    uint32_t tick;
    uint8_t colourABlue;
    uint8_t noiseSeed;
    uint8_t reverse;  // the size order of the stamps
    uint8_t centreFirst;
    uint32_t colourB;  // 0x00BBGGRR
    uint8_t useCanvasWrap;
    uint8_t rotate;
    uint8_t mode;  // 0 ring, 1 jet, 2 burst
    uint8_t byteG;
    int16_t shape;  // 0 disc, 1 star, 2 blob, 3 rounded box, 4 picture piece, 5 inverted piece
    int16_t valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TEruptPrms, colourARed) == 18 && offsetof(TEruptPrms, colourABlue) == 24);
static_assert(offsetof(TEruptPrms, colourB) == 28 && offsetof(TEruptPrms, mode) == 34);
static_assert(offsetof(TEruptPrms, shape) == 36);

class EruptTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1404;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "EruptTool",
        .blockName = "ErptPrms",
        .presetCount = 6,
        .strokeQualityAt = 44,
        .replayQualityAt = 46,
        .finalQualityAt = 50,
        .randomByteAt = 40,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    EruptTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~EruptTool() override;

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
    bool BuildEruptStamp();
    void PickColours(int mode);

    int32_t planDivisor = 8;
    float stepDivisor = 8.0f;
    int32_t headX = 0, headY = 0;
    int32_t targetX = 0, targetY = 0;
    int32_t stampDiameter = 0;
    int32_t columnsPerStep = 0;
    float frequency = 0.0f;
    float stepLength = 0.0f;
    uint8_t noiseSeed = 0;
    int32_t jetSteps = 0;
    int32_t counter = 0;
    int32_t stampIndex = 0;
    int32_t stampCounter = 0;
    float ringRadius = 0.0f, prevRingRadius = 0.0f;
    int16_t mode = 0;
    uint8_t pointFlag = 0;

    static constexpr int kStamps = 8;
    std::array<std::unique_ptr<TDib>, kStamps> stamps;  // one shape at eight sizes
    std::array<std::unique_ptr<TImgMask>, kStamps> stampMasks;
    std::unique_ptr<TDib> pasteImage;  // the stamp being pasted, in its top-left corner
    std::unique_ptr<TImgMask> pasteMask;
    std::vector<uint8_t> burstMap;  // mapSide x mapSide cells: 0 empty, k + 1 a stamp of size k
    std::array<float, kStamps> stampScales{};
    std::array<float, kStamps> bandBounds{};
    std::array<int32_t, kStamps> stampDiameters{};
    std::array<int32_t, kStamps> stampSides{};
    float burstRadius = 0.0f;
    int32_t stampCanvasSide = 0;
    int32_t mapHalf = 0;
    int32_t mapSide = 0;

    // Jet and burst modes.
    void DrawErupt1();
    void DrawErupt2();

private:
    void FreeStamps();
    bool DrawShapeMasks(int16_t shape);
    void CutPictureMasks(bool invert);
    bool ColourStamp(int16_t variant, int16_t shape);
    bool BuildBurstMap();
    // Puts stamp k turned by beta into the paste buffers.
    void RotateStamp(int k, double beta);
    // Pastes the n x n square of an image and its levels centred on (x, y).
    void PasteAt(const TDib& image, const TImgMask& levels, int32_t n, int32_t x, int32_t y);
    // Lays stamp k at (x, y), turned by beta when the stamps rotate.
    void LayStamp(int k, int32_t x, int32_t y, double beta);
};
