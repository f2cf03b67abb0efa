/*
 * Fails closed: every process and requirement gives false.
 */
#include "Platform/CodeSigning/RunningCodeSignature.h"

namespace korvanite::platform {

bool RunningCodeSignature::satisfies(std::int32_t, std::string_view) {
  return false;
}

}  // namespace korvanite::platform
