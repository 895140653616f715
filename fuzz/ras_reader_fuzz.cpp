// Fuzz target for the reader of Sun raster files.
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    reader_fuzz::LoadAs(data, size, ".ras");
    return 0;
}
