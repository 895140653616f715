/*
 * Runs a shine stroke whose first step fixes a centre and a set of working values, and whose later
 * drags move the centre or edit the values. SetParams fills the stroke block from random draws or
 * from the class option block, BeginDrag copies it into working members and builds the ramp and
 * tables, and AdjustByDrag changes those members and rebuilds what depends on them. Edited values
 * other than the centre also go to the option block and, where there is one, to the stroke record.
 * dragMode decides what a drag edits, and automatic strokes get theirs from a drag kind.
 */
#include "tools/shine_tool.h"

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "sequons/script_player.h"
#include "tools/drag_rules.h"
#include "tools/line_path.h"
#include "tools/param_draws.h"
#include "tools/preset_rules.h"
#include "tools/record_replay.h"
#include "tools/script_rules.h"
#include "tools/step_rules.h"

using namespace drag_rules;
using namespace param_draws;
using namespace strokes;

ShineTool::ShineTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[8] = {OptionBlock<TShineBlock>().wholePicture, 10, 10, 10, 11, 21, 20, 20};
    SeedLibraryRow(LibRowByte(5) < 10 || LibRowByte(9) < 20, seed, 8);
}

ShineTool::~ShineTool()
{}

void ShineTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void ShineTool::ReleaseBuffers()
{
    ReleaseStroke();
    // The key is emptied together with the two colour buffers it describes, so a later step cannot
    // match a key whose colours are gone.
    keptLookKey = {};
    keptBase = {};
    keptLook = {};
    brushBuilt = 0;
}

// Maps a random draw to a drag kind. For the whole picture 0, 1 and 2 give kinds 5, 6 and 2, and
// higher draws give 3. Otherwise 3 to 8 give kind 3 and anything above 8 gives kind 1, the one
// that moves the centre.
int32_t ShineTool::DrawDragKind(bool whole, int16_t) const
{
    if (whole) {
        const int r = Random(9);
        return r > 2 ? 3 : (r == 2 ? 2 : r + 5);
    }
    const int r = Random(14);
    return r > 8 ? 1 : (r >= 3 ? 3 : (r == 2 ? 2 : r + 5));
}

// Kind 5 gives way to kind 3 for the variants it does not suit; a stroke's first kind also for
// variant 11.
int32_t ShineTool::DragKindFor(int32_t kind, int16_t variant, bool planned)
{
    if (kind == 5 && (variant == 3 || variant == 4 || (planned && variant == 11)))
        return 3;
    return kind;
}

// Each fixed kind steps along one axis, so it edits one of its mode's two values. The horizontal
// steps 2, 3 and 4 equal the divisors AdjustByDrag uses in modes 1, 2 and 3, so one such step
// changes the value by one.
strokes::TDragSteps ShineTool::DragStepsOf(int32_t kind, int16_t) const
{
        switch (kind) {
    case 1: return DrawnDrag(0, 6, 4);
    case 2: return FixedDrag(1, 2, 0);
    case 3: return FixedDrag(1, 0, 6);
    case 4: return FixedDrag(2, 3, 0);
    case 5: return FixedDrag(2, 0, 4);
    case 6: return FixedDrag(3, 4, 0);
    default: return FixedDrag(3, 0, 10);
    }
}

void ShineTool::RenderLastStep() { ApplyWarp(); }

void ShineTool::SetParams(bool random)
{
    TShinePrms& p = prms.As<TShinePrms>();
    const TShineBlock b = OptionBlock<TShineBlock>();
    // The edge fade and the drag mode come from the option block even when the other values are
    // drawn.
    p.edgeFade = b.edgeFade;
    dragMode = b.dragMode;
    int16_t preset;
    if (random) {
        p.wholePicture = OneInByte(5);
        p.variant = Draw(0, 11);
        p.size = Draw(222, 382);
        p.rampStep = Draw(3, 5);
        p.strength = Draw(2, 4);
        p.size2 = Draw(65, 100);
        p.reliefGain = uint8_t(Draw(6, 9));
        p.offset = uint8_t(Draw(2, 4));
        p.maskContrast = uint8_t(Draw(80, 140));
        p.deepen = uint8_t(Random(2));
        preset = Draw(0, 21);
        // Draws 0 to 8 keep a table colour; 9 and above become 222, which mixes a new colour.
        if (preset > 8)
            preset = 222;
    } else {
        p.wholePicture = b.wholePicture;
        p.variant = b.variant;
        p.size = b.size;
        p.rampStep = b.rampStep;
        p.strength = b.strength;
        p.size2 = b.size2;
        p.reliefGain = uint8_t(b.reliefGain);
        p.offset = uint8_t(b.offset);
        p.maskContrast = uint8_t(b.maskContrast);
        p.deepen = b.deepen;
        preset = b.colourPreset;
    }
    TakeAreaCode();
    SetPresetColour(preset);
    // Has to come last: in preset mode it may replace the whole-picture flag and the colour chosen
    // above.
    RandomizeParams();
}

void ShineTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.As<TShinePrms>().wholePicture = OneInByte(4);
    const int s = Random(8);
    // Variants 0 and 2 take a table colour for draws 1 and 2, the others for draw 1 alone. A draw
    // of 0 uses the option block's colour, and everything higher mixes a random one.
    const int threshold = (prms.variant == 0 || prms.variant == 2) ? 2 : 1;
    int16_t preset;
    if (s > threshold)
        preset = 222;
    else if (s >= 1)
        preset = Draw(0, 8);
    else
        preset = 111;
    SetPresetColour(preset);
}

// Resolves a preset number to a colour in prms. 222 and up mixes one, 111 to 221 takes the option
// block's, and 1 to 8 index the table. Any other number, negative ones included, falls back to
// entry 0. Preset 3, for example, gives 0x002179CC: red 0xCC, green 0x79, blue 0x21.
void ShineTool::SetPresetColour(int16_t preset)
{
    static constexpr uint32_t kPresetColours[9] = {0x002197CA, 0x00B5BFCA, 0x00D4D4DE, 0x002179CC, 0x0033AACC,
                                                   0x00338299, 0x00889499, 0x00777266, 0x004D2F1B};
    if (preset >= 222) {
        const int b = Random(141);
        const int g = Random(141);
        const int r = Random(141);
        prms.colour = Rgb(r, g, b);
    } else if (preset >= 111) {
        prms.colour = OptionBlock<TShineBlock>().colour;
    } else if (preset >= 1 && preset <= 8) {
        prms.colour = kPresetColours[preset];
    } else {
        prms.colour = kPresetColours[0];
    }
}

void ShineTool::PrepareStroke()
{
    BeginStrokeRecord();
    EndPrepare();
}

void ShineTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules([](TQuoTool& t) {
                    ScaleSizes<kSize, kStrength>(t);
                    // Bytes 19 and 24 of the stroke block are reliefGain and offset, as the
                    // header's assertions fix them.
                    ScaleU8(t.prms, 19, t.sizeScale);
                    ScaleU8(t.prms, 24, t.sizeScale);
                }));
}

void ShineTool::PlanStroke() { PlanDragStroke(*this, true); }

void ShineTool::BoundDragSteps()
{
    // The bands below lie inside the limits AdjustByDrag clamps to, for example 2 to 9 against 1
    // to 10 for the offset, so an automatic drag turns round before it sticks at a limit.
    const TTileBox box = TileBoxOf(*this);
    switch (dragMode) {
    case 3:
        FlipStep(stepX, int32_t(byte24), 2, 9);
        FlipStep(stepY, int32_t(byte25), 44, 190);
        break;
    case 2:
        FlipStep(stepX, int32_t(byte19), 4, 11);
        FlipStep(stepY, int32_t(shineSize3), 2, 9);
        break;
    case 1:
        FlipStep(stepX, int32_t(shineStrength), 2, 6);
        FlipStep(stepY, int32_t(secondSizeF), 50, 99);
        break;
    case 0:
        FlipCentre(*this, box, centreX, centreY, std::min(box.width / 2, int32_t(prms.size)),
                   std::min(box.height / 2, int32_t(prms.size)));
        break;
    default: break;
    }
}

bool ShineTool::StepStroke() { return DragStroke(*this, 0, false); }

bool ShineTool::StrokeTo(int32_t x, int32_t y) { return CentredStrokeTo(*this, x, y); }

void ShineTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayEndState(*this, r, false);
}

void ShineTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, DragRules<ShineTool>([](TQuoTool& t) {
                       ScaleSizes<kSize, kStrength, kWord24>(t);
                       ScaleByte(t, kByte19);
                   }));
}

