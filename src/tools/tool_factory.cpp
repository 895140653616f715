#include "tools/tool_factory.h"

#include <array>

#include "tools/bloom_tool.h"
#include "tools/clone_tool.h"
#include "tools/comb_tool.h"
#include "tools/contort_tool.h"
#include "tools/droste_tool.h"
#include "tools/erupt_tool.h"
#include "tools/grow_tool.h"
#include "tools/lift_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/relief_tool.h"
#include "tools/rumple_tool.h"
#include "tools/shine_tool.h"
#include "tools/shrink_tool.h"
#include "tools/slash_tool.h"
#include "tools/smear_tool.h"
#include "tools/spray_tool.h"
#include "tools/stretch_tool.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"
#include "tools/whisk_tool.h"
#include "tools/wipe_tool.h"

namespace {

using TToolMaker = std::unique_ptr<TQuoTool> (*)(TQuoEngine*, TCanvas*, TScriptPlayer*, int32_t);

template <class Tool>
std::unique_ptr<TQuoTool> Make(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t code)
{
    return std::make_unique<Tool>(engine, canvas, player, code);
}

struct TToolClassRow {
    TToolClassInfo info;
    TToolMaker make;
};

// The tool classes in the order of the engine's code list: type code, class, option block,
// presets, the block offsets of the stroke, replay and final-render quality and of the
// random-parameters byte, and whether the class takes part in the final improved-quality render.
constexpr std::array<TToolClassRow, 25> kToolClasses{{
    {{1010, "StylusTool", "StylPrms", 6, 22, 24, 28, 20, 1}, &Make<StylusTool>},
    {{1020, "CombTool", "CombPrms", 7, 30, 32, 36, 28, 1}, &Make<CombTool>},
    {{1110, "StretchTool", "StrcPrms", 3, 18, 20, 24, 16, 1}, &Make<StretchTool>},
    {{1120, "ShrinkTool", "ShrkPrms", 2, 22, 24, 28, 20, 1}, &Make<ShrinkTool>},
    {{1140, "GrowTool", "GrowPrms", 2, 22, 24, 28, 20, 1}, &Make<GrowTool>},
    {{1220, "TwistTool", "TwstPrms", 3, 18, 20, 24, 16, 1}, &Make<TwistTool>},
    {{1666, "SlashTool", "SlshPrms", 3, 44, 46, 50, 42, 1}, &Make<SlashTool>},
    {{1260, "ContortTool", "CntrPrms", 8, 16, 18, 22, 14, 1}, &Make<ContortTool>},
    {{1661, "RumpleTool", "RumpPrms", 2, 28, 30, 34, 26, 1}, &Make<RumpleTool>},
    {{1669, "WarpTool", "WarpPrms", 7, 44, 46, 50, 26, 1}, &Make<WarpTool>},
    {{1330, "SprayTool", "SpryPrms", 6, 26, 28, 32, 24, 1}, &Make<SprayTool>},
    {{1551, "CloneTool", "ClonPrms", 3, 30, 32, 36, 26, 1}, &Make<CloneTool>},
    {{1400, "BloomTool", "BlomPrms", 5, 48, 50, 54, 44, 1}, &Make<BloomTool>},
    {{1404, "EruptTool", "ErptPrms", 6, 44, 46, 50, 40, 1}, &Make<EruptTool>},
    {{1441, "WhiskTool", "WhskPrms", 3, 36, 38, 42, 35, 1}, &Make<WhiskTool>},
    {{1555, "DrosteTool", "DrstPrms", 5, 48, 50, 54, 30, 1}, &Make<DrosteTool>},
    {{1565, "MutateTool", "MutaPrms", 6, 48, 50, 54, 30, 1}, &Make<MutateTool>},
    {{1777, "ShineTool", "ShinPrms", 8, 60, 62, 66, 38, 1}, &Make<ShineTool>},
    {{1717, "MosaicTool", "MoscPrms", 8, 60, 62, 66, 38, 1}, &Make<MosaicTool>},
    {{1747, "LiftTool", "LiftPrms", 4, 44, 46, 50, 22, 1}, &Make<LiftTool>},
    {{1707, "TintTool", "TintPrms", 7, 52, 54, 58, 49, 0}, &Make<TintTool>},
    {{1444, "MeshTool", "MeshPrms", 6, 44, 46, 50, 27, 1}, &Make<MeshTool>},
    {{1771, "ReliefTool", "RelfPrms", 6, 36, 38, 42, 34, 1}, &Make<ReliefTool>},
    {{1440, "SmearTool", "SmerPrms", 6, -1, -1, -1, 14, 0}, &Make<SmearTool>},
    {{1880, "WipeTool", "WipePrms", 6, 24, 26, 30, 22, 1}, &Make<WipeTool>},
}};

const TToolClassRow* RowOf(int32_t typeCode)
{
    for (const TToolClassRow& row : kToolClasses)
        if (row.info.typeCode == typeCode)
            return &row;
    return nullptr;
}

}  // namespace

const TToolClassInfo* ToolClassInfo(int32_t typeCode)
{
    const TToolClassRow* row = RowOf(typeCode);
    return row ? &row->info : nullptr;
}

std::unique_ptr<TQuoTool> MakeTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
{
    const TToolClassRow* row = RowOf(typeCode);
    return row ? row->make(engine, canvas, player, typeCode) : nullptr;
}
