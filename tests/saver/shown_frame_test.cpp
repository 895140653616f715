// The saver window converts only the part of the frame that may have changed since its last
// paint. After every paint of long runs through many tools and effects, display layers, margins,
// new pictures, a resize and the audio panel coming and going, the window's backing store must
// hold exactly what a conversion of the whole frame gives (where the panel does not lie over it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/aud_play.h"
#include "audio/audio_fakes.h"
#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "saver/present.h"
#include "saver/quo_scr.h"
#include "saver_fixture.h"

namespace {

// A window that checks its backing store after every paint of its own.
class CheckedWindow : public TQuoScr {
public:
    using TQuoScr::TQuoScr;

    int paints = 0;      // paints into the window with a frame to compare
    int partial = 0;     // of them, paints that converted less than the whole window
    int partialMapped = 0;  // of those, paints of the mapped frame
    int mismatches = 0;  // paints after which the store differed from the whole conversion
    int firstMismatch = -1;
    int frame = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const int64_t convertedBefore = presentedPixels;
        TQuoScr::paintEvent(event);
        const TDib* shown = Run().ShownFrame();
        QBackingStore* store = backingStore();
        if (!shown || !shown->HasPixels() || !store || !store->paintDevice() ||
            store->paintDevice()->devType() != QInternal::Image)
            return;
        const QImage& held = *static_cast<const QImage*>(store->paintDevice());
        const int32_t w = std::min(shown->width, width());
        const int32_t h = std::min(shown->height, height());
        QImage want;
        CopyForPresent(*shown, w, h, want);
        ++paints;
        const bool whole = presentedPixels - convertedBefore >= int64_t(width()) * height();
        partial += whole ? 0 : 1;
        const TCanvas* canvas = Run().Engine().canvas;
        partialMapped += !whole && canvas && shown == canvas->mappedFrame.get() ? 1 : 0;
        const QRect panel = AudioPanel() && !AudioPanel()->isHidden() ? AudioPanel()->geometry() : QRect();
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* a = reinterpret_cast<const uint32_t*>(held.constScanLine(y));
            const uint32_t* b = reinterpret_cast<const uint32_t*>(want.constScanLine(y));
            for (int32_t x = 0; x < w; ++x)
                if ((a[x] & 0xFFFFFFu) != (b[x] & 0xFFFFFFu) && !panel.contains(x, y)) {
                    if (mismatches++ == 0)
                        firstMismatch = frame;
                    return;
                }
        }
    }
};

struct TRunCase {
    const char* name;
    uint64_t seed;
    int frames;
    int pictureW, pictureH;     // smaller than the window: margins
    bool layers;                // tiles (with wandering), maps and masks chosen often
    bool maps;                  // a map alone, always on
    int resizeAt;               // frame of a resize, or 0
    std::vector<int32_t> codes;  // the tools and effects taking part; none: the defaults
    int minPartial;             // paints of part of the window the run must reach
    int minPartialMapped = 0;   // of them, of the mapped frame
    int panelEvery = 0;         // the audio panel shows or hides before every so many frames
};

// Tools and effects that name what they draw (Grow, Shrink, Twist, Stretch, Droste; Plop,
// Bubble, Cloud, Bolt), and mixed with some that do not (Warp's step covers a small frame,
// Whisk, Burst, Aura).
const std::vector<int32_t> kTracedTools{1140, 1120, 1220, 1110, 1555};
const std::vector<int32_t> kTracedEffects{2500, 2120, 2400, 2900};
const std::vector<int32_t> kMixed{1140, 1220, 1555, 1669, 1441, 2500, 2120, 2900, 2332, 2770};

class ShownFrame : public ::testing::TestWithParam<TRunCase> {
protected:
    std::string MakePicture(int w, int h)
    {
        const std::string path = folder.path().toStdString() + "/picture.png";
        saver_test::SavePatternPicture(path, w, h);
        return path;
    }

    QTemporaryDir folder;
};

