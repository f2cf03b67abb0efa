/*
 * Implements the test tool's guard: the error texts, the list of recovery folders, the constructor
 * that locks and checks them, and the census check. The constructor works through the folders one
 * at a time, taking each lock before looking for a journal there. A failure in a later folder
 * therefore happens while the earlier locks are already held. validateDisplays reads only the
 * census, not the locks.
 */
#include "Sources/DisplayCore/Journal/KelvoxGuard.h"

#include <string>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/StandardDirectories.h"
#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"
#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"

namespace korvanite {

KelvoxGuard::SafetyError::SafetyError(Case errorCase)
    : std::runtime_error(description(errorCase)), case_(errorCase) {}

std::string KelvoxGuard::SafetyError::description(Case errorCase) {
  switch (errorCase) {
    case Case::activeSession:
      return "Kelvox abgebrochen: Eine Korvanite-Sitzung oder App-Instanz ist aktiv. Erst vollständig "
             "beenden.";
    case Case::pendingRecovery:
      return "Kelvox abgebrochen: Eine Display-Wiederherstellung ist noch offen. Erst in der App "
             "wiederherstellen.";
  }
  // Reached only for a value outside the listed cases, for example an integer cast to Case.
  return "Kelvox abgebrochen.";
}

namespace {

// Whether a journal is stored in the folder, or its absence cannot be told.
bool mayHoldJournal(const std::filesystem::path& folder) {
  // Any failure to open or inspect the folder counts as a journal that may be present, so the
  // guard refuses instead of letting the tool run.
  try {
    const auto opened = openExistingRecoveryDirectory(folder);
    // A folder that does not exist yields no value and so holds no journal.
    return opened && opened->contains(FileRecoveryJournalStore::fileName);
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

std::vector<std::filesystem::path> KelvoxGuard::recoveryDirectories() {
  const auto support = platform::applicationSupportDirectory();
  if (!support) {
    // Without an Application Support folder no lock location is known, and this is reported as an
    // active session.
    throw SafetyError::activeSession();
  }
  const std::string current(platform::applicationIdentifier());
  const std::string former(platform::formerApplicationIdentifier);
  std::vector<std::filesystem::path> folders;
  // Four folders per call: for an identifier X and a former identifier Y, the paths are Support/X,
  // X.preview, Y and Y.preview, each followed by /Recovery.
  for (const std::string& identifier : {current, current + ".preview", former, former + ".preview"}) {
    folders.push_back(*support / identifier / "Recovery");
  }
  return folders;
}

KelvoxGuard::KelvoxGuard(const std::vector<std::filesystem::path>& recoveryDirectories) {
  // On a throw the locks taken so far go with locks_.
  for (const std::filesystem::path& folder : recoveryDirectories) {
    try {
      // The lock is taken before the journal check, so no instance that honours the lock can write
      // a journal in this folder after the check.
      locks_.push_back(SessionLock::acquire(folder));
    } catch (const std::exception&) {
      throw SafetyError::activeSession();  // the cause is not passed on
    }
    if (mayHoldJournal(folder)) {
      throw SafetyError::pendingRecovery();
    }
  }
}

void KelvoxGuard::validateDisplays(const DisplayCensus& census) const {
  for (const auto& [display, attributes] : census) {
    const auto vendor = attributes.find("vendor");
    const auto product = attributes.find("product");
    // Both attributes must be present and both must match; a display that has only one of them
    // passes.
    if (vendor != attributes.end() && product != attributes.end() && vendor->second == ownDisplayVendor &&
        product->second == ownDisplayProduct) {
      throw SafetyError::activeSession();
    }
  }
}

}  // namespace korvanite
