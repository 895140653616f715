// The records of a canvas history: tool strokes, effect runs and the picture, mask, map and
// display changes, plus the picture record that a geometry keeps beside its list.
//
// Every record starts with the 12-byte head THistRec. Records without pointers or strings are
// laid out exactly as the program has always stored them; the stroke and run records own C-heap
// arrays, so they are never written whole: ImageOf gives their fixed 188- and 168-byte images,
// and the parameter blocks, points and events are written on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "engine/eff_records.h"
#include "engine/tool_prms.h"

// Kinds of history records (the int32 at offset 0 of every head).
inline constexpr int32_t kHistStroke = 1000;
inline constexpr int32_t kHistEffRun = 2000;
inline constexpr int32_t kHistPicture = 5000;
inline constexpr int32_t kHistMask = 6000;
inline constexpr int32_t kHistMap = 7000;
inline constexpr int32_t kHistDisplay = 8000;

// Kind and code of the picture record that a geometry keeps outside its list.
inline constexpr int32_t kGeomPictureKind = 0;
inline constexpr int16_t kGeomPictureCode = 100;

struct THistRec {
    int32_t kind = 0;
    int16_t code = 0;             // tool or effect code, or the code given to AddHistory
    uint8_t blockBytes[2] = {0, 0};  // stroke and run records: bytes 2 and 3 of their block; unread
    uint32_t tick = 0;            // tick count when made (mask records: their stamp)
};

static_assert(sizeof(THistRec) == 12);
static_assert(std::is_standard_layout_v<THistRec> && std::is_trivially_copyable_v<THistRec>);
static_assert(offsetof(THistRec, code) == 4 && offsetof(THistRec, tick) == 8);

// Deletes a record of any kind with everything it owns.
void DeleteHistRec(THistRec* record) noexcept;
struct THistRecDeleter {
    void operator()(THistRec* record) const noexcept { DeleteHistRec(record); }
};
using THistRecPtr = std::unique_ptr<THistRec, THistRecDeleter>;

// Kind 1000: one tool stroke with its points.
struct TStrokeRec : THistRec {
    static constexpr int32_t kPointSize = 12;
    static constexpr int32_t kFirstCapacity = 32;
    static constexpr int32_t kGrowth = 32;

    // Stamps `tick` into the head and into all three copies of the block.
    TStrokeRec(TToolPrms block, uint32_t tick);
    // A deep copy: same capacity, the points in use copied to a new array.
    TStrokeRec(const TStrokeRec& other);
    TStrokeRec& operator=(const TStrokeRec&) = delete;
    ~TStrokeRec();

    TToolPrms prms;   // the block at the start of the stroke
    int32_t pointSize = kPointSize;
    int32_t capacity = 0;
    int32_t count = 0;
    TStrokePt* points = nullptr;  // C heap, `capacity` entries
    TToolPrms prms2;
    TToolPrms prms3;  // the drag tools keep their edited values here
    uint8_t finalBlock = 0;  // set when a script step wrote the final block into prms3
};

// Kind 2000: one effect run with its events.
struct TEffRunRec : THistRec {
    static constexpr int32_t kEventSize = 108;
    static constexpr int32_t kFirstCapacity = 16;
    static constexpr int32_t kGrowth = 16;

    // Stamps `tick` into the head and into the block's start tick.
    TEffRunRec(TEffPrms block, uint32_t tick);
    // A deep copy: same capacity, the events in use copied to a new array.
    TEffRunRec(const TEffRunRec& other);
    TEffRunRec& operator=(const TEffRunRec&) = delete;
    ~TEffRunRec();

    TEffPrms prms;
    int32_t eventSize = kEventSize;
    int32_t capacity = 0;
    int32_t count = 0;
    TEffEvent* events = nullptr;  // C heap, `capacity` entries; the effects age them in place
};

// Stamps `tick` into the point and appends it; growth that fails ends the process.
void AddStrokePoint(TStrokeRec* record, TStrokePt point, uint32_t tick);
// Appends a copy of the event and answers its byte offset in the array (count before x 108);
// growth that fails ends the process.
int32_t AddEvent(TEffRunRec* record, const TEffEvent& event);

// Kind 5000, codes 5000 to 5999 (5005: a script step sharpened the work image).
struct TPictureRec : THistRec {
    int16_t pictureCode = 0;
    uint8_t zero14[42] = {};
    uint32_t pictureTick = 0;
};
static_assert(sizeof(TPictureRec) == 60);

// The mask settings after a mask change; also the 64-byte mask step of the script files.
struct TMaskBlock {
    int16_t code = 0;
    uint8_t maskOn = 0;
    uint8_t pictureMask = 0;
    int16_t backgroundMode = 0;
    int16_t shape = 0;
    uint32_t colour = 0;  // 0x00BBGGRR
    uint8_t shapeInvert = 0;
    uint8_t contrast = 0;   // the picture mask's when the mask is a picture, else the shape mask's
    uint8_t zero14 = 0;
    uint8_t threshold = 0;  // chosen the same way
    int16_t mode = 0;       // chosen the same way
    uint8_t zero18[42] = {};
    uint32_t stamp = 0;
};
static_assert(sizeof(TMaskBlock) == 64);
static_assert(std::is_standard_layout_v<TMaskBlock> && std::is_trivially_copyable_v<TMaskBlock>);
static_assert(offsetof(TMaskBlock, colour) == 8 && offsetof(TMaskBlock, shapeInvert) == 12);
static_assert(offsetof(TMaskBlock, threshold) == 15 && offsetof(TMaskBlock, mode) == 16);
static_assert(offsetof(TMaskBlock, stamp) == 60);

