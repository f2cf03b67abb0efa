// The safe-file module: hostile entries where a guarded reader, a writer or a lock expects its own
// regular file; the private folder; atomic replacement and its durability; stale temporaries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;
using Reason = SafeFileError::Reason;
using korvanite::testing::entriesOf;
using korvanite::testing::permissionsOf;
using korvanite::testing::readFile;
using korvanite::testing::TemporaryDirectory;
using korvanite::testing::writeFile;

// Read limit in bytes: the overLarge case writes one byte more, and the reading test fills it
// exactly.
constexpr std::size_t kBound = 64;

// Refuses a folder open to others instead of tightening it, and leaves the folder-flush hook
// empty.
PrivateFolder::Options requirePrivate() {
  return {.permissions = PrivateFolder::Permissions::requirePrivate, .syncFolder = {}};
}

// The reason of the SafeFileError that call throws; nothing when it throws nothing.
std::optional<Reason> reasonOf(const std::function<void()>& call) {
  // Only SafeFileError is caught; any other exception leaves the call and fails the test rather
  // than passing for no error.
  try {
    call();
  } catch (const SafeFileError& error) {
    return error.reason();
  }
  return std::nullopt;
}

class SafeFileTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary directory whose "private" child is the folder under test,
  // leaving room beside it for outside files and link targets.
  fs::path folderPath() const { return temporary.path() / "private"; }
  PrivateFolder folder() const {
    // Creates only the last folder, with no durability, and fails when the parent is missing or
    // the folder is open to others.
    return PrivateFolder::create(folderPath(), PrivateFolder::Creation::folder, Durability::none,
                                 requirePrivate());
  }
  fs::path entry(const std::string& name) const { return folderPath() / name; }

  TemporaryDirectory temporary;
};

// --- Reading only what is safely ours ---------------------------------------------------------------

struct HostileCase {
  const char* name;
  FileTrust trust;
  // Puts the hostile entry at file, using outside as the target for links.
  std::function<void(const fs::path& file, const fs::path& outside)> plant;
  Reason reason;

  // Lets gtest name a case by its name instead of dumping the struct's bytes.
  friend void PrintTo(const HostileCase& value, std::ostream* out) { *out << value.name; }
};

