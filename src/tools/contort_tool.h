// ContortTool: twists the picture into loops and waves along the stroke.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class ContortTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1260;

    ContortTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~ContortTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    bool SetQuality(bool store, uint8_t quality, uint8_t mode) override;

    void SetParams(bool random);
    void DrawContort0();
    void DrawContort1();
    void DrawContort2();
    void DrawContort3();

    int32_t startX = 0, startY = 0;
    float startXF = 0.0f, startYF = 0.0f;
};
