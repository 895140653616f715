// Handing a frame to the window system.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstdint>

class QPainter;
class TDib;

// Copies the top-left w x h pixels of `frame` (24-bit, bottom-up rows) into `out` as a top-down
// 32-bit picture, the layout the window system blits without converting pixel by pixel. `out` is
// reused while its size fits; rows run on every core.
void CopyForPresent(const TDib& frame, int32_t w, int32_t h, QImage& out);

// Draws the top-left w x h pixels of `frame` at the painter's origin. Where the painter paints
// straight into a 32-bit picture in memory (a window's raster backing store) at a whole-pixel
// offset with nothing but the paint's own region to clip, the rows are converted right into it,
// inside that region only (and only inside `only`, in frame coordinates, where given);
// otherwise through `cache` (CopyForPresent) and a blit. Answers true when it took the direct
// way; `converted` (where given) receives the number of pixels it converted.
bool PresentFrame(QPainter& painter, const TDib& frame, int32_t w, int32_t h, QImage& cache,
                  const QRegion* only = nullptr, int64_t* converted = nullptr);

// A frame that is the work picture itself, told by what the render that drew it knows: the work
// picture is the snapshot pixel for pixel outside `differs`. The pictures are named by their
// pixels, size and the snapshot's stamp. A picture that is its own reference (a display layer
// drawn again in part) names each drawing by a stamp of its own and, with `followsPrevious`, says
// that it differs from the drawing stamped one less only inside `sincePrevious`.
struct TFrameClaim {
    const uint8_t* work = nullptr;
    const uint8_t* snapshot = nullptr;
    uint32_t snapshotStamp = 0;
    int32_t width = 0, height = 0;
    QRegion differs;
    bool followsPrevious = false;
    QRegion sincePrevious;

    bool SamePictures(const TFrameClaim& other) const
    {
        return work == other.work && snapshot == other.snapshot && snapshotStamp == other.snapshotStamp &&
               width == other.width && height == other.height;
    }
    // These pictures are the next drawing of `earlier`'s, and say where they differ from it.
    bool Follows(const TFrameClaim& earlier) const
    {
        return followsPrevious && work == earlier.work && snapshot == earlier.snapshot &&
               snapshotStamp == earlier.snapshotStamp + 1u && width == earlier.width && height == earlier.height;
    }
};

// What a window's backing store holds of the frames painted into it, so that a repaint asks for
// the part that changed only: outside `stale_` the store holds the snapshot of the last claim
// (for a picture that is its own reference, that picture as the last claim named it).
// Where a frame comes without a claim (tiles, maps, masks, margins, a tool or effect that does
// not name what it draws, a new picture or size), the whole window is asked for.
class TShownTrace {
public:
    // The part of `window` a repaint must cover to show the frame of `claim` (null: unknown).
    QRegion Needed(const TFrameClaim* claim, const QRect& window) const;
    // After a paint that converted `painted` from the frame of `claim` (null: unknown) into the
    // window's backing store.
    void Painted(const QRegion& painted, const TFrameClaim* claim, const QRect& window);
    // The store holds something else than a converted frame somewhere.
    void Forget();
    // The store may hold something else than the frame inside `region`.
    void Stale(const QRegion& region);
    // The work picture of these pictures was written outside its render (a refit): their claims
    // are not taken until the pictures change.
    void Distrust(const TFrameClaim& claim);

private:
    bool Trusted(const TFrameClaim* claim) const { return claim && !claim->SamePictures(distrusted_); }

    bool known_ = false;
    TFrameClaim last_;  // its pictures; `differs` unused
    TFrameClaim distrusted_;
    QRegion stale_;
};

// The frame where a panel of the window lies over it. The window's backing store holds the panel's
// pixels there, so the frame's are kept aside: an area the panel leaves shows the frame again at
// once, without waiting for the next frame of a run that may be in the middle of a long step.
class TCoveredFrame {
public:
    // Keeps `area` of the frame the window shows: the top-left w x h of `frame` where the area lies
    // inside them, `background` elsewhere (all of it without a frame).
    void KeepFrame(const TDib* frame, int32_t w, int32_t h, const QRect& area, const QColor& background);
    // Keeps `area` of what a window's backing store `store` holds (a 32-bit picture of the window).
    void KeepStore(const QImage& store, const QRect& area);
    // Draws what it keeps, inside `region` only.
    void Draw(QPainter& painter, const QRegion& region) const;
    void Forget();

private:
    QRect area_;
    QImage pixels_;  // the area's, top-down 32-bit
};
