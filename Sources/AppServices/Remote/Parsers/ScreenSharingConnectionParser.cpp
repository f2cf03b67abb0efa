/*
 * Decides from the Screen Sharing daemon's log messages, fed one at a time in log order, how many
 * viewers authenticated as this user. consume keeps a map from viewer index to pending, owned or
 * foreign, plus two flags. state turns the map and flags into active, unknown or inactive. A
 * message from a new process ID wipes everything, because viewer indexes belong to one daemon run.
 */
#include "Sources/AppServices/Remote/Parsers/ScreenSharingConnectionParser.h"

#include <re2/re2.h>

#include <algorithm>

#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

constexpr std::string_view allGoneMessage = "reset gMaxViewerConnection to -1";
constexpr std::string_view authenticationPrefix = "Authentication: SUCCEEDED";
constexpr std::string_view redactedUserName = "<private>";

// Yields the index only when the pattern matches with exactly one group that parses as a number;
// otherwise the message falls through to the next branch of consume.
std::optional<std::int64_t> viewerIndex(const RE2& pattern, std::string_view message) {
  const auto groups = RemoteLogFields::capture(pattern, message);
  if (!groups || groups->size() != 1) {
    return std::nullopt;
  }
  return RemoteLogFields::decimal<std::int64_t>((*groups)[0]);
}

}  // namespace

void ScreenSharingConnectionParser::consume(const ScreenSharingLogEvent& event) {
  static const RE2 newViewer(R"(^new TCP viewer index (\d+) )");
  static const RE2 viewerGone(R"(^set gViewerConnections index (\d+) to -1$)");
  static const RE2 userNameField(R"(:: User Name: (.*?) ::)");

  // A new daemon also clears confirmedEmpty_, so inactive needs a fresh all-gone message from this
  // process.
  if (daemon_ != event.processID) {
    viewers_.clear();
    ambiguous_ = false;
    confirmedEmpty_ = false;
    daemon_ = event.processID;
  }
  const std::string_view message = event.message;
  if (const auto index = viewerIndex(newViewer, message)) {
    viewers_[*index] = Viewer::pending;
    confirmedEmpty_ = false;
  } else if (const auto gone = viewerIndex(viewerGone, message)) {
    viewers_.erase(*gone);
  } else if (message == allGoneMessage) {
    viewers_.clear();
    ambiguous_ = false;
    confirmedEmpty_ = true;
  } else if (message.starts_with(authenticationPrefix)) {
    const auto pendingCount = std::count_if(viewers_.begin(), viewers_.end(), [](const auto& viewer) {
      return viewer.second == Viewer::pending;
    });
    const auto name = RemoteLogFields::capture(userNameField, message);
    // Credit goes only when exactly one viewer is pending and the name is present and not
    // redacted. With two pending viewers it is unclear which one logged in, so ambiguous_ stays
    // set until the all-gone message.
    if (pendingCount == 1 && name && name->size() == 1 && !(*name)[0].empty() &&
        (*name)[0] != redactedUserName) {
      auto pending = std::find_if(viewers_.begin(), viewers_.end(),
                                  [](const auto& viewer) { return viewer.second == Viewer::pending; });
      pending->second = (*name)[0] == userName_ ? Viewer::owned : Viewer::foreign;
    } else {
      ambiguous_ = true;
    }
  }
}

RemoteSourceState ScreenSharingConnectionParser::state() const {
  const auto owned = std::count_if(viewers_.begin(), viewers_.end(),
                                   [](const auto& viewer) { return viewer.second == Viewer::owned; });
  if (owned > 0) {
    return RemoteSourceState::active(owned);
  }
  // Unknown while any viewer remains (pending or foreign), after an unattributed login, or before
  // the daemon confirmed that none is left.
  if (!confirmedEmpty_ || !viewers_.empty() || ambiguous_) {
    return RemoteSourceState::unknown();
  }
  return RemoteSourceState::inactive();
}

}  // namespace korvanite
