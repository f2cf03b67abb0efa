// One item of the update feed as the engine read it: what the feed's parser fills in, the offer is chosen
// among, and the engine hands to the application's delegate.
#pragma once

#include <map>
#include <string>

namespace korvanite::platform {

struct AppcastItem {
  // The property names under which an item or its enclosure carries the user-visible version.
  static constexpr const char* shortVersionKey = "shortVersionString";

  // The machine version (the build number) the engine compares with the running build.
  std::string versionText;
  // The user-visible version; the version text when the item has none.
  std::string displayVersionText;
  // The item's own properties and those of its enclosure, by element name without namespace prefix.
  std::map<std::string, std::string> properties;
  std::map<std::string, std::string> enclosureProperties;
};

}  // namespace korvanite::platform
