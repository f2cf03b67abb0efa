// The launch-time configuration: runtime configuration from arguments and build environment, the
// Info.plist it is read from, the application preferences over an in-memory store, and the
// install-location check.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Sources/AppServices/Launch/AppRuntimeConfiguration.h"
#include "Sources/AppServices/Launch/InstallationLocationService.h"
#include "Sources/AppServices/Preferences/AppPreferences.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

// Expected suite and storage names are built from the build's identifier plus suffixes, so the
// rows hold whatever that identifier is.
const std::string kID = KRV_APP_IDENTIFIER;
// Supported locales handed to the preferences and to language resolution. With this list, "de-AT"
// and "de-CH" narrow to "de", and an unsupported code ends on "en".
const std::vector<std::string> kLocales = {"en", "de", "pt-BR"};

// --- Runtime configuration ---------------------------------------------------------------------------

TEST(AppRuntimeConfigurationTest, ModeSuiteAndStorageFollowArgumentsAndBuildEnvironment) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> environment;
    ReleaseEnvironment expectEnvironment;
    bool expectPreview;
    std::optional<std::string> expectSuite;
    std::string expectStorage;
  };
  // Only the exact build environment "production" gives production; "Production" or none give
  // preview. The exact argument "--preview-ui" forces preview and a suite of kID + ".ui-preview."
  // + run ID, while "--preview-ui=1" is ignored. Production uses no suite and storage kID; every
  // other row uses storage kID + ".preview".
  const std::vector<Case> cases = {
      {{"Korvanite", "--preview-ui"},
       "production",
       ReleaseEnvironment::preview,
       true,
       kID + ".ui-preview.ID-1",
       kID + ".preview"},
      {{"Korvanite"}, "production", ReleaseEnvironment::production, false, std::nullopt, kID},
      {{"Korvanite"}, "Production", ReleaseEnvironment::preview, false, kID + ".preview", kID + ".preview"},
      {{"Korvanite"}, std::nullopt, ReleaseEnvironment::preview, false, kID + ".preview", kID + ".preview"},
      {{"Korvanite", "--preview-ui=1"},
       "production",
       ReleaseEnvironment::production,
       false,
       std::nullopt,
       kID},
  };
  for (const auto& c : cases) {
    // arguments.back() needs a non-empty list, which every row has.
    SCOPED_TRACE(c.arguments.back() + " / " + c.environment.value_or("(none)"));
    // The third argument is the run ID ("ID-1" here) that the interface-preview suite name ends
    // with.
    const AppRuntimeConfiguration configuration(c.arguments, c.environment, "ID-1");
    EXPECT_EQ(configuration.environment(), c.expectEnvironment);
    EXPECT_EQ(configuration.isUIPreview(), c.expectPreview);
    EXPECT_EQ(configuration.preferencesSuiteName(), c.expectSuite);
    EXPECT_EQ(configuration.storageIdentity(), c.expectStorage);
  }
  // Every interface preview starts on a suite of its own.
  EXPECT_NE(AppRuntimeConfiguration({"--preview-ui"}, "production", "A").preferencesSuiteName(),
            AppRuntimeConfiguration({"--preview-ui"}, "production", "B").preferencesSuiteName());
}

// The recovery folder is the support folder, then the storage identity, then "Recovery". Interface
// preview gets no folder at all.
TEST(AppRuntimeConfigurationTest, RecoveryFolderIsAbsentOnlyInInterfacePreview) {
  const std::filesystem::path support = "/home/u/.local/share";
  EXPECT_EQ(AppRuntimeConfiguration({}, "production", "x").recoveryDirectory(support),
            support / kID / "Recovery");
  EXPECT_EQ(AppRuntimeConfiguration({}, std::nullopt, "x").recoveryDirectory(support),
            support / (kID + ".preview") / "Recovery");
  EXPECT_EQ(AppRuntimeConfiguration({"--preview-ui"}, std::nullopt, "x").recoveryDirectory(support),
            std::nullopt);
}

