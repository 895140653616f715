/*
 * Checks that the widgets take their colours, picture sizes, fonts and geometry from the TUiLook
 * passed to them, and that a BxPanel can recolour and rescale its children. MakeUiLook takes the
 * run mode, a size letter and the dark flag. Tests build widgets without showing them, then read
 * back their state or, in one case, a grabbed image. ApplySysColours and ApplySchemeColours put a
 * colour set on a panel's children, and RestyleChildren brings back the widgets' own look.
 */
#include "widgets/brx_pix.h"
#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_edit_no.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_panel.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/ui_scale.h"

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <gtest/gtest.h>

#include <string>

namespace {

// Each widget takes the run mode, dark flag and size of the look it is given.
class LooksTest : public ::testing::Test {
protected:
    const TUiLook plain_ = MakeUiLook('W', 'n', false);
};

bool IsTrans(const TBxFace& face) { return face.IsPicture() && face.picture == BrxPix::Get("Trans"); }

// What a face should be: the "Trans" picture, a colour, or a face of a starting style.
struct FaceWant {
    enum Kind { Trans, Colour, StyleFace } kind;
    TColourRef colour = 0;
    int styleState = 0;
};

FaceWant T() { return {FaceWant::Trans}; }
FaceWant C(TColourRef colour) { return {FaceWant::Colour, colour}; }
FaceWant Style(int state) { return {FaceWant::StyleFace, 0, state}; }

// A StyleFace is looked up in style, so a row can demand that the resting face equals, say, the
// style's hot face. A failing ASSERT leaves only this helper, and the test goes on with the next
// face.
void ExpectFace(const TBxFace& face, const FaceWant& want, const TButtonLook& style, const char* what)
{
    SCOPED_TRACE(what);
    switch (want.kind) {
    case FaceWant::Trans:
        EXPECT_TRUE(IsTrans(face));
        break;
    case FaceWant::Colour:
        ASSERT_FALSE(face.IsPicture());
        EXPECT_EQ(face.colour, want.colour);
        break;
    case FaceWant::StyleFace:
        ASSERT_FALSE(face.IsPicture());
        EXPECT_EQ(face.colour, style.face[want.styleState].colour);
        break;
    }
}

// SetColours receives the first three. In the light modes 'S' and 'C' the two kSys faces are
// expected instead of kPressed and kHot, while kInk still counts for a selected 'C' button.
constexpr TColourRef kInk = 0x00C0FF;
constexpr TColourRef kPressed = 0x2C2C65;
constexpr TColourRef kHot = 0x654221;
constexpr TColourRef kSysPressed = 0x3838BC;
constexpr TColourRef kSysHot = 0x8A5C28;
constexpr TColourRef kStyleText = 0xFFFFFFFF;  // the starting style's own text colour

TEST_F(LooksTest, ButtonLookByRunModeDarkFlagAndSelection)
{
    struct Case {
        char mode;
        bool dark;
        bool selected;
        bool edge;
        FaceWant normal, hot, pressed, disabled;
        TColourRef text;  // of the normal state
    };
    // In the selected rows the resting and disabled faces equal the pressed one, and the hot face
    // stays separate. The 'x' row uses a letter that is no known mode and behaves like 'W'.
    const Case cases[] = {
        // Own look: the parent shows through until hot or pressed.
        {'W', false, false, false, T(), C(kHot), C(kPressed), T(), kInk},
        {'W', false, true, false, C(kPressed), C(kHot), C(kPressed), C(kPressed), kInk},
        {'W', true, false, false, T(), C(kHot), C(kPressed), T(), kInk},
        {'x', true, true, false, C(kPressed), C(kHot), C(kPressed), C(kPressed), kInk},
        // System colours, light.
        {'S', false, false, false, C(0xBFBFBF), C(kSysHot), C(kSysPressed), C(0xBFBFBF), kStyleText},
        {'S', false, true, false, C(kSysPressed), C(kSysHot), C(kSysPressed), C(kSysPressed), kStyleText},
        // System colours, dark: hot face at rest, normal face under the pointer.
        {'S', true, false, true, Style(kBxHot), Style(kBxNormal), Style(kBxPressed), Style(kBxHot), kStyleText},
        {'S', true, true, true, Style(kBxPressed), Style(kBxHot), Style(kBxPressed), Style(kBxPressed), kStyleText},
        // Colour scheme: black text unless selected.
        {'C', false, false, false, T(), C(kSysHot), C(kSysPressed), T(), 0x000000},
        {'C', false, true, false, C(kSysPressed), C(kSysHot), C(kSysPressed), C(kSysPressed), kInk},
        {'C', true, false, true, Style(kBxNormal), Style(kBxHot), Style(kBxPressed), Style(kBxDisabled), 0x000000},
        {'C', true, true, true, Style(kBxPressed), Style(kBxHot), Style(kBxPressed), Style(kBxPressed), kInk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + (c.dark ? " dark" : " light") + (c.selected ? " selected" : ""));
        const TUiLook uiLook = MakeUiLook(c.mode, 'n', c.dark);
        BxButton button(uiLook, "Go", nullptr);
        button.SetColours(kInk, 0x123456, kPressed, kHot);
        button.SetSelected(c.selected);
        const TButtonLook& look = button.Look();
        // Style faces and style text are compared with a fresh starting style, the edged one for
        // the dark 'S' and 'C' rows, so the table need not repeat its colours.
        const TButtonLook style = c.edge ? EdgeButtonStyle(uiLook) : NormalButtonStyle(uiLook);
        EXPECT_EQ(look.edge, c.edge);
        ExpectFace(look.face[kBxNormal], c.normal, style, "normal");
        ExpectFace(look.face[kBxHot], c.hot, style, "hot");
        ExpectFace(look.face[kBxPressed], c.pressed, style, "pressed");
        ExpectFace(look.face[kBxDisabled], c.disabled, style, "disabled");
        const TColourRef text = c.text == kStyleText ? style.text[kBxNormal] : c.text;
        EXPECT_EQ(look.text[kBxNormal], text);
        EXPECT_EQ(look.text[kBxHot], c.text == kStyleText ? style.text[kBxHot] : c.text);
    }
}

TEST_F(LooksTest, OwnLookShowsTheParentUntilHot)
{
    QWidget parent;
    // The parent must paint its own background for the button to have something to show through.
    // The empty caption keeps text off the sampled centre, (50, 20) of 100 x 40.
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    parent.setPalette(pal);
    parent.resize(100, 40);
    auto* button = new BxButton(plain_, "", &parent);
    button->SetDesignRect(0, 0, 100, 40);
    const QImage shot = parent.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(50, 20)), QColor(0x24, 0x24, 0x24));
    button->SetSelected(true);
    const QImage selected = parent.grab().toImage();
    EXPECT_NE(QColor(selected.pixel(50, 20)), QColor(0x24, 0x24, 0x24));
}

