/*
 * Accepts or refuses an address by its scheme, its characters and its host alone, without parsing
 * it as a full URL.
 */
#include "Platform/Updates/Feed/HttpsAddress.h"

#include <algorithm>
#include <cctype>

namespace korvanite::platform {

bool isHttpsAddress(std::string_view address) {
  constexpr std::string_view prefix = "https://";
  if (address.size() <= prefix.size()) {
    return false;
  }
  for (std::size_t index = 0; index < prefix.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(address[index])) != prefix[index]) {
      return false;
    }
  }
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return false;
  }
  const std::string_view rest = address.substr(prefix.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::string_view host =
      authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  return !host.empty() && host.front() != ':';
}

}  // namespace korvanite::platform