// Production gets the real login item whatever the identifier, location or signature, and
// interface preview never does. A development build needs three things: the identifier kID +
// ".dev", the bundle at the /opt path, and a passing signature check. Each row below changes one
// of them.
TEST(AppRuntimeConfigurationTest, RealLoginItemOnlyForProductionOrTheSignedInstalledDevelopmentBuild) {
  const auto signedOK = [](const std::filesystem::path&) { return true; };
  const auto unsigned_ = [](const std::filesystem::path&) { return false; };
  const AppRuntimeConfiguration production({}, "production", "x");
  const AppRuntimeConfiguration development({}, std::nullopt, "x");
  const AppRuntimeConfiguration preview({"--preview-ui"}, "production", "x");
  const std::string dev = kID + ".dev";
  struct Case {
    std::string what;
    // Refers to one of the three configurations above, which outlive the cases vector.
    const AppRuntimeConfiguration& configuration;
    std::optional<std::string> identifier;
    std::filesystem::path bundle;
    AppRuntimeConfiguration::SignatureTest signature;
    bool expect;
  };
  // The loosely written row shows that the bundle path is compared after normalising "." segments
  // and a trailing slash, not as raw text.
  const std::vector<Case> cases = {
      {"production, anywhere, unsigned", production, std::nullopt, "/tmp/x.app", unsigned_, true},
      {"interface preview", preview, kID, "/opt/Korvanite Dev.app", signedOK, false},
      {"development build installed and signed", development, dev, "/opt/Korvanite Dev.app", signedOK, true},
      {"the same path written loosely", development, dev, "/opt/./Korvanite Dev.app/", signedOK, true},
      {"run from another folder", development, dev, "/home/u/Korvanite Dev.app", signedOK, false},
      {"signature check fails", development, dev, "/opt/Korvanite Dev.app", unsigned_, false},
      {"not the development identifier", development, kID, "/opt/Korvanite Dev.app", signedOK, false},
      {"no identifier", development, std::nullopt, "/opt/Korvanite Dev.app", signedOK, false},
      // This system cannot vouch for any folder, so the default check keeps development builds simulated.
      {"default signature check", development, dev, "/opt/Korvanite Dev.app",
       &AppRuntimeConfiguration::isCodeSignatureValid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.configuration.usesRealLoginItem(c.identifier, c.bundle, c.signature), c.expect);
  }
}

// --- Info.plist --------------------------------------------------------------------------------------

std::string plist(const std::string& body) {
  // Wraps body in an XML declaration, a document type and a top-level dict, so the key and value
  // pairs in body become entries of the top dictionary.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
         body + "</dict></plist>\n";
}

TEST(InfoPlistTest, ReadsStringAndBooleanValuesOfTheTopDictionaryOnly) {
  // The body mixes value types, a nested dict, an escaped character and a repeated key. "&amp;"
  // decodes to "&", and keys inside the nested dict are invisible to every lookup.
  const auto info =
      platform::InfoPlist::parse(plist("<key>KorvaniteBuildEnvironment</key><string>production</string>"
                                       "<key>Number</key><integer>3</integer>"
                                       "<key>Nested</key><dict><key>Inner</key><string>x</string>"
                                       "<key>InnerFlag</key><true/></dict>"
                                       "<key>Escaped</key><string>a &amp; b</string>"
                                       "<key>On</key><true/><key>Off</key><false/>"
                                       "<key>Twice</key><string>first</string><key>Twice</key><true/>"));
  EXPECT_EQ(info.string("KorvaniteBuildEnvironment"), "production");
  EXPECT_EQ(info.string("Number"), std::nullopt);
  EXPECT_EQ(info.string("Inner"), std::nullopt);
  EXPECT_EQ(info.string("Escaped"), "a & b");
  EXPECT_EQ(info.string("Missing"), std::nullopt);
  EXPECT_EQ(info.boolean("On"), true);
  EXPECT_EQ(info.boolean("Off"), false);
  EXPECT_EQ(info.boolean("InnerFlag"), std::nullopt);
  // A value of another type is no value of the type asked for.
  EXPECT_EQ(info.boolean("KorvaniteBuildEnvironment"), std::nullopt);
  EXPECT_EQ(info.boolean("Number"), std::nullopt);
  EXPECT_EQ(info.string("On"), std::nullopt);
  // The last of two entries under one key holds, also when its type differs.
  EXPECT_EQ(info.string("Twice"), std::nullopt);
  EXPECT_EQ(info.boolean("Twice"), true);
  // Presence counts entries of every type, and only those of the top dictionary.
  EXPECT_TRUE(info.contains("Number"));
  EXPECT_TRUE(info.contains("Nested"));
  EXPECT_FALSE(info.contains("Inner"));
  EXPECT_FALSE(info.contains("Missing"));
}

