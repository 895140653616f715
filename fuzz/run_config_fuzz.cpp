// Feeds arbitrary bytes to the reader of run configurations (".quo" files): the file is loaded,
// its weights computed, and what was read is written back and read again.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/run_config.h"
#include "fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_world::TFuzzWorld world;
    static TEngineWithParts engine(nullptr, 1);
    // The engine lives for the whole campaign: what the last input had to say goes with it.
    engine.ctx->messages.Take();
    const std::string in = world.Path("in.quo");
    fuzz_world::WriteBytes(in, data, size);
    TRunConfig config(engine);
    const bool loaded = LoadRunConfig(config, in);
    ComputeWeights(config);
    if (loaded) {
        std::string out = world.Path("out.quo");
        if (SaveRunConfig(config, out)) {
            TRunConfig again(engine);
            LoadRunConfig(again, out);
            ComputeWeights(again);
        }
    }
    return 0;
}
