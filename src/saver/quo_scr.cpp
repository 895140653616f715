#include "saver/quo_scr.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <array>
#include <cstdlib>

#include "config/auto_cfg.h"
#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/engine.h"
#include "platform/native_window.h"
#include "engine/options_format.h"
#include "engine/run_config.h"
#include "widgets/ui_scale.h"
#include "sequons/engine_with_parts.h"
#include "platform/message.h"
#include "saver/complex_map.h"
#include "saver/masks.h"
#include "saver/tiles.h"
#include "saver/wander.h"
#include "sequons/script_player.h"
#include "tools/quo_tool.h"
#include "widgets/brx_pix.h"

namespace {

struct TSpeedRow {
    int32_t code;
    int32_t intervalMs;
};
constexpr std::array<TSpeedRow, 4> kSpeeds{{{1, 200}, {2, 150}, {3, 100}, {4, 50}}};
constexpr int32_t kDefaultSpeedInterval = 100;

struct TPointerSizeRow {
    char letter;
    int32_t limit;
};
constexpr std::array<TPointerSizeRow, 6> kPointerSizes{
    {{'c', 96}, {'s', 96}, {'e', 64}, {'g', 64}, {'h', 48}, {'j', 48}}};
constexpr int32_t kPlainPointerLimit = 32;

// The key map of the full-screen saver, tested in this order; a key that is not here closes.
enum class TKeyAction {
    Nothing,
    PauseResume,
    Enter,
    NextPicture,
    PreviousPicture,
    SingleStep,
    NewPicture,
    Close,
    Tiling,
    TileCentering,
    Wander,
    Mapping,
    Revert,
    FinalRender,
    Skip,
    AudioPanel,
    ConfigDialog,
    Mask,
};

struct TKeyRow {
    int key;
    TKeyAction action;
    bool audioWithCtrl;  // with Ctrl held the key drives the audio panel instead
};

constexpr std::array<TKeyRow, 21> kSaverKeys{{
    {Qt::Key_Control, TKeyAction::Nothing, false},
    {Qt::Key_Space, TKeyAction::PauseResume, false},
    {Qt::Key_Pause, TKeyAction::PauseResume, false},
    {Qt::Key_Return, TKeyAction::Enter, false},
    {Qt::Key_Enter, TKeyAction::Enter, false},
    {Qt::Key_Right, TKeyAction::NextPicture, true},
    {Qt::Key_Left, TKeyAction::PreviousPicture, true},
    {Qt::Key_Up, TKeyAction::SingleStep, false},
    {Qt::Key_Down, TKeyAction::NewPicture, true},
    {Qt::Key_Escape, TKeyAction::Close, false},
    {Qt::Key_F9, TKeyAction::Tiling, false},
    {Qt::Key_F10, TKeyAction::TileCentering, false},
    {Qt::Key_F11, TKeyAction::Wander, false},
    {Qt::Key_F12, TKeyAction::Mapping, false},
    {Qt::Key_X, TKeyAction::Close, false},
    {Qt::Key_R, TKeyAction::Revert, false},
    {Qt::Key_K, TKeyAction::FinalRender, false},
    {Qt::Key_J, TKeyAction::Skip, false},
    {Qt::Key_M, TKeyAction::AudioPanel, false},
    {Qt::Key_C, TKeyAction::ConfigDialog, false},
    {Qt::Key_Slash, TKeyAction::Mask, false},
}};

const TKeyRow* FindKey(int key)
{
    for (const TKeyRow& row : kSaverKeys) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

}  // namespace

int32_t FrameIntervalForSpeed(int32_t speedCode)
{
    for (const TSpeedRow& row : kSpeeds) {
        if (row.code == speedCode)
            return row.intervalMs;
    }
    return kDefaultSpeedInterval;
}

int32_t PointerLimitForSize(char sizeLetter)
{
    for (const TPointerSizeRow& row : kPointerSizes) {
        if (row.letter == sizeLetter)
            return row.limit;
    }
    return kPlainPointerLimit;
}

TQuoScr::TQuoScr(char mode, uint64_t parentId, uint64_t seed, platform::TMessageMode messages) : mode_(mode)
{
    // The preview, or the saver drawn into an X11 saver daemon's window, lives inside its host.
    hostId = (mode_ == 'P' || mode_ == 'S') ? parentId : 0;
    setWindowTitle(QStringLiteral("Quoril"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    attached = 0;
    if (Embedded()) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        AttachPreview();
    } else {
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    }

    // The options import sets the interface scale before any panel of the window is built.
    engine_ = std::make_unique<TEngineWithParts>(this, 1, &SetUiScale, messages);
    engine_->ctx->random.Seed(seed);
    config_ = std::make_unique<TRunConfig>(*engine_);
    LoadRunConfig(*config_, engine_->cfgPath);

    const TQuoOptsRec opts = QuoOptsFromBytes(engine_->ctx->quoOpts);
    engine_->ctx->mirrorMargins = opts.mirrorMargins;
    if (engine_->canvas)
        engine_->canvas->Geom().mapCode = opts.mapCode;
    lastCode = 0;
    inProgress = 0;
    pictureIndex = kChooseStartIndex;

    pointerLimitX = pointerLimitY = PointerLimitForSize(opts.uiSize);

    const int32_t interval = FrameIntervalForSpeed(engine_->ctx->speedCode);
    engine_->frameInterval = interval;
    engine_->defaultFrameInterval = interval;

    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TQuoScr::FrameTimerFired);
    if (Embedded()) {
        connect(&hostWatch_, &QTimer::timeout, this, &TQuoScr::WatchHost);
        hostWatch_.start(kHostWatchMs);
    }
    // Tools and effects refresh the mirrored margins through the display layers.
    engine_->ctx->marginFiller = &FillMirroredMargins;
    SetDesktopGrabber(nullptr);
}

TQuoScr::~TQuoScr()
{
    closing_ = true;
    StopFrames();
    if (effect_) {
        effect_->ReleaseBuffers();
        effect_.reset();
    }
    if (tool_) {
        tool_->ReleaseBuffers();
        tool_.reset();
    }
    if (engine_->runActive)
        ToggleRun();
    DeleteAudioPanel();  // it plays for the engine below
    scriptPlayer_.reset();  // its temporary track files go with it
    shownFrame = nullptr;
    config_.reset();
    engine_.reset();
}

int TQuoScr::Random(int n) const { return engine_->ctx->random(n); }

void TQuoScr::AttachPreview()
{
    if (!Embedded())
        return;
    winId();  // makes the native window
    if (!host_)
        host_ = QWindow::fromWinId(WId(hostId));
    if (!host_ || !windowHandle())
        return;
    windowHandle()->setParent(host_);
    const QRect hostRect = HostGeometry();
    setGeometry(0, 0, hostRect.width(), hostRect.height());
    hostPos = hostRect.topLeft();
    attached = 1;
}

QRect TQuoScr::HostGeometry() const
{
    // Qt knows nothing of a foreign window's geometry; the window system does.
    if (const auto native = platform::QueryNativeWindow(hostId))
        return native->geometry;
    return host_ ? host_->geometry() : QRect();
}

void TQuoScr::WatchHost()
{
    if (closing_ || !platform::CanQueryNativeWindows() || platform::QueryNativeWindow(hostId))
        return;
    hostWatch_.stop();
    CloseWindow();
}

bool TQuoScr::HostGone() const
{
    if (!platform::CanQueryNativeWindows())
        return false;
    const auto native = platform::QueryNativeWindow(hostId);
    return !native || !native->viewable;
}

void TQuoScr::RepaintNow()
{
    if (closing_)
        return;
    if (inPaint_) {
        AfterPaint([this] { repaint(); });
        return;
    }
    repaint();
}

void TQuoScr::AfterPaint(std::function<void()> work)
{
    QTimer::singleShot(0, this, std::move(work));
}

void TQuoScr::ShowFailureAfterPaint(const char* text)
{
    if (failureQueued_)
        return;
    failureQueued_ = true;
    const std::string message = text;
    AfterPaint([this, message] {
        engine_->ctx->messages.Show(message);
        failureQueued_ = false;
    });
}

// ---- keys --------------------------------------------------------------------------------------

bool TQuoScr::event(QEvent* event)
{
    // Tab and Backtab would move the focus before they reach the key handler.
    if (mode_ == 'S' && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void TQuoScr::keyPressEvent(QKeyEvent* event)
{
    if (mode_ != 'S') {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    HandleSaverKey(event->key(), (event->modifiers() & Qt::ControlModifier) != 0);
}

void TQuoScr::HandleSaverKey(int key, bool ctrl)
{
    const TKeyRow* row = FindKey(key);
    if (!row) {
        CloseIfArmed();
        return;
    }
    if (ctrl && row->audioWithCtrl) {
        AudioKey(key);
        return;
    }
    switch (row->action) {
    case TKeyAction::Nothing:
        break;
    case TKeyAction::PauseResume:
        PauseOrResume();
        break;
    case TKeyAction::Enter:
        if (AudioPanelShown())
            ToggleAudioPanel();
        else
            CloseIfArmed();
        break;
    case TKeyAction::NextPicture:
        StepImage(1);
        NextAction();
        break;
    case TKeyAction::PreviousPicture:
        StepImage(2);
        NextAction();
        break;
    case TKeyAction::SingleStep:
        StopTimer();
        FrameTick();
        break;
    case TKeyAction::NewPicture:
        actionsOnPicture = actionsPerPicture;
        NextAction();
        break;
    case TKeyAction::Close:
        CloseIfArmed();
        break;
    case TKeyAction::Tiling:
        ToggleTiling(*this);
        break;
    case TKeyAction::TileCentering:
        ToggleTileCentering(*this);
        break;
    case TKeyAction::Wander:
        ToggleWander(*this);
        break;
    case TKeyAction::Mapping:
        ToggleMapping(*this, true);
        break;
    case TKeyAction::Revert:
        RevertImage();
        NextAction();
        break;
    case TKeyAction::FinalRender:
        RenderFinalQuality(true);
        NextAction();
        break;
    case TKeyAction::Skip:
        SkipCurrent();
        break;
    case TKeyAction::AudioPanel:
        ToggleAudioPanel();
        break;
    case TKeyAction::ConfigDialog:
        RunConfigDialog();
        break;
    case TKeyAction::Mask:
        ToggleMask(*this);
        break;
    }
}


void TQuoScr::SkipCurrent()
{
    TCanvas* canvas = engine_->canvas;
    if (effect_) {
        if (inProgress) {
            StopFrames();
            effect_->ReleaseBuffers();
            if (canvas && canvas->snapshot && canvas->work)
                canvas->work->CopyFrom(*canvas->snapshot);  // the unfinished frame is dropped
            else if (canvas)
                canvas->Geom().freshPicture = 1;
            RepaintNow();
        }
    } else if (tool_ && inProgress) {
        StopFrames();
        if (canvas)
            canvas->Geom().freshPicture = 0;
        tool_->ReleaseBuffers();
        RepaintNow();
    }
    NextAction();
}

void TQuoScr::RunConfigDialog()
{
    // The timer keeps firing while the dialog is open; its ticks do nothing.
    const uint8_t wasRunning = engine_->timerRunning;
    engine_->timerRunning = 0;
    {
        TAutoCfg dialog(engine_.get(), config_.get(), this);
        dialog.exec();
    }
    engine_->timerRunning = wasRunning;
}

// ---- pointer and closing -----------------------------------------------------------------------

QPoint TQuoScr::PointerNow() const
{
    return mapFromGlobal(QCursor::pos());
}

bool TQuoScr::PointerMovedAway(const QPoint& p) const
{
    return std::abs(p.x() - pointerOrigin.x()) > pointerThreshold ||
           std::abs(p.y() - pointerOrigin.y()) > pointerThreshold;
}


void TQuoScr::InstallBlankPointer()
{
    const int index = BrxPixGet("emptycur");
    pointerImage = BrxPix::Get(index);
    pointerHotSpot = BrxPix::HotSpot(index);
}

void TQuoScr::mouseMoveEvent(QMouseEvent* event)
{
    if (mode_ != 'S')
        return;
    const QPoint p = event->position().toPoint();
    if (AudioPanelShown()) {
        pointerImage = QImage();
        SetPointerImage();
        return;
    }
    if (PointerMovedAway(p))
        CloseIfArmed();
    if (audioPanel_)
        return;
    if (pointerImage.isNull()) {
        InstallBlankPointer();
        SetPointerImage();
    }
}

void TQuoScr::mousePressEvent(QMouseEvent* event)
{
    if (mode_ != 'S')
        return;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    if (AudioPanelShown() && InsideAudioPanel(event->position().toPoint()))
        return;
    CloseIfArmed();
}

void TQuoScr::SetPointerImage()
{
    if (pointerImage.isNull()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    QImage picture = pointerImage;
    QPoint hot = pointerHotSpot;
    if (pointerLimitX > kPlainPointerLimit) {
        const float s = picture.width() > 0 ? float(pointerLimitX) / float(picture.width()) : 1.0f;
        picture = picture.scaled(pointerLimitX, pointerLimitY, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        hot = QPoint(int(float(hot.x()) * s + 0.5f), int(float(hot.y()) * s + 0.5f));
    }
    setCursor(QCursor(QPixmap::fromImage(picture), hot.x(), hot.y()));
}

void TQuoScr::CloseIfArmed()
{
    if (armed)
        CloseWindow();
}

void TQuoScr::CloseWindow()
{
    ++closeRequests;
    close();
    // A window inside another program's window: closing it is not the last window of this
    // program closing, so the run loop is ended here.
    if (Embedded())
        QCoreApplication::quit();
}

// ---- audio panel, layout, effects area ---------------------------------------------------------



void TQuoScr::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void TQuoScr::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without a window manager the full-screen state is not applied: cover the screen ourselves.
    if (mode_ == 'S' && isFullScreen()) {
        if (QScreen* where = screen(); where && geometry() != where->geometry())
            setGeometry(where->geometry());
    }
}

void TQuoScr::Layout()
{
    windowWidth = width();
    windowHeight = height();
    PlaceAudioPanel();
    attached = 0;  // a preview re-attaches at the next tick or paint
}

void TQuoScr::SetEffectsArea(int kind)
{
    TSharedCtx& ctx = *engine_->ctx;
    int units = ctx.effectsArea % 10;
    int tens = (ctx.effectsArea / 10) % 10;
    if (kind == 10)
        tens = 0;
    else if (kind == 11)
        tens = 1;
    else
        units = units == 0 ? 1 : 0;
    ctx.effectsArea = uint8_t(10 * tens + units);
    TQuoOptsRec opts = QuoOptsFromBytes(ctx.quoOpts);
    opts.effectsArea = char(ctx.effectsArea);
    ctx.quoOpts = QuoOptsToBytes(opts);
    if (TCanvas* canvas = engine_->canvas) {
        canvas->RebuildGeometry();
        if (engine_->wandering)
            StartWander(*canvas, canvas->wanderState[kWanderCode], 0);
    }
}
