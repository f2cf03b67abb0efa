// Shared pieces of the native backend's tests: a virtual clock, a census of a pretend display system,
// the scripted fake helper's folder and its command log.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Control/BackendClock.h"
#include "Sources/DisplayCore/Model/DisplayCensus.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"

namespace korvanite::testing {

// Seconds as the tests compare them.
inline double seconds(BackendClock::Duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Time that moves only when the backend sleeps.
class VirtualClock final : public BackendClock {
 public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep(Duration duration) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(seconds(duration));
    if (duration > Duration::zero()) {
      now_ += duration;
    }
  }
  std::vector<double> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  double elapsed() {
    std::lock_guard lock(mutex_);
    return seconds(now_ - start);
  }

 private:
  static constexpr TimePoint start{std::chrono::seconds(1000)};
  std::mutex mutex_;
  TimePoint now_ = start;
  std::vector<double> sleeps_;
};

using Attributes = std::map<std::string, std::int64_t>;

inline Attributes physical(std::int64_t serial, std::int64_t x = 0, bool main = false) {
  return {{"vendor", 1552}, {"product", 41011}, {"serial", serial},    {"x", x},
          {"y", 0},         {"mirror", 0},      {"main", main ? 1 : 0}};
}

inline Attributes fixture(std::int64_t serial) {
  return {{"vendor", 19286}, {"product", 2}, {"serial", serial}, {"x", 0},
          {"y", 0},          {"mirror", 0},  {"main", 1}};
}

// The display system the fake helper pretends to change: fixed displays, plus the fake helper's
// virtual display exactly while a helper whose activation was committed lives (or for ever, when the
// system is told never to remove it). The census runs on the backend's queue.
class FakeDisplays {
 public:
  static constexpr std::uint32_t ownDisplayID = 900;
  static constexpr std::int64_t ownSerial = 0x80000011;

  explicit FakeDisplays(std::filesystem::path helperFolder) : folder_(std::move(helperFolder)) {}

  DisplayCensus operator()(const std::filesystem::path&, BackendClock::Duration timeout) {
    std::lock_guard lock(mutex_);
    ++calls_;
    timeouts_.push_back(seconds(timeout));
    DisplayCensus census = displays_;
    if (ownDisplayShown()) {
      census[ownDisplayID] = {{"vendor", 19286}, {"product", 1}, {"serial", ownSerial}, {"x", 0}, {"y", 0},
                              {"mirror", 0},     {"main", 0}};
    }
    if (alter_) {
      alter_(calls_, census);
    }
    return census;
  }

  void set(DisplayCensus displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
  }
  void neverRemove(bool never) {
    std::lock_guard lock(mutex_);
    neverRemove_ = never;
  }
  // Changes the census of a given call (counted from 1).
  void alter(std::function<void(int call, DisplayCensus&)> change) {
    std::lock_guard lock(mutex_);
    alter_ = std::move(change);
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<double> timeouts() {
    std::lock_guard lock(mutex_);
    return timeouts_;
  }

 private:
  bool ownDisplayShown() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("active.", 0) != 0) {
        continue;
      }
      const pid_t pid = std::stoi(name.substr(7));
      if (neverRemove_ || platform::birthToken(pid).has_value()) {
        return true;
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::filesystem::path folder_;
  DisplayCensus displays_;
  bool neverRemove_ = false;
  std::function<void(int, DisplayCensus&)> alter_;
  int calls_ = 0;
  std::vector<double> timeouts_;
};

// One command the fake helper received, with the helper's process number.
struct ReceivedCommand {
  pid_t pid = 0;
  TandrelCommand command;
};

inline std::vector<ReceivedCommand> receivedCommands(const std::filesystem::path& helperFolder) {
  std::vector<ReceivedCommand> commands;
  std::ifstream log(helperFolder / "commands.log");
  std::string line;
  while (std::getline(log, line)) {
    const auto tab = line.find('\t');
    commands.push_back(ReceivedCommand{static_cast<pid_t>(std::stoi(line.substr(0, tab))),
                                       platform::json::decodeText<TandrelCommand>(line.substr(tab + 1))});
  }
  return commands;
}

inline std::vector<TandrelCommand::Operation> operations(const std::vector<ReceivedCommand>& commands) {
  std::vector<TandrelCommand::Operation> result;
  for (const auto& received : commands) {
    result.push_back(received.command.operation);
  }
  return result;
}

}  // namespace korvanite::testing
