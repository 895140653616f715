/*
 * Turns a numeric type code into a new effect object by scanning a constant table that pairs codes
 * with maker functions. The makers are instances of one template, so a class fits the table only
 * if its constructor accepts the same four arguments, and ownership passes to the caller with the
 * returned pointer.
 */
#include "effects/eff_factory.h"

#include <array>

#include "effects/aura_eff.h"
#include "effects/beam_eff.h"
#include "effects/blaze_eff.h"
#include "effects/bolt_eff.h"
#include "effects/bubble_eff.h"
#include "effects/burst_eff.h"
#include "effects/cloud_eff.h"
#include "effects/crater_eff.h"
#include "effects/drop_eff.h"
#include "effects/flow_eff.h"
#include "effects/frost_eff.h"
#include "effects/melt_eff.h"
#include "effects/mirage_eff.h"
#include "effects/plop_eff.h"
#include "effects/quake_eff.h"
#include "effects/vortex_eff.h"
#include "effects/wave_eff.h"

namespace {

using TEffMaker = std::unique_ptr<TQuoEff> (*)(TQuoEngine*, TCanvas*, TScriptPlayer*, int32_t);

// Wraps the constructor in a plain function, since C++ allows no pointer to a constructor.
template <class Eff>
std::unique_ptr<TQuoEff> Make(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t code)
{
    return std::make_unique<Eff>(engine, canvas, player, code);
}

struct TEffClass {
    int32_t code;
    TEffMaker make;  // none for a class that is not part of the program yet
};

// The effect classes in the order of the program's table of tools and effects.
constexpr std::array<TEffClass, 17> kEffClasses{{
    {2020, &Make<DropEff>},  {2040, &Make<WaveEff>}, {2120, &Make<BubbleEff>}, {2220, &Make<VortexEff>},
    {2330, &Make<MeltEff>},  {2550, &Make<FlowEff>}, {2660, &Make<QuakeEff>},  {2770, &Make<AuraEff>},
    {2777, &Make<BeamEff>},  {2880, &Make<FrostEff>}, {2900, &Make<BoltEff>},  {2440, &Make<MirageEff>},
    {2400, &Make<CloudEff>}, {2444, &Make<BlazeEff>}, {2332, &Make<BurstEff>}, {2500, &Make<PlopEff>},
    {2606, &Make<CraterEff>},
}};

}  // namespace

std::unique_ptr<TQuoEff> MakeEffect(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
{
    // The rows are not sorted by code, so the scan is linear and the first match wins: 2040 builds
    // a WaveEff, which also receives 2040 as its code.
    for (const TEffClass& effClass : kEffClasses) {
        if (effClass.code == typeCode)
            return effClass.make ? effClass.make(engine, canvas, player, typeCode) : nullptr;
    }
    return nullptr;
}
