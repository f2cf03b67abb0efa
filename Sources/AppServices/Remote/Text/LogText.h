// Plain text searches shared by the log parsers.
#pragma once

#include <string_view>

namespace korvanite {

inline bool containsText(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace korvanite
