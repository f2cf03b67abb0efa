// The processes of the machine as the bench's tests look for those a run left behind: by a folder of the
// test's that their command lines name.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace korvanite::bench {

// The command line of a process that runs, its arguments separated by spaces; empty when it has ended,
// reaped or not.
inline std::string commandLine(pid_t pid) {
  // Read with the system's calls: a process that ends while it is read fails the read, on which the
  // stream library would throw.
  const int file = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  std::string line;
  char buffer[4096];
  ssize_t count;
  while (file >= 0 && (count = ::read(file, buffer, sizeof buffer)) > 0) {
    line.append(buffer, static_cast<std::size_t>(count));
  }
  if (file >= 0) {
    ::close(file);
  }
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

// The processes that run with text in their command line, with that line.
inline std::map<pid_t, std::string> processesNaming(const std::string& text) {
  std::map<pid_t, std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = std::stoi(name);
    if (std::string line = commandLine(pid); line.find(text) != std::string::npos) {
      found.emplace(pid, std::move(line));
    }
  }
  return found;
}

}  // namespace korvanite::bench
