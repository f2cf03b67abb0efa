// The built application's settings as a user leaves them, written before the test starts the program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductResources.h"
#include "Sources/AppServices/Launch/AppRuntimeConfiguration.h"
#include "Sources/AppServices/Preferences/AppPreferences.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"

namespace korvanite::testsupport {

// The setup done for "ipad-pro-13-m4" in "roomy", so that no window opens by itself, in the defaults
// the built application (KRV_APP_DIR) reads under config (its XDG_CONFIG_HOME); and, when given,
// whether the display switches on at every launch.
inline void settle(const std::filesystem::path& config, std::optional<bool> autoActivateOnLaunch = {}) {
  const auto app = std::filesystem::path(KRV_APP_DIR);
  const AppRuntimeConfiguration configuration(
      {}, platform::InfoPlist::read(app).string("KorvaniteBuildEnvironment"), "unused");
  ASSERT_TRUE(configuration.preferencesSuiteName());
  auto defaults = platform::UserDefaults::openUnshared(config / "korvanite" / "defaults",
                                                       *configuration.preferencesSuiteName());
  const auto bundle =
      platform::Bundle::open(app / "Contents" / "Resources" / std::string(kProductBundleName)).value();
  DisplayPreferences(*defaults, ProductCatalog::load(bundle))
      .completeOnboarding(DisplaySelection{"ipad-pro-13-m4", DisplaySize::roomy});
  if (autoActivateOnLaunch) {
    AppPreferences(*defaults).setAutoActivateOnLaunch(*autoActivateOnLaunch);
  }
}

}  // namespace korvanite::testsupport
