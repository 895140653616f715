// The run without a window: a fake view stands in for the saver window, and the run is driven
// through its own operations only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "engine/shared_ctx.h"
#include "platform/message.h"
#include "saver/quo_run.h"
#include "saver/run_view.h"
#include "saver/saver_fixture.h"
#include "saver/tiles.h"
#include "saver/window_fit.h"
#include "test_support.h"
#include "tools/quo_tool.h"

namespace {

// Counts what the run asks of its view; a repaint composes the frame the way a paint does.
class FakeView : public TRunView {
public:
    int32_t ViewWidth() const override { return width; }
    int32_t ViewHeight() const override { return height; }
    bool ViewVisible() const override { return visible; }
    // Requests are counted before the guard, so repaints also grows when no run is attached or
    // when the request comes from inside PrepareFrame. Such a nested request is counted and
    // dropped, which stops a paint from starting another one. paints grows only when PrepareFrame
    // returned true.
    void RepaintView() override
    {
        ++repaints;
        if (!run || inPaint)
            return;
        inPaint = true;
        TDib* shown = nullptr;
        if (run->PrepareFrame(shown))
            ++paints;
        inPaint = false;
    }
    bool InPaint() const override { return inPaint; }
    void ViewLayout() override { ++layouts; }
    bool KeepPreview() override
    {
        ++previewAsks;
        return keepPreview;
    }
    // Returning false drops the callback uncalled, and the caller goes on as if no box were open.
    // Returning true keeps it in modalClosed until a test calls it, which plays the user closing
    // the box.
    bool ModalMessageOpen(std::function<void()> closed) override
    {
        if (!modalOpen)
            return false;
        modalClosed = std::move(closed);
        return true;
    }
    // The result tells the run whether the view was on screen, and so whether ReturnAfterCapture
    // is owed. A hidden view returns false, and the capture test expects no return for it.
    bool LeaveScreenForCapture() override
    {
        ++leaves;
        return visible;
    }
    void ReturnAfterCapture() override { ++returns; }
    bool OwnWindowShownWhileAway() override { return false; }
    QImage GrabScreen() override
    {
        ++grabs;
        // The capturing state has to be sampled here, in the middle of the grab, because the run
        // has cleared it again by the time LoadNextImage returns.
        capturingSeen = run && run->Capturing();
        return screen;
    }
    bool ScreenCapturable() const override { return capturable; }
    void StartRunAudio() override { ++audioStarts; }
    void StopRunAudio() override { ++audioStops; }

    // Not owned. The run takes the view in its constructor, so this can be set only afterwards;
    // until then a repaint request is counted and nothing more.
    TQuoRun* run = nullptr;
    int32_t width = 160;
    int32_t height = 120;
    bool visible = true;
    bool keepPreview = true;
    bool inPaint = false;
    bool modalOpen = false;
    std::function<void()> modalClosed;
    QImage screen;
    bool capturable = false;
    bool capturingSeen = false;
    int repaints = 0;
    int paints = 0;
    int layouts = 0;
    int previewAsks = 0;
    int leaves = 0;
    int returns = 0;
    int grabs = 0;
    int audioStarts = 0;
    int audioStops = 0;
};

// The fields stand in the byte order of a TDib row, blue first, so QColor(200, 40, 20) is compared
// with {20, 40, 200}.
struct Colour {
    uint8_t b, g, r;
    bool operator==(const Colour&) const = default;
};

// Three bytes a pixel: x = 80 starts 240 bytes into the row. Nothing is checked against the
// frame's size, so the caller must keep x and y inside it.
Colour PixelAt(const TDib& dib, int32_t x, int32_t y)
{
    const uint8_t* p = dib.Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

class RunControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        run = std::make_unique<TQuoRun>(view, 7);
        view.run = run.get();
        // Taken out here so that a test which compares the message list finds only what it caused
        // itself.
        Engine().ctx->messages.Take();  // the missing configuration file
        TRunConfig& cfg = run->Config();
        // With these off the frame is just the fitted picture on its background, which is what the
        // pixel checks rely on.
        cfg.opts.tilingOn = 0;
        cfg.opts.mappingOn = 0;
        cfg.opts.maskingOn = 0;
        cfg.opts.scriptsOn = 0;
        cfg.opts.imageSource = 'G';
        cfg.opts.imageOrder = 'S';
        // An empty gallery makes the run capture the desktop instead, so a test that wants a
        // picture file sets galleryPaths before the first load.
        cfg.galleryPaths.clear();
        // Margins beside the picture then hold the plain background colour, as the stepping test
        // checks.
        Engine().ctx->mirrorMargins = 0;
    }

