// Why the iPad display cannot be switched on right now, and which interface texts explain it.
#pragma once

#include <optional>
#include <string_view>

namespace korvanite {

enum class DisplayActivationBlockReason { busy, maintenance, missingProfile };

struct DisplayActivationBlock {
  // The first rule that holds: busy; nothing while a cleanup is required (the recovery actions come
  // first); maintenance while a lease is held and the display is off; missingProfile without a saved
  // selection (also while on); otherwise nothing.
  static std::optional<DisplayActivationBlockReason> evaluate(bool isBusy, bool isActive,
                                                              bool requiresCleanup, bool hasSelection,
                                                              bool maintenanceInhibited);
  // The explanation next to the disabled switch.
  static std::string_view copyKey(DisplayActivationBlockReason reason);
  // The menu item that opens the settings; "menu.settings" when nothing blocks.
  static std::string_view settingsCopyKey(std::optional<DisplayActivationBlockReason> reason);
};

}  // namespace korvanite
