// BloomTool: grows petals of the picture round the stroke.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/dib.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"

struct TWarpFrame;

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
