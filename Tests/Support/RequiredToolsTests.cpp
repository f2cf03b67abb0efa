// A missing tool, or root where a test needs it, skips a test on a developer's machine and fails it on a
// build machine.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::testsupport {
namespace {

using ::testing::TestPartResult;

// Asks for one tool that is present and one that cannot exist, so the report must name only the
// second.
void requireAMissingTool() {
  KRV_REQUIRE_TOOLS("/bin/sh", "/nonexistent/krv-missing-tool");
}

// Asks only for a tool that is present, so nothing may be reported.
void requirePresentTools() {
  KRV_REQUIRE_TOOLS("/bin/sh");
}

// What the given check reported to the running test, with CI set to the given value (or unset).
std::vector<TestPartResult> reported(void (*check)(), const std::optional<std::string>& ci) {
  // CI is set or unset for the length of this call and put back when environment is destroyed at
  // the return, after the results have been copied.
  korvanite::testing::ScopedEnvironment environment("CI", ci);
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Inside this scope a skip or failure that the check reports lands in results instead of in
    // the running test. Once the scope ends, the test's own assertions are reported normally
    // again.
    check();
  }
  // The TestPartResultArray is copied into a vector so that callers can use size() and front().
  std::vector<TestPartResult> all;
  for (int index = 0; index < results.size(); ++index) {
    all.push_back(results.GetTestPartResult(index));
  }
  return all;
}

TEST(RequiredToolsTest, AMissingToolSkipsOnADevelopersMachineAndFailsUnderCI) {
  struct Case {
    std::optional<std::string> ci;
    TestPartResult::Type expected;
  };
  // Only an unset or empty CI skips. Any other value fails, even "false".
  for (const Case& testCase :
       {Case{std::nullopt, TestPartResult::kSkip}, Case{"", TestPartResult::kSkip},
        Case{"1", TestPartResult::kFatalFailure}, Case{"true", TestPartResult::kFatalFailure},
        Case{"false", TestPartResult::kFatalFailure}}) {
    SCOPED_TRACE("CI=" + testCase.ci.value_or("(unset)"));
    const auto results = reported(requireAMissingTool, testCase.ci);
    // The check makes a single report for the whole list, not one per tool.
    ASSERT_EQ(results.size(), 1u);
    const TestPartResult& result = results.front();
    EXPECT_EQ(result.type(), testCase.expected);
    // The message names only the missing tool.
    EXPECT_THAT(result.message(), ::testing::HasSubstr("/nonexistent/krv-missing-tool is not installed"));
    // /bin/sh is installed, so a message that named it would list tools that are not missing.
    EXPECT_THAT(result.message(), ::testing::Not(::testing::HasSubstr("/bin/sh")));
  }
}

TEST(RequiredToolsTest, PresentToolsLetTheTestRun) {
  for (const auto& ci : {std::optional<std::string>(), std::optional<std::string>("1")}) {
    // With present tools, neither an unset CI nor CI=1 produces any result.
    EXPECT_EQ(reported(requirePresentTools, ci).size(), 0u);
  }
}

TEST(RequiredToolsTest, TheVerdictListsEveryMissingTool) {
  // The missing tools keep the order of the request, and the present one between them is left out.
  // Here "yes" is a CI value that counts as set.
  const auto missing = missingTools({"/nonexistent/a", "/bin/sh", "/nonexistent/b"}, "yes");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->tools, (std::vector<std::filesystem::path>{"/nonexistent/a", "/nonexistent/b"}));
  EXPECT_TRUE(missing->fails);
  // Several missing tools share one message: they are joined by ", " and take "are" instead of
  // "is".
  EXPECT_EQ(missing->message(),
            "/nonexistent/a, /nonexistent/b are not installed (scripts/setup installs them): CI is set, so "
            "this machine is broken");
  // With nothing missing, missingTools returns an empty verdict, and the test runs.
  EXPECT_FALSE(missingTools({"/bin/sh"}, "yes"));
}

// missingRoot takes the user ID and the CI value as parameters, so every case can be checked
// without changing the process's user.
TEST(RequiredToolsTest, ATestThatNeedsRootRunsAsRootAndOtherwiseSkipsOrFailsUnderCI) {
  struct Case {
    uid_t user;
    const char* ci;
    std::optional<std::string> message;  // none: the test runs
  };
  // User 0 runs whatever CI holds. Any other user skips when CI is unset or empty, and fails
  // otherwise.
  const Case cases[] = {
      {0, nullptr, std::nullopt},
      {0, "1", std::nullopt},
      {1000, nullptr, "a mount namespace needs root: skipped"},
      {1000, "", "a mount namespace needs root: skipped"},
      {1000, "1", "a mount namespace needs root: CI is set, so this machine is broken"},
      {65534, "true", "a mount namespace needs root: CI is set, so this machine is broken"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::to_string(testCase.user) + ", CI=" + (testCase.ci ? testCase.ci : "(unset)"));
    const auto missing = missingRoot("a mount namespace", testCase.user, testCase.ci);
    ASSERT_EQ(missing.has_value(), testCase.message.has_value());
    if (missing) {
      EXPECT_EQ(missing->message(), *testCase.message);
      // fails is true exactly for the cases whose message says CI is set.
      EXPECT_EQ(missing->fails, testCase.message->find("CI is set") != std::string::npos);
    }
  }
}

}  // namespace
}  // namespace korvanite::testsupport
