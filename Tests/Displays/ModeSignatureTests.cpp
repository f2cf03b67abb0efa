// The one mode value and its JSON form: what it writes, what it reads back, what it refuses and in
// which words, and the stored world's own check on top of it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Platform/Displays/DisplayWorld.h"
#include "Platform/Displays/ModeSignature.h"
#include "Platform/Displays/WorldPresets.h"

namespace korvanite::platform::displays {
namespace {

// One round-trip case: a mode and the exact compact JSON text it must encode to and decode from.
struct ModeRoundTripCase {
  const char* name;
  ModeSignature mode;
  std::string text;

  // gtest prints the case by its name instead of dumping the struct's bytes when a parameterised
  // test fails.
  friend void PrintTo(const ModeRoundTripCase& value, std::ostream* out) { *out << value.name; }
};

class ModeSignatureRoundTrip : public ::testing::TestWithParam<ModeRoundTripCase> {};

TEST_P(ModeSignatureRoundTrip, WritesTheFiveKeysInOrderAndReadsThemBack) {
  const ModeRoundTripCase& test = GetParam();
  // The text must match exactly, so the keys come in the order width, height, pixelWidth,
  // pixelHeight, refreshRate with no spaces, and a whole refresh rate such as 120 is written
  // without a fraction.
  EXPECT_EQ(json::encodeText(test.mode), test.text);
  // Decoding the same text must give back an equal mode; for "fractionalRefreshRate" this means
  // 59.951 survives being written and read again.
  EXPECT_EQ(json::decodeText<ModeSignature>(test.text), test.mode);
}

// The last argument names each instance after its case, so case names must be unique valid
// identifiers. "largestSizes" uses 4294967295, the largest unsigned 32-bit value, and shows 1e-3
// written as 0.001.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeSignatureRoundTrip,
    ::testing::Values(
        ModeRoundTripCase{
            "retinaPanel",
            {1512, 982, 3024, 1964, 120},
            R"({"width":1512,"height":982,"pixelWidth":3024,"pixelHeight":1964,"refreshRate":120})"},
        ModeRoundTripCase{
            "fractionalRefreshRate",
            {2560, 1440, 2560, 1440, 59.951},
            R"({"width":2560,"height":1440,"pixelWidth":2560,"pixelHeight":1440,"refreshRate":59.951})"},
        ModeRoundTripCase{
            "noRefreshRate",
            {1920, 1080, 3840, 2160, 0},
            R"({"width":1920,"height":1080,"pixelWidth":3840,"pixelHeight":2160,"refreshRate":0})"},
        // The codec checks kinds and ranges only; each layer refuses an empty mode itself.
        ModeRoundTripCase{
            "empty", {}, R"({"width":0,"height":0,"pixelWidth":0,"pixelHeight":0,"refreshRate":0})"},
        ModeRoundTripCase{"largestSizes",
                          {4294967295u, 4294967295u, 4294967295u, 4294967295u, 1e-3},
                          R"({"width":4294967295,"height":4294967295,"pixelWidth":4294967295,)"
                          R"("pixelHeight":4294967295,"refreshRate":0.001})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Decoding accepts keys in any order and whole numbers written as floats (5504.0, 60.0). It skips
// unknown keys, even a null one. Whole floats are fine for size fields, but
// "fractionalPixelHeight" below shows 2.5 is refused.
TEST(ModeSignatureDecoding, TakesAnyKeyOrderWholeFloatsAndUnknownKeys) {
  const ModeSignature expected{2752, 2064, 5504, 4128, 60};
  EXPECT_EQ(
      json::decodeText<ModeSignature>(
          R"({"refreshRate":60.0,"pixelHeight":4128,"pixelWidth":5504.0,"height":2064,"width":2752,"scale":2})"),
      expected);
  EXPECT_EQ(
      json::decodeText<ModeSignature>(
          R"({"width":2752,"height":2064,"pixelWidth":5504,"pixelHeight":4128,"refreshRate":60,"name":null})"),
      expected);
}

// A valid mode object with one field's JSON text replaced, or left out when the text is empty.
std::string modeWith(const std::string& key, const std::string& text) {
  // Builds the object field by field. Example: modeWith("height", "-1") gives
  // {"width":1,"height":-1,"pixelWidth":2,"pixelHeight":2,"refreshRate":60}.
  std::string result = "{";
  for (const auto& [field, value] : {std::pair<std::string, std::string>{"width", "1"},
                                     {"height", "1"},
                                     {"pixelWidth", "2"},
                                     {"pixelHeight", "2"},
                                     {"refreshRate", "60"}}) {
    // Only the field named by key takes the replacement text; every other field keeps its valid
    // default.
    const std::string& written = field == key ? text : value;
    // An empty replacement leaves the key out altogether, so modeWith("refreshRate", "") produces
    // an object that is missing refreshRate.
    if (!written.empty()) {
      // size() > 1 means something follows the opening brace, so a comma is needed. This still
      // works when the first field, width, is the one left out.
      result += (result.size() > 1 ? ",\"" : "\"") + field + "\":" + written;
    }
  }
  return result + "}";
}

// A refused input and the exact DecodingError message, which starts with the JSON path ("$" for
// the root, "$.key" for a field).
struct ModeRefusedCase {
  const char* name;
  std::string text;
  std::string error;

  friend void PrintTo(const ModeRefusedCase& value, std::ostream* out) { *out << value.name; }
};

class ModeSignatureRefused : public ::testing::TestWithParam<ModeRefusedCase> {};

TEST_P(ModeSignatureRefused, NamesTheFieldAndTheProblem) {
  // decodeText must throw; if it returns, ADD_FAILURE records the text that was wrongly accepted.
  // Exceptions of other types are not caught and fail the test through gtest.
  try {
    json::decodeText<ModeSignature>(GetParam().text);
    ADD_FAILURE() << "decoded " << GetParam().text;
  } catch (const json::DecodingError& error) {
    // The whole message is compared, so both the path and the wording are part of what each case
    // checks.
    EXPECT_EQ(std::string(error.what()), GetParam().error);
  }
}

// A null field is reported like a missing one. 4294967296 is one past the unsigned 32-bit range,
// and a negative size is out of range rather than a kind error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeSignatureRefused,
    ::testing::Values(
        ModeRefusedCase{"notAnObject", "[1512,982,3024,1964,120]", "$: expected an object, found an array"},
        ModeRefusedCase{"missingRefreshRate", modeWith("refreshRate", ""),
                        "$.refreshRate: required key is missing or null"},
        ModeRefusedCase{"nullWidth", modeWith("width", "null"), "$.width: required key is missing or null"},
        ModeRefusedCase{"negativeHeight", modeWith("height", "-1"), "$.height: number out of range"},
        ModeRefusedCase{"pixelWidthBeyond32Bits", modeWith("pixelWidth", "4294967296"),
                        "$.pixelWidth: number out of range"},
        ModeRefusedCase{"fractionalPixelHeight", modeWith("pixelHeight", "2.5"),
                        "$.pixelHeight: expected a whole number"},
        ModeRefusedCase{"textRefreshRate", modeWith("refreshRate", "\"60\""),
                        "$.refreshRate: expected a number, found a string"},
        ModeRefusedCase{"booleanRefreshRate", modeWith("refreshRate", "true"),
                        "$.refreshRate: expected a number, found a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored world reads its modes with the shared codec and then asks for a size and a refresh rate
// of at least 0, in the same words wherever a mode is stored.
struct StoredWorldModeCase {
  // A stored-world case: the first occurrence of from in the preset's JSON is replaced by to, and
  // the exact error is expected.
  const char* name;
  std::string from;
  std::string to;
  std::string error;

  friend void PrintTo(const StoredWorldModeCase& value, std::ostream* out) { *out << value.name; }
};

class StoredWorldMode : public ::testing::TestWithParam<StoredWorldModeCase> {};

TEST_P(StoredWorldMode, IsRefusedWithItsPath) {
  // The search strings below rely on json::dump writing this preset compactly and in a fixed key
  // order.
  std::string text = json::dump(makePreset("laptop+external", "boot")->toJson());
  const auto at = text.find(GetParam().from);
  // ASSERT stops the test if the preset text no longer contains from, so an unchanged world is
  // never decoded and mistaken for a refusal.
  ASSERT_NE(at, std::string::npos) << text;
  // Only the first occurrence is replaced, which is how the cases reach displays[0]: its first
  // offered mode and its current mode.
  text.replace(at, GetParam().from.size(), GetParam().to);
  try {
    json::decodeText<World>(text);
    ADD_FAILURE() << "decoded " << text;
  } catch (const json::DecodingError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().error);
  }
}

// A width of 0 passes the codec, but the world's own check refuses it at the mode's path, not at
// the field. A wrong kind is caught by the codec first and is reported at the field's path.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredWorldMode,
    ::testing::Values(
        StoredWorldModeCase{"offeredModeWithoutWidth", R"("modes":[{"width":1512)", R"("modes":[{"width":0)",
                            "$.displays[0].modes[0]: a mode needs a size and a refresh rate of at least 0"},
        StoredWorldModeCase{"currentModeWithNegativeRefreshRate", R"("refreshRate":120},"origin")",
                            R"("refreshRate":-1},"origin")",
                            "$.displays[0].mode: a mode needs a size and a refresh rate of at least 0"},
        StoredWorldModeCase{"offeredModeOfWrongKind", R"("modes":[{"width":1512)",
                            R"("modes":[{"width":"1512")",
                            "$.displays[0].modes[0].width: expected a number, found a string"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvanite::platform::displays
