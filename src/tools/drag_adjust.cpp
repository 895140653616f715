// Drag adjustment of the centred tools (Droste, Lift, Mosaic, Mutate, Shine, Tint; Warp keeps
// its own in warp_tool.cpp).
//
// The first drawn step of a stroke places the figure at the stroke's start; every later step
// turns the motion since the previous step into a change of one or two parameters, or of the
// centre, chosen by the drag mode. A change is written three times: into the tool's working
// value, into the class parameter block held by the engine (so the next stroke of the class
// starts from it) and into the third block copy of the stroke record (so a replay ends with it).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas_geom.h"
#include "tools/drag_rules.h"
#include "tools/droste_tool.h"
#include "tools/lift_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/shine_tool.h"
#include "tools/stroke_paths.h"
#include "tools/tint_tool.h"

using namespace drag_rules;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = 0.017453292f;

TToolPrms* RecordCopy(TQuoTool& tool) { return tool.record ? &tool.record->prms3 : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Droste

void DrosteTool::BeginDrag()
{
    TToolPrms& p = prms;
    startX = lastX;
    startY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    p.size = std::max<int16_t>(p.size, 2);
    if (p.size3 == 0)
        p.size3 = 10;
    zoom = float(p.size3) / 100.0f;
    if (p.strength == 0)
        p.strength = 1;
    arms = float(p.strength);
    if (p.size2 == 0)
        p.size2 = 1;
    secondSizeF = float(p.size2);
    angle = p.colourMode;
    for (int i = 0; i < 4; ++i)
        shapeShifts[i] = float(SignedByte(p, size_t(28 + i))) / 100.0f;
    BuildDrosteShape();
}

void DrosteTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    const bool whole = prms.flagA != 0;
    if (dragMode == 4 || (dragMode == 1 && whole)) {
        if (dragMode == 1)
            dy = 0;
        if (Horizontal(dx, dy)) {
            const int16_t a = int16_t(WrapDegrees(dx + int32_t(angle)));
            if (a != angle) {
                angle = a;
                SetBlockI16(10, a);
                if (copy)
                    copy->colourMode = a;
            }
        } else {
            int32_t n = int32_t(arms) + dy / 6;
            // The spiral needs at least one arm; a drag through 0 turns it the other way.
            n = n == 0 ? (dy < 0 ? -1 : 1) : Clamp(n, -6, 6);
            if (float(n) != arms) {
                arms = float(n);
                SetBlockI16(4, int16_t(n));
                if (copy)
                    copy->strength = int16_t(n);
            }
        }
        return;
    }
    switch (dragMode) {
    case 3:
    case 2: {
        const int first = dragMode == 3 ? 2 : 0;
        const int32_t a = Clamp(dx / 4 + int32_t(shapeShifts[first] * 100.0f), -99, 99);
        const int32_t b = Clamp(-(dy / 4) + int32_t(shapeShifts[first + 1] * 100.0f), -99, 99);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        if (fa == shapeShifts[first] && fb == shapeShifts[first + 1])
            return;
        shapeShifts[first] = fa;
        shapeShifts[first + 1] = fb;
        SetBlockI16(dragMode == 3 ? 16 : 12, int16_t(a));
        SetBlockI16(dragMode == 3 ? 18 : 14, int16_t(b));
        if (copy) {
            copy->SetAt<int8_t>(size_t(28 + first), int8_t(a));
            copy->SetAt<int8_t>(size_t(29 + first), int8_t(b));
        }
        if (dragMode == 3)
            BuildDrosteShape();
        return;
    }
    case 1:
        if (MoveCentre(*this, startX, startY, dx, dy, FrameWidth(), FrameHeight())) {
            brushCx = float(startX);
            brushCy = float(startY);
            if (alphaShape != 0 && !whole) {
                shapeReady = 0;
                BuildDrosteShape();
            }
        }
        return;
    default:
        if (Horizontal(dx, dy)) {
            const int32_t z = Clamp(dx / 4 + int32_t(zoom * 100.0f), 10, 90);
            if (float(z) / 100.0f != zoom) {
                zoom = float(z) / 100.0f;
                SetBlockI16(2, int16_t(z));
                if (copy)
                    copy->size3 = int16_t(z);
                BuildDrosteShape();
            }
        } else {
            const int32_t s = Clamp(int32_t(secondSizeF) + dy / 2, 1, 100);
            secondSizeF = float(s);
            SetBlockI16(6, int16_t(s));
            if (copy)
                copy->size2 = int16_t(s);
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Lift

void LiftTool::BeginDrag()
{
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    prms.size = std::max<int16_t>(prms.size, 4);
    prms.size3 = std::max<int16_t>(prms.size3, 4);
}

void LiftTool::PlaceLiftRect()
{
    const TCanvasGeom* g = Geom();
    if (prms.flagA != 0 && g) {
        rectWidth = g->tileWidth;
        rectHeight = g->tileHeight;
        rectLeft = g->tileLeft;
        rectTop = g->tileTop;
        centreX = rectLeft + rectWidth / 2;
        centreY = rectTop + rectHeight / 2;
        brushCx = float(centreX);
        brushCy = float(centreY);
    } else {
        rectWidth = prms.size;
        rectHeight = prms.size3;
        rectLeft = centreX - prms.size / 2;
        rectTop = centreY - prms.size3 / 2;
    }
}

void LiftTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    if (dragMode == 1 || (dragMode == 0 && prms.flagA != 0)) {
        const auto setSize2 = [&](int32_t d) {
            const int32_t s = Clamp(d + liftSize2, 8, 222);
            if (copy && s == copy->size2)
                return;
            liftSize2 = s;
            SetBlockI16(8, int16_t(s));
            if (copy)
                copy->size2 = int16_t(s);
        };
        if (Horizontal(dx, dy)) {
            setSize2(dx);
        } else if (prms.variant != 0) {
            const int32_t t = Clamp(liftStrength + dy / 2, 8, 99);
            if (t != liftStrength) {
                liftStrength = t;
                SetBlockI16(6, int16_t(t));
                if (copy)
                    copy->strength = int16_t(t);
            }
        } else {
            setSize2(std::abs(dy) > std::abs(dx) ? dy : dx);
        }
        return;
    }
    if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
        brushCx = float(centreX);
        brushCy = float(centreY);
    }
}

// ---------------------------------------------------------------------------------------------
// Mosaic: strength is the cell size, the level the snap level, size 2 the bevel (cells) and
// bytes 26-27 the light angle.

void MosaicTool::BeginDrag()
{
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    prms.size = std::max<int16_t>(prms.size, 4);
    prms.size3 = std::max<int16_t>(prms.size3, 4);
}

void MosaicTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    if (dragMode == 1 || (dragMode == 0 && prms.flagA != 0)) {
        if (Horizontal(dx, dy)) {
            const int32_t v = Clamp(cellSize + dx / 2, 11, 111);
            if (v != cellSize) {
                cellSize = v;
                SetBlockI16(6, int16_t(v));
                if (copy)
                    copy->strength = int16_t(v);
            }
        } else {
            const int32_t v = Clamp(int32_t(snapLevel * 100.0f - float(dy)), 1, 100);
            if (!copy || v != copy->At<int16_t>(18)) {
                snapLevel = float(v) * 0.01f;
                SetBlockI16(12, int16_t(v));
                if (copy)
                    copy->SetAt<int16_t>(18, int16_t(v));
            }
        }
        return;
    }
    if (dragMode == 2) {
        if (Horizontal(dx, dy)) {
            const int32_t v = Clamp(bevelWidth + dx / 4, 1, 11);
            if (!copy || v != copy->size2) {
                bevelWidth = v;
                SetBlockI16(8, int16_t(v));
                if (copy)
                    copy->size2 = int16_t(v);
            }
        } else {
            const int32_t a = WrapDegrees(dy + lightAngle);
            if (!copy || a != copy->option) {
                lightAngle = a;
                SetBlockI16(22, int16_t(a));
                if (copy)
                    copy->option = int16_t(a);
            }
        }
        return;
    }
    if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
        brushCx = float(centreX);
        brushCy = float(centreY);
    }
}

