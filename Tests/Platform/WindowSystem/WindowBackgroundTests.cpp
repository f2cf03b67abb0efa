// The background pixel of a window is the colour as the window's visual packs it: each component scaled to
// its mask's bits, in their place, and the bits no colour mask covers (a 32-bit visual's alpha) opaque.
#include <gtest/gtest.h>

#include <QColor>
#include <cstdint>

#include "Platform/WindowSystem/WindowBackground.h"

namespace korvanite::platform {
namespace {

struct PixelCase {
  const char* name;
  QColor colour;
  PixelLayout layout;
  std::uint32_t pixel;
};

void PrintTo(const PixelCase& c, std::ostream* out) {
  *out << c.name;
}

class PixelValueTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelValueTest, PacksTheColourAsTheVisualDoes) {
  EXPECT_EQ(pixelValue(GetParam().colour, GetParam().layout), GetParam().pixel)
      << std::hex << pixelValue(GetParam().colour, GetParam().layout);
}

constexpr PixelLayout kRgb24{0xff0000, 0x00ff00, 0x0000ff, 24};
constexpr PixelLayout kArgb32{0xff0000, 0x00ff00, 0x0000ff, 32};
constexpr PixelLayout kBgr24{0x0000ff, 0x00ff00, 0xff0000, 24};
constexpr PixelLayout kRgb565{0xf800, 0x07e0, 0x001f, 16};
constexpr PixelLayout kRgb30{0x3ff00000, 0x000ffc00, 0x000003ff, 30};

INSTANTIATE_TEST_SUITE_P(
    Visuals, PixelValueTest,
    ::testing::Values(PixelCase{"Rgb24", QColor(0xf4, 0xf1, 0xeb), kRgb24, 0xf4f1eb},
                      PixelCase{"Rgb24IgnoresOpacity", QColor(0x12, 0x34, 0x56, 0x10), kRgb24, 0x123456},
                      PixelCase{"Argb32IsOpaque", QColor(0x1c, 0x1c, 0x1e), kArgb32, 0xff1c1c1e},
                      PixelCase{"Bgr24", QColor(0x12, 0x34, 0x56), kBgr24, 0x563412},
                      PixelCase{"Rgb565White", QColor(255, 255, 255), kRgb565, 0xffff},
                      PixelCase{"Rgb565RoundsEachComponent", QColor(0x80, 0x80, 0x80), kRgb565,
                                (16u << 11) | (32u << 5) | 16u},
                      PixelCase{"Rgb30WidensEachComponent", QColor(255, 0, 255), kRgb30, 0x3ff003ff}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvanite::platform
