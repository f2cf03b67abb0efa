/*
 * Tests how ProductCopy chooses a locale and looks up texts, and how ProductMetadata chooses a
 * privacy address. Table tests feed preferred and supported locale lists straight to the static
 * resolver. The TextBundle fixture writes a metadata file listing locales and keys, plus one
 * AppCopy.json table per locale. Its tests check which locale is picked, which table is read and
 * when a marker replaces a text. The shipped tests load the real bundle, require every listed key
 * in every locale, and scan the texts for forbidden words and phrases.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Json/StrictJson.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductCopy.h"
#include "Tests/Product/ShippedBundle.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using platform::Bundle;
using Strings = std::vector<std::string>;

struct ResolutionCase {
  Strings preferred;
  Strings supported;
  std::string expected;
};

TEST(LocaleResolution, Table) {
  // Rules read from the table: separators and case are normalised for comparison, but the
  // supported code is returned as written. A supported code spelt with an underscore never
  // matches. When nothing fits, the result is en, even if en is not supported. For example, zh_HK
  // has no exact match, and among the two Chinese candidates its region selects zh-Hant.
  const std::vector<ResolutionCase> cases = {
      // Exact matches after normalisation, returned as written.
      {{"pt_BR"}, {"en", "pt-BR"}, "pt-BR"},
      {{"EN"}, {"en"}, "en"},
      {{"de"}, {"De"}, "De"},
      {{"en_gb"}, {"en-US", "en-GB"}, "en-GB"},
      // The only candidate of the language.
      {{"de-AT"}, {"en", "de"}, "de"},
      {{"-de-"}, {"en", "de"}, "de"},
      // The next preferred language decides when one has no candidate.
      {{"fr", "de"}, {"en", "de"}, "de"},
      // Nothing fits: "en", also when it is not supported.
      {{}, {"de", "en"}, "en"},
      {{}, {"de"}, "en"},
      {{"fr"}, {"de"}, "en"},
      {{""}, {"de"}, "en"},
      {{"fr"}, {}, "en"},
      // A code written with "_" is never chosen.
      {{"pt-BR"}, {"pt_BR", "de"}, "en"},
      {{"pt_BR"}, {"pt_BR"}, "en"},
      {{"pt"}, {"pt_BR"}, "en"},
      // Several candidates of one language: region, then script, else the first listed.
      {{"zh-TW"}, {"zh-Hans", "zh-Hant"}, "zh-Hant"},
      {{"zh_HK"}, {"zh-Hans", "zh-Hant"}, "zh-Hant"},
      {{"zh-MO"}, {"zh-Hans", "zh-Hant"}, "zh-Hant"},
      {{"zh-CN"}, {"zh-Hant", "zh-Hans"}, "zh-Hans"},
      {{"zh-SG"}, {"zh-Hant", "zh-Hans"}, "zh-Hans"},
      {{"zh-Hant-CN"}, {"zh-Hans", "zh-Hant"}, "zh-Hant"},
      {{"zh"}, {"zh-Hant", "zh-Hans"}, "zh-Hant"},
      {{"zh-TW"}, {"zh-Hans", "zh-TW"}, "zh-TW"},
      {{"pt"}, {"pt-BR", "pt-PT"}, "pt-BR"},
      {{"pt-AO"}, {"pt-PT", "pt-BR"}, "pt-PT"},
      {{"en-GB-oxendict"}, {"en-US", "en-GB"}, "en-GB"},
  };
  for (const auto& [preferred, supported, expected] : cases) {
    std::string trace;
    for (const auto& language : preferred) {
      trace += "[" + language + "]";
    }
    // Each preferred code is bracketed in the trace so that an empty string stays visible.
    SCOPED_TRACE(trace);
    EXPECT_EQ(ProductCopy::resolveLocale(preferred, supported), expected);
  }
}

struct PrivacyCase {
  std::map<std::string, std::string> urls;
  std::string locale;
  std::optional<std::string> expected;
};

TEST(PrivacyURL, Table) {
  const std::map<std::string, std::string> deAndEn = {{"de", "https://example.com/de"},
                                                      {"en", "https://example.com/en"}};
  const std::map<std::string, std::string> portuguese = {{"pt-PT", "https://example.com/pt-pt"},
                                                         {"pt-BR", "https://example.com/pt-br"}};
  // With only de present and fr asked, there is no en entry to fall back on, so the result is
  // empty. An empty map also gives nothing.
  const std::vector<PrivacyCase> cases = {
      {deAndEn, "de_CH", "https://example.com/de"},
      {deAndEn, "de", "https://example.com/de"},
      {deAndEn, "fr", "https://example.com/en"},
      {deAndEn, "", "https://example.com/en"},
      {{{"de", "https://example.com/de"}}, "fr", std::nullopt},
      {{{"de", "https://example.com/de"}}, "de-AT", "https://example.com/de"},
      {{}, "de", std::nullopt},
      {{}, "en", std::nullopt},
      {portuguese, "pt", "https://example.com/pt-br"},
      {portuguese, "pt_PT", "https://example.com/pt-pt"},
  };
  for (const auto& [urls, locale, expected] : cases) {
    SCOPED_TRACE(locale + " among " + std::to_string(urls.size()) + " addresses");
    ProductMetadata metadata;
    // A default-constructed metadata has no privacy map; emplace creates an empty one before the
    // entries are added.
    metadata.privacyURLs.emplace();
    for (const auto& [code, text] : urls) {
      metadata.privacyURLs->emplace(code, *platform::URL::parse(text));
    }
    const auto url = metadata.privacyURL(locale);
    ASSERT_EQ(url.has_value(), expected.has_value());
    if (url) {
      EXPECT_EQ(url->text(), *expected);
    }
  }

  // With no map at all, as opposed to an empty one, the answer is also nothing.
  const ProductMetadata withoutMap;
  EXPECT_FALSE(withoutMap.privacyURL("en"));
}

// A resource bundle with two text tables that differ on purpose.
class TextBundle : public ::testing::Test {
 protected:
  // The tables differ on purpose: de has an empty blank text and a key the metadata does not list,
  // while en lacks blank but has farewell.
  void SetUp() override {
    folder_.write("Texts.bundle/AppCopyMetadata.json",
                  R"({"locales": ["de", "en"], "keys": ["greeting", "farewell", "blank"]})");
    folder_.write("Texts.bundle/de.lproj/AppCopy.json",
                  R"({"greeting": "Hallo", "blank": "", "unlisted": "nicht gelistet"})");
    folder_.write("Texts.bundle/en.lproj/AppCopy.json", R"({"greeting": "Hello", "farewell": "Goodbye"})");
  }
  Bundle bundle() const { return *Bundle::open(folder_ / "Texts.bundle"); }
  AppCopyMetadata metadata() const { return AppCopyMetadata::load(bundle()); }

  testsupport::TemporaryFolder folder_;
};

TEST_F(TextBundle, LooksTextsUpInTheResolvedLocale) {
  // de_AT resolves to de, the only German candidate; the key set comes from the metadata, not from
  // the table.
  const ProductCopy german("de_AT", bundle(), metadata());
  EXPECT_EQ(german.locale(), "de");
  ASSERT_TRUE(german.localizedBundle());
  EXPECT_EQ(german.localizedBundle()->path(), folder_ / "Texts.bundle/de.lproj");
  EXPECT_EQ(german.keys(), (std::unordered_set<std::string>{"greeting", "farewell", "blank"}));
  EXPECT_EQ(german.text("greeting"), "Hallo");

  // fr has no candidate, so the fallback en is used.
  const ProductCopy english("fr", bundle(), metadata());
  EXPECT_EQ(english.locale(), "en");
  EXPECT_EQ(english.text("greeting"), "Hello");
  EXPECT_EQ(english.text("farewell"), "Goodbye");
}

TEST_F(TextBundle, MissingTextsShowTheirMarker) {
  const ProductCopy german("de", bundle(), metadata());
  EXPECT_EQ(ProductCopy::marker("menu.display"), "\xE2\x9F\xA6menu.display\xE2\x9F\xA7");
  // Listed, but the German table lacks it.
  EXPECT_EQ(german.text("farewell"), "⟦farewell⟧");
  // Listed, but empty in the table.
  EXPECT_EQ(german.text("blank"), "⟦blank⟧");
  // In the table, but not listed in the metadata.
  EXPECT_EQ(german.text("unlisted"), "⟦unlisted⟧");
  // An empty key still gives the opening and closing sequences, so a missing text is never shown
  // as blank.
  EXPECT_EQ(german.text(""), "⟦⟧");
}

TEST_F(TextBundle, CopiesKeepTheirTexts) {
  std::optional<ProductCopy> copy;
  {
    const ProductCopy original("en", bundle(), metadata());
    // The original goes out of scope here, so the copy must hold its own table rather than refer
    // to the original.
    copy = original;
  }
  std::filesystem::remove_all(folder_ / "Texts.bundle/en.lproj");
  // The table was read when the lookup was built.
  EXPECT_EQ(copy->text("greeting"), "Hello");
}

TEST_F(TextBundle, WithoutMetadataEveryTextIsAMarker) {
  // Without the metadata file, load gives empty lists instead of throwing. With no supported
  // locales the resolver falls back to en, and with no listed keys every lookup gives a marker.
  std::filesystem::remove(folder_ / "Texts.bundle/AppCopyMetadata.json");
  const AppCopyMetadata empty = metadata();
  EXPECT_TRUE(empty.locales.empty());
  EXPECT_TRUE(empty.keys.empty());
  const ProductCopy copy("de", bundle(), empty);
  EXPECT_EQ(copy.locale(), "en");
  EXPECT_EQ(copy.text("greeting"), "⟦greeting⟧");
}

TEST_F(TextBundle, UnusableMetadataCountsAsNone) {
  // These inputs lack keys, have a wrong type or do not parse, and each gives the same empty
  // metadata as a missing file; an extra key such as later is ignored.
  for (const char* contents : {R"({"locales": ["de"]})", R"({"locales": "de", "keys": []})",
                               R"({"locales": ["de"], "keys": [1]})", "[]", "{"}) {
    SCOPED_TRACE(contents);
    folder_.write("Texts.bundle/AppCopyMetadata.json", contents);
    EXPECT_EQ(metadata(), AppCopyMetadata{});
  }
  folder_.write("Texts.bundle/AppCopyMetadata.json", R"({"locales": ["de"], "keys": ["k"], "later": null})");
  EXPECT_EQ(metadata(), (AppCopyMetadata{{"de"}, {"k"}}));
}

TEST_F(TextBundle, FallbackLocaleWithoutFolderGivesMarkers) {
  folder_.write("Texts.bundle/AppCopyMetadata.json", R"({"locales": ["de"], "keys": ["greeting"]})");
  // Only de is supported and the en folder is gone, so fr falls back to en, no localized bundle
  // exists and every lookup gives a marker.
  std::filesystem::remove_all(folder_ / "Texts.bundle/en.lproj");
  const ProductCopy copy("fr", bundle(), metadata());
  EXPECT_EQ(copy.locale(), "en");
  EXPECT_FALSE(copy.localizedBundle());
  EXPECT_EQ(copy.text("greeting"), "⟦greeting⟧");
}

TEST_F(TextBundle, AMalformedTableGivesMarkers) {
  // A single value that is not text makes the whole table unusable, so even the valid greeting
  // becomes a marker, although the localized bundle is still found.
  folder_.write("Texts.bundle/en.lproj/AppCopy.json", R"({"greeting": "Hello", "farewell": 3})");
  const ProductCopy copy("en", bundle(), metadata());
  EXPECT_TRUE(copy.localizedBundle());
  EXPECT_EQ(copy.text("greeting"), "⟦greeting⟧");
}

// --- The texts that ship with the product ---------------------------------------------------------

std::map<std::string, std::string> shippedTable(const std::string& locale) {
  // Reads the table straight from the source bundle, bypassing ProductCopy, so these tests see the
  // file exactly as written.
  const auto file = std::filesystem::path(kShippedBundle) / (locale + ".lproj") / "AppCopy.json";
  // Decoding into a map of strings fails if any value is not text.
  return platform::json::decodeText<std::map<std::string, std::string>>(platform::readFileContents(file));
}

TEST(ShippedTexts, EveryKeyHasATextInEveryLocaleAndNoTableHasMore) {
  const AppCopyMetadata metadata = AppCopyMetadata::load(*Bundle::open(kShippedBundle));
  ASSERT_EQ(metadata.locales, (Strings{"de", "en"}));
  const std::set<std::string> keys(metadata.keys.begin(), metadata.keys.end());
  // The set drops duplicates, so a smaller set means some key is listed twice.
  EXPECT_EQ(keys.size(), metadata.keys.size()) << "a key is listed twice";
  for (const auto& locale : metadata.locales) {
    SCOPED_TRACE(locale);
    const auto table = shippedTable(locale);
    for (const auto& key : keys) {
      ASSERT_TRUE(table.contains(key)) << key;
      EXPECT_FALSE(table.at(key).empty()) << key;
    }
    // The reverse check: a table key that is not listed would never be shown, because lookups
    // outside the listed keys give markers.
    for (const auto& [key, text] : table) {
      EXPECT_TRUE(keys.contains(key)) << key << " is not listed in the metadata";
    }
  }
}

TEST(ShippedTexts, CoverTheDisplayFailureKeys) {
  const AppCopyMetadata metadata = AppCopyMetadata::load(*Bundle::open(kShippedBundle));
  const std::set<std::string> keys(metadata.keys.begin(), metadata.keys.end());
  // The display failure messages and their two actions must all be listed keys, so none of them
  // can show up as a marker.
  for (const char* key :
       {"error.display.otherSession", "error.display.noAttachedDisplay", "error.display.operationFailed",
        "error.display.configurationChanged", "error.display.observerMayQuit",
        "error.display.restorationRequired", "error.display.retryAllowed", "error.display.removalFailed",
        "action.restore", "action.retry"}) {
    EXPECT_TRUE(keys.contains(key)) << key;
  }
}

// The words of a text, split at everything that is not a letter, a digit or a hyphen.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Splitting works on bytes. Every byte with the high bit set stays in the word, so a multi-byte
  // character does not split it; for example "Öffne die App." gives Öffne, die and App.
  for (const char c : text) {
    // Bytes of multi-byte UTF-8 characters (umlauts) belong to the word.
    if ((c & 0x80) != 0 || std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, {}));
    }
  }
  if (!word.empty()) {
    words.push_back(word);
  }
  return words;
}

// The German texts address nobody directly, as the display errors do ("Bitte erneut aktivieren."):
// neither "du" nor "Sie", in pronouns or in imperatives.
TEST(ShippedTexts, GermanTextsAddressTheUserImpersonally) {
  const std::set<std::string> informal = {"du",      "dich",   "dir",      "dein",  "deine",   "deinen",
                                          "deiner",  "deinem", "deines",   "Wähle", "Schalte", "Verbinde",
                                          "Kopiere", "Warte",  "versuche", "Öffne", "Starte",  "Prüfe"};
  // Capitalised only: the lower-case "sie" is "they".
  const std::set<std::string> formal = {"Sie", "Ihr", "Ihre", "Ihren", "Ihrer", "Ihrem", "Ihres", "Ihnen"};
  for (const auto& [key, text] : shippedTable("de")) {
    // Words are matched whole and with their case, so a listed pronoun inside a longer word does
    // not count.
    for (const auto& word : wordsOf(text)) {
      EXPECT_FALSE(informal.contains(word)) << key << ": \"" << word << "\" in " << text;
      EXPECT_FALSE(formal.contains(word)) << key << ": \"" << word << "\" in " << text;
    }
  }
}

// One name for one thing: the display arrangement, the remote-desktop applications and the desktop's
// bar each have one name per language. A hint never sends the user to the settings, where most texts
// are shown; only the setup assistant's own texts may.
TEST(ShippedTexts, NameEachThingOneWay) {
  struct Case {
    std::string locale;
    std::vector<std::string> phrases;
    std::set<std::string> words;
    std::string toSettings;
  };
  // Phrases are searched as substrings and single words as whole words. For de, App is banned as a
  // word, and Remote-App is caught as a phrase because the hyphen keeps it one word.
  const std::vector<Case> cases = {
      {"de",
       {"Bildschirmanordnung", "Anordnung der Displays", "Fernsteuerungs-App", "Fernzugriffs-App",
        "Remote-App", "in der Leiste"},
       {"App", "Apps", "Leiste"},
       "in den Einstellungen"},
      {"en", {"remote app"}, {"panel", "app", "apps"}, "in the settings"},
  };
  for (const auto& c : cases) {
    for (const auto& [key, text] : shippedTable(c.locale)) {
      SCOPED_TRACE(c.locale + " " + key + ": " + text);
      for (const auto& phrase : c.phrases) {
        EXPECT_EQ(text.find(phrase), std::string::npos) << phrase;
      }
      for (const auto& word : wordsOf(text)) {
        EXPECT_FALSE(c.words.contains(word)) << word;
      }
      // Only keys starting with "onboarding." may point the user to the settings.
      if (!key.starts_with("onboarding.")) {
        EXPECT_EQ(text.find(c.toSettings), std::string::npos);
      }
    }
  }
}

TEST(ShippedTexts, TheProcessFindsThemAndSpeaksGermanFirst) {
  // Without a bundle argument, ProductCopy finds the shipped texts on its own; de-DE and en_US
  // resolve to de and en.
  EXPECT_EQ(ProductCopy::supportedLocales(), (Strings{"de", "en"}));
  const ProductCopy german("de-DE");
  EXPECT_EQ(german.locale(), "de");
  EXPECT_EQ(german.text("action.retry"), "Erneut versuchen");
  const ProductCopy english("en_US");
  EXPECT_EQ(english.text("action.retry"), "Try Again");
  EXPECT_EQ(english.text("no.such.key"), "⟦no.such.key⟧");

  // The product metadata and the text metadata must list the same locales in the same order.
  const ProductMetadata product = ProductCatalog::load(*Bundle::open(kShippedBundle)).metadata;
  EXPECT_EQ(product.locales, ProductCopy::supportedLocales());
}

}  // namespace
}  // namespace korvanite
