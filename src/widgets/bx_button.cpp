/*
 * Paints a push button entirely by itself from a table of four faces and four text colours, one
 * pair per state. The colour fields, the selected flag and the run mode feed one of three style
 * builders; SetLook stores the result and asks for a repaint, and paintEvent picks the entry for
 * the current state. Writing a colour field directly changes no face until a style is applied
 * again.
 */
#include "widgets/bx_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cstdlib>

#include "widgets/brx_pix.h"
#include "widgets/bx_panel.h"
#include "widgets/ui_scale.h"

namespace {

constexpr TColourRef kSysHotFace = 0x8A5C28;
constexpr TColourRef kSchemeInk = 0x000000;
// The "G" pictures are drawn for the y factor 2.375 of size 'g'.
constexpr float kPictureScaleOfG = 0.42105263f;

TBxFace ColourFace(TColourRef colour) { return TBxFace{colour, QImage()}; }
// The picture is see-through but not null, so IsPicture() holds and the colour 0 is not painted.
TBxFace TransparentFace() { return TBxFace{0, BrxPix::Get("Trans")}; }

// Text reads on a paper when their brightness differs by at least this much (0 to 255).
constexpr int kReadableContrast = 72;

int Brightness(TColourRef colour)
{
    const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    // The weights add up to 1000, so the result stays within 0 to 255: 0x654221 has red 33, green
    // 66 and blue 101 and gives 60.
    return (299 * r + 587 * g + 114 * b) / 1000;
}

bool ReadsOn(TColourRef text, TColourRef paper)
{
    return std::abs(Brightness(text) - Brightness(paper)) >= kReadableContrast;
}

// Darker or lighter by a percentage, as a 0x00BBGGRR word.
TColourRef Shade(TColourRef colour, int percent)
{
    const QColor c = ToQColor(colour);
    // QColor::darker takes the inverse percentage: 80 becomes darker(125), which divides the
    // colour's HSV value by 1.25. The percentage must be above 0, as it is a divisor.
    return FromQColor(percent >= 100 ? c.lighter(percent) : c.darker(10000 / percent));
}

const char* SizeSuffix(char size)
{
    switch (size) {
    case 'c': case 'g': case 's': return "G";
    case 'e': return "E";
    case 'h': return "H";
    case 'j': return "J";
    case 'l': return "L";
    default: return "";
    }
}

void PaintColourFace(QPainter& p, const QRect& r, const QColor& colour, bool edge)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel inwards puts the one-pixel outline on the centres of the border pixels, so it
    // stays sharp and inside the widget.
    const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    if (edge) {
        // Flat face with a plain edge.
        p.setPen(colour.darker(170));
        p.setBrush(colour);
        p.drawRect(box);
        return;
    }
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, colour.lighter(118));
    gradient.setColorAt(1, colour.darker(108));
    p.setPen(colour.darker(190));
    p.setBrush(gradient);
    p.drawRoundedRect(box, 3, 3);
}

}  // namespace

TButtonLook NormalButtonStyle(const TUiLook& uiLook)
{
    const TColourRef face = uiLook.FaceColour();
    TButtonLook look;
    look.edge = false;
    // The entries follow TBxButtonState: normal, hot, pressed, disabled.
    look.face = {ColourFace(face), ColourFace(Shade(face, 112)), ColourFace(Shade(face, 80)),
                 ColourFace(face)};
    look.text = {0x000000, 0x000000, 0x000000, 0x808080};
    return look;
}

TButtonLook EdgeButtonStyle(const TUiLook& uiLook)
{
    const TColourRef face = uiLook.FaceColour();
    TButtonLook look;
    look.edge = true;
    look.face = {ColourFace(Shade(face, 90)), ColourFace(Shade(face, 115)),
                 ColourFace(Shade(face, 72)), ColourFace(Shade(face, 95))};
    look.text = {0x000000, 0x000000, 0x000000, 0x606060};
    return look;
}

BxButton::BxButton(const TUiLook& uiLook, QWidget* parent) : QPushButton(parent), uiLook_(uiLook)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setDefault(false);
    setMouseTracking(true);
    // State() reads underMouse(), so the button needs a repaint when the pointer enters or leaves;
    // WA_Hover brings that about.
    setAttribute(Qt::WA_Hover, true);
    setFont(uiLook_.font);
    // The own look is applied here whatever the run mode; the next SetColours or SetSelected
    // switches to the look of the mode.
    ApplyButtonStyle();
}

