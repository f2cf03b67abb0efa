// Where the application keeps the one recovery journal it may have to restore from.
#pragma once

#include <optional>

#include "Sources/DisplayCore/Journal/RecoveryJournal.h"

namespace korvanite {

class RecoveryJournalStore {
 public:
  virtual ~RecoveryJournalStore() = default;

  // Stores the journal durably in place of any earlier one.
  virtual void save(const RecoveryJournal& journal) = 0;
  // The stored journal, or nothing when none is stored.
  virtual std::optional<RecoveryJournal> load() = 0;
  // Deletes the stored journal; nothing to do when none is stored.
  virtual void remove() = 0;
};

}  // namespace korvanite
