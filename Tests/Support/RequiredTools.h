// The programs a test needs from the machine (Xvfb, trayer, xdotool), and root where a test needs it. On a
// developer's machine a missing one skips the test; on a build machine (the environment variable CI set to
// anything) scripts/setup has installed the programs and the tests run as root, so a missing one is a
// broken machine and fails the test instead of letting the run pass.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace korvanite::testsupport {

struct MissingTools {
  std::vector<std::filesystem::path> tools;
  bool fails = false;  // true on a build machine

  std::string message() const {
    std::string names;
    for (const auto& tool : tools) {
      names += (names.empty() ? "" : ", ") + tool.string();
    }
    return names + (tools.size() == 1 ? " is" : " are") + " not installed (scripts/setup installs " +
           (tools.size() == 1 ? "it" : "them") + ")" +
           (fails ? ": CI is set, so this machine is broken" : ": skipped");
  }
};

// Whether ci, the value of the environment variable CI (null when it is not set), says a build machine.
inline bool onBuildMachine(const char* ci) {
  return ci != nullptr && *ci != '\0';
}

// The tools that are not there, and whether that fails the test; nothing when every tool is there.
inline std::optional<MissingTools> missingTools(std::initializer_list<std::filesystem::path> tools,
                                                const char* ci = std::getenv("CI")) {
  MissingTools missing;
  for (const auto& tool : tools) {
    std::error_code error;
    if (!std::filesystem::exists(tool, error)) {
      missing.tools.push_back(tool);
    }
  }
  if (missing.tools.empty()) {
    return std::nullopt;
  }
  missing.fails = onBuildMachine(ci);
  return missing;
}

// A test that needs root for what it sets up, run by another user.
struct MissingRoot {
  std::string needs;
  bool fails = false;  // true on a build machine

  std::string message() const {
    return needs + " needs root" + (fails ? ": CI is set, so this machine is broken" : ": skipped");
  }
};

// What a test that needs root lacks when the user given runs it, and whether that fails the test; nothing
// when root runs it.
inline std::optional<MissingRoot> missingRoot(const std::string& needs, uid_t user = ::geteuid(),
                                              const char* ci = std::getenv("CI")) {
  if (user == 0) {
    return std::nullopt;
  }
  return MissingRoot{needs, onBuildMachine(ci)};
}

}  // namespace korvanite::testsupport

// Ends the test (or SetUp) here when what it needs is missing (a MissingTools or MissingRoot): skipped,
// or failed under CI.
#define KRV_END_TEST_WHEN_MISSING(missing)     \
  do {                                         \
    if (const auto krvMissing = (missing)) {   \
      if (krvMissing->fails) {                 \
        GTEST_FAIL() << krvMissing->message(); \
      }                                        \
      GTEST_SKIP() << krvMissing->message();   \
    }                                          \
  } while (false)

// The test goes on only when every tool given is there.
#define KRV_REQUIRE_TOOLS(...) \
  KRV_END_TEST_WHEN_MISSING(::korvanite::testsupport::missingTools({__VA_ARGS__}))

// The test goes on only as root, which what the text names needs.
#define KRV_REQUIRE_ROOT(needs) KRV_END_TEST_WHEN_MISSING(::korvanite::testsupport::missingRoot(needs))
