// The colours an XEmbed tray publishes: twelve CARDINAL values of 32 bits read as four colours, and every
// other value (another type, items of another size, a length other than twelve, a value out of range)
// refused with a reason that names what is wrong.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/StatusTray/TrayColors.h"

namespace korvanite::platform {
namespace {

// The value's items as the X server hands them to this client: in its own byte order.
std::vector<std::uint8_t> bytesOf(const std::vector<std::uint32_t>& items) {
  // Four bytes per item, copied in this machine's byte order, so the twelve published values make
  // 48 bytes.
  std::vector<std::uint8_t> bytes(items.size() * sizeof(std::uint32_t));
  std::memcpy(bytes.data(), items.data(), bytes.size());
  return bytes;
}

// Read in threes as red, green and blue of the foreground, error, warning and success colours, as
// the first test checks; every value lies within 0 to 65535.
const std::vector<std::uint32_t> kPublished{0xe0e0, 0xd000, 0xffff, 0xffff, 0x4040, 0x4040,
                                            0xffff, 0xc000, 0x0000, 0x0000, 0xc000, 0x4000};

TEST(TrayColorsTest, TwelveValuesAreTheFourColoursInOrder) {
  const TrayColors colours = decodeTrayColors(kCardinalAtom, 32, bytesOf(kPublished));
  EXPECT_EQ(colours.foreground, (TrayColor{0xe0e0, 0xd000, 0xffff}));
  EXPECT_EQ(colours.error, (TrayColor{0xffff, 0x4040, 0x4040}));
  EXPECT_EQ(colours.warning, (TrayColor{0xffff, 0xc000, 0x0000}));
  EXPECT_EQ(colours.success, (TrayColor{0x0000, 0xc000, 0x4000}));
}

TEST(TrayColorsTest, TheWholeRangeOfEachChannelIsRead) {
  // Twelve zeros with only the first and the last channel at 65535, so the foreground's red and
  // the success colour's blue show both ends of the value and of the range.
  std::vector<std::uint32_t> extremes(12, 0);
  extremes[0] = 65535;
  extremes[11] = 65535;
  const TrayColors colours = decodeTrayColors(kCardinalAtom, 32, bytesOf(extremes));
  EXPECT_EQ(colours.foreground, (TrayColor{65535, 0, 0}));
  EXPECT_EQ(colours.success, (TrayColor{0, 0, 65535}));
}

// One refused value: what names the case in output and in the test's name, type, format and value
// go to decodeTrayColors, and reason is the exact text what() must give.
struct Refused {
  const char* what;
  std::uint32_t type;
  std::uint8_t format;
  std::vector<std::uint8_t> value;
  const char* reason;
};

// gtest prints a parameter through this PrintTo, so a failure shows the case's name rather than
// its bytes.
void PrintTo(const Refused& refused, std::ostream* out) {
  *out << refused.what;
}

class TrayColorsRefusalTest : public ::testing::TestWithParam<Refused> {};

TEST_P(TrayColorsRefusalTest, IsRefusedWithItsReason) {
  const Refused& refused = GetParam();
  try {
    decodeTrayColors(refused.type, refused.format, refused.value);
    // Reached only when decodeTrayColors returns; an exception of another type escapes the catch
    // and gtest counts it as a failure.
    FAIL() << "decoded";
  } catch (const TrayColorsError& error) {
    EXPECT_EQ(std::string(error.what()), refused.reason);
  }
}

// A copy of kPublished that differs in one value; with(2, 65536) puts the foreground's blue one
// above the range.
std::vector<std::uint32_t> with(std::size_t index, std::uint32_t value) {
  auto items = kPublished;
  items[index] = value;
  return items;
}

// Both vectors are taken by value; 48 published bytes and {1, 2} make 50, which ends inside an
// item, while four more bytes make 52, thirteen items.
std::vector<std::uint8_t> appended(std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Values, TrayColorsRefusalTest,
    ::testing::Values(
        Refused{"of type INTEGER", 19, 32, bytesOf(kPublished),
                "the tray's colours are of type atom 19, not CARDINAL"},
        Refused{"of 16-bit items", kCardinalAtom, 16, bytesOf(kPublished),
                "the tray's colours have items of 16 bits, not 32"},
        Refused{"of 8-bit items", kCardinalAtom, 8, bytesOf(kPublished),
                "the tray's colours have items of 8 bits, not 32"},
        Refused{"ending inside an item", kCardinalAtom, 32, appended(bytesOf(kPublished), {1, 2}),
                "the tray's colours end inside an item (50 bytes)"},
        Refused{"empty", kCardinalAtom, 32, {}, "the tray's colours hold 0 values, not 12"},
        Refused{"the foreground alone", kCardinalAtom, 32, bytesOf({0xffff, 0xffff, 0xffff}),
                "the tray's colours hold 3 values, not 12"},
        Refused{"thirteen values", kCardinalAtom, 32, appended(bytesOf(kPublished), bytesOf({0})),
                "the tray's colours hold more than 12 values"},
        Refused{"a foreground channel out of range", kCardinalAtom, 32, bytesOf(with(2, 65536)),
                "the tray's colours give the foreground colour's blue as 65536, above 65535"},
        Refused{"the last channel out of range", kCardinalAtom, 32, bytesOf(with(11, 0xffffffff)),
                "the tray's colours give the success colour's blue as 4294967295, above 65535"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "of 16-bit items" becomes
      // "of_16_bit_items".
      std::string name;
      for (const char* c = info.param.what; *c; ++c) {
        // The cast to unsigned char keeps a negative char out of isalnum, for which it is
        // undefined.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

}  // namespace
}  // namespace korvanite::platform
