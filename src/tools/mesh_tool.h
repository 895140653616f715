// MeshTool: draws a coloured mesh over the picture along the stroke.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// MeshPrms, the class option block.
#pragma pack(push, 1)
struct TMeshBlock {
    int16_t lineWidth;
    int16_t colourSource;  // the colour pick mode
    int16_t valueH;
    int16_t meshMode;
    uint32_t colour1;     // 0x00BBGGRR
    uint8_t colour2[3];   // red, green, blue
    uint8_t unused15;
    int16_t density;
    uint8_t unused18[4];
    int16_t size;
    uint8_t unused24[2];
    uint8_t wrap;
    uint8_t randomPrms;
    uint8_t unused28[16];
    uint8_t strokeQuality;
    uint8_t unused45;
    uint8_t replayQuality;
    uint8_t unused47[3];
    uint8_t finalQuality;
    uint8_t unused51;
};
#pragma pack(pop)
static_assert(sizeof(TMeshBlock) == sizeof(class_block_defaults::kMeshPrms));
static_assert(offsetof(TMeshBlock, colour1) == 8 && offsetof(TMeshBlock, colour2) == 12);
static_assert(offsetof(TMeshBlock, density) == 16 && offsetof(TMeshBlock, size) == 22);
static_assert(offsetof(TMeshBlock, wrap) == 26 && offsetof(TMeshBlock, randomPrms) == 27);
static_assert(offsetof(TMeshBlock, strokeQuality) == 44 && offsetof(TMeshBlock, finalQuality) == 50);
inline constexpr TMeshBlock kMeshDefaults = std::bit_cast<TMeshBlock>(class_block_defaults::kMeshPrms);

// Mesh's names of the stroke block's fields.
struct [[gnu::may_alias]] TMeshPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;     // the mesh mode: 0 regular web, 2 noise band, 3 tendril line, 4 grid band, else irregular web
    int16_t size3;     // line width
    int16_t strength;  // density
    int16_t variant;   // the colour pick mode
    uint8_t effectsArea;
    uint8_t flagA;
    uint8_t colour2Red;
    uint8_t colour2Green;
    uint32_t tick;
    uint8_t colour2Blue;
    uint8_t byte25;
    uint8_t optionLow;
    uint8_t optionHigh;
    uint32_t colour1;  // 0x00BBGGRR
    uint8_t useCanvasWrap;
    uint8_t byteE, byteF, byteG;
    int16_t valueH;
    int16_t counterA, counterB;  // noise offsets
    int16_t valueK, valueL, valueM;
};
static_assert(offsetof(TMeshPrms, colour2Red) == 18 && offsetof(TMeshPrms, colour2Blue) == 24);
static_assert(offsetof(TMeshPrms, optionLow) == 26 && offsetof(TMeshPrms, colour1) == 28);
static_assert(offsetof(TMeshPrms, counterA) == 38);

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
    // The six colour bytes of the kernel from the block's two colours.
    void TakeColours();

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
