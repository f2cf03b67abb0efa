// Changes of the display world by anyone are noticed; mere reads (which take the lock) are not.
#include <gtest/gtest.h>

#include "Platform/Displays/WorldStore.h"
#include "Platform/Displays/WorldWatcher.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform::displays {
namespace {

// The watcher starts after init, so nothing is pending yet. A show --json run only reads the world
// and must not count. A timing change must count exactly once, because takeChanges clears what it
// reports.
TEST(WorldWatcher, AWriteIsOneChangeAndAReadIsNone) {
  testsupport::TemporaryFolder folder;
  const auto directory = folder / "world";
  testsupport::runWorldTool(directory, {"init", "laptop+external"});
  WorldWatcher watcher(WorldStore(directory).directory());
  EXPECT_FALSE(watcher.takeChanges());

  testsupport::runWorldTool(directory, {"show", "--json"});
  EXPECT_FALSE(watcher.takeChanges()) << "a read is no change";

  testsupport::runWorldTool(directory, {"timing", "--mode-delay", "0.05"});
  EXPECT_TRUE(watcher.takeChanges());
  EXPECT_FALSE(watcher.takeChanges()) << "a change is taken once";
}

TEST(WorldWatcher, AMissingDirectoryCannotBeWatched) {
  testsupport::TemporaryFolder folder;
  // A directory that was never created makes the constructor throw WorldWatcherError.
  EXPECT_THROW(WorldWatcher(folder / "nothing"), WorldWatcherError);
}

}  // namespace
}  // namespace korvanite::platform::displays
