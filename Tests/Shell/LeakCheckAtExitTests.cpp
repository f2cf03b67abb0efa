// The leak check that a program of the address sanitizer build runs at its end, with a thread that uses
// a loaded library's thread-local block still running, as the program's Qt threads do: the check must
// end with its verdict, not crash.
#include <gtest/gtest.h>

// Tests/Shell/CMakeLists.txt builds this program for the address sanitizer build only.
#if !defined(__SANITIZE_ADDRESS__)
#error "the leak check at the end runs only in the address sanitizer build"
#endif

#include <chrono>
#include <csignal>

#include "Tests/DesktopHarness/Programs/ProgramEnding.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;

TEST(LeakCheckAtExitTest, AThreadWithALoadedLibrarysThreadLocalBlockLeavesTheCheckWhole) {
  testsupport::TemporaryFolder folder;
  const auto log = folder / "errors.log";
  auto program =
      testsupport::launchWithErrorLog(KRV_EXIT_WITH_LOADED_THREAD_LOCALS, log, {KRV_THREAD_LOCAL_MODULE});
  program->takeStandardInput().reset();
  auto status = program->waitFor(60s);
  if (!status) {
    program->sendSignal(SIGKILL);
    program->waitFor(10s);
  }
  EXPECT_TRUE(testsupport::endedCleanly(status, korvanite::testing::readFile(log)));
}

}  // namespace
}  // namespace korvanite
