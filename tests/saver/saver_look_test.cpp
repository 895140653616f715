#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/options_format.h"
#include "platform/message.h"
#include "platform/registry.h"
#include "saver/quo_scr.h"
#include "test_support.h"
#include "widgets/ui_scale.h"

namespace {

void StoreLook(char style, char size, uint8_t dark)
{
    TQuoOptsRec opts = kDefaultQuoOpts;
    opts.version = 31;
    opts.uiStyle = style;
    opts.uiSize = size;
    opts.darkFlag = dark;
    RegKey key(RegScope::User, kRegKeyPath);
    key.SetBinary("QuoOpts", &opts, int(sizeof opts));
    ASSERT_TRUE(key.Sync());
}

// Each saver window keeps the look its own options named; making one leaves the application's
// font and palette alone (main applies them).
TEST(SaverLook, EachWindowKeepsTheLookOfItsOptions)
{
    const QFont appFont = QApplication::font();
    const QPalette appPalette = QApplication::palette();
    const struct {
        char style, size;
        uint8_t dark;
        int32_t fontHeight;
    } cases[] = {{'S', 'g', 1, 26}, {'W', 'n', 0, 11}};
    std::vector<std::unique_ptr<TQuoScr>> windows;
    std::vector<std::vector<char>> told(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        quoril_test::ScopedSettings settings;
        StoreLook(cases[i].style, cases[i].size, cases[i].dark);
        // The caller learns the look once, while the options are read.
        windows.push_back(std::make_unique<TQuoScr>('S', 0, 0, platform::TMessageMode::Record, [&told, i](const TUiLook& look) {
            told[i].push_back(look.size);
        }));
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(std::string(1, cases[i].size));
        EXPECT_EQ(told[i], std::vector<char>{cases[i].size});
        const TUiLook& look = windows[i]->UiLook();
        EXPECT_EQ(look.runMode, cases[i].style);
        EXPECT_EQ(look.size, cases[i].size);
        EXPECT_EQ(look.dark, cases[i].dark != 0);
        EXPECT_EQ(look.fontHeight, cases[i].fontHeight);
        EXPECT_EQ(look.font.pixelSize(), cases[i].fontHeight);
    }
    EXPECT_EQ(QApplication::font(), appFont);
    EXPECT_EQ(QApplication::palette(), appPalette);
}

}  // namespace
