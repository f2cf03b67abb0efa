// When usage analytics is possible at all, and when its signals are test data.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Analytics/TelemetryConfiguration.h"

namespace korvanite {
namespace {

// The valid identifier most rows use.
const std::string kConfiguredAppID = "6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B";

// One row holds everything TelemetryConfiguration::make receives, plus the expected outcome.
struct ConfigurationCase {
  std::string name;
  std::optional<std::string> appID;
  std::vector<std::string> arguments;
  std::optional<std::string> buildEnvironment;
  std::map<std::string, std::string> environment;
  bool isDebugBuild = false;
  // Nothing when analytics must stay off; else whether the signals are test data.
  std::optional<bool> testMode;
};

TEST(TelemetryConfigurationTest, DecidesFromIdentifierRunAndEnvironment) {
  // The rows expect analytics off when the identifier is missing, empty or not exactly a UUID
  // (even a trailing space counts), when the arguments include --preview-ui, when
  // XCODE_RUNNING_FOR_PREVIEWS is "1", when either XCTest variable or KORVANITE_NO_ANALYTICS is
  // set to any value (an empty one too), and when DO_NOT_TRACK is "1". Otherwise the signals are
  // test data in a preview build, one with no build environment, or a debug build, and live in a
  // production release.
  const std::vector<ConfigurationCase> cases{
      {"production release", kConfiguredAppID, {"Korvanite"}, "production", {}, false, false},
      {"lower-case identifier kept",
       "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b",
       {"Korvanite"},
       "production",
       {},
       false,
       false},
      {"preview build sends test data", kConfiguredAppID, {"Korvanite"}, "preview", {}, false, true},
      {"missing build environment is a preview build",
       kConfiguredAppID,
       {"Korvanite"},
       std::nullopt,
       {},
       false,
       true},
      {"debug build sends test data", kConfiguredAppID, {"Korvanite"}, "production", {}, true, true},
      {"no identifier", std::nullopt, {"Korvanite"}, "production", {}, false, std::nullopt},
      {"empty identifier", "", {"Korvanite"}, "production", {}, false, std::nullopt},
      {"identifier that is no UUID",
       "korvanite-analytics",
       {"Korvanite"},
       "production",
       {},
       false,
       std::nullopt},
      {"UUID with extra text", kConfiguredAppID + " ", {"Korvanite"}, "production", {}, false, std::nullopt},
      {"interface preview",
       kConfiguredAppID,
       {"Korvanite", "--preview-ui"},
       "production",
       {},
       false,
       std::nullopt},
      {"designer preview run",
       kConfiguredAppID,
       {"Korvanite"},
       "production",
       {{"XCODE_RUNNING_FOR_PREVIEWS", "1"}},
       false,
       std::nullopt},
      {"designer preview variable other than 1",
       kConfiguredAppID,
       {"Korvanite"},
       "production",
       {{"XCODE_RUNNING_FOR_PREVIEWS", "0"}},
       false,
       false},
      {"test configuration path",
       kConfiguredAppID,
       {"Korvanite"},
       "production",
       {{"XCTestConfigurationFilePath", ""}},
       false,
       std::nullopt},
      {"test bundle path",
       kConfiguredAppID,
       {"Korvanite"},
       "production",
       {{"XCTestBundlePath", "/tmp/x"}},
       false,
       std::nullopt},
      {"own switch, any value",
       kConfiguredAppID,
       {"Korvanite"},
       "production",
       {{"KORVANITE_NO_ANALYTICS", ""}},
       false,
       std::nullopt},
      {"do not track",
       kConfiguredAppID,
       {"Korvanite"},
       "production",
       {{"DO_NOT_TRACK", "1"}},
       false,
       std::nullopt},
      {"do not track switched off",
       kConfiguredAppID,
       {"Korvanite"},
       "production",
       {{"DO_NOT_TRACK", "0"}},
       false,
       false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Only arguments and build environment vary between rows; the third argument is the same in
    // every one.
    const AppRuntimeConfiguration runtime(row.arguments, row.buildEnvironment,
                                          "0A0B0C0D-0E0F-4011-8213-141516171819");
    const auto configuration =
        TelemetryConfiguration::make(row.appID, runtime, row.isDebugBuild, row.environment);
    // ASSERT stops a row before *row.testMode is read when the row expects no configuration but
    // one was made.
    ASSERT_EQ(configuration.has_value(), row.testMode.has_value());
    if (configuration) {
      // The identifier comes back exactly as given, so a lower-case one stays lower case.
      EXPECT_EQ(configuration->appID, *row.appID);
      EXPECT_EQ(configuration->testMode, *row.testMode);
    }
  }
}

}  // namespace
}  // namespace korvanite
