// Feeds arbitrary bytes to the script player as a script file: the script is loaded (older
// layouts upgraded and written back) and played tick by tick on a small picture, its tool and
// effect steps driven through the classes' own script steps. A script may animate for as long as
// it likes: the fast run plays its first ticks, a campaign's deep run (QUORIL_FUZZ_DEEP set) more.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "effects/eff_factory.h"
#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/shared_ctx.h"
#include "fuzz_world.h"
#include "platform/parallel_rows.h"
#include "sequons/script_player.h"
#include "tools/quo_tool.h"
#include "tools/tool_factory.h"

namespace {

constexpr int kWidth = 24, kHeight = 16;
constexpr int kFastTicks = 8;
constexpr int kDeepTicks = 600;

int TickLimit()
{
    return fuzz_world::DeepRun() ? kDeepTicks : kFastTicks;
}

void MakePicture(TQuoEngine& engine)
{
    engine.ctx->frameWidth = kWidth;
    engine.ctx->frameHeight = kHeight;
    engine.ctx->effectsArea = 1;
    TCanvas& canvas = *engine.canvas;
    for (auto* pic : {&canvas.source, &canvas.work, &canvas.snapshot, &canvas.original, &canvas.backup}) {
        *pic = std::make_unique<TDib>();
        (*pic)->Create(kWidth, kHeight, 0, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < 3 * kWidth; ++x)
                (*pic)->Row(y)[x] = uint8_t(x * 7 + y * 13);
    }
    TCanvasGeom& g = canvas.Geom();
    g.picLeft = 0;
    g.picTop = 0;
    g.picWidth = kWidth;
    g.picHeight = kHeight;
    g.picEndX = kWidth;
    g.picEndY = kHeight;
    canvas.RebuildGeometry();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_world::TFuzzWorld world;
    static TEngineWithParts engine(nullptr, 1);
    // The engine lives for the whole campaign: what the last input had to say goes with it.
    engine.ctx->messages.Take();
    if (!engine.canvas)
        engine.NewCanvas(nullptr);
    MakePicture(engine);
    engine.canvas->Geom().ClearHistory();

    const std::string path = world.Path("in.qrs");
    fuzz_world::WriteBytes(path, data, size);
    TScriptPlayer player(&engine);
    if (!player.LoadScript(path) || !player.StartPlayback())
        return 0;

    std::unique_ptr<TQuoTool> tool;
    std::unique_ptr<TQuoEff> effect;
    static const int tickLimit = TickLimit();
    // One thread: a campaign runs a target on every core already.
    platform::TRowThreadLimit oneThread(1);
    for (int tick = 0; tick < tickLimit; ++tick) {
        int16_t code = 0;
        if (!player.NextScriptStep(code))
            break;
        if (code >= script::kToolFirst && code < script::kEffectFirst) {
            if (code != script::kNextPoint && code != script::kReapplyBlock) {
                effect.reset();
                tool = MakeTool(&engine, nullptr, &player, code);
            }
            if (tool)
                tool->ScriptStep(code);
        } else if (code >= script::kEffectFirst && code < script::kBlock3000First) {
            if (code != script::kPlaceBurst && code != script::kAnimateOnly) {
                if (tool)
                    tool->ReleaseBuffers();
                tool.reset();
                effect = MakeEffect(&engine, nullptr, &player, code);
            }
            if (effect)
                effect->ScriptStep(code);
        }
    }
    if (tool)
        tool->ReleaseBuffers();
    if (effect)
        effect->ReleaseBuffers();
    return 0;
}
