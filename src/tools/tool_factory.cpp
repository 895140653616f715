/*
 * Maps a tool's type code to its traits and to a function that builds it. One constant table holds
 * a row for each class, and both public functions search it through RowOf, so a class added there
 * becomes available to both at once. An unknown code gives null from either function, which
 * callers have to check.
 */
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

// Gives every constructor the same plain function signature, so that its address fits in the
// table. The returned pointer is to the base class, and deleting through it works because the base
// destructor is virtual.
template <class Tool>
std::unique_ptr<TQuoTool> Make(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t code)
{
    return std::make_unique<Tool>(engine, canvas, player, code);
}

// The table's length is written out as 25 and has to match its rows. A surplus row does not
// compile, but a missing one leaves a final row of null pointers, and RowOf would read through its
// traits.
struct TToolClassRow {
    const TToolTraits* traits;
    TToolMaker make;
};

// The tool classes in the order of the engine's code list.
constexpr std::array<TToolClassRow, 25> kToolClasses{{
    {&StylusTool::kTraits, &Make<StylusTool>},
    {&CombTool::kTraits, &Make<CombTool>},
    {&StretchTool::kTraits, &Make<StretchTool>},
    {&ShrinkTool::kTraits, &Make<ShrinkTool>},
    {&GrowTool::kTraits, &Make<GrowTool>},
    {&TwistTool::kTraits, &Make<TwistTool>},
    {&SlashTool::kTraits, &Make<SlashTool>},
    {&ContortTool::kTraits, &Make<ContortTool>},
    {&RumpleTool::kTraits, &Make<RumpleTool>},
    {&WarpTool::kTraits, &Make<WarpTool>},
    {&SprayTool::kTraits, &Make<SprayTool>},
    {&CloneTool::kTraits, &Make<CloneTool>},
    {&BloomTool::kTraits, &Make<BloomTool>},
    {&EruptTool::kTraits, &Make<EruptTool>},
    {&WhiskTool::kTraits, &Make<WhiskTool>},
    {&DrosteTool::kTraits, &Make<DrosteTool>},
    {&MutateTool::kTraits, &Make<MutateTool>},
    {&ShineTool::kTraits, &Make<ShineTool>},
    {&MosaicTool::kTraits, &Make<MosaicTool>},
    {&LiftTool::kTraits, &Make<LiftTool>},
    {&TintTool::kTraits, &Make<TintTool>},
    {&MeshTool::kTraits, &Make<MeshTool>},
    {&ReliefTool::kTraits, &Make<ReliefTool>},
    {&SmearTool::kTraits, &Make<SmearTool>},
    {&WipeTool::kTraits, &Make<WipeTool>},
}};

const TToolClassRow* RowOf(int32_t typeCode)
{
    // Searches in table order and returns the first match: code 1010 stops at the first row. The
    // result points into the constant table, so it stays valid for the whole run and must not be
    // freed.
    for (const TToolClassRow& row : kToolClasses)
        if (row.traits->typeCode == typeCode)
            return &row;
    return nullptr;
}

}  // namespace

const TToolTraits* ToolClassInfo(int32_t typeCode)
{
    const TToolClassRow* row = RowOf(typeCode);
    return row ? row->traits : nullptr;
}

std::unique_ptr<TQuoTool> MakeTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
{
    const TToolClassRow* row = RowOf(typeCode);
    // The caller owns the new tool, and each call builds a separate one. The type code is handed
    // on to the constructor.
    return row ? row->make(engine, canvas, player, typeCode) : nullptr;
}
