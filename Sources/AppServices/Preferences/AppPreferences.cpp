/*
 * Reads every setting from the store once, at construction, and reports stored values of the wrong
 * type. After that each field is a cached copy, and every setter writes to the store before it
 * updates its field. The two automatic-activation switches are kept exclusive both when they are
 * loaded and in their setters. The suppression flag is never cached and is read only from the
 * store.
 */
#include "Sources/AppServices/Preferences/AppPreferences.h"

#include "Platform/Log/Logger.h"
#include "Product/ProductCopy.h"

namespace korvanite {

AppPreferences::AppPreferences(platform::UserDefaults& defaults)
    : AppPreferences(defaults, ProductCopy::supportedLocales()) {}

AppPreferences::AppPreferences(platform::UserDefaults& defaults, std::vector<std::string> supportedLocales,
                               const platform::LogSink& log)
    : defaults_(defaults), logger_(platform::appLogger("AppPreferences", log)) {
  language_ = readLanguage(supportedLocales);
  appearance_ = readAppearance();
  autoActivateOnRemoteConnection_ = readSwitch(autoActivateOnRemoteConnectionKey);
  if (autoActivateOnRemoteConnection_) {
    // A store with both switches on: the remote switch wins, and the store is corrected.
    autoActivateOnLaunch_ = false;
    defaults_.set(autoActivateOnLaunchKey, false);
  } else {
    autoActivateOnLaunch_ = readSwitch(autoActivateOnLaunchKey);
  }
  // A missing key keeps defaultSettingsSection; only a stored value that is not a string is
  // reported.
  if (const auto section = defaults_.string(settingsSectionKey)) {
    settingsSection_ = *section;
  } else if (defaults_.contains(settingsSectionKey)) {
    reportWrongType(settingsSectionKey);
  }
}

// A value that is stored but has another type than the setting's is read as the default; said once,
// when the settings are loaded.
void AppPreferences::reportWrongType(std::string_view key) const {
  logger_.error("preferenceWrongType key=" + std::string(key) + " using=default");
}

AppLanguage AppPreferences::readLanguage(const std::vector<std::string>& supportedLocales) const {
  const auto stored = defaults_.string(languageKey);
  if (!stored) {
    if (defaults_.contains(languageKey)) {
      reportWrongType(languageKey);
    }
    return AppLanguage::system();
  }
  // An empty string and "system" both mean the system choice, and "system" is what setLanguage
  // stores for it.
  if (stored->empty() || *stored == "system") {
    return AppLanguage::system();
  }
  // The field holds the product's resolution of the stored code, which need not be the stored text
  // itself.
  return AppLanguage::localized(ProductCopy::resolveLocale({*stored}, supportedLocales));
}

AppAppearance AppPreferences::readAppearance() const {
  const auto stored = defaults_.string(appearanceKey);
  if (!stored) {
    if (defaults_.contains(appearanceKey)) {
      reportWrongType(appearanceKey);
    }
    return AppAppearance::system;
  }
  // An unknown text falls back to system without a report, unlike a value of the wrong type.
  return fromRawValue<AppAppearance>(*stored).value_or(AppAppearance::system);
}

bool AppPreferences::readSwitch(std::string_view key) const {
  const auto stored = defaults_.boolean(key);
  if (!stored && defaults_.contains(key)) {
    reportWrongType(key);
  }
  return stored.value_or(false);
}

void AppPreferences::setLanguage(const AppLanguage& language) {
  // The system choice has no code and is stored as "system", which readLanguage reads back as
  // system.
  defaults_.set(languageKey, language.code().value_or("system"));
  language_ = language;
}

void AppPreferences::setAppearance(AppAppearance appearance) {
  defaults_.set(appearanceKey, std::string(rawValue(appearance)));
  appearance_ = appearance;
}

void AppPreferences::setAutoActivateOnLaunch(bool enabled) {
  // The store is written first and the field second, so a throwing write leaves the field as it
  // was.
  defaults_.set(autoActivateOnLaunchKey, enabled);
  autoActivateOnLaunch_ = enabled;
  // Only switching on clears the other switch; switching off leaves it alone.
  if (enabled && autoActivateOnRemoteConnection_) {
    defaults_.set(autoActivateOnRemoteConnectionKey, false);
    autoActivateOnRemoteConnection_ = false;
  }
}

void AppPreferences::setAutoActivateOnRemoteConnection(bool enabled) {
  defaults_.set(autoActivateOnRemoteConnectionKey, enabled);
  autoActivateOnRemoteConnection_ = enabled;
  if (enabled && autoActivateOnLaunch_) {
    defaults_.set(autoActivateOnLaunchKey, false);
    autoActivateOnLaunch_ = false;
  }
}

void AppPreferences::setSettingsSection(const std::string& section) {
  defaults_.set(settingsSectionKey, section);
  settingsSection_ = section;
}

void AppPreferences::suppressAutomaticActivationOnNextLaunch() {
  // The flag lives only in the store, so a later consume, even in another run, sees it.
  defaults_.set(suppressAutoActivationOnceKey, true);
}

void AppPreferences::clearAutomaticActivationSuppression() {
  defaults_.remove(suppressAutoActivationOnceKey);
}

bool AppPreferences::consumeAutomaticActivationSuppression() {
  // The flag is read on each call and removed once it is found set, so it suppresses exactly one
  // launch.
  const bool suppressed = defaults_.convertedBoolean(suppressAutoActivationOnceKey);
  if (suppressed) {
    defaults_.remove(suppressAutoActivationOnceKey);
  }
  return suppressed;
}

}  // namespace korvanite
