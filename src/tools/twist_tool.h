// TwistTool: turns the picture about the stroke's start point in a ring peaking at the tool's size.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// TwstPrms, the class option block.
#pragma pack(push, 1)
struct TTwistBlock {
    // Used when the parameters are not drawn at random; PrepareStroke raises values below 2.
    int16_t size;
    uint8_t unused2[2];
    int16_t variant;
    uint8_t unused6[2];
    uint8_t wrap;
    uint8_t unused9[7];
    uint8_t randomPrms;
    uint8_t unused17;
    uint8_t strokeQuality;
    uint8_t unused19;
    uint8_t replayQuality;
    uint8_t unused21[3];
    uint8_t finalQuality;
    uint8_t unused25[3];
};
#pragma pack(pop)
// The block is read as raw bytes, and kTraits repeats some offsets as plain numbers. These checks
// stop the build if a field moves, but they do not compare with kTraits, so both must be changed
// together.
static_assert(sizeof(TTwistBlock) == sizeof(class_block_defaults::kTwstPrms));
static_assert(offsetof(TTwistBlock, variant) == 4 && offsetof(TTwistBlock, wrap) == 8);
static_assert(offsetof(TTwistBlock, randomPrms) == 16 && offsetof(TTwistBlock, strokeQuality) == 18);
static_assert(offsetof(TTwistBlock, replayQuality) == 20 && offsetof(TTwistBlock, finalQuality) == 24);
inline constexpr TTwistBlock kTwistDefaults = std::bit_cast<TTwistBlock>(class_block_defaults::kTwstPrms);

// Keeps the stroke's centre and size apart from prms, so that the steps of a stroke work from
// values settled at its beginning.
class TwistTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1220;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "TwistTool",
        .blockName = "TwstPrms",
        .presetCount = 3,
        .strokeQualityAt = 18,
        .replayQualityAt = 20,
        .finalQualityAt = 24,
        .randomByteAt = 16,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    TwistTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~TwistTool() override;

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
    void RenderLastStep() override;

    void SetParams(bool random);
    void ApplyWarp();

    // Set by PrepareStroke from the start point and not moved by the steps; StepStroke measures
    // its sweep from here.
    int32_t centreX = 0, centreY = 0;
    // Copied from prms at the first step drawn, not in PrepareStroke.
    int32_t variant = 0;
    float centreXF = 0.0f, centreYF = 0.0f;
    float size = 0.0f;
    uint8_t replayDefer = 0;  // set while a replay records points without drawing them
};
