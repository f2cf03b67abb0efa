/*
 * Exercises the on-disk side of the recovery journal. privateRecoveryDirectory creates or tightens
 * the journal's folder, and FileRecoveryJournalStore saves, loads and removes recovery.json inside
 * it; the path checks of SessionLock::acquire are tested as well. Each fixture test works in its
 * own TemporaryDirectory, below which it builds support, the application folder and Recovery. The
 * tests then check file modes, folder entries and the RecoveryError case each refusal raises. A
 * store can take a folder-flush function, which tests replace to make flushes fail. Tests that
 * hand files to another user need root and skip otherwise, and one forks a child that it kills in
 * the middle of saving.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"
#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"
#include "Sources/DisplayCore/Journal/SessionLock.h"
#include "Tests/DisplayCore/RecoveryStorageSupport.h"
#include "Tests/Support/WithoutPermissionOverride.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using Case = RecoveryError::Case;
using testing::canChangeOwners;
using testing::entriesOf;
using testing::kOtherUser;
using testing::permissionsOf;
using testing::readFile;
using testing::recoveryErrorOf;
using testing::sampleJournal;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;
using testing::writeFile;

// Fixture giving each test a fresh temporary tree; every path the tests use is derived from
// temporary_.
class RecoveryStorage : public ::testing::Test {
 protected:
  // Stands in for the user's data folder, the parent of the application folder.
  fs::path support() const { return temporary_.path() / "support"; }
  fs::path folder() const { return support() / "io.korvanite.Korvanite" / "Recovery"; }
  // The journal is always the file recovery.json directly in the recovery folder.
  fs::path journalFile() const { return folder() / "recovery.json"; }

  // A stored journal written directly, to be damaged by a test.
  void storeRaw(const std::string& bytes, mode_t mode = 0600) {
    // Creates the folder with the code under test, so only the file's bytes and mode are the
    // damage under test.
    privateRecoveryDirectory(folder());
    writeFile(journalFile(), bytes);
    ::chmod(journalFile().c_str(), mode);
  }

  TemporaryDirectory temporary_;
};

// --- The private folder ---------------------------------------------------------------------------

TEST_F(RecoveryStorage, CreatesMissingFoldersPrivatelyAndMakesAnOpenFolderPrivateAgain) {
  // support() exists beforehand with mode 0755. The pre-existing parent must keep that mode, while
  // the two new levels below it become 0700.
  fs::create_directories(support());
  ::chmod(support().c_str(), 0755);
  privateRecoveryDirectory(folder());
  EXPECT_EQ(permissionsOf(folder()), 0700);
  EXPECT_EQ(permissionsOf(folder().parent_path()), 0700);
  EXPECT_EQ(permissionsOf(support()), 0755);  // existing parents are not ours to change

  ::chmod(folder().c_str(), 0755);
  // A trailing slash names the same folder; it must be accepted, and the mode tightened from 0755
  // back to 0700.
  privateRecoveryDirectory(folder().string() + "/");
  EXPECT_EQ(permissionsOf(folder()), 0700);
}

TEST_F(RecoveryStorage, CreatesTheFolderBelowALinkedDataFolder) {
  // Users often link their data folder elsewhere; only the recovery folder itself must not be a link.
  fs::create_directories(temporary_.path() / "elsewhere");
  // support() is a symlink to elsewhere. The new folders are expected at the link's target, so
  // links above the recovery folder are followed.
  fs::create_directory_symlink(temporary_.path() / "elsewhere", support());
  privateRecoveryDirectory(folder());
  EXPECT_EQ(permissionsOf(temporary_.path() / "elsewhere/io.korvanite.Korvanite/Recovery"), 0700);
}

TEST_F(RecoveryStorage, RelativeOrDottedPathsAreRefusedAndNothingLandsInTheWorkingDirectory) {
  const fs::path previous = fs::current_path();
  const fs::path workingDirectory = temporary_.path() / "cwd";
  fs::create_directories(workingDirectory);
  // With the working directory moved here, any relative path let through would create entries in
  // it, which the test checks afterwards.
  fs::current_path(workingDirectory);
  for (const fs::path& bad : {fs::path(), fs::path("Recovery"), fs::path("io.korvanite.Korvanite/Recovery"),
                              fs::path("./Recovery"), folder() / ".." / "Other", folder() / "." / "x"}) {
    SCOPED_TRACE(bad.string());
    // The empty path, the relative paths and the paths with '.' or '..' components must all give
    // unsafeStorage from each of the five entry points.
    EXPECT_EQ(recoveryErrorOf([&] { privateRecoveryDirectory(bad); }), Case::unsafeStorage);
    EXPECT_EQ(recoveryErrorOf([&] { FileRecoveryJournalStore(bad).save(sampleJournal()); }),
              Case::unsafeStorage);
    EXPECT_EQ(recoveryErrorOf([&] { (void)FileRecoveryJournalStore(bad).load(); }), Case::unsafeStorage);
    EXPECT_EQ(recoveryErrorOf([&] { FileRecoveryJournalStore(bad).remove(); }), Case::unsafeStorage);
    EXPECT_EQ(recoveryErrorOf([&] { (void)SessionLock::acquire(bad); }), Case::unsafeStorage);
  }
  // Neither the working directory nor the absolute support tree gained anything, so every refusal
  // came before any creation.
  EXPECT_TRUE(entriesOf(workingDirectory).empty());
  EXPECT_FALSE(fs::exists(temporary_.path() / "support"));
  fs::current_path(previous);
}

TEST_F(RecoveryStorage, RefusesAFolderThatIsALinkAFileOrUnreachable) {
  const fs::path target = temporary_.path() / "target";
  fs::create_directories(target);
  ::chmod(target.c_str(), 0755);
  fs::create_directories(folder().parent_path());
  // The recovery folder itself is a symlink to a directory with mode 0755.
  fs::create_directory_symlink(target, folder());
  EXPECT_EQ(recoveryErrorOf([&] { privateRecoveryDirectory(folder()); }), Case::unsafeStorage);
  EXPECT_EQ(recoveryErrorOf([&] { FileRecoveryJournalStore(folder()).save(sampleJournal()); }),
            Case::unsafeStorage);
  EXPECT_EQ(recoveryErrorOf([&] { (void)FileRecoveryJournalStore(folder()).load(); }), Case::unsafeStorage);
  // Refusal leaves the link's target with its mode and empty, so nothing was written through the
  // link.
  EXPECT_EQ(permissionsOf(target), 0755);  // the link's target is not touched
  EXPECT_TRUE(entriesOf(target).empty());

  fs::remove(folder());
  // A regular file in the folder's place is refused too, and so is any path that needs that file
  // as a parent.
  writeFile(folder(), "a file");
  EXPECT_EQ(recoveryErrorOf([&] { privateRecoveryDirectory(folder()); }), Case::unsafeStorage);
  // A file where a parent folder should be.
  EXPECT_EQ(recoveryErrorOf([&] { privateRecoveryDirectory(folder() / "below"); }), Case::unsafeStorage);
}

TEST_F(RecoveryStorage, RefusesAFolderOfAnotherUser) {
  if (!canChangeOwners()) {
    GTEST_SKIP() << "giving files to another user needs root";
  }
  privateRecoveryDirectory(folder());
  // The folder is handed to kOtherUser and opened to 0755; the store must refuse it rather than
  // take it over.
  ASSERT_EQ(::chown(folder().c_str(), kOtherUser, kOtherUser), 0);
  ::chmod(folder().c_str(), 0755);
  EXPECT_EQ(recoveryErrorOf([&] { privateRecoveryDirectory(folder()); }), Case::unsafeStorage);
  EXPECT_EQ(recoveryErrorOf([&] { FileRecoveryJournalStore(folder()).save(sampleJournal()); }),
            Case::unsafeStorage);
  // The foreign folder keeps its mode and stays empty after both refusals.
  EXPECT_EQ(permissionsOf(folder()), 0755);
  EXPECT_TRUE(entriesOf(folder()).empty());
}

// --- Saving ---------------------------------------------------------------------------------------

TEST_F(RecoveryStorage, SavesPrivatelyAndReadsBackTheSameJournal) {
  FileRecoveryJournalStore store(folder());
  EXPECT_EQ(store.fileURL(), journalFile());
  store.save(sampleJournal());
  EXPECT_EQ(permissionsOf(journalFile()), 0600);
  EXPECT_EQ(permissionsOf(folder()), 0700);
  // The bytes on disk are exactly the JSON text of the journal, with nothing added around it.
  EXPECT_EQ(readFile(journalFile()), platform::json::encodeText(sampleJournal()));
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"recovery.json"});
  EXPECT_EQ(store.load(), sampleJournal());
}

TEST_F(RecoveryStorage, ASecondSaveReplacesTheJournalInOneStep) {
  FileRecoveryJournalStore store(folder());
  store.save(sampleJournal(8017));
  // The first journal is opened before the second save, to see what an existing reader keeps.
  const int reader = ::open(journalFile().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  store.save(sampleJournal(8018));
  // A reader that opened the old journal still sees it whole: the new one is a new file renamed over it.
  EXPECT_EQ(platform::readAtMost(reader, 1 << 20), platform::json::encodeText(sampleJournal(8017)));
  ::close(reader);
  // The new content loads, and no temporary name is left beside recovery.json.
  EXPECT_EQ(store.load(), sampleJournal(8018));
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"recovery.json"});
}

TEST_F(RecoveryStorage, AnInvalidJournalIsNotSavedAndCreatesNothing) {
  RecoveryJournal invalid = sampleJournal();
  // A journal without snapshots fails validation as invalidJournal. This happens before the folder
  // is made, since the folder must still be missing.
  invalid.snapshots.clear();
  EXPECT_EQ(recoveryErrorOf([&] { FileRecoveryJournalStore(folder()).save(invalid); }), Case::invalidJournal);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(RecoveryStorage, SavingOverALinkReplacesTheLinkNotItsTarget) {
  const fs::path outside = temporary_.path() / "outside.json";
  writeFile(outside, "keep me");
  privateRecoveryDirectory(folder());
  // recovery.json is a symlink to a file outside the folder.
  fs::create_symlink(outside, journalFile());
  FileRecoveryJournalStore(folder()).save(sampleJournal());
  EXPECT_EQ(readFile(outside), "keep me");
  // After the save the name holds a regular file, and the outside file still reads "keep me".
  EXPECT_FALSE(fs::is_symlink(journalFile()));
  EXPECT_EQ(FileRecoveryJournalStore(folder()).load(), sampleJournal());
}

TEST_F(RecoveryStorage, AFailedSaveLeavesTheOldJournalAndNoTemporaryFile) {
  FileRecoveryJournalStore store(folder());
  store.save(sampleJournal(8017));
  // A folder flush that fails reports persistence; the new file is already in place by then, and the
  // temporary name is gone in every case.
  FileRecoveryJournalStore failingFlush(folder(),
                                        [](int) { return std::make_error_code(std::errc::io_error); });
  // The flush comes after the rename, so the save reports persistence although recovery.json
  // already holds the new journal. The only entry left is recovery.json.
  EXPECT_EQ(recoveryErrorOf([&] { failingFlush.save(sampleJournal(8018)); }), Case::persistence);
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"recovery.json"});

  // A rename that fails (a non-empty folder in the journal's place) keeps everything as it was.
  fs::remove(journalFile());
  // A non-empty directory at the journal's name makes the rename fail. The save reports
  // persistence and removes the temporary file it wrote.
  fs::create_directories(journalFile() / "blocker");
  EXPECT_EQ(recoveryErrorOf([&] { store.save(sampleJournal(8019)); }), Case::persistence);
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"recovery.json"});
  EXPECT_TRUE(fs::is_directory(journalFile()));
}

// --- Loading --------------------------------------------------------------------------------------

TEST_F(RecoveryStorage, NoFolderOrNoFileMeansNoJournal) {
  // A missing folder or a missing file is not an error: load returns nullopt and creates nothing.
  EXPECT_EQ(FileRecoveryJournalStore(folder()).load(), std::nullopt);
  EXPECT_FALSE(fs::exists(folder()));  // loading creates nothing
  privateRecoveryDirectory(folder());
  EXPECT_EQ(FileRecoveryJournalStore(folder()).load(), std::nullopt);
}

TEST_F(RecoveryStorage, RefusesJournalFilesThatAreNotSafelyTheUsers) {
  const std::string journal = platform::json::encodeText(sampleJournal());
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  // Each damage must make load throw unsafeStorage. The damages are an empty file, 1048577 bytes
  // (one byte over 1 MiB), group or other read access, a symlink, a second hard link, a directory
  // and a FIFO.
  const Damage damages[] = {
      {"empty", [&] { storeRaw(""); }},
      {"one byte over 1 MiB", [&] { storeRaw(journal + std::string(1048577 - journal.size(), ' ')); }},
      {"mode 0640", [&] { storeRaw(journal, 0640); }},
      {"mode 0604", [&] { storeRaw(journal, 0604); }},
      {"link to a good journal",
       [&] {
         const fs::path good = temporary_.path() / "good.json";
         writeFile(good, journal);
         ::chmod(good.c_str(), 0600);
         privateRecoveryDirectory(folder());
         fs::create_symlink(good, journalFile());
       }},
      {"hard link to a good journal",
       [&] {
         storeRaw(journal);
         // The journal gains a second name outside the folder; load must refuse it although its
         // content and mode are good.
         fs::create_hard_link(journalFile(), temporary_.path() / "second-name.json");
       }},
      {"folder", [&] { fs::create_directories(journalFile()); }},
      {"pipe",
       [&] {
         privateRecoveryDirectory(folder());
         // A FIFO at the journal's name; load is expected to refuse it like the other entries that
         // are not regular files.
         ASSERT_EQ(::mkfifo(journalFile().c_str(), 0600), 0);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Clears the previous damage, folder included, so each damage is applied to a tree that starts
    // empty.
    fs::remove_all(support());
    damage.apply();
    EXPECT_EQ(recoveryErrorOf([&] { (void)FileRecoveryJournalStore(folder()).load(); }), Case::unsafeStorage);
  }
}

TEST_F(RecoveryStorage, RefusesAJournalOfAnotherUser) {
  if (!canChangeOwners()) {
    GTEST_SKIP() << "giving files to another user needs root";
  }
  storeRaw(platform::json::encodeText(sampleJournal()));
  ASSERT_EQ(::chown(journalFile().c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(recoveryErrorOf([&] { (void)FileRecoveryJournalStore(folder()).load(); }), Case::unsafeStorage);
  EXPECT_EQ(recoveryErrorOf([&] { FileRecoveryJournalStore(folder()).remove(); }), Case::unsafeStorage);
  // Neither the refused load nor the refused remove deleted the foreign journal.
  EXPECT_TRUE(fs::exists(journalFile()));
}

TEST_F(RecoveryStorage, AJournalThatCannotBeOpenedIsUnsafeStorageAndStays) {
  // Mode 0000, so only a process with a permission override can open the journal.
  storeRaw(platform::json::encodeText(sampleJournal()), 0000);
  {
    // Root may open any file; without that right it meets EACCES like any user.
    testsupport::WithoutPermissionOverride unprivileged;
    const int probe = ::open(journalFile().c_str(), O_RDONLY | O_CLOEXEC);
    const int probeError = errno;
    if (probe >= 0) {
      ::close(probe);
    }
    ASSERT_LT(probe, 0) << "the journal without permissions was readable";
    // Confirms the setup: the open fails with EACCES, so the refusals below come from missing
    // permission and not from a missing file.
    ASSERT_EQ(probeError, EACCES);

    EXPECT_EQ(recoveryErrorOf([&] { (void)FileRecoveryJournalStore(folder()).load(); }), Case::unsafeStorage);
    EXPECT_EQ(recoveryErrorOf([&] { FileRecoveryJournalStore(folder()).remove(); }), Case::unsafeStorage);
  }
  // The refused load and remove left the file with mode 0; after restoring 0600 it loads normally.
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"recovery.json"});
  EXPECT_EQ(permissionsOf(journalFile()), 0);
  ::chmod(journalFile().c_str(), 0600);
  EXPECT_EQ(FileRecoveryJournalStore(folder()).load(), sampleJournal());
}

TEST_F(RecoveryStorage, AJournalOfExactlyTheLimitIsRead) {
  const std::string journal = platform::json::encodeText(sampleJournal());
  // Pads the JSON text with spaces to exactly maximumSize bytes. Trailing whitespace is valid
  // JSON, so this checks that the limit itself is allowed.
  storeRaw(journal + std::string(FileRecoveryJournalStore::maximumSize - journal.size(), ' '));
  EXPECT_EQ(FileRecoveryJournalStore(folder()).load(), sampleJournal());
}

TEST_F(RecoveryStorage, DamagedContentFailsToDecodeOrToValidate) {
  // Truncated JSON surfaces as DecodingError from the JSON layer. A schemaVersion of 2 decodes but
  // fails validation as invalidJournal.
  storeRaw("{\"schemaVersion\":1");
  EXPECT_THROW((void)FileRecoveryJournalStore(folder()).load(), platform::json::DecodingError);
  RecoveryJournal foreign = sampleJournal();
  foreign.schemaVersion = 2;
  storeRaw(platform::json::encodeText(foreign));
  EXPECT_EQ(recoveryErrorOf([&] { (void)FileRecoveryJournalStore(folder()).load(); }), Case::invalidJournal);
}

TEST_F(RecoveryStorage, HostileContentIsADecodingErrorAndStaysForTheUserToSee) {
  using namespace std::string_literals;
  const std::string journal = platform::json::encodeText(sampleJournal());
  // Both inputs must throw DecodingError, and the file must stay byte for byte as it was stored.
  const std::pair<const char*, std::string> cases[] = {
      // A valid journal with 70,000 nested arrays under a key it does not know.
      {"deep nesting",
       R"({"unknown":)" + std::string(70'000, '[') + std::string(70'000, ']') + "," + journal.substr(1)},
      {"a NUL byte after the journal", journal + "\0 trailing garbage }}}"s},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    storeRaw(bytes);
    EXPECT_THROW((void)FileRecoveryJournalStore(folder()).load(), platform::json::DecodingError);
    EXPECT_EQ(readFile(journalFile()), bytes);
  }
}

// readAtMost(fd, n) is expected to return at most n + 1 bytes, so a caller can tell content over
// the limit from content exactly at it.
TEST(RecoveryFileReading, NeverReadsMoreThanOneByteOverTheLimit) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  // A pipe reports size 0 and delivers whatever is written: the bound alone stops the read.
  std::thread writer([&] {
    const std::string bytes(100, 'x');
    ASSERT_EQ(platform::writeAll(pipeEnds[1], bytes), 0);
  });
  // With 100 bytes in the pipe and a limit of 10, 11 bytes come back and 89 stay unread.
  EXPECT_EQ(platform::readAtMost(pipeEnds[0], 10).size(), 11u);
  writer.join();
  ::close(pipeEnds[1]);
  // Once the write end is closed, a larger limit drains the remaining 89 bytes up to end of file.
  EXPECT_EQ(platform::readAtMost(pipeEnds[0], 1000).size(), 89u);  // the rest, up to the end
  ::close(pipeEnds[0]);
}

// --- Removing -------------------------------------------------------------------------------------

TEST_F(RecoveryStorage, RemoveDeletesOnlyAReadableJournal) {
  FileRecoveryJournalStore store(folder());
  // With no journal stored, remove does nothing and does not even create the folder.
  store.remove();  // nothing stored: nothing happens, nothing is created
  EXPECT_FALSE(fs::exists(folder()));

  store.save(sampleJournal());
  store.remove();
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_TRUE(entriesOf(folder()).empty());

  // remove reads the journal before deleting it. Undecodable content throws DecodingError and mode
  // 0644 throws unsafeStorage, and in both cases the file stays.
  storeRaw("not a journal");
  EXPECT_THROW(store.remove(), platform::json::DecodingError);
  EXPECT_EQ(readFile(journalFile()), "not a journal");
  storeRaw(platform::json::encodeText(sampleJournal()), 0644);
  EXPECT_EQ(recoveryErrorOf([&] { store.remove(); }), Case::unsafeStorage);
  EXPECT_TRUE(fs::exists(journalFile()));
}

TEST_F(RecoveryStorage, AnUnconfirmedDeletionPutsTheJournalBack) {
  FileRecoveryJournalStore(folder()).save(sampleJournal());
  int flushes = 0;
  // Only the first flush fails.
  FileRecoveryJournalStore store(folder(), [&](int) {
    // The first flush, which would confirm the deletion, fails; every later flush, such as the one
    // after the journal is put back, succeeds.
    return ++flushes > 1 ? std::error_code() : std::make_error_code(std::errc::io_error);
  });
  EXPECT_EQ(recoveryErrorOf([&] { store.remove(); }), Case::persistence);
  EXPECT_EQ(FileRecoveryJournalStore(folder()).load(), sampleJournal());
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"recovery.json"});
}

TEST_F(RecoveryStorage, ADeletionThatCanNeitherBeConfirmedNorUndoneIsReportedAsLost) {
  FileRecoveryJournalStore(folder()).save(sampleJournal());
  // The flush fails and the folder vanishes, so the journal cannot be written back either.
  FileRecoveryJournalStore store(folder(), [&](int) {
    // The flush also deletes the emptied folder, so putting the journal back cannot succeed
    // either.
    fs::remove(folder());
    return std::make_error_code(std::errc::io_error);
  });
  try {
    store.remove();
    ADD_FAILURE() << "the lost journal was not reported";
  } catch (const RecoveryJournalNotKept& error) {
    EXPECT_EQ(error.errorCase(), Case::persistence);
  }
  EXPECT_EQ(FileRecoveryJournalStore(folder()).load(), std::nullopt);
}

// --- Temporaries of a save that was killed ----------------------------------------------------------

TEST_F(RecoveryStorage, EveryStoreUseRemovesTemporariesThatAKilledSaveLeft) {
  // Today's naming, and the one of earlier versions.
  const std::string staleNames[] = {
      std::string(platform::PrivateFolder::temporaryPrefix) + "recovery.json.0123",
      ".journal-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp"};
  // Each of save, load and remove is run on a store whose folder holds stale temporaries, and each
  // must leave only recovery.json.
  const std::function<void(FileRecoveryJournalStore&)> uses[] = {
      [](FileRecoveryJournalStore& store) { store.save(sampleJournal()); },
      [](FileRecoveryJournalStore& store) { (void)store.load(); },
      [](FileRecoveryJournalStore& store) { store.remove(); },
  };
  for (const auto& use : uses) {
    FileRecoveryJournalStore store(folder());
    store.save(sampleJournal());
    for (const std::string& stale : staleNames) {
      // The stale files hold truncated JSON, as if a save had been stopped halfway through
      // writing.
      writeFile(folder() / stale, "{\"schemaVersion\":1,");
    }
    use(store);
    for (const std::string& name : entriesOf(folder())) {
      EXPECT_EQ(name, "recovery.json");
    }
  }
}

TEST_F(RecoveryStorage, AKillDuringASaveLeavesNothingPastTheNextUse) {
  FileRecoveryJournalStore store(folder());
  store.save(sampleJournal());
  for (int round = 0; round < 5; ++round) {
    // The child saves journals with rising serials without end, until SIGKILL stops it at an
    // arbitrary point of a save.
    const pid_t saver = ::fork();
    if (saver == 0) {
      for (std::uint32_t serial = 8000;; ++serial) {
        FileRecoveryJournalStore(folder()).save(sampleJournal(serial));
      }
    }
    // The wait grows from 1 to 5 ms across the rounds, so the kill falls at different stages of a
    // save.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + round));
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    // The load comes first and, as a use of the store, clears any temporary the killed child left;
    // only after that are the folder's entries checked.
    ASSERT_TRUE(store.load().has_value());  // whole, whichever save it is
    EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"recovery.json"}) << "round " << round;
  }
}

TEST(RecoveryStorageLocation, DefaultFolderIsUnderApplicationSupport) {
  // XDG_DATA_HOME is /data for this test's scope, and the default folder must be the application
  // identifier's Recovery folder below it.
  ScopedEnvironment data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(FileRecoveryJournalStore::defaultDirectory(),
            fs::path("/data") / std::string(platform::applicationIdentifier()) / "Recovery");
}

}  // namespace
}  // namespace korvanite
