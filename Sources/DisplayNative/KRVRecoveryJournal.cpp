#include "Sources/DisplayNative/KRVRecoveryJournal.h"

namespace korvanite {

std::optional<std::string> KRVProcessBirthToken(pid_t) {
  return std::nullopt;
}

int KRVRecoveryOwnerState(pid_t, std::string_view) {
  return -1;
}

bool KRVValidateRecoveryDisplaysJSON(std::string_view, std::string_view, std::uint32_t, bool, std::string*) {
  return false;
}

std::optional<std::string> KRVPlanRecoveryJSON(std::string_view, std::string_view, std::string*) {
  return std::nullopt;
}

std::int64_t KRVResolveRecoveryModeIndex(std::string_view, std::string_view) {
  return KRVModeIndexNotFound;
}

bool KRVRestoreRecoveryJournal(std::string_view, std::uint32_t, bool, bool, std::string*) {
  return false;
}

}  // namespace korvanite
