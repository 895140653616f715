/*
 * Shows the About dialog, with a picture whose colours cycle when it is clicked. The dialog builds
 * its panels in design units, adapts them to the look's size and run mode, and then decodes the
 * compiled-in JPEG into the picture box, which owns it from there on. A left click starts or stops
 * a timer; each tick recomputes the picture from an untouched copy, using channel offsets that
 * depend on the tick. After three phases the run stops by itself and the original picture returns.
 */
#include "config/about_quo.h"

#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>

#include "config/about_settings.h"
#include "config/cfg_widgets.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "imgutil/img_util.h"
#include "widgets/bx_button.h"
#include "widgets/bx_text.h"
#include "widgets/img_box.h"
#include "widgets/ui_scale.h"

// The About picture is compiled into the static UI library; naming it here keeps the linker
// from dropping it.
static void InitAboutResources() { Q_INIT_RESOURCE(about); }

namespace {

constexpr int kDesignWidth = 292, kDesignHeight = 201;
constexpr int kTickMs = 100;
constexpr TColourRef kDialogPaper = 0x242424;
constexpr TColourRef kNameInk = 0xC0C0C0;
constexpr TColourRef kTextInk = 0xBBBBBB;
constexpr TColourRef kNoteInk = 0x83A1B5;
// The two branches of the fold meet: 127 + 17 and 272 - 128 are both 144. Changing one of these
// values alone would put a jump into the colours.
constexpr int kFoldTop = 272, kFoldMiddle = 127, kFoldLift = 17;

}  // namespace

// Ticks count from 1 and are split into three phases; each phase rotates which step drives which
// channel. With a phase length of 10 and steps {3, 5, 7}, tick 15 lies in phase 1 at position 4,
// so the offsets are 5 * 4 = 20, 7 * 4 = 28 and 3 * 4 = 12.
TCycleOffsets AboutCycleOffsets(int cycleTick, int phaseLength, const std::array<int, 3>& steps)
{
    if (phaseLength < 1)
        return {0, 0, 0};
    // The clamp keeps the phase a valid index into the steps, even for a tick outside the cycle.
    const int phase = std::clamp((cycleTick - 1) / phaseLength, 0, 2);
    const int pos = cycleTick - phase * phaseLength - 1;
    auto offset = [&](int step) {
        const int value = step * pos;
        // 255 itself stays, while 256 becomes 1. For steps that are not negative the offset thus
        // stays within 0 to 255, which AboutFoldChannel relies on.
        return value > 255 ? value % 255 : value;
    };
    return {offset(steps[size_t(phase)]), offset(steps[size_t((phase + 1) % 3)]),
            offset(steps[size_t((phase + 2) % 3)])};
}

// Adds the offset, wraps once and folds the upper half back down, so results lie between 17 and
// 144. Value 200 with offset 100 gives 300, wraps to 45 and ends as 62; value 100 with offset 100
// gives 200 and ends as 72. Even an offset of 0 changes the colour.
uint8_t AboutFoldChannel(int value, int offset)
{
    int u = value + offset;
    // One subtraction is enough, since two values of at most 255 add up to 510 at most.
    if (u >= 256)
        u -= 255;
    return uint8_t(u > kFoldMiddle ? kFoldTop - u : u + kFoldLift);
}

// ---- the picture box ---------------------------------------------------------------------------

ALImgBox::ALImgBox(const TUiLook& uiLook, QWidget* parent) : BxPanel(uiLook, parent)
{
    ticker.setInterval(kTickMs);
    connect(&ticker, &QTimer::timeout, this, [this] { CycleColours(); });
}

// The box deletes the picture although the dialog loads it, so nobody else may delete it.
ALImgBox::~ALImgBox()
{
    ticker.stop();
    delete picture;
    delete pristine;
}

void ALImgBox::ToggleAnimation()
{
    if (running) {
        // The picture stays as it is; a later start goes on from the same tick.
        ticker.stop();
        running = false;
        return;
    }
    if (!picture || !picture->HasPixels())
        return;
    // The copy is taken at the first start, before any tick has changed the picture, and kept for
    // later starts. If copying fails it is dropped, so the next click tries again.
    if (!pristine) {
        pristine = new TDib();
        if (!pristine->CopyFrom(*picture)) {
            delete pristine;
            pristine = nullptr;
            return;
        }
    }
    ticker.start();
    running = true;
}

