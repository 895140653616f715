// The spectrum table: its entries by wavelength band, and no table where none can be had.
#include "engine/spectrum.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/engine.h"
#include "engine_parts_fake.h"
#include "test_support.h"

namespace {

TEST(Spectrum, EntriesFollowTheWavelengthBands)
{
    quoril_test::ScopedSettings settings;
    engine_test::FakeParts parts;
    TQuoEngine engine(nullptr, 1, &parts);
    BuildSpectrum(engine);
    ASSERT_EQ(engine.spectrum.size(), 360u * 3);
    auto entry = [&](int nm) {
        const uint8_t* e = engine.spectrum.data() + 3 * (nm - 380);
        return std::array<int, 3>{e[0], e[1], e[2]};
    };
    EXPECT_EQ(entry(380), (std::array<int, 3>{97, 0, 97}));
    EXPECT_EQ(entry(600), (std::array<int, 3>{255, 155, 0}));
    EXPECT_EQ(entry(500), (std::array<int, 3>{0, 255, 146}));
    EXPECT_EQ(entry(635), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(entry(739)[1], 0);

    engine.spectrumCount = 0;  // no table to build: it stays empty
    BuildSpectrum(engine);
    EXPECT_TRUE(engine.spectrum.empty());
}

}  // namespace
