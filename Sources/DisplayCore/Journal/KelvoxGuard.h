// Keeps the display test tool Kelvox from changing displays while Korvanite manages them: it takes
// the session lock of every recovery folder the application may use (so no instance can start while
// the tool runs), refuses to go on while a restoration is pending, and refuses a census that shows
// the application's own virtual display. Only the test tool constructs it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Sources/DisplayCore/Journal/SessionLock.h"
#include "Sources/DisplayCore/Model/DisplayCensus.h"

namespace korvanite {

class KelvoxGuard {
 public:
  class SafetyError : public std::runtime_error {
   public:
    enum class Case { activeSession, pendingRecovery };

    explicit SafetyError(Case errorCase);
    Case errorCase() const { return case_; }
    // The German text shown to the tool's user.
    static std::string description(Case errorCase);

    static SafetyError activeSession() { return SafetyError(Case::activeSession); }
    static SafetyError pendingRecovery() { return SafetyError(Case::pendingRecovery); }

   private:
    Case case_;
  };

  // The "Recovery" folders of the application identifier, of its ".preview" variant, of the earlier
  // identifier and of its ".preview" variant, in this order, inside the user's Application Support
  // folder. Throws SafetyError::activeSession when no such folder is known: a guard that cannot tell
  // where an instance keeps its lock must not let the tool run.
  static std::vector<std::filesystem::path> recoveryDirectories();

  // Takes the session lock of each folder in order (creating it privately when needed) and checks
  // that no "recovery.json" is stored there. Throws SafetyError::activeSession when a lock cannot be
  // taken for any reason, SafetyError::pendingRecovery when a journal exists (or its presence cannot
  // be ruled out); every lock taken so far is released again.
  explicit KelvoxGuard(const std::vector<std::filesystem::path>& recoveryDirectories);

  // Throws SafetyError::activeSession when the census holds the application's own virtual display
  // (vendor 19286, product 1). Displays without these attributes, or with other values, pass.
  void validateDisplays(const DisplayCensus& census) const;

  const std::vector<SessionLock>& locks() const { return locks_; }

 private:
  std::vector<SessionLock> locks_;
};

}  // namespace korvanite
