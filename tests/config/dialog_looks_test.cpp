// The dialogs in each of their looks: what the user must be able to read, where the dialogs
// open, and the frames that show the selected tab.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "config/about_quo.h"
#include "config/add_from_dir.h"
#include "config/auto_cfg.h"
#include "config_fixture.h"
#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_panel.h"
#include "widgets/bx_text.h"
#include "widgets/sel_dir_dlg.h"

namespace {

using config_test::ConfigFixture;

// Text reads on a paper when their brightness differs at least this much (0 to 255).
constexpr int kReadable = 72;

int Brightness(QColor c) { return (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000; }
bool Reads(QColor text, QColor paper) { return std::abs(Brightness(text) - Brightness(paper)) >= kReadable; }

class DialogLooksTest : public ConfigFixture {
protected:
    std::unique_ptr<TAutoCfg> MakeDialog(const TUiLook& look, QWidget* parent = nullptr)
    {
        auto dialog = std::make_unique<TAutoCfg>(engine.get(), config.get(), parent, look);
        dialog->SetFileDialogs(&dialogs);
        return dialog;
    }
};

// The tool, effect and map rows are painted on the cells' paper: in every look that paper lets
// the row's name and weight be read.
TEST_F(DialogLooksTest, WeightListCellsReadInEveryLook)
{
    for (char mode : {'W', 'S', 'C'}) {
        SCOPED_TRACE(std::string(1, mode));
        const auto dialog = MakeDialog(MakeUiLook(mode, 'n', false));
        const struct {
            BxArray* list;
            const std::vector<TWeightRow>* rows;
        } lists[] = {{dialog->toolList, &dialog->toolRows},
                     {dialog->effectList, &dialog->effectRows},
                     {dialog->mapList, &dialog->mapRows}};
        for (const auto& l : lists) {
            ASSERT_FALSE(l.rows->empty());
            // A cell as the list paints it, with the colours the list proposes.
            QImage cell(24, 12, QImage::Format_RGB32);
            QPainter painter(&cell);
            const QPalette& pal = l.list->palette();
            l.list->cellDisplay.PaintCell(painter, cell.rect(), QString(), pal.color(QPalette::Text),
                                          pal.color(QPalette::Base), false);
            painter.end();
            const QColor paper = cell.pixelColor(12, 6);
            const TWeightRow& row = l.rows->front();
            EXPECT_TRUE(Reads(ToQColor(row.opt->ink), paper)) << paper.name().toStdString();
            EXPECT_TRUE(Reads(ToQColor(row.value->Ink()), paper)) << paper.name().toStdString();
        }
    }
}

// Counts the pixels of `rect` in `shot` that stand out from `paper` enough to be read.
int ReadablePixels(const QImage& shot, const QRect& rect, QColor paper)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (Reads(shot.pixelColor(x, y), paper))
                ++count;
    return count;
}

// Every labelled button shows its label at rest in the colour-scheme look: over the dialogs'
// dark panels its text must not be the scheme's black.
TEST_F(DialogLooksTest, LabelledButtonsCanBeReadInTheSchemeLook)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const TUiLook look = MakeUiLook('C', 'n', dark);
        std::vector<std::string> gallery;
        const auto configDialog = MakeDialog(look);
        TAddFromDir fromDir(engine.get(), &gallery, &dialogs, look);
        TAboutQuo about(engine.get(), look);
        Messages();
        int checked = 0;
        for (QWidget* dialog : std::initializer_list<QWidget*>{configDialog.get(), &fromDir, &about}) {
            for (BxButton* button : dialog->findChildren<BxButton*>()) {
                if (button->text().isEmpty())
                    continue;
                const auto* panel = qobject_cast<BxPanel*>(button->parentWidget());
                ASSERT_NE(panel, nullptr) << button->text().toStdString();
                const QImage shot = button->parentWidget()->grab().toImage();
                EXPECT_GT(ReadablePixels(shot, button->geometry(), ToQColor(panel->paper)), 0)
                    << button->text().toStdString();
                ++checked;
            }
        }
        // The dialog's fifteen and its seven tabs, Add Images From Directory's eight, About's Done
        // (its link shows a label only when the build names a web site).
        EXPECT_GE(checked, 15 + 7 + 8 + 1);
    }
}

