// Presets and stored Sequons: a stroke starts from a built-in preset (a planned automatic
// stroke), from a stroke recorded earlier in the tool's row of the Sequon library, or from a
// random choice among both. A stored Sequon is mapped onto the current picture: its start point,
// and its sizes when it was recorded on a picture of another size.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "sequons/sequon_library.h"
#include "tools/preset_rules.h"

using namespace preset_rules;

namespace {

// StartPreset takes any number up to this one as built in, so a class's presetCount must not
// exceed it.
constexpr int32_t kStoredBase = 1000;  // stored Sequon n is preset 1001 + n
}  // namespace

// Gives a number in the form StartPreset expects: 1 and up for a built-in preset, above
// kStoredBase for a stored Sequon. Without an engine or an open library, only built-in presets
// take part.
int32_t TQuoTool::DrawPresetNumber(bool bloomDraw)
{
    int32_t stored = 0;
    if (engine) {
        // The entry count is asked for this tool's row, so the row's index is loaded first when
        // the engine holds that of another row.
        if (engine->loadedLibRow != rowIndex)
            LoadSequonIndex(*engine, rowIndex);
        if (const TSeqLibrary* library = SequonLibraryOf(*engine); library && library->IsOpen())
            stored = library->EntryCount(rowIndex);
    }
    if (bloomDraw) {
        // Eight tickets go to the built-in presets and one to each stored Sequon. Presets 1 and 2
        // hold one ticket each, and 3, 4 and 5 hold two. A result above 7 needs at least one
        // stored Sequon, so Random(stored) is not called with 0.
        const int32_t r = Random(stored + 8);
        if (r > 7)
            return Random(stored) + kStoredBase + 1;
        return r == 0 ? 1 : (r == 1 ? 2 : (r <= 3 ? 3 : (r <= 5 ? 4 : 5)));
    }
    const int32_t d = stored + presetCount;
    if (d == 0)
        return 1;
    int32_t p = Random(d) + 1;
    // Numbers past the built-in ones move to the stored range. With 3 presets and 2 stored Sequons
    // the draw is 1 to 5, where 4 becomes 1001 and 5 becomes 1002.
    if (p > presetCount)
        p = p - presetCount + kStoredBase;
    return p;
}

// Runs either a planned stroke or a stored one up to its first step. The class supplies its
// differences through the rules: margin, point filter, size scaling and work after preparing.
void TQuoTool::StartPreset(int32_t preset, bool random, bool atPoint, int32_t x, int32_t y, const TPresetRules& rules)
{
    randomFlag = random ? 1 : 0;
    // The two flags differ: askedRandom records only the caller's wish and gates RandomizeParams,
    // while randomFlag can also be set by the class option byte and decides about random
    // placement.
    askedRandom = random ? 1 : 0;
    if (!random)
        randomFlag = RandomByteSet() ? 1 : 0;
    startAtPoint = atPoint ? 1 : 0;
    if (atPoint) {
        lastX = x;
        lastY = y;
    }
    presetMode = 1;
    sequonReplay = 0;

    int32_t p = preset;
    // A number that names no preset leads to a draw. With 3 built-in presets, 1 to 3 and anything
    // above 1000 are kept, while 0, 4 and 1000 are replaced.
    if (!((p >= 1 && p <= presetCount) || p > kStoredBase))
        p = DrawPresetNumber(rules.bloomDraw);
    curPreset = p;
    if (p <= kStoredBase) {
        PlanStroke();
        startAtPoint = 0;
        return;
    }

    // Saved first because LoadStoredSequon overwrites the whole parameter block.
    const uint8_t keptFlagA = prms.flagA;
    LoadStoredSequon(p - kStoredBase - 1);
    if (rules.keepsFlagA && askedRandom != 0)
        prms.flagA = keptFlagA;
    if (sequonReplay == 0 || !storedRecord) {
        presetMode = 0;
        return;
    }
    // This is the case in which LoadStoredSequon leaves the start unmapped, so the two conditions
    // must stay matched. The fit scales the margin itself and therefore has to run before
    // scaleFields, or the size would be scaled twice.
    if (randomFlag != 0 && sequonHeader.placeAsRecorded != 0 && startAtPoint == 0)
        FitSequonToImage(rules.margin ? rules.margin(*this) : prms.size,
                         rules.filter ? rules.filter(*this) : kAllPoints);
    if (scaled != 0 && rules.scaleFields)
        rules.scaleFields(*this);
    // Comes after the size scaling, since a class may copy its working sizes from prms here, as
    // Twist does.
    PrepareStroke();
    if (scaled != 0 && rules.afterPrepare)
        rules.afterPrepare(*this);
    StepStroke();
    startAtPoint = 0;
}

