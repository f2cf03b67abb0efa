// The recovery journal as the file "recovery.json" in the private recovery folder. Writes are durable
// (a new file, flushed, renamed into place, the folder flushed), reads check owner, type, mode and
// size before they trust a byte, and every step works relative to the opened folder, never through
// a path that a swapped-in symbolic link could redirect.
//
// The store's user holds the session lock of the folder, so no other writer works there: every use
// first removes the temporaries that a save killed half way left behind.
#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Foundation/PrivateFolder.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Journal/RecoveryJournalStore.h"

namespace korvanite {

// remove() deleted the journal, could not make the deletion durable, and could not put the journal
// back either: the journal may be gone, and the caller must not count on it being stored. A
// persistence error, so callers that only know RecoveryError see persistence.
class RecoveryJournalNotKept : public RecoveryError {
 public:
  RecoveryJournalNotKept() : RecoveryError(Case::persistence) {}
};

class FileRecoveryJournalStore final : public RecoveryJournalStore {
 public:
  static constexpr const char* fileName = "recovery.json";
  // A stored journal is never larger than this (bytes).
  static constexpr std::size_t maximumSize = 1048576;

  // Flushes the opened recovery folder to the medium; the error of the failure, or none.
  using FolderFlush = platform::PrivateFolder::FolderSync;

  explicit FileRecoveryJournalStore(std::filesystem::path directory);
  // With another folder flush, so tests can make it fail.
  FileRecoveryJournalStore(std::filesystem::path directory, FolderFlush flushFolder);

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path fileURL() const { return directory_ / fileName; }
  // The user's Application Support folder + the application identifier + "Recovery"; nothing when
  // the platform knows no such folder. The application passes its own folder instead.
  static std::optional<std::filesystem::path> defaultDirectory();

  // Throws RecoveryError (invalidJournal, unsafeStorage, persistence) or json::EncodingError.
  void save(const RecoveryJournal& journal) override;
  // Throws RecoveryError (unsafeStorage, also for a journal that cannot be opened or inspected;
  // invalidJournal; persistence when stale temporaries cannot be removed), std::system_error for a
  // failed read of the opened journal, or json::DecodingError.
  std::optional<RecoveryJournal> load() override;
  // Throws what load() throws, RecoveryError::persistence (the journal is still stored) or
  // RecoveryJournalNotKept (it may be gone).
  void remove() override;

 private:
  std::filesystem::path directory_;
  FolderFlush flushFolder_;
};

}  // namespace korvanite
