/*
 * Checks that a saver window takes its look from the stored options. A helper writes an options
 * record to the user's registry key, and a TQuoScr made afterwards reads it while it is
 * constructed, so storing has to come first. One test compares the looks of two windows alive
 * together, the other sends key C and inspects the modal dialog from a timer. Scoped settings
 * surround each case.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QTimer>
#include <iterator>
#include <string>
#include <vector>

#include "config/auto_cfg.h"
#include "engine/engine.h"
#include "engine/options_format.h"
#include "platform/message.h"
#include "platform/registry.h"
#include "saver/quo_scr.h"
#include "test_support.h"
#include "widgets/ui_scale.h"

namespace {

// A failed ASSERT_TRUE in here leaves only this function; the calling test runs on and fails at
// its own comparisons.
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
    // Both windows live until the checks below, so a second window that changed the first one's
    // look would be noticed.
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
        // Comparing with a one-element vector also fails when the callback ran twice or not at
        // all.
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

// Key C opens the configuration dialog in the saver's own look: its size, fonts and colours
// are those the saver's options chose, whatever the look of a dialog made on its own.
TEST(SaverLook, KeyCOpensTheDialogInTheSaversLook)
{
    const struct {
        char style, size;
    } cases[] = {{'W', 'j'}, {'S', 'h'}, {'C', 'l'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.style) + c.size);
        quoril_test::ScopedSettings settings;
        StoreLook(c.style, c.size, 0);
        TQuoScr window('S', 0);
        // Empties the messages recorded while the window was made.
        window.Run().Engine().ctx->messages.Take();
        const TUiLook& look = window.UiLook();
        ASSERT_EQ(look.size, c.size);

        TAutoCfg* shown = nullptr;
        QSize shownSize;
        char shownMode = 0;
        int shownFont = 0;
        uint32_t shownBackground = 0;
        // Queued before the key is sent, because sendEvent returns only after the dialog closes;
        // the timer fires inside the dialog's own event loop. The values are copied out before
        // CloseCancel, and later only the pointer is tested. With no TAutoCfg active, shown stays
        // null and the assertion below fails.
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<TAutoCfg*>(QApplication::activeModalWidget());
            if (shown == nullptr)
                return;
            shownSize = shown->size();
            shownMode = shown->uiLook.runMode;
            shownFont = shown->uiLook.font.pixelSize();
            shownBackground = shown->bgColour;
            shown->CloseCancel();
        });
        QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier);
        QApplication::sendEvent(&window, &key);

        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shownSize, QSize(look.ScaleX(778), look.ScaleY(405)));
        EXPECT_EQ(shownMode, c.style);
        EXPECT_EQ(shownFont, look.fontHeight);
        // Only the 'S' case expects the look's paper colour; 'W' and 'C' expect the fixed
        // 0x242424.
        EXPECT_EQ(shownBackground, c.style == 'S' ? look.PaperColour() : 0x242424u);
    }
}

}  // namespace