    void TearDown() override
    {
        run.reset();
    }

    TQuoEngine& Engine() { return run->Engine(); }
    TCanvas& Canvas() { return *Engine().canvas; }

    // A BMP picture of w x h in the test's folder, filled with one colour.
    std::string MakePicture(const std::string& name, int w, int h, QColor colour)
    {
        // A 24-bit BMP keeps each colour exactly, so tests can compare pixels for equality and
        // need no tolerance.
        QImage picture(w, h, QImage::Format_RGB888);
        picture.fill(colour);
        const std::string path = folder.path().toStdString() + "/" + name;
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
        return path;
    }

    // Only `code` is drawn by the weighted draw, and every action is a new one.
    void WeighOnly(int32_t code)
    {
        TQuoEngine& e = Engine();
        std::fill(e.weights.begin(), e.weights.end(), 0);
        const int index = e.CodeIndex(code);
        // A failed assertion leaves only this helper, not the test, and the weights then stay all
        // zero.
        ASSERT_GE(index, 0) << code;
        e.weights[size_t(index)] = 1;
        // The total has to match the sum of the weights, here the single 1. Both are set on the
        // engine directly, past the configuration's entries, so adopting a configuration replaces
        // them.
        e.weightTotal = 1;
    }

    // Members are destroyed in reverse order: run is declared last because it uses the view, and
    // the settings, the folder and the view must outlive it.
    quoril_test::ScopedSettings settings;
    QTemporaryDir folder;
    FakeView view;
    std::unique_ptr<TQuoRun> run;
};

TEST_F(RunControllerTest, StartingTheRunLoadsFitsAndPicksATool)
{
    const std::string path = MakePicture("a.bmp", 80, 60, QColor(200, 40, 20));
    run->Config().galleryPaths = {path};
    // Set before the start, since ToggleRun itself draws the first action. Code 1140 is a tool, so
    // CurrentEffect stays null.
    WeighOnly(1140);
    run->ToggleRun();

    EXPECT_EQ(Engine().runActive, 1);
    EXPECT_EQ(view.audioStarts, 1);
    EXPECT_TRUE(run->FrameTimerActive());
    ASSERT_TRUE(Canvas().source);
    EXPECT_EQ(Canvas().Geom().Picture().path, path);
    // The picture is placed at the view's size before the first action starts from it.
    ASSERT_TRUE(Canvas().work);
    EXPECT_EQ(Canvas().work->width, 160);
    EXPECT_EQ(Canvas().work->height, 120);
    // The 80 x 60 picture is centred in 160 x 120, from (40, 30) to (119, 89), so (80, 60) lies
    // well inside it and shows the picture's colour, not the background.
    EXPECT_EQ(PixelAt(*Canvas().work, 80, 60), (Colour{20, 40, 200}));
    ASSERT_NE(run->CurrentTool(), nullptr);
    EXPECT_EQ(run->CurrentEffect(), nullptr);
    EXPECT_EQ(run->lastCode, 1140);
    EXPECT_EQ(run->lastKind, 't');
    EXPECT_EQ(run->inProgress, 1);
    EXPECT_EQ(run->actionsOnPicture, 1);
    // No events are processed in this test, so the paint must have happened within ToggleRun.
    EXPECT_GT(view.paints, 0);

    // Stopping the run stops its frames and its audio.
    run->ToggleRun();
    EXPECT_EQ(Engine().runActive, 0);
    EXPECT_EQ(run->inProgress, 0);
    EXPECT_FALSE(run->FrameTimerActive());
    EXPECT_EQ(view.audioStops, 1);
}

