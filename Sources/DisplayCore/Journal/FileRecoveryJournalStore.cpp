#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"

#include <string>
#include <string_view>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/SafeRead.h"
#include "Platform/Foundation/StandardDirectories.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"

namespace korvanite {

using platform::Durability;
using platform::FileTrust;
using platform::PrivateFolder;
using platform::SafeFileError;

namespace {

// Saves of earlier versions wrote their temporaries as ".journal-<UUID>.tmp"; a killed one left such a
// file behind, and it is just as stale.
bool isEarlierTemporary(std::string_view name) {
  return name.starts_with(".journal-") && name.ends_with(".tmp");
}

void removeStaleTemporaries(const PrivateFolder& folder) {
  try {
    folder.removeStaleTemporaries(isEarlierTemporary);
  } catch (const SafeFileError&) {
    throw RecoveryError::persistence();
  }
}

std::optional<RecoveryJournal> loadJournalFile(const PrivateFolder& folder) {
  // A journal that cannot be opened or inspected (no permission, a failing fstat) is as unusable as
  // one of the wrong owner or type.
  std::optional<platform::UniqueFd> file;
  try {
    file = folder.openToRead(FileRecoveryJournalStore::fileName, FileTrust::ownPrivate,
                             FileRecoveryJournalStore::maximumSize);
  } catch (const SafeFileError&) {
    throw RecoveryError::unsafeStorage();
  }
  if (!file) {
    return std::nullopt;
  }
  std::string bytes;
  try {
    bytes = platform::readOpened(file->get(), FileRecoveryJournalStore::maximumSize,
                                 (folder.path() / FileRecoveryJournalStore::fileName).string());
  } catch (const SafeFileError& error) {
    if (error.reason() == SafeFileError::Reason::failed) {
      throw;  // a read error, as a std::system_error that names the failed call
    }
    throw RecoveryError::unsafeStorage();  // it grew past the bound after its check
  }
  if (bytes.empty()) {
    throw RecoveryError::unsafeStorage();  // a save never leaves an empty journal
  }
  RecoveryJournal journal = platform::json::decodeText<RecoveryJournal>(bytes);
  journal.validate();
  return journal;
}

}  // namespace

FileRecoveryJournalStore::FileRecoveryJournalStore(std::filesystem::path directory)
    : FileRecoveryJournalStore(std::move(directory), {}) {}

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
  const PrivateFolder folder = openPrivateRecoveryDirectory(directory_, flushFolder_);
  removeStaleTemporaries(folder);
  const std::string bytes = platform::json::encodeText(journal);
  try {
    folder.replace(fileName, bytes, Durability::fileAndFolder);
  } catch (const SafeFileError&) {
    throw RecoveryError::persistence();
  }
}

std::optional<RecoveryJournal> FileRecoveryJournalStore::load() {
  const auto folder = openExistingRecoveryDirectory(directory_, flushFolder_);
  if (!folder) {
    return std::nullopt;
  }
  removeStaleTemporaries(*folder);
  return loadJournalFile(*folder);
}

void FileRecoveryJournalStore::remove() {
  const auto folder = openExistingRecoveryDirectory(directory_, flushFolder_);
  if (!folder) {
    return;
  }
  removeStaleTemporaries(*folder);
  const auto journal = loadJournalFile(*folder);
  if (!journal) {
    return;
  }
  try {
    folder->remove(fileName, Durability::fileAndFolder);
    return;
  } catch (const SafeFileError& error) {
    if (error.reason() != SafeFileError::Reason::unsynced) {
      throw RecoveryError::persistence();  // nothing was removed
    }
  }
  // The deletion may not have reached the medium: put the journal back, so a failed deletion leaves
  // it in place. When even that fails, say so: the caller must not believe it is still stored.
  try {
    folder->replace(fileName, platform::json::encodeText(*journal), Durability::fileAndFolder);
  } catch (const SafeFileError& error) {
    // Back in place unless more than the folder flush after the rename failed.
    if (error.reason() != SafeFileError::Reason::unsynced) {
      throw RecoveryJournalNotKept();
    }
  } catch (const platform::json::EncodingError&) {
    throw RecoveryJournalNotKept();
  }
  throw RecoveryError::persistence();
}

}  // namespace korvanite
