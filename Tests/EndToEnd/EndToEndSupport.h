// Shared pieces of the end-to-end and crash tests: a display world and a recovery folder of the test's
// own, and runs of the driver program (the real controller and backend, which start the real Tandrel).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::endtoend {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = platform::json::Json;

inline const std::string driverPath = std::string(KRV_BIN_DIR) + "/krv-e2e-driver";

using korvanite::testing::readFile;

// Polls until the condition holds or the limit passes; whether it held in the end.
inline bool eventually(const std::function<bool()>& wanted, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (wanted()) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return wanted();
}

// A display world and a recovery folder in a temporary folder of their own.
class Stage {
 public:
  explicit Stage(const std::string& preset = "laptop+external") {
    tool({"init", preset});
    // Short delays keep the runs quick: new modes after 50 ms, released displays gone after 50 ms.
    tool({"timing", "--mode-delay", "0.05", "--removal-delay", "0.05"});
  }

  fs::path world() const { return folder_ / "world"; }
  fs::path recovery() const { return folder_ / "Application Support" / "Recovery"; }
  fs::path journalFile() const { return recovery() / "recovery.json"; }
  const testsupport::TemporaryFolder& folder() const { return folder_; }

  // krv-displays with the given arguments; its standard output. The test fails on an error.
  std::string tool(std::vector<std::string> arguments) {
    return testsupport::runWorldTool(world(), std::move(arguments));
  }

  // The displays as the world shows them, without its generation: the arrangement to compare.
  Json arrangement() { return testsupport::worldDisplays(world()); }

  std::vector<Json> displaysOfKind(const std::string& kind) {
    return testsupport::worldDisplaysOfKind(world(), kind);
  }

  std::optional<RecoveryJournal> journal() { return FileRecoveryJournalStore(recovery()).load(); }

  // Waits until no process the stored journal names still runs: the helpers of a program that was
  // killed end by themselves once their input is gone.
  void waitForRecordedProcesses() {
    const auto journal = this->journal();
    if (!journal) {
      return;
    }
    for (const auto& process : {journal->ownerProcess, journal->restorationProcess}) {
      if (!process) {
        continue;
      }
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (platform::ownerState(process->pid, process->birthToken) != platform::OwnerState::gone &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_EQ(platform::ownerState(process->pid, process->birthToken), platform::OwnerState::gone)
          << "the recorded helper " << process->pid << " still runs";
    }
  }

 private:
  testsupport::TemporaryFolder folder_;
};

// One run of the driver. Its standard error goes to a file in the stage's folder.
class DriverRun {
 public:
  DriverRun(Stage& stage, const std::vector<std::string>& steps, std::vector<std::string> options = {})
      : log_(stage.folder() / ("driver-" + std::to_string(counter()++) + ".log")) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments{"--world", stage.world().string(), "--recovery",
                                       stage.recovery().string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    process_ = testsupport::launchWithErrorLog(driverPath, log_, arguments);
    input_ = process_->takeStandardInput();
    output_ = process_->takeStandardOutput();
  }

  ~DriverRun() {
    if (process_->isRunning()) {
      process_->sendSignal(SIGKILL);
      process_->waitFor(10s);
    }
  }

  // Reads the driver's lines until one satisfies the predicate (true) or its output ends (false).
  bool readUntil(const std::function<bool(const Json&)>& wanted, std::chrono::milliseconds limit = 180s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      std::size_t end;
      while ((end = buffered_.find('\n')) != std::string::npos) {
        const std::string text = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        Json line = platform::json::parse(text);
        lines_.push_back(line);
        if (wanted && wanted(line)) {
          return true;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "the driver did not finish in time\n" << diagnosis();
        return false;
      }
      pollfd descriptor{output_.get(), POLLIN, 0};
      if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char chunk[4096];
      const ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
      if (count <= 0) {
        return false;
      }
      buffered_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Reads to the end and waits for the driver's exit.
  platform::ExitStatus finish() {
    readUntil({});
    const auto status = process_->waitFor(60s);
    EXPECT_TRUE(status.has_value()) << "the driver did not end";
    return status.value_or(platform::ExitStatus{});
  }

  // Lets a "hold" step go on.
  void release() {
    const char line = '\n';
    EXPECT_EQ(::write(input_.get(), &line, 1), 1);
  }

  const std::vector<Json>& lines() const { return lines_; }

  // The state line written after the step with this text.
  Json step(const std::string& text) const {
    for (const auto& line : lines_) {
      if (line.contains("step") && line["step"] == text) {
        return line;
      }
    }
    ADD_FAILURE() << "no line for step " << text << "\n" << diagnosis();
    return Json::object();
  }

  std::vector<std::string> backendSteps() const { return valuesOf("backendStep"); }
  std::vector<std::string> logs() const { return valuesOf("log"); }
  std::vector<Json> events() const {
    std::vector<Json> found;
    for (const auto& line : lines_) {
      if (line.contains("event")) {
        found.push_back(line["event"]);
      }
    }
    return found;
  }

  std::string diagnosis() const {
    std::string text = "driver output:\n";
    for (const auto& line : lines_) {
      text += line.dump() + "\n";
    }
    const std::string errors = readFile(log_);
    return text + "driver log (last part):\n" +
           errors.substr(errors.size() > 6000 ? errors.size() - 6000 : 0);
  }

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }

  std::vector<std::string> valuesOf(const char* key) const {
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      if (line.contains(key)) {
        found.push_back(line[key].get<std::string>());
      }
    }
    return found;
  }

  fs::path log_;
  std::unique_ptr<platform::ChildProcess> process_;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  std::string buffered_;
  std::vector<Json> lines_;
};

// Runs the driver to its end; the run, for its lines.
inline std::unique_ptr<DriverRun> drive(Stage& stage, const std::vector<std::string>& steps,
                                        std::vector<std::string> options = {}) {
  auto run = std::make_unique<DriverRun>(stage, steps, std::move(options));
  const auto status = run->finish();
  EXPECT_TRUE(status.success()) << run->diagnosis();
  return run;
}

}  // namespace korvanite::endtoend
