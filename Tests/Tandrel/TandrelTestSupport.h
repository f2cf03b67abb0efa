// The real Tandrel program driven over its pipes, against a display world of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ChildProcess.h"
#include "Sources/DisplayCore/Model/DisplayCensus.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"
#include "Sources/DisplayCore/Protocol/TandrelReply.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::tandreltest {

using namespace std::chrono_literals;
namespace json = platform::json;

// The helper's answer to a command it cannot read.
inline constexpr const char* invalidText = "Der Befehl an die Displayverwaltung ist ungültig.";
using Operation = TandrelCommand::Operation;

inline const std::string tandrelPath = std::string(KRV_APP_DIR) + "/Contents/Helpers/Tandrel";

using korvanite::testing::readFile;

// A display world in a temporary folder; the environment points every helper the test starts at it.
class TestWorld {
 public:
  explicit TestWorld(const std::string& preset) {
    tool({"init", preset});
    // Short delays keep the tests quick: new modes after 50 ms, released displays gone after 50 ms.
    tool({"timing", "--mode-delay", "0.05", "--removal-delay", "0.05"});
  }

  std::filesystem::path directory() const { return folder_ / "world"; }
  const testsupport::TemporaryFolder& folder() const { return folder_; }

  // krv-displays with the given arguments; its standard output. The test fails on an error.
  std::string tool(std::vector<std::string> arguments) {
    return testsupport::runWorldTool(directory(), std::move(arguments));
  }

  json::Json show() { return json::parse(tool({"show", "--json"})); }

  // The displays as the world shows them, without the generation: the arrangement to compare.
  json::Json arrangement() { return testsupport::worldDisplays(directory()); }

  // The displays of one kind ("physical", "fixture", "virtual").
  std::vector<json::Json> displaysOfKind(const std::string& kind) {
    return testsupport::worldDisplaysOfKind(directory(), kind);
  }

  void waitUntilNoVirtualDisplay() { tool({"wait", "--until", "no-virtual", "--timeout", "10"}); }

 private:
  testsupport::TemporaryFolder folder_;
  korvanite::testing::ScopedEnvironment world_{"KRV_DISPLAY_WORLD", (folder_.path() / "world").string()};
};

struct ProbeRun {
  platform::ExitStatus status;
  std::string out;
  std::string err;
};

// One helper process with pipes on its standard input and output; its standard error goes to a file.
class HelperRun {
 public:
  explicit HelperRun(const testsupport::TemporaryFolder& folder, std::vector<std::string> arguments = {})
      : logFile_(folder / ("helper-" + std::to_string(counter()++) + ".log")) {
    ::signal(SIGPIPE, SIG_IGN);  // a helper that is gone must not end the test
    process_ = testsupport::launchWithErrorLog(tandrelPath, logFile_, arguments);
    input_ = process_->takeStandardInput();
    output_ = process_->takeStandardOutput();
  }

  ~HelperRun() {
    if (process_->isRunning()) {
      process_->sendSignal(SIGKILL);
      process_->waitFor(5s);
    }
  }

  pid_t pid() const { return process_->pid(); }

  // Writes raw bytes; false when the helper no longer reads.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(input_.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }
  bool sendLine(std::string_view line) { return send(std::string(line) + "\n"); }

