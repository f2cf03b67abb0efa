// The failures of the recovery journal, its store and its session lock. Each case's text is the
// user-facing description of the error.
#pragma once

#include <stdexcept>
#include <string>

namespace korvanite {

class RecoveryError : public std::runtime_error {
 public:
  enum class Case {
    invalidJournal,
    unsafeIdentity,
    unavailableMode,
    locked,
    unsafeStorage,
    persistence,
    liveOwner,
  };

  explicit RecoveryError(Case errorCase);

  Case errorCase() const { return case_; }
  // The German text shown to the user for a case.
  static std::string description(Case errorCase);

  static RecoveryError invalidJournal() { return RecoveryError(Case::invalidJournal); }
  static RecoveryError unsafeIdentity() { return RecoveryError(Case::unsafeIdentity); }
  static RecoveryError unavailableMode() { return RecoveryError(Case::unavailableMode); }
  static RecoveryError locked() { return RecoveryError(Case::locked); }
  static RecoveryError unsafeStorage() { return RecoveryError(Case::unsafeStorage); }
  static RecoveryError persistence() { return RecoveryError(Case::persistence); }
  static RecoveryError liveOwner() { return RecoveryError(Case::liveOwner); }

  friend bool operator==(const RecoveryError& left, const RecoveryError& right) {
    return left.case_ == right.case_;
  }

 private:
  Case case_;
};

}  // namespace korvanite
