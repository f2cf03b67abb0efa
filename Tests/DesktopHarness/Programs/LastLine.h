// The last thing a program said in its log, for the one line in which a starter says why it stopped.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace korvanite::testsupport {

// The text of the last non-empty line of a file, cut at 200 characters; empty without one.
inline std::string lastLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) {
      last = line;
    }
  }
  return last.size() > 200 ? last.substr(0, 200) + "…" : last;
}

}  // namespace korvanite::testsupport