// Each missing or malformed source yields no value and exactly one log line, so a failure neither
// goes silent nor repeats.
TEST(InfoPlistTest, MissingOrMalformedFileIsAnAbsentValueAndOneLogLine) {
  testsupport::LogCapture log;
  testsupport::TemporaryFolder folder;
  struct Case {
    std::string what;
    std::optional<std::string> contents;
  };
  // The cut-off row keeps only the first 150 characters, so the document ends before its closing
  // tags. The large row pads a valid body with 1 << 20 = 1,048,576 spaces, so only its size, over
  // one mebibyte, rejects it.
  const std::vector<Case> cases = {
      {"no file", std::nullopt},
      {"not XML", "KorvaniteBuildEnvironment=production"},
      {"cut off", plist("<key>KorvaniteBuildEnvironment</key><string>production").substr(0, 150)},
      {"no dictionary", "<plist><array/></plist>"},
      {"larger than a megabyte",
       plist("<key>KorvaniteBuildEnvironment</key><string>production</string>" + std::string(1 << 20, ' '))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto app = folder.makeFolder(c.what);
    if (c.contents) {
      folder.write(c.what + "/Contents/Info.plist", *c.contents);
    }
    // Cleared for each case so the count covers only this lookup.
    log.clear();
    EXPECT_EQ(platform::InfoPlist::stringValue(app, "KorvaniteBuildEnvironment", log), std::nullopt);
    EXPECT_EQ(log.messages().size(), 1u);
  }
  // A link in its place is refused like a link to any other shipped file, whatever it leads to.
  folder.write("elsewhere.plist", plist("<key>KorvaniteBuildEnvironment</key><string>production</string>"));
  const auto linked = folder.makeFolder("linked");
  std::filesystem::create_directories(linked / "Contents");
  std::filesystem::create_symlink(folder / "elsewhere.plist", linked / "Contents" / "Info.plist");
  log.clear();
  EXPECT_EQ(platform::InfoPlist::stringValue(linked, "KorvaniteBuildEnvironment", log), std::nullopt);
  EXPECT_EQ(log.messages().size(), 1u);
}

// The document type defines b as four copies of a, that is 4 × 10 = 40 characters. Any result of
// at most 3 characters passes (absent, empty or the raw "&b;"), so any expansion fails the check.
TEST(InfoPlistTest, EntitiesOfADocumentTypeAreNeverExpanded) {
  const auto info = platform::InfoPlist::parse(
      "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"production\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
      "<plist><dict><key>KorvaniteBuildEnvironment</key><string>&b;</string></dict></plist>");
  EXPECT_NE(info.string("KorvaniteBuildEnvironment"), "production");
  EXPECT_LE(info.string("KorvaniteBuildEnvironment").value_or("").size(), 3u);
}

// Reads the built application at KRV_APP_DIR without a log. Its plist must name an environment,
// and the configuration must map it as the earlier rows do, with production only for the exact
// text.
TEST(InfoPlistTest, TheBuiltApplicationNamesItsBuildEnvironment) {
  const auto environment = platform::InfoPlist::stringValue(KRV_APP_DIR, "KorvaniteBuildEnvironment");
  ASSERT_TRUE(environment.has_value());
  const AppRuntimeConfiguration configuration({"Korvanite"}, environment, "x");
  EXPECT_EQ(configuration.environment(),
            *environment == "production" ? ReleaseEnvironment::production : ReleaseEnvironment::preview);
}

TEST(InfoPlistTest, ReadsTheFileOfAnApplicationFolderWholeWhateverItsLength) {
  testsupport::TemporaryFolder folder;
  // A short file, and one whose key comes after several reads' worth of comment.
  for (const std::size_t padding : {std::size_t{0}, std::size_t{100'000}}) {
    SCOPED_TRACE(padding);
    folder.write("Korvanite.app/Contents/Info.plist",
                 plist("<!--" + std::string(padding, 'x') +
                       "--><key>KorvaniteBuildEnvironment</key><string>production</string>"));
    EXPECT_EQ(platform::InfoPlist::stringValue(folder / "Korvanite.app", "KorvaniteBuildEnvironment"),
              "production");
  }
}

// --- Application preferences -------------------------------------------------------------------------

class AppPreferencesTest : public ::testing::Test {
 protected:
  // Builds preferences from whatever store defaults holds now, so each call is a reload that sees
  // earlier writes. The store is passed by reference and must outlive the preferences. The
  // wrong-type loop replaces the store only after each temporary preferences object has been
  // checked.
  AppPreferences load() { return AppPreferences(*defaults, kLocales, log); }
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  testsupport::LogCapture log;
};

TEST_F(AppPreferencesTest, EmptyStoreGivesTheDefaults) {
  // The defaults are system language, system appearance, both automatic switches off and the
  // section "ipad".
  const auto preferences = load();
  EXPECT_EQ(preferences.language(), AppLanguage::system());
  EXPECT_EQ(preferences.appearance(), AppAppearance::system);
  EXPECT_FALSE(preferences.autoActivateOnLaunch());
  EXPECT_FALSE(preferences.autoActivateOnRemoteConnection());
  EXPECT_EQ(preferences.settingsSection(), "ipad");
  EXPECT_TRUE(defaults->keys().empty()) << "loading an empty store writes nothing";
}

TEST_F(AppPreferencesTest, StoredValuesLoadAndValuesOfTheWrongTypeReadAsDefaults) {
  struct Case {
    std::string what;
    std::string key;
    platform::DefaultsValue stored;
    std::function<void(const AppPreferences&)> check;
  };
  using P = AppPreferences;
  // An empty language reads as system, "de-AT" narrows to the supported "de", and the unsupported
  // "xx" ends on "en" rather than system. Appearance matches case-sensitively. The switches accept
  // only a stored boolean, not "YES" or 1. The section takes stored text as it is.
  const std::vector<Case> cases = {
      {"empty language", "appLanguage", "", [](const P& p) { EXPECT_TRUE(p.language().isSystem()); }},
      {"system language", "appLanguage", "system", [](const P& p) { EXPECT_TRUE(p.language().isSystem()); }},
      {"supported language", "appLanguage", "de",
       [](const P& p) { EXPECT_EQ(p.language(), AppLanguage::localized("de")); }},
      {"language with a region", "appLanguage", "de-AT",
       [](const P& p) { EXPECT_EQ(p.language(), AppLanguage::localized("de")); }},
      {"unsupported language", "appLanguage", "xx",
       [](const P& p) { EXPECT_EQ(p.language(), AppLanguage::localized("en")); }},
      {"language not a text", "appLanguage", std::int64_t{7},
       [](const P& p) { EXPECT_TRUE(p.language().isSystem()); }},
      {"dark", "appAppearance", "dark", [](const P& p) { EXPECT_EQ(p.appearance(), AppAppearance::dark); }},
      {"Dark in another case", "appAppearance", "Dark",
       [](const P& p) { EXPECT_EQ(p.appearance(), AppAppearance::system); }},
      {"appearance not a text", "appAppearance", true,
       [](const P& p) { EXPECT_EQ(p.appearance(), AppAppearance::system); }},
      {"launch switch on", "autoActivateOnLaunch", true,
       [](const P& p) { EXPECT_TRUE(p.autoActivateOnLaunch()); }},
      {"launch switch as text", "autoActivateOnLaunch", "YES",
       [](const P& p) { EXPECT_FALSE(p.autoActivateOnLaunch()); }},
      {"remote switch as number", "autoActivateOnRemoteConnection", std::int64_t{1},
       [](const P& p) { EXPECT_FALSE(p.autoActivateOnRemoteConnection()); }},
      {"section", "settingsSection", "help", [](const P& p) { EXPECT_EQ(p.settingsSection(), "help"); }},
      {"section not a text", "settingsSection", 2.5,
       [](const P& p) { EXPECT_EQ(p.settingsSection(), "ipad"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh store for each row keeps one row's key from reaching the next.
    defaults = platform::UserDefaults::inMemory();
    defaults->set(c.key, c.stored);
    c.check(load());
  }
}

// Only values of the wrong type are logged; "general" is text, so the section is not. The setter
// after loading adds nothing, so logging happens only at load. The expected order puts appearance
// before the launch switch.
TEST_F(AppPreferencesTest, EachValueOfTheWrongTypeIsLoggedOnceWhenLoading) {
  defaults->set("appAppearance", std::int64_t{2});
  defaults->set("autoActivateOnLaunch", "true");
  defaults->set("settingsSection", "general");
  auto preferences = load();
  preferences.setAppearance(AppAppearance::dark);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"preferenceWrongType key=appAppearance using=default",
                                      "preferenceWrongType key=autoActivateOnLaunch using=default"}));
}

// With both switches stored on, loading keeps the remote switch, turns the launch switch off, and
// writes that false back to the store.
TEST_F(AppPreferencesTest, BothSwitchesStoredOnLoadWithOnlyTheRemoteSwitchAndCorrectTheStore) {
  defaults->set("autoActivateOnLaunch", true);
  defaults->set("autoActivateOnRemoteConnection", true);
  const auto preferences = load();
  EXPECT_FALSE(preferences.autoActivateOnLaunch());
  EXPECT_TRUE(preferences.autoActivateOnRemoteConnection());
  EXPECT_EQ(defaults->boolean("autoActivateOnLaunch"), false);
}

// Switching one on switches the other off, in memory and in the store; switching one off changes
// nothing else. For example, remote on then launch on leaves remote off and stored false. Later,
// remote on then launch off leaves remote on.
TEST_F(AppPreferencesTest, TheTwoAutomaticActivationsExcludeEachOtherInMemoryAndInTheStore) {
  auto preferences = load();
  preferences.setAutoActivateOnRemoteConnection(true);
  preferences.setAutoActivateOnLaunch(true);
  EXPECT_TRUE(preferences.autoActivateOnLaunch());
  EXPECT_FALSE(preferences.autoActivateOnRemoteConnection());
  EXPECT_EQ(defaults->boolean("autoActivateOnRemoteConnection"), false);
  preferences.setAutoActivateOnLaunch(false);
  EXPECT_FALSE(preferences.autoActivateOnRemoteConnection()) << "switching off changes nothing else";
  preferences.setAutoActivateOnRemoteConnection(true);
  preferences.setAutoActivateOnLaunch(false);
  EXPECT_TRUE(preferences.autoActivateOnRemoteConnection());
  EXPECT_EQ(defaults->boolean("autoActivateOnLaunch"), false);
  // Whatever the order, a reload never finds both on.
  const auto reloaded = load();
  EXPECT_FALSE(reloaded.autoActivateOnLaunch() && reloaded.autoActivateOnRemoteConnection());
}

// Each setter writes text under its key at once. The system language is stored as the text
// "system", which loading reads back as system.
TEST_F(AppPreferencesTest, WritesGoThroughUnderTheirKeys) {
  auto preferences = load();
  preferences.setLanguage(AppLanguage::localized("de"));
  preferences.setAppearance(AppAppearance::light);
  preferences.setSettingsSection("general");
  EXPECT_EQ(defaults->string("appLanguage"), "de");
  EXPECT_EQ(defaults->string("appAppearance"), "light");
  EXPECT_EQ(defaults->string("settingsSection"), "general");
  preferences.setLanguage(AppLanguage::system());
  EXPECT_EQ(defaults->string("appLanguage"), "system");
}

// The suppression is a one-shot flag. Consuming reports it once and removes
// "suppressAutoActivationOnce" from the store. Clearing cancels a pending flag without any consume
// reporting it.
TEST_F(AppPreferencesTest, SuppressionIsConsumedOnceAndCanBeCleared) {
  auto preferences = load();
  EXPECT_FALSE(preferences.consumeAutomaticActivationSuppression());
  preferences.suppressAutomaticActivationOnNextLaunch();
  EXPECT_TRUE(preferences.consumeAutomaticActivationSuppression());
  EXPECT_FALSE(preferences.consumeAutomaticActivationSuppression());
  EXPECT_FALSE(defaults->contains("suppressAutoActivationOnce"));
  preferences.suppressAutomaticActivationOnNextLaunch();
  preferences.clearAutomaticActivationSuppression();
  EXPECT_FALSE(preferences.consumeAutomaticActivationSuppression());
}

// A chosen language ignores the system list. System resolution narrows the leading "de-CH" to the
// supported "de", and an empty list gives "en".
TEST(AppLanguageTest, ResolvesTheChosenCodeOrTheSystemPreferences) {
  EXPECT_EQ(AppLanguage::localized("de").resolvedLocale({"en"}, kLocales), "de");
  EXPECT_EQ(AppLanguage::system().resolvedLocale({"de-CH", "en"}, kLocales), "de");
  EXPECT_EQ(AppLanguage::system().resolvedLocale({}, kLocales), "en");
  EXPECT_NE(AppLanguage::localized("de"), AppLanguage::system());
}

// --- Install location --------------------------------------------------------------------------------

TEST(InstallationLocationServiceTest, HintFollowsTheReadOnlyTestAndPassesItsErrorOn) {
  // needsInstallHint returns the injected test's answer and lets that test's LocationError through
  // unchanged.
  EXPECT_TRUE(InstallationLocationService([](const auto&) { return true; }).needsInstallHint("/a.app"));
  EXPECT_FALSE(InstallationLocationService([](const auto&) { return false; }).needsInstallHint("/a.app"));
  EXPECT_THROW(InstallationLocationService([](const auto&) -> bool {
                 throw InstallationLocationService::LocationError(
                     InstallationLocationService::LocationError::Case::metadataUnavailable);
               }).needsInstallHint("/a.app"),
               InstallationLocationService::LocationError);
}

// The default test asks the volume that holds the path: a temporary folder gives false. A missing
// path throws a system error equal to no_such_file_or_directory, and ADD_FAILURE reports it if
// nothing is thrown.
TEST(InstallationLocationServiceTest, DefaultTestAsksTheVolume) {
  const InstallationLocationService service;
  testsupport::TemporaryFolder folder;
  EXPECT_FALSE(service.needsInstallHint(folder.path()));
  try {
    service.needsInstallHint(folder / "missing");
    ADD_FAILURE() << "a folder that does not exist cannot be asked";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
}

}  // namespace
}  // namespace korvanite
