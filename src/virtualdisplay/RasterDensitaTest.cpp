#include "virtualdisplay/RasterDensita.hpp"

#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace orvanto {
namespace {

using RasterDensita::Raster;

TEST(RasterDensita, FourDensitiesWithHiDPI) {
    struct Case {
        std::int64_t width, height;
        double densita;
        Raster attesa;
    };
    const Case cases[] = {
        {5120, 2880, 2.0, {5120, 2880}},
        {5120, 2880, 1.75, {5856, 3294}},
        {5120, 2880, 1.5, {6816, 3834}},
        {5120, 2880, 1.25, {8192, 4608}},
        {1920, 1080, 2.0, {1920, 1080}},
        {1920, 1080, 1.75, {2208, 1242}},
        {1920, 1080, 1.5, {2560, 1440}},
        {1920, 1080, 1.25, {3072, 1728}},
        // No width within 32 pixels keeps 3024:1964 exactly: both sides scaled, made even.
        {3024, 1964, 1.25, {4838, 3142}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.densita);
        VirtualDisplayConfig config =
            VirtualDisplayConfig::defaultConfig().conDimensioni(c.width, c.height, true);
        EXPECT_EQ(config.rasterPerDensita(c.densita), c.attesa);
        config.hiDPI = false;
        EXPECT_EQ(config.rasterPerDensita(c.densita), (Raster{c.width, c.height}))
            << "without HiDPI the factor is 1";
    }
}

TEST(RasterDensita, EdgeCases) {
    EXPECT_EQ(RasterDensita::raster(1920, 1080, 1.0), (Raster{1920, 1080}));
    EXPECT_EQ(RasterDensita::raster(0, 0, 1.6), (Raster{0, 0}));
    EXPECT_EQ(RasterDensita::raster(1921, 1081, 1.0), (Raster{1920, 1080}))
        << "odd sides fall back, made even";
    // A density of 0 stored by hand gives an infinite factor: no raster, no undefined arithmetic.
    EXPECT_EQ(RasterDensita::raster(1920, 1080, std::numeric_limits<double>::infinity()), (Raster{0, 0}));
    EXPECT_EQ(RasterDensita::raster(1920, 1080, std::numeric_limits<double>::quiet_NaN()), (Raster{0, 0}));
    const auto enorme = std::numeric_limits<std::int64_t>::max();
    const Raster grande = RasterDensita::raster(enorme, enorme - 1, 2.0);
    EXPECT_GT(grande.width, 0);
    EXPECT_EQ(grande.width % 2, 0);
}

} // namespace
} // namespace orvanto
