/*
 * Checks how the interface's colour scheme, contrast and motion are settled. UiOverrides::parse
 * reads the KRV_UI_* variables through a lookup function, and resolveUiTraits layers overrides
 * over the application's appearance choice over the desktop's settings. PortalSetting::apply folds
 * one portal setting into DesktopUiSettings. UiEnvironment joins them and signals traitsChanged
 * and desktopTraitsChanged. The last two tests call applyDesktopSetting, setAppearanceChoice and
 * setOverrides in a fixed order and count signals after each step, so every expected count depends
 * on the steps before it.
 */
#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QSignalSpy>
#include <map>

#include "Platform/Log/Logger.h"
#include "Platform/UiEnvironment/PortalSetting.h"
#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Platform/UiEnvironment/UiOverrides.h"
#include "Tests/Support/LogCapture.h"

namespace korvanite::platform {
namespace {

// Serves parse from a map instead of the process environment: a name absent from the map reads as
// unset (nullopt), which is not the same as a name set to an empty string, as the last case's
// empty KRV_UI_CONTRAST shows by being rejected.
UiOverrides overridesFrom(const std::map<std::string, std::string>& variables,
                          std::vector<std::string>* rejected = nullptr) {
  return UiOverrides::parse(
      [&](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional(found->second);
      },
      rejected);
}

TEST(UiOverrides, AcceptsOnlyTheDocumentedWordsAndNamesTheRest) {
  struct Case {
    std::map<std::string, std::string> variables;
    UiOverrides expected;
    std::vector<std::string> rejected;
  };
  // The words are exact and case-sensitive: "Dark" and "true" are refused. A refused variable
  // leaves its trait open, so the last case's overrides are empty while all three names are
  // listed.
  const Case cases[] = {
      {{}, {}, {}},
      {{{"KRV_UI_COLOR_SCHEME", "dark"}, {"KRV_UI_CONTRAST", "increased"}, {"KRV_UI_REDUCE_MOTION", "1"}},
       {ColorScheme::dark, ColorSchemeContrast::increased, MotionPreference::reduced},
       {}},
      {{{"KRV_UI_COLOR_SCHEME", "light"}, {"KRV_UI_CONTRAST", "normal"}, {"KRV_UI_REDUCE_MOTION", "0"}},
       {ColorScheme::light, ColorSchemeContrast::standard, MotionPreference::full},
       {}},
      {{{"KRV_UI_COLOR_SCHEME", "Dark"}, {"KRV_UI_CONTRAST", ""}, {"KRV_UI_REDUCE_MOTION", "true"}},
       {},
       {"KRV_UI_COLOR_SCHEME", "KRV_UI_CONTRAST", "KRV_UI_REDUCE_MOTION"}},
  };
  for (const auto& testCase : cases) {
    std::vector<std::string> rejected;
    EXPECT_EQ(overridesFrom(testCase.variables, &rejected), testCase.expected);
    EXPECT_EQ(rejected, testCase.rejected);
  }
}

TEST(UiTraitsResolution, OverridesBeatTheAppearanceChoiceWhichBeatsTheDesktop) {
  struct Case {
    const char* name;
    DesktopUiSettings desktop;
    AppearanceChoice appearance;
    UiOverrides overrides;
    UiTraits expected;
  };
  // Every trait differs from what the first case resolves to, so each later case shows which layer
  // gave which trait.
  const DesktopUiSettings darkDesktop{ColorScheme::dark, ColorSchemeContrast::increased,
                                      MotionPreference::reduced};
  // The last case expects the same traits as the first because the forced values equal them: the
  // dark desktop and the dark choice leave no trace.
  const Case cases[] = {
      {"nothing reported", {}, AppearanceChoice::system, {}, {}},
      {"desktop followed",
       darkDesktop,
       AppearanceChoice::system,
       {},
       {ColorScheme::dark, ColorSchemeContrast::increased, MotionPreference::reduced}},
      {"appearance choice wins over the desktop's scheme only",
       darkDesktop,
       AppearanceChoice::light,
       {},
       {ColorScheme::light, ColorSchemeContrast::increased, MotionPreference::reduced}},
      {"forced dark on a light desktop",
       {},
       AppearanceChoice::dark,
       {},
       {ColorScheme::dark, ColorSchemeContrast::standard, MotionPreference::full}},
      {"variables win over everything",
       darkDesktop,
       AppearanceChoice::dark,
       {ColorScheme::light, ColorSchemeContrast::standard, MotionPreference::full},
       {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(resolveUiTraits(testCase.desktop, testCase.appearance, testCase.overrides), testCase.expected);
  }
}

TEST(PortalSetting, ReadsTheFollowedKeysInAnyWrappingAndFallsBackOnWrongTypes) {
  const QString appearance = PortalSetting::appearanceNamespace;
  const QString interface = PortalSetting::interfaceNamespace;
  struct Case {
    const char* name;
    QString nameSpace;
    QString key;
    QVariant value;
    PortalSettingResult result;
    DesktopUiSettings expected;
  };
  // A QDBusVariant inside a QDBusVariant around the uint: apply must unwrap both layers to reach
  // the 1.
  const QVariant nestedDark =
      QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
  // For color-scheme, 1 is dark while 2 and 0 both give light. A value of the wrong D-Bus type (a
  // string, a boolean for contrast, a uint for the boolean animations key) gives wrongType with
  // nothing written, and a key outside the followed ones gives unrelated.
  const Case cases[] = {
      {"dark",
       appearance,
       "color-scheme",
       QVariant(1u),
       PortalSettingResult::applied,
       {ColorScheme::dark, {}, {}}},
      {"Read's double wrapping",
       appearance,
       "color-scheme",
       nestedDark,
       PortalSettingResult::applied,
       {ColorScheme::dark, {}, {}}},
      {"prefer light",
       appearance,
       "color-scheme",
       QVariant(2u),
       PortalSettingResult::applied,
       {ColorScheme::light, {}, {}}},
      {"no preference",
       appearance,
       "color-scheme",
       QVariant(0u),
       PortalSettingResult::applied,
       {ColorScheme::light, {}, {}}},
      {"scheme as a string",
       appearance,
       "color-scheme",
       QVariant("dark"),
       PortalSettingResult::wrongType,
       {}},
      {"increased contrast",
       appearance,
       "contrast",
       QVariant(1u),
       PortalSettingResult::applied,
       {{}, ColorSchemeContrast::increased, {}}},
      {"contrast as a boolean", appearance, "contrast", QVariant(true), PortalSettingResult::wrongType, {}},
      {"animations off",
       interface,
       "enable-animations",
       QVariant(false),
       PortalSettingResult::applied,
       {{}, {}, MotionPreference::reduced}},
      {"animations as a number",
       interface,
       "enable-animations",
       QVariant(0u),
       PortalSettingResult::wrongType,
       {}},
      {"a key we do not follow",
       interface,
       "gtk-theme",
       QVariant("Adwaita"),
       PortalSettingResult::unrelated,
       {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A fresh settings object for each case, so the comparison sees only what this one apply
    // wrote.
    DesktopUiSettings settings;
    EXPECT_EQ(PortalSetting::apply(settings, testCase.nameSpace, testCase.key, testCase.value),
              testCase.result);
    EXPECT_EQ(settings, testCase.expected);
  }
}

TEST(UiEnvironment, NotifiesOnlyRealChangesAndLogsAWrongTypeOnce) {
  // The capture is the environment's logger, so its entries count the warnings.
  testsupport::LogCapture log;
  UiEnvironment environment({}, UiEnvironment::DesktopSource::none, log);
  QSignalSpy changes(&environment, &UiEnvironment::traitsChanged);

  environment.applyDesktopSetting(PortalSetting::appearanceNamespace, "color-scheme", QVariant(1u));
  EXPECT_EQ(environment.traits().colorScheme, ColorScheme::dark);
  // The same value a second time changes no trait, so no second signal comes.
  environment.applyDesktopSetting(PortalSetting::appearanceNamespace, "color-scheme", QVariant(1u));
  EXPECT_EQ(changes.count(), 1);

  // A broken value falls back to light and is reported once, however often it arrives.
  environment.applyDesktopSetting(PortalSetting::appearanceNamespace, "color-scheme", QVariant("dark"));
  // A double is the wrong type as well. The first broken value already turned dark into light (the
  // second signal); this one changes nothing and is not logged again, so one entry stays.
  environment.applyDesktopSetting(PortalSetting::appearanceNamespace, "color-scheme", QVariant(3.5));
  EXPECT_EQ(environment.traits().colorScheme, ColorScheme::light);
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(log.entries().size(), 1u);

  // The choice turns the scheme dark and the override forces light again: two more real changes,
  // four signals in all.
  environment.setAppearanceChoice(AppearanceChoice::dark);
  EXPECT_EQ(environment.traits().colorScheme, ColorScheme::dark);
  environment.setOverrides({ColorScheme::light, {}, {}});
  EXPECT_EQ(environment.traits().colorScheme, ColorScheme::light);
  EXPECT_EQ(changes.count(), 4);
}

// The desktop's own surfaces follow the desktop and the variables, never the application's appearance
// choice; each set of traits tells of its own changes only.
TEST(UiEnvironment, TheDesktopsTraitsLeaveOutTheApplicationsAppearanceChoice) {
  UiEnvironment environment({}, UiEnvironment::DesktopSource::none);
  QSignalSpy traitsChanges(&environment, &UiEnvironment::traitsChanged);
  QSignalSpy desktopChanges(&environment, &UiEnvironment::desktopTraitsChanged);

  // The choice reaches traits() alone; desktopTraits() keep the light default and their signal
  // stays silent.
  environment.setAppearanceChoice(AppearanceChoice::dark);
  EXPECT_EQ(environment.traits().colorScheme, ColorScheme::dark);
  EXPECT_EQ(environment.desktopTraits().colorScheme, ColorScheme::light);
  EXPECT_EQ(traitsChanges.count(), 1);
  EXPECT_EQ(desktopChanges.count(), 0);

  // The desktop turns dark under the application's dark choice: only the desktop's traits change.
  environment.applyDesktopSetting(PortalSetting::appearanceNamespace, "color-scheme", QVariant(1u));
  // traits() were already dark through the choice, so only the desktop's traits change and only
  // their signal fires.
  EXPECT_EQ(environment.desktopTraits().colorScheme, ColorScheme::dark);
  EXPECT_EQ(traitsChanges.count(), 1);
  EXPECT_EQ(desktopChanges.count(), 1);

  // The choice leaves contrast alone, so increased contrast changes both sets and both signals
  // fire; afterwards both are dark with increased contrast and compare equal.
  environment.applyDesktopSetting(PortalSetting::appearanceNamespace, "contrast", QVariant(1u));
  EXPECT_EQ(environment.desktopTraits(), environment.traits());
  EXPECT_EQ(traitsChanges.count(), 2);
  EXPECT_EQ(desktopChanges.count(), 2);

  // The variables force both.
  environment.setOverrides({ColorScheme::light, {}, {}});
  // An override reaches the desktop's traits too, so their dark scheme turns light and their
  // signal fires a third time.
  EXPECT_EQ(environment.desktopTraits().colorScheme, ColorScheme::light);
  EXPECT_EQ(environment.traits().colorScheme, ColorScheme::light);
  EXPECT_EQ(desktopChanges.count(), 3);
}

}  // namespace
}  // namespace korvanite::platform
