// Benchmarks time pictures the saver keeps from frame to frame. A fresh allocation is mapped page
// by page on its first write, which on a virtual machine can cost more than a 4K loop itself, so
// a picture the timed loop writes is written once before it.
#pragma once

#include <cstring>

#include "engine/dib.h"

namespace bench_memory {

inline void PageIn(TDib& picture)
{
    if (picture.pixels)
        std::memset(picture.pixels, 0, size_t(picture.ByteSize()));
}

}  // namespace bench_memory
