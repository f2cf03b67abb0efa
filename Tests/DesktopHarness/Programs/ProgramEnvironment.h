// The environment of a program that a test or the bench starts: this process's own, less whatever leads to
// the desktop session of whoever runs them, with the session bus always named. A test run on a developer's
// desktop would otherwise start its programs on that desktop's bus, where they register their status items
// with the desktop's own tray host and never reach the test's tray.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace korvanite::testsupport {

// The variables through which a program reaches the session of whoever started the tests or the bench:
// its session bus, the bus that started that process (libdbus's starter bus), its accessibility bus (which
// Qt's accessibility bridge joins directly), its runtime folder (libdbus takes $XDG_RUNTIME_DIR/bus when
// no bus is named, and Wayland clients look for their compositor's socket there), its Wayland compositor,
// its session type (Qt 6.4 takes the Wayland platform when it says "wayland") and its X server (libdbus
// also asks the X server to start a bus when it finds none). A starter gives a program the ones it needs.
inline constexpr std::array<std::string_view, 9> sessionVariables{
    "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
    "AT_SPI_BUS_ADDRESS",       "XDG_RUNTIME_DIR",      "WAYLAND_DISPLAY",
    "WAYLAND_SOCKET",           "XDG_SESSION_TYPE",     "DISPLAY"};

namespace environment {

// "NAME" of an entry "NAME=value".
inline std::string_view nameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

inline bool isSessionVariable(std::string_view name) {
  return std::find(sessionVariables.begin(), sessionVariables.end(), name) != sessionVariables.end();
}

}  // namespace environment

// The address of a session bus that nothing serves: a socket in folder that nobody makes. A program given
// it finds no bus and, with the address named, looks for no other.
inline std::string unreachableSessionBus(const std::filesystem::path& folder) {
  return "unix:path=" + (folder / "no-session-bus").string();
}

// This process's environment without the session variables, then the session bus at busAddress, then
// entries, each in place of one of the same name before it.
inline std::vector<std::string> programEnvironment(const std::string& busAddress,
                                                   const std::vector<std::string>& entries) {
  std::vector<std::string> given{"DBUS_SESSION_BUS_ADDRESS=" + busAddress};
  given.insert(given.end(), entries.begin(), entries.end());
  const auto givenLater = [&](auto from, std::string_view name) {
    return std::any_of(from, given.end(),
                       [&](const std::string& entry) { return environment::nameOf(entry) == name; });
  };
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view name = environment::nameOf(*variable);
    if (!environment::isSessionVariable(name) && !givenLater(given.begin(), name)) {
      variables.emplace_back(*variable);
    }
  }
  for (auto entry = given.begin(); entry != given.end(); ++entry) {
    if (!givenLater(std::next(entry), environment::nameOf(*entry))) {
      variables.push_back(*entry);
    }
  }
  return variables;
}

}  // namespace korvanite::testsupport
