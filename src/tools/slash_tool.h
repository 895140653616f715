// SlashTool: cuts the picture along the stroke and shifts its sides apart.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// SlshPrms, the class option block.
#pragma pack(push, 1)
struct TSlashBlock {
    int16_t size;
    int16_t variant;
    // Percent of the size, added to it for the second size.
    int16_t size2;
    // Percent of twice the size, giving the cut length; 100 makes the cut two sizes long.
    int16_t size3;
    uint32_t firstColour;     // 0x00BBGGRR
    uint8_t secondColour[3];  // red, green, blue
    uint8_t unused15[3];
    // 0 to 4 name fixed or current colours, 111 keeps the stored colour, and higher numbers draw
    // one. Unlisted numbers below 111 give black.
    int16_t firstPreset;
    uint8_t fill;
    uint8_t unused21;
    uint8_t secondPreset;
    uint8_t unused23;
    int16_t strength;
    uint8_t wrap;
    uint8_t unused27[15];
    uint8_t randomPrms;
    uint8_t unused43;
    uint8_t strokeQuality;
    uint8_t unused45;
    uint8_t replayQuality;
    uint8_t unused47[3];
    uint8_t finalQuality;
    uint8_t unused51;
};
#pragma pack(pop)
// The bit cast of the defaults below needs equal sizes, and the block is read by fixed byte
// offsets, so a field may not move.
static_assert(sizeof(TSlashBlock) == sizeof(class_block_defaults::kSlshPrms));
static_assert(offsetof(TSlashBlock, firstColour) == 8 && offsetof(TSlashBlock, secondColour) == 12);
static_assert(offsetof(TSlashBlock, firstPreset) == 18 && offsetof(TSlashBlock, fill) == 20);
static_assert(offsetof(TSlashBlock, secondPreset) == 22 && offsetof(TSlashBlock, strength) == 24);
static_assert(offsetof(TSlashBlock, wrap) == 26 && offsetof(TSlashBlock, randomPrms) == 42);
static_assert(offsetof(TSlashBlock, strokeQuality) == 44 && offsetof(TSlashBlock, finalQuality) == 50);
inline constexpr TSlashBlock kSlashDefaults = std::bit_cast<TSlashBlock>(class_block_defaults::kSlshPrms);

// Slash's names of the stroke block's fields.
struct [[gnu::may_alias]] TSlashPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t size3;
    int16_t strength;
    int16_t variant;
    uint8_t effectsArea;
    uint8_t fill;  // what fills the cut
    uint8_t secondPreset;
    // The second colour is split: red sits here, green and blue after the tick.
    uint8_t secondRed;
    uint32_t tick;
    uint8_t secondGreen;
    uint8_t secondBlue;
    int16_t firstPreset;
    uint32_t firstColour;  // 0x00BBGGRR
    uint8_t useCanvasWrap;
    uint8_t byteE, byteF, byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TSlashPrms, fill) == 17 && offsetof(TSlashPrms, secondPreset) == 18);
static_assert(offsetof(TSlashPrms, secondGreen) == 24 && offsetof(TSlashPrms, firstPreset) == 26);
static_assert(offsetof(TSlashPrms, firstColour) == 28);

// The options last across strokes in the class block, while the members below are worked out anew
// for a stroke, largely in PrepareStroke.
class SlashTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1666;
    // The quality and random byte positions are offsets into TSlashBlock and must change together
    // with it.
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "SlashTool",
        .blockName = "SlshPrms",
        .presetCount = 3,
        .strokeQualityAt = 44,
        .replayQualityAt = 46,
        .finalQualityAt = 50,
        .randomByteAt = 42,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    SlashTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~SlashTool() override;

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
    // The kernel for the current segment, after the earlier segments of a round corner.
    void DrawStep();
    void SetPresetColour(int16_t preset, bool second);

    // The second size with its fraction cut off.
    int32_t secondSizeInt = 0;
    float cutLength = 0.0f;
    // Set from the variant: 8 for variant 2, 5 for 3, 4 for 4 and 6, 3 for 7, and 2 for the rest.
    float spacing = 2.0f;
    // 1 for a plain stroke; presets and scripts set the inverse of their size scale, so a scale of
    // 2 gives 0.5.
    float shadeScale = 1.0f;
    // Red, green and blue of the resolved first colour, written by SetPresetColour along with the
    // stroke block.
    uint8_t firstRgb[3] = {0, 0, 0};
    uint8_t secondRgb[3] = {0, 0, 0};
    uint8_t startFlag = 0;
    int16_t penState = 0;  // 2: the pen is up; the next step only records
};
