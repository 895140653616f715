/*
 * Turns the letters of a look into sizes, colours and a font, and scales design pixels with them.
 * MakeUiLook starts from the default look, then overwrites height, factors and font size from the
 * size table and the colours from the run mode. ScaleX, ScaleY and ScaleRect go through
 * ScaledValue, which rounds and keeps the cast in range. ApplyUiLookToApplication changes the
 * state of the whole process, while the other functions work on the values they are given.
 */
#include "widgets/ui_scale.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t kNormalFontHeight = 11;

// The two factors of a step can differ slightly, so widths and heights must not share one: 'h'
// gives 1.636 across and 1.6875 down.
struct TUiSizeStep {
    char letter;
    int32_t fontHeight;
    float scaleX;  // 53/44, 61/44, 72/44, 105/44 rounded to float, and whole numbers
    float scaleY;
};

constexpr TUiSizeStep kUiSizeSteps[] = {
    {'l', 13, 1.2045455f, 1.1875f},
    {'j', 15, 1.3863636f, 1.375f},
    {'h', 18, 1.6363636f, 1.6875f},
    {'e', 22, 2.0f, 2.0625f},
    {'g', 26, 2.3863637f, 2.375f},
    {'c', 33, 3.0f, 3.0f},
    {'s', 44, 4.0f, 4.0f},
};
constexpr TUiSizeStep kNormalSize = {'n', kNormalFontHeight, 1.0f, 1.0f};

// A linear search of the table; 'n' is not in it and, like an unknown letter, ends at the normal
// size.
const TUiSizeStep& SizeStepOf(char letter)
{
    for (const TUiSizeStep& step : kUiSizeSteps) {
        if (step.letter == letter)
            return step;
    }
    return kNormalSize;
}

struct TUiColours {
    uint32_t paper;
    uint32_t light;
    uint32_t face;
};

constexpr TUiColours kOwnLookColours = {0xABABAB, 0xABABAB, 0xABABAB};
constexpr TUiColours kSystemLookColours = {0xD4D4D4, 0xD4D4D4, 0xBFBFBF};
constexpr uint32_t kHighlightColour = 0x83654D;
// Disabled text (the file dialogs' Open button before a file is chosen) is drawn at this share of
// the face's brightness: greyed, yet it reads on the face and on the paper. The framework's own
// light grey vanishes on the looks' grey faces.
constexpr int kDisabledInkPercent = 45;

QColor DisabledInk(const QColor& face)
{
    // Multiplied before dividing, since 45 / 100 is 0 in integers: a face part of 0xBF (191) gives
    // 8595 / 100 = 85.
    return QColor(face.red() * kDisabledInkPercent / 100, face.green() * kDisabledInkPercent / 100,
                  face.blue() * kDisabledInkPercent / 100);
}

QFont SansSerifFont(int32_t pixelHeight)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace

TUiLook::TUiLook()
    : fontHeight(kNormalFontHeight),
      font(SansSerifFont(kNormalFontHeight)),
      paper_(kOwnLookColours.paper),
      light_(kOwnLookColours.light),
      face_(kOwnLookColours.face)
{}

int32_t TUiLook::ScaleX(int32_t value) const { return ScaledValue(value, scaleX); }
int32_t TUiLook::ScaleY(int32_t value) const { return ScaledValue(value, scaleY); }

QRect TUiLook::ScaleRect(const QRect& design) const
{
    return QRect(ScaleX(design.x()), ScaleY(design.y()), ScaleX(design.width()),
                 ScaleY(design.height()));
}

QFont TUiLook::FontOfHeight(int32_t pixelHeight) const
{
    QFont sized = font;
    sized.setPixelSize(pixelHeight);
    return sized;
}

uint32_t TUiLook::HighlightColour() const { return kHighlightColour; }

TUiLook MakeUiLook(char runMode, char size, bool dark)
{
    TUiLook look;
    look.runMode = runMode;
    look.size = size;
    look.dark = dark;
    // An unknown letter stays in look.size although the normal step is used for it.
    const TUiSizeStep& step = SizeStepOf(size);
    look.fontHeight = step.fontHeight;
    look.scaleX = step.scaleX;
    look.scaleY = step.scaleY;
    look.font.setPixelSize(step.fontHeight);
    // 'C' takes the own look's colours here, as does every letter but 'S'.
    const TUiColours& colours = runMode == 'S' ? kSystemLookColours : kOwnLookColours;
    look.paper_ = colours.paper;
    look.light_ = colours.light;
    look.face_ = colours.face;
    return look;
}

void ApplyUiLookToApplication(const TUiLook& look)
{
    // Without a widget application (tools, some tests) there is nothing to set.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return;
    QApplication::setFont(SansSerifFont(look.fontHeight));
    // Starting from the current palette keeps the roles that are not set below.
    QPalette palette = app->palette();
    const QColor paper = QColorFromColourRef(look.PaperColour());
    const QColor face = QColorFromColourRef(look.FaceColour());
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, paper);
    palette.setColor(QPalette::Light, QColorFromColourRef(look.LightColour()));
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::Highlight, QColorFromColourRef(look.HighlightColour()));
    // Naming the Disabled group leaves the ink of active and inactive text as it was.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, DisabledInk(face));
    app->setPalette(palette);
}

QColor QColorFromColourRef(uint32_t colour)
{
    // Red is the lowest byte: 0x83654D gives red 77, green 101, blue 131.
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

int32_t ScaledValue(int32_t value, float factor)
{
    const float scaled = float(value) * factor + 0.5f;
    // Only sane factors reach here, but a cast out of range would be undefined.
    constexpr float kLimit = 2147483520.0f;  // largest float below 2^31
    // Tested first because NaN compares false with both limits and would get through to the cast.
    if (!std::isfinite(scaled))
        return 0;
    if (scaled >= kLimit)
        return std::numeric_limits<int32_t>::max();
    if (scaled <= -kLimit)
        return std::numeric_limits<int32_t>::min();
    // The cast cuts the fraction: 432 at 1.6363636 is 707.4 with the half added, so 707.
    return int32_t(scaled);
}

TUiScaleHook LookChoosingHook(TUiLook& look, std::function<void(const TUiLook&)> chosen)
{
    return [&look, chosen = std::move(chosen)](char style, char size, bool dark) {
        // Assigned before the call, so that `chosen` is handed the new look and not the one it
        // replaces.
        look = MakeUiLook(style, size, dark);
        if (chosen)
            chosen(look);
    };
}
