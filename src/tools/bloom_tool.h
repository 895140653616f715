// BloomTool: grows petals of the picture round the stroke.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class BloomTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1400;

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
    bool SetQuality(bool store, uint8_t quality, uint8_t mode) override;

    void SetParams(bool random);
    void ApplyWarp();
    bool BuildBloomStamp();
    void PickColours(int mode);

    int32_t stepDivisor = 8;
    int32_t petalLength = 0;
    int32_t petalWidth = 0;
    int32_t petalCount = 0;
    int32_t maskCount = 0;
};
