// A program that a test or the bench starts sees the session bus its starter names, and nothing of the
// desktop session the tests run in, however that session sets up the starter's own environment: each case
// starts a real program (env) with the environment made for it and reads what that program saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/Spawn.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {
namespace {

namespace fs = std::filesystem;

// The session a developer's desktop gives the process that runs the tests.
const std::vector<std::pair<const char*, const char*>> kCallersSession{
    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
    {"DBUS_STARTER_ADDRESS", "unix:path=/run/user/1000/bus"},
    {"DBUS_STARTER_BUS_TYPE", "session"},
    {"AT_SPI_BUS_ADDRESS", "unix:path=/run/user/1000/at-spi/bus_0"},
    {"XDG_RUNTIME_DIR", "/run/user/1000"},
    {"WAYLAND_DISPLAY", "wayland-0"},
    {"WAYLAND_SOCKET", "3"},
    {"XDG_SESSION_TYPE", "wayland"},
    {"DISPLAY", ":0"},
    // Not the session's: passed on as it is.
    {"KRV_ENVIRONMENT_TEST_MARK", "kept"}};

struct EnvironmentCase {
  const char* name;
  const char* bus;  // "UNREACHABLE" stands for the unreachable bus in the test's folder
  std::vector<std::string> entries;
  // What the program sees of each name: every value, in order; none for a name it does not see.
  std::map<std::string, std::vector<std::string>> seen;
};

void PrintTo(const EnvironmentCase& environmentCase, std::ostream* out) {
  *out << environmentCase.name;
}

class ProgramEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {
 protected:
  // What the program env, started with programEnvironment(bus, entries), says of its environment.
  std::multimap<std::string, std::string> seenBy(const std::string& bus,
                                                 const std::vector<std::string>& entries) {
    const fs::path output = folder / "env.out";
    {
      const platform::UniqueFd file = openOutput(output, OutputFile::truncate);
      const pid_t pid = spawn({{"/usr/bin/env"}, programEnvironment(bus, entries), {}, file.get()});
      int status = 0;
      EXPECT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << endingText(status);
    }
    std::multimap<std::string, std::string> seen;
    std::istringstream lines(korvanite::testing::readFile(output));
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      seen.emplace(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
    }
    return seen;
  }

  TemporaryFolder folder;
};

TEST_P(ProgramEnvironmentTest, TheProgramSeesTheBusItsStarterNamesAndNothingOfTheCallersSession) {
  const EnvironmentCase& environmentCase = GetParam();
  std::vector<std::unique_ptr<korvanite::testing::ScopedEnvironment>> session;
  for (const auto& [name, value] : kCallersSession) {
    session.push_back(std::make_unique<korvanite::testing::ScopedEnvironment>(name, value));
  }
  const std::string unreachable = unreachableSessionBus(folder.path());
  const std::string bus =
      std::string(environmentCase.bus) == "UNREACHABLE" ? unreachable : environmentCase.bus;

  const auto seen = seenBy(bus, environmentCase.entries);

  std::map<std::string, std::vector<std::string>> expected = environmentCase.seen;
  for (auto& [name, values] : expected) {
    for (auto& value : values) {
      if (value == "UNREACHABLE") {
        value = unreachable;
      }
    }
  }
  for (const auto& [name, values] : expected) {
    std::vector<std::string> found;
    for (auto [entry, end] = seen.equal_range(name); entry != end; ++entry) {
      found.push_back(entry->second);
    }
    EXPECT_EQ(found, values) << name;
  }
  // Nothing listens where the unreachable bus says.
  EXPECT_FALSE(fs::exists(folder.path() / "no-session-bus"));
}

// Of the caller's session only the mark passes, in every case.
std::map<std::string, std::vector<std::string>> seeing(
    std::map<std::string, std::vector<std::string>> named) {
  std::map<std::string, std::vector<std::string>> all;
  for (const auto& [name, value] : kCallersSession) {
    all[name] = {};
  }
  all["KRV_ENVIRONMENT_TEST_MARK"] = {"kept"};
  for (auto& [name, values] : named) {
    all[name] = std::move(values);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Starters, ProgramEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"APrivateBus",
                        "unix:path=/tmp/test/runtime/bus",
                        {},
                        seeing({{"DBUS_SESSION_BUS_ADDRESS", {"unix:path=/tmp/test/runtime/bus"}}})},
        EnvironmentCase{
            "NoBusForTheProgram", "UNREACHABLE", {}, seeing({{"DBUS_SESSION_BUS_ADDRESS", {"UNREACHABLE"}}})},
        EnvironmentCase{
            "WhatTheProgramNeedsNamedByItsStarter",
            "UNREACHABLE",
            {"DISPLAY=:7", "XDG_RUNTIME_DIR=/tmp/test/runtime", "KRV_ENVIRONMENT_TEST_MARK=replaced"},
            seeing({{"DBUS_SESSION_BUS_ADDRESS", {"UNREACHABLE"}},
                    {"DISPLAY", {":7"}},
                    {"XDG_RUNTIME_DIR", {"/tmp/test/runtime"}},
                    {"KRV_ENVIRONMENT_TEST_MARK", {"replaced"}}})},
        EnvironmentCase{
            "TheLaterOfTwoEntriesCounts",
            "UNREACHABLE",
            {"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/test/other", "HOME=/tmp/a", "HOME=/tmp/b"},
            seeing({{"DBUS_SESSION_BUS_ADDRESS", {"unix:path=/tmp/test/other"}}, {"HOME", {"/tmp/b"}}})}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvanite::testsupport
