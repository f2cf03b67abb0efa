// The Info.plist entries in which the software-update engine reads its own configuration: the feed it
// checks when nobody names another, the Base64 text of its Ed25519 signature key, whether it may install
// without asking, and the name of the user-defaults suite that holds its settings.
#pragma once

#include <string_view>

namespace korvanite::platform::updaterInfoKeys {

inline constexpr std::string_view feedAddress = "UpdateFeedURL";                          // text
inline constexpr std::string_view publicKey = "UpdatePublicEDKey";                        // text
inline constexpr std::string_view automaticInstallation = "UpdateAutomaticallyInstalls";  // Boolean
inline constexpr std::string_view defaultsDomain = "UpdateDefaultsDomain";                // text

}  // namespace korvanite::platform::updaterInfoKeys
