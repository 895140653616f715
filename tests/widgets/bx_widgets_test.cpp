/*
 * Checks the project's own widgets by sending them synthetic key, mouse and wheel events, or by
 * grabbing them as images, and comparing the state, geometry or pixels that result. Events a
 * widget declines, or passes to its owner, end in a Recorder, whose counters show who got them.
 * Expected sizes come from the font in use or from fixed design coordinates, and expected colours
 * from integers with red in the lowest byte. Several tests are one running sequence, where a later
 * check depends on the value, cursor or counter left by the steps before it.
 */
#include "widgets/bx_array.h"
#include "widgets/bx_display.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_edit_no.h"
#include "widgets/bx_panel.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/img_box.h"
#include "widgets/ui_scale.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"

namespace {

// A parent that records the keys and wheel turns its children leave to it.
class Recorder : public QWidget {
public:
    std::vector<int> keys;
    int wheels = 0;
    int moves = 0;

protected:
    // Qt offers a key or wheel event to the parent when the child ignores it. Not calling the base
    // class leaves the event accepted, so it stops here and is counted once.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
    void wheelEvent(QWheelEvent*) override { ++wheels; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

const TUiLook kPlain;  // the normal own look

TEST(BxEditNo, TakesDigitsMinusAndEditingKeysOnly)
{
    Recorder parent;
    // The child belongs to the parent on the stack, which deletes it when the test ends.
    auto* edit = new BxEditNo(kPlain, &parent);
    QTest::keyClicks(edit, "12");
    QTest::keyClick(edit, Qt::Key_Minus, Qt::NoModifier);
    QTest::keyClick(edit, Qt::Key_Space);
    QTest::keyClicks(edit, "3");
    EXPECT_EQ(edit->text(), "12- 3");
    EXPECT_TRUE(parent.keys.empty());

    // Left puts the cursor between the space and the 3, so Backspace takes out the space and
    // leaves the cursor at 3. Delete then removes the digit 3 after it.
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "12-3");
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "12-");
    // The cursor is already at the end, so Right changes nothing, yet the edit still uses up the
    // key, as the count of the parent's keys below confirms.
    QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_EQ(edit->cursorPosition(), 3);

    // Letters, '+', '.', Home, End, Up and Down do nothing and go on to the dialog, as do
    // Enter and Escape.
    const int refused[] = {Qt::Key_A, Qt::Key_Plus, Qt::Key_Period, Qt::Key_Home, Qt::Key_End,
                           Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape};
    for (int key : refused) {
        const QString before = edit->text();
        // The cursor is compared as well as the text, because Home would leave the text alone but
        // move the cursor away from 3.
        const int cursor = edit->cursorPosition();
        QTest::keyClick(edit, Qt::Key(key));
        EXPECT_EQ(edit->text(), before) << key;
        EXPECT_EQ(edit->cursorPosition(), cursor) << key;
    }
    QTest::keyClicks(edit, "x+.");
    EXPECT_EQ(edit->text(), "12-");
    // Nine refused keys and the three characters x, + and . make 12. Any editing key that leaked
    // through to the parent would make the count larger.
    EXPECT_EQ(parent.keys.size(), std::size(refused) + 3);
    EXPECT_EQ(parent.keys.back(), Qt::Key_Period);
    // Pasting would get past the key filter.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "12-");
}

TEST(BxEditNo, ValueIsEmptyForNoNumberOrOutOfRange)
{
    BxEditNo edit(kPlain);
    EXPECT_FALSE(edit.Value().has_value());
    // setText does not pass through the key filter, so Value has to judge the text by itself.
    edit.setText("-2147483647");
    EXPECT_EQ(edit.Value(), -2147483647);
    // This number still fits a 32-bit int, but the accepted range is symmetric and ends at
    // -2147483647.
    edit.setText("-2147483648");
    EXPECT_FALSE(edit.Value().has_value());
    // The key filter lets a minus be typed at any place, so text like this can be entered and must
    // give no value.
    edit.setText("1-2");
    EXPECT_FALSE(edit.Value().has_value());
    edit.SetValue(42);
    EXPECT_EQ(edit.text(), "42");
    edit.SetValue(std::nullopt);
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(BxSlider, UpAndLeftLowerDownAndRightRaise)
{
    Recorder parent;
    auto* slider = new BxSlider(&parent);
    slider->setRange(0, 10);
    slider->setSingleStep(2);
    slider->setValue(5);
    int changes = 0;
    QObject::connect(slider, &QSlider::valueChanged, [&](int) { ++changes; });

    // A plain QSlider raises its value on Up; this one lowers it, as in a list where up means
    // towards the start. From 5 with step 2 the values run 3, 1, then 0 instead of -1.
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_EQ(slider->value(), 3);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 1);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 0);  // clamped
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(changes, 3);           // no change, no event
    QTest::keyClick(slider, Qt::Key_Down);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 4);
    // Left at the lower end changed nothing but was still consumed, so it does not reach the
    // parent either.
    EXPECT_TRUE(parent.keys.empty());
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(parent.keys, std::vector<int>{Qt::Key_PageUp});

    slider->keysOff = true;
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
        QTest::keyClick(slider, key);
    // With keysOff the four arrows are left to the parent: with the earlier PageUp that makes five
    // keys, and the value stays at 4.
    EXPECT_EQ(slider->value(), 4);
    EXPECT_EQ(parent.keys.size(), 5u);
}

