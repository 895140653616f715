// Fuzz target for the reader of TIFF files (the DNG path is the same reader).
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    reader_fuzz::LoadAs(data, size, ".tif");
    return 0;
}
