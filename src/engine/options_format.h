// The option records kept in the settings, byte for byte as stored: little-endian, fixed-width
// fields at their natural alignment (so no packing is needed), sizes and offsets asserted.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the option records are stored as they lie in memory");

// "QuoOpts": the program's options block, kept in the shared context. Fields named keepNN are
// stored and defaulted, but nothing interprets them.
struct TQuoOptsRec {
    uint8_t keep0;
    uint8_t keep1;
    uint8_t keep2;
    uint8_t keep3;
    uint8_t keep4;
    uint8_t keep5[2];
    uint8_t keep7;
    uint8_t keep8;
    uint8_t keep9;
    uint8_t keep10;
    char effectsArea;         // units digit 1: within the picture; tens digit 1: refresh margins
    int32_t speedCode;        // 1..4
    uint8_t keep16;
    char uiStyle;             // 'S' system colours, 'C' or 'W' the program's own looks
    uint8_t keep18;
    uint8_t keep19;
    uint8_t darkFlag;
    char uiSize;              // 'n', 'l', 'j', 'h', 'e', 'g' from small to large
    uint8_t keep22;
    uint8_t keep23;
    uint8_t keep24;
    uint8_t mirrorMargins;    // copied to the shared context by the saver window
    int16_t mapCode;          // map function of every new canvas geometry
    uint8_t mapSampling;      // 0 one sample, 1 five, 2 and above nine per pixel
    uint8_t mapRefresh;       // one sample per pixel while running when at least the sampling level
    uint8_t interruptRender;  // copied into every new tool and effect
    uint8_t keep31[11];
    int16_t version;          // version of the program that wrote the block
    int32_t bgColour;         // 0x00BBGGRR
};
static_assert(sizeof(TQuoOptsRec) == 48);
static_assert(offsetof(TQuoOptsRec, effectsArea) == 11);
static_assert(offsetof(TQuoOptsRec, speedCode) == 12);
static_assert(offsetof(TQuoOptsRec, uiStyle) == 17);
static_assert(offsetof(TQuoOptsRec, keep18) == 18);
static_assert(offsetof(TQuoOptsRec, darkFlag) == 20);
static_assert(offsetof(TQuoOptsRec, uiSize) == 21);
static_assert(offsetof(TQuoOptsRec, mirrorMargins) == 25);
static_assert(offsetof(TQuoOptsRec, mapCode) == 26);
static_assert(offsetof(TQuoOptsRec, mapSampling) == 28);
static_assert(offsetof(TQuoOptsRec, mapRefresh) == 29);
static_assert(offsetof(TQuoOptsRec, interruptRender) == 30);
static_assert(offsetof(TQuoOptsRec, version) == 42);
static_assert(offsetof(TQuoOptsRec, bgColour) == 44);

// The defaults of a block that is absent; the size letter comes from the desktop afterwards.
inline constexpr TQuoOptsRec kDefaultQuoOpts{
    .keep0 = 0, .keep1 = 1, .keep2 = 1, .keep3 = 0, .keep4 = 1, .keep5 = {0, 0}, .keep7 = 1,
    .keep8 = 0, .keep9 = 0, .keep10 = 0, .effectsArea = 10, .speedCode = 3, .keep16 = 0,
    .uiStyle = 'W', .keep18 = 1, .keep19 = 1, .darkFlag = 0, .uiSize = 0, .keep22 = 0,
    .keep23 = 0, .keep24 = 1, .mirrorMargins = 1, .mapCode = 7011, .mapSampling = 2,
    .mapRefresh = 2, .interruptRender = 1, .keep31 = {}, .version = 0, .bgColour = 0x00242424,
};

// "MaskOpts": the mask options of the engine; they seed every new canvas.
struct TMaskOptsRec {
    int16_t version;            // version of the program that wrote the block
    int16_t bgMode;             // 0 mask colour, 1 original picture, 2 last set picture
    int32_t colour;             // 0x00BBGGRR
    int16_t shape;              // 0 circle, 1 oval, 2 diamond, 3 hexagon, 100 and above stencil
    int16_t shapeMode;          // shape masks: 0 on/off (threshold), other values blend
    int16_t pictureMode;        // picture masks
    uint8_t invert;             // invert the shape mask
    uint8_t shapeContrast;      // percent
    uint8_t pictureContrast;    // percent
    uint8_t meanThreshold;      // picture-mask threshold from the mask's mean level
    uint8_t captureUnmasked;    // picture masks are taken with the current mask switched off
    uint8_t keep19;
    uint8_t shapeThreshold;
    uint8_t pictureThreshold;
    uint8_t keep22[42];
};
static_assert(sizeof(TMaskOptsRec) == 64);
static_assert(offsetof(TMaskOptsRec, bgMode) == 2);
static_assert(offsetof(TMaskOptsRec, colour) == 4);
static_assert(offsetof(TMaskOptsRec, shape) == 8);
static_assert(offsetof(TMaskOptsRec, shapeMode) == 10);
static_assert(offsetof(TMaskOptsRec, pictureMode) == 12);
static_assert(offsetof(TMaskOptsRec, invert) == 14);
static_assert(offsetof(TMaskOptsRec, shapeContrast) == 15);
static_assert(offsetof(TMaskOptsRec, pictureContrast) == 16);
static_assert(offsetof(TMaskOptsRec, meanThreshold) == 17);
static_assert(offsetof(TMaskOptsRec, captureUnmasked) == 18);
static_assert(offsetof(TMaskOptsRec, shapeThreshold) == 20);
static_assert(offsetof(TMaskOptsRec, pictureThreshold) == 21);

// The defaults of an absent block; the version is the engine's.
inline constexpr TMaskOptsRec DefaultMaskOpts(int16_t engineVersion)
{
    return TMaskOptsRec{
        .version = engineVersion, .bgMode = 2, .colour = 0x00333333, .shape = 1, .shapeMode = 0,
        .pictureMode = 0, .invert = 0, .shapeContrast = 100, .pictureContrast = 166,
        .meanThreshold = 1, .captureUnmasked = 1, .keep19 = 0, .shapeThreshold = 128,
        .pictureThreshold = 128, .keep22 = {},
    };
}

// The shared context keeps QuoOpts as the stored bytes; these convert between the two forms.
inline TQuoOptsRec QuoOptsFromBytes(const std::array<uint8_t, 48>& bytes)
{
    TQuoOptsRec rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    return rec;
}

inline std::array<uint8_t, 48> QuoOptsToBytes(const TQuoOptsRec& rec)
{
    std::array<uint8_t, 48> bytes;
    std::memcpy(bytes.data(), &rec, sizeof rec);
    return bytes;
}
