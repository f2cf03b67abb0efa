/*
 * Parses language codes into language, script and region so that preferredLocalization can choose
 * among localisations of one language. It tries the region first, then the script that is named
 * or, for Chinese, implied. systemPreferredLanguages collects codes from LANGUAGE and from the
 * first set variable among LC_ALL, LC_MESSAGES and LANG through an injectable reader. It strips
 * encodings and modifiers and drops repeats; the no-argument form reads the real environment.
 */
#include "Platform/Bundle/Localization.h"

#include <algorithm>
#include <cstdlib>

namespace korvanite::platform {

namespace {

// Lowers only ASCII A–Z, whatever the C locale, so "ZH_tw" and "zh-TW" parse alike; other bytes,
// including UTF-8, pass unchanged.
std::string lowerCased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char character) {
    return static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
  });
  return result;
}

// An empty piece never passes, so a bare separator can never count as a script or a region.
bool allOf(std::string_view text, bool (*test)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

bool isLetter(char character) {
  return character >= 'a' && character <= 'z';
}
bool isDigit(char character) {
  return character >= '0' && character <= '9';
}

// The parts of a language code that decide between localisations of one language.
struct LanguageTag {
  std::string language;
  std::string script;  // four letters, lower case
  std::string region;  // two letters or three digits, lower case
};

// Example: "zh_Hant_HK" becomes "zh-hant-hk" and gives language "zh", script "hant" and region
// "hk". The first non-empty piece is always the language, and a script is taken only before any
// region. Pieces that fit neither shape, and empty pieces from doubled or trailing separators, are
// skipped.
LanguageTag parseTag(std::string_view code) {
  std::string normalised = lowerCased(code);
  std::replace(normalised.begin(), normalised.end(), '_', '-');
  LanguageTag tag;
  std::size_t start = 0;
  bool first = true;
  // The loop runs once past the last piece: when no '-' remains, find gives npos, end clamps to
  // the size, and start becomes size + 1, which ends the loop.
  while (start <= normalised.size()) {
    const std::size_t end = std::min(normalised.find('-', start), normalised.size());
    const std::string_view piece = std::string_view(normalised).substr(start, end - start);
    start = end + 1;
    if (piece.empty()) {
      continue;
    }
    if (first) {
      tag.language = piece;
      first = false;
    } else if (tag.script.empty() && tag.region.empty() && piece.size() == 4 && allOf(piece, isLetter)) {
      tag.script = piece;
    } else if (tag.region.empty() && ((piece.size() == 2 && allOf(piece, isLetter)) ||
                                      (piece.size() == 3 && allOf(piece, isDigit)))) {
      tag.region = piece;
    }
  }
  return tag;
}

// The script a region writes when the preference names none; only Chinese needs it.
std::string impliedScript(const LanguageTag& tag) {
  if (tag.language != "zh") {
    return {};
  }
  if (tag.region == "tw" || tag.region == "hk" || tag.region == "mo") {
    return "hant";
  }
  if (tag.region == "cn" || tag.region == "sg") {
    return "hans";
  }
  return {};
}

// A locale setting without encoding and modifier, as a language code; nothing for "C" and "POSIX".
std::optional<std::string> languageOfLocale(std::string_view setting) {
  // find gives npos when the character is absent, so the minimum cuts at whichever of '.' or '@'
  // comes first; "de_DE.UTF-8@euro" becomes "de_DE".
  setting = setting.substr(0, std::min(setting.find('.'), setting.find('@')));
  // The comparison is case-sensitive and matches only the exact names "C" and "POSIX".
  if (setting.empty() || setting == "C" || setting == "POSIX") {
    return std::nullopt;
  }
  // Case is kept, so "de_DE" yields "de-DE", and repeats are recognised only when they are spelled
  // alike.
  std::string code(setting);
  std::replace(code.begin(), code.end(), '_', '-');
  return code;
}

}  // namespace

std::optional<std::string> preferredLocalization(const std::vector<std::string>& candidates,
                                                 std::string_view preference) {
  // Example: with candidates "zh-Hans" and "zh-Hant" and preference "zh_HK", no candidate has
  // region "hk", the implied script is "hant", and "zh-Hant" is returned. At each step the first
  // match in candidate order wins, and the candidates' languages are never compared.
  const LanguageTag wanted = parseTag(preference);
  if (!wanted.region.empty()) {
    for (const auto& candidate : candidates) {
      if (parseTag(candidate).region == wanted.region) {
        return candidate;
      }
    }
  }
  const std::string script = wanted.script.empty() ? impliedScript(wanted) : wanted.script;
  if (!script.empty()) {
    for (const auto& candidate : candidates) {
      if (parseTag(candidate).script == script) {
        return candidate;
      }
    }
  }
  return std::nullopt;
}

// The result keeps the order of first appearance, so a code from LANGUAGE stays ahead of the same
// code coming from the locale.
std::vector<std::string> systemPreferredLanguages(const EnvironmentReader& environment) {
  std::vector<std::string> languages;
  const auto add = [&languages](std::string_view setting) {
    auto language = languageOfLocale(setting);
    if (language && std::find(languages.begin(), languages.end(), *language) == languages.end()) {
      languages.push_back(*std::move(language));
    }
  };
  if (const char* list = environment("LANGUAGE"); list != nullptr) {
    std::string_view rest(list);
    while (!rest.empty()) {
      // An empty segment, as in "de::fr", still reaches add, and languageOfLocale drops it.
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      add(rest.substr(0, colon));
      // The clamp lets the last segment, or a trailing colon, empty the view instead of running
      // past its end.
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
  }
  // LC_ALL overrides LC_MESSAGES, which overrides LANG: only the first one set is in effect.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* setting = environment(name);
    // An empty variable counts as unset and does not stop the search.
    if (setting != nullptr && setting[0] != '\0') {
      add(setting);
      break;
    }
  }
  return languages;
}

std::vector<std::string> systemPreferredLanguages() {
  return systemPreferredLanguages([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace korvanite::platform
