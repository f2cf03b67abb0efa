// The layout of an X server's pixels: which layouts the icon can be drawn in, and pixels written in each
// and read back, byte by byte as the server takes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/StatusTray/XPixelFormat.h"

namespace korvanite::platform {
namespace {

// Channel masks of 8 bits each with red on top; the 32-bit cases leave the top byte outside all
// three.
const XPixelFormat::Masks kRgb{0xff0000, 0xff00, 0xff};
// Five bits of red, six of green and five of blue in 16 bits.
const XPixelFormat::Masks kRgb565{0xf800, 0x7e0, 0x1f};

// Only 16 and 32 bits a pixel, a padding of 32, and three non-empty channels that are each one
// run, don't overlap and fit within the depth are taken here.
TEST(XPixelFormatTest, TakesLayoutsOfSixteenAndThirtyTwoBitsWithChannelsOfOneRunEach) {
  struct Case {
    const char* name;
    int depth;
    int bitsPerPixel;
    int pad;
    XPixelFormat::Masks masks;
    // Whether XPixelFormat::of returns a format at all.
    bool taken;
    // Among these cases, alpha is expected only for depth 32 with 24 masked bits, where the top
    // byte has no channel.
    bool alpha;
  };
  const Case cases[] = {
      {"24 in 32", 24, 32, 32, kRgb, true, false},
      {"32 with alpha", 32, 32, 32, kRgb, true, true},
      {"16", 16, 16, 32, kRgb565, true, false},
      {"30 in 32", 30, 32, 32, {0x3ff00000, 0xffc00, 0x3ff}, true, false},
      {"8 bits a pixel", 8, 8, 32, {0xe0, 0x1c, 0x3}, false, false},
      {"24 bits a pixel", 24, 24, 32, kRgb, false, false},
      {"a channel without bits", 24, 32, 32, {0xff0000, 0, 0xff}, false, false},
      {"a channel in two runs", 24, 32, 32, {0xff0000, 0xf00f, 0xf0}, false, false},
      {"overlapping channels", 24, 32, 32, {0xff0000, 0xff00, 0xffff}, false, false},
      {"channels beyond the depth", 16, 16, 32, {0xff0000, 0xff00, 0xff}, false, false},
      {"an odd padding", 24, 32, 24, kRgb, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte order is false here, since taking or rejecting a layout does not depend on it.
    const auto format = XPixelFormat::of(c.depth, c.bitsPerPixel, c.pad, false, c.masks);
    ASSERT_EQ(format.has_value(), c.taken);
    if (format) {
      EXPECT_EQ(format->hasAlpha(), c.alpha);
    }
  }
}

TEST(XPixelFormatTest, WritesPixelsInTheServersOrderAndReadsThemBack) {
  struct Case {
    const char* name;
    int depth;
    int bitsPerPixel;
    bool mostSignificantFirst;
    XPixelFormat::Masks masks;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> readBack;
  };
  // Half-transparent red (premultiplied), then opaque blue: three pixels a row with the padding to 32 bits.
  const std::vector<std::uint32_t> pixels{0x80800000, 0xff0000ff, 0x00000000};
  // Read back, red keeps its premultiplied 0x80 with alpha set to 0xff where the layout has no
  // alpha. In 565 it goes 0x80*31/255 → 16 → 16*255/31 → 0x84.
  const Case cases[] = {
      {"32 with alpha, least significant byte first",
       32,
       32,
       false,
       kRgb,
       {0x00, 0x00, 0x80, 0x80, 0xff, 0x00, 0x00, 0xff, 0, 0, 0, 0},
       {0x80800000, 0xff0000ff, 0x00000000}},
      {"32 with alpha, most significant byte first",
       32,
       32,
       true,
       kRgb,
       {0x80, 0x80, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0, 0, 0, 0},
       {0x80800000, 0xff0000ff, 0x00000000}},
      {"24 in 32: opaque when read",
       24,
       32,
       false,
       kRgb,
       {0x00, 0x00, 0x80, 0x00, 0xff, 0x00, 0x00, 0x00, 0, 0, 0, 0},
       {0xff800000, 0xff0000ff, 0xff000000}},
      {"16, most significant byte first",
       16,
       16,
       true,
       kRgb565,
       {0x80, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00, 0x00},
       {0xff840000, 0xff0000ff, 0xff000000}},
      // Channels wider than 8 bits, one of them of 30: a channel times 255 goes beyond 32 bits.
      {"30 in 32, channels of 10 bits",
       30,
       32,
       false,
       {0x3ff00000, 0xffc00, 0x3ff},
       {0x00, 0x00, 0x20, 0x20, 0xff, 0x03, 0x00, 0x00, 0, 0, 0, 0},
       {0xff800000, 0xff0000ff, 0xff000000}},
      {"32, one channel of 30 bits",
       32,
       32,
       false,
       {0x3fffffff, 0x40000000, 0x80000000},
       {0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0},
       {0xff800000, 0xff0000ff, 0xff000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is padded to 32 bits, so each row starts on a 4-byte boundary.
    const auto format = XPixelFormat::of(c.depth, c.bitsPerPixel, 32, c.mostSignificantFirst, c.masks);
    ASSERT_TRUE(format);
    // Three pixels of 32 bits fill 12 bytes; three of 16 bits fill 6, padded to 8.
    EXPECT_EQ(format->stride(3), c.bytes.size());
    EXPECT_EQ(format->encode(pixels, 3), c.bytes);
    // Twelve or eight bytes hold one row, but two rows need twice as many, so the second decode
    // must fail.
    EXPECT_EQ(format->decode(c.bytes, 3, 1), c.readBack);
    // Bytes too few for the rows asked.
    EXPECT_EQ(format->decode(c.bytes, 3, 2), std::nullopt);
  }
}

}  // namespace
}  // namespace korvanite::platform