TEST_F(RunControllerTest, FrameTicksDrawTheActionIntoTheWorkImage)
{
    run->Config().galleryPaths = {MakePicture("a.bmp", 160, 120, QColor(90, 90, 90))};
    // Code 2020 is an effect, not a tool. The picture has the view's own size, so the work image
    // and the original can be compared at the same coordinates.
    WeighOnly(2020);
    run->ToggleRun();
    ASSERT_NE(run->CurrentEffect(), nullptr);
    ASSERT_TRUE(Canvas().original);
    const int repaintsBefore = view.repaints;
    bool changed = false;
    // Ticks are called directly and not awaited from the timer. The loop ends at the first
    // difference found on a grid of every third pixel, or fails after sixty ticks.
    for (int tick = 0; tick < 60 && !changed; ++tick) {
        run->FrameTick();
        for (int y = 0; y < 120 && !changed; y += 3)
            for (int x = 0; x < 160 && !changed; x += 3)
                changed = !(PixelAt(*Canvas().work, x, y) == PixelAt(*Canvas().original, x, y));
    }
    EXPECT_TRUE(changed) << "sixty ticks left the picture as it was";
    EXPECT_GT(view.repaints, repaintsBefore);
}

TEST_F(RunControllerTest, EveryTickAsksTheViewAndDrawsNothingWhenItCloses)
{
    run->Config().galleryPaths = {MakePicture("a.bmp", 40, 30, QColor(1, 2, 3))};
    // The view is asked before anything else happens: two ticks give two questions, but no picture
    // is loaded, no run started and no repaint requested.
    view.keepPreview = false;
    run->FrameTick();
    run->FrameTick();
    EXPECT_EQ(view.previewAsks, 2);
    EXPECT_EQ(Engine().runActive, 0);
    EXPECT_FALSE(Canvas().source);
    EXPECT_EQ(view.repaints, 0);

    // The view that stays starts the run at the next tick, once it is visible.
    view.keepPreview = true;
    // Staying open is not enough to start: the first tick with a hidden view leaves the run
    // inactive, and the next one, with the view visible, starts it.
    view.visible = false;
    run->FrameTick();
    EXPECT_EQ(Engine().runActive, 0);
    view.visible = true;
    run->FrameTick();
    EXPECT_EQ(Engine().runActive, 1);
    EXPECT_TRUE(Canvas().source);
}

TEST_F(RunControllerTest, PicturesStepBothWaysAndAreFittedToTheView)
{
    struct Picture {
        const char* name;
        int w, h;
        QColor colour;
    };
    const Picture pictures[] = {
        {"wide.bmp", 320, 120, QColor(250, 0, 0)},   // scaled down to 160 x 60
        {"small.bmp", 80, 60, QColor(0, 250, 0)},    // kept, centred
        {"exact.bmp", 160, 120, QColor(0, 0, 250)},  // the view's own size
    };
    std::vector<std::string> paths;
    for (const Picture& p : pictures)
        paths.push_back(MakePicture(p.name, p.w, p.h, p.colour));
    run->Config().galleryPaths = paths;
    // A position before the first picture, so that the first step forward lands on index 0 and not
    // on 1.
    run->pictureIndex = TQuoRun::kBeginAtFirst;

    struct Step {
        int kind;
        int index;
    };
    // Kind 1 steps forward and kind 2 back, wrapping at both ends: after 0, 1, 2 the next forward
    // step gives 0, and the step back from there gives 2.
    const Step steps[] = {{1, 0}, {1, 1}, {1, 2}, {1, 0}, {2, 2}, {2, 1}, {2, 0}};
    const uint32_t background = Engine().ctx->BackgroundColour();
    // The colour is packed with red in the low byte: 0x332211 becomes {0x33, 0x22, 0x11} in blue,
    // green, red order.
    const Colour backgroundPixel{uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background)};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << step.kind << " to " << step.index);
        run->StepImage(step.kind);
        // Must be an ASSERT, because the index is used below to look up both paths and pictures.
        ASSERT_EQ(run->pictureIndex, step.index);
        ASSERT_EQ(Canvas().Geom().Picture().path, paths[size_t(step.index)]);

        TDib* shown = nullptr;
        ASSERT_TRUE(run->PrepareFrame(shown));
        // The same object is expected, not an equal copy: with no tiling, mapping or masking the
        // work image itself is shown.
        ASSERT_EQ(shown, Canvas().work.get());
        const Picture& p = pictures[step.index];
        const TPicturePlace place = PlacePicture(p.w, p.h, 160, 120);
        const TCanvasGeom& g = Canvas().Geom();
        EXPECT_EQ(g.picLeft, place.left);
        EXPECT_EQ(g.picTop, place.top);
        EXPECT_EQ(g.picWidth, place.width);
        EXPECT_EQ(g.picHeight, place.height);
        const Colour inside{uint8_t(p.colour.blue()), uint8_t(p.colour.green()), uint8_t(p.colour.red())};
        EXPECT_EQ(PixelAt(*shown, place.left + place.width / 2, place.top + place.height / 2), inside);
        // The two opposite corners catch a picture placed one pixel off. For small.bmp they are
        // (40, 30) and (119, 89), and the pixels just outside, (39, 60) and (80, 29), must be
        // background.
        EXPECT_EQ(PixelAt(*shown, place.left, place.top), inside);
        EXPECT_EQ(PixelAt(*shown, place.left + place.width - 1, place.top + place.height - 1), inside);
        // A picture that reaches the view's edge has no margin on that side, and the pixel at -1
        // would lie outside the frame.
        if (place.left > 0) {
            EXPECT_EQ(PixelAt(*shown, place.left - 1, 60), backgroundPixel);
        }
        if (place.top > 0) {
            EXPECT_EQ(PixelAt(*shown, 80, place.top - 1), backgroundPixel);
        }
    }
}

