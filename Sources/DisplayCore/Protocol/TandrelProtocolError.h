// The helper protocol's own failures. They have no text of their own: whoever reports them chooses the
// words shown to the user.
#pragma once

#include <stdexcept>

namespace korvanite {

class TandrelProtocolError : public std::runtime_error {
 public:
  enum class Case {
    invalidCommand,  // a command breaks the protocol's rules or does not fit the helper's state
    invalidStatus,   // a reply's status does not check out against what was requested
  };

  explicit TandrelProtocolError(Case errorCase);

  Case errorCase() const { return case_; }

  static TandrelProtocolError invalidCommand() { return TandrelProtocolError(Case::invalidCommand); }
  static TandrelProtocolError invalidStatus() { return TandrelProtocolError(Case::invalidStatus); }

 private:
  Case case_;
};

}  // namespace korvanite
