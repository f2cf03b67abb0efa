// The display world's control tool (krv-displays) run inside a test on a world of the test's own (a
// directory, or a world in memory): for setting the world up, for faults and changes from outside,
// and for reading the arrangement back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Platform/Displays/WorldAccess.h"
#include "Platform/Json/StrictJson.h"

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

}  // namespace korvanite::testsupport
