// Whether a program that a test started ended cleanly: by exit() with status 0, and with no report of a
// sanitizer in its error output. A leak, a fault caught by a sanitizer or a crash of the leak checker
// shows only in the program's error output and in its status, which a test that merely ends the program
// never sees.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "Platform/Process/ChildProcess.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {

// The line of the output that starts a sanitizer's report; none when there is none. The sanitizers name
// themselves in every report; the undefined-behaviour checker's recoverable reports only say
// "runtime error:".
inline std::optional<std::string> sanitizerReport(const std::string& output) {
  std::size_t first = std::string::npos;
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "MemorySanitizer",
                             "UndefinedBehaviorSanitizer", "runtime error:"}) {
    first = std::min(first, output.find(marker));
  }
  if (first == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t newline = output.rfind('\n', first);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  return output.substr(begin, output.find('\n', first) - begin);
}

// Success when the program ended by exit() with the expected code and its output holds no sanitizer
// report; otherwise a failure that says how it ended and shows the output.
inline ::testing::AssertionResult endedCleanly(const std::optional<platform::ExitStatus>& status,
                                               const std::string& output, int expectedCode = 0) {
  std::string how;
  if (!status) {
    how = "did not end";
  } else if (!status->exited) {
    how = "was killed by signal " + std::to_string(status->signalNumber);
  } else if (status->code != expectedCode) {
    how = "ended with status " + std::to_string(status->code);
  } else if (const auto report = sanitizerReport(output)) {
    how = "ended with a sanitizer report: " + *report;
  } else {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << how << "\n--- its error output:\n" << output << "--- end";
}

// What a program that does not end is doing: every thread's stack as gdb reads it, so that a hang names
// itself in the test's failure. Empty when gdb is not there or cannot read the program.
inline std::string threadStacksOf(pid_t pid) {
  constexpr const char* gdb = "/usr/bin/gdb";
  if (!std::filesystem::exists(gdb)) {
    return {};
  }
  const TemporaryFolder folder;
  const auto output = folder.path() / "stacks";
  auto reader = platform::ChildProcess::launch(
      {"/bin/sh",
       {"-c", "exec \"$0\" -p \"$1\" -batch -ex \"thread apply all bt 20\" >\"$2\" 2>&1", gdb,
        std::to_string(pid), output.string()},
       platform::StreamMode::null,
       platform::StreamMode::null});
  if (!reader->waitFor(std::chrono::seconds(60))) {
    reader->sendSignal(SIGKILL);
    reader->waitFor(std::chrono::seconds(10));
  }
  return korvanite::testing::readFile(output);
}

}  // namespace korvanite::testsupport
