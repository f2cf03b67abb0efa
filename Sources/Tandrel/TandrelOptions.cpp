/*
 * Turns the command line into TandrelOptions: each argument that equals one of four option texts
 * sets its flag, repeats change nothing, and anything else is skipped.
 */
#include "Sources/Tandrel/TandrelOptions.h"

#include <vector>

namespace korvanite {

TandrelOptions TandrelOptions::parse(std::span<const std::string_view> arguments) {
  TandrelOptions options;
  for (const std::string_view argument : arguments) {
    if (argument == "--probe") {
      options.probe = true;
    } else if (argument == "--physical-size") {
      options.physicalSize = true;
    } else if (argument == "--test-fixtures") {
      options.testFixtures = true;
    } else if (argument == "--test-crash-after-commit") {
      options.testCrashAfterCommit = true;
    }
  }
  return options;
}

TandrelOptions TandrelOptions::parse(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  // Index 0 is the program name; an argc of 1 or less leaves every flag false.
  for (int index = 1; index < argc; ++index) {
    arguments.emplace_back(argv[index]);
  }
  return parse(arguments);
}

}  // namespace korvanite
