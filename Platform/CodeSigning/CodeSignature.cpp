#include "Platform/CodeSigning/CodeSignature.h"

namespace korvanite::platform {

bool CodeSignature::isValid(const std::filesystem::path&) {
  // Nothing on this system can vouch for a folder, so nothing may pass as signed.
  return false;
}

}  // namespace korvanite::platform