  // The next line of standard output, without its line feed; nothing at its end or after the timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto newline = buffered_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        return line;
      }
      if (outputEnded_) {
        return std::nullopt;
      }
      const auto remaining =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (remaining <= 0ms) {
        return std::nullopt;
      }
      pollfd descriptor{output_.get(), POLLIN, 0};
      if (::poll(&descriptor, 1, static_cast<int>(remaining.count())) <= 0) {
        continue;
      }
      char chunk[4096];
      const ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
      if (count <= 0) {
        outputEnded_ = count == 0 || errno != EINTR;
        continue;
      }
      buffered_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Everything the helper still writes until its output ends.
  std::string remainingOutput(std::chrono::milliseconds timeout = 20s) {
    std::string rest;
    while (auto line = readLine(timeout)) {
      rest += *line + "\n";
    }
    return rest + std::exchange(buffered_, {});
  }

  json::Json replyJson(std::chrono::milliseconds timeout = 20s) {
    const auto line = readLine(timeout);
    if (!line) {
      ADD_FAILURE() << "no reply from the helper";
      return json::Json();
    }
    return json::parse(*line);
  }

  TandrelReply exchange(const TandrelCommand& command) {
    EXPECT_TRUE(sendLine(json::encodeText(command)));
    const auto line = readLine();
    if (!line) {
      ADD_FAILURE() << "no reply to " << json::encodeText(command);
      return TandrelReply{};
    }
    const TandrelReply reply = json::decodeText<TandrelReply>(*line);
    EXPECT_EQ(reply.requestID, command.requestID);
    return reply;
  }

  void closeInput() { input_.reset(); }

  std::optional<platform::ExitStatus> waitForExit(std::chrono::milliseconds timeout = 20s) {
    return process_->waitFor(timeout);
  }
  bool isRunning() { return process_->isRunning(); }

  std::string log() const { return readFile(logFile_); }

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }

  std::filesystem::path logFile_;
  std::unique_ptr<platform::ChildProcess> process_;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  std::string buffered_;
  bool outputEnded_ = false;
};

// A census helper run, as the application starts one.
inline ProbeRun runProbe(const testsupport::TemporaryFolder& folder, bool physicalSize = false) {
  const auto errorFile = folder / "probe.err";
  std::vector<std::string> arguments{"-c", "exec \"$0\" \"$@\" 2>\"$KRV_PROBE_ERR\"", tandrelPath, "--probe"};
  if (physicalSize) {
    arguments.push_back("--physical-size");
  }
  const korvanite::testing::ScopedEnvironment errors("KRV_PROBE_ERR", errorFile.string());
  auto process = platform::ChildProcess::launch(
      {"/bin/sh", arguments, platform::StreamMode::null, platform::StreamMode::pipe});
  platform::UniqueFd output = process->takeStandardOutput();
  std::string out;
  char chunk[4096];
  while (true) {
    const ssize_t count = ::read(output.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    out.append(chunk, static_cast<std::size_t>(count));
  }
  const auto status = process->waitFor(20s);
  EXPECT_TRUE(status.has_value()) << "the census helper does not end";
  return ProbeRun{status.value_or(platform::ExitStatus{}), out, readFile(errorFile)};
}

inline DisplayCensus census(const testsupport::TemporaryFolder& folder) {
  const ProbeRun run = runProbe(folder);
  EXPECT_TRUE(run.status.success()) << run.err;
  return json::decodeText<DisplayCensus>(run.out);
}

// A configuration of a 2752 x 2064 panel at 264 ppi (modes 1376 x 1032 up to 2048 x 1536 points).
inline DisplayConfiguration testConfiguration(DisplaySize size = DisplaySize::native) {
  return DisplayConfiguration::make(IPadGeometry{"test-geometry", 2752, 2064, 264, {}}, size, "Test iPad");
}

inline TandrelCommand command(Operation operation, std::optional<DisplayCensus> observed) {
  TandrelCommand result;
  result.requestID = platform::UUID::random();
  result.operation = operation;
  result.observedDisplays = std::move(observed);
  return result;
}

inline TandrelCommand prepareCommand(const DisplayCensus& observed) {
  TandrelCommand result = command(Operation::prepare, observed);
  result.configuration = testConfiguration();
  result.recoverySessionID = platform::UUID::random();
  return result;
}

inline TandrelCommand activateCommand(const DisplayCensus& observed, const platform::UUID& preparationID,
                                      const DisplayConfiguration& configuration = testConfiguration()) {
  TandrelCommand result = command(Operation::activate, observed);
  result.configuration = configuration;
  result.preparationID = preparationID;
  return result;
}

inline TandrelCommand commitCommand(Operation operation, const DisplayCensus& observed,
                                    const platform::UUID& preparationID) {
  TandrelCommand result = command(operation, observed);
  result.preparationID = preparationID;
  return result;
}

inline TandrelCommand journalCommand(Operation operation, const DisplayCensus& observed,
                                     const RecoveryJournal& journal, std::optional<bool> verifyOnly = {}) {
  TandrelCommand result = command(operation, observed);
  result.journal = journal;
  result.verifyOnly = verifyOnly;
  return result;
}

}  // namespace korvanite::tandreltest