// Success is reported through sequonReplay, which is cleared first and set again only at the very
// end. Each early return therefore tells StartPreset that there is nothing to replay.
void TQuoTool::LoadStoredSequon(int32_t n)
{
    sequonReplay = 0;
    storedRecord.reset();
    if (!engine)
        return;
    THistRecPtr read = ReadSequon(*engine, rowIndex, n, &sequonHeader);
    // The kind is checked before the record is cast to TStrokeRec below.
    if (!read || read->kind != kHistStroke)
        return;
    storedRecord = std::move(read);
    if (!canvas || !canvas->work)
        return;
    const auto* stored = static_cast<const TStrokeRec*>(storedRecord.get());
    const uint16_t ownCode = prms.typeCode;
    prms = stored->prms;
    prms.typeCode = ownCode;  // the record made from it must name this tool's class

    const uint8_t current = ctx ? ctx->effectsArea : 0;
    const TSeqLibrary* library = SequonLibraryOf(*engine);
    if (library && library->KeepCurrentArea()) {
        prms.effectsArea = current;
    } else {
        const uint8_t recorded = prms.effectsArea;
        // The area code is a base value plus 10 as a flag. The base comes from the recording and
        // the flag from the current setting: recorded 13 with current 2 gives 3, recorded 3 with
        // current 12 gives 13.
        const uint8_t units = recorded < 10 ? recorded : uint8_t(recorded - 10);
        prms.effectsArea = uint8_t(units + (current >= 10 ? 10 : 0));
    }

    replayOriginX = sequonHeader.startX;
    replayOriginY = sequonHeader.startY;
    scaled = sequonHeader.rescale != 0 ? 1 : 0;
    scaleX = scaleY = sizeScale = 1.0f;
    // Taken before prms.x and prms.y are moved onto the current picture, so that it holds the
    // start as recorded.
    recStartX = prms.x;
    recStartY = prms.y;

    const TCanvasGeom* g = Geom();
    const int32_t tileLeft = g ? g->tileLeft : 0, tileTop = g ? g->tileTop : 0;
    const int32_t tileWidth = g ? g->tileWidth : 0, tileHeight = g ? g->tileHeight : 0;
    if (sequonHeader.rescale != 0) {
        const int32_t w = sequonHeader.imageWidth, h = sequonHeader.imageHeight;
        // A recorded size of 0 would divide by zero below, and an equal size needs no scaling.
        // From 800 x 600 to 1600 x 900 the factors are 2 and 1.5, and sizes use their mean, 1.75.
        if (w == 0 || h == 0 || (w == tileWidth && h == tileHeight)) {
            scaled = 0;
        } else {
            scaleX = float(tileWidth) / float(w);
            scaleY = float(tileHeight) / float(h);
            sizeScale = (scaleX + scaleY) * 0.5f;
        }
    }
    // A picture of no size cannot be scaled to; the Sequon then plays at its recorded size.
    if (scaled != 0 && (scaleX <= 0.0f || scaleY <= 0.0f)) {
        scaled = 0;
        scaleX = scaleY = sizeScale = 1.0f;
    }

    if (startAtPoint != 0) {
        StartReplayAtLastPoint(*this, tileLeft, tileTop);
    } else if (!(randomFlag != 0 && sequonHeader.placeAsRecorded != 0)) {
        // The start keeps its distance from the recorded origin, scaled if need be. A start at 300
        // with origin 100, scale 2 and tileLeft 50 lands at 50 + 400 = 450.
        int32_t dx = prms.x - sequonHeader.startX, dy = prms.y - sequonHeader.startY;
        if (scaled != 0) {
            dx = RoundScaled(dx, scaleX);
            dy = RoundScaled(dy, scaleY);
        }
        prms.x = int16_t(tileLeft + dx);
        prms.y = int16_t(tileTop + dy);
    }

    if (sequonHeader.randomize != 0)
        RandomizeParams();
    // The end is capped at the number of recorded points, whatever the header says.
    replayCount = std::min<int32_t>(sequonHeader.replayLast, stored->count);
    replayIndex = sequonHeader.replayFirst;
    const int32_t interval = sequonHeader.interval;
    if (interval >= TQuoEngine::kMinFrameInterval && interval != engine->frameInterval)
        engine->frameInterval = interval;
    sequonReplay = 1;
}

// Finds the box the recorded points cover around the start, then draws a start point that keeps
// this box inside the tile. It relies on prms.x and prms.y still being the recorded start.
void TQuoTool::FitSequonToImage(int16_t margin, int16_t filter)
{
    const auto* stored = static_cast<const TStrokeRec*>(storedRecord.get());
    if (!stored)
        return;
    int32_t minX, maxX, minY, maxY;
    if (filter >= kStartOnly) {
        minX = minY = -margin;
        maxX = maxY = margin;
    } else {
        // The box begins at the start point itself, so it contains that point even when the filter
        // passes no other.
        minX = maxX = minY = maxY = 0;
        for (int32_t i = 0; i < stored->count; ++i) {
            const TStrokePt& pt = stored->points[i];
            if (filter != kAllPoints && int16_t(uint16_t(uint32_t(pt.aux) & 0xFFFF)) != filter)
                continue;
            const int32_t dx = pt.x - prms.x, dy = pt.y - prms.y;
            minX = std::min(minX, dx);
            maxX = std::max(maxX, dx);
            minY = std::min(minY, dy);
            maxY = std::max(maxY, dy);
        }
        minX -= margin;
        maxX += margin;
        minY -= margin;
        maxY += margin;
    }
    int32_t w = maxX - minX, h = maxY - minY;
    if (scaled != 0) {
        w = int32_t(float(w) * scaleX + 0.5f);
        h = int32_t(float(h) * scaleY + 0.5f);
        if (minX < 0)
            minX = int32_t(float(minX) * scaleX - 0.5f);
        if (minY < 0)
            minY = int32_t(float(minY) * scaleY - 0.5f);
    }
    const TCanvasGeom* g = Geom();
    const int32_t tileLeft = g ? g->tileLeft : 0, tileTop = g ? g->tileTop : 0;
    const int32_t tileWidth = g ? g->tileWidth : 0, tileHeight = g ? g->tileHeight : 0;
    // A box reaching from -60 to 140 is 200 wide; in a tile of 1000 at 0 the start falls between
    // 60 and 859, and the right edge reaches 999 at most. A box as wide as the tile or wider keeps
    // the recorded coordinate, which also keeps the Random range above 0.
    lastX = w < tileWidth ? Random(tileWidth - w) + tileLeft - minX : prms.x;
    lastY = h < tileHeight ? Random(tileHeight - h) + tileTop - minY : prms.y;
    StartReplayAtLastPoint(*this, tileLeft, tileTop);
}