// In the system look the framework paints a drop list's value in the widget's font: the widest
// entry fits the box at the normal size.
TEST_F(DialogLooksTest, DropListTextFitsItsBoxInTheSystemLook)
{
    const auto dialog = MakeDialog(MakeUiLook('S', 'n', false));
    const QList<BxDrop*> drops = dialog->findChildren<BxDrop*>();
    ASSERT_EQ(drops.size(), 10);
    for (BxDrop* drop : drops) {
        QStyleOptionComboBox option;
        option.initFrom(drop);
        option.frame = drop->hasFrame();
        const QRect field = drop->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, drop);
        const QFontMetrics metrics(drop->font());
        for (int i = 0; i < drop->count(); ++i)
            EXPECT_LE(metrics.horizontalAdvance(drop->itemText(i)), field.width() - 2)
                << drop->itemText(i).toStdString();
    }
}

// `inner` lies on the screen and, as far as the screen lets it, is centred over `owner`.
void ExpectCentredOnScreen(const QRect& inner, const QRect& owner, const QRect& screen)
{
    EXPECT_TRUE(screen.contains(inner)) << inner.x() << "," << inner.y() << " " << inner.width() << "x"
                                        << inner.height();
    QRect centred(QPoint(), inner.size());
    centred.moveCenter(owner.center());
    const int x = std::clamp(centred.x(), screen.left(), screen.right() + 1 - inner.width());
    const int y = std::clamp(centred.y(), screen.top(), screen.bottom() + 1 - inner.height());
    EXPECT_EQ(inner.topLeft(), QPoint(x, y));
}

// About, Add Images From Directory and the folder chooser open over the dialog that opened them,
// never at the screen's corner and never partly off the screen.
TEST_F(DialogLooksTest, SubDialogsAreCentredOverTheirOwnerAndOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto dialog = MakeDialog(TUiLook());
    dialog->move(screen.left() + 10, screen.top() + 60);
    std::vector<QRect> opened;
    dialog->runModal = [&](QDialog& d) {
        opened.push_back(d.frameGeometry());
        return 0;
    };
    dialog->ShowAbout();
    dialog->AddGalleryDir();
    ASSERT_EQ(opened.size(), 2u);
    for (const QRect& rect : opened)
        ExpectCentredOnScreen(rect, dialog->frameGeometry(), screen);

    // The chooser is taller than Add Images From Directory: centred over it at the screen's top,
    // it would lose its header above the screen.
    std::vector<std::string> gallery;
    TAddFromDir fromDir(engine.get(), &gallery, &dialogs, TUiLook());
    fromDir.move(screen.topLeft());
    QRect chooser;
    BrxImgUt::TSelDirDlg select(&fromDir, nullptr, [&](QDialog& d) {
        chooser = d.frameGeometry();
        return int(QDialog::Rejected);
    });
    std::string folder = this->folder.path().toStdString();
    EXPECT_FALSE(select.Run(folder, "Image Directory", false, nullptr));
    ASSERT_FALSE(chooser.isEmpty());
    ExpectCentredOnScreen(chooser, fromDir.frameGeometry(), screen);
}

// The shown page's tab button stands out with an outset frame, the others lie flat in a thin
// inset one; selecting a tab swaps them. About's picture panel carries its double frame.
TEST_F(DialogLooksTest, TabFramesFollowTheShownPage)
{
    const auto dialog = MakeDialog(TUiLook());
    auto expectFrames = [&](int shown) {
        for (int i = 0; i < TAutoCfg::kTabCount; ++i)
            EXPECT_EQ(dialog->tabButtons[size_t(i)]->Frame(), i == shown ? TBxFrame::Outset : TBxFrame::ThinInset)
                << i;
    };
    expectFrames(0);
    dialog->tabButtons[4]->click();
    expectFrames(4);
    dialog->SelectTab(9);
    expectFrames(4);
    dialog->SelectTab(0);
    expectFrames(0);

    TAboutQuo about(engine.get(), TUiLook());
    EXPECT_EQ(about.mainPanel->Frame(), TBxFrame::OutsetAroundInset);
    EXPECT_EQ(about.mainPanel->FrameMargins(), QMargins(4, 4, 4, 4));
}

}  // namespace
