// Picture list and picture loading: which picture comes next, loading one file as the canvas's
// source picture, the desktop capture, stepping back and forth, reverting, and the folder scan.
#include "saver/picture_loading.h"

#include <algorithm>
#include <cstring>

#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/run_config.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "platform/data_folders.h"
#include "saver/masks.h"
#include "saver/quo_run.h"
#include "saver/run_view.h"
#include "tools/quo_tool.h"

namespace {

constexpr const char* kDesktopName = "Desktop Image";
constexpr int32_t kDisplayRecordCode = 8000;

// Copies a grabbed screen into the picture (made or re-made at the grab's size).
bool StoreGrab(const QImage& grab, std::unique_ptr<TDib>& picture)
{
    const QImage bgr = grab.convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull())
        return false;
    if (!picture)
        picture = std::make_unique<TDib>();
    if ((picture->width != bgr.width() || picture->height != bgr.height() || !picture->HasPixels()) &&
        !picture->Create(bgr.width(), bgr.height(), 0, 0))
        return false;
    const size_t rowBytes = size_t(bgr.width()) * 3;
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(picture->Row(y), bgr.constScanLine(y), rowBytes);
    picture->srcWidth = bgr.width();
    picture->srcHeight = bgr.height();
    return true;
}

}  // namespace

void TQuoRun::SetDesktopGrabber(std::function<QImage()> grabber, bool capturable)
{
    if (grabber) {
        desktopGrab_ = std::move(grabber);
        desktopCapturable_ = capturable;
    } else {
        desktopGrab_ = [this] { return view_.GrabScreen(); };
        desktopCapturable_ = view_.ScreenCapturable();
    }
}

// ---- the list ----------------------------------------------------------------------------------

int NextPictureIndex(int index, int count)
{
    if (count < 1)
        return 0;
    if (index < 0)
        index += count;
    return (index >= 0 && index < count - 1) ? index + 1 : 0;
}

void TQuoRun::EnsureFolderList()
{
    TRunConfig& cfg = *config_;
    if (cfg.opts.imageSource != 'F' || !cfg.folderFiles.empty())
        return;
    std::vector<std::string> files;
    ScanImageDir(*engine_, files, cfg.imageDir, cfg.opts.imageSubDirs != 0);
    const std::lock_guard guard(configLock_);
    cfg.folderFiles = std::move(files);
}

int32_t TQuoRun::SourceListCount() const
{
    const TRunConfig& cfg = *config_;
    return int32_t(cfg.opts.imageSource == 'F' ? cfg.folderFiles.size() : cfg.galleryPaths.size());
}

std::string TQuoRun::SourcePathAt(int32_t index) const
{
    const TRunConfig& cfg = *config_;
    if (cfg.opts.imageSource != 'F')
        return cfg.galleryPaths[size_t(index)];
    return platform::JoinPath(cfg.imageDir, cfg.folderFiles[size_t(index)]);
}

// ---- loading -----------------------------------------------------------------------------------

void TQuoRun::LoadNextImage()
{
    actionsSinceRevert = 0;
    actionsOnPicture = 0;
    // A folder adopted from the dialog comes without its list: without a scan here every new
    // picture would be a desktop capture.
    EnsureFolderList();
    const TRunConfig& cfg = *config_;
    const bool fromList = (cfg.opts.imageSource == 'G' && !cfg.galleryPaths.empty()) ||
                          (cfg.opts.imageSource == 'F' && !cfg.folderFiles.empty());
    if (!fromList) {
        CaptureDesktop();
        return;
    }
    const int32_t count = SourceListCount();
    pictureIndex = cfg.opts.imageOrder == 'R' ? Random(count) : NextPictureIndex(pictureIndex, count);
    LoadImagePath(SourcePathAt(pictureIndex));
}

void TQuoRun::LoadImagePath(const std::string& path)
{
    TQuoEngine& engine = *engine_;
    TCanvas* canvas = engine.canvas;
    if (!canvas)
        return;
    const uint8_t wasRunning = engine.timerRunning;
    engine.timerRunning = 0;
    inProgress = 0;
    engine.frameInterval = engine.defaultFrameInterval;
    if (effect_)
        effect_->ReleaseBuffers();
    if (tool_)
        tool_->ReleaseBuffers();

    TCanvasGeom& geom = canvas->Geom();
    ClearHistory(geom);
    ++geom.pictureCounter;
    canvas->backup.reset();

    TDib* picture = canvas->source.release();
    if (engine.imgUtil) {
        engine.imgUtil->LoadImageFile(picture, path, 0, 0, false);
    } else {
        delete picture;
        picture = nullptr;
    }
    canvas->source.reset(picture);

    if (canvas->source) {
        geom.Picture().path = path;
        geom.Picture().name = platform::NameOf(path);
        AfterImageChange();
        actionsOnPicture = 0;
    }
    engine.timerRunning = wasRunning;
}

