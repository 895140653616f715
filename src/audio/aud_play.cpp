/*
 * Builds the audio panel, connects its controls to the playback methods and keeps what it shows in
 * step with its state. The constructor fills in system devices where none were given, then makes
 * the controls and fits them to the look. Clicks and slider moves go straight to member methods,
 * and the playback code comes back through SetSlider, SetTitleText and the label helpers. A
 * label's font carries its mark, so PlainLabel and MarkLabel switch a choice off and on. The
 * slider is both input and display, and `settingSlider_` tells the two apart.
 */
#include "audio/aud_play.h"

#include <QFont>
#include <algorithm>

#include "engine/engine.h"
#include "engine/run_config.h"
#include "widgets/bx_button.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/condense_fit.h"
#include "widgets/file_dialog_service.h"
#include "widgets/fit_text.h"
#include "widgets/ui_scale.h"

namespace {

constexpr TColourRef kGreyInk = 0xABABAB;
constexpr TColourRef kLengthInk = 0x6F0000;
constexpr TColourRef kPositionInk = 0x00006F;
constexpr TColourRef kTimePaper = 0xA1A1A1;
constexpr TColourRef kPressedFace = 0x2C2C6F;
constexpr TColourRef kHotFace = 0x654221;
constexpr TColourRef kLoopInk = 0xBBBB55;
constexpr TColourRef kHelpInk = 0x889955;
constexpr TColourRef kHideInk = 0x5555CC;
constexpr TColourRef kRandomInk = 0x7788CC;
// The help and hide labels stand this much above the UI font (18 and 16 at the normal 11).
constexpr int kHelpFontStep = 7;
constexpr int kHideFontStep = 5;
// Room the framed labels keep around their text.
constexpr int kTextInset = 4;

// The rectangle is in design units, the panel's 432 by 62 layout. The label is a child of
// `parent`, which deletes it, so callers keep a plain pointer.
BxText* MakeText(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect, TColourRef ink,
                 bool centred, TBxFrame frame)
{
    auto* label = new BxText(uiLook, text, parent);
    label->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    label->SetDesignInk(ink);
    label->SetAlign(centred ? 3 : 1);
    label->SetFrame(frame);
    return label;
}

BxButton* MakeLabelButton(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect,
                          TColourRef firstColour)
{
    auto* button = new BxButton(uiLook, text, parent);
    button->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    button->setFont(uiLook.font);
    button->SetColours(firstColour, 0, kPressedFace, kHotFace);
    return button;
}

BxButton* MakeImageButton(const TUiLook& uiLook, QWidget* parent, QRect rect, const char* image)
{
    auto* button = new BxButton(uiLook, parent);
    button->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    button->SetImage(image);
    return button;
}

// Starts from the UI font, so whatever is not set here follows the look; an empty family keeps the
// UI font's own.
QFont BoldFont(const TUiLook& uiLook, const QString& family, int height)
{
    QFont font = uiLook.font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(height);
    font.setBold(true);
    return font;
}

}  // namespace

