// BloomTool: grows petals of the picture round the stroke.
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

struct TWarpFrame;

// BlomPrms, the class option block.
#pragma pack(push, 1)
struct TBloomBlock {
    int16_t size;
    int16_t petalLength;
    int16_t colourVariant;
    int16_t petalShape;
    int16_t size2;
    int16_t petalCount;
    uint8_t oneMask;
    uint8_t unused13[3];
    uint32_t colour1;    // 0x00BBGGRR
    uint8_t colour2[3];  // red, green, blue
    uint8_t unused23[3];
    int16_t strength;
    uint8_t unused28[4];
    uint8_t wrap;
    uint8_t unused33[11];
    uint8_t randomPrms;
    uint8_t unused45[3];
    uint8_t strokeQuality;
    uint8_t unused49;
    uint8_t replayQuality;
    uint8_t unused51[3];
    uint8_t finalQuality;
    uint8_t unused55;
};
#pragma pack(pop)
static_assert(sizeof(TBloomBlock) == sizeof(class_block_defaults::kBlomPrms));
static_assert(offsetof(TBloomBlock, oneMask) == 12 && offsetof(TBloomBlock, colour1) == 16);
static_assert(offsetof(TBloomBlock, colour2) == 20 && offsetof(TBloomBlock, strength) == 26);
static_assert(offsetof(TBloomBlock, wrap) == 32 && offsetof(TBloomBlock, randomPrms) == 44);
static_assert(offsetof(TBloomBlock, strokeQuality) == 48 && offsetof(TBloomBlock, finalQuality) == 54);
inline constexpr TBloomBlock kBloomDefaults = std::bit_cast<TBloomBlock>(class_block_defaults::kBlomPrms);

// Bloom's names of the stroke block's fields.
struct [[gnu::may_alias]] TBloomPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t size3;  // petal length
    int16_t strength;
    int16_t variant;  // colours: 0 picture, 1 and 2 two colours, 3 spectrum
    uint8_t effectsArea;
    uint8_t flagA;
    uint8_t colour2Red;
    uint8_t colour2Green;
    uint32_t tick;
    uint8_t colour2Blue;
    uint8_t byte25;
    int16_t option;
    uint32_t colour1;  // 0x00BBGGRR
    uint8_t useCanvasWrap;
    uint8_t oneMask;  // one mask for all petals
    uint8_t byteF, byteG;
    int16_t petalShape;  // 0 ellipse, 1 diamond, 2 lens, 3 bright parts, 4 dark parts
    int16_t petalCount;
    int16_t valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TBloomPrms, colour2Red) == 18 && offsetof(TBloomPrms, colour2Blue) == 24);
static_assert(offsetof(TBloomPrms, colour1) == 28 && offsetof(TBloomPrms, oneMask) == 33);
static_assert(offsetof(TBloomPrms, petalShape) == 36 && offsetof(TBloomPrms, petalCount) == 38);

class BloomTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1400;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "BloomTool",
        .blockName = "BlomPrms",
        .presetCount = 5,
        .strokeQualityAt = 48,
        .replayQualityAt = 50,
        .finalQualityAt = 54,
        .randomByteAt = 44,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    BloomTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~BloomTool() override;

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
    bool BuildBloomStamp();
    void PickColours(int mode);

    int32_t stepDivisor = 8;
    int32_t petalLength = 0;
    int32_t petalWidth = 0;
    int32_t petalCount = 0;
    int32_t maskCount = 0;

    static constexpr int kMaxPetals = 12;
    std::unique_ptr<TDib> brush;                                  // W x W petal colours
    std::array<std::unique_ptr<TImgMask>, kMaxPetals> petalMasks;  // the first maskCount in use
    std::array<float, kMaxPetals> baseAngles{};     // direction each mask was drawn in
    std::array<float, kMaxPetals> radiusOffsets{};  // inner end of each petal from the centre
    std::array<float, kMaxPetals> petalAngles{};    // present direction of each petal
    int32_t brushSide = 0;
    float petalDiagonal = 0.0f;

private:
    void FreeBrush();
    // The build's steps: outlines drawn into the masks, the picture copy, masks cut from the
    // picture and the colour ramps.
    void DrawPetalOutline(int i, int16_t shape);
    void CutPictureMask(int i, bool invert);
    bool ColourBrush(int16_t variant);
    void StampPetal(const TWarpFrame& frame, float radius, float angle, float brushAngle);
};