BxButton::BxButton(const TUiLook& uiLook, const QString& text, QWidget* parent) : BxButton(uiLook, parent)
{
    setText(text);
}

void BxButton::SetDesignRect(int x, int y, int width, int height)
{
    designRect = QRect(x, y, width, height);
    PlaceInParent(this, designRect);
}

void BxButton::SetColours(TColourRef inkColour, TColourRef spare, TColourRef pressed, TColourRef hot)
{
    ink = inkColour;
    spareColour = spare;
    pressedFace = pressed;
    hotFace = hot;
    ApplyRunModeStyle();
}

void BxButton::SetSelected(bool on)
{
    selected = on;
    ApplyRunModeStyle();
}

void BxButton::SetImage(const std::string& name)
{
    const std::string suffix = SizeSuffix(uiLook_.size);
    QImage picture;
    if (!suffix.empty())
        picture = BrxPix::Get(name + suffix);
    // A picture without size variants, such as Trans, is not found under a suffixed name and is
    // looked up by its plain one.
    if (picture.isNull())
        picture = BrxPix::Get(name);
    if (picture.isNull())
        return;
    if (uiLook_.size == 'c' || uiLook_.size == 's') {
        if (picture.width() <= 0)
            return;
        // The factor is the y scale divided by 2.375: a scaleY of 4.75 gives about 2, applied to
        // both sides alike.
        const float factor = uiLook_.scaleY * kPictureScaleOfG;
        const int w = ScaledValue(picture.width(), factor);
        const int h = ScaledValue(picture.height(), factor);
        picture = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    setIcon(QIcon(QPixmap::fromImage(picture)));
    setIconSize(picture.size());
    update();
}

void BxButton::ApplyButtonStyle()
{
    // All faces and text colours are replaced below; what remains of the normal style is edge =
    // false.
    TButtonLook style = NormalButtonStyle(uiLook_);
    const TBxFace rest = selected ? ColourFace(pressedFace) : TransparentFace();
    style.face[kBxNormal] = rest;
    style.face[kBxDisabled] = rest;
    style.face[kBxHot] = ColourFace(hotFace);
    style.face[kBxPressed] = ColourFace(pressedFace);
    style.text.fill(ink);
    SetLook(style);
}

// The ink field plays no part here: the text colours stay those of the starting style, so a
// disabled button keeps its grey text.
void BxButton::ApplySysButtonStyle()
{
    TButtonLook style;
    if (uiLook_.dark) {
        style = EdgeButtonStyle(uiLook_);
        if (selected) {
            style.face[kBxNormal] = style.face[kBxPressed];
            style.face[kBxDisabled] = style.face[kBxPressed];
        } else {
            // At rest the hot face, under the pointer the normal one.
            const TBxFace oldHot = style.face[kBxHot];
            // With shades of 90 (normal) and 115 (hot) percent, the swap leaves 115 at rest and 90
            // under the pointer; the disabled face follows the one at rest.
            std::swap(style.face[kBxNormal], style.face[kBxHot]);
            style.face[kBxDisabled] = oldHot;
        }
    } else {
        style = NormalButtonStyle(uiLook_);
        const TBxFace rest = ColourFace(selected ? sysPressedFace : uiLook_.FaceColour());
        style.face[kBxNormal] = rest;
        style.face[kBxDisabled] = rest;
        style.face[kBxHot] = ColourFace(kSysHotFace);
        style.face[kBxPressed] = ColourFace(sysPressedFace);
    }
    SetLook(style);
}

void BxButton::ApplySchemeButtonStyle()
{
    TButtonLook style;
    if (uiLook_.dark) {
        style = EdgeButtonStyle(uiLook_);
        if (!selected) {
            style.text.fill(kSchemeInk);
            SetLook(style);
            return;
        }
        style.face[kBxNormal] = style.face[kBxPressed];
        style.face[kBxDisabled] = style.face[kBxPressed];
    } else {
        style = NormalButtonStyle(uiLook_);
        style.face[kBxHot] = ColourFace(kSysHotFace);
        style.face[kBxPressed] = ColourFace(sysPressedFace);
        const TBxFace rest = selected ? ColourFace(sysPressedFace) : TransparentFace();
        style.face[kBxNormal] = rest;
        style.face[kBxDisabled] = rest;
    }
    style.text.fill(selected ? ink : kSchemeInk);
    SetLook(style);
}

void BxButton::ApplyRunModeStyle()
{
    if (uiLook_.runMode == 'C')
        ApplySchemeButtonStyle();
    else if (uiLook_.runMode == 'S')
        ApplySysButtonStyle();
    else
        ApplyButtonStyle();
}

void BxButton::SetLook(const TButtonLook& newLook)
{
    look = newLook;
    update();
}

TBxButtonState BxButton::State() const
{
    // The order of the tests decides: a disabled button under the pointer stays disabled, and a
    // pressed one does not turn hot.
    if (!isEnabled())
        return kBxDisabled;
    if (isDown())
        return kBxPressed;
    if (underMouse())
        return kBxHot;
    return kBxNormal;
}

TColourRef BxButton::BackdropColour() const
{
    // Panels that are not opaque are passed over. The panel test precedes the window test, so an
    // opaque panel that is itself a window gives its paper. A button without a parent ends at its
    // own palette.
    for (const QWidget* below = parentWidget(); below != nullptr; below = below->parentWidget()) {
        const auto* panel = qobject_cast<const BxPanel*>(below);
        if (panel != nullptr && panel->opaque)
            return panel->paper;
        if (below->isWindow())
            return FromQColor(below->palette().color(QPalette::Window));
    }
    return FromQColor(palette().color(QPalette::Window));
}

TColourRef BxButton::TextColour(TBxButtonState state) const
{
    const TColourRef text = look.text[state];
    if (!look.face[state].IsPicture())
        return text;
    // Black on the dark paper 0x2C2C65 (brightness 61) differs by 61, below 72, so the ink
    // 0xC0C0C0 (192) is tried and passes with 131.
    const TColourRef backdrop = BackdropColour();
    if (ReadsOn(text, backdrop))
        return text;
    if (ReadsOn(ink, backdrop))
        return ink;
    // This last choice always reads: the distance to the chosen black or white is at least 128.
    return Brightness(backdrop) >= 128 ? 0x000000 : 0xFFFFFF;
}

void BxButton::SetFrame(TBxFrame frame)
{
    frame_ = frame;
    update();
}

void BxButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TBxButtonState state = State();
    const TBxFace& face = look.face[state];
    if (face.IsPicture())
        painter.drawImage(rect(), face.picture);
    else
        PaintColourFace(painter, rect(), ToQColor(face.colour), look.edge);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Picture left of the text, the pair centred; pressed content moves by a pixel.
    const int shift = state == kBxPressed ? 1 : 0;
    const QRect area = rect().translated(shift, shift);
    const QSize picture = icon().isNull() ? QSize() : iconSize();
    const QString label = text();
    const QFontMetrics metrics(font());
    const int gap = (!picture.isEmpty() && !label.isEmpty()) ? 4 : 0;
    const int textWidth = label.isEmpty() ? 0 : metrics.horizontalAdvance(label);
    // In a width of 100, a picture of 38 and a text of 50 with the gap of 4 start at (100 - 38 - 4
    // - 50) / 2 = 4, which puts the text at 46.
    int x = area.left() + (area.width() - picture.width() - gap - textWidth) / 2;
    if (!picture.isEmpty()) {
        const QPixmap pixmap = icon().pixmap(picture);
        painter.drawPixmap(x, area.top() + (area.height() - picture.height()) / 2, pixmap);
        x += picture.width() + gap;
    }
    if (!label.isEmpty()) {
        painter.setPen(ToQColor(TextColour(state)));
        painter.setFont(font());
        painter.drawText(QRect(x, area.top(), textWidth + 1, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, label);
    }
    // Drawn last and at the unshifted rectangle, so the frame covers the face's edge and stays put
    // while pressed content moves.
    PaintBxFrame(painter, rect(), frame_, palette());
}

void BxButton::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::mouseMoveEvent(event);
    // isDown() can change as the pointer is dragged out of the button or back, so the state is
    // painted afresh once the base class has updated it.
    repaint();
}

void BxButton::mousePressEvent(QMouseEvent* event)
{
    // The base class does not see a right press, so it neither sinks the button nor clicks it.
    if (event->button() == Qt::RightButton) {
        if (whenRightClick)
            whenRightClick();
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}
