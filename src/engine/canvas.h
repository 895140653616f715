// TCanvas: the working set of one picture.
//
// The loaded picture, the frame that tools and effects change, the copies kept for undo and
// revert, the images composed for display (tiles, map, mask), the map work buffers, the wander
// state and the current geometry. Every picture is made on first need by its user.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/canvas_geom.h"
#include "engine/dib.h"
#include "engine/uninit_buffer.h"

struct TSharedCtx;
namespace BrxImgUt {
class TImgUtil;
}

// What the map's last one-sample resample into the mapped frame read (see saver/map_reuse.h), so
// that the next one redraws only the blocks whose frame pixels changed since. Empty: the next one
// redraws everything.
struct TMapReuse {
    std::vector<int64_t> key;             // what the resample depended on besides the frame's pixels
    std::vector<uint64_t> frameHashes;    // per block of the frame, of its pixels
    std::vector<std::array<int16_t, 4>> reads;  // per block of the tile: the frame blocks it reads
    int32_t wholeRun = 0;                 // frames drawn whole since (nearly) every block changed; 0: none
    std::vector<uint64_t> probeHashes;    // during such a run, of the few blocks still hashed

    void Reset()
    {
        key.clear();
        frameHashes.clear();
        reads.clear();
        wholeRun = 0;
        probeHashes.clear();
    }
};

// What the last map call changed of the mapped frame, so that a window showing it converts only
// that: each call counts in `serial` and may have written anywhere unless it says otherwise
// (boxes of [left, end) x [top, endY)).
struct TMapDrawn {
    uint64_t serial = 0;
    bool whole = true;
    std::vector<std::array<int32_t, 4>> boxes;  // left, end, top, endY

    void NewCall()
    {
        ++serial;
        whole = true;
        boxes.clear();
    }
    // The call names what it writes from here on (nothing yet).
    void Named()
    {
        whole = false;
        boxes.clear();
    }
    void Add(int32_t left, int32_t end, int32_t top, int32_t endY)
    {
        if (left < end && top < endY)
            boxes.push_back({left, end, top, endY});
    }
};

// What the last tile build drew from (see saver/tile_reuse.h), so that the next one redraws only
// the tile blocks whose frame pixels changed since and repeats only those over the tiled frame.
// Empty: the next build draws and repeats everything.
struct TTileReuse {
    std::vector<int64_t> key;           // the tile's geometry, the frame's and tile picture's memory and sizes
    std::vector<uint64_t> frameHashes;  // per block of the frame, of its pixels; empty after a key change
    std::vector<int64_t> repeatKey;     // the tile picture, the tiled frame and the origin of the last repeat

    void Reset()
    {
        key.clear();
        frameHashes.clear();
        repeatKey.clear();
    }
};

class TCanvas {
public:
    // A fresh canvas: a fresh geometry, no pictures, no buffers.
    TCanvas(int16_t number, TSharedCtx* ctx, BrxImgUt::TImgUtil* imgUtil);
    // A copy of `other` with its geometry, history and mask levels; with `deep`, also a copy of
    // every picture it has and of its two mask geometries. The map buffers are not copied.
    TCanvas(int16_t number, const TCanvas& other, bool deep);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TCanvasGeom& Geom() { return *geom; }
    const TCanvasGeom& Geom() const { return *geom; }

    // Recomputes the image space, span, clip and tile rectangles from the picture's placement,
    // the work image (or frame) size and the shared context's effects-area code.
    void RebuildGeometry();
    // The snapshot (and with alsoBackup the backup) becomes a copy of `image`.
    bool SnapshotImage(const TDib& image, bool alsoBackup);
    // Stores the view's rotation and keeps sin(-angle) and cos(angle) for the tile builder.
    void SetRotation(int16_t angleDegrees, int16_t centreFlag);
    // Every writer of the snapshot's pixels calls this, so that whoever remembers how the work
    // image differs from the snapshot knows that it no longer does.
    void SnapshotChanged() { ++snapshotStamp; }

    TSharedCtx* ctx = nullptr;
    BrxImgUt::TImgUtil* imgUtil = nullptr;  // loads stencil pictures
    int16_t number = 0;
    std::unique_ptr<TCanvasGeom> geom;

    std::unique_ptr<TDib> source;      // the picture as loaded, at its own size
    std::unique_ptr<TDib> work;        // the frame at the window's size; tools and effects change it
    std::unique_ptr<TDib> original;    // the work image right after fitting: revert target
    std::unique_ptr<TDib> snapshot;    // the work image before the current tool or effect began
    std::unique_ptr<TDib> backup;      // taken with the snapshot; history replay starts from it
    std::unique_ptr<TDib> tilePicture;
    std::unique_ptr<TDib> tiledFrame;
    std::unique_ptr<TDib> mappedFrame;
    TUninitBytes mapRecords;  // the map's kept record of every pixel, not zeroed when made
    uint8_t mapNine = 0;      // the map records were made with up to nine samples per pixel
    uint32_t mapRecordsStamp = 0;  // counts the times the map records were written
    TMapReuse mapReuse;            // not copied
    TMapDrawn mapDrawn;            // not copied
    TTileReuse tileReuse;          // not copied

    std::array<int32_t, 21> wanderState{};
    std::array<int32_t, 6> mapCacheKey{};  // frame size and tile rectangle of the map buffers
    float rotSin = 0.0f;  // sin(-angle)
    float rotCos = 1.0f;  // cos(angle)
    std::array<float, 3> wanderValues{};

    uint8_t mapCacheOn = 0;
    uint8_t dirty = 0;  // the frame changed since the display layers were built
    uint8_t reserved = 0;
    uint8_t geometryRebuilt = 0;
    uint8_t mapRefreshMode = 0;
    uint8_t mapDrawnInRefresh = 0;
    uint8_t wanderFlag = 0;  // 0 the wander moves the tile position, 1 the view shift

    std::unique_ptr<TCanvasGeom> maskBgGeom;   // kept with the mask background picture
    std::unique_ptr<TCanvasGeom> maskSrcGeom;  // kept with the mask source picture
    int16_t maskBgCode = 0;
    int16_t maskSrcCode = 0;
    int32_t mapCodeBuilt = -1;
    int32_t wanderCounter = 0;
    uint32_t maskBgStamp = 0;
    uint32_t maskSrcStamp = 0;
    uint32_t snapshotStamp = 0;  // see SnapshotChanged

    std::unique_ptr<TDib> maskedFrame;
    std::unique_ptr<TDib> maskBackground;
};
