// TCanvasGeom: the rectangles, display flags, mask and map settings and the history of a canvas.
//
// Rectangles are in frame pixels, x to the right and y downwards from the frame's top-left
// corner; "end" values are exclusive, "last" values inclusive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/history_records.h"

class TImgMask;

// Every value of a geometry that a copy takes over as it is. Kept apart from the history and the
// owned mask levels so that copying the settings can never copy them by accident.
struct TGeomValues {
    int32_t pictureCounter = 0;  // pictures loaded, captured or reverted
    int32_t srcWidth = 0;
    int32_t srcHeight = 0;
    int32_t spaceWidth = 0;  // the image space: the work image, else the frame size
    int32_t spaceHeight = 0;

    // where the picture lies in the frame
    int32_t picWidth = 1;
    int32_t picHeight = 1;
    int32_t picLeft = -1;
    int32_t picEndX = 0;
    int32_t picTop = 0;
    int32_t picEndY = 0;
    int32_t picLastX = 0;
    int32_t picLastY = 0;

    // the tile period; also where automatic tool paths move
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t tileLeft = 0;
    int32_t tileEndX = 0;
    int32_t tileLastX = 0;
    int32_t tileTop = 0;
    int32_t tileEndY = 0;
    int32_t tileLastY = 0;

    // mirrored sampling reflects coordinates inside this rectangle
    int32_t spanLeft = 0;
    int32_t spanLastX = 0;
    int32_t spanTop = 0;
    int32_t spanLastY = 0;
    int32_t spanWidth = 0;
    int32_t spanHeight = 0;

    // tools and effects read and write only inside the clip rectangle
    int32_t clipLeft = 0;
    int32_t clipEndX = 0;
    int32_t clipLastX = 0;
    int32_t clipTop = 0;
    int32_t clipEndY = 0;
    int32_t clipLastY = 0;

    int32_t panX = 0;  // offset of an actual-size picture from its centred place
    int32_t panY = 0;
    int32_t centreLeft = 200;  // the centred tile of tile centring
    int32_t centreTop = 200;
    int32_t centreWidth = 200;
    int32_t centreHeight = 200;
    int32_t shiftX = 0;  // view offsets of the tile shift and wandering
    int32_t shiftY = 0;

    uint8_t freshPicture = 0;  // the work image holds the fitted picture and nothing else
    uint8_t fit = 0;           // scaled down to fit the frame, else actual size
    uint8_t reserved = 0;
    uint8_t panned = 0;
    uint8_t tiling = 0;
    uint8_t centreComputed = 0;
    uint8_t tileCentring = 0;
    uint8_t mapping = 0;
    uint8_t maskOn = 0;
    uint8_t maskRebuild = 0;  // the shape mask must be built anew before the next composition
    uint8_t shapeInvert = 0;
    uint8_t pictureMask = 0;  // the levels come from a picture rather than a shape
    uint8_t wrapX = 0;        // mirrored sampling across the left and right edges of the span
    uint8_t wrapY = 0;

    float scaleX = 1.0f;  // placed picture size / source picture size
    float scaleY = 1.0f;
    std::array<float, 4> picRectF{};  // left, last x, top, last y
    std::array<float, 4> spanF{};     // left, last x, top, last y: read by the kernels' mirror wrap

    int16_t maskBgMode = 0;  // 0 mask colour, 1 original picture, 2 last set picture
    int16_t maskShape = 0;   // 0 circle, 1 oval, 2 diamond, 3 hexagon, 100 and above picture
    int16_t shapeMaskMode = 0;
    int16_t pictureMaskMode = 0;
    int16_t mapCode = 7011;
    std::array<int16_t, 3> viewValues{};  // rotation angle, rotation centre flag, one more
    std::string stencilFile;
    uint32_t maskColour = 0;  // 0x00BBGGRR

    uint8_t effectsArea = 0;  // copy of the shared context's code
    uint8_t withinPicture = 0;
    uint8_t wholeFrameTiling = 0;
    uint8_t mirrorMarginsActive = 0;
    uint8_t viewFlag = 0;
    uint8_t mapSamplingLevel = 0;
    uint8_t shapeContrast = 0;
    uint8_t shapeThreshold = 0;
    uint8_t pictureContrast = 0;
    uint8_t pictureThreshold = 0;

    bool operator==(const TGeomValues&) const = default;
};

class TCanvasGeom : public TGeomValues {
public:
    static constexpr int32_t kHistoryLimit = 512;
    static constexpr int32_t kHistoryGrowth = 32;

    // A fresh geometry with an empty history and a new picture record stamped with `tick`.
    explicit TCanvasGeom(uint32_t tick);
    // With copyHistory the other history is cloned record by record (records that cannot be
    // cloned are skipped); with copyMaskLevels its mask levels are copied when it has any.
    TCanvasGeom(const TCanvasGeom& other, bool copyHistory, bool copyMaskLevels);
    ~TCanvasGeom();
    TCanvasGeom(const TCanvasGeom&) = delete;
    TCanvasGeom& operator=(const TCanvasGeom&) = delete;

    // Takes every setting and a copy of the picture record; the history and mask levels stay.
    void CopyGeomFields(const TCanvasGeom& other);

    // Stores the shape-mask settings; a change asks for the shape mask to be rebuilt unless the
    // mask comes from a picture. Answers whether anything changed.
    bool SetMaskParams(int16_t backgroundMode, int16_t shape, uint32_t colour, int16_t mode,
                       const std::string& stencil, uint8_t contrast, uint8_t invert,
                       uint8_t threshold);

    // The history list.
    int32_t HistoryCount() const { return int32_t(history_.size()); }
    int32_t HistoryCapacity() const { return historyCapacity_; }
    int32_t LastHistoryIndex() const { return lastHistIndex_; }
    THistRec* HistoryAt(int32_t index) const;
    // Appends a record, dropping the oldest one first when the list is full. Answers the record.
    THistRec* AppendHistory(THistRecPtr record);
    // Takes a record out of the list; the records behind it move down.
    THistRecPtr TakeHistoryAt(int32_t index);
    // Puts a record back at an index (the records from there on move up); the last added
    // index stays as it is.
    void InsertHistoryAt(int32_t index, THistRecPtr record);
    void DeleteHistoryAt(int32_t index);
    void ClearHistory();

    TGeomPictureRec& Picture() { return *picture_; }
    const TGeomPictureRec& Picture() const { return *picture_; }

    std::unique_ptr<TImgMask> maskLevels;

private:
    void ReserveHistory(int32_t capacity);
    void DropOldestHistory();

    std::vector<THistRecPtr> history_;
    int32_t historyCapacity_ = 0;
    int32_t lastHistIndex_ = -1;
    std::unique_ptr<TGeomPictureRec> picture_;
};
