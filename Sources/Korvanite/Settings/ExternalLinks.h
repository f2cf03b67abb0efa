// Opens the addresses the settings pages link to in the desktop's browser or mail program. Only web and
// mail addresses are ever handed to the desktop; anything else is refused.
#pragma once

#include <functional>

#include "Platform/Foundation/URL.h"

namespace korvanite {

class ExternalLinks {
 public:
  using Opener = std::function<bool(const platform::URL&)>;

  // True when the address was handed to the desktop.
  static bool open(const platform::URL& url);
  // Replaces the desktop for tests; an empty opener puts the desktop back.
  static void setOpener(Opener opener);
};

}  // namespace korvanite
