// The text with which a user asks for detection support of a further remote-desktop application: a
// mail subject and body in German or English, holding the typed application name and the product's
// version. The recipient is not part of it; the support links add it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanite {

struct RemoteApplicationRequest {
  static constexpr std::size_t nameLimit = 120;
  static constexpr std::size_t versionLimit = 40;
  static constexpr std::size_t buildLimit = 40;

  // The typed name, version and build are UTF-8 and may hold anything the user or the bundle holds:
  // each is reduced to single blanks between its words and cut to its limit in characters (invalid
  // bytes count as one replacement character each). Nothing when no name is left. German texts for
  // the locale "de" exactly, English for every other locale.
  static std::optional<RemoteApplicationRequest> make(std::string_view applicationName,
                                                      std::string_view locale, std::string_view version,
                                                      std::string_view build);

  // The normalised name.
  std::string applicationName;
  std::string subject;
  std::string body;

  friend bool operator==(const RemoteApplicationRequest&, const RemoteApplicationRequest&) = default;
};

}  // namespace korvanite