QWheelEvent WheelAt(const QPoint& point)
{
    // An angle delta of 120 is one notch of an ordinary mouse wheel. The same point serves as
    // local and global position.
    return QWheelEvent(point, point, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

TEST(BxSlider, WheelGoesToTheOwner)
{
    Recorder list;
    BxSlider slider;
    slider.setRange(0, 100);
    slider.setValue(50);
    // The slider has no parent here, so the wheel turn can reach the list only through the owner
    // pointer.
    slider.owner = &list;
    QWheelEvent wheel = WheelAt(QPoint(3, 3));
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_EQ(list.wheels, 1);
    EXPECT_EQ(slider.value(), 50);
}

TEST(BxPanel, OwnerGetsMovesAndWheelsWithoutAPointerChange)
{
    Recorder owner;
    // Qt delivers a move with no button pressed only to widgets that track the mouse, and the move
    // below has none pressed.
    owner.setMouseTracking(true);  // as the saver window has it
    Recorder parent;
    auto* panel = new BxPanel(kPlain, &parent);
    panel->owner = &owner;
    QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), QPointF(4, 4), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QWheelEvent wheel = WheelAt(QPoint(4, 4));
    QApplication::sendEvent(panel, &wheel);
    EXPECT_EQ(owner.moves, 1);
    EXPECT_EQ(owner.wheels, 1);
    // Qt sets this attribute when a widget gets a cursor of its own. While it is off, the pointer
    // of the surrounding window shows through.
    EXPECT_FALSE(panel->testAttribute(Qt::WA_SetCursor));

    // Without an owner the arrow shows over the panel, and a wheel turn goes nowhere.
    panel->owner = nullptr;
    QApplication::sendEvent(panel, &move);
    QApplication::sendEvent(panel, &wheel);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(panel->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(parent.wheels, 0);
    EXPECT_EQ(owner.wheels, 1);
}

TEST(BxPanel, ChildrenSitInsideTheFrame)
{
    BxPanel panel(kPlain);
    panel.SetFrame(TBxFrame::Inset);
    auto* text = new BxText(kPlain, &panel);
    text->SetDesignRect(10, 20, 50, 12);
    // The inset frame takes 2 pixels on each side, so design position 10, 20 becomes 12, 22.
    // DesignRect still gives back the position without the frame.
    EXPECT_EQ(text->geometry(), QRect(12, 22, 50, 12));
    EXPECT_EQ(text->DesignRect(), QRect(10, 20, 50, 12));
}

TEST(BxText, ShowsOutsideTextAsPlainText)
{
    // With Qt's automatic text format the tags in such a file name would be taken as markup and
    // disappear from view.
    BxText text(kPlain, "<b>photo</b>.jpg", nullptr);
    EXPECT_EQ(text.textFormat(), Qt::PlainText);
    EXPECT_TRUE(text.IsTransparent());
    text.SetPaper(0x102030, false);
    EXPECT_FALSE(text.IsTransparent());
    EXPECT_TRUE(text.paperOn);
    EXPECT_EQ(text.paper, 0x102030u);
    // With false as the second argument only the paper shown changes; the design paper keeps its
    // 0.
    EXPECT_EQ(text.designPaper, 0u);
}

TEST(BxTitleBox, FrameAndFontCodes)
{
    // Titles are set at the base height whatever the look; rescaling brings the look's.
    BxTitleBox box(MakeUiLook('W', 'h', false));
    box.SetDesignRect(0, 0, 200, 80, true);
    box.SetTitle("Right", 0x112233, 0x445566, 205, 101);
    BxText& title = box.Title();
    // Qt stacks children in list order, so being first puts the title beneath the box's other
    // children.
    EXPECT_EQ(box.children().first(), &title);
    EXPECT_EQ(box.titleStyle, 1);
    EXPECT_EQ(title.fontStep, 1);
    EXPECT_TRUE(title.font().bold());
    EXPECT_FALSE(title.font().underline());
    // The base height of 11 plus the step of 1 gives 12, although the box was made with a larger
    // look.
    EXPECT_EQ(title.font().pixelSize(), 12);
    const QFontMetrics metrics(title.font());
    const int width = metrics.horizontalAdvance("Right") + 6;
    // Right-aligned in a box 200 wide: a title 40 wide would start at 160. The last 2 pixels of
    // the height are for the inset frame; the thin frames below add none.
    EXPECT_EQ(title.DesignRect(), QRect(200 - width, 0, width, metrics.height() + 1 + 2));
    EXPECT_EQ(title.Frame(), TBxFrame::Inset);
    EXPECT_EQ(title.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(title.paper, 0x112233u);
    EXPECT_EQ(title.designPaper, 0x112233u);
    EXPECT_EQ(title.Ink(), 0x445566u);
    EXPECT_EQ(title.text(), "Right");

    // The UI size makes the title the UI base height plus the step.
    box.Rescale(true);
    EXPECT_EQ(title.font().pixelSize(), 18 + 1);
    EXPECT_TRUE(title.font().bold());

    box.SetTitle("Under", 0, 0xFFFFFF, 2, 2);
    EXPECT_EQ(box.titleStyle, 2);
    EXPECT_TRUE(box.Title().font().underline());
    EXPECT_FALSE(box.Title().font().bold());
    // A new title starts again from the base height, dropping the rescaled 19 as well as the
    // earlier bold.
    EXPECT_EQ(box.Title().font().pixelSize(), 11);
    EXPECT_EQ(box.Title().Frame(), TBxFrame::ThinOutset);
    const QFontMetrics under(box.Title().font());
    const int w = under.horizontalAdvance("Under") + 6;
    EXPECT_EQ(box.Title().DesignRect(), QRect((200 - w) / 2, 0, w, under.height() + 1));

    box.SetTitle("Left", 0, 0, 101, 0);
    EXPECT_EQ(box.Title().DesignRect().x(), 0);
    EXPECT_EQ(box.Title().Frame(), TBxFrame::ThinInset);
    box.SetTitle("Keep", 0, 0, 9, 0);
    // Style 9 brings no frame of its own here, so the one from the title before it stays.
    EXPECT_EQ(box.Title().Frame(), TBxFrame::ThinInset);
}

TEST(BxDisplay, ColoursByFlags)
{
    const QColor listInk(1, 2, 3), listPaper(4, 5, 6);
    BxDisplay display(kPlain.font);
    // The low byte is red, so this is QColor(255, 0, 0).
    display.ink = 0x0000FF;
    display.paper = 0x00FF00;
    struct Case {
        bool own, keep, highlighted, usesOwn;
    };
    // Own colours apply when ownColours is set, except on a highlighted row with keepHighlight.
    // Without ownColours the list's colours pass through unchanged.
    const Case cases[] = {
        {false, false, false, false}, {false, true, true, false},
        {true, false, false, true},   {true, false, true, true},
        {true, true, false, true},    {true, true, true, false},
    };
    for (const Case& c : cases) {
        display.ownColours = c.own;
        display.keepHighlight = c.keep;
        const auto [ink, paper] = display.ChooseColours(listInk, listPaper, c.highlighted);
        EXPECT_EQ(ink, c.usesOwn ? QColor(255, 0, 0) : listInk) << c.own << c.keep << c.highlighted;
        EXPECT_EQ(paper, c.usesOwn ? QColor(0, 255, 0) : listPaper);
    }
}

TEST(BxDisplay, SelectedRowKeepsTheListHighlight)
{
    BxArray array(kPlain);
    array.SetColours(0x000000, 0x00FFFF, kPlain.font, false);
    array.setColumnCount(1);
    array.setRowCount(3);
    for (int row = 0; row < 3; ++row)
        array.setItem(row, 0, new QTableWidgetItem(QString("row %1").arg(row)));
    array.resize(120, 90);
    QPalette pal = array.palette();
    pal.setColor(QPalette::Highlight, QColor(200, 0, 0));
    pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 0, 0));
    array.setPalette(pal);
    array.selectRow(1);
    const QImage shot = array.grab().toImage();
    const int rowHeight = array.rowHeight(0);
    // At x = 110 the sample lies beyond the short row texts, so it hits paper and not a letter.
    // The y values are row centres counted from the top of the image: with rows 20 high they would
    // be 10, 30 and 50.
    EXPECT_EQ(QColor(shot.pixel(110, rowHeight / 2)), QColor(255, 255, 0));       // own paper
    EXPECT_EQ(QColor(shot.pixel(110, rowHeight + rowHeight / 2)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(110, 2 * rowHeight + rowHeight / 2)), QColor(255, 255, 0));
}

// AddItem uses the key as the row number for the display, whatever row the item lands in. Key 5
// lands in row 2, which stays without it until key 2 is added, and that item's own row 3 is then
// left out.
TEST(BxDrop, AddItemGivesTheDisplayToTheRowOfTheKey)
{
    BxDrop drop(kPlain);
    drop.AddItem(0, "zero");
    drop.AddItem(1, "one");
    EXPECT_EQ(drop.view()->itemDelegateForRow(0), &drop.listDisplay);
    EXPECT_EQ(drop.view()->itemDelegateForRow(1), &drop.listDisplay);
    drop.AddItem(5, "five");  // no row 5 yet
    EXPECT_NE(drop.view()->itemDelegateForRow(2), &drop.listDisplay);
    drop.AddItem(2, "two");   // row 3 is added, row 2 gets the display
    EXPECT_EQ(drop.view()->itemDelegateForRow(2), &drop.listDisplay);
    EXPECT_NE(drop.view()->itemDelegateForRow(3), &drop.listDisplay);

    drop.setCurrentIndex(2);
    // The third item added has index 2 but key 5, and Key gives the key.
    EXPECT_EQ(drop.Key(), 5);
    drop.SetColours(0xFFFFFF, 0x202020, kPlain.font);
    EXPECT_TRUE(drop.valueDisplay.ownColours);
    EXPECT_FALSE(drop.valueDisplay.keepHighlight);
    EXPECT_TRUE(drop.listDisplay.keepHighlight);
    EXPECT_EQ(drop.listDisplay.designPaper, 0x202020u);
    // SetColours also reaches row 3, which AddItem had passed over.
    EXPECT_EQ(drop.view()->itemDelegateForRow(3), &drop.listDisplay);
}

TEST(BxArray, RightClickCallsTheEvent)
{
    BxArray array(kPlain);
    array.resize(100, 60);
    int clicks = 0;
    // No handler is set for this first click, so it must pass quietly; only the second one is
    // counted.
    QTest::mouseClick(array.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    array.whenRightClick = [&] { ++clicks; };
    QTest::mouseClick(array.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(array.RowPaper(), 0xABABABu);
    EXPECT_EQ(array.RowInk(), 0u);
}

// A picture of one colour, wider than high.
std::unique_ptr<TDib> WidePicture(uint32_t colour)
{
    auto picture = std::make_unique<TDib>();
    // An ASSERT cannot be used here, since it returns without a value and this function returns
    // one.
    EXPECT_TRUE(picture->Create(80, 20, 0, 0));
    picture->SetBrush(colour);
    picture->Fill();
    return picture;
}

TEST(ImgBox, PaintsThePictureWithBlackBandsOrTheCount)
{
    TEngineWithParts engine(nullptr, 1);
    ImgBox box(kPlain);
    box.resize(80, 60);
    box.designPaper = 0x1C0000;
    box.imageCount = 7;
    const auto picture = WidePicture(0x0000FF);  // red

    // Without a picture to show: the count on the design paper.
    box.showPicture = true;
    QImage shot = box.grab().toImage();
    EXPECT_EQ(box.CountText(), "7 Images");
    EXPECT_EQ(QColor(shot.pixel(1, 1)), QColor(0, 0, 0x1C));
    // The place of the letters depends on the font, so the whole image is searched. The paper has
    // red 0 and blue 28 and cannot match by itself.
    bool countInk = false;
    for (int y = 0; y < shot.height() && !countInk; ++y)
        for (int x = 0; x < shot.width() && !countInk; ++x)
            countInk = qRed(shot.pixel(x, y)) > qBlue(shot.pixel(x, y)) + 40;  // warm text on blue
    EXPECT_TRUE(countInk);

    box.picture = picture.get();
    EXPECT_FALSE(box.ShowsPicture());  // no engine yet
    // The picture shows only once showPicture, the picture and the engine are all set. The box is
    // given plain pointers, so the test keeps both objects alive while it paints.
    box.engine = &engine;
    ASSERT_TRUE(box.ShowsPicture());
    shot = box.grab().toImage();
    // The 80 by 20 picture fills the width of the 80 by 60 box, leaving bands of 20 above and
    // below. Row 30 is inside the picture, rows 2 and 57 are in the bands.
    EXPECT_EQ(QColor(shot.pixel(40, 30)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(40, 2)), QColor(0, 0, 0));   // band above
    EXPECT_EQ(QColor(shot.pixel(40, 57)), QColor(0, 0, 0));  // band below

    // A click goes back to the count.
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.showPicture);
    shot = box.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(40, 2)), QColor(0, 0, 0x1C));
}

}  // namespace
