// The display world's control tool (krv-displays) run inside a test on a world of the test's own (a
// directory, or a world in memory): for setting the world up, for faults and changes from outside,
// and for reading the arrangement back; and the built program itself, for what only a real process
// shows (its environment, its exit status, its streams).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Platform/Displays/WorldAccess.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ChildProcess.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::testsupport {

// krv-displays with the given arguments on the world; its standard output. The test fails when the
// tool refuses.
inline std::string runWorldTool(const std::filesystem::path& world, std::vector<std::string> arguments) {
  const std::string command = arguments.empty() ? "" : arguments.front();
  arguments.insert(arguments.begin(), {"--world", world.string()});
  std::ostringstream out;
  std::ostringstream err;
  const int status = platform::displays::runDisplaysTool(arguments, out, err);
  EXPECT_EQ(status, 0) << "krv-displays " << command << ": " << err.str();
  return out.str();
}

// krv-displays with the given arguments on a world in memory; as above.
inline std::string runWorldTool(platform::displays::WorldAccess& world,
                                const std::vector<std::string>& arguments) {
  const std::string command = arguments.empty() ? "" : arguments.front();
  std::ostringstream out;
  std::ostringstream err;
  const int status = platform::displays::runDisplaysTool(world, arguments, out, err);
  EXPECT_EQ(status, 0) << "krv-displays " << command << ": " << err.str();
  return out.str();
}

// The displays as the world shows them, without its generation: the arrangement to compare.
inline platform::json::Json worldDisplays(const std::filesystem::path& world) {
  return platform::json::parse(runWorldTool(world, {"show", "--json"}))["displays"];
}
inline platform::json::Json worldDisplays(platform::displays::WorldAccess& world) {
  return platform::json::parse(runWorldTool(world, {"show", "--json"}))["displays"];
}

// The displays of one kind ("physical", "fixture", "virtual").
inline std::vector<platform::json::Json> worldDisplaysOfKind(const std::filesystem::path& world,
                                                             const std::string& kind) {
  std::vector<platform::json::Json> found;
  for (const auto& display : worldDisplays(world)) {
    if (display["kind"] == kind) {
      found.push_back(display);
    }
  }
  return found;
}

// What the built krv-displays program did.
struct WorldToolRun {
  int status = -1;  // the exit status; -1 when a signal ended it
  std::string out;
  std::string err;
};

// The built krv-displays program with the given arguments, its environment changed as env(1) takes
// it ("NAME=VALUE", "-u NAME"). Its standard error passes through a file in scratch.
inline WorldToolRun runWorldToolProgram(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment,
                                        const std::filesystem::path& scratch) {
  const std::filesystem::path errorFile = scratch / "krv-displays.err";
  std::vector<std::string> shellArguments{"-c", "err=$1; shift; exec \"$@\" 2>\"$err\"", "sh",
                                          errorFile.string(), "/usr/bin/env"};
  shellArguments.insert(shellArguments.end(), environment.begin(), environment.end());
  shellArguments.push_back(std::string(KRV_BIN_DIR) + "/krv-displays");
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  auto child = platform::ChildProcess::launch(
      {"/bin/sh", shellArguments, platform::StreamMode::null, platform::StreamMode::pipe});
  const platform::UniqueFd output = child->takeStandardOutput();
  WorldToolRun run;
  run.out = platform::readAtMost(output.get(), 1 << 20);
  const auto status = child->waitFor(std::chrono::seconds(30));
  EXPECT_TRUE(status.has_value()) << "krv-displays did not end";
  if (!status) {
    child->sendSignal(SIGKILL);
    child->waitFor(std::chrono::seconds(5));
  } else if (status->exited) {
    run.status = status->code;
  }
  run.err = korvanite::testing::readFile(errorFile);
  return run;
}

}  // namespace korvanite::testsupport
