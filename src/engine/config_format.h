// The configuration file (".quo"): its byte-exact records, little-endian, fixed-width fields at
// their natural alignment, sizes and offsets asserted.
//
// File layout (int32 unless noted):
//   0    12 bytes  version header: the engine's version text, NUL-padded
//   12   164 bytes the option block (TRunOptsBlock)
//   176  wander count W (0..11) and W wander pattern codes         (version 28 and later)
//        entry count N, then N weight entries: tools and effects first, then map functions
//        gallery count G and G counted strings
//        counted string: the image folder
//        counted string: the audio path
//        script count S and S counted strings                       (version 11 and later)
// A counted string is an int32 byte length followed by that many bytes of UTF-8, unterminated.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the configuration records are stored as they lie in memory");

inline constexpr int kCfgHeaderSize = 12;
inline constexpr int kCfgWanderSince = 28;   // files older than this carry no wander list
inline constexpr int kCfgScriptsSince = 11;  // files older than this carry no script list
inline constexpr int kCfgOldestVersion = 10;

// The option block of the configuration record. Fields named keepNN are stored and defaulted but
// nothing interprets them.
struct TRunOptsBlock {
    uint8_t keep0;
    uint8_t keep1;
    uint8_t keep2;
    uint8_t keep3;
    uint8_t tilingOn;
    uint8_t tileCentering;         // 0 never, 1 always, 2 random choice
    uint8_t tileWandering;         // 0 never, 1 always, 2 random choice
    char imageSource;              // 'G' gallery, 'F' folder, 'D' desktop
    char imageOrder;               // 'R' random, 'S' sequential from the first, 'X' from a random start
    uint8_t reserved9[3];
    int32_t actionsPerImage;       // tools and effects before a new picture is loaded
    int32_t actionsPerRevert;      // tools and effects before the picture is reverted
    uint8_t imageSubDirs;
    uint8_t playAudio;
    uint8_t audioLoop;
    uint8_t showPlayer;
    char audioSource;              // 'P' audio folder, 'C' audio CD
    uint8_t audioSubDirs;
    uint8_t reserved26[2];
    int32_t effectsArea;           // 0 within the picture, 1 full window, 2 random choice
    uint8_t audioRandom;
    uint8_t reserved33;
    char keepText34[20];           // a zero-terminated text, kept empty
    uint8_t randomActionsOn;
    uint8_t scriptsOn;
    uint8_t maskingOn;
    uint8_t maskShapes[5];         // circle, oval, diamond, hexagon, current stencil
    uint8_t randomMaskBackground;
    uint8_t randomMaskStencils;
    uint8_t skipFinalRenders;
    uint8_t sequonsOn;
    uint8_t mappingOn;
    uint8_t keep67[9];
    int16_t randomWeight;          // relative frequency of random tools and effects
    int16_t scriptWeight;          // relative frequency of scripted sequences
    int16_t scriptOrder;           // 0 random, otherwise in list order
    int16_t maskPercent;
    int16_t maskBackground;        // 0 mask colour, 1 original, 2 last set picture, 3 random choice
    int16_t maskMode;              // 0 on/off, 1 blend, 2 random choice
    int16_t tilingPercent;
    int16_t sequonWeight;          // relative frequency of Sequons
    int16_t mappingPercent;
    uint8_t shiftType;             // 0 tile, 1 picture, 2 random choice
    uint8_t randomRotations;
    int16_t wanderSeconds;         // wander duration
    int16_t keep98[11];
    int32_t keep120[11];
};
static_assert(sizeof(TRunOptsBlock) == 164);
static_assert(offsetof(TRunOptsBlock, tilingOn) == 4);
static_assert(offsetof(TRunOptsBlock, imageOrder) == 8);
static_assert(offsetof(TRunOptsBlock, actionsPerImage) == 12);
static_assert(offsetof(TRunOptsBlock, actionsPerRevert) == 16);
static_assert(offsetof(TRunOptsBlock, imageSubDirs) == 20);
static_assert(offsetof(TRunOptsBlock, audioSubDirs) == 25);
static_assert(offsetof(TRunOptsBlock, effectsArea) == 28);
static_assert(offsetof(TRunOptsBlock, audioRandom) == 32);
static_assert(offsetof(TRunOptsBlock, keepText34) == 34);
static_assert(offsetof(TRunOptsBlock, randomActionsOn) == 54);
static_assert(offsetof(TRunOptsBlock, maskShapes) == 57);
static_assert(offsetof(TRunOptsBlock, randomMaskBackground) == 62);
static_assert(offsetof(TRunOptsBlock, mappingOn) == 66);
static_assert(offsetof(TRunOptsBlock, randomWeight) == 76);
static_assert(offsetof(TRunOptsBlock, maskPercent) == 82);
static_assert(offsetof(TRunOptsBlock, tilingPercent) == 88);
static_assert(offsetof(TRunOptsBlock, mappingPercent) == 92);
static_assert(offsetof(TRunOptsBlock, shiftType) == 94);
static_assert(offsetof(TRunOptsBlock, randomRotations) == 95);
static_assert(offsetof(TRunOptsBlock, wanderSeconds) == 96);
static_assert(offsetof(TRunOptsBlock, keep98) == 98);
static_assert(offsetof(TRunOptsBlock, keep120) == 120);

inline constexpr TRunOptsBlock kDefaultRunOpts{
    .keep0 = 1, .keep1 = 0, .keep2 = 1, .keep3 = 1,
    .tilingOn = 1, .tileCentering = 2, .tileWandering = 2, .imageSource = 'G', .imageOrder = 'X',
    .reserved9 = {}, .actionsPerImage = 24, .actionsPerRevert = 8,
    .imageSubDirs = 0, .playAudio = 0, .audioLoop = 0, .showPlayer = 1, .audioSource = 'P',
    .audioSubDirs = 0, .reserved26 = {}, .effectsArea = 0, .audioRandom = 1, .reserved33 = 0,
    .keepText34 = {},
    .randomActionsOn = 1, .scriptsOn = 0, .maskingOn = 1, .maskShapes = {1, 1, 1, 1, 0},
    .randomMaskBackground = 1, .randomMaskStencils = 1, .skipFinalRenders = 0, .sequonsOn = 1,
    .mappingOn = 1, .keep67 = {},
    .randomWeight = 6, .scriptWeight = 2, .scriptOrder = 0, .maskPercent = 11, .maskBackground = 2,
    .maskMode = 0, .tilingPercent = 11, .sequonWeight = 2, .mappingPercent = 22, .shiftType = 2,
    .randomRotations = 1, .wanderSeconds = 8, .keep98 = {}, .keep120 = {},
};

// One weight entry: a tool, effect or map function taking part in the draws.
struct TWeightEntry {
    int32_t code;
    uint8_t enabled;
    uint8_t pad5[3];
    int32_t weight;
    uint8_t pad12[12];
};
static_assert(sizeof(TWeightEntry) == 24);
static_assert(offsetof(TWeightEntry, enabled) == 4);
static_assert(offsetof(TWeightEntry, weight) == 8);

inline constexpr TWeightEntry MakeWeightEntry(int32_t code, uint8_t enabled, int32_t weight)
{
    return TWeightEntry{.code = code, .enabled = enabled, .pad5 = {}, .weight = weight, .pad12 = {}};
}
