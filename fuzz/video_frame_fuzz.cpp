// Fuzz target for the video frame grab: whatever FFmpeg makes of the bytes, the grab ends with a
// frame or false, in bounded time.
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    reader_fuzz::LoadAs(data, size, ".avi");
    return 0;
}