TEST_F(RunControllerTest, HiddenViewPlacesNothingUntilItIsShownAndRefitsAfterAResize)
{
    run->Config().galleryPaths = {MakePicture("a.bmp", 320, 240, QColor(10, 20, 30))};
    view.visible = false;
    run->StepImage(1);
    ASSERT_TRUE(Canvas().source);
    TDib* shown = nullptr;
    // The picture is loaded while hidden, but no frame is made for it: the call returns false,
    // leaves the pointer null and asks for no layout.
    EXPECT_FALSE(run->PrepareFrame(shown));
    EXPECT_EQ(shown, nullptr);
    EXPECT_FALSE(Canvas().work);
    EXPECT_EQ(view.layouts, 0);

    view.visible = true;
    ASSERT_TRUE(run->PrepareFrame(shown));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 160);
    EXPECT_EQ(Engine().ctx->frameWidth, 160);
    EXPECT_EQ(view.layouts, 1);  // the frame took the view's size
    EXPECT_EQ(run->refitPending, 0);

    // Still the same size: nothing is placed again.
    ASSERT_TRUE(run->PrepareFrame(shown));
    EXPECT_EQ(view.layouts, 1);

    // Nobody tells the run about the new size. PrepareFrame has to notice it by asking the view,
    // then place the picture again and ask for one more layout.
    view.width = 100;
    view.height = 50;
    ASSERT_TRUE(run->PrepareFrame(shown));
    EXPECT_EQ(shown->width, 100);
    EXPECT_EQ(shown->height, 50);
    EXPECT_EQ(run->windowWidth, 100);
    EXPECT_EQ(view.layouts, 2);
    // A 4:3 picture filled the old view exactly, but in 100 x 50 the height limits it, so margins
    // appear left and right and picLeft has to change too.
    const TPicturePlace place = PlacePicture(320, 240, 100, 50);
    EXPECT_EQ(Canvas().Geom().picWidth, place.width);
    EXPECT_EQ(Canvas().Geom().picLeft, place.left);
}

TEST_F(RunControllerTest, DesktopCaptureGoesThroughTheView)
{
    struct Case {
        bool visible;
        int returns;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.visible ? "visible view" : "view off screen");
        // The old run goes first because it still refers to the view that the next line
        // overwrites.
        run.reset();
        // A fresh view clears all counters and also the pointer to the run, which is why view.run
        // is set again below. The new run has not been through SetUp either, so its gallery and
        // source are set here.
        view = FakeView();
        view.visible = c.visible;
        view.screen = QImage(48, 36, QImage::Format_RGB32);
        view.screen.fill(QColor(7, 8, 9));
        run = std::make_unique<TQuoRun>(view, 7);
        view.run = run.get();
        run->Config().galleryPaths.clear();
        run->Config().opts.imageSource = 'G';

        run->LoadNextImage();
        // A hidden view is still asked to leave and the screen is still grabbed; only the return
        // depends on whether it was visible.
        EXPECT_EQ(view.leaves, 1);
        EXPECT_EQ(view.grabs, 1);
        EXPECT_TRUE(view.capturingSeen) << "no tick may run while the view is away";
        EXPECT_FALSE(run->Capturing());
        EXPECT_EQ(view.returns, c.returns);
        ASSERT_TRUE(Canvas().source);
        EXPECT_EQ(Canvas().source->width, 48);
        EXPECT_EQ(PixelAt(*Canvas().source, 0, 0), (Colour{9, 8, 7}));
        EXPECT_EQ(Canvas().Geom().Picture().name, "Desktop Image");
    }
}