TEST_F(LooksTest, RestyleOnlyTouchesDirectChildren)
{
    const TUiLook look = MakeUiLook('S', 'n', false);
    BxPanel outer(look);
    outer.SetPaper(0x242424);
    auto* label = new BxText(look, "outer", &outer);
    label->SetPaper(0x000040, true);
    auto* inner = new BxPanel(look, &outer);
    inner->SetPaper(0x101010);
    auto* innerLabel = new BxText(look, "inner", inner);
    // The inner label gets the same paper as the outer one, so a difference after the recolouring
    // comes from the nesting alone.
    innerLabel->SetPaper(0x000040, true);
    auto* innerButton = new BxButton(plain_, "b", inner);
    auto* opt = new BxOpt(look, "o", &outer);
    auto* array = new BxArray(look, &outer);
    auto* edit = new BxEditNo(look, &outer);

    outer.ApplySysColours(0xD4D4D4);
    EXPECT_EQ(outer.paper, 0xD4D4D4u);
    const TColourRef label_ink = FromQColor(QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(label->Ink(), label_ink);
    EXPECT_EQ(label->paper, FromQColor(QApplication::palette().color(QPalette::Window)));
    EXPECT_EQ(opt->ink, label_ink);
    EXPECT_EQ(array->RowPaper(), FromQColor(QApplication::palette().color(QPalette::Window)));
    EXPECT_FALSE(edit->IsTransparent());
    // The nested panel and its children keep their colours.
    EXPECT_EQ(inner->paper, 0x101010u);
    EXPECT_EQ(innerLabel->Ink(), kBxInk);
    EXPECT_EQ(innerLabel->paper, 0x000040u);
    EXPECT_TRUE(IsTrans(innerButton->Look().face[kBxNormal]));

    // The colours set before ApplySysColours come back, so the widgets must keep them apart from
    // the ones on show: outer returns to 0x242424 and the label to paper 0x000040.
    outer.RestyleChildren();
    EXPECT_EQ(outer.paper, 0x242424u);
    EXPECT_EQ(label->Ink(), kBxInk);
    EXPECT_EQ(label->paper, 0x000040u);
    EXPECT_EQ(opt->ink, kBxInk);
    EXPECT_EQ(array->RowPaper(), 0xABABABu);
    EXPECT_TRUE(edit->IsTransparent());
}

TEST_F(LooksTest, RestyleKeepsAPaperlessLabelTransparent)
{
    BxPanel panel(plain_);
    auto* label = new BxText(plain_, "plain", &panel);
    label->SetTransparent(false);  // opaque, but never given a paper
    panel.ApplySysColours(0xD4D4D4);
    // Being opaque is not enough: without a paper of its own a label turns transparent under the
    // system colours, and the restyle does not make it opaque again.
    EXPECT_TRUE(label->IsTransparent());
    panel.RestyleChildren();
    EXPECT_TRUE(label->IsTransparent());
    EXPECT_FALSE(label->paperOn);
}

TEST_F(LooksTest, RestyleResetsButtonColoursButKeepsInk)
{
    BxPanel panel(plain_);
    auto* button = new BxButton(plain_, "b", &panel);
    button->SetColours(0x00FF00, 0x111111, 0x222222, 0x333333);
    panel.RestyleChildren();
    // The button's ink survives, while the other three colours go back to their defaults. The last
    // check reads Look() as well, because a reset field has no effect until the faces are rebuilt
    // from it.
    EXPECT_EQ(button->ink, 0x00FF00u);
    EXPECT_EQ(button->spareColour, 0u);
    EXPECT_EQ(button->pressedFace, 0x2C2C6Fu);
    EXPECT_EQ(button->hotFace, 0x654221u);
    EXPECT_EQ(button->Look().face[kBxHot].colour, 0x654221u);
}

TEST_F(LooksTest, SchemeColoursOnDropListsAndLists)
{
    BxPanel panel(plain_);
    auto* drop = new BxDrop(plain_, &panel);
    auto* array = new BxArray(plain_, &panel);
    panel.ApplySchemeColours(0xABABAB);
    EXPECT_EQ(drop->Frame(), TBxFrame::Inset);
    // The scheme switches ownColours on, with black ink for the value and the given paper for the
    // list. ApplySysColours must switch it off again, or the scheme would linger on the drop list.
    EXPECT_TRUE(drop->valueDisplay.ownColours);
    EXPECT_EQ(drop->valueDisplay.ink, 0u);
    EXPECT_EQ(drop->listDisplay.paper, 0xABABABu);
    EXPECT_EQ(array->RowInk(), 0u);
    panel.ApplySysColours(0xD4D4D4);
    EXPECT_FALSE(drop->valueDisplay.ownColours);
    EXPECT_FALSE(drop->listDisplay.ownColours);
}

TEST_F(LooksTest, ButtonPictureBySize)
{
    // The first four sides match the picture variants without suffix and with L, H and G. The
    // sides 48 and 64 exceed the largest variant, 38, so they take enlarging.
    const struct {
        char size;
        int side;
    } cases[] = {{'n', 16}, {'l', 19}, {'h', 27}, {'g', 38}, {'c', 48}, {'s', 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.size));
        BxButton button(MakeUiLook('W', c.size, false));
        button.SetImage("VidStop");
        EXPECT_EQ(button.iconSize(), QSize(c.side, c.side));
    }
    // No size variants: the plain picture, enlarged for 'c'.
    const TUiLook large = MakeUiLook('W', 'c', false);
    BxButton icon(large);
    // QuoIcon is 32 x 32 and grows to 40 here, not by the factor 3 that 'c' applies to rectangles.
    icon.SetImage("QuoIcon");
    EXPECT_EQ(icon.iconSize(), QSize(40, 40));
    BxButton unknown(large);
    unknown.SetImage("NoSuchPicture");
    EXPECT_TRUE(unknown.icon().isNull());
}