void TQuoRun::CaptureDesktop()
{
    TQuoEngine& engine = *engine_;
    TCanvas* canvas = engine.canvas;
    if (!canvas)
        return;
    // The current tool or effect lets go of its history record before the history is cleared.
    inProgress = 0;
    engine.frameInterval = engine.defaultFrameInterval;
    if (effect_)
        effect_->ReleaseBuffers();
    if (tool_)
        tool_->ReleaseBuffers();

    bool captured = false;
    if (!noDesktopCapture_) {
        const QImage grab = ReadDesktop();
        captured = !grab.isNull() && grab.width() > 0 && grab.height() > 0 && StoreGrab(grab, canvas->source);
        // Where the screen can never be read (Wayland) the window stops hiding for nothing; on
        // X11 a capture that failed is tried again at the next picture.
        noDesktopCapture_ = !captured && !desktopCapturable_;
    }

    if (captured) {
        // Whatever holds a history record lets go of it before the history is cleared, also
        // when events handled during the capture gave it one.
        inProgress = 0;
        if (effect_)
            effect_->ReleaseBuffers();
        if (tool_)
            tool_->ReleaseBuffers();
        TCanvasGeom& geom = canvas->Geom();
        geom.Picture().path = kDesktopName;
        geom.Picture().name = kDesktopName;
        ClearHistory(geom);
        ++geom.pictureCounter;
        canvas->backup.reset();
        AfterImageChange();
        AddHistory(*canvas, nullptr, kDisplayRecordCode);
        AddHistory(*canvas, nullptr, kMaskToggleCode);
        actionsOnPicture = 0;
    }
    RepaintNow();
}

QImage TQuoRun::ReadDesktop()
{
    for (;;) {
        capturing_ = true;  // no frame tick runs while the view is away
        const bool wasVisible = view_.LeaveScreenForCapture();
        // Ending while the view was away (or held for a dialog): the screen is not read.
        if (StopRequested()) {
            capturing_ = false;
            return {};
        }
        QImage grab = desktopGrab_();
        // A dialog of ours that came up meanwhile may be in the read: the desktop picture never
        // shows it. The view comes back under the dialog and leaves again once it has closed.
        const bool ownWindowInRead = view_.OwnWindowShownWhileAway();
        capturing_ = false;
        // The view comes back as soon as the screen is read; the picture is stored after.
        if (wasVisible)
            view_.ReturnAfterCapture();
        if (!ownWindowInRead)
            return grab;
        if (StopRequested())
            return {};
    }
}

// ---- moving in the list, reverting -------------------------------------------------------------

void TQuoRun::StepImage(int kind)
{
    EnsureFolderList();
    if (kind == 3 || kind == 4) {
        pictureIndex = kChooseStartIndex;
        if (kind == 4)
            return;
    }
    if (pictureIndex == kChooseStartIndex) {
        const int32_t count = SourceListCount();
        pictureIndex = count < 1 ? 0 : Random(count);
    }
    if (kind == 2)
        pictureIndex -= 2;  // the sequential step adds one back
    LoadNextImage();
}

void TQuoRun::RevertImage()
{
    TQuoEngine& engine = *engine_;
    TCanvas* canvas = engine.canvas;
    if (!canvas || !canvas->source)
        return;
    StopFrames();
    if (effect_)
        effect_->ReleaseBuffers();
    if (tool_)
        tool_->ReleaseBuffers();

    TCanvasGeom& geom = canvas->Geom();
    ClearHistory(geom);
    ++geom.pictureCounter;
    canvas->backup.reset();
    geom.freshPicture = 1;
    actionsSinceRevert = 0;

    const bool sameFrame = engine.ctx->frameWidth == windowWidth && engine.ctx->frameHeight == windowHeight;
    if (canvas->original && canvas->work && !revertReload && sameFrame) {
        canvas->work->CopyFrom(*canvas->original);
        RepaintNow();
    } else {
        AfterImageChange();
    }
}

void TQuoRun::AfterImageChange()
{
    TQuoEngine& engine = *engine_;
    TCanvas* canvas = engine.canvas;
    if (!canvas)
        return;
    TCanvasGeom& geom = canvas->Geom();
    if (canvas->source) {
        // Before the first fit the frame takes the window's size.
        const int32_t frameW = engine.ctx->frameWidth > 0 ? engine.ctx->frameWidth : view_.ViewWidth();
        const int32_t frameH = engine.ctx->frameHeight > 0 ? engine.ctx->frameHeight : view_.ViewHeight();
        geom.fit = (frameW < canvas->source->width || frameH < canvas->source->height) ? 1 : 0;
    }
    geom.freshPicture = 1;
    geom.panned = 0;
    geom.panX = 0;
    geom.panY = 0;
    refitPending = 1;
    RepaintNow();
}