class HostileEntryTest : public SafeFileTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileEntryTest, IsRefusedAtOnceAndLeftAlone) {
  const PrivateFolder opened = folder();
  const fs::path outside = temporary.path() / "outside.json";
  writeFile(outside, "{}");
  GetParam().plant(entry("file.json"), outside);
  // A FIFO would block an ordinary open for ever: the call must come back with the refusal.
  EXPECT_EQ(reasonOf([&] { (void)opened.read("file.json", GetParam().trust, kBound); }), GetParam().reason);
  // lock takes no size limit, so an over-large file can be locked; every other case must be
  // refused with the same reason as read.
  EXPECT_EQ(reasonOf([&] { (void)opened.lock("file.json", GetParam().trust); }),
            GetParam().reason == Reason::tooLarge ? std::nullopt : std::optional(GetParam().reason));
  // The outside file keeps its text, so no refusal wrote through a link.
  EXPECT_EQ(readFile(outside), "{}");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileEntryTest,
    ::testing::Values(
        HostileCase{"fifo", FileTrust::own,
                    [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                    Reason::unsafe},
        HostileCase{"symbolicLink", FileTrust::own,
                    [](const fs::path& file, const fs::path& outside) { fs::create_symlink(outside, file); },
                    Reason::unsafe},
        HostileCase{
            "hardLink", FileTrust::own,
            [](const fs::path& file, const fs::path& outside) { fs::create_hard_link(outside, file); },
            Reason::unsafe},
        HostileCase{"folder", FileTrust::own,
                    [](const fs::path& file, const fs::path&) { fs::create_directory(file); },
                    Reason::unsafe},
        HostileCase{"openToOthers", FileTrust::ownPrivate,
                    [](const fs::path& file, const fs::path&) {
                      // Mode 0640 lets the group read; only ownPrivate trust refuses that, so this
                      // case tests the trust level, not the file type.
                      writeFile(file, "{}");
                      ::chmod(file.c_str(), 0640);
                    },
                    Reason::unsafe},
        HostileCase{
            "overLarge", FileTrust::own,
            [](const fs::path& file, const fs::path&) { writeFile(file, std::string(kBound + 1, ' ')); },
            Reason::tooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafeFileTest, ReadsItsOwnFileUpToTheBoundAndNothingForAMissingOne) {
  const PrivateFolder opened = folder();
  // A missing file reads as nullopt rather than an error, and a file of exactly kBound bytes is
  // read whole.
  EXPECT_EQ(opened.read("file.json", FileTrust::ownPrivate, kBound), std::nullopt);
  opened.replace("file.json", std::string(kBound, 'x'), Durability::none);
  EXPECT_EQ(opened.read("file.json", FileTrust::ownPrivate, kBound), std::string(kBound, 'x'));
}

TEST(SafeRead, ADeviceIsNoFileEvenForShippedData) {
  // /dev/zero never ends: only the type check keeps a reader from filling its bound with zeros.
  EXPECT_EQ(reasonOf([] { (void)readIfSafe("/dev/zero", FileTrust::shipped, kBound); }), Reason::unsafe);
}

// --- The folder ---------------------------------------------------------------------------------------

TEST_F(SafeFileTest, ASymbolicLinkInPlaceOfTheFolderIsRefusedAndItsTargetUntouched) {
  // The link target is itself private, so the refusal must come from the link, not from the
  // target's mode.
  const fs::path target = temporary.path() / "target";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0700);
  fs::create_directory_symlink(target, folderPath());
  // Both permission modes refuse the link; makePrivate must not change the target's mode through
  // it either.
  for (const auto permissions :
       {PrivateFolder::Permissions::requirePrivate, PrivateFolder::Permissions::makePrivate}) {
    const PrivateFolder::Options options{.permissions = permissions, .syncFolder = {}};
    try {
      (void)PrivateFolder::create(folderPath(), PrivateFolder::Creation::folderAndParents, Durability::none,
                                  options);
      ADD_FAILURE() << "a linked folder was accepted";
    } catch (const SafeFileError& error) {
      EXPECT_EQ(error.reason(), Reason::unsafe);
      EXPECT_EQ(std::string(error.what()), folderPath().string() + " is a symbolic link");
    }
    EXPECT_EQ(reasonOf([&] { (void)PrivateFolder::openExisting(folderPath(), options); }), Reason::unsafe);
  }
  // The target is still empty: neither create nor openExisting made anything through the link.
  EXPECT_TRUE(entriesOf(target).empty());
}

TEST_F(SafeFileTest, AnOpenFolderIsRefusedOrMadePrivateAsAsked) {
  fs::create_directory(folderPath());
  ::chmod(folderPath().c_str(), 0755);
  // requirePrivate refuses the 0755 folder and leaves its mode alone; makePrivate below tightens
  // it to 0700.
  EXPECT_EQ(reasonOf([&] { (void)folder(); }), Reason::unsafe);
  EXPECT_EQ(permissionsOf(folderPath()), 0755);
  (void)PrivateFolder::openExisting(
      folderPath(), {.permissions = PrivateFolder::Permissions::makePrivate, .syncFolder = {}});
  EXPECT_EQ(permissionsOf(folderPath()), 0700);
}

TEST_F(SafeFileTest, CreatesPrivateFoldersOnlyWhereAsked) {
  // Two parents are missing: Creation::folder refuses with missing and creates nothing, while
  // folderAndParents below creates a, b and private.
  const fs::path deep = temporary.path() / "a" / "b" / "private";
  EXPECT_EQ(reasonOf([&] {
              (void)PrivateFolder::create(deep, PrivateFolder::Creation::folder, Durability::none,
                                          requirePrivate());
            }),
            Reason::missing);
  EXPECT_FALSE(fs::exists(temporary.path() / "a"));

  const mode_t previous = ::umask(0);  // the folders are 0700 whatever the umask says
  (void)PrivateFolder::create(deep.string() + "/", PrivateFolder::Creation::folderAndParents,
                              Durability::fileAndFolder, requirePrivate());
  ::umask(previous);
  // The created parent is 0700 too, not only the last folder, and the trailing slash given above
  // was accepted.
  EXPECT_EQ(permissionsOf(temporary.path() / "a"), 0700);
  EXPECT_EQ(permissionsOf(deep), 0700);
  // openExisting gives nullopt for an absent folder instead of throwing.
  EXPECT_EQ(PrivateFolder::openExisting(temporary.path() / "absent", requirePrivate()), std::nullopt);
}

// --- Replacing ----------------------------------------------------------------------------------------

TEST_F(SafeFileTest, ReplacingNeverWritesThroughWhatIsAlreadyThere) {
  const PrivateFolder opened = folder();
  const fs::path victim = temporary.path() / "victim.json";
  writeFile(victim, "keep me");
  // Entries at the names a fixed temporary would have had, and a hard link and a FIFO at the target.
  fs::create_hard_link(victim, entry("file.json.tmp"));
  ASSERT_EQ(::mkfifo(entry(".file.json.tmp").c_str(), 0600), 0);
  fs::create_hard_link(victim, entry("file.json"));
  // The hard link at file.json is replaced, not written into, so victim keeps its text; the
  // entries at the fixed temporary names do not get in the way.
  opened.replace("file.json", "new", Durability::none);
  EXPECT_EQ(readFile(victim), "keep me");
  EXPECT_EQ(readFile(entry("file.json")), "new");

  fs::remove(entry("file.json"));
  // A FIFO at the target is replaced as well, without replace blocking on it.
  ASSERT_EQ(::mkfifo(entry("file.json").c_str(), 0600), 0);
  opened.replace("file.json", "newer", Durability::none);
  EXPECT_EQ(readFile(entry("file.json")), "newer");
  // The planted entries remain and replace leaves no temporary of its own behind.
  EXPECT_EQ(entriesOf(folderPath()),
            (std::vector<std::string>{".file.json.tmp", "file.json", "file.json.tmp"}));
}

TEST_F(SafeFileTest, ANewFileIsPrivateWhateverTheUmask) {
  const mode_t previous = ::umask(0);
  folder().replace("file.json", "{}", Durability::file);
  ::umask(previous);
  // The file is 0600 even with a umask that masks nothing.
  EXPECT_EQ(permissionsOf(entry("file.json")), 0600);
}

TEST_F(SafeFileTest, AFailedReplacementLeavesTheTargetAndNoTemporary) {
  const PrivateFolder opened = folder();
  fs::create_directories(entry("file.json") / "blocker");  // a rename over a full folder fails
  EXPECT_EQ(reasonOf([&] { opened.replace("file.json", "{}", Durability::file); }), Reason::failed);
  // The non-empty folder is left in place and no temporary is left beside it.
  EXPECT_EQ(entriesOf(folderPath()), std::vector<std::string>{"file.json"});
}

TEST_F(SafeFileTest, TheFolderIsFlushedOnlyForFileAndFolderDurabilityAndAFailedFlushIsReported) {
  fs::create_directory(folderPath());
  ::chmod(folderPath().c_str(), 0700);
  // The syncFolder hook is called for each folder flush; it counts the calls and returns outcome,
  // which is later set to an error.
  int flushes = 0;
  std::error_code outcome;
  const auto opened = PrivateFolder::openExisting(
      folderPath(), {.permissions = PrivateFolder::Permissions::requirePrivate, .syncFolder = [&](int) {
                       ++flushes;
                       return outcome;
                     }});
  opened->replace("file.json", "1", Durability::none);
  opened->replace("file.json", "2", Durability::file);
  // Neither none nor file durability flushes the folder; only fileAndFolder does.
  EXPECT_EQ(flushes, 0);
  opened->replace("file.json", "3", Durability::fileAndFolder);
  EXPECT_EQ(flushes, 1);

  outcome = std::make_error_code(std::errc::io_error);
  try {
    opened->replace("file.json", "4", Durability::fileAndFolder);
    ADD_FAILURE() << "a failed folder flush was not reported";
  } catch (const SafeFileError& error) {
    // A failed folder flush throws unsynced, carrying the error code the hook returned.
    EXPECT_EQ(error.reason(), Reason::unsynced);
    EXPECT_EQ(error.code(), std::errc::io_error);
  }
  EXPECT_EQ(readFile(entry("file.json")), "4");  // in place, only not confirmed
  // remove reports a failed flush the same way, after the file is already gone.
  EXPECT_EQ(reasonOf([&] { opened->remove("file.json", Durability::fileAndFolder); }), Reason::unsynced);
  EXPECT_EQ(entriesOf(folderPath()), std::vector<std::string>{});
}

TEST_F(SafeFileTest, StaleTemporariesAreRemovedAndNothingElse) {
  const PrivateFolder opened = folder();
  // A stale temporary is a prefixed file left by an earlier write; the decoy ".file.json.tmp", the
  // target and the prefixed folder must all survive, so exactly one entry is removed.
  const std::string stale = std::string(PrivateFolder::temporaryPrefix) + "file.json.1234";
  writeFile(entry(stale), "half a fi");
  writeFile(entry("file.json"), "{}");
  writeFile(entry(".file.json.tmp"), "not one of ours");
  fs::create_directory(entry(std::string(PrivateFolder::temporaryPrefix) + "folder"));
  EXPECT_EQ(opened.removeStaleTemporaries(), 1u);
  EXPECT_EQ(entriesOf(folderPath()),
            (std::vector<std::string>{".file.json.tmp", ".krv-tmp-folder", "file.json"}));
}

// --- Locking ------------------------------------------------------------------------------------------

TEST_F(SafeFileTest, ALockIsHeldByOneHolderAtATime) {
  const PrivateFolder opened = folder();
  // The lock file is created 0600. A second tryLock gives nullopt while first is held, and
  // succeeds after first is reset.
  std::optional<FileLock> first = opened.tryLock("lock", FileTrust::ownPrivate);
  ASSERT_TRUE(first);
  EXPECT_EQ(permissionsOf(entry("lock")), 0600);
  EXPECT_FALSE(opened.tryLock("lock", FileTrust::ownPrivate));
  first.reset();
  EXPECT_TRUE(opened.tryLock("lock", FileTrust::ownPrivate));
  // The previous tryLock's result was a temporary and is already released, so lock returns at once
  // with a valid descriptor.
  const FileLock waited = opened.lock("lock", FileTrust::own);
  EXPECT_GE(waited.descriptor(), 0);
}

}  // namespace
}  // namespace korvanite::platform
