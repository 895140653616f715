// The two option records the image utilities keep in the settings, byte for byte as stored:
// packed, little-endian, fixed-width fields. Both are written whole as binary values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace BrxImgUt {

static_assert(std::endian::native == std::endian::little,
              "the option records are stored as they lie in memory");

#pragma pack(push, 1)

// Save options ("ImgOpts").
struct TImgOptsRec {
    uint8_t useFixedFormat;    // 1: save in the default format; 0: keep the source's format
    char defaultExt[6];        // default save extension without the dot, zero-padded
    uint8_t recVersion;        // record version; 0 until the record was first written
    int32_t jpegQuality;       // 1..100
    uint8_t j2kLossless;
    uint8_t pad13[3];
    int32_t tiffCompression;   // libtiff code: 1, 5, 7, 32773, 32909, 32946
    int32_t keep20;            // kept as stored, not interpreted here
    uint8_t saveRemakeScript;
    uint8_t scriptLocation;    // 0 beside the image, 1 ask for a name, 2 remake folder
    uint8_t pad26[2];
    uint8_t showPreview;       // the open-image dialog shows its preview
    uint8_t pad29;
    int16_t keep30;            // kept as stored, not interpreted here
    uint8_t writeExif;         // the writers embed the image's Exif block
    uint8_t pad33[3];
};

// Colour options ("ColOpts"): read, defaulted and kept; nothing here interprets a field.
struct TColOptsRec {
    int32_t keep0;
    int32_t keep4;
    int16_t keep8;
    uint8_t keep10[14];
    int16_t keep24;
    int16_t keep26[16];
    uint8_t pad58[2];
};

#pragma pack(pop)

constexpr int kImgOptsSize = 36;
constexpr int kColOptsSize = 60;

static_assert(sizeof(TImgOptsRec) == kImgOptsSize);
static_assert(offsetof(TImgOptsRec, defaultExt) == 1);
static_assert(offsetof(TImgOptsRec, recVersion) == 7);
static_assert(offsetof(TImgOptsRec, jpegQuality) == 8);
static_assert(offsetof(TImgOptsRec, j2kLossless) == 12);
static_assert(offsetof(TImgOptsRec, tiffCompression) == 16);
static_assert(offsetof(TImgOptsRec, keep20) == 20);
static_assert(offsetof(TImgOptsRec, saveRemakeScript) == 24);
static_assert(offsetof(TImgOptsRec, scriptLocation) == 25);
static_assert(offsetof(TImgOptsRec, showPreview) == 28);
static_assert(offsetof(TImgOptsRec, keep30) == 30);
static_assert(offsetof(TImgOptsRec, writeExif) == 32);

static_assert(sizeof(TColOptsRec) == kColOptsSize);
static_assert(offsetof(TColOptsRec, keep8) == 8);
static_assert(offsetof(TColOptsRec, keep10) == 10);
static_assert(offsetof(TColOptsRec, keep24) == 24);
static_assert(offsetof(TColOptsRec, keep26) == 26);
static_assert(offsetof(TColOptsRec, pad58) == 58);

// Record offset of the record version, as it appears in the stored bytes.
constexpr int kImgOptsVersionOffset = 7;
// Records older than this version may hold stray bytes in the last two extension characters.
constexpr uint8_t kFullExtVersion = 35;

constexpr TImgOptsRec kDefaultImgOpts = {
    /*useFixedFormat*/ 0,
    /*defaultExt*/ {'j', 'p', 'g', 0, 0, 0},
    /*recVersion*/ 0,
    /*jpegQuality*/ 92,
    /*j2kLossless*/ 1,
    /*pad13*/ {0, 0, 0},
    /*tiffCompression*/ 32946,
    /*keep20*/ 1,
    /*saveRemakeScript*/ 1,
    /*scriptLocation*/ 1,
    /*pad26*/ {0, 0},
    /*showPreview*/ 1,
    /*pad29*/ 0,
    /*keep30*/ 72,
    /*writeExif*/ 0,
    /*pad33*/ {0, 0, 0},
};

constexpr TColOptsRec kDefaultColOpts = {
    /*keep0*/ 1,
    /*keep4*/ 0,
    /*keep8*/ 0,
    /*keep10*/ {},
    /*keep24*/ 0,
    /*keep26*/ {},
    /*pad58*/ {0, 0},
};

}  // namespace BrxImgUt
