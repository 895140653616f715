// CloneTool: stamps copies of the picture around the start point along the stroke.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class CloneTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1551;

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
    bool SetQuality(bool store, uint8_t quality, uint8_t mode) override;

    void SetParams(bool random);
    void ApplyWarp();
    bool BuildCloneStamp();

    int32_t anchorX = 0, anchorY = 0;
    int32_t frameIndex = 0;
    int32_t frameDirection = 1;
    float distance = 0.0f;
    float direction = 0.0f;
    float stampSpacing = 0.0f;
};
