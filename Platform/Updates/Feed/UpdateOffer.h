// Which item of the feed the engine offers: the newest build above the running one whose channel the
// application allows, unless the user skipped exactly that build.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Updates/Feed/AppcastFeed.h"
#include "Platform/Updates/Feed/UpdateCheckKind.h"

namespace korvanite::platform {

struct UpdateOfferCriteria {
  std::string runningBuild;
  // Items without a channel are always allowed; items with one only when it is in this set.
  std::set<std::string> allowedChannels;
  // The build the user chose to skip; it is not offered by a scheduled check again. A check the user
  // starts himself offers it, since he asked to see what there is.
  std::optional<std::string> skippedBuild;
  UpdateCheckKind kind = UpdateCheckKind::scheduled;
};

// The item to offer, or nothing. An item whose build number does not parse is never offered; a
// running build number that does not parse makes nothing an update.
std::optional<AppcastRelease> selectUpdateOffer(const std::vector<AppcastRelease>& releases,
                                                const UpdateOfferCriteria& criteria);

}  // namespace korvanite::platform
