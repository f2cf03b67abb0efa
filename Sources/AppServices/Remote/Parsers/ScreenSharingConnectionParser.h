// Follows the Screen Sharing daemon's viewers through its log messages and counts those that
// authenticated as this user. Active only for viewers proven to be this user's, inactive only after the
// daemon said that no viewer remains, unknown for everything in between.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"
#include "Sources/AppServices/Remote/Parsers/ScreenSharingLogEvent.h"

namespace korvanite {

class ScreenSharingConnectionParser {
 public:
  explicit ScreenSharingConnectionParser(std::string userName) : userName_(std::move(userName)) {}

  void consume(const ScreenSharingLogEvent& event);
  RemoteSourceState state() const;

 private:
  enum class Viewer { pending, owned, foreign };

  std::string userName_;
  std::optional<std::int64_t> daemon_;
  std::map<std::int64_t, Viewer> viewers_;
  bool ambiguous_ = false;
  bool confirmedEmpty_ = false;
};

}  // namespace korvanite