// Kind 6000, codes 6000 to 6999; the head's tick is the block's stamp.
struct TMaskRec : THistRec {
    TMaskBlock block;
    std::string stencilFile;
    uint8_t tilingOn = 0;
};

// Kind 7000; the head's code is the map code when mapping is on, else 7000.
struct TMapRec : THistRec {
    uint8_t mappingOn = 0;
    uint8_t zero13 = 0;
    int16_t mapCode = 0;
    uint8_t zero16[44] = {};
};
static_assert(sizeof(TMapRec) == 60);

// Kind 8000, codes 8000 and above.
struct TDisplayRec : THistRec {
    uint8_t tiling = 0;
    uint8_t tileCentring = 0;
    uint8_t zero14 = 0;
    uint8_t reserved15 = 0;
    int32_t centreLeft = 0;
    int32_t centreTop = 0;
    int32_t centreWidth = 0;
    int32_t centreHeight = 0;
    int32_t shiftX = 0;
    int32_t shiftY = 0;
    uint8_t reserved40[8] = {};
    int16_t zero48 = 0;
    int16_t viewValues[3] = {0, 0, 0};
    uint8_t viewFlag = 0;
};
static_assert(sizeof(TDisplayRec) == 60);

// The picture's placement; also the 32-byte picture step of the script files.
struct TImageBlock {
    int16_t zero0 = 0;
    int16_t srcWidth = 0;
    int16_t srcHeight = 0;
    uint8_t effectsArea = 0;
    uint8_t mirrorMargins = 0;  // the margins show mirrored copies of the picture
    int16_t frameWidth = 0;
    int16_t frameHeight = 0;
    int16_t placedWidth = 0;
    int16_t placedHeight = 0;
    int16_t placedLeft = 0;
    int16_t placedTop = 0;
    float scale = 0.0f;
    uint8_t fit = 0;
    uint8_t centre = 0;
    uint8_t stretch = 0;
    uint8_t reserved27 = 0;
    int16_t panX = 0;
    int16_t panY = 0;
};
static_assert(sizeof(TImageBlock) == 32);
static_assert(std::is_standard_layout_v<TImageBlock> && std::is_trivially_copyable_v<TImageBlock>);
static_assert(offsetof(TImageBlock, effectsArea) == 6 && offsetof(TImageBlock, frameWidth) == 8);
static_assert(offsetof(TImageBlock, placedLeft) == 16 && offsetof(TImageBlock, scale) == 20);
static_assert(offsetof(TImageBlock, fit) == 24 && offsetof(TImageBlock, panX) == 28);

// The picture record of a geometry (kind 0, code 100): not part of the history list.
struct TGeomPictureRec : THistRec {
    explicit TGeomPictureRec(uint32_t tick);  // kind 0, code 100
    TImageBlock block;
    std::string path;
    std::string name;  // the path's file-name part, or "Desktop Image"
};

// Fixed images of the stroke and run records; the array pointer's slot is written as 0.
struct TStrokeRecImage {
    THistRec head;
    TToolPrms prms;
    uint8_t reserved60[12] = {};
    int32_t pointSize = 0;
    int32_t capacity = 0;
    int32_t count = 0;
    uint32_t pointArray = 0;
    TToolPrms prms2;
    TToolPrms prms3;
    uint8_t finalBlock = 0;
    uint8_t pad185[3] = {};
};
static_assert(sizeof(TStrokeRecImage) == 188);
static_assert(std::is_standard_layout_v<TStrokeRecImage>);
static_assert(offsetof(TStrokeRecImage, prms) == 12 && offsetof(TStrokeRecImage, pointSize) == 72);
static_assert(offsetof(TStrokeRecImage, count) == 80 && offsetof(TStrokeRecImage, pointArray) == 84);
static_assert(offsetof(TStrokeRecImage, prms2) == 88 && offsetof(TStrokeRecImage, prms3) == 136);
static_assert(offsetof(TStrokeRecImage, finalBlock) == 184);

struct TEffRunRecImage {
    THistRec head;
    TEffPrms prms;
    uint8_t reserved44[108] = {};
    int32_t eventSize = 0;
    int32_t capacity = 0;
    int32_t count = 0;
    uint32_t eventArray = 0;
};
static_assert(sizeof(TEffRunRecImage) == 168);
static_assert(std::is_standard_layout_v<TEffRunRecImage>);
static_assert(offsetof(TEffRunRecImage, prms) == 12 && offsetof(TEffRunRecImage, eventSize) == 152);
static_assert(offsetof(TEffRunRecImage, count) == 160 && offsetof(TEffRunRecImage, eventArray) == 164);

TStrokeRecImage ImageOf(const TStrokeRec& record);
TEffRunRecImage ImageOf(const TEffRunRec& record);
