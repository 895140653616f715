// Fuzz target for the reader of JPEG 2000 files, JP2 and bare code streams (named .jpc when the data is one).
#include "reader_fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t kCodeStream[] = {0xFF, 0x4F, 0xFF, 0x51};
    const bool codeStream = size >= 4 && std::memcmp(data, kCodeStream, 4) == 0;
    reader_fuzz::LoadAs(data, size, codeStream ? ".jpc" : ".jp2");
    return 0;
}
