// What krv-tray-host, the StatusNotifierItem host of the desktop tests, has read: it writes each reading
// to its output file in one step, {"ready": true} once it holds the watcher's name, then what it read of the
// last item that registered. A test waits here for the reading it needs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Json/StrictJson.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::testsupport {

// The host's reading in file once holds() is true of it; none when limit passes first.
inline std::optional<platform::json::Json> trayHostReading(
    const std::filesystem::path& file, std::chrono::milliseconds limit,
    const std::function<bool(const platform::json::Json&)>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const std::string text = korvanite::testing::readFile(file);
    if (!text.empty()) {
      auto reading = platform::json::parse(text);
      if (holds(reading)) {
        return reading;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Whether the host holds the watcher's name, or has already read an item.
inline bool trayHostReady(const platform::json::Json& reading) {
  return reading.contains("ready") || reading.contains("service");
}

// Whether the reading is of an item with an icon name and at least one pixmap.
inline bool readsAnItemWithItsIcon(const platform::json::Json& reading) {
  return reading.contains("iconName") && reading.contains("pixmaps") && !reading["pixmaps"].empty();
}

// The entries of the item's menu in the reading, each as a panel draws it: its label, "(disabled)", and
// its check mark's state where it has one.
inline std::vector<std::string> trayHostMenuLines(const platform::json::Json& reading) {
  std::vector<std::string> lines;
  for (const auto& entry : reading["menu"]["entries"]) {
    std::string line = entry["label"].get<std::string>();
    if (!entry["enabled"].get<bool>()) {
      line += " (disabled)";
    }
    if (entry["toggleType"].get<std::string>() == "checkmark") {
      line += entry["toggleState"].get<int>() == 1 ? " [on]" : " [off]";
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace korvanite::testsupport
