// Handing a frame to the window system.
#pragma once

#include <QImage>
#include <cstdint>

class TDib;

// Copies the top-left w x h pixels of `frame` (24-bit, bottom-up rows) into `out` as a top-down
// 32-bit picture, the layout the window system blits without converting pixel by pixel. `out` is
// reused while its size fits; rows run on every core.
void CopyForPresent(const TDib& frame, int32_t w, int32_t h, QImage& out);