// Part seconds are dropped, not rounded: 125999 ms gives "2:05". There is no hours field, so one
// hour reads "60:00".
std::string AudioTimeText(uint32_t ms)
{
    const uint32_t minutes = ms / 60000;
    const uint32_t seconds = (ms / 1000) % 60;
    return std::to_string(minutes) + (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
}

int32_t AudioSliderValue(uint32_t elapsedMs, uint32_t lengthMs)
{
    if (lengthMs == 0)
        return 0;
    // The product needs 64 bits: times 200, a position past 21474836 ms, about six hours, would
    // overflow 32. For example, 90000 of 240000 ms gives 75.
    const uint64_t value = uint64_t(elapsedMs) * TAudPlay::kSliderMax / lengthMs;
    // A position may lie beyond the length, as when ShowCDTrack has shortened the last track, and
    // then the slider stays at its end.
    return int32_t(std::min<uint64_t>(value, TAudPlay::kSliderMax));
}

// The folder and both options are copied out, so the result does not depend on `config`
// afterwards.
TConfiguredAudio ConfiguredAudioOf(const TRunConfig& config)
{
    return {config.audioDir, config.opts.audioSubDirs != 0, config.opts.audioRandom != 0};
}

TAudPlay::TAudPlay(TQuoEngine* engine, const TRunConfig* config, const TUiLook& look, TAudioDevices devices,
                   QWidget* parent)
    : BxPanel(look, parent),
      TRandomDraws(nullptr),
      engine(engine),
      messages(engine ? &engine->ctx->messages : nullptr),
      configured(config ? ConfiguredAudioOf(*config) : TConfiguredAudio()),
      devices_(std::move(devices))
{
    // Each device that was not given gets the system's own, so the playback code can use all three
    // without checking for them.
    if (!devices_.makePlayer)
        devices_.makePlayer = &MakeSystemMediaPlayer;
    if (!devices_.cdDrives)
        devices_.cdDrives = MakeSystemCdDrives();
    if (!devices_.dialogs) {
        // `devices_` holds only a plain pointer to the dialogs; `ownDialogs_` keeps the default
        // ones alive as long as the panel.
        ownDialogs_ = std::make_unique<BrxImgUt::TQtFileDialogs>(look.font);
        devices_.dialogs = ownDialogs_.get();
    }

    positionTimer.setInterval(kPositionTickMs);
    connect(&positionTimer, &QTimer::timeout, this, [this] {
        if (timerOn)
            UpdatePosition();
    });

    hide();
    SetDesignRect(0, 0, kDesignWidth, kDesignHeight, true);
    // The controls must exist before the steps below, because RescalePlayer uses the button
    // pointers at once. RescalePlayer is virtual, but a call from this constructor runs this
    // class's version, not that of a derived class.
    BuildControls();
    if (UiLook().size != 'n')
        RescalePlayer();
    CondenseToFit(this);
    if (UiLook().runMode != 'W')
        ApplySysColours(UiLook().FaceColour());
}

TAudPlay::~TAudPlay()
{
    // Playback ends while the controls still exist; Qt deletes the child widgets later, in the
    // base class destructor.
    StopPlay();
    ReleaseGraph();
    dirFiles.clear();
    dirPlayed.clear();
    cdDevice.reset();
}

// Called once, by the constructor. The controls stand in three rows, near 3, 22 and 41 down, with
// the choice of source and the steps between tracks in the block from 338 across.
void TAudPlay::BuildControls()
{
    title = MakeText(UiLook(), this, QString(), {4, 3, 330, 17}, fileColour, true, TBxFrame::ThinInset);
    dirLabel = MakeText(UiLook(), this, QStringLiteral("Directory"), {4, 23, 45, 15}, kGreyInk, false, TBxFrame::None);
    pathText = MakeText(UiLook(), this, QString(), {49, 22, 240, 17}, kGreyInk, true, TBxFrame::ThinInset);
    chooseButton = MakeLabelButton(UiLook(), this, QStringLiteral("Choose"), {292, 22, 42, 18}, kGreyInk);
    playButton = MakeImageButton(UiLook(), this, {4, 41, 20, 18}, "VidPlyOf");
    stopButton = MakeImageButton(UiLook(), this, {25, 41, 20, 18}, "VidStop");
    resetButton = MakeImageButton(UiLook(), this, {46, 41, 20, 18}, "VidReset");
    loopButton = MakeLabelButton(UiLook(), this, QStringLiteral("Loop"), {66, 41, 42, 18}, kLoopInk);

    slider = new BxSlider(this);
    slider->SetDesignRect(111, 42, 144, 18);
    // Range and value are set before valueChanged is connected further down, so this setup cannot
    // cause a seek.
    slider->setRange(0, kSliderMax);
    slider->setSingleStep(1);
    slider->setValue(0);
    // The saver's keys, the arrows with Ctrl among them, stay with the saver.
    slider->setFocusPolicy(Qt::NoFocus);

    lengthText = MakeText(UiLook(), this, QString(), {258, 41, 38, 18}, kLengthInk, true, TBxFrame::Inset);
    lengthText->SetPaper(kTimePaper, true);
    positionText = MakeText(UiLook(), this, QString(), {296, 41, 38, 18}, kPositionInk, true, TBxFrame::Inset);
    positionText->SetPaper(kTimePaper, true);

    selectButton = MakeLabelButton(UiLook(), this, QStringLiteral("Select"), {338, 3, 42, 18}, fileColour);
    helpButton = MakeLabelButton(UiLook(), this, QStringLiteral("?"), {384, 3, 20, 18}, kHelpInk);
    helpButton->setFont(BoldFont(UiLook(), QStringLiteral("sans-serif"), UiLook().fontHeight + kHelpFontStep));
    hideButton = MakeLabelButton(UiLook(), this, QStringLiteral("M"), {408, 3, 20, 18}, kHideInk);
    hideButton->setFont(BoldFont(UiLook(), QString(), UiLook().fontHeight + kHideFontStep));
    playDirButton = MakeLabelButton(UiLook(), this, QStringLiteral("Play Dir"), {338, 22, 42, 18}, dirColour);
    randomButton = MakeLabelButton(UiLook(), this, QStringLiteral("Random"), {384, 22, 44, 18}, kRandomInk);
    cdButton = MakeLabelButton(UiLook(), this, QStringLiteral("CD"), {338, 41, 42, 18}, cdColour);
    prevButton = MakeImageButton(UiLook(), this, {384, 41, 20, 18}, "leftRnBRB");
    nextButton = MakeImageButton(UiLook(), this, {408, 41, 20, 18}, "rightRnBRB");

    connect(chooseButton, &BxButton::clicked, this, [this] { ChooseAudioDir(); });
    connect(playButton, &BxButton::clicked, this, [this] { PlayCurrent(); });
    connect(stopButton, &BxButton::clicked, this, [this] { StopPlay(); });
    connect(resetButton, &BxButton::clicked, this, [this] { ResetTrack(); });
    connect(loopButton, &BxButton::clicked, this, [this] { ToggleLoop(); });
    // The signal comes for changes by the user and by the program alike. Only the user's may seek;
    // otherwise each position shown by SetSlider would move the playback it reports.
    connect(slider, &BxSlider::valueChanged, this, [this] {
        if (!settingSlider_)
            SeekFromSlider();
    });
    connect(selectButton, &BxButton::clicked, this, [this] { SelectAudioFile(); });
    connect(helpButton, &BxButton::clicked, this, [this] { HelpAudio(); });
    connect(hideButton, &BxButton::clicked, this, [this] { HidePlayer(); });
    connect(playDirButton, &BxButton::clicked, this, [this] { StartPlayDir(); });
    connect(randomButton, &BxButton::clicked, this, [this] { ToggleRandom(); });
    connect(cdButton, &BxButton::clicked, this, [this] { OpenAudioCD(); });
    connect(prevButton, &BxButton::clicked, this, [this] { PrevTrack(); });
    connect(nextButton, &BxButton::clicked, this, [this] { NextTrack(); });
}

void TAudPlay::RescalePlayer()
{
    // The marks are kept nowhere but in the fonts, so they are read before Rescale and put back at
    // the end, whatever fonts the rescaling leaves.
    const bool randomMarked = randomButton->font().underline();
    const bool playDirMarked = playDirButton->font().underline();
    const bool cdMarked = cdButton->font().underline();
    Rescale(true);
    // The play picture depends on whether the user stopped playback, so it is chosen again from
    // `userStopped`; the other pictures have one form here.
    playButton->SetImage(userStopped ? "VidPlyOf" : "VidPlyOn");
    stopButton->SetImage("VidStop");
    resetButton->SetImage("VidReset");
    prevButton->SetImage("leftRnBRB");
    nextButton->SetImage("rightRnBRB");
    // These two fonts are larger than the UI font by a fixed step and have to be worked out again
    // from the new height.
    helpButton->setFont(BoldFont(UiLook(), QStringLiteral("sans-serif"), UiLook().fontHeight + kHelpFontStep));
    hideButton->setFont(BoldFont(UiLook(), QString(), UiLook().fontHeight + kHideFontStep));
    if (randomMarked)
        MarkLabel(*randomButton, false);
    if (playDirMarked)
        MarkLabel(*playDirButton, false);
    // Only the CD label is marked in bold as well, the same way OpenAudioCD marks it.
    if (cdMarked)
        MarkLabel(*cdButton, true);
}

void TAudPlay::ToggleLoop()
{
    loop = !loop;
    loopButton->setText(loop ? QStringLiteral("=Loop=") : QStringLiteral("Loop"));
}

void TAudPlay::ToggleRandom()
{
    // Files and CD tracks each have their own random flag, and the one button switches the flag of
    // the current mode. The playing title goes on; the next step reads the new value.
    bool& flag = mode == 'C' ? randomCd : randomFiles;
    flag = !flag;
    ShowRandomFlag(flag);
}

void TAudPlay::HidePlayer()
{
    // The saver's pointer stays as it is: only its own keys give the empty pointer back.
    hide();
}

void TAudPlay::HelpAudio()
{
    if (engine)
        engine->ShowHelpTopic("Aud000.htm");
}

// ---- shown state -------------------------------------------------------------------------------

void TAudPlay::SetSlider(int32_t value)
{
    // Both sides live on the panel's thread, so the valueChanged handler runs inside setValue,
    // while the guard is still on.
    settingSlider_ = true;
    slider->setValue(value);
    settingSlider_ = false;
}

void TAudPlay::SetTitleInk(TColourRef colour)
{
    // Under the system colours the title keeps them; the source colour waits for a restyle.
    if (UiLook().runMode == 'S')
        title->designInk = colour;
    else
        title->SetDesignInk(colour);
}

void TAudPlay::SetTitleText(const std::string& text)
{
    // The text is fitted to the label less the room for its frame: a width of 330 leaves 326. A
    // label narrower than that room counts as 0, not as a negative width.
    const int width = std::max(0, title->width() - kTextInset);
    title->setText(QString::fromStdString(FitTextToWidth(text, width, UiLook().font)));
}

// Replaces the whole font, which clears underline and bold together. The help and hide buttons
// would lose their larger fonts this way.
void TAudPlay::PlainLabel(BxButton& button) { button.setFont(button.UiLook().font); }

// Adds to the current font and removes nothing: with `bold` false, a label that is already bold
// stays bold. Use PlainLabel to take a mark away.
void TAudPlay::MarkLabel(BxButton& button, bool bold)
{
    QFont font = button.font();
    font.setUnderline(true);
    if (bold)
        font.setBold(true);
    button.setFont(font);
}

void TAudPlay::ShowRandomFlag(bool on)
{
    if (on)
        MarkLabel(*randomButton, false);
    else
        PlainLabel(*randomButton);
}

// A hidden parent is not used as owner, so callers must accept null, which is also the result for
// a panel without a parent.
QWidget* TAudPlay::DialogOwner() const
{
    QWidget* saver = parentWidget();
    return saver && saver->isVisible() ? saver : nullptr;
}
