// The check of an application folder's static code signature. Linux has no code signatures for
// application folders, so this check fails closed: no folder counts as validly signed.
#pragma once

#include <filesystem>

namespace korvanite::platform {

class CodeSignature {
 public:
  // Whether the folder carries a valid signature; every failure, and every folder here, is false.
  static bool isValid(const std::filesystem::path& bundle);
};

}  // namespace korvanite::platform
