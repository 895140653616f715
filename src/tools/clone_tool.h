// CloneTool: stamps copies of the picture around the start point along the stroke.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/dib.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"

struct TWarpFrame;

class CloneTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1551;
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

    int32_t anchorX = 0, anchorY = 0;
    int32_t frameIndex = 0;
    int32_t frameDirection = 1;
    float distance = 0.0f;
    float direction = 0.0f;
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
