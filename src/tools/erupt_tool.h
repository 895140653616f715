// EruptTool: throws rings, jets or bursts of the picture from a moving head.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class EruptTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1404;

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
    bool SetQuality(bool store, uint8_t quality, uint8_t mode) override;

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
};
