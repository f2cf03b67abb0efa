/*
 * A set code is resolved on its own, so the system's preferred languages are consulted only for
 * the system choice.
 */
#include "Sources/AppServices/Preferences/AppLanguage.h"

#include "Product/ProductCopy.h"

namespace korvanite {

std::string AppLanguage::resolvedLocale(const std::vector<std::string>& preferredLanguages,
                                        const std::vector<std::string>& supportedLocales) const {
  if (code_) {
    return ProductCopy::resolveLocale({*code_}, supportedLocales);
  }
  return ProductCopy::resolveLocale(preferredLanguages, supportedLocales);
}

}  // namespace korvanite
