/*
 * Maps the optional autostart entry onto the login-item statuses and installs or removes it on
 * request. Without an entry every status is notFound and every change throws.
 */
#include "Sources/AppServices/LoginItem/LoginItemService.h"

namespace korvanite {

LoginItemService::LoginItemService(std::optional<platform::AutostartEntry> entry,
                                   std::shared_ptr<platform::DesktopOpener> desktop)
    : entry_(std::move(entry)), desktop_(std::move(desktop)) {}

LoginItemStatus LoginItemService::status() const {
  if (!entry_) {
    return LoginItemStatus::notFound;
  }
  switch (entry_->state()) {
    case platform::AutostartEntry::State::absent:
      return LoginItemStatus::notRegistered;
    case platform::AutostartEntry::State::enabled:
      return LoginItemStatus::enabled;
    // An entry that exists but is switched off reads as requiresApproval, so isEnabled() is false
    // for it.
    case platform::AutostartEntry::State::switchedOff:
      return LoginItemStatus::requiresApproval;
    case platform::AutostartEntry::State::unusable:
      break;
  }
  return LoginItemStatus::notFound;
}

void LoginItemService::setEnabled(bool enabled) {
  if (!entry_) {
    throw platform::AutostartError("The autostart folder of this user is unknown.");
  }
  if (enabled) {
    entry_->install();
  } else {
    entry_->remove();
  }
}

void LoginItemService::openSystemSettings() {
  // The folder comes from the entry and the opening from desktop; if either is missing, nothing
  // happens.
  if (entry_ && desktop_) {
    desktop_->openFolder(entry_->folder());
  }
}

}  // namespace korvanite
