// The test data that several suites share, kept as named files under Tests/Fixtures (worlds/,
// journals/, logs/) and read by name: "worlds/laptop+external.json". A suite that reads them links
// krv_test_fixtures, which says where the folder is.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Displays/MemoryWorld.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite::testsupport {

inline std::filesystem::path fixturePath(std::string_view name) {
  return std::filesystem::path(KRV_TEST_FIXTURES_DIR) / name;
}

// The file's bytes as they are; throws when there is no such fixture, so that a misspelt name fails
// the test instead of handing it empty data.
inline std::string fixtureText(std::string_view name) {
  const std::filesystem::path path = fixturePath(name);
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    throw std::runtime_error("no test fixture " + path.string());
  }
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The file's lines, each with its line break.
inline std::vector<std::string> fixtureLines(std::string_view name) {
  const std::string text = fixtureText(name);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

inline platform::json::Json fixtureJson(std::string_view name) {
  return platform::json::parse(fixtureText(name));
}

// A display world from worlds/<name>.json (the form of world.json).
inline platform::displays::World fixtureWorld(std::string_view name) {
  return platform::displays::MemoryWorld::fromJsonText(fixtureText("worlds/" + std::string(name) + ".json"));
}

// The same world as of the given boot: the boot a world on disk must match to be taken as it is.
inline platform::displays::World fixtureWorld(std::string_view name, std::string bootID) {
  platform::displays::World world = fixtureWorld(name);
  world.bootID = std::move(bootID);
  return world;
}

}  // namespace korvanite::testsupport
