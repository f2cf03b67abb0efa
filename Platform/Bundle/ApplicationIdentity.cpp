/*
 * Returns the identifier fixed at build time by KRV_APP_IDENTIFIER.
 */
#include "Platform/Bundle/ApplicationIdentity.h"

namespace korvanite::platform {

std::string_view applicationIdentifier() {
  return KRV_APP_IDENTIFIER;
}

}  // namespace korvanite::platform
