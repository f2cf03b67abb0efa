// The environment of a program that a test or the bench starts: this process's own, with the entries the
// starter gives in place of those of the same name.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace korvanite::testsupport {

namespace environment {

// "NAME=" of an entry "NAME=value".
inline std::string_view nameOf(std::string_view entry) {
  return entry.substr(0, entry.find('=') + 1);
}

}  // namespace environment

// This process's environment with entries in place of those of the same name; of two entries with one
// name, the later counts.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& entries) {
  std::vector<std::string> variables;
  const auto given = [&](std::string_view name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return environment::nameOf(entry) == name; });
  };
  for (char** variable = environ; *variable; ++variable) {
    if (!given(environment::nameOf(*variable))) {
      variables.emplace_back(*variable);
    }
  }
  for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
    const bool replacedLater = std::any_of(std::next(entry), entries.end(), [&](const std::string& later) {
      return environment::nameOf(later) == environment::nameOf(*entry);
    });
    if (!replacedLater) {
      variables.push_back(*entry);
    }
  }
  return variables;
}

}  // namespace korvanite::testsupport
