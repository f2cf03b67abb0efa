// The helper's command line. Options are looked for anywhere among the arguments, by exact text; there
// are no others, and unknown arguments are ignored.
#pragma once

#include <span>
#include <string_view>

namespace korvanite {

struct TandrelOptions {
  bool probe = false;                 // "--probe": write the census of the online displays and end
  bool physicalSize = false;          // "--physical-size": the census also holds each display's physical size
  bool testFixtures = false;          // "--test-fixtures": only test-fixture displays are ever touched
  bool testCrashAfterCommit = false;  // "--test-crash-after-commit": test hook, only with test fixtures

  // The arguments after the program name.
  static TandrelOptions parse(std::span<const std::string_view> arguments);
  static TandrelOptions parse(int argc, const char* const* argv);

  // The crash hook acts only in test-fixture mode, so no command line can make a helper that drives
  // real displays kill itself after a commit.
  bool crashAfterCommit() const { return testFixtures && testCrashAfterCommit; }
};

}  // namespace korvanite
