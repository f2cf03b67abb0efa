// The update the engine is dealing with, as the application tells updates apart: by its build and its
// user-visible version, an absent user-visible version being a value of its own.
#pragma once

#include <optional>
#include <string>

#include "Platform/Updates/Engine/SoftwareUpdater.h"

namespace korvanite {

struct UpdateCandidate {
  std::optional<std::string> shortVersion;
  std::string build;

  // build: the item's version text; shortVersion: its display version, only when the item or its
  // enclosure carries a short-version property (the enclosure is asked first).
  static UpdateCandidate from(const platform::AppcastItem& item) {
    const auto key = platform::AppcastItem::shortVersionKey;
    const bool hasShortVersion = item.enclosureProperties.contains(key) || item.properties.contains(key);
    return {hasShortVersion ? std::optional(item.displayVersionText) : std::nullopt, item.versionText};
  }

  friend bool operator==(const UpdateCandidate&, const UpdateCandidate&) = default;
};

}  // namespace korvanite
