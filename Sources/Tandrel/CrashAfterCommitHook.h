// Test hook: a helper started with "--test-fixtures" and "--test-crash-after-commit" dies by SIGKILL
// right after a successful activation, before its reply, as if it had crashed at the worst moment.
// Tests use it to check the application's recovery.
#pragma once

#include <string_view>

namespace korvanite {

class CrashAfterCommitHook {
 public:
  // The environment variable that names the marker file.
  static constexpr std::string_view markerVariable = "KRV_TEST_CRASH_MARKER";
  static constexpr std::string_view markerContent = "committed";

  // Writes "committed" to the marker file, when the environment names one, and kills the own process.
  [[noreturn]] static void fire();

  // Replaces the marker file with one of mode 0600 that holds "committed". Its folder must be private
  // to the user, and the file is replaced, never written through, so the hook can never be pointed
  // at another file. False when it cannot be written.
  static bool writeMarker(const char* path);
};

}  // namespace korvanite