TEST_P(ShownFrame, TheWindowHoldsTheWholeConversionAfterEveryPaint)
{
    const TRunCase& c = GetParam();
    audio_test::TFakeFiles files;  // read by the panel's player until the window goes
    CheckedWindow window('S', 0, c.seed);
    TQuoRun& run = window.Run();
    run.SetDesktopGrabber([]() { return QImage(); });
    uint32_t now = 1000;
    run.Engine().ctx->tickSource = [&now] { return now; };
    TRunConfig& cfg = run.Config();
    cfg.galleryPaths = {MakePicture(c.pictureW, c.pictureH)};
    cfg.galleryCount = 1;
    cfg.opts.imageSource = 'G';
    cfg.opts.imageOrder = 'S';
    cfg.opts.actionsPerImage = 3;  // new pictures and reverts come often
    if (!c.codes.empty()) {
        const TQuoEngine& engine = run.Engine();
        cfg.actionEntries.clear();
        for (int i = 0; i < engine.codeCount && i < TQuoEngine::kMaxCodes; ++i) {
            TWeightEntry entry{};
            entry.code = engine.codes[size_t(i)];
            entry.enabled = std::find(c.codes.begin(), c.codes.end(), entry.code) != c.codes.end() ? 1 : 0;
            entry.weight = 1;
            cfg.actionEntries.push_back(entry);
        }
        ComputeWeights(cfg);
    }
    if (c.layers) {
        cfg.opts.tilingOn = 1;
        cfg.opts.tilingPercent = 30;
        cfg.opts.tileWandering = 2;
        cfg.opts.mappingOn = 1;
        cfg.opts.mappingPercent = 20;
        cfg.opts.maskingOn = 1;
        cfg.opts.maskPercent = 20;
    }
    if (c.maps) {
        cfg.opts.mappingOn = 1;
        cfg.opts.mappingPercent = 100;
    }
    window.audioDevices.makePlayer = [&files] {
        return std::unique_ptr<TMediaPlayer>(new audio_test::TFakePlayer(files));
    };
    window.audioDevices.cdDrives = std::make_shared<audio_test::TFakeCdDrives>();
    window.setFixedSize(400, 260);
    window.show();
    QCoreApplication::processEvents();
    for (int frame = 1; frame <= c.frames; ++frame) {
        window.frame = frame;
        if (frame == c.resizeAt)
            window.setFixedSize(380, 272);
        // The frame's own repaint comes before the window system's paint of the area the panel left.
        if (c.panelEvery && frame % c.panelEvery == 0)
            window.ToggleAudioPanel();
        run.frameTimer_.stop();
        now += uint32_t(run.Engine().frameInterval);
        run.FrameTick();
        QCoreApplication::processEvents();
    }
    run.frameTimer_.stop();
    run.Engine().ctx->messages.Take();
    EXPECT_EQ(window.mismatches, 0) << "first at frame " << window.firstMismatch;
    EXPECT_GT(window.paints, c.frames / 2);
    // The runs must reach the partial repaints for the comparison to mean anything.
    EXPECT_GE(window.partial, c.minPartial) << window.paints << " paints";
    EXPECT_GE(window.partialMapped, c.minPartialMapped) << window.partial << " partial paints";
    window.close();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ShownFrame,
    ::testing::Values(TRunCase{"tools", 11, 300, 500, 320, false, false, 0, kTracedTools, 60},
                      TRunCase{"effects", 12, 300, 500, 320, false, false, 0, kTracedEffects, 60},
                      TRunCase{"margins", 13, 300, 300, 160, false, false, 0, kTracedEffects, 30},
                      TRunCase{"layers", 14, 300, 500, 320, true, false, 0, kTracedTools, 0},
                      TRunCase{"layersAndMargins", 15, 300, 300, 200, true, false, 0, kTracedEffects, 0},
                      TRunCase{"mixedMargins", 17, 300, 300, 160, false, false, 0, kMixed, 0},
                      TRunCase{"resized", 16, 300, 500, 320, false, false, 120, kMixed, 40},
                      TRunCase{"maps", 18, 300, 500, 320, false, true, 0, kMixed, 0, 100},
                      TRunCase{"mapsAndMargins", 19, 300, 300, 160, false, true, 0, kMixed, 0, 100},
                      TRunCase{"mapsResized", 20, 300, 500, 320, false, true, 150, kMixed, 0, 40},
                      TRunCase{"defaults1", 1, 300, 500, 320, false, false, 0, {}, 0},
                      TRunCase{"defaults2", 2, 300, 500, 320, false, false, 0, {}, 0},
                      TRunCase{"panelOverTools", 21, 300, 500, 320, false, false, 0, kTracedTools, 60, 0, 7},
                      TRunCase{"panelOverEffects", 22, 300, 500, 320, false, false, 0, kTracedEffects, 60, 0, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
