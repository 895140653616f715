// MeshTool: draws a coloured mesh over the picture along the stroke.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class MeshTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1444;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "MeshTool",
        .blockName = "MeshPrms",
        .presetCount = 6,
        .strokeQualityAt = 44,
        .replayQualityAt = 46,
        .finalQualityAt = 50,
        .randomByteAt = 27,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    MeshTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~MeshTool() override;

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
    void PickColours(int mode);

    int32_t planValue = 8;
    float stepValue = 8.0f;
    int32_t startX = 0, startY = 0;
    int32_t meshI = 0, meshJ = 0;
    int32_t meshSize3 = 0;
    int32_t meshStrength = 0;
    float meshStrengthF = 0.0f;
    int32_t meshSize2 = 0;
    uint8_t bigSize2 = 0;
    int32_t counters[3] = {0, 0, 0};
    float floats[2] = {0.0f, 0.0f};
    uint8_t flags[2] = {0, 0};
    uint8_t colours[6] = {0, 0, 0, 0, 0, 0};
    int16_t penState = 0;

    // The kernel: the stroke state of a drawn step (false when the step is too short) and the
    // renderers of the modes other than the regular web.
    bool AdvanceMeshStroke(int32_t x, int32_t y);
    void DrawMesh2();
    void DrawMesh3();
    void DrawMeshGrid();
    void DrawMeshIrregularWeb();
    // Webs: the rotation and the radius; bands: the last direction and the run length.
    float& WebAngle() { return floats[0]; }
    float& RunLength() { return floats[1]; }
    uint8_t& NewRun() { return flags[0]; }
    uint8_t& GridParity() { return flags[1]; }
    float phases[3] = {0.0f, 0.0f, 0.0f};
};
