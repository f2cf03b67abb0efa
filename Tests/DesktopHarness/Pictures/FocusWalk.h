// Walking the keyboard focus through a window in the keyboard tests: one key press at a time, naming the
// control that has the focus after each.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvanite::testsupport {

// Every control the focus visits once round, until it is back at the first; empty when it never comes
// back within the limit.
inline std::vector<std::string> focusRound(const std::function<void()>& press,
                                           const std::function<std::string()>& focused, int limit) {
  std::vector<std::string> visited;
  for (int step = 0; step < limit; ++step) {
    press();
    const auto name = focused();
    if (!visited.empty() && name == visited.front()) {
      return visited;
    }
    visited.push_back(name);
  }
  return {};
}

// Presses until the named control has the focus; false when it never does within the limit.
inline bool focusUntil(const std::function<void()>& press, const std::function<std::string()>& focused,
                       const std::string& name, int limit) {
  for (int step = 0; step < limit; ++step) {
    press();
    if (focused() == name) {
      return true;
    }
  }
  return false;
}

}  // namespace korvanite::testsupport