// Each tick works from the pristine copy, never from its own last result, so offsets do not pile
// up and the colours do not degrade.
void ALImgBox::CycleColours()
{
    // Both images are walked with the same width and height, so a difference in size must end the
    // tick here.
    if (!picture || !pristine || !running || !picture->HasPixels() || !pristine->HasPixels() ||
        picture->width != pristine->width || picture->height != pristine->height)
        return;
    if (++cycleTick > 3 * phaseLength)
        cycleTick = 1;
    const TCycleOffsets offsets = AboutCycleOffsets(cycleTick, phaseLength, steps);
    // The picture is 100 x 100 design pixels: one serial pass is cheap.
    for (int32_t y = 0; y < picture->height; ++y) {
        const uint8_t* from = pristine->Row(y);
        uint8_t* to = picture->Row(y);
        for (int32_t x = 0; x < picture->width; ++x, from += 3, to += 3) {
            const uint8_t b = from[0];
            // Pixels whose original blue lies in this range are never written and keep their
            // colour through the whole run. The test reads the copy, so it picks the same pixels
            // on every tick.
            if (b >= keepLow && b <= keepHigh)
                continue;
            to[0] = AboutFoldChannel(b, offsets.blue);
            to[1] = AboutFoldChannel(from[1], offsets.green);
            to[2] = AboutFoldChannel(from[2], offsets.red);
        }
    }
    // This count goes on across a pause, because stopping by click does not reset it. Counted from
    // 0 with a phase length of 10, the 30th tick stops the timer and restores the picture before
    // the repaint.
    if (++ticksRun > 3 * phaseLength - 1) {
        ToggleAnimation();
        ticksRun = 0;
        picture->CopyFrom(*pristine);
    }
    repaint();
}

void ALImgBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without a picture or an engine only the plain paper is painted.
    if (picture && picture->HasPixels() && engine) {
        painter.drawImage(QPoint(0, 0), FittedPicture(*picture, size(), borderColour));
        return;
    }
    painter.fillRect(rect(), ToQColor(designPaper));
}

void ALImgBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    ToggleAnimation();
    update();
}

// ---- the dialog --------------------------------------------------------------------------------

