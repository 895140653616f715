#include "widgets/condense_fit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

#include "widgets/bx_array.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_text.h"
#include "widgets/ui_scale.h"

namespace {

const TUiLook kPlain;  // the normal own look
constexpr int kNarrowest = 50;
constexpr int kLabelGap = 4;  // between a check box's mark and its text

int TextWidth(const QWidget& widget, const QString& text)
{
    return QFontMetrics(widget.font()).horizontalAdvance(text);
}

// A label keeps its full font where its text fits, and is narrowed until it fits otherwise,
// never below half width.
TEST(CondenseToFit, NarrowsALabelOnlyAsFarAsItsTextNeeds)
{
    const QString text = QStringLiteral("Tools/Effects before New Image is Loaded");
    QWidget probe;
    probe.setFont(kPlain.font);
    const int natural = TextWidth(probe, text);
    const struct {
        const char* name;
        int width;
        bool condensed;
    } cases[] = {
        {"room to spare", natural + 40, false},
        {"a little short", natural * 9 / 10, true},
        {"far too short", natural / 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget root;
        auto* label = new BxText(kPlain, &root);
        label->setFont(kPlain.font);
        label->setText(text);
        label->setGeometry(0, 0, c.width, 20);
        CondenseToFit(&root);
        const int stretch = label->font().stretch();
        if (!c.condensed) {
            EXPECT_EQ(stretch, int(QFont::AnyStretch));
            continue;
        }
        ASSERT_GE(stretch, kNarrowest);
        EXPECT_LT(stretch, 100);
        if (stretch > kNarrowest) {
            EXPECT_LE(TextWidth(*label, text), label->contentsRect().width());
        }
    }
}

// The check boxes in a list's cells get their width from the list when it lays them out, which
// a list on a page not shown yet does only once the page shows: they are fitted to their cells
// then, not to the size they had before the list placed them. At the larger sizes a check box's
// own mark is wider than the one its size was first worked out for.
TEST(CondenseToFit, FitsTheWidgetsInAListsCellsToTheCellsWhenTheListShows)
{
    const TUiLook large = MakeUiLook('W', 'g', false);  // as on a 4K screen
    const QStringList names = {QStringLiteral("z"), QStringLiteral("Horizontal Sine Wave")};
    for (const int column : {900, 150}) {
        SCOPED_TRACE(column);
        QWidget root;
        root.resize(column + 40, 200);
        auto* page = new QWidget(&root);
        page->setGeometry(root.rect());
        page->hide();
        auto* list = new BxArray(large, page);
        list->setGeometry(0, 0, column + 20, 150);
        list->setColumnCount(1);
        list->horizontalHeader()->setStretchLastSection(false);
        list->setColumnWidth(0, column);
        std::vector<BxOpt*> opts;
        for (const QString& name : names) {
            auto* opt = new BxOpt(large, name, nullptr);
            opt->setFont(large.font);
            list->insertRow(list->rowCount());
            list->setCellWidget(list->rowCount() - 1, 0, opt);
            opts.push_back(opt);
        }
        CondenseToFit(&root);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        page->show();
        QCoreApplication::processEvents();
        for (const BxOpt* opt : opts) {
            SCOPED_TRACE(opt->text().toStdString());
            ASSERT_GT(opt->width(), column / 2);
            EXPECT_LE(opt->width(), column);
            const int room = opt->width() - opt->MarkSize() - kLabelGap;
            QFont full = opt->font();
            full.setStretch(QFont::AnyStretch);
            const int stretch = opt->font().stretch();
            if (QFontMetrics(full).horizontalAdvance(opt->text()) <= room) {
                EXPECT_EQ(stretch, int(QFont::AnyStretch));
                continue;
            }
            ASSERT_GE(stretch, kNarrowest);
            EXPECT_LT(stretch, 100);
            if (stretch > kNarrowest) {
                EXPECT_LE(TextWidth(*opt, opt->text()), room);
            }
        }
    }
}

}  // namespace
