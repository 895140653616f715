// WhiskTool: whisks stamps of the picture round the stroke.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/dib.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"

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
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;

    void SetParams(bool random);
    void ApplyWarp();
    bool BuildWhiskStamp();

    std::unique_ptr<TDib> brush;        // the picture under the stroke's start, or its shape fill
    std::unique_ptr<TImgMask> brushMask;  // inside 252 or 255, outside 0
    int32_t pointAX = 0, pointAY = 0;  // the step's end
    int32_t pointBX = 0, pointBY = 0;  // the step's start
    int32_t brushW = 0, brushH = 0;
    int32_t anchorX = 0, anchorY = 0;
    int32_t count = 0;
    float countF = 0.0f;
    float stampSpacing = 0.0f;
    float travelled = 0.0f;
    int32_t counterA = 0, counterB = 0;
    int16_t mode = 0;
};
