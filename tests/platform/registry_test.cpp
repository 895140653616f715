/*
 * Checks that RegKey keeps a value's type and bytes, reports a mismatch as absent, and keeps user
 * and system scopes apart. Each test constructs a ScopedSettings before it touches a key, and
 * reads that must prove storage go through a newly made RegKey.
 */
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

constexpr const char* kKey = "software\\Brindlex\\Quoril";

TEST(Registry, UserScopeRoundTripsEachType)
{
    quoril_test::ScopedSettings settings;
    {
        RegKey user(RegScope::User, kKey);
        EXPECT_FALSE(user.Opens());
        // The explicit length keeps the embedded zero byte; without it the array would end after
        // \x01.
        user.SetBinary("QuoOpts", QByteArray("\x01\x00\x02", 3));
        user.SetString("QuoFile", "/home/u/Quoril.quo");
        user.SetDword("Count", -7);
        EXPECT_TRUE(user.Sync());
    }
    RegKey user(RegScope::User, kKey);
    EXPECT_TRUE(user.Opens());
    EXPECT_EQ(*user.Binary("QuoOpts"), QByteArray("\x01\x00\x02", 3));
    EXPECT_EQ(*user.String("QuoFile"), "/home/u/Quoril.quo");
    EXPECT_EQ(*user.Dword("Count"), -7);
}

TEST(Registry, WrongTypeOrSizeCountsAsAbsent)
{
    quoril_test::ScopedSettings settings;
    RegKey user(RegScope::User, kKey);
    user.SetString("QuoOpts", "text");
    user.SetBinary("Block", QByteArray(47, '\0'));
    EXPECT_FALSE(user.Binary("QuoOpts"));
    EXPECT_FALSE(user.String("Block"));
    // The block holds 47 bytes, so asking for 48 fails while asking for 47 succeeds.
    EXPECT_FALSE(user.BinaryOfSize("Block", 48));
    EXPECT_TRUE(user.BinaryOfSize("Block", 47));
    EXPECT_FALSE(user.Binary("Missing"));
}

TEST(Registry, SystemScopeIsReadOnlyAndNeverAFallback)
{
    quoril_test::ScopedSettings settings;
    {
        // Seeded through QSettings directly, because writes through a system-scope RegKey do not
        // stick.
        QSettings system(QSettings::NativeFormat, QSettings::SystemScope, "Brindlex", "Quoril");
        system.setValue("QuoOpts", QByteArray(48, '\x05'));
        system.sync();
    }
    RegKey system(RegScope::System, kKey);
    EXPECT_TRUE(system.Opens());
    EXPECT_EQ(system.Binary("QuoOpts")->size(), 48);
    system.SetString("Written", "no");
    system.Sync();
    EXPECT_FALSE(RegKey(RegScope::System, kKey).Has("Written"));

    // QuoOpts now exists in system scope, so a fallback would show up here.
    RegKey user(RegScope::User, kKey);
    EXPECT_FALSE(user.Opens());
    EXPECT_FALSE(user.Binary("QuoOpts"));
}

}  // namespace
