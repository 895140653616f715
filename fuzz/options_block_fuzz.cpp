// Feeds arbitrary bytes to the option blocks the engine reads from the settings: the first byte
// picks the value (the program's options, the mask options or one class's parameter block), the
// rest is the block. The engine imports it; an effect then plans its run from it. With
// QUORIL_FUZZ_DEEP set (a slower campaign run) the class also runs from it on a small picture: a
// tool plans and steps a stroke, an effect runs a few frames. That part is slow by nature: brush
// and shape sizes are pixels of their own, whatever the size of the picture.
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "effects/eff_factory.h"
#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/options_format.h"
#include "engine/random.h"
#include "fuzz_world.h"
#include "platform/parallel_rows.h"
#include "platform/registry.h"
#include "tools/quo_tool.h"
#include "tools/tool_factory.h"

namespace {

constexpr int32_t kPictureWidth = 24;
constexpr int32_t kPictureHeight = 16;
constexpr int kMaxSteps = 24;
const char* const kKeyPath = "software\\Brindlex\\Quoril";

void MakePicture(TQuoEngine& engine)
{
    TCanvas& c = *engine.canvas;
    c.work = std::make_unique<TDib>();
    if (!c.work->Create(kPictureWidth, kPictureHeight, 0, 0))
        return;
    for (int32_t y = 0; y < kPictureHeight; ++y)
        for (int32_t x = 0; x < kPictureWidth; ++x) {
            uint8_t* p = c.work->Row(y) + x * 3;
            p[0] = uint8_t(x * 5);
            p[1] = uint8_t(y * 7);
            p[2] = uint8_t(x + y);
        }
    c.snapshot = std::make_unique<TDib>();
    c.snapshot->CopyFrom(*c.work);
    c.original = std::make_unique<TDib>();
    c.original->CopyFrom(*c.work);
    TCanvasGeom& g = c.Geom();
    g.picLeft = g.picTop = 0;
    g.picWidth = g.picEndX = kPictureWidth;
    g.picHeight = g.picEndY = kPictureHeight;
    engine.ctx->frameWidth = kPictureWidth;
    engine.ctx->frameHeight = kPictureHeight;
    c.RebuildGeometry();
}

void BeginEffect(TQuoEngine& engine, int32_t code)
{
    if (code < 2000)
        return;
    if (auto effect = MakeEffect(&engine, nullptr, nullptr, code))
        effect->BeginRun(true);
}

void RunClass(TQuoEngine& engine, int32_t code)
{
    if (code < 2000) {
        auto tool = MakeTool(&engine, nullptr, nullptr, code);
        if (!tool)
            return;
        tool->PlanStroke();
        for (int step = 0; step < kMaxSteps && !tool->StepStroke(); ++step) {
        }
        return;
    }
    auto effect = MakeEffect(&engine, nullptr, nullptr, code);
    if (!effect)
        return;
    effect->BeginRun(true);
    for (int step = 0; step < kMaxSteps && !effect->StepRun(); ++step) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_world::TFuzzWorld world;
    if (size < 1)
        return 0;
    const int pick = data[0] % (kClassBlockCount + 2);
    const char* valueName = pick == 0 ? "QuoOpts" : pick == 1 ? "MaskOpts" : kClassBlocks[size_t(pick - 2)].valueName;
    const int blockSize = pick == 0   ? int(sizeof(TQuoOptsRec))
                          : pick == 1 ? int(sizeof(TMaskOptsRec))
                                      : kClassBlocks[size_t(pick - 2)].Size();
    // A block of the wrong size counts as absent: give the reader one of the right size.
    QByteArray block(blockSize, '\0');
    std::copy_n(data + 1, std::min<size_t>(size - 1, size_t(blockSize)), block.data());
    {
        RegKey key(RegScope::User, kKeyPath);
        key.SetBinary(valueName, block);
    }
    static TEngineWithParts engine(nullptr, 1);
    // The engine lives for the whole campaign: what the last input had to say goes with it.
    engine.ctx->messages.Take();
    engine.ctx->random.Seed(uint64_t(size) * 2654435761u + data[0]);
    engine.LoadOptions();
    static const bool deep = fuzz_world::DeepRun();
    if (pick >= 2) {
        // One thread: a campaign runs a target on every core already.
        platform::TRowThreadLimit oneThread(1);
        MakePicture(engine);
        const int32_t code = kClassBlocks[size_t(pick - 2)].typeCode;
        if (deep)
            RunClass(engine, code);
        else
            BeginEffect(engine, code);
    }
    RegKey(RegScope::User, kKeyPath).Remove(valueName);
    return 0;
}
