// Script files (.qrs): a signature, a header, a table of steps, the payload of each step at the
// offset its step gives, and a track of view positions. Records lie in the file as they lie in
// memory: little-endian, packed, each at its fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace script {

inline constexpr int32_t kSignatureSize = 12;
inline constexpr int32_t kCurrentVersion = 31;
inline constexpr int32_t kOldestVersion = 11;     // versions below are refused
inline constexpr int32_t kFirstStepOffset = 92;   // signature + header
inline constexpr int32_t kStepGrowth = 32;

// Step codes by range.
inline constexpr int32_t kToolFirst = 200;
inline constexpr int32_t kEffectFirst = 2000;
inline constexpr int32_t kBlock3000First = 3000;
inline constexpr int32_t kMaskFirst = 6000;
inline constexpr int32_t kBlock7000First = 7000;
inline constexpr int32_t kViewFirst = 8000;
inline constexpr int32_t kEndCode = 9000;
// Event codes the player hands out besides the steps' own.
inline constexpr int16_t kNextPoint = 1999;
inline constexpr int16_t kReapplyBlock = 1998;
inline constexpr int16_t kPlaceBurst = 2990;
inline constexpr int16_t kAnimateOnly = 2999;
inline constexpr int16_t kSharpen = 5005;
inline constexpr int16_t kOldContort = 1111;  // plays as Contort
inline constexpr int16_t kContort = 1260;

// Sizes of the blocks of older layouts.
inline constexpr int32_t kOldToolBlockSize = 32;
inline constexpr int32_t kOldEventSize = 84;
inline constexpr int32_t kOldViewBlockSize = 28;
inline constexpr int32_t kOldTrackRecSize = 4;
inline constexpr int32_t kUnusedBlockSize = 48;  // steps 3000-5999 and 7000-7999

#pragma pack(push, 1)

struct TScriptHeader {
    int32_t stepCount = 0;
    int16_t scriptOptA = 0;
    int16_t scriptOptB = 0;
    int32_t trackCount = 0;
    int32_t trackOffset = 0;
    uint8_t reserved16[22] = {};
    int16_t version = 0;
    uint8_t reserved40[40] = {};
};

struct TScriptStep {
    int16_t code = 0;
    int16_t interval = 0;       // ms
    int32_t payloadOffset = 0;
    uint8_t reserved8[4] = {};
    int16_t first = 0;          // replayed range of points or frames
    int16_t last = 0;
    uint8_t mode = 0;           // tool steps: above 10 re-apply the block to the last stroke
    uint8_t reserved17[7] = {};
};

struct TImageStepBlock {
    int16_t reserved0 = 0;
    int16_t sizeMark = 0;       // above 0: recorded sizes valid; 0 and above: offsets valid
    uint8_t reserved4[2] = {};
    uint8_t altMode = 0;
    uint8_t displayFlag = 0;
    int16_t altWidth = 0;
    int16_t altHeight = 0;
    int16_t recWidth = 0;
    int16_t recHeight = 0;
    int16_t recLeft = 0;
    int16_t recTop = 0;
    uint8_t reserved20[12] = {};
};

struct TMaskStepBlock {
    int16_t maskCode = 0;       // above 6650: made from the picture
    uint8_t maskOn = 0;
    uint8_t reserved3 = 0;
    int16_t backgroundMode = 0;
    int16_t shape = 0;
    uint32_t colour = 0;
    uint8_t invert = 0;
    uint8_t contrast = 0;
    uint8_t reserved14 = 0;
    uint8_t threshold = 0;
    int16_t mode = 0;
    uint8_t reserved18[46] = {};
};

struct TViewStepBlock {
    uint8_t tilingOn = 0;
    uint8_t centeringOn = 0;
    int16_t imageOffsetX = 0;
    int16_t imageOffsetY = 0;
    int16_t tileWidth = 0;
    int16_t tileHeight = 0;
    int16_t legacyMode = 0;     // before version 28: 20 + n loop, 30 + n ping-pong
    int32_t trackFirst = 0;
    int32_t trackEnd = 0;       // exclusive
    uint8_t wanderOn = 0;
    uint8_t reserved21[3] = {};
    int16_t tileOffsetX = 0;
    int16_t tileOffsetY = 0;
    int16_t viewValue = 0;
    int16_t rotationAux = 0;
    int16_t rotation = 0;
    int16_t reserved34 = 0;
    int16_t trackMode = 0;      // 0 none, 1 loop, 2 ping-pong, 3 hold
    uint8_t reserved38[10] = {};
};

struct TWanderRec {
    int16_t imageOffsetX = 0;
    int16_t imageOffsetY = 0;
    int16_t tileOffsetX = 0;
    int16_t tileOffsetY = 0;
    int16_t rotation = 0;
    int16_t viewValue = 0;
    uint8_t reserved12[4] = {};
};

// The "ScrOpts" settings value.
struct TScrOpts {
    int16_t optA = 0;            // copied into reset headers
    int16_t optB = 0;
    int16_t keepSaverInterval = 0;  // non-zero: the steps' intervals are ignored
    int16_t unused6 = 0;
    uint8_t unused8 = 1;
    uint8_t unused9[21] = {};
    int16_t version = kCurrentVersion;
    int16_t keepDisplay = 1;     // 0: a picture step applies its display flag
    int16_t drosteCurrentArea = 1;  // non-zero: Droste steps take the current effects area
    uint8_t unused36[38] = {};
};

#pragma pack(pop)

template <class T>
inline constexpr bool kFileRecord = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>;

static_assert(sizeof(TScriptHeader) == 80 && kFileRecord<TScriptHeader>);
static_assert(offsetof(TScriptHeader, trackOffset) == 12 && offsetof(TScriptHeader, version) == 38);
static_assert(sizeof(TScriptStep) == 24 && kFileRecord<TScriptStep>);
static_assert(offsetof(TScriptStep, first) == 12 && offsetof(TScriptStep, mode) == 16);
static_assert(sizeof(TImageStepBlock) == 32 && kFileRecord<TImageStepBlock>);
static_assert(offsetof(TImageStepBlock, altMode) == 6 && offsetof(TImageStepBlock, recTop) == 18);
static_assert(sizeof(TMaskStepBlock) == 64 && kFileRecord<TMaskStepBlock>);
static_assert(offsetof(TMaskStepBlock, colour) == 8 && offsetof(TMaskStepBlock, threshold) == 15);
static_assert(offsetof(TMaskStepBlock, mode) == 16);
static_assert(sizeof(TViewStepBlock) == 48 && kFileRecord<TViewStepBlock>);
static_assert(offsetof(TViewStepBlock, trackFirst) == 12 && offsetof(TViewStepBlock, wanderOn) == 20);
static_assert(offsetof(TViewStepBlock, tileOffsetX) == 24 && offsetof(TViewStepBlock, rotation) == 32);
static_assert(offsetof(TViewStepBlock, trackMode) == 36);
static_assert(sizeof(TWanderRec) == 16 && kFileRecord<TWanderRec>);
static_assert(sizeof(TScrOpts) == 74 && kFileRecord<TScrOpts>);
static_assert(offsetof(TScrOpts, version) == 30 && offsetof(TScrOpts, drosteCurrentArea) == 34);

}  // namespace script
