/*
 * Checks where the user's configuration and data folders resolve from HOME, XDG_CONFIG_HOME and
 * XDG_DATA_HOME. Each case sets or unsets the three variables and compares both results. An XDG
 * variable is used only when it holds an absolute path; otherwise the folder falls back under the
 * home folder. A home that is unset or relative gives way to the account's home from the password
 * database.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "Platform/Foundation/StandardDirectories.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::platform {
namespace {

using testing::ScopedEnvironment;

TEST(StandardDirectories, FollowTheBaseDirectoryRules) {
  struct Case {
    std::optional<std::string> home, config, data;
    std::optional<std::string> expectedConfig, expectedData;
  };
  // The expected fallback home is read from the password entry of the running user, so the last
  // two cases hold on any machine.
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const std::string accountHome = entry->pw_dir;
  const Case cases[] = {
      {"/home/u", "/cfg", "/dat", "/cfg", "/dat"},
      {"/home/u", std::nullopt, std::nullopt, "/home/u/.config", "/home/u/.local/share"},
      {"/home/u", "", "", "/home/u/.config", "/home/u/.local/share"},
      // Relative values are ignored: they would depend on the working directory.
      {"/home/u", "cfg", "./dat", "/home/u/.config", "/home/u/.local/share"},
      {"relative", std::nullopt, std::nullopt, accountHome + "/.config", accountHome + "/.local/share"},
      {std::nullopt, "/cfg", std::nullopt, "/cfg", accountHome + "/.local/share"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.home.value_or("<unset>") + " " + test.config.value_or("<unset>"));
    // A nullopt value runs the case with the variable unset, which differs from the empty-string
    // case above it.
    ScopedEnvironment home("HOME", test.home);
    ScopedEnvironment config("XDG_CONFIG_HOME", test.config);
    ScopedEnvironment data("XDG_DATA_HOME", test.data);
    EXPECT_EQ(userConfigurationDirectory(), test.expectedConfig);
    EXPECT_EQ(applicationSupportDirectory(), test.expectedData);
  }
}

}  // namespace
}  // namespace korvanite::platform
