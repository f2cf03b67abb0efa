// The interface language the user chose: a language code, or whatever the system prefers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvanite {

class AppLanguage {
 public:
  static AppLanguage system() { return AppLanguage(std::nullopt); }
  static AppLanguage localized(std::string code) { return AppLanguage(std::move(code)); }

  bool isSystem() const { return !code_; }
  // The language code of a localized choice; nothing for system.
  const std::optional<std::string>& code() const { return code_; }

  // The locale the interface texts are shown in: the product's resolution of the chosen code, or of the
  // system's preferred languages for system.
  std::string resolvedLocale(const std::vector<std::string>& preferredLanguages,
                             const std::vector<std::string>& supportedLocales) const;

  friend bool operator==(const AppLanguage&, const AppLanguage&) = default;

 private:
  explicit AppLanguage(std::optional<std::string> code) : code_(std::move(code)) {}
  std::optional<std::string> code_;
};

}  // namespace korvanite