TEST_F(RunControllerTest, NoActionStartsWhileTheViewIsAwayForACapture)
{
    run->Config().galleryPaths.clear();
    view.screen = QImage(40, 30, QImage::Format_RGB32);
    view.screen.fill(Qt::gray);
    // An event handled during the capture asks for the next action: it waits for the capture.
    bool toolDuringCapture = true;
    // The grabber runs in the middle of the outer NextAction below, so its own call is nested in
    // it and must come back without having started a tool or an effect.
    run->SetDesktopGrabber([&] {
        run->NextAction();
        toolDuringCapture = run->CurrentTool() != nullptr || run->CurrentEffect() != nullptr;
        return view.screen;
    });
    WeighOnly(1140);
    run->NextAction();
    EXPECT_FALSE(toolDuringCapture);
    // The action is put off, not lost: once the capture is over a tool has been picked.
    EXPECT_NE(run->CurrentTool(), nullptr);
}

TEST_F(RunControllerTest, MessageBoxHoldsTheFramesUntilItCloses)
{
    run->Config().galleryPaths = {MakePicture("a.bmp", 40, 30, QColor(1, 2, 3))};
    WeighOnly(1140);
    run->ToggleRun();
    ASSERT_TRUE(run->FrameTimerActive());
    view.modalOpen = true;
    const int repaints = view.repaints;
    // The timer's own tick has to find the box open and stop the timer, so the event loop must
    // run. The three seconds are only an upper limit, as the wait ends when the timer stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run->FrameTimerActive(); }, 3000));
    EXPECT_EQ(view.repaints, repaints) << "a frame was drawn under the message box";
    ASSERT_TRUE(view.modalClosed);

    // Cleared before the callback, or the next tick would find a box open again and hold the
    // frames once more.
    view.modalOpen = false;
    view.modalClosed();
    // The callback restarts the timer itself, before any event is processed; the repaint after it
    // needs the event loop.
    EXPECT_TRUE(run->FrameTimerActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.repaints > repaints; }, 3000));
}

TEST_F(RunControllerTest, BuildFailureIsShownOnceAfterThePaint)
{
    run->Config().galleryPaths = {MakePicture("a.bmp", 160, 120, QColor(1, 2, 3))};
    run->StepImage(1);
    TDib* shown = nullptr;
    // A normal frame is made first, so that the failures below come from the tile picture alone.
    ASSERT_TRUE(run->PrepareFrame(shown));

    Engine().tiling = 1;
    TCanvasGeom& g = Canvas().Geom();
    for (int paint = 0; paint < 2; ++paint) {
        // 2^29 pixels each way makes 2^58 in all, far more than can be allocated. The values are
        // set again in each pass because the failed build clears centreComputed, while the paint
        // itself still succeeds.
        g.centreWidth = 1 << 29;  // a tile picture that cannot be made
        g.centreHeight = 1 << 29;
        g.centreComputed = 1;
        ASSERT_TRUE(run->PrepareFrame(shown));
        EXPECT_EQ(g.centreComputed, 0) << "paint " << paint << " built tiles it cannot have";
    }
    EXPECT_TRUE(Engine().ctx->messages.Take().empty()) << "a message shown inside the paint";
    // The message waits for the event loop, so no box can open inside a paint. Two failed paints
    // before that point give one message, not two.
    QCoreApplication::processEvents();
    EXPECT_EQ(Engine().ctx->messages.Take(), std::vector<std::string>{kTileImageFailure});

    // A later failure is shown again.
    g.centreWidth = 1 << 29;
    g.centreHeight = 1 << 29;
    g.centreComputed = 1;
    ASSERT_TRUE(run->PrepareFrame(shown));
    QCoreApplication::processEvents();
    EXPECT_EQ(Engine().ctx->messages.Take().size(), 1u);
}

