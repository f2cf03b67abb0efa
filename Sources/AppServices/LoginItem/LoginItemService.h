// The desktop's real login item for this application: its autostart entry.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "Platform/LoginItem/AutostartEntry.h"
#include "Sources/AppServices/LoginItem/LoginItemManaging.h"

namespace korvanite {

class LoginItemService : public LoginItemManaging {
 public:
  // Shows a folder to the user (the desktop's default handler for folders).
  using FolderOpener = std::function<void(const std::filesystem::path&)>;

  // entry: nothing when no autostart folder or running program is known; every status is then notFound
  // and every change fails.
  LoginItemService(std::optional<platform::AutostartEntry> entry, FolderOpener openFolder);

  bool isEnabled() const override { return status() == LoginItemStatus::enabled; }
  LoginItemStatus status() const override;
  // Throws platform::AutostartError with the system's text.
  void setEnabled(bool enabled) override;
  // Opens the autostart folder.
  void openSystemSettings() override;

 private:
  std::optional<platform::AutostartEntry> entry_;
  FolderOpener openFolder_;
};

}  // namespace korvanite
