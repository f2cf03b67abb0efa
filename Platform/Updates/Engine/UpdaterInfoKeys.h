// The engine's keys in the application's Info.plist.
#pragma once

namespace korvanite::platform::updaterinfo {

// The feed address the engine checks when its delegate names none (text, https).
inline constexpr const char* feedAddress = "KRVUpdateFeedURL";
// Base64 text of the Ed25519 key that verifies the built-in channel's updates (32 bytes).
inline constexpr const char* publicKey = "KRVUpdatePublicEDKey";
// Whether the engine may install without asking (Boolean). This engine always asks.
inline constexpr const char* automaticallyInstalls = "KRVUpdateAutomaticallyInstalls";
// The user-defaults suite in which the engine keeps its settings (text); the standard suite without it.
inline constexpr const char* defaultsDomain = "KRVUpdateDefaultsDomain";

}  // namespace korvanite::platform::updaterinfo