TEST_F(LooksTest, RescalePlacesChildrenFromTheirDesignRectangles)
{
    struct Case {
        char size;
        QRect scaled;  // of (10, 36, 152, 63)
        int fontHeight;
    };
    // Size 'c' multiplies by 3, so 152 becomes 456 and the font height 11 becomes 33. Size 'h'
    // stretches x and y differently: 152 to 249 is about 1.64, 63 to 106 about 1.68. The letter
    // 'x' is no known size and leaves everything as designed.
    const Case cases[] = {{'c', {30, 108, 456, 189}, 33}, {'h', {16, 61, 249, 106}, 18}, {'x', {10, 36, 152, 63}, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.size));
        const TUiLook look = MakeUiLook('W', c.size, false);
        BxPanel panel(look);
        panel.SetDesignRect(10, 36, 152, 63, true);
        auto* button = new BxButton(look, "b", &panel);
        button->SetDesignRect(10, 36, 152, 63);
        button->fontStep = 2;
        auto* label = new BxText(look, "t", &panel);
        label->SetDesignRect(10, 36, 152, 63);
        label->setFont(QFont());
        auto* slider = new BxSlider(&panel);
        slider->SetDesignRect(1, 2, 30, 10);
        auto* nested = new BxPanel(look, &panel);
        nested->SetDesignRect(5, 5, 20, 20, true);
        EXPECT_EQ(panel.geometry(), QRect(10, 36, 152, 63));  // placed unscaled until rescaled

        panel.Rescale(true);
        // Scaling starts from the design rectangle, not from the present geometry; otherwise a
        // second call at 'c' would move x from 30 to 90.
        panel.Rescale(true);  // again: same result
        EXPECT_EQ(panel.geometry(), c.scaled);
        EXPECT_EQ(button->geometry(), c.scaled);
        // fontStep is added after scaling: 11 x 3 + 2 = 35 at 'c', not (11 + 2) x 3 = 39.
        EXPECT_EQ(button->font().pixelSize(), c.fontHeight + 2);
        EXPECT_EQ(label->geometry(), c.scaled);
        EXPECT_EQ(label->font().pixelSize(), c.fontHeight);
        EXPECT_EQ(slider->geometry(), QRect(look.ScaleX(1), look.ScaleY(2), look.ScaleX(30), look.ScaleY(10)));
        EXPECT_EQ(nested->geometry(), QRect(5, 5, 20, 20));  // left to its dialog
    }
}

// Widgets of two looks side by side keep their own run mode, size and font.
TEST_F(LooksTest, TwoLooksInOneProcess)
{
    const TUiLook system = MakeUiLook('S', 'c', false);
    // The first button is built before the second and checked after it, so a look kept once for
    // the whole process would show up as a wrong face or font.
    BxButton own(plain_, "a", nullptr);
    BxButton sys(system, "b", nullptr);
    own.SetSelected(false);
    sys.SetSelected(false);
    EXPECT_TRUE(IsTrans(own.Look().face[kBxNormal]));
    EXPECT_EQ(sys.Look().face[kBxNormal].colour, 0xBFBFBFu);
    EXPECT_EQ(own.font().pixelSize(), 11);
    EXPECT_EQ(sys.font().pixelSize(), 33);
    BxOpt small(plain_, "o", nullptr);
    BxOpt large(system, "o", nullptr);
    EXPECT_EQ(small.MarkSize(), 13);
    EXPECT_EQ(large.MarkSize(), 39);
}

}  // namespace
