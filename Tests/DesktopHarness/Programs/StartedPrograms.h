// The programs a desktop test started, each with the log of its error output, and the verdict on how each
// ended once the test asks them all to end. A program of this build must end cleanly (see ProgramEnding.h),
// with status 0 unless the test said otherwise; an outside tool (the tray, the bus) may end as it likes,
// but a sanitizer report in its log still counts.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Process/ChildProcess.h"
#include "Tests/DesktopHarness/Programs/ProgramEnding.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::testsupport {

class StartedPrograms {
 public:
  // expectedCode: the status the program must end with; none for an outside tool.
  void keep(std::shared_ptr<platform::ChildProcess> process, std::string name, std::filesystem::path log,
            std::optional<int> expectedCode) {
    started_.push_back({std::move(process), std::move(name), std::move(log), expectedCode});
  }

  // The program must end with the code instead (as an interrupted script does).
  void expectEndingWith(const platform::ChildProcess& process, int code) {
    for (auto& started : started_) {
      if (started.process.get() == &process) {
        started.expectedCode = code;
      }
    }
  }

  // Asks every program that still runs to end (SIGTERM), the last started first, and waits for each at
  // most wait before it is killed. The failures, each naming the program and showing its error output;
  // none when every program ended as it must.
  std::vector<std::string> endAll(std::chrono::steady_clock::duration wait) {
    std::vector<std::string> failures;
    for (auto started = started_.rbegin(); started != started_.rend(); ++started) {
      auto& process = *started->process;
      if (process.isRunning()) {
        process.sendSignal(SIGTERM);
      }
      const auto status = process.waitFor(wait);
      std::string stacks;
      if (!status) {
        stacks = threadStacksOf(process.pid());
        process.sendSignal(SIGKILL);
        process.waitFor(std::chrono::seconds(10));
      }
      const auto output = korvanite::testing::readFile(started->log);
      if (started->expectedCode) {
        if (const auto verdict = endedCleanly(status, output, *started->expectedCode); !verdict) {
          const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
          failures.push_back(
              started->name + (status ? "" : " (within " + std::to_string(waited) + " ms after SIGTERM)") +
              ": " + verdict.message() + (stacks.empty() ? "" : "\n--- its threads:\n" + stacks));
        }
      } else if (const auto report = sanitizerReport(output)) {
        failures.push_back(started->name + " reported: " + *report + "\n" + output);
      }
    }
    started_.clear();
    return failures;
  }

 private:
  struct Started {
    std::shared_ptr<platform::ChildProcess> process;
    std::string name;
    std::filesystem::path log;
    std::optional<int> expectedCode;
  };
  std::vector<Started> started_;
};

}  // namespace korvanite::testsupport
