// The application's own settings in the user-defaults store: interface language, appearance, the two
// automatic activations (never both on), the settings page shown last, and the one-shot suppression of
// the automatic activation at the next launch. Every write goes through to the store at once; values of
// the wrong type read as their defaults. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Log/Logger.h"
#include "Sources/AppServices/Preferences/AppAppearance.h"
#include "Sources/AppServices/Preferences/AppLanguage.h"

namespace korvanite {

class AppPreferences {
 public:
  static constexpr std::string_view languageKey = "appLanguage";
  static constexpr std::string_view appearanceKey = "appAppearance";
  static constexpr std::string_view autoActivateOnLaunchKey = "autoActivateOnLaunch";
  static constexpr std::string_view autoActivateOnRemoteConnectionKey = "autoActivateOnRemoteConnection";
  static constexpr std::string_view settingsSectionKey = "settingsSection";
  static constexpr std::string_view suppressAutoActivationOnceKey = "suppressAutoActivationOnce";
  static constexpr std::string_view defaultSettingsSection = "ipad";

  // supportedLocales: the product's interface locales, against which a stored language code resolves.
  // Throws the store's DefaultsError when the correction of two conflicting switches cannot be written.
  // Stored values of the wrong type are reported to log.
  explicit AppPreferences(platform::UserDefaults& defaults);
  AppPreferences(platform::UserDefaults& defaults, std::vector<std::string> supportedLocales,
                 const platform::LogSink& log = platform::systemLogSink());

  const AppLanguage& language() const { return language_; }
  AppAppearance appearance() const { return appearance_; }
  bool autoActivateOnLaunch() const { return autoActivateOnLaunch_; }
  bool autoActivateOnRemoteConnection() const { return autoActivateOnRemoteConnection_; }
  const std::string& settingsSection() const { return settingsSection_; }

  // Each writes through to the store and throws its DefaultsError; a failed write changes nothing here.
  void setLanguage(const AppLanguage& language);
  void setAppearance(AppAppearance appearance);
  // Switching one automatic activation on switches the other one off.
  void setAutoActivateOnLaunch(bool enabled);
  void setAutoActivateOnRemoteConnection(bool enabled);
  void setSettingsSection(const std::string& section);

  void suppressAutomaticActivationOnNextLaunch();
  void clearAutomaticActivationSuppression();
  // The one-shot flag, removed once it was found set.
  bool consumeAutomaticActivationSuppression();

 private:
  AppLanguage readLanguage(const std::vector<std::string>& supportedLocales) const;
  AppAppearance readAppearance() const;
  bool readSwitch(std::string_view key) const;
  void reportWrongType(std::string_view key) const;

  platform::UserDefaults& defaults_;
  platform::Logger logger_;
  AppLanguage language_ = AppLanguage::system();
  AppAppearance appearance_ = AppAppearance::system;
  bool autoActivateOnLaunch_ = false;
  bool autoActivateOnRemoteConnection_ = false;
  std::string settingsSection_{defaultSettingsSection};
};

}  // namespace korvanite
