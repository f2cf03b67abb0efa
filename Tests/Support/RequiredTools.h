// The programs a test needs from the machine (Xvfb, trayer, xdotool). On a developer's machine a missing
// one skips the test; on a build machine (the environment variable CI set to anything) scripts/setup has
// installed them, so a missing one is a broken machine and fails the test instead of letting the run pass.
#pragma once

#include <gtest/gtest.h>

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

// The tools that are not there, and whether that fails the test; nothing when every tool is there.
// ci is the value of the environment variable CI (null when it is not set).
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
  missing.fails = ci != nullptr && *ci != '\0';
  return missing;
}

}  // namespace korvanite::testsupport

// Ends the test (or SetUp) here when one of the given tools is missing: skipped, or failed under CI.
#define KRV_REQUIRE_TOOLS(...)                                                                \
  do {                                                                                        \
    if (const auto krvMissingTools = ::korvanite::testsupport::missingTools({__VA_ARGS__})) { \
      if (krvMissingTools->fails) {                                                           \
        GTEST_FAIL() << krvMissingTools->message();                                           \
      }                                                                                       \
      GTEST_SKIP() << krvMissingTools->message();                                             \
    }                                                                                         \
  } while (false)