void ShineTool::BeginDrag()
{
    TShinePrms& p = prms.As<TShinePrms>();
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    // The raised size is written back to the stroke block, while the other minimums apply to the
    // working members alone.
    p.size = std::max<int16_t>(p.size, 10);
    shineStrength = p.strength;
    secondSizeF = float(std::max<int16_t>(p.size2, 1));
    shineSize3 = std::max<int16_t>(p.rampStep, 1);
    byte19 = p.reliefGain;
    byte24 = p.offset;
    byte25 = p.maskContrast;
    const uint32_t colour = p.colour & 0xFFFFFF;
    if (p.variant == 1 || p.variant == 5 || p.variant == 10) {
        baseColour = colour;
        complement = colour ^ 0xFFFFFF;
        if (p.variant == 10) {
            secondColour = 0x161616;
        } else {
            secondColour = 0;
            // Shifts each channel by half the range, wrapping within its byte and without a carry
            // into the next. 0x2197CA becomes 0xA1174A.
            for (int i = 0; i < 3; ++i)
                secondColour |= uint32_t(uint8_t(((colour >> (8 * i)) & 0xFF) + 128)) << (8 * i);
        }
    } else {
        secondColour = colour;
        baseColour = 0;
        complement = 0xFFFFFF;
    }
    // Variants 6, 7 and 8 give ramp kinds 1, 2 and 3, those above 8 give 4, and the rest give 0.
    rampKind = p.variant >= 6 && p.variant <= 8 ? int16_t(p.variant - 5) : (p.variant > 8 ? 4 : 0);
    fade = p.wholePicture != 0 ? 0 : (p.edgeFade != 0 ? 1 : 0);
    fadeWidth = 15;
    BuildColourRamp(rampKind);
    // Noted before the build, so tableStrength names the strength the tables are made with.
    tableStrength = shineStrength;
    BuildShineTables();
}

void ShineTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* record = RecordCopy(*this);
    TShinePrms* copy = record ? &record->As<TShinePrms>() : nullptr;
    // Returns true only for a real change, so callers skip the rebuild when clamping or integer
    // division leaves the value as it was. A strength drag of 1 pixel, for instance, adds 1 / 2 =
    // 0.
    const auto write = [&](int16_t& value, int32_t v, TDragValue which) {
        if (v == value)
            return false;
        value = int16_t(v);
        StoreDragValue(which, int16_t(v), copy);
        return true;
    };
    if (dragMode == 1 || (dragMode == 0 && prms.As<TShinePrms>().wholePicture != 0)) {
        // In mode 0 with the whole picture lit, the direction test gets no horizontal movement,
        // and the drag edits values instead of moving the centre.
        const int32_t h = dragMode == 1 ? dx : 0;
        if (Horizontal(h, dy)) {
            if (write(shineStrength, Clamp(shineStrength + dx / 2, 0, 22), TDragValue::Strength)) {
                tableStrength = shineStrength;
                BuildShineTables();
            }
        } else {
            // This value is kept as a float, so it cannot go through write and is stored here
            // directly, even when unchanged.
            const int32_t v = Clamp(int32_t(secondSizeF) + dy, 1, 100);
            secondSizeF = float(v);
            TShineBlock block = OptionBlock<TShineBlock>();
            block.size2 = int16_t(v);
            StoreOptionBlock(block);
            if (copy)
                copy->size2 = int16_t(v);
        }
        return;
    }
    switch (dragMode) {
    case 2:
        if (Horizontal(dx, dy)) {
            write(byte19, Clamp(byte19 + dx / 3, 1, 22), TDragValue::ReliefGain);
        } else if (write(shineSize3, Clamp(shineSize3 + dy / 4, 1, 10), TDragValue::RampStep)) {
            // The ramp depends on this step, so it is rebuilt at once; the relief gain above needs
            // no rebuild.
            BuildColourRamp(rampKind);
        }
        return;
    case 3:
        if (Horizontal(dx, dy)) {
            write(byte24, Clamp(byte24 + dx / 4, 1, 10), TDragValue::Offset);
        } else if (write(byte25, Clamp(byte25 + dy, 0, 200), TDragValue::MaskContrast)) {
            BuildShineTables();
        }
        return;
    default:
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            // The float centre must follow the integer one, as BeginDrag set both from the same
            // point.
            brushCx = float(centreX);
            brushCy = float(centreY);
        }
        return;
    }
}

// Saves one edited value in the option block and in the record's copy. With a null copy the record
// writes land in a local dummy, so the cases need no test of their own. The clamps in AdjustByDrag
// keep the byte-sized fields at 200 or less.
void ShineTool::StoreDragValue(TDragValue value, int16_t v, TShinePrms* copy)
{
    TShineBlock block = OptionBlock<TShineBlock>();
    TShinePrms unused{};
    TShinePrms& record = copy ? *copy : unused;
    switch (value) {
    case TDragValue::Strength:
        block.strength = v;
        record.strength = v;
        break;
    case TDragValue::RampStep:
        block.rampStep = v;
        record.rampStep = v;
        break;
    case TDragValue::ReliefGain:
        block.reliefGain = v;
        record.reliefGain = uint8_t(v);
        break;
    case TDragValue::Offset:
        block.offset = v;
        record.offset = uint8_t(v);
        break;
    case TDragValue::MaskContrast:
        block.maskContrast = v;
        record.maskContrast = uint8_t(v);
        break;
    }
    StoreOptionBlock(block);
}
