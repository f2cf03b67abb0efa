// A program of the build started by a test with pipes on its standard input and output, its standard
// error appended to a log file that the test shows when it fails.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Process/ChildProcess.h"

namespace korvanite::testsupport {

// The shell only redirects standard error and then becomes the program, so the process number is the
// program's own.
inline std::unique_ptr<platform::ChildProcess> launchWithErrorLog(const std::string& program,
                                                                  const std::filesystem::path& log,
                                                                  const std::vector<std::string>& arguments) {
  std::vector<std::string> shellArguments{"-c", "log=\"$1\"; shift; exec \"$0\" \"$@\" 2>>\"$log\"", program,
                                          log.string()};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  return platform::ChildProcess::launch(
      {"/bin/sh", shellArguments, platform::StreamMode::pipe, platform::StreamMode::pipe});
}

}  // namespace korvanite::testsupport
