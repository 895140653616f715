// The scene of the warp loops' reference tests: a picture with smooth areas (where five samples
// agree) and sharp blocks (where nine are taken), a start picture of other colours for the
// target, and a frame over them clipped to an inner rectangle, with or without mirror wrap.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "engine/dib.h"
#include "engine/shared_ctx.h"
#include "kernels/warp_sampler.h"
#include "kernels/kernel_threads.h"

namespace quoril_test {

struct TWarpSceneShape {
    int32_t width, height;
    int32_t blockWidth, blockHeight;  // the sharp blocks' size
    int32_t insetLeft, insetRight, insetTop, insetBottom;  // of the clip rectangle
};

// False when the pictures cannot be made.
inline bool MakeWarpScene(const TWarpSceneShape& s, bool wrap, const TSharedCtx& ctx, TDib& src, TDib& start,
                          TWarpFrame& f)
{
    if (!src.Create(s.width, s.height, 0, 0) || !start.Create(s.width, s.height, 0, 0))
        return false;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            uint8_t* p = src.Row(y) + x * 3;
            const bool sharp = ((x / s.blockWidth) + (y / s.blockHeight)) % 3 == 0;
            p[0] = uint8_t(sharp ? (x * 37 + y * 91) % 256 : x + y / 2);
            p[1] = uint8_t(sharp ? (x * y * 13) % 256 : 2 * y);
            p[2] = uint8_t((x ^ y) % 256);
            uint8_t* q = start.Row(y) + x * 3;
            q[0] = uint8_t(x * 5);
            q[1] = uint8_t(y * 3);
            q[2] = 77;
        }
    f.source = &src;
    f.clipLeft = s.insetLeft;
    f.clipEnd = s.width - s.insetRight;
    f.clipLastX = f.clipEnd - 1;
    f.clipTop = s.insetTop;
    f.clipEndY = s.height - s.insetBottom;
    f.clipLastY = f.clipEndY - 1;
    f.spanLeft = float(f.clipLeft);
    f.spanLastX = float(f.clipLastX);
    f.spanTop = float(f.clipTop);
    f.spanLastY = float(f.clipLastY);
    f.spanWidth = f.clipEnd - f.clipLeft;
    f.spanHeight = f.clipEndY - f.clipTop;
    f.wrapX = f.wrapY = wrap;
    f.bgBlue = 11;
    f.bgGreen = 22;
    f.bgRed = 33;
    f.subX = ctx.subX.data();
    f.subY = ctx.subY.data();
    f.recip = ctx.recip.data();
    f.threshold = ctx.colourThreshold;
    return true;
}

// Draws into `expected` and `got`, each from `start`, through `drawExpected` once and through
// `drawGot` on one thread and on many (the same bytes on each); each draw gets a copy of `f` aimed
// at its picture.
template <class DrawExpected, class DrawGot>
void DrawTwoWays(const TDib& start, const TWarpFrame& f, TDib& expected, TDib& got, DrawExpected drawExpected,
                 DrawGot drawGot)
{
    ASSERT_TRUE(expected.CopyFrom(start));
    ASSERT_TRUE(got.CopyFrom(start));
    TWarpFrame ef = f;
    ef.target = &expected;
    drawExpected(ef);
    TWarpFrame gf = f;
    gf.target = &got;
    ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
        got.CopyFrom(start);
        drawGot(gf);
        return got;
    });
}

}  // namespace quoril_test
