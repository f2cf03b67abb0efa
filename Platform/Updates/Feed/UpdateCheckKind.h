// Who started a check of the feed: the user, or the engine's schedule. The offer depends on it (a build
// the user skipped is offered again only to a check he started), and the engine tells its delegate.
#pragma once

namespace korvanite::platform {

enum class UpdateCheckKind { userInitiated, scheduled };

}  // namespace korvanite::platform
