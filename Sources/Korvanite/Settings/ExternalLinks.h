// Opens the addresses the settings pages and the setup link to in the desktop's browser or mail program,
// and tells whether that worked. Only web and mail addresses are ever handed to the desktop; anything
// else is refused.
#pragma once

#include <functional>

#include "Platform/Foundation/URL.h"

namespace korvanite {

class ExternalLinks {
 public:
  // Answers once whether the desktop opened the address; possibly later, when the opener ends.
  using Reported = std::function<void(bool opened)>;
  // Stands in for the desktop: true when the address was opened.
  using Opener = std::function<bool(const platform::URL&)>;

  // Hands the address to the desktop's opener ("xdg-open" where it is installed, else Qt's) and
  // reports what the opener says: a failure to start or an unsuccessful exit is a failure. An address
  // that is not a web or mail address is reported as not opened, at once.
  static void open(const platform::URL& url, Reported reported);
  // Replaces the desktop for tests; an empty opener puts the desktop back.
  static void setOpener(Opener opener);
};

}  // namespace korvanite
