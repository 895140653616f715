// TSharedCtx: the context every canvas, tool, effect and kernel reaches through one pointer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/random.h"
#include "platform/message.h"
#include "platform/tick_clock.h"

class QWidget;
class TCanvas;

// Quality sampling: the nine sub-sample positions of a pixel, as fractions of a pixel.
inline constexpr float kThird = 1.0f / 3.0f;  // 0.33333334f

struct TSharedCtx {
    // `messageMode`: the messages of this engine are shown to a user or recorded (the default).
    explicit TSharedCtx(platform::TMessageMode messageMode = platform::TMessageMode::Record);
    ~TSharedCtx();
    TSharedCtx(const TSharedCtx&) = delete;
    TSharedCtx& operator=(const TSharedCtx&) = delete;

    QWidget* owner = nullptr;
    TRandom random;  // the one stream every draw of this engine takes
    // Refreshes the margins around a picture that does not fill the frame after a tool step or an
    // effect render. The filler belongs to the display layers above; the window showing this
    // engine sets it, and without one the margins are left as they are.
    void (*marginFiller)(TCanvas& canvas) = nullptr;
    // The millisecond clock stamped into history records, stroke points and effect runs; empty
    // means the real monotonic clock. Tests and the frame harness give their own, so that a run
    // stamps the same ticks every time.
    std::function<uint32_t()> tickSource;
    // What the engine and everything working for it (effects, Sequons, the saver, its panels and
    // dialogs) has to tell the user.
    platform::TMessages messages;
    std::vector<std::unique_ptr<TCanvas>> canvases;  // every canvas made by this engine
    int32_t curCanvasIndex = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t speedCode = 0;
    int32_t wanderCount = 0;

    uint16_t canvasCounter = 0;
    uint8_t bgRed = 0, bgGreen = 0, bgBlue = 0;
    uint8_t mirrorMargins = 0;
    // Units digit 1: tools and effects work within the picture; tens digit 1: margins are
    // refreshed with mirrored copies after each step.
    uint8_t effectsArea = 0;
    std::array<int32_t, 11> wanderCodes{};
    std::array<uint8_t, 48> quoOpts{};  // the QuoOpts block as stored

    // recip[n] weighs a sum of n samples (recip[0] = 1).
    std::array<float, 10> recip{1.0f, 1.0f, 1.0f / 2, 1.0f / 3, 1.0f / 4, 1.0f / 5,
                                1.0f / 6, 1.0f / 7, 1.0f / 8, 1.0f / 9};
    std::array<float, 9> subX{0.0f, -kThird, kThird, -kThird, kThird, 0.0f, -kThird, kThird, 0.0f};
    std::array<float, 9> subY{0.0f, -kThird, -kThird, kThird, kThird, -kThird, 0.0f, 0.0f, kThird};
    int32_t colourThreshold = 30;

    // Scratch of the warp kernels within one pixel.
    std::array<int32_t, 4> sample{};
    std::array<std::array<int32_t, 4>, 3> kept{};
    std::array<float, 2> samplePos{};

    // 0x00BBGGRR of the background colour.
    uint32_t BackgroundColour() const { return uint32_t(bgRed) | uint32_t(bgGreen) << 8 | uint32_t(bgBlue) << 16; }
    TCanvas* CurrentCanvas() const;
    uint32_t Ticks() const { return tickSource ? tickSource() : platform::TickCount(); }
};

// The clock of a context; the real clock for an object made without one.
inline uint32_t TicksOf(const TSharedCtx* ctx)
{
    return ctx ? ctx->Ticks() : platform::TickCount();
}
