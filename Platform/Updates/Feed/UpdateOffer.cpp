/*
 * Picks the newest release that the running build may move to, from the parsed feed and the
 * criteria.
 */
#include "Platform/Updates/Feed/UpdateOffer.h"

#include "Platform/Updates/Feed/BuildVersion.h"

namespace korvanite::platform {

std::optional<AppcastRelease> selectUpdateOffer(const std::vector<AppcastRelease>& releases,
                                                const UpdateOfferCriteria& criteria) {
  const std::optional<BuildVersion> running = BuildVersion::parse(criteria.runningBuild);
  // An unreadable running build offers nothing; an unreadable skipped build counts as none
  // skipped.
  if (!running) {
    return std::nullopt;
  }
  const std::optional<BuildVersion> skipped =
      criteria.skippedBuild ? BuildVersion::parse(*criteria.skippedBuild) : std::nullopt;
  const AppcastRelease* best = nullptr;
  std::optional<BuildVersion> bestVersion;
  for (const AppcastRelease& release : releases) {
    const std::optional<BuildVersion> version = BuildVersion::parse(release.item.versionText);
    if (!version || *version <= *running) {
      continue;
    }
    // An item with no channel passes whatever channels are allowed.
    if (release.channel && criteria.allowedChannels.count(*release.channel) == 0) {
      continue;
    }
    if (criteria.kind == UpdateCheckKind::scheduled && skipped && *version == *skipped) {
      continue;
    }
    // Only a strictly higher version replaces the best, so of "3" and "3.0" the one earlier in the
    // feed wins.
    if (!bestVersion || *version > *bestVersion) {
      best = &release;
      bestVersion = version;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  return *best;
}

}  // namespace korvanite::platform
