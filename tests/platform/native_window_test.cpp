#include "platform/native_window.h"

#include <gtest/gtest.h>

namespace {

// Without an X server (the tests run offscreen) nothing can be asked, and no window is reported
// as existing: the preview then keeps to what Qt itself knows.
TEST(NativeWindow, NoWindowSystemAnswersNothing)
{
    EXPECT_FALSE(platform::CanQueryNativeWindows());
    EXPECT_FALSE(platform::QueryNativeWindow(0x1200007).has_value());
    EXPECT_FALSE(platform::QueryNativeWindow(0).has_value());
}

}  // namespace
