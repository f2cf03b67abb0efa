// The desktop's real login item for this application: its autostart entry.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Desktop/DesktopOpener.h"
#include "Platform/LoginItem/AutostartEntry.h"
#include "Sources/AppServices/LoginItem/LoginItemManaging.h"

namespace korvanite {

class LoginItemService : public LoginItemManaging {
 public:
  // entry: nothing when no autostart folder or running program is known; every status is then notFound
  // and every change fails. desktop shows the autostart folder; without one it is never shown.
  LoginItemService(std::optional<platform::AutostartEntry> entry,
                   std::shared_ptr<platform::DesktopOpener> desktop);

  bool isEnabled() const override { return status() == LoginItemStatus::enabled; }
  LoginItemStatus status() const override;
  // Throws platform::AutostartError with the system's text.
  void setEnabled(bool enabled) override;
  // Shows the autostart folder with the desktop's file manager.
  void openSystemSettings() override;

 private:
  std::optional<platform::AutostartEntry> entry_;
  std::shared_ptr<platform::DesktopOpener> desktop_;
};

}  // namespace korvanite
