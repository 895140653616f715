// EruptTool: throws rings, jets or bursts of the picture from a moving head.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dib.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"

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
