// The world directory and its files: checks, first use, damaged files, refused accesses, watching.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Displays/WorldStore.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/Fixtures.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::platform::displays {
namespace {

using namespace std::chrono_literals;
using korvanite::testing::entriesOf;
using korvanite::testing::readFile;
using korvanite::testing::ScopedEnvironment;
using korvanite::testing::TemporaryDirectory;
using korvanite::testing::writeFile;

// Fixture shared by every test below: world() is only a path inside a fresh temporary directory,
// and nothing creates it, so each test either lets WorldStore create it or plants something there
// first.
class WorldStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path world() const { return temporary.path() / "world"; }
  TemporaryDirectory temporary;
};

TEST_F(WorldStoreTest, FirstUseCreatesAPrivateDirectoryWithTheDefaultWorld) {
  ::umask(0);  // the directory is 0700 whatever the umask says
  WorldStore store(world());
  ::umask(022);
  struct stat status {};
  ASSERT_EQ(::lstat(world().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  std::size_t displays = 0;
  // Two displays are expected in the default world, and the file must exist afterwards with no
  // world.json.tmp left beside it.
  store.access([&](WorldCore& core) { displays = core.world().displays.size(); });
  EXPECT_EQ(displays, 2u);
  EXPECT_TRUE(std::filesystem::exists(world() / "world.json"));
  EXPECT_FALSE(std::filesystem::exists(world() / "world.json.tmp"));
}

// One way the world path can be unfit: prepare plants it, and message is a fragment the error text
// must contain; PrintTo makes gtest print only the name.
struct UnusableCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> prepare;
  const char* message;

  friend void PrintTo(const UnusableCase& value, std::ostream* out) { *out << value.name; }
};

class UnusableDirectoryTest : public WorldStoreTest, public ::testing::WithParamInterface<UnusableCase> {};

// Construction must throw, and the error must name both the problem and the full path; if it does
// not throw, FAIL() ends the test inside the try.
TEST_P(UnusableDirectoryTest, IsRefusedWithAClearError) {
  GetParam().prepare(world());
  try {
    WorldStore store(world());
    FAIL() << "accepted";
  } catch (const WorldStoreError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(world().string()), std::string::npos) << error.what();
  }
  // A refused directory must also be left without a world file.
  EXPECT_FALSE(std::filesystem::exists(world() / "world.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableDirectoryTest,
    ::testing::Values(UnusableCase{"openToOthers",
                                   [](const auto& path) {
                                     // The mode is set with chmod after creation because the mode
                                     // create_directory gives depends on the umask; 0755 lets
                                     // others read and enter.
                                     std::filesystem::create_directory(path);
                                     ::chmod(path.c_str(), 0755);
                                   },
                                   "mode 0755"},
                      UnusableCase{"symbolicLink",
                                   [](const auto& path) {
                                     // The link target itself is private (0700), so the only thing
                                     // wrong is that the world path is a symbolic link.
                                     std::filesystem::create_directory(path.string() + "-real");
                                     ::chmod((path.string() + "-real").c_str(), 0700);
                                     std::filesystem::create_directory_symlink(path.string() + "-real", path);
                                   },
                                   "symbolic link"},
                      UnusableCase{"plainFile", [](const auto& path) { std::ofstream(path) << "x"; },
                                   "not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The parent "absent" does not exist: construction must throw and must not create any of the
// missing folders.
TEST_F(WorldStoreTest, MissingParentIsNotCreated) {
  EXPECT_THROW(WorldStore(temporary.path() / "absent" / "world"), WorldStoreError);
  EXPECT_FALSE(std::filesystem::exists(temporary.path() / "absent"));
}

TEST_F(WorldStoreTest, DamagedWorldIsReportedAndLeftAlone) {
  WorldStore store(world());
  store.access([](WorldCore&) {});
  // A valid world exists first; it is then cut off in the middle of its display list, so the JSON
  // cannot parse.
  std::ofstream(world() / "world.json") << "{\"format\":1,\"displays\":[";
  try {
    // The FAIL inside the callback checks that access throws before it hands a damaged world to
    // anyone.
    store.access([](WorldCore&) { FAIL() << "ran on a damaged world"; });
    FAIL() << "accepted";
  } catch (const WorldStoreError& error) {
    EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << error.what();
  }
  // The damaged bytes stay exactly as written, so nothing in the failed access rewrote the file.
  EXPECT_EQ(readFile(world() / "world.json"), "{\"format\":1,\"displays\":[");

  // A replacement starts anew.
  store.replace(testsupport::fixtureWorld("empty", WorldStore::currentBootID()));
  // The "empty" fixture has no displays, so an empty list shows that replace works even while the
  // file on disk is damaged.
  store.access([](WorldCore& core) { EXPECT_TRUE(core.world().displays.empty()); });
}

// The callback unplugs display 2 and then throws: the exception leaves access unchanged, and the
// file matches its earlier text, so a callback's changes are written only when it returns
// normally.
TEST_F(WorldStoreTest, AnAccessThatThrowsWritesNothing) {
  WorldStore store(world());
  store.access([](WorldCore&) {});
  const std::string before = readFile(world() / "world.json");
  EXPECT_THROW(store.access([](WorldCore& core) {
    core.unplug(2);
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  EXPECT_EQ(readFile(world() / "world.json"), before);
}

// The unplug raises the generation; after replace, the generation must be greater than the last
// one seen, and the "fixtures" world brings two displays of kind fixture.
TEST_F(WorldStoreTest, ReplaceContinuesTheGeneration) {
  WorldStore store(world());
  store.access([](WorldCore& core) { core.unplug(2); });
  std::uint64_t generation = 0;
  store.access([&](WorldCore& core) { generation = core.world().generation; });
  store.replace(testsupport::fixtureWorld("fixtures", WorldStore::currentBootID()));
  store.access([&](WorldCore& core) {
    EXPECT_GT(core.world().generation, generation);
    EXPECT_EQ(core.world().displays.size(), 2u);
    EXPECT_EQ(core.world().displays[0].kind, DisplayKind::fixture);
  });
}

TEST_F(WorldStoreTest, WaitForChangeWakesOnAWriteAndTimesOut) {
  WorldStore store(world());
  std::uint64_t generation = 0;
  store.access([&](WorldCore& core) { generation = core.world().generation; });
  // With nothing changing, the wait returns an empty optional once its 30 ms are up.
  EXPECT_FALSE(store.waitForChange(generation, 30ms));

  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    // A second store on the same directory plays another writer; it unplugs after 50 ms, and the 2
    // s bound below shows the wait woke on that write rather than running out its 5 s.
    WorldStore other(world());
    other.access([](WorldCore& core) { core.unplug(2); });
  });
  const auto start = std::chrono::steady_clock::now();
  const auto changed = store.waitForChange(generation, 5s);
  writer.join();
  ASSERT_TRUE(changed);
  EXPECT_GT(*changed, generation);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(WorldStoreTest, WaitForChangeSeesAPassedDelayWithoutAnyWriter) {
  WorldStore store(world());
  std::uint64_t generation = 0;
  store.access([&](WorldCore& core) {
    // Both timing values are 0.05 s, and the settings below change the new virtual display; the
    // wait must report a change once that time has passed, even though no further access writes
    // anything.
    core.setTiming({Seconds(0.05), Seconds(0.05)});
    VirtualDisplayDescriptor descriptor;
    descriptor.maxPixelsWide = descriptor.maxPixelsHigh = 100;
    descriptor.sizeInMillimeters = {10, 10};
    const DisplayID id = core.createVirtual(descriptor, std::nullopt);
    core.applySettings(id, {{{50, 50, 60}}, false}, std::nullopt);
    generation = core.world().generation;
  });
  const auto changed = store.waitForChange(generation, 2s);
  ASSERT_TRUE(changed);
  // After the wait, the virtual display's mode list must hold exactly one mode.
  store.access([](WorldCore& core) { EXPECT_EQ(core.world().displays.back().modes.size(), 1u); });
}

// --- Hostile entries in the world folder ------------------------------------------------------------

enum class Outcome { done, refused, hung };

// Runs the call in a child process, so that a call that blocks (on a FIFO, say) cannot hold up the
// test: after the limit the child is killed and the call counts as hung.
Outcome outcomeInChild(const std::function<void()>& call) {
  // In the child, exit code 0 means the call returned, 1 a WorldStoreError and 2 any other
  // exception; _exit leaves without running the child's copy of gtest's teardown.
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      call();
      ::_exit(0);
    } catch (const WorldStoreError&) {
      ::_exit(1);
    } catch (...) {
      ::_exit(2);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so the parent polls every 2 ms
  // until the 10 s deadline.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    // A child still running after the deadline is killed, then reaped with a blocking waitpid so
    // no zombie is left.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return Outcome::hung;
    }
    std::this_thread::sleep_for(2ms);
  }
  // Exit code 2 or death by a signal fails the test here, yet the return below still reports it as
  // refused, because only exit code 0 counts as done.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the call ended otherwise: " << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::done : Outcome::refused;
}

// Entry names a file inside the world directory that is replaced by a hard link or a FIFO; reader
// and writer are the expected outcomes of an access that changes nothing and of one that unplugs
// display 2.
struct HostileWorldCase {
  const char* name;
  const char* entry;
  bool link;  // a hard link to a file of the user's; otherwise a FIFO
  Outcome reader;
  Outcome writer;

  friend void PrintTo(const HostileWorldCase& value, std::ostream* out) { *out << value.name; }
};

class HostileWorldEntryTest : public WorldStoreTest,
                              public ::testing::WithParamInterface<HostileWorldCase> {};

// The victim outside the directory holds a copy of the real world text, so a hard link to it would
// parse as a valid world; in every case it must keep that text.
TEST_P(HostileWorldEntryTest, NeitherHangsNorWritesThroughIt) {
  WorldStore(world()).access([](WorldCore&) {});
  // A file of the user's that holds a whole world: a linked one must still not pass for the world.
  const auto victim = temporary.path() / "notes.json";
  const std::string victimText = readFile(world() / "world.json");
  writeFile(victim, victimText);
  const auto planted = world() / GetParam().entry;
  // The old entry is removed first, since both create_hard_link and mkfifo fail when the name
  // already exists.
  std::filesystem::remove(planted);
  if (GetParam().link) {
    std::filesystem::create_hard_link(victim, planted);
  } else {
    ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
  }
  // Both calls run in children, so opening a FIFO that blocks counts as hung after 10 s instead of
  // stalling the whole suite.
  EXPECT_EQ(outcomeInChild([&] { WorldStore(world()).access([](WorldCore&) {}); }), GetParam().reader);
  EXPECT_EQ(outcomeInChild([&] { WorldStore(world()).access([](WorldCore& core) { core.unplug(2); }); }),
            GetParam().writer);
  EXPECT_EQ(readFile(victim), victimText);
}

// A FIFO or link standing in for the world file or the lock is refused; the same things at
// world.json.tmp do not stop either access.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileWorldEntryTest,
    ::testing::Values(
        HostileWorldCase{"fifoAsWorld", "world.json", false, Outcome::refused, Outcome::refused},
        HostileWorldCase{"fifoAsLock", "world.lock", false, Outcome::refused, Outcome::refused},
        HostileWorldCase{"linkAsWorld", "world.json", true, Outcome::refused, Outcome::refused},
        HostileWorldCase{"fifoAtTheOldTemporaryName", "world.json.tmp", false, Outcome::done, Outcome::done},
        HostileWorldCase{"linkAtTheOldTemporaryName", "world.json.tmp", true, Outcome::done, Outcome::done}),
    [](const auto& info) { return std::string(info.param.name); });

// The leftover has the .krv-tmp- prefix of a store temporary, while notes.txt has not; after a
// write, only notes.txt survives besides world.json and world.lock.
TEST_F(WorldStoreTest, AWriterRemovesWhatAKilledWriterLeftAndNothingElse) {
  WorldStore store(world());
  store.access([](WorldCore&) {});
  // A writer killed between creating its temporary and renaming it leaves this behind.
  writeFile(world() / ".krv-tmp-world.json.0123", "{\"format\":1");
  writeFile(world() / "notes.txt", "kept");
  store.access([](WorldCore& core) { core.unplug(2); });
  EXPECT_EQ(entriesOf(world()), (std::vector<std::string>{"notes.txt", "world.json", "world.lock"}));
}

// lstat does not follow a final symbolic link, and 0 means the path could not be examined.
ino_t inodeOf(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Each read (a no-change access and the tool's show command) must remove a freshly planted
// leftover while world.json keeps its inode and text.
TEST_F(WorldStoreTest, EveryReadRemovesWhatAKilledWriterLeft) {
  const std::pair<const char*, std::function<void()>> reads[] = {
      {"an access that changes nothing", [&] { WorldStore(world()).access([](WorldCore&) {}); }},
      {"krv-displays show", [&] { testsupport::runWorldTool(world(), {"show"}); }},
  };
  WorldStore(world()).access([](WorldCore&) {});
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    writeFile(world() / ".krv-tmp-world.json.4F2A", "{\"format\":1");
    const std::string text = readFile(world() / "world.json");
    const ino_t file = inodeOf(world() / "world.json");
    read();
    EXPECT_EQ(entriesOf(world()), (std::vector<std::string>{"world.json", "world.lock"}));
    // Read only: the world is the same file as before, not a new one renamed into place.
    EXPECT_EQ(inodeOf(world() / "world.json"), file);
    EXPECT_EQ(readFile(world() / "world.json"), text);
  }
}

// Whether a thread of this process waits for a flock on the file with the inode (as /proc/locks lists
// a blocked request: "N: -> FLOCK ADVISORY WRITE pid major:minor:inode 0 EOF").
bool someoneWaitsForTheLock(ino_t inode) {
  std::ifstream locks("/proc/locks");
  // The leading colon makes the suffix match the whole inode field of major:minor:inode: for inode
  // 123, "08:02:123" matches but "08:02:4123" does not.
  const std::string file = ":" + std::to_string(inode);
  const std::string self = std::to_string(::getpid());
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, access, pid, device;
    words >> number >> arrow >> kind >> advisory >> access >> pid >> device;
    // Only blocked requests carry "->"; a granted line shifts the words one place left, so its
    // second word is "FLOCK" and it fails the arrow check.
    if (arrow == "->" && kind == "FLOCK" && pid == self && device.ends_with(file)) {
      return true;
    }
  }
  return false;
}

// The test is the writer here: it holds the lock and has written its temporary with the marker
// generation 4711, but has not renamed it.
TEST_F(WorldStoreTest, ATemporaryOfAWriteInProgressStays) {
  WorldStore(world()).access([](WorldCore&) {});
  // This test is the writer: it holds the lock and has written its temporary, but not renamed it yet.
  const auto folder = PrivateFolder::openExisting(world(), {});
  ASSERT_TRUE(folder);
  // Kept in an optional so reset() releases the lock at a chosen point, after the reader has
  // queued.
  std::optional<FileLock> writing = folder->lock("world.lock", FileTrust::own);
  World next = testsupport::fixtureWorld("empty", WorldStore::currentBootID());
  next.generation = 4711;
  const std::string temporaryName = ".krv-tmp-world.json.7C1E";
  writeFile(world() / temporaryName, json::dump(next.toJson()) + "\n");

  std::uint64_t seen = 0;
  std::thread reader(
      [&] { WorldStore(world()).access([&](WorldCore& core) { seen = core.world().generation; }); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!someoneWaitsForTheLock(inodeOf(world() / "world.lock")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Checked again after the loop to tell a queued reader from a deadline that ran out.
  const bool waiting = someoneWaitsForTheLock(inodeOf(world() / "world.lock"));
  EXPECT_TRUE(waiting) << "the reader never asked for the lock";
  // The reader came as far as the lock: the temporary is still the writer's to rename.
  EXPECT_TRUE(folder->rename(temporaryName, "world.json"));
  writing.reset();
  reader.join();
  // The reader ran only after the lock was released, so it sees the renamed world with its marker
  // generation.
  EXPECT_EQ(seen, 4711u);
  EXPECT_EQ(entriesOf(world()), (std::vector<std::string>{"world.json", "world.lock"}));
}

// KRV_DISPLAY_WORLD wins even when XDG_RUNTIME_DIR is set; without it an absolute runtime folder
// gets "/korvanite-displays" appended; a relative one is skipped for /dev/shm (if writable and
// searchable) or else /tmp, with the effective user id added, such as
// /dev/shm/korvanite-displays-1000 for user 1000.
TEST(WorldStoreLocation, EnvironmentFirstThenMemoryBackedFolders) {
  const std::string user = std::to_string(::geteuid());
  {
    ScopedEnvironment world("KRV_DISPLAY_WORLD", "/somewhere/world");
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(WorldStore::defaultDirectory(), "/somewhere/world");
  }
  // A nullopt value unsets the variable; these guards last until the end of the test.
  ScopedEnvironment world("KRV_DISPLAY_WORLD", std::nullopt);
  {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(WorldStore::defaultDirectory(), "/run/user/1000/korvanite-displays");
  }
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", "relative/runtime");  // not a usable runtime folder
  const bool sharedMemory = ::access("/dev/shm", W_OK | X_OK) == 0;
  EXPECT_EQ(WorldStore::defaultDirectory(),
            (sharedMemory ? "/dev/shm/korvanite-displays-" : "/tmp/korvanite-displays-") + user);
}

}  // namespace
}  // namespace korvanite::platform::displays