TEST_F(RunControllerTest, EndingTheRunStopsItsAudioAndPaintsNoMore)
{
    run->Config().galleryPaths = {MakePicture("a.bmp", 40, 30, QColor(1, 2, 3))};
    WeighOnly(1140);
    run->ToggleRun();
    ASSERT_EQ(view.audioStarts, 1);
    // Taken before Shutdown, so the comparison at the end covers Shutdown, RepaintNow and the
    // destructor: none of them may ask the view for a repaint.
    const int repaints = view.repaints;
    run->Shutdown();
    EXPECT_EQ(Engine().runActive, 0);
    EXPECT_EQ(view.audioStops, 1);
    EXPECT_FALSE(run->FrameTimerActive());
    EXPECT_EQ(run->CurrentTool(), nullptr);
    run->RepaintNow();
    // Destroying a run that was already shut down must not stop the audio a second time, so
    // audioStops stays at 1. The reset in TearDown then finds nothing to destroy.
    run.reset();
    EXPECT_EQ(view.audioStops, 1);
    EXPECT_EQ(view.repaints, repaints);
}

TEST_F(RunControllerTest, SkipDropsTheUnfinishedEffectFrame)
{
    run->Config().galleryPaths = {MakePicture("a.bmp", 160, 120, QColor(90, 90, 90))};
    WeighOnly(2020);
    run->ToggleRun();
    ASSERT_NE(run->CurrentEffect(), nullptr);
    ASSERT_TRUE(Canvas().snapshot);
    TDib before;
    // A copy of its own, because the canvas's pictures change as the run moves on to the next
    // action.
    ASSERT_TRUE(before.CopyFrom(*Canvas().snapshot));
    auto sameAsBefore = [&](const TDib& frame) {
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                if (!(PixelAt(frame, x, y) == PixelAt(before, x, y)))
                    return false;
        return true;
    };
    // Stops as soon as the effect has drawn something, so that it is caught unfinished. The three
    // assertions after the loop make sure of that, since an effect that had ended would leave
    // nothing to drop.
    for (int tick = 0; tick < 60 && sameAsBefore(*Canvas().work) && run->CurrentEffect(); ++tick)
        run->FrameTick();
    ASSERT_FALSE(sameAsBefore(*Canvas().work)) << "the effect drew nothing to drop";
    ASSERT_EQ(run->lastCode, 2020);
    ASSERT_EQ(run->inProgress, 1);

    // A different code from the effect's lets lastCode show that a new action was started.
    WeighOnly(1140);
    run->SkipCurrent();
    EXPECT_EQ(run->CurrentEffect(), nullptr);
    ASSERT_NE(run->CurrentTool(), nullptr);
    EXPECT_EQ(run->lastCode, 1140);
    // The next action starts from the picture as it was before the dropped effect.
    ASSERT_TRUE(Canvas().backup);
    EXPECT_TRUE(sameAsBefore(*Canvas().backup));
}

// A configuration edited beside the run (the dialog over the saver) is taken with the draws it
// derives, and the folder list the run made meanwhile is kept only while it lists the same folder.
TEST_F(RunControllerTest, AnAdoptedConfigurationDrawsFromItsOwnChoices)
{
    // Leaves a weight on a code that the edited configuration disables, so weights left over from
    // before the adoption would show up in the set below.
    WeighOnly(2606);
    TRunConfig edited = run->ConfigCopy();
    edited.actionEntries.clear();
    for (const int32_t code : Engine().codes)
        if (code != 0)
            edited.actionEntries.push_back(MakeWeightEntry(code, code == 2020 || code == 2040, 3));
    run->AdoptConfig(edited, {"/saved/there.quo", "/scripts/here/"});

    std::set<int32_t> weighed;
    for (int i = 0; i < Engine().codeCount; ++i)
        if (Engine().weights[size_t(i)] > 0)
            weighed.insert(Engine().codes[size_t(i)]);
    EXPECT_EQ(weighed, (std::set<int32_t>{2020, 2040}));
    EXPECT_EQ(Engine().weightTotal, 6);
    // The draws are random, yet the check does not depend on their order: whatever is drawn must
    // be one of the two enabled codes.
    for (int draw = 0; draw < 50; ++draw)
        EXPECT_TRUE(weighed.count(run->DrawWeightedCode()));
    EXPECT_EQ(Engine().cfgPath, "/saved/there.quo");
    EXPECT_EQ(Engine().scriptsFolder, "/scripts/here/");
    // The adopted configuration must refer to this run's own engine.
    EXPECT_EQ(run->Config().engine, &Engine());
}

