/*
 * Builds the error with the errno kept in code(); for a failed call the system's wording is
 * appended, while unsafe and tooLarge keep the given text alone.
 */
#include "Platform/Foundation/SafeFileError.h"

namespace korvanite::platform {

SafeFileError::SafeFileError(Reason reason, int error, const std::string& what)
    : std::system_error(error, std::generic_category(), what),
      reason_(reason),
      message_(reason == Reason::unsafe || reason == Reason::tooLarge ? what
                                                                      : what + ": " + code().message()) {}

}  // namespace korvanite::platform
