// Whether the application starts when the user logs in, as the desktop's login items report it.
#pragma once

namespace korvanite {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

}  // namespace korvanite