// ---------------------------------------------------------------------------------------------
// Mutate

void MutateTool::BeginDrag()
{
    TToolPrms& p = prms;
    centreX = lastX;
    centreY = lastY;
    centreXD = double(lastX);
    centreYD = double(lastY);
    p.size = std::max<int16_t>(p.size, 2);
    if (p.size3 == 0)
        p.size3 = 10;
    if (p.strength == 0)
        p.strength = 1;
    strengthD = double(p.strength);
    if (p.size2 == 0)
        p.size2 = 1;
    secondSizeF = float(p.size2);
    angle = p.colourMode;
    q1 = double(SignedByte(p, 30)) / 100.0;
    q2 = double(SignedByte(p, 31)) / 100.0;
    kernelFlags[0] = p.At<uint8_t>(26);
    kernelFlags[1] = p.byteD != 0 ? 1 : 0;
    kernelFlags[2] = p.At<uint8_t>(27);
    const bool plain = kernelFlags[0] == 0 && kernelFlags[1] == 0 && kernelFlags[2] == 0 && p.variant <= 1;
    kernelFlags[3] = plain ? 1 : 0;
    kernelFlags[4] = (p.flagA != 0 && !plain) ? 0 : (p.byteC != 0 ? 1 : 0);
    fadeWidth = 15;
}

void MutateTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    if (dragMode == 0 && prms.flagA != 0) {
        // The whole picture has no centre to move: the drag turns and sizes it instead.
        dragMode = 1;
        dy = 0;
    }
    switch (dragMode) {
    case 1:
        if (Horizontal(dx, dy)) {
            const int16_t a = int16_t(WrapDegrees(dx + int32_t(angle)));
            if (a != angle) {
                angle = a;
                SetBlockI16(8, a);
                if (copy)
                    copy->colourMode = a;
            }
        } else {
            const int32_t s = Clamp(int32_t(secondSizeF) + dy / 2, 1, 100);
            secondSizeF = float(s);
            SetBlockI16(4, int16_t(s));
            if (copy)
                copy->size2 = int16_t(s);
        }
        return;
    case 2: {
        const int32_t a = Clamp(dx / 2 + int32_t(q1 * 100.0), -100, 100);
        const int32_t b = Clamp(-(dy / 2) + int32_t(q2 * 100.0), -100, 100);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        if (double(fa) == q1 && double(fb) == q2)
            return;
        q1 = double(a) / 100.0;
        q2 = double(b) / 100.0;
        SetBlockI16(14, int16_t(a));
        SetBlockI16(16, int16_t(b));
        if (copy) {
            copy->SetAt<int8_t>(30, int8_t(a));
            copy->SetAt<int8_t>(31, int8_t(b));
        }
        return;
    }
    default:
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            centreXD = double(centreX);
            centreYD = double(centreY);
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Shine

void ShineTool::BeginDrag()
{
    TToolPrms& p = prms;
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    p.size = std::max<int16_t>(p.size, 10);
    shineStrength = p.strength;
    secondSizeF = float(std::max<int16_t>(p.size2, 1));
    shineSize3 = std::max<int16_t>(p.size3, 1);
    byte19 = p.byteD;
    byte24 = p.At<uint8_t>(24);
    byte25 = p.At<uint8_t>(25);
    const uint32_t colour = p.colour & 0xFFFFFF;
    if (p.variant == 1 || p.variant == 5 || p.variant == 10) {
        baseColour = colour;
        complement = colour ^ 0xFFFFFF;
        if (p.variant == 10) {
            secondColour = 0x161616;
        } else {
            secondColour = 0;
            for (int i = 0; i < 3; ++i)
                secondColour |= uint32_t(uint8_t(((colour >> (8 * i)) & 0xFF) + 128)) << (8 * i);
        }
    } else {
        secondColour = colour;
        baseColour = 0;
        complement = 0xFFFFFF;
    }
    rampKind = p.variant >= 6 && p.variant <= 8 ? int16_t(p.variant - 5) : (p.variant > 8 ? 4 : 0);
    fade = p.flagA != 0 ? 0 : (p.byteC != 0 ? 1 : 0);
    fadeWidth = 15;
    BuildColourRamp(rampKind);
    tableStrength = shineStrength;
    BuildShineTables();
}

void ShineTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    const auto write = [&](int16_t& value, int32_t v, int32_t blockOffset, size_t recordOffset, bool byte) {
        if (v == value)
            return false;
        value = int16_t(v);
        SetBlockI16(blockOffset, int16_t(v));
        if (copy) {
            if (byte)
                copy->SetAt<uint8_t>(recordOffset, uint8_t(v));
            else
                copy->SetAt<int16_t>(recordOffset, int16_t(v));
        }
        return true;
    };
    if (dragMode == 1 || (dragMode == 0 && prms.flagA != 0)) {
        const int32_t h = dragMode == 1 ? dx : 0;
        if (Horizontal(h, dy)) {
            if (write(shineStrength, Clamp(shineStrength + dx / 2, 0, 22), 2, 12, false)) {
                tableStrength = shineStrength;
                BuildShineTables();
            }
        } else {
            const int32_t v = Clamp(int32_t(secondSizeF) + dy, 1, 100);
            secondSizeF = float(v);
            SetBlockI16(22, int16_t(v));
            if (copy)
                copy->size2 = int16_t(v);
        }
        return;
    }
    switch (dragMode) {
    case 2:
        if (Horizontal(dx, dy)) {
            write(byte19, Clamp(byte19 + dx / 3, 1, 22), 24, 19, true);
        } else if (write(shineSize3, Clamp(shineSize3 + dy / 4, 1, 10), 30, 10, false)) {
            BuildColourRamp(rampKind);
        }
        return;
    case 3:
        if (Horizontal(dx, dy)) {
            write(byte24, Clamp(byte24 + dx / 4, 1, 10), 26, 24, true);
        } else if (write(byte25, Clamp(byte25 + dy, 0, 200), 28, 25, true)) {
            BuildShineTables();
        }
        return;
    default:
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            brushCx = float(centreX);
            brushCy = float(centreY);
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Tint: its working values come from PrepareStroke.

void TintTool::BeginDrag()
{
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
}

void TintTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    const bool whole = prms.flagA != 0;
    if (dragMode == 3 || (dragMode == 0 && whole) || dragMode == 4) {
        const bool shift = dragMode != 4;
        const int first = shift ? 0 : 2;
        const int32_t limit = shift ? 99 : 100;
        const int32_t a = Clamp(dx + int32_t(shifts[first] * 100.0f), -limit, limit);
        const int32_t b = Clamp((shift ? -dy : dy) + int32_t(shifts[first + 1] * 100.0f), -limit, limit);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        if (fa == shifts[first] && fb == shifts[first + 1])
            return;
        shifts[first] = fa;
        shifts[first + 1] = fb;
        SetBlockI16(shift ? 18 : 22, int16_t(a));
        SetBlockI16(shift ? 20 : 24, int16_t(b));
        if (copy) {
            copy->SetAt<int8_t>(size_t(28 + first), int8_t(a));
            copy->SetAt<int8_t>(size_t(29 + first), int8_t(b));
        }
        return;
    }
    switch (dragMode) {
    case 1:
        if (Horizontal(dx, dy)) {
            const int32_t v = Clamp(tintStrength + dx / 2, -100, 100);
            tintStrength = int16_t(v);
            weight1 = float(v) * 0.01f;
            SetBlockI16(6, int16_t(v));
            if (copy)
                copy->strength = int16_t(v);
        } else {
            const int32_t v = Clamp(dy / 2 + int32_t(weight2 * 100.0f), -100, 100);
            weight2 = float(v) * 0.01f;
            SetBlockI16(8, int16_t(v));
            if (copy)
                copy->size2 = int16_t(v);
        }
        return;
    case 2:
        if (Horizontal(dx, dy)) {
            const int16_t h = int16_t(WrapDegrees(dx + int32_t(hue)));
            if (h == hue)
                return;
            hue = h;
            hueRad = float(h) * kDegToRad;
            const int16_t offsets[3] = {prms.valueH, prms.valueI, prms.valueJ};
            for (int i = 0; i < 3; ++i) {
                hueAngles[i] = float(offsets[i]) * kDegToRad + hueRad;
                if (hueAngles[i] >= kTwoPi)
                    hueAngles[i] -= kTwoPi;
            }
            SetBlockI16(10, h);
            if (copy)
                copy->colourMode = h;
        } else {
            const int32_t q = dy / 6;
            if (q == 0)
                return;
            const int32_t n = steps + (q > 0 ? 1 : -1);
            if (n < 0 || n > 6)
                return;
            steps = int16_t(n);
            SetBlockI16(4, int16_t(n));
            if (copy)
                copy->option = int16_t(n);
        }
        return;
    default:
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            brushCx = float(centreX);
            brushCy = float(centreY);
        }
        return;
    }
}
