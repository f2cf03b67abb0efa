/*
 * Tests the helper's command-line parser: each flag is set only by its exact spelling, in any
 * position among the arguments, and the crash hook counts only together with --test-fixtures. A
 * second test checks that the argc/argv form skips its first entry as the program name.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "Sources/Tandrel/TandrelOptions.h"

namespace korvanite {
namespace {

// Expected results for one argument list; crashAfterCommit is compared with the parsed options'
// method of that name.
struct OptionCase {
  std::vector<std::string_view> arguments;
  bool probe;
  bool physicalSize;
  bool testFixtures;
  bool crashAfterCommit;
};

TEST(TandrelOptions, ExactOptionsAnywhereAndTheCrashHookOnlyWithTestFixtures) {
  // Stray words such as "x" are ignored, and case, prefixes or "=value" make an argument no flag.
  const std::vector<OptionCase> cases{
      {{}, false, false, false, false},
      {{"--probe"}, true, false, false, false},
      {{"--physical-size", "--probe"}, true, true, false, false},
      {{"--test-fixtures"}, false, false, true, false},
      {{"--test-crash-after-commit"}, false, false, false, false},
      {{"--test-crash-after-commit", "x", "--test-fixtures"}, false, false, true, true},
      {{"--PROBE", "--probe=1", "probe", "-probe"}, false, false, false, false},
  };
  for (const OptionCase& testCase : cases) {
    const TandrelOptions options = TandrelOptions::parse(testCase.arguments);
    // The first argument labels a failing case, "(none)" for the empty list.
    const std::string name = testCase.arguments.empty() ? "(none)" : std::string(testCase.arguments.front());
    EXPECT_EQ(options.probe, testCase.probe) << name;
    EXPECT_EQ(options.physicalSize, testCase.physicalSize) << name;
    EXPECT_EQ(options.testFixtures, testCase.testFixtures) << name;
    EXPECT_EQ(options.crashAfterCommit(), testCase.crashAfterCommit) << name;
  }
}

TEST(TandrelOptions, TheProgramNameIsNoOption) {
  // "--probe" stands where the program name goes, so probe stays false while --test-fixtures is
  // read.
  const char* argv[] = {"--probe", "--test-fixtures"};
  const TandrelOptions options = TandrelOptions::parse(2, argv);
  EXPECT_FALSE(options.probe);
  EXPECT_TRUE(options.testFixtures);
}

}  // namespace
}  // namespace korvanite
