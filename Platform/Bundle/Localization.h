// The system's language preferences and the choice between localisations of one language.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanite::platform {

// Of several localisations of the same language (for example "zh-Hans" and "zh-Hant"), the one the
// system would use for a single preferred language, or nothing when none fits better than another:
//   1. a candidate with the preference's region ("pt-BR" for "pt_BR");
//   2. a candidate with the preference's script: the one it names ("zh-Hant-HK"), or for Chinese
//      the one its region implies (TW, HK and MO write Hant; CN and SG write Hans).
// Codes may separate their parts with "-" or "_" and are compared without regard to case.
std::optional<std::string> preferredLocalization(const std::vector<std::string>& candidates,
                                                 std::string_view preference);

// The user's preferred languages, most preferred first, as language codes such as "de-DE": the
// entries of LANGUAGE (a colon-separated list), then the message locale in effect (the first of
// LC_ALL, LC_MESSAGES and LANG that is set). Encodings and modifiers (".UTF-8", "@euro") are dropped,
// "_" becomes "-", and "C" and "POSIX" name no language. Each language is listed once.
using EnvironmentReader = std::function<const char*(const char* name)>;
std::vector<std::string> systemPreferredLanguages(const EnvironmentReader& environment);
std::vector<std::string> systemPreferredLanguages();

}  // namespace korvanite::platform
