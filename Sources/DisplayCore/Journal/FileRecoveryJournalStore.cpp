#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Foundation/StandardDirectories.h"
#include "Platform/Foundation/UUID.h"
#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"
#include "Sources/DisplayCore/Journal/RecoveryFileIO.h"

namespace korvanite {

using platform::UniqueFd;

namespace {

// Writes the bytes under a fresh temporary name, flushes them, renames the file over "recovery.json"
// and flushes the folder. renamed tells the caller whether the new file reached its place, which it
// has even when a flush after the rename fails.
void writeJournalFile(int directory, const std::string& bytes,
                      const FileRecoveryJournalStore::FolderFlush& flushFolder, bool& renamed) {
  renamed = false;
  const std::string temporary = ".journal-" + platform::UUID::random().text() + ".tmp";
  UniqueFd file(
      ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) {
    throw RecoveryError::persistence();  // the name may belong to someone else: it is not unlinked
  }
  try {
    // The mode must not depend on the process's umask.
    if (::fchmod(file.get(), 0600) != 0) {
      throw RecoveryError::persistence();
    }
    recovery_io::writeAll(file.get(), bytes);
    if (!recovery_io::flushToMedium(file.get())) {
      throw RecoveryError::persistence();
    }
    if (::renameat(directory, temporary.c_str(), directory, FileRecoveryJournalStore::fileName) != 0) {
      throw RecoveryError::persistence();
    }
    renamed = true;
    if (!flushFolder(directory)) {
      throw RecoveryError::persistence();
    }
    if (!recovery_io::flushToMedium(file.get())) {
      throw RecoveryError::persistence();
    }
  } catch (...) {
    if (!renamed) {
      ::unlinkat(directory, temporary.c_str(), 0);
    }
    throw;
  }
}

// The recovery folder opened for reading, or nothing when it does not exist (then no journal does).
std::optional<UniqueFd> openExistingFolder(const std::filesystem::path& directory) {
  const std::filesystem::path folder = checkedRecoveryPath(directory);
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw RecoveryError::unsafeStorage();
  }
  return fd;
}

std::optional<RecoveryJournal> loadJournalFile(int directory) {
  UniqueFd file(::openat(directory, FileRecoveryJournalStore::fileName,
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw RecoveryError::unsafeStorage();
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || status.st_uid != ::getuid() || !S_ISREG(status.st_mode) ||
      (status.st_mode & 077) != 0 || status.st_size < 1 ||
      status.st_size > static_cast<off_t>(FileRecoveryJournalStore::maximumSize)) {
    throw RecoveryError::unsafeStorage();
  }
  const std::string bytes = platform::readAtMost(file.get(), FileRecoveryJournalStore::maximumSize);
  if (bytes.size() > FileRecoveryJournalStore::maximumSize) {
    throw RecoveryError::unsafeStorage();  // it grew after the size check
  }
  RecoveryJournal journal = platform::json::decodeText<RecoveryJournal>(bytes);
  journal.validate();
  return journal;
}

}  // namespace

FileRecoveryJournalStore::FileRecoveryJournalStore(std::filesystem::path directory)
    : FileRecoveryJournalStore(std::move(directory), recovery_io::flushToMedium) {}

FileRecoveryJournalStore::FileRecoveryJournalStore(std::filesystem::path directory, FolderFlush flushFolder)
    : directory_(std::move(directory)), flushFolder_(std::move(flushFolder)) {}

std::optional<std::filesystem::path> FileRecoveryJournalStore::defaultDirectory() {
  if (auto support = platform::applicationSupportDirectory()) {
    return *support / std::string(platform::applicationIdentifier()) / "Recovery";
  }
  return std::nullopt;
}

void FileRecoveryJournalStore::save(const RecoveryJournal& journal) {
  journal.validate();
  const UniqueFd directory = openPrivateRecoveryDirectory(directory_);
  const std::string bytes = platform::json::encodeText(journal);
  bool renamed = false;
  writeJournalFile(directory.get(), bytes, flushFolder_, renamed);
}

std::optional<RecoveryJournal> FileRecoveryJournalStore::load() {
  const auto directory = openExistingFolder(directory_);
  if (!directory) {
    return std::nullopt;
  }
  return loadJournalFile(directory->get());
}

void FileRecoveryJournalStore::remove() {
  const auto directory = openExistingFolder(directory_);
  if (!directory) {
    return;
  }
  const auto journal = loadJournalFile(directory->get());
  if (!journal) {
    return;
  }
  if (::unlinkat(directory->get(), fileName, 0) != 0) {
    throw RecoveryError::persistence();
  }
  if (flushFolder_(directory->get())) {
    return;
  }
  // The deletion may not have reached the medium: put the journal back, so a failed deletion leaves
  // it in place. When even that fails, say so: the caller must not believe it is still stored.
  bool renamed = false;
  try {
    writeJournalFile(directory->get(), platform::json::encodeText(*journal), flushFolder_, renamed);
  } catch (...) {
    // Whether the journal is back is told by renamed alone.
  }
  if (!renamed) {
    throw RecoveryJournalNotKept();
  }
  throw RecoveryError::persistence();
}

}  // namespace korvanite