TEST_F(RunControllerTest, TheRunsFolderListOutlivesAnAdoptionOnlyForTheSameFolder)
{
    struct Case {
        const char* what;
        std::string imageDir;
        uint8_t subDirs;
        bool kept;
    };
    const Case cases[] = {
        {"same folder", "/pictures", 0, true},
        {"another folder", "/elsewhere", 0, false},
        {"sub-folders now", "/pictures", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the same folder, without sub-folders and with an empty list,
        // so nothing carries over from the case before.
        run->Config().imageDir = "/pictures";
        run->Config().opts.imageSubDirs = 0;
        run->Config().folderFiles.clear();
        TRunConfig edited = run->ConfigCopy();  // taken before the run listed its folder
        run->Config().folderFiles = {"a.bmp", "b.bmp"};
        edited.imageDir = c.imageDir;
        edited.opts.imageSubDirs = c.subDirs;
        run->AdoptConfig(edited, {Engine().cfgPath, Engine().scriptsFolder});
        // The edited copy's list is empty, so two files after the adoption can only be the run's
        // own list carried over.
        EXPECT_EQ(run->Config().folderFiles.size(), c.kept ? 2u : 0u);
        EXPECT_EQ(run->Config().imageDir, c.imageDir);
    }
}

// Ending a tool (by the K key, or at the stroke's own end) draws its last step once more in
// improved quality where the tool has a finer drawing and the final renders are not skipped; else
// the step stays as it was drawn.
TEST_F(RunControllerTest, TheFinalRenderRedrawsTheDraftUnlessSkippedOrTheToolHasNoFinerDrawing)
{
    const std::string path = folder.path().toStdString() + "/pattern.bmp";
    // A pattern, because pixels moved about in a picture of one colour would look the same however
    // finely they were drawn.
    saver_test::SavePatternPicture(path, 160, 120);
    run->Config().galleryPaths = {path};
    // The same tool with and without the skip option shows that the option decides; 1440 has no
    // finer drawing, so it stays as drawn even with the option off.
    const struct {
        int32_t code;
        bool skip;
        bool redrawn;
    } cases[] = {{1140, false, true}, {1140, true, false}, {1440, false, false}};
    bool started = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << (c.skip ? " skipped" : ""));
        WeighOnly(c.code);
        run->Config().opts.skipFinalRenders = c.skip ? 1 : 0;
        // ToggleRun would stop a run that is already going, so the later cases move on with
        // NextAction.
        if (!started)
            run->ToggleRun();
        else
            run->NextAction();
        started = true;
        ASSERT_NE(run->CurrentTool(), nullptr);
        ASSERT_EQ(run->lastCode, c.code);
        run->FrameTick();
        run->FrameTick();
        // The stroke must still be going, or there would be no last step left to redraw.
        ASSERT_EQ(run->inProgress, 1);
        TDib draft;
        // The final render draws into the work image itself, so the draft has to be copied first
        // to be compared with it.
        ASSERT_TRUE(draft.CopyFrom(*Canvas().work));
        run->RenderFinalQuality(true);
        bool changed = false;
        for (int y = 0; y < 120 && !changed; ++y)
            for (int x = 0; x < 160 && !changed; ++x)
                changed = !(PixelAt(*Canvas().work, x, y) == PixelAt(draft, x, y));
        EXPECT_EQ(changed, c.redrawn);
        // The frame timer is stopped after this call in all three cases, whether or not anything
        // was redrawn.
        EXPECT_FALSE(run->FrameTimerActive());
    }
}

}  // namespace
