// The relaunch of an updated application: the new program starts with the old one's arguments, and
// only once the old process has ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Updates/Install/RelaunchAfterExit.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;

using korvanite::testing::readFile;

TEST(RelaunchAfterExit, StartsTheProgramWithTheSameArgumentsOnceTheProcessHasEnded) {
  const testsupport::TemporaryFolder folder;
  const fs::path marker = folder / "started";
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t old = ::fork();
  ASSERT_GE(old, 0);
  if (old == 0) {
    // The "old application": arranges the relaunch, then runs until the test lets it end.
    ::close(gate[1]);
    relaunchAfterExit(
        "/bin/sh", {"-c", "printf '%s|%s' \"$1\" \"$2\" > \"$0\"", marker.string(), "two words", "--flag"});
    char byte;
    while (::read(gate[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(gate[0]);
  // While the old process runs, nothing is started (a short look; the end below is what counts).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(marker));
  ::close(gate[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(old, &status, 0), old);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readFile(marker) != "two words|--flag" && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readFile(marker), "two words|--flag");
}

}  // namespace
}  // namespace korvanite::platform