TAboutQuo::TAboutQuo(TQuoEngine* owner, const TUiLook& look, QWidget* parent)
    : QDialog(parent), engine(owner), uiLook(look)
{
    setWindowTitle(QStringLiteral("About Quoril Screensaver"));
    int width = kDesignWidth, height = kDesignHeight;
    // Size 'n' uses the design units as pixels; other sizes are scaled here and once more for the
    // panels below.
    if (uiLook.size != 'n') {
        width = uiLook.ScaleX(width);
        height = uiLook.ScaleY(height);
    }
    setGeometry(0, 0, width, height);
    setFixedSize(width, height);
    CentreOver(this, parent);
    bgColour = kDialogPaper;

    const QFont plain = uiLook.font;
    mainPanel = MakePanel(uiLook, this, {8, 8, 276, 131});
    mainPanel->SetFrame(TBxFrame::OutsetAroundInset);
    picBox = new ALImgBox(uiLook, mainPanel);
    picBox->engine = engine;
    picBox->SetDesignRect(8, 12, 100, 100, true);
    nameLabel = MakeLabel(uiLook, mainPanel, QStringLiteral("Quoril Screensaver"), {115, 12, 124, 17}, 2, kNameInk,
                          StyledUiFont(uiLook, 13, true, false));
    trademarkLabel = MakeLabel(uiLook, mainPanel, QStringLiteral("TM"), {240, 11, 14, 14}, 1, kNameInk,
                               StyledUiFont(uiLook, 8, true, false));
    versionLabel = MakeLabel(uiLook, mainPanel, QStringLiteral("Version 3.1"), {146, 28, 88, 14}, 3, kTextInk, plain);
    textLine1 = MakeLabel(uiLook, mainPanel, QString::fromUtf8(kAboutLine1), {128, 55, 126, 14}, 3, kTextInk, plain);
    textLine2 = MakeLabel(uiLook, mainPanel, QString::fromUtf8(kAboutLine2), {141, 73, 100, 14}, 3, kTextInk, plain);
    webLabel = MakeLabel(uiLook, mainPanel, QStringLiteral("Web Site:"), {117, 100, 50, 14}, 1, kTextInk, plain);
    linkButton = MakeButton(uiLook, mainPanel, QString::fromUtf8(kWebLabel), {167, 98, 96, 17}, 0xDD8866,
                            StyledUiFont(uiLook, uiLook.fontHeight, false, true));

    notePanel = MakePanel(uiLook, this, {8, 146, 276, 17});
    noteLabel = MakeLabel(uiLook, notePanel, QStringLiteral("Please also try the main Quoril program!"),
                          {0, 0, 276, 17}, 3, kNoteInk, StyledUiFont(uiLook, uiLook.fontHeight, true, false));
    noteLabel->SetFrame(TBxFrame::Inset);
    noteLabel->SetPaper(0, false);

    buttonPanel = MakePanel(uiLook, this, {121, 172, 50, 22});
    doneButton = MakeButton(uiLook, buttonPanel, QStringLiteral("Done"), {0, 0, 50, 22}, 0x66DDDD,
                            StyledUiFont(uiLook, uiLook.fontHeight, true, true));

    // The fonts are set again after the rescale, now relative to the look's font height instead of
    // the fixed 13 and 8 used above.
    if (uiLook.size != 'n') {
        for (BxPanel* panel : {mainPanel, static_cast<BxPanel*>(picBox), notePanel, buttonPanel})
            panel->Rescale(true);
        nameLabel->setFont(StyledUiFont(uiLook, uiLook.fontHeight + 2, true, false));
        trademarkLabel->setFont(StyledUiFont(uiLook, uiLook.fontHeight - 3, false, false));
        linkButton->setFont(StyledUiFont(uiLook, uiLook.fontHeight, false, true));
        noteLabel->setFont(StyledUiFont(uiLook, uiLook.fontHeight, true, false));
        doneButton->setFont(StyledUiFont(uiLook, uiLook.fontHeight, true, true));
    }
    // Run mode 'S' replaces the dialog's own dark colours with those of the look. This has to
    // precede LoadPicture, which passes the border colour on to the picture.
    if (uiLook.runMode == 'S') {
        bgColour = uiLook.PaperColour();
        mainPanel->ApplySysColours(uiLook.FaceColour());
        picBox->ApplySysColours(uiLook.FaceColour());
        picBox->borderColour = picBox->paper;
        notePanel->ApplySysColours(uiLook.FaceColour());
        buttonPanel->ApplySysColours(uiLook.FaceColour());
    }

    CondenseToFit(this);
    LoadPicture();

    connect(linkButton, &QPushButton::clicked, this, [this] { OpenWebPage(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { close(); });
}

TAboutQuo::~TAboutQuo() = default;

void TAboutQuo::LoadPicture()
{
    // Decoded straight from the compiled-in bytes: no file is written anywhere.
    InitAboutResources();
    QFile resource(QStringLiteral(":/QuoABT"));
    if (!engine || !engine->imgUtil || !resource.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = resource.readAll();
    // A reference to the box's own pointer, so whatever the loader stores there already belongs to
    // the box.
    TDib*& picture = picBox->picture;
    const bool loaded = engine->imgUtil->LoadJpegBytes(picture, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                       size_t(bytes.size()), 0, 0);
    // A failed load leaves the pointer null, which the box takes as no picture: it paints paper
    // and ignores the start of the animation.
    if (!loaded || !picture || !picture->HasPixels()) {
        delete picture;
        picture = nullptr;
        return;
    }
    picture->SetBrush(picBox->borderColour);
}

void TAboutQuo::OpenWebPage()
{
    const QUrl address(QString::fromUtf8(kWebAddress));
    // An opener that has been set replaces the desktop's browser call entirely.
    if (urlOpener)
        urlOpener(address);
    else
        QDesktopServices::openUrl(address);
}

void TAboutQuo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(bgColour));
}

void TAboutQuo::keyPressEvent(QKeyEvent* event)
{
    // Handled before QDialog sees the key, since it would click the default button on Enter. Other
    // keys go on to it, so Escape still closes the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
