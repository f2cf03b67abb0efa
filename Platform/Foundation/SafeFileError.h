// Why a guarded file or folder could not be used. The text names the file and the cause; code() holds
// the errno of the failing call, or the errno that fits a refusal (ELOOP for a link, EPERM for a file
// of another user, EMLINK for a file with more than one name, EFBIG for a file over its bound).
#pragma once

#include <string>
#include <system_error>

namespace korvanite::platform {

class SafeFileError : public std::system_error {
 public:
  enum class Reason {
    missing,   // nothing has the name (or a folder on its way is missing)
    unsafe,    // it exists but is not safely ours: a link, another type, another owner, open modes
    tooLarge,  // more bytes than the reader's bound
    failed,    // a system call failed; nothing was changed
    unsynced,  // the change is in place, but it could not be confirmed on the medium
  };

  SafeFileError(Reason reason, int error, const std::string& what);

  Reason reason() const { return reason_; }
  // The text, with the system's description of the cause when a call failed; a refusal reads as
  // itself ("... is a symbolic link"), without the errno's wording.
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Reason reason_;
  std::string message_;
};

}  // namespace korvanite::platform
