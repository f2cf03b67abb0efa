// A simulated display world of one test: a world in memory made from a preset (or, for a test that
// needs other processes to share it, a private world directory), the display system over it that the
// test hands to the native layer, the log of that system, and the world's control tool for faults and
// foreign changes. The virtual displays' delays are zero unless a test sets them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Displays/DisplayServices.h"
#include "Platform/Displays/FileDisplayServices.h"
#include "Platform/Displays/MemoryDisplayServices.h"
#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/Fixtures.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testing {

using platform::json::Json;

using testsupport::LogCapture;

class NativeWorld : public ::testing::Test {
 protected:
  void SetUp() override { usePreset("laptop+external"); }

  // Replaces the world with a fresh copy of the named test world (Tests/Fixtures/worlds, the same
  // worlds as the presets of "krv-displays init") in memory and makes a new display system over it.
  void usePreset(const std::string& preset) {
    system_.reset();
    services_.reset();
    memory_ = nullptr;
    auto services =
        std::make_unique<platform::displays::MemoryDisplayServices>(testsupport::fixtureWorld(preset));
    memory_ = &services->memoryWorld();
    services_ = std::move(services);
    tool({"timing", "--mode-delay", "0", "--removal-delay", "0"});
    makeSystem();
  }

  // Replaces the world with a fresh preset in a world directory, which forked processes share.
  void useFileWorld(const std::string& preset) {
    system_.reset();
    services_.reset();
    memory_ = nullptr;
    folder_.emplace();
    const auto directory = folder_->path() / "world";
    std::filesystem::create_directories(directory);
    ::chmod(directory.c_str(), 0700);
    tool({"init", preset});
    tool({"timing", "--mode-delay", "0", "--removal-delay", "0"});
    services_ = std::make_unique<platform::displays::FileDisplayServices>(directory, log_);
    makeSystem();
  }

  // A new display system over the same world whose Retina search tells the time and waits with clock.
  void useClock(KRVRunLoopClock clock) {
    clock_ = std::move(clock);
    makeSystem();
  }

  // Runs krv-displays on this world; fails the test when it refuses. Returns its standard output.
  std::string tool(std::vector<std::string> arguments) {
    if (memory_ != nullptr) {
      return testsupport::runWorldTool(*memory_, arguments);
    }
    return testsupport::runWorldTool(folder_->path() / "world", std::move(arguments));
  }

  // The world's displays as krv-displays shows them in JSON.
  Json displaysJSON() {
    if (memory_ != nullptr) {
      return testsupport::worldDisplays(*memory_);
    }
    return testsupport::worldDisplays(folder_->path() / "world");
  }

  Json display(std::uint32_t id) {
    for (const auto& entry : displaysJSON()) {
      if (entry["id"] == id) {
        return entry;
      }
    }
    return Json();
  }

  platform::displays::DisplayServices& services() { return *services_; }
  // What the native layer works on in this test.
  const KRVDisplaySystem& system() const { return *system_; }
  // Every entry the display system has logged.
  LogCapture& log() { return log_; }

  std::optional<testsupport::TemporaryFolder> folder_;  // only for a world on disk
  std::unique_ptr<platform::displays::DisplayServices> services_;
  platform::displays::MemoryWorld* memory_ = nullptr;  // the world, while it is in memory

 private:
  void makeSystem() {
    system_.reset();
    system_ = std::make_unique<KRVDisplaySystem>(*services_, log_, clock_);
  }

  LogCapture log_;
  KRVRunLoopClock clock_;  // empty: the system's
  std::unique_ptr<KRVDisplaySystem> system_;
};

// The preset laptop+external: the built-in panel (main, at 0,0) and the external monitor to its left.
inline constexpr std::uint32_t kPanel = 1;
inline constexpr std::uint32_t kMonitor = 2;

// A recovery journal of this process over the given snapshots (JSON array), in the form the
// application stores.
inline Json makeJournal(const Json& snapshots, std::optional<Json> originalMain = std::nullopt,
                        std::uint32_t ownSerial = 8017) {
  Json journal = Json::object();
  journal["schemaVersion"] = 1;
  journal["sessionID"] = "6F1D2C3B-0A9E-4B8D-9C7F-112233445566";
  journal["ownDisplay"] = {{"vendor", 19286}, {"product", 1}, {"serial", ownSerial}};
  journal["ownerProcess"] = {{"pid", ::getpid()}, {"birthToken", *platform::birthToken(::getpid())}};
  if (originalMain) {
    journal["originalMainDisplay"] = *originalMain;
  }
  journal["snapshots"] = snapshots;
  return journal;
}

}  // namespace korvanite::testing
