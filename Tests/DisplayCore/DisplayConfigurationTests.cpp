#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/DisplayCore/Model/DisplaySelection.h"
#include "Tests/DisplayCore/JsonPrinting.h"

namespace korvanite {
namespace {

using platform::json::DecodingError;
using platform::json::Json;
using Case = DisplayConfigurationError::Case;

IPadGeometry geometry(std::uint32_t width, std::uint32_t height, double ppi = 264, std::string id = "g") {
  return IPadGeometry{
      .id = std::move(id), .nativeWidth = width, .nativeHeight = height, .ppi = ppi, .sources = {}};
}

DisplayMode retina(std::uint32_t width, std::uint32_t height) {
  return DisplayMode(width, height, 2 * width, 2 * height, 60);
}

template <class Action>
void expectConfigurationError(Action action, Case expected) {
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const DisplayConfigurationError& error) {
    EXPECT_EQ(error.errorCase(), expected);
  }
}

TEST(DisplaySizeText, MapsExactlyTheFourTextValues) {
  const std::pair<DisplaySize, const char*> cases[] = {
      {DisplaySize::native, "native"},
      {DisplaySize::roomy, "roomy"},
      {DisplaySize::dense, "dense"},
      {DisplaySize::maximum, "maximum"},
  };
  for (const auto& [size, text] : cases) {
    EXPECT_EQ(rawValue(size), text);
    EXPECT_EQ(fromRawValue<DisplaySize>(text), size);
  }
  EXPECT_EQ(allCases<DisplaySize>(),
            (std::array{DisplaySize::native, DisplaySize::roomy, DisplaySize::dense, DisplaySize::maximum}));
  for (const char* unknown : {"Native", "MAXIMUM", "", "native "}) {
    EXPECT_EQ(fromRawValue<DisplaySize>(unknown), std::nullopt) << unknown;
  }
}

struct PanelCase {
  std::uint32_t width;
  std::uint32_t height;
  std::array<std::pair<std::uint32_t, std::uint32_t>, 4> points;  // native, roomy, dense, maximum
};

TEST(DisplayModeComputation, DerivesFourRoundedModesPerPanel) {
  const PanelCase cases[] = {
      {2752, 2064, {{{1376, 1032}, {1600, 1200}, {1920, 1440}, {2048, 1536}}}},
      {2420, 1668, {{{1210, 834}, {1407, 970}, {1688, 1164}, {1801, 1241}}}},
      {2360, 1640, {{{1180, 820}, {1372, 953}, {1647, 1144}, {1756, 1220}}}},
      {2048, 1536, {{{1024, 768}, {1191, 893}, {1429, 1072}, {1524, 1143}}}},
      {2048, 2048, {{{1024, 1024}, {1191, 1191}, {1429, 1429}, {1524, 1524}}}},
      {2387, 1, {{{1194, 1}, {1388, 1}, {1665, 1}, {1776, 1}}}},
      {1, 1, {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}},
      {3, 1, {{{2, 1}, {2, 1}, {2, 1}, {2, 1}}}},
      {2885681151u, 1, {{{1442840576u, 1}, {1677721599u, 1}, {2013265919u, 1}, {2147483647u, 1}}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::to_string(testCase.width) + "x" + std::to_string(testCase.height));
    std::vector<DisplayMode> expected;
    for (const auto& [width, height] : testCase.points) {
      expected.push_back(retina(width, height));
    }
    for (std::size_t index = 0; index < 4; ++index) {
      const DisplaySize size = allCases<DisplaySize>()[index];
      const auto configuration =
          DisplayConfiguration::make(geometry(testCase.width, testCase.height), size, "iPad");
      EXPECT_EQ(configuration.modes(), expected);
      EXPECT_EQ(configuration.selectedMode(), expected[index]);
    }
  }
}

TEST(DisplayModeComputation, RefusesGeometriesThatCannotYieldModes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const std::pair<const char*, IPadGeometry> cases[] = {
      {"empty id", geometry(2752, 2064, 264, "")},
      {"zero width", geometry(0, 0)},
      {"zero height", geometry(2752, 0)},
      {"portrait", geometry(2064, 2752)},
      {"density 0", geometry(2752, 2064, 0)},
      {"density -0", geometry(2752, 2064, -0.0)},
      {"density -264", geometry(2752, 2064, -264)},
      {"density NaN", geometry(2752, 2064, nan)},
      {"density infinity", geometry(2752, 2064, infinity)},
      {"density so small the physical size overflows", geometry(2752, 2064, 1e-307)},
      {"maximum beyond 31 bits although the smaller sizes fit", geometry(2885681152u, 1)},
      {"native product equals the bound", geometry(4294967295u, 1)},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    expectConfigurationError(
        [&candidate = input] { DisplayConfiguration::make(candidate, DisplaySize::native, "iPad"); },
        Case::invalidGeometry);
  }
}

TEST(DisplayModeChecks, AcceptOnlyRetinaModesAt60Hz) {
  struct ModeCase {
    std::uint32_t width, height, pixelWidth, pixelHeight;
    double refreshRate;
    bool valid;
  };
  const ModeCase cases[] = {
      {1600, 1200, 3200, 2400, 60, true},
      {1600, 1200, 3201, 2400, 60, false},
      {1600, 1200, 3200, 2401, 60, false},
      {0, 1200, 0, 2400, 60, false},
      {1600, 0, 3200, 0, 60, false},
      {1600, 1200, 3200, 2400, 59.94, false},
      {1600, 1200, 3200, 2400, 60.000001, false},
      {1600, 1200, 3200, 2400, std::numeric_limits<double>::quiet_NaN(), false},
      {1600, 1200, 1600, 1200, 60, false},
      // The doubling is computed in 64 bits, so no wrapped pixel size can pass.
      {2147483648u, 1, 0, 2, 60, false},
      {2147483647u, 1, 4294967294u, 2, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" +
                 std::to_string(c.pixelWidth) + "x" + std::to_string(c.pixelHeight) + "@" +
                 std::to_string(c.refreshRate));
    if (c.valid) {
      EXPECT_NO_THROW(DisplayMode(c.width, c.height, c.pixelWidth, c.pixelHeight, c.refreshRate));
    } else {
      expectConfigurationError(
          [&] { DisplayMode(c.width, c.height, c.pixelWidth, c.pixelHeight, c.refreshRate); },
          Case::invalidMode);
    }
  }
}

TEST(DisplayConfigurationChecks, ModesMustBeExactlyThoseOfTheGeometry) {
  const auto reference = DisplayConfiguration::make(geometry(2752, 2064), DisplaySize::roomy, "iPad");
  const auto& modes = reference.modes();
  const auto other = DisplayConfiguration::make(geometry(2360, 1640), DisplaySize::roomy, "iPad");
  struct ConfigurationCase {
    const char* name;
    std::vector<DisplayMode> modes;
    DisplayMode selected;
    Case expected;
  };
  const ConfigurationCase cases[] = {
      {"right set in another order",
       {modes[1], modes[0], modes[2], modes[3]},
       modes[1],
       Case::inconsistentModes},
      {"one mode missing", {modes[0], modes[1], modes[2]}, modes[1], Case::inconsistentModes},
      {"one mode twice",
       {modes[0], modes[1], modes[2], modes[3], modes[3]},
       modes[1],
       Case::inconsistentModes},
      {"selected mode of another geometry", modes, other.selectedMode(), Case::inconsistentModes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectConfigurationError([&] { DisplayConfiguration("g", "iPad", 2752, 2064, 264, c.modes, c.selected); },
                             c.expected);
  }
  expectConfigurationError([&] { DisplayConfiguration("", "iPad", 2752, 2064, 264, modes, modes[1]); },
                           Case::invalidGeometry);
  // Any of the four modes may be selected, and the display name is free.
  EXPECT_NO_THROW(DisplayConfiguration("g", "", 2752, 2064, 264, modes, modes[3]));
}

constexpr const char* kExample =
    R"({"geometryID":"g","displayName":"iPad","nativeWidth":2752,"nativeHeight":2064,"ppi":264,"modes":[)"
    R"({"width":1376,"height":1032,"pixelWidth":2752,"pixelHeight":2064,"refreshRate":60},)"
    R"({"width":1600,"height":1200,"pixelWidth":3200,"pixelHeight":2400,"refreshRate":60},)"
    R"({"width":1920,"height":1440,"pixelWidth":3840,"pixelHeight":2880,"refreshRate":60},)"
    R"({"width":2048,"height":1536,"pixelWidth":4096,"pixelHeight":3072,"refreshRate":60}],)"
    R"("selectedMode":{"width":1600,"height":1200,"pixelWidth":3200,"pixelHeight":2400,"refreshRate":60}})";

TEST(DisplayConfigurationJson, WritesOneCompactLineInKeyOrder) {
  const auto configuration = DisplayConfiguration::make(geometry(2752, 2064), DisplaySize::roomy, "iPad");
  EXPECT_EQ(platform::json::encodeText(configuration), kExample);
  EXPECT_EQ(platform::json::decodeText<DisplayConfiguration>(kExample), configuration);

  const auto fractional = DisplayConfiguration::make(geometry(2360, 1640, 264.5), DisplaySize::dense, "");
  EXPECT_EQ(platform::json::decodeText<DisplayConfiguration>(platform::json::encodeText(fractional)),
            fractional);
}

TEST(DisplayConfigurationJson, DecodingChecksTheConfigurationAgain) {
  struct DecodeCase {
    const char* name;
    std::function<void(Json&)> change;
    std::optional<Case> configurationError;  // nothing: a decoding error
  };
  const DecodeCase cases[] = {
      {"one mode at 30 Hz", [](Json& j) { j["modes"][2]["refreshRate"] = 30; }, Case::invalidMode},
      {"selected mode at 59.94 Hz", [](Json& j) { j["selectedMode"]["refreshRate"] = 59.94; },
       Case::invalidMode},
      {"nativeWidth changed after the modes were computed", [](Json& j) { j["nativeWidth"] = 2753; },
       Case::inconsistentModes},
      {"ppi 0", [](Json& j) { j["ppi"] = 0; }, Case::invalidGeometry},
      {"modes reordered", [](Json& j) { std::swap(j["modes"][0], j["modes"][1]); }, Case::inconsistentModes},
      {"displayName null", [](Json& j) { j["displayName"] = nullptr; }, std::nullopt},
      {"geometryID missing", [](Json& j) { j.erase("geometryID"); }, std::nullopt},
      {"nativeHeight negative", [](Json& j) { j["nativeHeight"] = -2064; }, std::nullopt},
      {"nativeWidth a fraction", [](Json& j) { j["nativeWidth"] = 2752.5; }, std::nullopt},
      {"nativeWidth above 32 bits", [](Json& j) { j["nativeWidth"] = 4294967296ll; }, std::nullopt},
      {"ppi a string", [](Json& j) { j["ppi"] = "264"; }, std::nullopt},
      {"modes an object", [](Json& j) { j["modes"] = Json::object(); }, std::nullopt},
      {"mode width missing", [](Json& j) { j["selectedMode"].erase("width"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json value = platform::json::parse(kExample);
    c.change(value);
    if (c.configurationError) {
      expectConfigurationError([&] { platform::json::decode<DisplayConfiguration>(value); },
                               *c.configurationError);
    } else {
      EXPECT_THROW(platform::json::decode<DisplayConfiguration>(value), DecodingError);
    }
  }

  Json unnamed = platform::json::parse(kExample);
  unnamed["displayName"] = "";
  unnamed["extra"] = Json::array();
  EXPECT_EQ(platform::json::decode<DisplayConfiguration>(unnamed).displayName(), "");
  EXPECT_EQ(platform::json::decodeText<DisplayMode>(
                R"({"refreshRate":60.0,"pixelHeight":2400,"pixelWidth":3200.0,"height":1200,"width":1600})"),
            retina(1600, 1200));
}

TEST(DisplaySelectionJson, RoundTripsAndRefusesUnknownSizes) {
  const DisplaySelection selection{.modelID = "ipad-pro-13-m4", .size = DisplaySize::dense};
  EXPECT_EQ(platform::json::encodeText(selection), R"({"modelID":"ipad-pro-13-m4","size":"dense"})");
  EXPECT_EQ(platform::json::decodeText<DisplaySelection>(R"({"size":"dense","modelID":"ipad-pro-13-m4"})"),
            selection);
  for (const char* bad : {R"({"modelID":"m","size":"Dense"})", R"({"modelID":"m","size":null})",
                          R"({"modelID":"m","size":2})", R"({"size":"dense"})"}) {
    EXPECT_THROW(platform::json::decodeText<DisplaySelection>(bad), DecodingError) << bad;
  }
  EXPECT_NE(selection, (DisplaySelection{.modelID = "iPad-pro-13-m4", .size = DisplaySize::dense}));
}

}  // namespace
}  // namespace korvanite
