// Handing a frame to the window system.
#pragma once

#include <QImage>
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
// inside that region only; otherwise through `cache` (CopyForPresent) and a blit. Answers true
// when it took the direct way.
bool PresentFrame(QPainter& painter, const TDib& frame, int32_t w, int32_t h, QImage& cache);
